// Both Windows bundles' modules, cross-built by the win32 and win64 presets, in our Windows
// VST 3 test host under Wine: the same classes, parameter texts, programs and sound as the
// Linux module, and an editor that opens in an HWND of the host's.
#include "Vst3Listing.h"
#include "Vst3Rig.h"
#include "WineSession.h"

#include <filesystem>
#include <sstream>

namespace {

// A line loses one trailing carriage return, since a Windows program's text output ends its lines
// in CR LF: "a\r\nb\r\n" gives {"a", "b"}. Blank lines are kept as empty strings, so they count in
// a comparison.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct Vst3CrossBuild {
    std::string module, driver;
    // Names the first absent file, the module before the driver. An empty string means both are
    // there, which SKIP_WITHOUT takes as leave to go on.
    std::string missing() const {
        for (const std::string& f : {module, driver})
            if (!std::filesystem::exists(f)) return f + " is not built";
        return {};
    }
};

Vst3CrossBuild crossBuild(int bits) {
    const std::string dir = bits == 32 ? SWIRLGATE_WIN32_BUILD : SWIRLGATE_WIN64_BUILD;
    return {dir + "/vst3/swirlgate.vst3/Contents/" + (bits == 32 ? "x86-win" : "x86_64-win") +
                "/swirlgate.vst3",
            dir + "/tests/vst3/windows/swirlgate-vst3-wintest.exe"};
}

class Vst3Wine : public ::testing::TestWithParam<int> {
protected:
    // Starts the wintest program of the width under test. Three parent_path() calls climb from
    // Contents/x86-win/swirlgate.vst3 past x86-win and Contents to the outer swirlgate.vst3
    // folder, which the driver gets as a Windows path.
    wine::Result driver(const std::string& command) {
        const Vst3CrossBuild b = crossBuild(GetParam());
        // The bundle as Windows hosts find it, from its folder.
        const std::string bundle =
            std::filesystem::path(b.module).parent_path().parent_path().parent_path().string();
        return wine::Session::get().run({b.driver, command, wine::Session::windowsPath(bundle)},
                                        180);
    }
};

TEST_P(Vst3Wine, TextsProgramsAndSoundAreTheLinuxBuilds) {
    SKIP_WITHOUT(crossBuild(GetParam()).missing());
    SKIP_WITHOUT(wine::Session::get().unavailable());
    const wine::Result r = driver("listing");
    // A run that was stopped or could not start has status -1 and ends the test here, before its
    // partial output is compared.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Vst3Rig rig(false);
    ASSERT_TRUE(rig.ok());
    const std::vector<std::string> linux = vst3listing::listing(rig.module());
    // Whole vectors are compared, so a missing, additional or reordered line fails just as a
    // changed one does.
    EXPECT_EQ(linesOf(r.out), linux);
}

TEST_P(Vst3Wine, EditorOpensInAHostWindow) {
    SKIP_WITHOUT(crossBuild(GetParam()).missing());
    SKIP_WITHOUT(wine::Session::get().unavailable());
    const wine::Result r = driver("editor");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> expected{"size 279 x 588", "hwnd supported 1, x11 supported 0",
                                            "child at 0 0 279 588, visible 1",
                                            "after removed: child gone"};
    EXPECT_EQ(linesOf(r.out), expected) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Windows, Vst3Wine, ::testing::Values(32, 64),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Gives test names ending in /win32 and /win64 instead of /0 and /1.
                             return "win" + std::to_string(info.param);
                         });

} // namespace
