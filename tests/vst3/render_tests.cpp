// swirlgate-render hosting the VST 3 bundle as a user runs it: the same samples as the VST 2
// module for the same programs, settings and blocks, the bundle or the module inside it,
// bypass, --list, batches and chains.
#include "RenderTestSupport.h"

using namespace rendertest;

namespace {

const std::string kBundle = SWIRLGATE_VST3_BUNDLE;

class Vst3Render : public TempDirTest {
protected:
    // Renders in.wav to name.wav with these arguments; the output, or empty audio on failure.
    Audio render(const std::string& name, std::vector<std::string> args) {
        args.push_back((dir / "in.wav").string());
        args.push_back((dir / (name + ".wav")).string());
        args.insert(args.begin(), "--quiet");
        const Outcome run = runTool(args, dir);
        EXPECT_EQ(run.status, 0) << run.err;
        return readAudio(dir / (name + ".wav"));
    }
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(writeAudio(dir / "in.wav", testTone(44100, 1.5, 2)));
    }
};

struct Case {
    const char* what;
    std::vector<std::string> options; // after --plugin
};

TEST_F(Vst3Render, SoundsAsTheVstModuleSampleForSample) {
    const Case cases[] = {
        {"defaults", {}},
        {"a program", {"--program", "5"}},
        {"a program, settings and uneven blocks",
         {"--program", "20", "--set", "Mix=0.6", "--set", "Num Filter=1", "--set", "Resonance=0.9",
          "--block", "333"}},
        {"tiny blocks", {"--program", "31", "--block", "7"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> vst2{"--plugin", SWIRLGATE_MODULE_PATH};
        std::vector<std::string> vst3{"--plugin", kBundle};
        vst2.insert(vst2.end(), c.options.begin(), c.options.end());
        vst3.insert(vst3.end(), c.options.begin(), c.options.end());
        const Audio a = render("vst2", vst2), b = render("vst3", vst3);
        ASSERT_EQ(a.channels.size(), 2u) << c.what;
        ASSERT_EQ(b.channels.size(), 2u) << c.what;
        EXPECT_EQ(a.channels, b.channels) << c.what;
    }
    // The module inside the bundle is the same plug-in.
    const Audio byModule = render(
        "module", {"--plugin",
                   (fs::path(kBundle) / "Contents/" SWIRLGATE_VST3_ARCH "/swirlgate.so").string()});
    const Audio byBundle = render("bundle", {"--plugin", kBundle});
    EXPECT_EQ(byModule.channels, byBundle.channels);
}

TEST_F(Vst3Render, BypassPassesTheFileThrough) {
    const Audio in = readAudio(dir / "in.wav");
    const Audio out = render("bypassed", {"--plugin", kBundle, "--set", "Bypass=1"});
    EXPECT_EQ(out.channels, in.channels);
}

TEST_F(Vst3Render, ListShowsParametersAndPrograms) {
    const Outcome run = runTool({"--plugin", kBundle, "--program", "3", "--list"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  format       VST 3"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  vendor       brindlemark"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  channels     2 in, 2 out"), std::string::npos) << run.out;
    EXPECT_EQ(listed(run.out, "parameters").size(), 21u) << run.out; // heading and 20 rows
    const std::vector<std::string> programs = listed(run.out, "programs");
    ASSERT_EQ(programs.size(), 32u) << run.out;
    EXPECT_EQ(afterIndex(programs[0]), "Classic Swirl");
    EXPECT_NE(run.out.find("programs     32 (current 3)"), std::string::npos) << run.out;
    // What --set cannot reach is said in one line.
    const Outcome bad = runTool({"--plugin", kBundle, "--set", "Sweep 1=0.5", "--list"}, dir);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("has no parameter of that name"), std::string::npos) << bad.err;
}

// A batch renders each file through instances of its own, as one file alone would; a chain of
// the two formats sounds as the two renders one after the other.
TEST_F(Vst3Render, BatchesAndChains) {
    const Audio single = render("single", {"--plugin", kBundle, "--program", "7"});
    fs::create_directories(dir / "batch");
    const char* const names[] = {"f0", "f1", "f2"};
    std::vector<std::string> args{"--quiet", "--plugin", kBundle,     "--program",           "7",
                                  "--jobs",  "3",        "--out-dir", (dir / "out").string()};
    for (const char* name : names) {
        const fs::path file = dir / "batch" / name;
        fs::copy_file(dir / "in.wav", fs::path(file).replace_extension(".wav"));
        args.push_back(fs::path(file).replace_extension(".wav").string());
    }
    const Outcome run = runTool(args, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : names)
        EXPECT_EQ(readAudio(dir / "out" / (std::string(name).append("-swirlgate.wav"))).channels,
                  single.channels)
            << name;

    const Audio chained = render("chain", {"--plugin", kBundle, "--program", "7", "--plugin",
                                           SWIRLGATE_MODULE_PATH, "--program", "2"});
    ASSERT_TRUE(writeAudio(dir / "in.wav", single));
    const Audio second = render("second", {"--plugin", SWIRLGATE_MODULE_PATH, "--program", "2"});
    EXPECT_EQ(chained.channels, second.channels);
}

// Someone else's VST 3 effects, as Debian ships them (zam-plugins): mono ones, some with
// hidden read-only parameters and a program list of their own.
// The sanitizer checks every virtual call against our own declarations' type information, which
// another vendor's objects cannot carry (a VST 3 object is only its virtual table): sanitizer
// builds leave this one out.
#if !SWIRLGATE_SANITIZED_PLUGIN
TEST_F(Vst3Render, HostsOtherVendorsEffects) {
    const std::string comp = "/usr/lib/vst3/ZamComp.vst3";
    if (!fs::exists(comp)) GTEST_SKIP() << comp << " is not installed (zam-plugins)";
    const Outcome list = runTool({"--plugin", comp, "--list"}, dir);
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("  channels     1 in, 1 out"), std::string::npos) << list.out;
    const Audio out = render("zam", {"--plugin", comp, "--set", "Ratio=0.5"});
    ASSERT_EQ(out.channels.size(), 1u);
    EXPECT_GT(rms(out.channels[0]), 0.01);
    // Through ours first, its stereo out mixed down to the mono effect's input.
    const Audio chained = render("chained", {"--plugin", kBundle, "--plugin", comp});
    ASSERT_EQ(chained.channels.size(), 1u);
    EXPECT_GT(rms(chained.channels[0]), 0.01);
}
#endif

} // namespace
