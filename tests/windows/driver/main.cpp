// The Windows test host, run under Wine by the Linux tests: loads a DLL with LoadLibrary,
// creates instances through main and drives them through the record, as a Windows host does.
// It reports what it saw on standard output; the judging is done by the tests on the Linux
// side, which compare these reports with the Linux build's answers.
#include "EditorCommand.h"
#include "HostAnswers.h"
#include "MessageBoxRecorder.h"
#include "ParityRender.h"
#include "platform/win32/MessageLogText.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fputs(
        "usage: swirlgate-wintest answers DLL FLAGS\n"
        "       swirlgate-wintest render DLL IN.raw OUTPREFIX [SETTING...] [-- SETTING...]...\n"
        "       swirlgate-wintest programs DLL\n"
        "       swirlgate-wintest editor DLL OUTDIR [SETTING...]\n"
        "       swirlgate-wintest scaled-editor DLL OUTDIR [SETTING...]\n",
        stderr);
    return 2;
}

// One line per box in the record format of the Linux message sink (platform/win32/MessageSink.h),
// so that the Linux tests read both with the same code and compare them as they are.
using messagesink::escaped;

void reportBoxes(const MessageBoxRecorder& recorder) {
    for (const RecordedBox& b : recorder.boxes())
        std::printf("message\t%d\t0x%08x\t%s\t%s\n", b.owned ? 1 : 0, b.style,
                    escaped(b.caption).c_str(), escaped(b.text).c_str());
}

// Everything a command needs: the recorder first, so that even the boxes an instance shows
// while main runs are caught.
struct Session {
    MessageBoxRecorder recorder;
    vsthost::Host host;
    std::unique_ptr<vsthost::Module> module;
    std::unique_ptr<vsthost::Plugin> plugin;

    bool open(const std::string& dll) {
        if (!recorder.installed()) {
            std::fputs("cannot install the message box hook\n", stderr);
            return false;
        }
        std::string error;
        module = vsthost::Module::open(dll, error);
        if (module) plugin = vsthost::Plugin::create(*module, host, error);
        reportBoxes(recorder);
        if (!plugin) std::fprintf(stderr, "%s\n", error.c_str());
        return plugin != nullptr;
    }
};

int answers(const std::string& dll, const char* flags) {
    Session s;
    if (!s.open(dll)) return 2;
    hostanswers::Transcript t;
    hostanswers::checkAll(*s.plugin, static_cast<int32_t>(std::strtol(flags, nullptr, 10)), t);
    for (const std::string& line : t.lines())
        std::printf("= %s\n", line.c_str());
    for (const std::string& failure : t.failures())
        std::printf("! %s\n", failure.c_str());
    return t.failures().empty() ? 0 : 1;
}

// Each group of settings, separated by "--", renders on an instance of its own into
// OUTPREFIX0.raw, OUTPREFIX1.raw and so on: one start of Wine for every case of a test.
int render(const std::string& dll, const std::string& in, const std::string& outPrefix,
           const std::vector<std::string>& settingTexts) {
    std::vector<std::vector<parity::Setting>> groups(1);
    for (const std::string& text : settingTexts) {
        parity::Setting s;
        if (text == "--") {
            groups.emplace_back();
        } else if (parity::decode(text, s)) {
            groups.back().push_back(s);
        } else {
            std::fprintf(stderr, "bad setting %s\n", text.c_str());
            return 2;
        }
    }
    std::vector<float> input;
    if (!parity::readRaw(in, input)) {
        std::fprintf(stderr, "cannot read %s\n", in.c_str());
        return 2;
    }
    Session s;
    if (!s.open(dll)) return 2;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::string error;
        auto plugin = vsthost::Plugin::create(*s.module, s.host, error);
        const std::string out = outPrefix + std::to_string(g) + ".raw";
        if (!plugin || !parity::writeRaw(out, parity::render(*plugin, groups[g], input))) {
            std::fprintf(stderr, "cannot render %s: %s\n", out.c_str(), error.c_str());
            return 2;
        }
    }
    return 0;
}

int programs(const std::string& dll) {
    Session s;
    if (!s.open(dll)) return 2;
    for (const std::string& line : hostanswers::programDump(*s.plugin))
        std::printf("= %s\n", line.c_str());
    return 0;
}

int editor(const std::string& dll, const std::string& outDir,
           const std::vector<std::string>& settingTexts, bool scaled) {
    // What current hosts declare, so that Windows tells them (and their plug-ins) the screen's
    // DPI rather than stretch their windows itself.
    if (scaled) SetProcessDPIAware();
    Session s;
    if (!s.open(dll)) return 2;
    for (const std::string& text : settingTexts) {
        parity::Setting setting;
        if (!parity::decode(text, setting) || setting.isProgram) {
            std::fprintf(stderr, "bad setting %s\n", text.c_str());
            return 2;
        }
        s.plugin->setParameter(setting.index, setting.value);
    }
    return scaled ? runScaledEditor(*s.plugin, outDir)
                  : runEditor(*s.module, s.host, *s.plugin, outDir);
}

} // namespace

int main(int argc, char** argv) {
    // A crash must end the process with a status, not wait in a dialog for someone to close it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // Lines end in a bare line feed, as the Linux side reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    const std::vector<std::string> args(argv + 1, argv + argc);
    int status = 2;
    if (args.size() == 3 && args[0] == "answers")
        status = answers(args[1], args[2].c_str());
    else if (args.size() >= 4 && args[0] == "render")
        status = render(args[1], args[2], args[3], {args.begin() + 4, args.end()});
    else if (args.size() == 2 && args[0] == "programs")
        status = programs(args[1]);
    else if (args.size() >= 3 && (args[0] == "editor" || args[0] == "scaled-editor"))
        status = editor(args[1], args[2], {args.begin() + 3, args.end()}, args[0] != "editor");
    else
        status = usage();
    std::fflush(stdout);
    return status;
}
