#include "Render.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* kUsage =
    "usage: swirlgate-render [options] [INPUT [OUTPUT]]\n"
    "Renders INPUT (WAV, FLAC, AIFF, ...) through a VST 2 plug-in into OUTPUT (.wav is 32-bit\n"
    "float; .flac, .aiff, .ogg also work). Without INPUT a built-in 10-second test signal is\n"
    "used and written to swirlgate-demo.wav; without OUTPUT, INPUT's name with -swirlgate.wav.\n"
    "  --plugin PATH      the plug-in module (default: the one this tool was built with)\n"
    "  --program N        select program N (0 is the first) before rendering\n"
    "  --set NAME=VALUE   set a parameter by the name the host shows, VALUE 0 to 1 (repeatable)\n"
    "  --block N          frames per processing block (default 512)\n"
    "  --help             this text\n";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "swirlgate-render: %s\n", message.c_str());
    std::exit(2);
}

int parseInt(const std::string& option, const char* text) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || v < -1000000000L || v > 1000000000L)
        fail(option + " " + text + ": not a whole number");
    return static_cast<int>(v);
}

} // namespace

int main(int argc, char** argv) {
    RenderOptions options;
    options.pluginPath = SWIRLGATE_DEFAULT_PLUGIN;
    std::string positional[2];
    int numPositional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) fail(arg + ": needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--plugin") {
            options.pluginPath = value();
        } else if (arg == "--program") {
            options.program = parseInt(arg, value());
            if (options.program < 0) fail("--program: must be 0 or more");
        } else if (arg == "--block") {
            options.blockSize = parseInt(arg, value());
        } else if (arg == "--set") {
            const std::string s = value();
            const auto eq = s.find('=');
            if (eq == std::string::npos || eq == 0) fail("--set " + s + ": expected NAME=VALUE");
            options.settings.emplace_back(s.substr(0, eq), s.substr(eq + 1));
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail(arg + ": unknown option (see --help)");
        } else {
            if (numPositional == 2) fail(arg + ": too many file names (see --help)");
            positional[numPositional++] = arg;
        }
    }
    options.inputPath = positional[0];
    if (numPositional == 2) {
        options.outputPath = positional[1];
    } else if (numPositional == 1) {
        const auto dot = options.inputPath.find_last_of('.');
        const auto slash = options.inputPath.find_last_of('/');
        const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        options.outputPath = options.inputPath.substr(0, hasExt ? dot : std::string::npos) +
                             "-swirlgate.wav";
    } else {
        options.outputPath = "swirlgate-demo.wav";
    }
    try {
        render(options);
    } catch (const RenderError& e) {
        fail(e.what());
    } catch (const std::exception& e) {
        fail(std::string("unexpected failure: ") + e.what());
    }
    std::fprintf(stderr, "swirlgate-render: wrote %s\n", options.outputPath.c_str());
    return 0;
}
