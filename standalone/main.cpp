#include "LiveOptions.h"
#include "MidiMap.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    LiveOptions options;
    std::string error;
    if (!parseLiveOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "swirlgate: %s\n", error.c_str());
        return 2;
    }
    switch (options.action) {
    case LiveOptions::Action::help:
        printHelp(stdout);
        return 0;
    case LiveOptions::Action::version:
        printVersion(stdout);
        return 0;
    case LiveOptions::Action::midiMap:
        printMidiMap(stdout);
        return 0;
    case LiveOptions::Action::run:
        break;
    }
    return 0;
}
