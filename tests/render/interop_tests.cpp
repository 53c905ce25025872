// Plug-ins that nobody here wrote (Debian's dpf-plugins-vst) through swirlgate-render: proof
// that the tool's host side speaks the same binary interface as the rest of the world.
#include "RenderTestSupport.h"

#include "tools/bank/BankFile.h"

using namespace rendertest;

namespace {

// Where the Debian package puts its plug-ins; the tests append the file name to form the argument
// of --plugin.
const fs::path kVstDir = "/usr/lib/vst";

// Holds the tests back as a group: if one of the four plug-ins is absent, none of them runs, even
// those that would not have needed it.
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

// Renders through three stereo plug-ins and one mono one. What each of them sounds like is not
// known here, so the checks are on length, channels, level and a difference from the input.
TEST_F(Interop, RendersThroughThirdPartyPlugins) {
    const Audio in = testTone(44100, 0.5, 2);
    ASSERT_TRUE(writeAudio(dir / "in.wav", in));
    // The 0.5 seconds passed as --tail below, in frames at 44100 Hz. With an input of 22050 frames
    // the output must have 44100.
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
        // The settings follow --plugin and the file names come last, the input before the output.
        std::vector<std::string> args = {"--plugin", (kVstDir / c.plugin).string(), "--tail",
                                         "0.5"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        args.insert(args.end(), {"in.wav", "out.wav"});
        const Outcome run = runTool(args, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const Audio out = readAudio(dir / "out.wav");
        // Asserted together with the length, because the loops below index both channels up to the
        // input's length.
        ASSERT_EQ(out.channels.size(), 2u);
        ASSERT_EQ(out.frames(), in.frames() + tail);
        // Not silence, and not the input passed through (a panner may leave one side as it was).
        std::vector<float> diff;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            // Measured over the input's length alone: a plug-in with nothing to add leaves the
            // tail silent, which would pull the figure down.
            EXPECT_GT(rms(out.channels[ch], 0, in.frames()), 0.01);
            for (std::size_t i = 0; i < in.frames(); ++i)
                diff.push_back(out.channels[ch][i] - in.channels[ch][i]);
        }
        // Both channels go into one figure. If one side is unchanged and the other differs by 0.01
        // rms, the result is 0.01 / sqrt(2), about 0.007, which still passes.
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
    // The note goes to standard error in a successful run, so the run must not be made with
    // --quiet.
    EXPECT_NE(mono.err.find("the plug-in is mono"), std::string::npos) << mono.err;
    const Audio out = readAudio(dir / "mono.wav");
    ASSERT_EQ(out.channels.size(), 1u);
    // No --tail was given in this run, so the length is the input's.
    EXPECT_EQ(out.frames(), in.frames());
    EXPECT_GT(rms(out.channels[0]), 0.01);
}

// Compares lines of --list with values known for these plug-ins, which shows that strings, numbers
// and flags cross the binary interface intact.
TEST_F(Interop, ListShowsTheirNamesAndParameters) {
    // The expected lines can be checked by hand: 0x4D567262 is the bytes 4D 56 72 62, 'M' 'V' 'r'
    // 'b', and flags 17 is 16 for replacing plus 1 for the editor.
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
        // The newlines on both sides force a match of the whole line, so "parameters   9" cannot
        // be found inside a longer number. The first line of the output could not be matched this
        // way.
        for (const std::string& line : c.lines)
            EXPECT_NE(run.out.find("\n" + line + "\n"), std::string::npos) << line << "\n"
                                                                           << run.out;
    }
}

// A chain renders as the plug-ins one after the other, each through a file: the float WAV
// between them keeps every sample as it was.
TEST_F(Interop, ChainIsEachPluginInTurn) {
    ASSERT_TRUE(writeAudio(dir / "in.wav", testTone(44100, 0.4, 2)));
    const std::string ours = SWIRLGATE_MODULE_PATH, mverb = (kVstDir / "MVerb-vst.so").string(),
                      mono = (kVstDir / "MaFreeverb-vst.so").string();
    // One plug-in with the options that belong to it, used unchanged both in the chain and in the
    // run of its own.
    struct Step {
        std::vector<std::string> options;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        // How many channels the last plug-in leaves in the output.
        std::size_t channels;
    } cases[] = {
        {"ours then MVerb",
         {{{"--plugin", ours, "--program", "2"}}, {{"--plugin", mverb, "--set", "Mix=0.8"}}},
         2},
        {"a mono plug-in between two stereo ones",
         {{{"--plugin", ours, "--set", "StereoPhaz=1"}},
          {{"--plugin", mono}},
          {{"--plugin", ours, "--program", "9"}}},
         2},
        {"ending in the mono one", {{{"--plugin", mverb}}, {{"--plugin", mono}}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> chain = {"--tail", "0.3"};
        std::string from = "in.wav";
        // Builds the chain's arguments and at the same time renders the steps one by one, each
        // reading the file that the step before it wrote.
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            chain.insert(chain.end(), c.steps[i].options.begin(), c.steps[i].options.end());
            std::vector<std::string> step = c.steps[i].options;
            // The tail rings out through the whole chain: only the first step adds it.
            if (i == 0) step.insert(step.end(), {"--tail", "0.3"});
            const std::string to = "step" + std::to_string(i) + ".wav";
            step.insert(step.end(), {from, to});
            ASSERT_EQ(runTool(step, dir).status, 0);
            // After the loop this names the last step's output, which the chain is compared with.
            from = to;
        }
        chain.insert(chain.end(), {"in.wav", "chain.wav"});
        const Outcome run = runTool(chain, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const Audio out = readAudio(dir / "chain.wav");
        EXPECT_EQ(out.channels.size(), c.channels);
        // 0.4 seconds of input are 17640 frames and 0.3 seconds of tail 13230, 30870 together. The
        // tail counts once, not once per plug-in.
        EXPECT_EQ(out.frames(), 17640u + 13230u);
        EXPECT_GT(rms(out.channels[0]), 0.01);
        // The vectors compare sample by sample without a tolerance, channel count and length
        // included.
        EXPECT_EQ(out.channels, readAudio(dir / from).channels);
        // The case with three steps is the one with the mono plug-in in the middle, where the
        // stereo output before it has to be mixed down.
        if (c.steps.size() == 3) {
            EXPECT_NE(run.err.find("note: " + mono +
                                   ": the plug-in is mono; it hears the "
                                   "channels mixed"),
                      std::string::npos)
                << run.err;
        }
    }
}

// Lists a chain of two and saves the second plug-in's state in the same run, then loads that state
// by both routes and compares the listed values.
TEST_F(Interop, ListShowsEachPluginOfTheChainAndPresetsWorkForTheirsToo) {
    const std::string ours = SWIRLGATE_MODULE_PATH, mverb = (kVstDir / "MVerb-vst.so").string();
    // --set and the two save options stand after the second --plugin, so they concern that
    // plug-in; the ID read back below confirms it.
    const Outcome list = runTool({"--plugin", ours, "--plugin", mverb, "--set", "Decay=0.7",
                                  "--save-fxp", "mverb.fxp", "--save-fxb", "mverb.fxb", "--list"},
                                 dir);
    ASSERT_EQ(list.status, 0) << list.err;
    // Our block starts the output, so it is looked for without a newline before it; the second
    // block follows other text and has one.
    const auto oursAt = list.out.find(ours + "\n  effect       (none)\n");
    const auto mverbAt = list.out.find("\n" + mverb + "\n  effect       MVerb\n");
    EXPECT_EQ(oursAt, 0u) << list.out;
    EXPECT_NE(mverbAt, std::string::npos) << list.out;
    EXPECT_NE(list.out.find("  parameters   14\n"), std::string::npos);
    // The search starts at the second plug-in's block, so that the first one's lines cannot
    // satisfy it.
    EXPECT_NE(list.out.find("  parameters   9\n", mverbAt), std::string::npos);

    // Their preset loads back into a fresh instance of theirs as it was saved.
    const Outcome plain = runTool({"--plugin", mverb, "--list"}, dir);
    const Outcome loaded = runTool({"--plugin", mverb, "--fxp", "mverb.fxp", "--list"}, dir);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    // listed() gathers rows under every heading that matches, so our own parameters are cut off
    // first.
    const std::vector<std::string> saved = listed(list.out.substr(mverbAt), "parameters");
    EXPECT_EQ(listed(loaded.out, "parameters"), saved);
    const Outcome banked = runTool({"--plugin", mverb, "--bank", "mverb.fxb", "--list"}, dir);
    ASSERT_EQ(banked.status, 0) << banked.err;
    EXPECT_EQ(listed(banked.out, "parameters"), saved);
    EXPECT_NE(listed(plain.out, "parameters"), saved);
    // Read with the bank tool's own reader, to check the file itself and not just that the
    // renderer can load what it saved.
    const bankfile::ProgramReadResult fxp = bankfile::readProgramFile((dir / "mverb.fxp").string());
    ASSERT_TRUE(fxp.ok()) << fxp.error;
    EXPECT_EQ(fxp.file.fxID, 0x4D567262); // 'MVrb'
    EXPECT_EQ(fxp.file.program.values.size(), 9u);
    std::vector<uint8_t> bank;
    std::string error;
    // The expected size is 156 + 56 + 36 = 248 bytes, a value taking four.
    ASSERT_TRUE(bankfile::readImage((dir / "mverb.fxb").string(), bank, error)) << error;
    // One program of nine values after the bank's header.
    EXPECT_EQ(bank.size(), 156u + 56u + 4 * 9);
    // And ours refuses theirs.
    const Outcome refused = runTool({"--fxp", "mverb.fxp", "--list"}, dir);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("a preset for plug-in 'MVrb', not for 'KSWG'"), std::string::npos);
}

} // namespace
