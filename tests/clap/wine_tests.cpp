// The two Windows builds of swirlgate.clap, run under Wine in our Windows CLAP test host, against
// the Linux module: the same descriptor, ports, parameters, texts, presets, state and sound, and
// an editor that opens in a window of the host's own.
#include "ClapReport.h"
#include "WineSession.h"
#include "tests/windows/PeNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

// The two files one Windows build must supply. missing() names the first that is absent and how to
// build it, or returns an empty string when both are there, which lets the test go on.
struct ClapCrossBuild {
    std::string dll, driver;
    std::string missing() const {
        for (const std::string& f : {dll, driver})
            if (!std::filesystem::exists(f))
                return "no " + f + " (cmake --build --preset win32/win64)";
        return "";
    }
};

ClapCrossBuild clapBuild(int bits) {
    const std::string dir = wine::crossBuild(bits).dir;
    return {dir + "/clap/swirlgate.clap", dir + "/tests/clap/windriver/swirlgate-clap-wintest.exe"};
}

// Picks the driver's report out of its standard output: "= size 279x588" becomes "size 279x588",
// and a "! " line goes to problems if the caller passed a list. Lines with neither prefix are
// dropped.
std::vector<std::string> reported(const std::string& out, std::vector<std::string>* problems) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 can match only at the start of the line, so a "= " further in does
        // not count.
        if (line.rfind("= ", 0) == 0) lines.push_back(line.substr(2));
        if (line.rfind("! ", 0) == 0 && problems) problems->push_back(line.substr(2));
    }
    return lines;
}

// The parameter is the build's word size, 32 or 64. GoogleTest sets it before it constructs the
// fixture, which is why a member initializer may call GetParam().
class ClapWine : public ::testing::TestWithParam<int> {
protected:
    ClapCrossBuild build = clapBuild(GetParam());
    const wine::Session& session = wine::Session::get();
};

TEST_P(ClapWine, TheDllShowsTheLinuxModulesTextsPresetsStateAndSound) {
    SKIP_WITHOUT(build.missing());
    SKIP_WITHOUT(session.unavailable());
    std::string error;
    // The Linux module is described in this process by the same function the driver runs under
    // Wine, so a line that differs comes from the build or its platform, not from two ways of
    // reporting.
    auto module = claphost::Module::open(SWIRLGATE_CLAP_PATH, error);
    ASSERT_TRUE(module) << error;
    claphost::Host host;
    const std::vector<std::string> linux = clapreport::describe(*module, host, error);
    ASSERT_FALSE(linux.empty()) << error;

    const wine::Result r =
        session.run({build.driver, "describe", wine::Session::windowsPath(build.dll)});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> problems;
    const std::vector<std::string> windows = reported(r.out, &problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    // Fatal on purpose: the loop below indexes both lists by the length of one.
    ASSERT_EQ(windows.size(), linux.size());
    for (std::size_t i = 0; i < linux.size(); ++i)
        EXPECT_EQ(windows[i], linux[i]) << i;
}

TEST_P(ClapWine, TheEditorOpensInTheHostsWindow) {
    SKIP_WITHOUT(build.missing());
    SKIP_WITHOUT(session.unavailable());
    const wine::Result r =
        session.run({build.driver, "editor", wine::Session::windowsPath(build.dll)});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> problems;
    const std::vector<std::string> lines = reported(r.out, &problems);
    // One open and close, then the same again. The child and the timer must both be gone after
    // each close, and the second opening must look exactly like the first.
    const std::vector<std::string> expected{
        "supported 1 0",
        "size 279x588",
        "open 1 child 1 279x588 timers 1",
        "closed child 0 timers 0",
        "open 1 child 1 279x588 timers 1",
        "closed child 0 timers 0",
    };
    EXPECT_EQ(lines, expected) << r.out << r.err;
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// Returns the command's standard output, or an empty string if the pipe cannot be opened. The
// command's status is not looked at, so callers judge by the text.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A host's loader finds one name, and the DLL needs nothing but parts of Windows itself.
TEST_P(ClapWine, TheDllExportsOnlyClapEntryAndImportsOnlyWindows) {
    SKIP_WITHOUT(build.missing());
    const std::string objdump =
        std::string(GetParam() == 32 ? "i686" : "x86_64") + "-w64-mingw32-objdump";
    // With the shell's complaint discarded, a missing objdump leaves the dump empty, which the
    // next line turns into a skip.
    const std::string dump = run(objdump + " -p '" + build.dll + "' 2>/dev/null");
    SKIP_WITHOUT(dump.empty() ? objdump + " is not installed" : "");
    const auto [exports, imports] = peNamesOf(dump);
    EXPECT_EQ(exports, std::vector<std::string>{"clap_entry"});
    const std::vector<std::string> system{"KERNEL32.dll", "USER32.dll", "GDI32.dll", "msvcrt.dll",
                                          "ADVAPI32.dll"};
    // Without this, a dump from which no import was read would pass the loop below without
    // checking anything.
    EXPECT_FALSE(imports.empty());
    for (const std::string& name : imports)
        EXPECT_NE(std::find(system.begin(), system.end(), name), system.end()) << name;
}

INSTANTIATE_TEST_SUITE_P(Windows, ClapWine, ::testing::Values(32, 64),
                         [](const auto& info) { return "win" + std::to_string(info.param); });

} // namespace
