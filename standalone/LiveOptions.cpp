/*
 * Turns the command line into a LiveOptions, prints the help, version and MIDI map texts, and
 * applies the chosen program and settings to the core. Parsing and applying are separate steps:
 * parseLiveOptions checks only the form of the arguments and keeps program and parameter names as
 * text, and applyProgramOptions later looks them up in the core it is given. Both stop at the
 * first problem, returning false with one line in error.
 */
#include "LiveOptions.h"

#include "MidiMap.h"
#include "plugin/SweepPlugin.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Ends by announcing the controllers below, so printHelp must print the MIDI map straight after
// it. The default client name is repeated from LiveOptions and has to change along with it.
const char* kUsage =
    "usage: swirlgate [options]\n"
    "Plays KSW Swirlgate, the stereo swept multi-filter phaser, live: a JACK client with two\n"
    "audio inputs, two audio outputs and a MIDI input, with the effect's panel in a window.\n"
    "The 32 programs with their edits and the current program are kept between runs.\n"
    "  --program N|NAME      start on program N (0 is the first) or the one of that name\n"
    "  --set NAME=VALUE      set a parameter by the name the panel shows, VALUE 0 to 1\n"
    "                        (repeatable; applied after --program)\n"
    "  --connect             connect the inputs to the system's first two capture ports and\n"
    "                        the outputs to its first two playback ports (by default nothing\n"
    "                        is connected, so that no feedback loop starts on its own)\n"
    "  --name NAME           the JACK client's name (default swirlgate)\n"
    "  --state FILE          keep the programs in FILE (default\n"
    "                        $XDG_CONFIG_HOME/swirlgate/live.state, or\n"
    "                        ~/.config/swirlgate/live.state)\n"
    "  --no-gui              no window: for a board computer or a session started by script\n"
    "  --verbose             report JACK's events (xruns, buffer size, sample rate)\n"
    "  --midi-map            print the MIDI controller map and exit\n"
    "  --version             print the version and exit\n"
    "  --help                this text\n"
    "Keys in the window: Page Up or + for the next program, Page Down or - for the one\n"
    "before; closing the window quits.\n"
    "MIDI, on any channel: a program change 0 to 31 selects that program; the controllers\n"
    "below set the parameters (0 to 127 for 0 to 1), each at its frame.\n";

const char* kAfterMap =
    "The state is saved when the program quits (window closed, SIGINT, SIGTERM), on SIGUSR1,\n"
    "and when a session manager asks (NSM, where NSM_URL is set; the manager's folder then\n"
    "holds the state). A damaged state file is set aside under a new name and the shipped\n"
    "programs are used. Wrong arguments: one line on standard error and exit status 2. The\n"
    "JACK server going away: the state is saved, one line, exit status 1.\n";

// Makes names comparable whatever their case or padding: "  Ab " has b = 2 and e = 3, so two
// characters are kept and "ab" comes back. Only spaces are stripped, and a string of nothing else
// gives an empty one.
std::string lowerTrimmed(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    const auto e = s.find_last_not_of(' ');
    std::string out = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    for (char& ch : out)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// A whole number within 0 .. limit - 1, or -1.
int wholeNumber(const std::string& text, int limit) {
    // Nine digits at most, 999999999, fit a 32-bit int, so atoi cannot overflow. With a limit of
    // 32, "07" gives 7, while "32" and "-1" give -1.
    if (text.empty() || text.size() > 9) return -1;
    for (char ch : text)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return -1;
    const int v = std::atoi(text.c_str());
    return v < limit ? v : -1;
}

} // namespace

void printMidiMap(std::FILE* out) {
    for (const MidiControl& m : kMidiMap) {
        // Each entry of kMidiMap must name a parameter 0 to 13: parameterName returns null for
        // others, and a std::string cannot be built from that.
        std::string name = SweepPlugin::parameterName(m.parameter);
        name.erase(name.find_last_not_of(' ') + 1);
        std::fprintf(out, "  CC %-3u  %s\n", static_cast<unsigned>(m.controller), name.c_str());
    }
}

void printHelp(std::FILE* out) {
    std::fputs(kUsage, out);
    printMidiMap(out);
    std::fputs(kAfterMap, out);
}

void printVersion(std::FILE* out) {
    std::fprintf(out, "swirlgate (KSW Swirlgate) %s\n", SWIRLGATE_VERSION);
}

bool parseLiveOptions(int argc, const char* const* argv, LiveOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* given = nullptr;
        // Takes the next argument as the value whatever it looks like, a leading dash or an empty
        // string included, and moves i past it so that the loop does not read it as an option.
        auto value = [&]() {
            if (i + 1 >= argc) {
                error = arg + ": needs a value";
                return false;
            }
            given = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            options.action = LiveOptions::Action::help;
            return true;
        } else if (arg == "--version") {
            options.action = LiveOptions::Action::version;
            return true;
        } else if (arg == "--midi-map") {
            options.action = LiveOptions::Action::midiMap;
            return true;
        } else if (arg == "--program") {
            if (!value()) return false;
            options.program = given;
            if (options.program.empty()) {
                error = "--program: needs a number or a name";
                return false;
            }
        } else if (arg == "--set") {
            if (!value()) return false;
            const std::string s = given;
            const auto eq = s.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "--set " + s + ": expected NAME=VALUE";
                return false;
            }
            // Settings keep the order given, so a later one for the same parameter wins. An empty
            // value passes here and is refused in applyProgramOptions.
            options.settings.emplace_back(s.substr(0, eq), s.substr(eq + 1));
        } else if (arg == "--connect") {
            options.connect = true;
        } else if (arg == "--name") {
            if (!value()) return false;
            options.clientName = given;
            if (options.clientName.empty()) {
                error = "--name: needs a name";
                return false;
            }
        } else if (arg == "--state") {
            if (!value()) return false;
            options.statePath = given;
            if (options.statePath.empty()) {
                error = "--state: needs a file name";
                return false;
            }
        } else if (arg == "--no-gui") {
            options.noGui = true;
        } else if (arg == "--verbose" || arg == "-v") {
            options.verbose = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = arg + ": unknown option (see --help)";
            return false;
        } else {
            error = arg + ": takes no file or other argument (see --help)";
            return false;
        }
    }
    return true;
}

bool applyProgramOptions(const LiveOptions& options, SweepPlugin& core, std::string& error) {
    // The program comes first because setParameter writes into the current program: the other way
    // round, the settings would land in the program being left.
    if (!options.program.empty()) {
        // A number in range wins over a name and skips the search. Any other text, "32" included,
        // is compared with the names as hosts show them, so "default 3" finds the third program
        // while its stored name is a bare "Default". Of equal names the lowest number is taken.
        int found = wholeNumber(options.program, kNumPrograms);
        const std::string wanted = lowerTrimmed(options.program);
        for (int32_t p = 0; p < kNumPrograms && found < 0; ++p) {
            char name[kProgramNameSize] = {};
            core.programName(p, name);
            if (lowerTrimmed(name) == wanted) found = p;
        }
        if (found < 0) {
            error =
                "--program " + options.program + ": no program of that number (0 to 31) or name";
            return false;
        }
        core.selectProgram(found);
    }
    for (const auto& [name, text] : options.settings) {
        int32_t found = -1;
        for (int32_t i = 0; i < kNumParams && found < 0; ++i)
            if (lowerTrimmed(SweepPlugin::parameterName(i)) == lowerTrimmed(name)) found = i;
        if (found < 0) {
            error = "--set " + name + ": no parameter of that name (see --help)";
            return false;
        }
        char* end = nullptr;
        // strtof sets errno on a range error but does not clear it on success.
        errno = 0;
        const float v = std::strtof(text.c_str(), &end);
        // Empty text needs its own test, since end then points at the terminator just as after a
        // fully read number. "0.5x" leaves end on the x and is refused. The range is tested as a
        // negation so that NaN, which fails both comparisons, is refused too.
        if (text.empty() || *end != '\0' || errno != 0 || !(v >= 0.0f && v <= 1.0f)) {
            error = "--set " + name + "=" + text + ": value must be a number 0 to 1";
            return false;
        }
        core.setParameter(found, v);
    }
    return true;
}
