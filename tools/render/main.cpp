#include "Pending.h"
#include "Render.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* kUsage =
    "usage: swirlgate-render [options] [INPUT [OUTPUT]]\n"
    "       swirlgate-render [--plugin PATH] [--bank FILE.fxb] [--program N] --list\n"
    "Renders INPUT (WAV, FLAC, AIFF, ...) through a VST 2 plug-in into OUTPUT (.wav is 32-bit\n"
    "float; .flac, .aiff, .ogg also work). Without INPUT a built-in 10-second test signal is\n"
    "used and written to swirlgate-demo.wav; without OUTPUT, INPUT's name with -swirlgate.wav.\n"
    "  --plugin PATH         the plug-in module (default: the one this tool was built with,\n"
    "                        or the installed one when the build is gone)\n"
    "  --list                show the plug-in as a host's scanner sees it, and render nothing\n"
    "  --bank FILE.fxb       load a bank of programs into the plug-in first\n"
    "  --program N           select program N (0 is the first) before rendering\n"
    "  --set NAME=VALUE      set a parameter by the name the host shows, VALUE 0 to 1\n"
    "                        (repeatable; applied after --bank and --program)\n"
    "  --block N             frames per processing block (default 512)\n"
    "  --tail SECONDS        render this much silence after the input, so it rings out\n"
    "  --spectrogram FILE    also draw a spectrogram of the output as a PNG picture\n"
    "  --compare             the spectrogram shows the input above the output\n"
    "  --quiet               no progress bar and no notes, only errors\n"
    "  --help                this text\n"
    "Every failure is one line on standard error and exit status 2; the output files appear\n"
    "only when they are complete.\n";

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

double parseSeconds(const std::string& option, const char* text) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (*text == '\0' || *end != '\0' || errno != 0 || !std::isfinite(v))
        fail(option + " " + text + ": not a number of seconds");
    return v;
}

std::string defaultOutput(const std::string& input) {
    const auto dot = input.find_last_of('.');
    const auto slash = input.find_last_of('/');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return input.substr(0, hasExt ? dot : std::string::npos) + "-swirlgate.wav";
}

// The build's own module while the build exists; else an installed one, as hosts find it. A
// relocated install (a package, an archive unpacked elsewhere) keeps the module in lib/vst beside
// the tool's bin/, or, installed for one user, in ~/.vst.
std::string defaultPlugin() {
    std::vector<std::string> candidates{SWIRLGATE_DEFAULT_PLUGIN};
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) candidates.push_back(self.parent_path().parent_path() / "lib/vst/swirlgate.so");
    if (const char* home = std::getenv("HOME"); home && *home)
        candidates.push_back(std::string(home) + "/.vst/swirlgate.so");
    for (const std::string& path : candidates)
        if (!path.empty() && access(path.c_str(), F_OK) == 0) return path;
    return SWIRLGATE_INSTALLED_PLUGIN;
}

} // namespace

int main(int argc, char** argv) {
    RenderOptions options;
    options.pluginPath = defaultPlugin();
    bool list = false;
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
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--bank") {
            options.bankPath = value();
            if (options.bankPath.empty()) fail("--bank: needs a file name");
        } else if (arg == "--program") {
            options.program = parseInt(arg, value());
            if (options.program < 0) fail("--program: must be 0 or more");
        } else if (arg == "--block") {
            options.blockSize = parseInt(arg, value());
        } else if (arg == "--tail") {
            options.tailSeconds = parseSeconds(arg, value());
        } else if (arg == "--spectrogram") {
            options.spectrogramPath = value();
            if (options.spectrogramPath.empty()) fail("--spectrogram: needs a file name");
        } else if (arg == "--compare") {
            options.compare = true;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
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

    installCrashGuard();
    if (list) {
        if (numPositional > 0) fail("--list: renders nothing, so takes no audio files");
        if (!options.spectrogramPath.empty() || options.compare || options.tailSeconds != 0.0)
            fail("--list: renders nothing; leave out --spectrogram, --compare and --tail");
        try {
            listPlugin(options, stdout);
        } catch (const RenderError& e) {
            fail(e.what());
        } catch (const std::exception& e) {
            fail(std::string("unexpected failure: ") + e.what());
        }
        return 0;
    }

    options.inputPath = positional[0];
    if (numPositional == 2)
        options.outputPath = positional[1];
    else if (numPositional == 1)
        options.outputPath = defaultOutput(options.inputPath);
    else
        options.outputPath = "swirlgate-demo.wav";
    try {
        render(options);
    } catch (const RenderError& e) {
        fail(e.what());
    } catch (const std::exception& e) {
        fail(std::string("unexpected failure: ") + e.what());
    }
    if (!options.quiet) {
        std::fprintf(stderr, "swirlgate-render: wrote %s", options.outputPath.c_str());
        if (!options.spectrogramPath.empty())
            std::fprintf(stderr, " and %s", options.spectrogramPath.c_str());
        std::fputc('\n', stderr);
    }
    return 0;
}
