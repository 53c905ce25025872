// Batches: many files through the chain at once, each failure one line, the same outputs
// whichever job renders a file.
#include "RenderTestSupport.h"

#include <map>

using namespace rendertest;

namespace {

// Gives the tests a list of inputs in which one bad file stands among good ones, so that a batch
// has to go on past a failure rather than merely end with one.
class Batch : public TempDirTest {
protected:
    // Good inputs of different rates, channel counts and formats, and one that is no audio.
    std::vector<std::string> writeInputs() {
        std::vector<std::string> names;
        // Files 2 and 5 are at 48000 Hz, file 1 is mono, file 4 is FLAC, and the lengths grow from
        // 0.3 to 0.55 seconds, so an output given to the wrong name cannot match.
        for (int i = 0; i < 6; ++i) {
            const int rate = i % 3 == 2 ? 48000 : 44100;
            Audio a = testTone(rate, 0.3 + 0.05 * i, i == 1 ? 1 : 2);
            // The gain runs from 0.5 to 1.0. The test tone peaks below 0.3 + 0.2 + 0.1 = 0.6, so
            // the integer FLAC samples do not clip.
            for (auto& ch : a.channels)
                for (float& v : ch)
                    v *= 0.5f + 0.1f * static_cast<float>(i); // each file its own
            const std::string name = "in" + std::to_string(i) + (i == 4 ? ".flac" : ".wav");
            EXPECT_TRUE(writeAudio(dir / name, a,
                                   i == 4 ? SF_FORMAT_FLAC | SF_FORMAT_PCM_24
                                          : SF_FORMAT_WAV | SF_FORMAT_FLOAT));
            names.push_back(name);
        }
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the tool starts.
        std::ofstream(dir / "damaged.wav") << "RIFF, and then nothing a WAV file holds";
        // The list becomes in0, in1, in2, damaged, in3, in4, in5. Code that looks up a good file
        // by its number has to step over position 3.
        names.insert(names.begin() + 3, "damaged.wav");
        return names;
    }
};

// Runs the same batch with four jobs and with one, then renders the good files singly with the
// same options and compares the output files byte for byte.
TEST_F(Batch, DamagedFileIsOneLineTheOthersCompleteAndJobCountsAgree) {
    const std::vector<std::string> inputs = writeInputs();
    // Shared by the batches and the single renders: a setting present in one and not in the other
    // would make the comparison meaningless.
    const std::vector<std::string> options = {"--program", "5",      "--set",
                                              "Mix=0.7",   "--tail", "0.2"};
    std::map<std::string, std::string> rendered; // out-dir to its run's standard error
    for (const char* jobs : {"4", "1"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--jobs", jobs, "--out-dir", std::string("out") + jobs});
        args.insert(args.end(), inputs.begin(), inputs.end());
        const Outcome run = runTool(args, dir);
        // One failed file is enough for status 2, although the other six were rendered.
        EXPECT_EQ(run.status, 2) << run.err;
        // Lines are picked by the file's own prefix, since standard error also carries the summary
        // checked below.
        std::vector<std::string> failures;
        for (const std::string& line : run.errLines())
            if (line.rfind("swirlgate-render: damaged.wav: ", 0) == 0) failures.push_back(line);
        EXPECT_EQ(failures.size(), 1u) << run.err;
        EXPECT_NE(run.err.find("swirlgate-render: 1 of 7 files failed; 6 rendered into out" +
                               std::string(jobs) + "\n"),
                  std::string::npos)
            << run.err;
        // Only complete outputs, and none for the damaged file.
        EXPECT_EQ(
            filesIn(dir / (std::string("out") + jobs)),
            (std::set<std::string>{"in0-swirlgate.wav", "in1-swirlgate.wav", "in2-swirlgate.wav",
                                   "in3-swirlgate.wav", "in4-swirlgate.wav", "in5-swirlgate.wav"}));
    }
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string name = "in" + std::to_string(i) + "-swirlgate.wav";
        SCOPED_TRACE(name);
        // Each output is what the file gives on its own, whichever job took it.
        std::vector<std::string> args = options;
        // Steps over the damaged file: i = 2 takes inputs[2], in2.wav, while i = 3 takes
        // inputs[4], in3.wav.
        const std::string input = inputs[i < 3 ? i : i + 1];
        args.insert(args.end(), {input, "alone.wav"});
        ASSERT_EQ(runTool(args, dir).status, 0);
        // Whole files are compared, headers included, so a difference in format or length shows up
        // as well as one in the samples.
        const std::string alone = slurp(dir / "alone.wav");
        EXPECT_EQ(slurp(dir / "out4" / name), alone);
        EXPECT_EQ(slurp(dir / "out1" / name), alone);
        EXPECT_EQ(readAudio(dir / "out4" / name).rate, i % 3 == 2 ? 48000 : 44100);
    }
}

// The format is given in capitals but the extension comes out in lower case. The output folder is
// two levels deep and does not exist beforehand.
TEST_F(Batch, FormatNamesTheOutputsAndAChainRunsInEveryJob) {
    ASSERT_TRUE(writeAudio(dir / "a.wav", testTone(44100, 0.2, 2)));
    ASSERT_TRUE(writeAudio(dir / "b.wav", testTone(44100, 0.25, 1)));
    const Outcome run =
        runTool({"--quiet", "--format", "FLAC", "--plugin", SWIRLGATE_MODULE_PATH, "--plugin",
                 SWIRLGATE_MODULE_PATH, "--program", "7", "--out-dir", "deep/er", "a.wav", "b.wav"},
                dir);
    // Asserted, because the checks below read files that a failed run would not have left.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(filesIn(dir / "deep/er"),
              (std::set<std::string>{"a-swirlgate.flac", "b-swirlgate.flac"}));
    const Audio out = readAudio(dir / "deep/er/b-swirlgate.flac");
    // The mono input b.wav comes out with two channels, those of the plug-in.
    EXPECT_EQ(out.channels.size(), 2u);
    // 0.25 seconds at 44100 Hz are 11025 frames: without --tail the length stays that of the
    // input.
    EXPECT_EQ(out.frames(), 11025u);
}

// A crash cannot be survived inside the process: it ends the batch, naming the file, and takes
// every file still being written with it.
TEST_F(Batch, PluginCrashEndsTheBatchNamingTheFileAndLeavesNoPartialFile) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        ASSERT_TRUE(writeAudio(dir / name, testTone(44100, 0.2, 2)));
    const Outcome run = runTool({"--plugin", SWIRLGATE_PROBE_PATH, "--jobs", "2", "--block", "256",
                                 "--out-dir", "out", "a.wav", "b.wav", "c.wav"},
                                dir, {{"SWIRLGATE_PROBE", "crash=process"}});
    EXPECT_EQ(run.status, 2);
    // Has to stop the test here, as back() on an empty vector is undefined.
    ASSERT_FALSE(run.errLines().empty());
    const std::string last = run.errLines().back();
    // The pattern starts at ".wav: " and leaves the file open, since with two jobs it is not fixed
    // which one crashes first.
    EXPECT_NE(last.find(".wav: " + std::string(SWIRLGATE_PROBE_PATH) +
                        ": the plug-in crashed while processing (SIGSEGV)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(last.rfind("swirlgate-render: ", 0), 0u) << run.err;
    // filesIn throws when the folder is missing, so this also requires that the tool had created
    // it.
    EXPECT_TRUE(filesIn(dir / "out").empty());
}

// Runs commands that are refused as a whole. They share one folder, and the checks after each run
// make sure that it left nothing there for the next.
TEST_F(Batch, WhatStopsEveryFileIsOneLineBeforeAnyFile) {
    ASSERT_TRUE(writeAudio(dir / "a.wav", testTone(44100, 0.1, 2)));
    ASSERT_TRUE(writeAudio(dir / "b.wav", testTone(44100, 0.1, 2)));
    fs::create_directory(dir / "sub");
    // Has the same file name as a.wav in another folder, so both would be rendered to
    // a-swirlgate.wav.
    ASSERT_TRUE(writeAudio(dir / "sub/a.wav", testTone(44100, 0.1, 2)));
    // An earlier render beside its source, rendered again with it into the same folder.
    ASSERT_TRUE(writeAudio(dir / "a-swirlgate.wav", testTone(44100, 0.2, 2)));
    // This file is twice as long as a.wav, so a render of a.wav written over it would change the
    // size.
    const auto earlier = fs::file_size(dir / "a-swirlgate.wav");
    struct Case {
        std::vector<std::string> args;
        // A part of the message, enough to tell which rule refused the command.
        std::string says;
    } cases[] = {
        {{"--jobs", "0", "--out-dir", "out", "a.wav"}, "--jobs 0: must be 1 to 128"},
        {{"--format", "mp3", "--out-dir", "out", "a.wav"}, "--format mp3"},
        {{"--out-dir", "out"}, "--out-dir out: needs the files"},
        {{"--out-dir", "out", "a.wav", "sub/a.wav"}, "sub/a.wav: a.wav is also rendered to"},
        {{"--out-dir", "b.wav", "a.wav"}, "--out-dir b.wav: is a file"},
        {{"--spectrogram", "s.png", "--out-dir", "out", "a.wav"}, "--spectrogram"},
        {{"--set", "Nope=1", "--out-dir", "out", "a.wav", "b.wav"}, "--set Nope"},
        {{"--plugin", SWIRLGATE_NOT_A_PLUGIN_PATH, "--out-dir", "out", "a.wav", "b.wav"},
         "is not a VST 2 plug-in"},
        {{"--save-fxp", "out/a-swirlgate.wav", "--out-dir", "out", "a.wav"}, "--save-fxp"},
        {{"--jobs", "2", "a.wav", "o.wav"}, "--jobs"},
        {{"--format", "wav", "a.wav"}, "--format"},
        {{"--out-dir", ".", "a-swirlgate.wav", "a.wav"},
         "a.wav: its render ./a-swirlgate.wav would replace the input a-swirlgate.wav"},
        {{"--tail", "1e13", "--out-dir", "out", "a.wav", "b.wav"}, "--tail: must be 0 to 3600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome run = runTool(c.args, dir);
        EXPECT_EQ(run.status, 2);
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The folder may exist as long as it is empty. The existence test comes first because
        // is_empty throws on a missing path.
        EXPECT_FALSE(fs::exists(dir / "out") && !fs::is_empty(dir / "out"));
        EXPECT_FALSE(fs::exists(dir / "o.wav"));
        // This would be the render of the first input in the case with --out-dir set to the
        // current folder; its absence shows that the clash of the second input was found before
        // the first was rendered.
        EXPECT_FALSE(fs::exists(dir / "a-swirlgate-swirlgate.wav"));
        EXPECT_EQ(fs::file_size(dir / "a-swirlgate.wav"), earlier);
    }
}

} // namespace
