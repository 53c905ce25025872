// Plug-ins that nobody here wrote (Debian's dpf-plugins-vst) through swirlgate-render: proof
// that the tool's host side speaks the same binary interface as the rest of the world.
#include "RenderTestSupport.h"

using namespace rendertest;

namespace {

const fs::path kVstDir = "/usr/lib/vst";

class Interop : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* name :
             {"MVerb-vst.so", "PingPongPan-vst.so", "3BandEQ-vst.so", "MaFreeverb-vst.so"})
            if (!fs::exists(kVstDir / name))
                GTEST_SKIP() << (kVstDir / name)
                             << " is missing; scripts/bootstrap installs dpf-plugins-vst";
    }
};

TEST_F(Interop, RendersThroughThirdPartyPlugins) {
    const Audio in = testTone(44100, 0.5, 2);
    ASSERT_TRUE(writeAudio(dir / "in.wav", in));
    const std::size_t tail = 22050;
    struct Case {
        const char* plugin;
        std::vector<std::string> settings;
    } cases[] = {
        {"MVerb-vst.so", {"--set", "Mix=0.8", "--set", "Decay=0.7"}},
        {"PingPongPan-vst.so", {"--set", "Frequency=0.9"}},
        {"3BandEQ-vst.so", {"--set", "Low=0", "--set", "High=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        std::vector<std::string> args = {"--plugin", (kVstDir / c.plugin).string(), "--tail",
                                         "0.5"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        args.insert(args.end(), {"in.wav", "out.wav"});
        const Outcome run = runTool(args, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const Audio out = readAudio(dir / "out.wav");
        ASSERT_EQ(out.channels.size(), 2u);
        ASSERT_EQ(out.frames(), in.frames() + tail);
        // Not silence, and not the input passed through (a panner may leave one side as it was).
        std::vector<float> diff;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            EXPECT_GT(rms(out.channels[ch], 0, in.frames()), 0.01);
            for (std::size_t i = 0; i < in.frames(); ++i)
                diff.push_back(out.channels[ch][i] - in.channels[ch][i]);
        }
        EXPECT_GT(rms(diff), 0.005);
        if (std::string(c.plugin) == "MVerb-vst.so") {
            // A reverb is still sounding after the input has stopped.
            EXPECT_GT(rms(out.channels[0], in.frames()), 1e-3);
        }
    }

    // A mono plug-in hears the file's channels mixed and gives one channel back.
    const Outcome mono =
        runTool({"--plugin", (kVstDir / "MaFreeverb-vst.so").string(), "in.wav", "mono.wav"}, dir);
    ASSERT_EQ(mono.status, 0) << mono.err;
    EXPECT_NE(mono.err.find("the plug-in is mono"), std::string::npos) << mono.err;
    const Audio out = readAudio(dir / "mono.wav");
    ASSERT_EQ(out.channels.size(), 1u);
    EXPECT_EQ(out.frames(), in.frames());
    EXPECT_GT(rms(out.channels[0]), 0.01);
}

TEST_F(Interop, ListShowsTheirNamesAndParameters) {
    struct Case {
        const char* plugin;
        std::vector<std::string> lines;
    } cases[] = {
        {"MVerb-vst.so",
         {"  effect       MVerb", "  unique id    'MVrb' (0x4D567262)",
          "  channels     2 in, 2 out", "  flags        17 (editor, replacing)", "  parameters   9",
          "        0  Damping         50.000000   %", "        7  Mix             50.000000   %",
          "        8  Early/Late Mix  50.000000   %", "  programs     1 (current 0)"}},
        {"3BandEQ-vst.so",
         {"  effect       3 Band EQ", "  vendor       DISTRHO", "  product      3BandEQ",
          "  parameters   6", "        0  Low            0.000000     dB",
          "        5  Mid-High Freq  2000.000000  Hz", "        0  Default"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        const Outcome run = runTool({"--plugin", (kVstDir / c.plugin).string(), "--list"}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& line : c.lines)
            EXPECT_NE(run.out.find("\n" + line + "\n"), std::string::npos) << line << "\n"
                                                                           << run.out;
    }
}

} // namespace
