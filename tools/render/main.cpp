/*
 * Turns the command line into a RenderOptions record and hands it to one of three jobs: listing
 * the plug-ins, rendering a batch into a folder, or rendering a single file. Arguments are read
 * from left to right, and plug-in options go to the entry at the back of the plug-in list, so
 * their position matters. Once all are read, each mode refuses the options that make no sense for
 * it before any work starts. Failures, whether in parsing or thrown by the work, end in fail(),
 * which prints one line and exits with status 2.
 */
#include "Pending.h"
#include "Render.h"
#include "Text.h"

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
    "       swirlgate-render [options] --out-dir DIR FILE...\n"
    "       swirlgate-render [--plugin PATH [plug-in options]]... --list\n"
    "Renders INPUT (WAV, FLAC, AIFF, ...) through VST 2, VST 3, LV2 and CLAP plug-ins into\n"
    "OUTPUT (.wav is 32-bit float; .flac, .aiff, .ogg also work). Without INPUT a built-in\n"
    "10-second test signal is used and written to swirlgate-demo.wav; without OUTPUT, INPUT's\n"
    "name with -swirlgate.wav.\n"
    "  --plugin PATH         the plug-in: a VST 2 module (default: the one this tool was built\n"
    "                        with, or the installed one when the build is gone), a VST 3\n"
    "                        bundle (NAME.vst3) or the module inside it, an LV2 plug-in's\n"
    "                        URI, the folder of an LV2 bundle holding one, or a CLAP\n"
    "                        plug-in's .clap file (its first plug-in); a second\n"
    "                        --plugin adds a plug-in after it, in series, and so on\n"
    "Plug-in options, for the plug-in named last before them (or the first one):\n"
    "  --bank FILE.fxb       load a bank of programs into the plug-in first (VST 2)\n"
    "  --program N           select program N, or an LV2 or CLAP plug-in's preset N (0 is\n"
    "                        the first)\n"
    "  --preset NAME         select the program or preset of that name, or an LV2 preset by\n"
    "                        its URI (after --program)\n"
    "  --fxp FILE.fxp        load a preset into the current program (VST 2; after --preset)\n"
    "  --set NAME=VALUE      set a parameter by the name the host shows, VALUE 0 to 1 (an LV2\n"
    "                        control by its name or symbol, VALUE in the port's range; a\n"
    "                        CLAP parameter in its own range; repeatable; applied after\n"
    "                        every option above)\n"
    "  --save-fxp FILE.fxp   save the current program, as it renders, as a preset file (VST 2)\n"
    "  --save-fxb FILE.fxb   save all the plug-in's programs as a bank file (VST 2)\n"
    "Other options:\n"
    "  --list                show each plug-in as a host's scanner sees it, and render nothing\n"
    "  --out-dir DIR         render every FILE into DIR as NAME-swirlgate.wav (a batch)\n"
    "  --format EXT          the output files' extension in a batch: wav, flac, aiff or ogg\n"
    "  --jobs N              in a batch, render N files at once (default: one per core)\n"
    "  --block N             frames per processing block (default 512)\n"
    "  --tail SECONDS        render this much silence after the input, so it rings out\n"
    "  --spectrogram FILE    also draw a spectrogram of the output as a PNG picture\n"
    "  --compare             the spectrogram shows the input above the output\n"
    "  --quiet               no progress bar and no notes, only errors\n"
    "  --help                this text\n"
    "Every failure is one line on standard error and exit status 2; the output files appear\n"
    "only when they are complete. In a batch each failed file is one line and the others go on.\n";

// std::exit() does not unwind the stack, so destructors of the callers' local objects do not run.
// Because it never returns, value-returning callers need no return after it.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "swirlgate-render: %s\n", message.c_str());
    std::exit(2);
}

int parseInt(const std::string& option, const char* text) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // An empty text needs its own test because strtol() then leaves end on the terminating zero,
    // just as after a full parse. "12x" stops at the x and is refused. errno catches values beyond
    // long, and the explicit limits keep the result within int where long is wider.
    if (*text == '\0' || *end != '\0' || errno != 0 || v < -1000000000L || v > 1000000000L)
        fail(option + " " + text + ": not a whole number");
    return static_cast<int>(v);
}

double parseSeconds(const std::string& option, const char* text) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // strtod() also accepts "inf" and "nan" without setting errno, so the finite test is what
    // refuses them. Trailing text such as "2s" is refused by the end pointer.
    if (*text == '\0' || *end != '\0' || errno != 0 || !std::isfinite(v))
        fail(option + " " + text + ": not a number of seconds");
    return v;
}

// The build's own module while the build exists; else an installed one, as hosts find it. A
// relocated install (a package, an archive unpacked elsewhere) keeps the module in lib/vst beside
// the tool's bin/, or, installed for one user, in ~/.vst.
std::string defaultPlugin() {
    // The order is the preference: the build's module, then one beside the tool, then the user's
    // own.
    std::vector<std::string> candidates{SWIRLGATE_DEFAULT_PLUGIN};
    std::error_code ec;
    // With the error code overload a failed lookup does not throw; that candidate is simply left
    // out.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Two steps up leave the bin folder: /opt/x/bin/swirlgate-render leads to
    // /opt/x/lib/vst/swirlgate.so.
    if (!ec) candidates.push_back(self.parent_path().parent_path() / "lib/vst/swirlgate.so");
    if (const char* home = std::getenv("HOME"); home && *home)
        candidates.push_back(std::string(home) + "/.vst/swirlgate.so");
    // Only existence is tested, not whether the file loads. If no candidate exists, the installed
    // path is returned untested, so a missing module shows up as a load error naming that path.
    for (const std::string& path : candidates)
        if (!path.empty() && access(path.c_str(), F_OK) == 0) return path;
    return SWIRLGATE_INSTALLED_PLUGIN;
}

} // namespace

int main(int argc, char** argv) {
    RenderOptions options;
    options.plugins.emplace_back();
    // The list starts with one entry that already has a path, so a run without --plugin works and
    // back() is valid from the first argument on.
    options.plugins[0].path = defaultPlugin();
    bool list = false, pluginNamed = false;
    std::vector<std::string> positional;
    std::string outDir, format;
    // The value 0 also serves as "not given": --jobs accepts 1 to 128, so a nonzero value later
    // proves that the option was used.
    int jobs = 0; // one per core
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference and moves it on, so the loop does not see the value as an
        // argument of its own. The next argument is taken whatever it looks like, even with a
        // leading dash, which lets "--tail -1" reach the number parser.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) fail(arg + ": needs a value");
            return argv[++i];
        };
        auto fileName = [&]() {
            std::string name = value();
            // An empty name is refused here because the code below reads an empty outDir or
            // spectrogramPath as "option not given".
            if (name.empty()) fail(arg + ": needs a file name");
            return name;
        };
        // This reference is bound before the branches run. The --plugin branch may grow the vector
        // and so invalidate it, which is why that branch goes through options.plugins.back()
        // again.
        PluginOptions& plugin = options.plugins.back();
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--plugin") {
            // Options before the first --plugin belong to it; each later one starts a new link.
            if (pluginNamed) options.plugins.emplace_back();
            // With "--program 3 --plugin A --plugin B --program 1", A fills the entry that already
            // holds program 3, and B gets a new one that then receives program 1.
            options.plugins.back().path = value();
            pluginNamed = true;
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--bank") {
            plugin.bankPath = fileName();
        } else if (arg == "--program") {
            plugin.program = parseInt(arg, value());
            if (plugin.program < 0) fail("--program: must be 0 or more");
        } else if (arg == "--preset") {
            plugin.preset = value();
            if (plugin.preset.empty()) fail("--preset: needs a name or URI");
        } else if (arg == "--fxp") {
            plugin.fxpPath = fileName();
        } else if (arg == "--save-fxp") {
            plugin.saveFxpPath = fileName();
        } else if (arg == "--save-fxb") {
            plugin.saveFxbPath = fileName();
        } else if (arg == "--out-dir") {
            outDir = fileName();
        } else if (arg == "--format") {
            format = value();
        } else if (arg == "--jobs") {
            jobs = parseInt(arg, value());
            if (jobs < 1 || jobs > 128)
                fail("--jobs " + std::to_string(jobs) + ": must be 1 to 128");
        } else if (arg == "--block") {
            options.blockSize = parseInt(arg, value());
        } else if (arg == "--tail") {
            options.tailSeconds = parseSeconds(arg, value());
        } else if (arg == "--spectrogram") {
            options.spectrogramPath = fileName();
        } else if (arg == "--compare") {
            options.compare = true;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg == "--set") {
            const std::string s = value();
            // The first equals sign splits the text, so "Mix=0.5" gives "Mix" and "0.5", and a
            // name cannot contain one itself. "=1" is refused for its empty name. The value stays
            // text here, since its range depends on the plug-in's format.
            const auto eq = s.find('=');
            if (eq == std::string::npos || eq == 0) fail("--set " + s + ": expected NAME=VALUE");
            plugin.settings.emplace_back(s.substr(0, eq), s.substr(eq + 1));
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail(arg + ": unknown option (see --help)");
        } else {
            positional.push_back(arg);
        }
    }

    installCrashGuard();
    // Runs the work and passes its result on. The handlers need no return value because fail()
    // does not come back. Handlers are tried in order, so RenderError stands before the general
    // one and keeps its message free of the "unexpected failure" prefix.
    auto guarded = [](auto&& work) {
        try {
            return work();
        } catch (const RenderError& e) {
            fail(e.what());
        } catch (const std::exception& e) {
            fail(std::string("unexpected failure: ") + e.what());
        }
    };
    if (list) {
        // Options that only affect rendering are refused rather than ignored, so a mistaken mix
        // with --list is noticed. This mode returns before the batch and single-file checks below.
        if (!positional.empty()) fail("--list: renders nothing, so takes no audio files");
        if (!options.spectrogramPath.empty() || options.compare || options.tailSeconds != 0.0 ||
            !outDir.empty())
            fail("--list: renders nothing; leave out --spectrogram, --compare, --tail and "
                 "--out-dir");
        guarded([&] { listPlugins(options, stdout); });
        return 0;
    }

    if (!outDir.empty()) {
        if (positional.empty()) fail("--out-dir " + outDir + ": needs the files to render");
        if (!options.spectrogramPath.empty() || options.compare)
            fail("--out-dir: a batch draws no spectrogram; leave out --spectrogram and --compare");
        // Lowered so that "WAV" and "wav" name the same extension; without --format a batch writes
        // wav.
        const std::string extension = format.empty() ? "wav" : lower(format);
        // The number renderBatch() returns becomes the exit status of the process.
        return guarded([&] { return renderBatch(options, positional, outDir, extension, jobs); });
    }
    // Reached only without --out-dir, where the output's name alone decides the format and there
    // is just one file to render.
    if (!format.empty()) fail("--format: names the outputs of a batch (--out-dir)");
    if (jobs != 0) fail("--jobs: runs the files of a batch (--out-dir) at once");

    // Names the first surplus argument, which is often a file name with spaces that was not
    // quoted.
    if (positional.size() > 2) fail(positional[2] + ": too many file names (see --help)");
    if (!positional.empty()) options.inputPath = positional[0];
    // One name is the input and its output name is derived from it; with two names the second is
    // used as given. With none, inputPath is left at its default and a fixed output name is used.
    if (positional.size() == 2)
        options.outputPath = positional[1];
    else if (positional.size() == 1)
        options.outputPath = renderedName(options.inputPath, "wav");
    else
        options.outputPath = "swirlgate-demo.wav";
    guarded([&] { render(options); });
    // Reached only after success, since a failed render has already exited. The note goes to
    // standard error, as the error lines do.
    if (!options.quiet) {
        std::fprintf(stderr, "swirlgate-render: wrote %s", options.outputPath.c_str());
        if (!options.spectrogramPath.empty())
            std::fprintf(stderr, " and %s", options.spectrogramPath.c_str());
        std::fputc('\n', stderr);
    }
    return 0;
}
