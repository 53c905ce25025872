// CLAP plug-ins through swirlgate-render: ours, which must sound as its VST 2 module does, alone,
// in chains and in batches, and one of Debian's.
#include "RenderTestSupport.h"

#include <cstring>

using namespace rendertest;

namespace {

const std::string kClap = SWIRLGATE_CLAP_PATH;
const std::string kVst2 = SWIRLGATE_MODULE_PATH;

// Puts half a second of stereo at 44100 Hz into in.wav for each test, and runs the tool in the
// folder where that file lies, so that the tests can use bare file names.
class ClapHosting : public TempDirTest {
protected:
    void SetUp() override {
        // The base class makes the folder, so it has to come before the write into it.
        TempDirTest::SetUp();
        ASSERT_TRUE(writeAudio(dir / "in.wav", testTone(44100, 0.5, 2)));
    }
    Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), "--quiet");
        return runTool(args, dir);
    }
    // Appends the input and output after the plug-in options. If the run fails, the status is
    // reported here and reading a missing file gives an Audio without channels, which
    // expectSameAudio then rejects too.
    Audio render(std::vector<std::string> args, const std::string& output) {
        args.insert(args.end(), {"in.wav", output});
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return readAudio(dir / output);
    }
};

// Each case pairs the arguments for one format with those that mean the same for the other, and
// the two renders must agree bit for bit.
TEST_F(ClapHosting, SoundsAsTheVst2ModuleWithProgramsAndSettings) {
    const struct {
        std::vector<std::string> clap, vst2;
    } cases[] = {
        {{}, {}},
        {{"--program", "5"}, {"--program", "5"}},
        {{"--program", "12", "--set", "Resonance=0.7", "--set", "Mix=0.5"},
         {"--program", "12", "--set", "Resonance=0.7", "--set", "Mix=0.5"}},
        // Num Filter counts its stages in CLAP; the VST 2 module takes 0 to 1.
        {{"--set", "Num Filter=4", "--block", "100"}, {"--set", "Num Filter=1", "--block", "100"}},
        {{"--preset", "Cathedral"}, {"--program", "4"}},
    };
    // In the last case a preset chosen by name in CLAP must equal program 4 of the VST 2 module,
    // which ties the name to the number.
    for (const auto& c : cases) {
        std::vector<std::string> clap{"--plugin", kClap}, vst2{"--plugin", kVst2};
        clap.insert(clap.end(), c.clap.begin(), c.clap.end());
        vst2.insert(vst2.end(), c.vst2.begin(), c.vst2.end());
        expectSameAudio(render(clap, "clap.wav"), render(vst2, "vst2.wav"));
    }
}

TEST_F(ClapHosting, ChainsAndBatchesAsWithAnyPlugin) {
    // Programs 3 and 9 keep their places while the two formats change places, so a difference can
    // only come from the format or from the hand-over between them.
    expectSameAudio(
        render({"--plugin", kClap, "--program", "3", "--plugin", kVst2, "--program", "9"}, "a.wav"),
        render({"--plugin", kVst2, "--program", "3", "--plugin", kClap, "--program", "9"},
               "b.wav"));

    fs::create_directories(dir / "batch");
    for (const char* name : {"one", "two", "three"})
        ASSERT_TRUE(writeAudio(dir / (std::string(name) + ".wav"), testTone(48000, 0.3, 2)));
    // As many jobs as files, so that several instances of the plug-in can be at work at once.
    const Outcome r = run({"--plugin", kClap, "--program", "7", "--jobs", "3", "--out-dir", "batch",
                           "one.wav", "two.wav", "three.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The reference for the batch: the same file with the same options in a run of its own.
    const Outcome single = run({"--plugin", kClap, "--program", "7", "two.wav", "two-alone.wav"});
    ASSERT_EQ(single.status, 0) << single.err;
    expectSameAudio(readAudio(dir / "batch" / "two-swirlgate.wav"),
                    readAudio(dir / "two-alone.wav"));
}

TEST_F(ClapHosting, ListsAndRefusesAsTheOtherFormatsDo) {
    const Outcome list = run({"--plugin", kClap, "--list"});
    ASSERT_EQ(list.status, 0) << list.err;
    // The spaces are part of what is looked for, so a change in the column widths of the listing
    // fails here.
    for (const char* line : {"  format       CLAP", "  name         KSW Swirlgate",
                             "  channels     2 in, 2 out", "  presets      32", "Cathedral"})
        EXPECT_NE(list.out.find(line), std::string::npos) << line << "\n" << list.out;

    // With 32 presets counted from 0, number 32 is the first one past the end. Num Filter is
    // refused at 5 because its range here is 1 to 4.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } refused[] = {
        {{"--program", "32"}, "has presets 0 to 31"},
        {{"--set", "Loudness=0.5"}, "has no parameter of that name"},
        {{"--set", "Sweep 1=0.5"}, "has no parameter of that name"}, // read-only
        {{"--set", "Num Filter=5"}, "value must be a number 1 to 4"},
        {{"--bank", "x.fxb"}, "banks are for VST 2 plug-ins"},
        {{"--preset", "No Such"}, "has no preset of that name"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args{"--plugin", kClap};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"in.wav", "out.wav"});
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // All cases name the same output, so a file written by one of them would fail the later
        // ones as well.
        EXPECT_FALSE(fs::exists(dir / "out.wav")) << c.says;
    }
}

TEST_F(ClapHosting, RendersThroughAThirdPartyPlugin) {
    const std::string zam = "/usr/lib/clap/ZamComp.clap";
    if (!fs::exists(zam)) GTEST_SKIP() << "no " << zam << " (Debian: zam-plugins)";
    const Outcome list = run({"--plugin", zam, "--list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("format       CLAP"), std::string::npos) << list.out;
    const Outcome r = run({"--plugin", zam, "in.wav", "zam.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio out = readAudio(dir / "zam.wav");
    ASSERT_FALSE(out.channels.empty());
    // The bound is low because it has to rule out silence, not to describe what the plug-in does
    // to the level.
    EXPECT_GT(rms(out.channels[0]), 0.001);
}

} // namespace
