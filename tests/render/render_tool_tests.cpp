// swirlgate-render end to end: what it writes, how it hosts a plug-in, how it fails.
#include "RenderTestSupport.h"

#include "VstHost.h"
#include "tools/bank/BankFile.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>

#include <map>

using namespace rendertest;

namespace {

// What a host gets from our plug-in for the same input, block size and parameter values,
// rendered here in the test's own process.
Audio hostRender(const Audio& in, int block, const std::map<int32_t, float>& values) {
    std::string error;
    // Locals are destroyed in reverse order, so the plug-in goes first, then the host, then the
    // module its code lives in. Keep the declarations in this order.
    auto module = vsthost::Module::open(SWIRLGATE_MODULE_PATH, error);
    vsthost::Host host;
    host.sampleRate = static_cast<float>(in.rate);
    auto plugin = module ? vsthost::Plugin::create(*module, host, error) : nullptr;
    EXPECT_NE(plugin, nullptr) << error;
    // A failed load gives audio without channels or frames, which does not match a real render, so
    // the calling test fails as well.
    if (!plugin) return {};
    // Rate, block size and parameter values are all in place before the plug-in is switched on,
    // and it is switched off again after the last block.
    plugin->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(in.rate));
    plugin->dispatch(effSetBlockSize, 0, block);
    for (const auto& [index, value] : values)
        plugin->setParameter(index, value);
    plugin->dispatch(effMainsChanged, 0, 1);
    Audio out;
    out.rate = in.rate;
    out.channels.assign(2, std::vector<float>(in.frames()));
    // The block buffers start as zeros, and the copies give each channel memory of its own.
    std::vector<float> inL(static_cast<std::size_t>(block)), inR(inL), outL(inL), outR(inL);
    float* ins[] = {inL.data(), inR.data()};
    float* outs[] = {outL.data(), outR.data()};
    // The last block holds only what is left: 8820 frames in blocks of 512 make 17 full blocks and
    // one of 116. The plug-in is told n, so old samples beyond it in the buffers are not
    // processed.
    for (std::size_t pos = 0; pos < in.frames(); pos += static_cast<std::size_t>(block)) {
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(block), in.frames() - pos);
        for (std::size_t i = 0; i < n; ++i) {
            inL[i] = in.channels[0][pos + i];
            // A mono input has no channel 1, so channel 0 feeds both sides.
            inR[i] = in.channels[in.channels.size() > 1 ? 1 : 0][pos + i];
        }
        plugin->processReplacing(ins, outs, static_cast<int32_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
            out.channels[0][pos + i] = outL[i];
            out.channels[1][pos + i] = outR[i];
        }
    }
    plugin->dispatch(effMainsChanged, 0, 0);
    return out;
}

// Positions in the plug-in's parameter list. The names array in ListShowsWhatAHostScannerSees
// checks the same order, so the two have to change together.
constexpr int32_t kResonance = 0, kLfoFreq = 3, kStereoPhaz = 12, kMix = 13;

// Adds to the temporary folder a way to write input files and the environment that steers the
// probe plug-in and tells it where to log.
class RenderTool : public TempDirTest {
protected:
    // Writes a stereo test tone (or mono) and returns its name in the test folder.
    std::string input(const Audio& audio, const std::string& name = "in.wav") {
        EXPECT_TRUE(writeAudio(dir / name, audio));
        return name;
    }
    Env probe(const std::string& settings) const {
        return {{"SWIRLGATE_PROBE", settings + ",log=" + (dir / "probe.log").string()}};
    }
};

TEST_F(RenderTool, WritesWhatAHostGetsFromThePlugin) {
    // 0.3 s at 48 kHz in blocks of 100: neither the rate nor the last block is the default.
    const Audio in = testTone(48000, 0.3, 2);
    input(in);
    // One name is given in lower case on purpose: the result must equal a render with parameter 3
    // set, so the tool has to match names regardless of case.
    const Outcome run = runTool(
        {"--block", "100", "--set", "Resonance=0.6", "--set", "lfo-freq=0.8", "in.wav", "out.wav"},
        dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("wrote out.wav"), std::string::npos) << run.err;

    const Audio out = readAudio(dir / "out.wav");
    ASSERT_EQ(out.rate, 48000);
    ASSERT_EQ(out.channels.size(), 2u);
    ASSERT_EQ(out.frames(), in.frames());
    const Audio expected = hostRender(in, 100, {{kResonance, 0.6f}, {kLfoFreq, 0.8f}});
    // Makes sure the reference render worked before its channels are indexed: after a failed load
    // it would have none.
    ASSERT_EQ(expected.frames(), in.frames());
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(out.channels[c], expected.channels[c]) << "channel " << c;
        // A phaser changes the sound a lot without making it louder or silent.
        std::vector<float> diff(in.frames());
        for (std::size_t i = 0; i < diff.size(); ++i)
            diff[i] = out.channels[c][i] - in.channels[c][i];
        // The bounds are wide and relative to the input: the change must exceed a tenth of its
        // level, and the output must lie between 0.2 and 3 times that level.
        EXPECT_GT(rms(diff), 0.1 * rms(in.channels[c]));
        EXPECT_GT(rms(out.channels[c]), 0.2 * rms(in.channels[c]));
        EXPECT_LT(rms(out.channels[c]), 3.0 * rms(in.channels[c]));
    }
}

TEST_F(RenderTool, DryMixGivesTheInputAndMonoFeedsBothChannels) {
    const Audio stereo = testTone(44100, 0.2, 2);
    Audio mono = testTone(44100, 0.2, 1);
    input(stereo, "stereo.wav");
    input(mono, "mono.wav");

    ASSERT_EQ(runTool({"--set", "Mix=0", "stereo.wav", "dry.wav"}, dir).status, 0);
    const Audio dry = readAudio(dir / "dry.wav");
    // With Mix at 0 the samples must come back exactly, so reading, processing and writing may not
    // round or scale them.
    EXPECT_EQ(dry.channels, stereo.channels);

    ASSERT_EQ(runTool({"--set", "Mix=0", "mono.wav", "dry-mono.wav"}, dir).status, 0);
    const Audio dryMono = readAudio(dir / "dry-mono.wav");
    ASSERT_EQ(dryMono.channels.size(), 2u);
    EXPECT_EQ(dryMono.channels[0], mono.channels[0]);
    EXPECT_EQ(dryMono.channels[1], mono.channels[0]);

    // Wet, a mono file is the same file in both channels: identical channels at StereoPhaz
    // 0.5, and the render a host makes of it.
    ASSERT_EQ(runTool({"--set", "StereoPhaz=0.5", "mono.wav"}, dir).status, 0);
    // No output name was given, so the tool makes one from the input: mono.wav becomes
    // mono-swirlgate.wav.
    const Audio wet = readAudio(dir / "mono-swirlgate.wav");
    ASSERT_EQ(wet.channels.size(), 2u);
    EXPECT_EQ(wet.channels[0], wet.channels[1]);
    // The command line sets no block size, so the reference uses 512, the default that the probe's
    // log shows in HostsAPluginInTheOrderHostsDo.
    const Audio expected = hostRender(mono, 512, {{kStereoPhaz, 0.5f}});
    EXPECT_EQ(wet.channels, expected.channels);
    // Without this, a tool that merely copied the input to both channels would pass the first of
    // these checks.
    EXPECT_NE(wet.channels[0], mono.channels[0]);
}

TEST_F(RenderTool, TailRingsOutAfterTheInput) {
    const Audio in = testTone(48000, 0.2, 2);
    input(in);
    ASSERT_EQ(
        runTool({"--tail", "0.25", "--set", "Resonance=0.95", "in.wav", "ring.wav"}, dir).status,
        0);
    const Audio ring = readAudio(dir / "ring.wav");
    // A tail of 0.25 s at 48000 Hz adds 12000 frames to the 9600 of the input.
    ASSERT_EQ(ring.frames(), in.frames() + 12000);
    const std::size_t end = in.frames();
    // The resonance is heard after the input stops, and it dies away.
    EXPECT_GT(rms(ring.channels[0], end, end + 480), 1e-3);
    // Compares the last 480 frames, 10 ms at this rate, with the first 10 ms after the input ends:
    // the level must have fallen to less than a tenth.
    EXPECT_LT(rms(ring.channels[0], ring.frames() - 480),
              0.1 * rms(ring.channels[0], end, end + 480));

    // What the plug-in hears in the tail is silence.
    ASSERT_EQ(runTool({"--tail", "0.1", "--set", "Mix=0", "in.wav", "dry.wav"}, dir).status, 0);
    const Audio dry = readAudio(dir / "dry.wav");
    // 0.1 s at 48000 Hz is 4800 frames. With Mix at 0 the output is whatever goes in, so the level
    // of exactly zero checked below shows that the tail's input is silent.
    ASSERT_EQ(dry.frames(), in.frames() + 4800);
    for (const auto& ch : dry.channels)
        EXPECT_EQ(rms(ch, end), 0.0);
}

TEST_F(RenderTool, HostsAPluginInTheOrderHostsDo) {
    input(testTone(48000, 0.05, 2)); // 2400 frames: four blocks of 512 and one of 352
    const Outcome run =
        runTool({"--plugin", SWIRLGATE_PROBE_PATH, "in.wav", "out.wav"}, dir, probe(""));
    ASSERT_EQ(run.status, 0) << run.err;
    // The full sequence of calls: rate and block size come before the plug-in is switched on,
    // processing lies between mains 1 and mains 0, and close is last. The host and time lines show
    // what the plug-in is told when it asks its host.
    const std::vector<std::string> expected = {
        "created",
        "open",
        "sampleRate 48000",
        "blockSize 512",
        "mains 1",
        "host version=2400 rate=48000 block=512 id=" + std::to_string(fourCharCode("Prob")) +
            " vendor=KSW product=swirlgate-render",
        "time pos=0 rate=48000 tempo=120 sig=4/4 flags=0",
        "replacing 512",
        "replacing 512",
        "replacing 512",
        "replacing 512",
        "replacing 352",
        "mains 0",
        "close",
    };
    std::vector<std::string> log;
    std::istringstream lines(slurp(dir / "probe.log"));
    for (std::string line; std::getline(lines, line);)
        log.push_back(line);
    // Whole lists are compared, so an extra, missing or swapped call fails as surely as a wrong
    // value.
    EXPECT_EQ(log, expected);
}

TEST_F(RenderTool, AdaptsChannelCountsAndClearsAccumulatingOutputs) {
    // The duration is written as a fraction to give 1000 frames. In blocks of 64 that is 15 full
    // blocks and one of 40.
    const Audio stereo = testTone(44100, 1000.0 / 44100, 2),
                mono = testTone(44100, 1000.0 / 44100, 1);
    input(stereo, "stereo.wav");
    input(mono, "mono.wav");
    const auto& L = stereo.channels[0];
    const auto& R = stereo.channels[1];
    std::vector<float> mix(L.size()), silence(L.size(), 0.0f), quarter(L.size(), 0.25f);
    // The average is a running sum halved at the end. The outputs are compared exactly, and
    // floating-point results can depend on the order of operations.
    for (std::size_t i = 0; i < L.size(); ++i)
        mix[i] = (0.0f + L[i] + R[i]) * 0.5f;
    // Each case pairs a channel layout with the exact channels to expect. Stereo is averaged into
    // one input, mono feeds both of two, and inputs beyond the file's channels get silence. With
    // replacing=0 the plug-in adds to its output buffers, so unless they are cleared for every
    // block, the second block of 64 would still contain the first.
    struct Case {
        const char* probe;
        const char* file;
        std::vector<std::vector<float>> outputs;
    } cases[] = {
        {"inputs=2,outputs=2", "mono.wav", {mono.channels[0], mono.channels[0]}},
        {"inputs=1,outputs=1,replacing=0", "stereo.wav", {mix}},
        {"inputs=2,outputs=6,replacing=0", "stereo.wav", {L, R, L, R, L, R}},
        {"inputs=4,outputs=4", "stereo.wav", {L, R, silence, silence}},
        {"inputs=0,outputs=2", "stereo.wav", {quarter, quarter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probe);
        // Removes the previous case's result, so that a run which writes nothing cannot pass on an
        // old file. In the first round there is no file, and remove then just returns false.
        fs::remove(dir / "out.wav");
        const Outcome run =
            runTool({"--plugin", SWIRLGATE_PROBE_PATH, "--block", "64", c.file, "out.wav"}, dir,
                    probe(c.probe));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readAudio(dir / "out.wav").channels, c.outputs);
    }
}

// A bank of three programs, each far from the others.
bankfile::Bank fixtureBank() {
    bankfile::Bank bank;
    const char* names[] = {"Fixture Slow Deep", "Fixture Fast Thin", "Fixture Wide"};
    // Thirteen values for each program, in parameter order from Resonance to StereoPhaz. Mix, the
    // fourteenth parameter, is not among them, and BankIsLoadedProgramByProgram accounts for it
    // separately.
    const float base[3][13] = {
        {0.9f, 0.1f, 0.6f, 0.05f, 0.5f, 0.5f, 0.5f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 0.5f},
        {0.2f, 0.5f, 1.0f, 0.95f, 0.8f, 0.3f, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.5f},
        {0.6f, 0.0f, 0.9f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.7f, 1.0f},
    };
    for (int p = 0; p < 3; ++p) {
        bankfile::BankProgram program;
        program.name = names[p];
        for (std::size_t k = 0; k < 13; ++k)
            program.values[k] = base[p][k];
        bank.programs.push_back(program);
    }
    return bank;
}

TEST_F(RenderTool, FailuresAreOneLineWithStatus2AndLeaveNoFile) {
    input(testTone(44100, 0.1, 2));
    {
        std::ofstream(dir / "notes.txt") << "not audio, not a plug-in\n";
        std::ofstream(dir / "bad.fxb") << "CcnK but nothing after it";
        // A folder with an audio file's name, so that the output path has a valid extension and is
        // refused only for being a folder.
        fs::create_directory(dir / "folder.wav");
        bankfile::Bank other = fixtureBank();
        // Everything but the id is a good bank, so the id alone can be the reason for refusing it.
        other.fxID = fourCharCode("Othr");
        std::string error;
        ASSERT_TRUE(bankfile::writeBankFile((dir / "other.fxb").string(), other, error)) << error;
    }
    const std::string probePath = SWIRLGATE_PROBE_PATH;
    // The probe setting makes the plug-in misbehave in a chosen way. The crash cases ask for a
    // spectrogram too, and the crash on closing comes after the audio was processed: even then
    // neither output file may remain.
    struct Case {
        std::vector<std::string> args;
        std::string probe; // plug-in behaviour, when args name the probe
        std::string says;  // the line names this
    } cases[] = {
        {{"--frobnicate"}, "", "--frobnicate"},
        {{"--block"}, "", "--block: needs a value"},
        {{"--block", "0", "in.wav", "out.wav"}, "", "--block 0"},
        {{"--block", "12x", "in.wav", "out.wav"}, "", "--block 12x"},
        {{"--tail", "-1", "in.wav", "out.wav"}, "", "--tail"},
        {{"--tail", "nan", "in.wav", "out.wav"}, "", "--tail nan"},
        {{"--program", "32", "in.wav", "out.wav"}, "", "--program 32"},
        {{"--set", "Nope=0.5", "in.wav", "out.wav"}, "", "--set Nope"},
        {{"--set", "Mix=1.5", "in.wav", "out.wav"}, "", "--set Mix=1.5"},
        {{"--set", "Mix", "in.wav", "out.wav"}, "", "--set Mix"},
        {{"--compare", "in.wav", "out.wav"}, "", "--compare"},
        {{"--list", "in.wav"}, "", "--list"},
        {{"in.wav", "out.wav", "more.wav"}, "", "more.wav"},
        {{"missing.wav", "out.wav"}, "", "missing.wav"},
        {{"notes.txt", "out.wav"}, "", "notes.txt"},
        {{"in.wav", "out.mp9"}, "", "out.mp9"},
        {{"in.wav", "no-such-folder/out.wav"}, "", "no-such-folder/out.wav"},
        {{"in.wav", "folder.wav"}, "", "folder.wav: is a folder"},
        {{"in.wav", "in.wav"}, "", "in.wav: is the input file"},
        {{"--spectrogram", "no-such-folder/out.png", "in.wav", "out.wav"},
         "",
         "no-such-folder/out.png"},
        {{"--spectrogram", "out.wav", "in.wav", "out.wav"}, "", "--spectrogram out.wav"},
        {{"--bank", "missing.fxb", "in.wav", "out.wav"}, "", "--bank missing.fxb"},
        {{"--bank", "bad.fxb", "in.wav", "out.wav"}, "", "--bank bad.fxb"},
        {{"--bank", "other.fxb", "in.wav", "out.wav"},
         "",
         "--bank other.fxb: a bank for plug-in 'Othr', not for 'KSWG'"},
        {{"--plugin", "notes.txt", "in.wav", "out.wav"}, "", "notes.txt"},
        {{"--plugin", SWIRLGATE_NOT_A_PLUGIN_PATH, "in.wav", "out.wav"},
         "",
         "no VSTPluginMain or main"},
        {{"--plugin", probePath, "in.wav", "out.wav"}, "null=1", "made no instance"},
        {{"--plugin", probePath, "in.wav", "out.wav"}, "outputs=0", "no outputs"},
        {{"--plugin", probePath, "in.wav", "out.wav"}, "outputs=1000", "1000 outputs"},
        {{"--plugin", probePath, "--program", "1", "in.wav", "out.wav"}, "", "--program 1"},
        {{"--plugin", probePath, "--spectrogram", "out.png", "in.wav", "out.wav"},
         "crash=load",
         "crashed while loading (SIGSEGV)"},
        {{"--plugin", probePath, "--spectrogram", "out.png", "in.wav", "out.wav"},
         "crash=process",
         "crashed while processing (SIGSEGV)"},
        {{"--plugin", probePath, "--spectrogram", "out.png", "in.wav", "out.wav"},
         "crash=close",
         "crashed while closing (SIGSEGV)"},
    };
    // Taken after the fixtures are written and before the first run. Each run must leave exactly
    // these names, so both leftover output and a deleted input are caught.
    const std::set<std::string> before = filesIn(dir);
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args)
            what += a + " ";
        SCOPED_TRACE(what + c.probe);
        const Outcome run = runTool(c.args, dir, {{"SWIRLGATE_PROBE", c.probe}});
        EXPECT_EQ(run.status, 2);
        const std::vector<std::string> lines = run.errLines();
        // Fatal, because the checks that follow read lines[0].
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("swirlgate-render: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_EQ(filesIn(dir), before);
    }
}

// Runs the tool on a pseudo-terminal and returns all it printed there.
std::string onTerminal(const std::vector<std::string>& args, const fs::path& cwd, int& status) {
    int master = -1;
    // A fixed size of 100 columns and 30 rows keeps the output independent of the terminal the
    // tests are started from.
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    // The child gets the new terminal as its standard input, output and error, so the tool sees a
    // terminal on each. The parent reads what is printed through master.
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        // _exit and not exit, so that the forked copy of the test process neither runs exit
        // handlers nor flushes output buffered by the parent. The same holds if execv returns,
        // which it does only on failure.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        // execv takes pointers to non-const characters, hence the casts. They point into args,
        // which stays alive until the program is replaced.
        std::vector<char*> argv{const_cast<char*>(SWIRLGATE_RENDER_TOOL)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(SWIRLGATE_RENDER_TOOL, argv.data());
        _exit(127);
    }
    std::string screen;
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // The 60 seconds apply to each wait for output, not to the whole run. A timeout or an
        // error ends the reading, and what has arrived so far is kept.
        if (poll(&p, 1, 60000) <= 0) break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break; // EIO once the child has gone
        screen.append(buffer, static_cast<std::size_t>(n));
    }
    int wstatus = 0;
    // Waiting comes after reading: a child that fills the terminal's buffer blocks until someone
    // reads it and would then never exit.
    waitpid(pid, &wstatus, 0);
    status = statusOf(wstatus);
    close(master);
    return screen;
}

TEST_F(RenderTool, ProgressBarOnlyOnATerminal) {
    // Two seconds of input, and the first run adds a tail of one second.
    input(testTone(44100, 2.0, 2));
    int status = -1;
    const std::string screen = onTerminal({"--tail", "1", "in.wav", "out.wav"}, dir, status);
    EXPECT_EQ(status, 0) << screen;
    EXPECT_NE(screen.find("100%"), std::string::npos) << screen;
    EXPECT_NE(screen.find("elapsed"), std::string::npos) << screen;
    EXPECT_NE(screen.find("x real time"), std::string::npos) << screen;
    EXPECT_NE(screen.find('\r'), std::string::npos) << screen;
    EXPECT_NE(screen.find("wrote out.wav"), std::string::npos) << screen;

    // Even on a terminal, --quiet drops both the bar and the closing line.
    const std::string quiet = onTerminal({"--quiet", "in.wav", "out.wav"}, dir, status);
    EXPECT_EQ(status, 0) << quiet;
    EXPECT_EQ(quiet.find("real time"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("wrote"), std::string::npos) << quiet;

    // A batch has one bar for all its files, and a failure line starts on a line of its own.
    std::ofstream(dir / "bad.wav") << "no audio";
    // One good and one bad file: the status is 2 although one render succeeds, and the bar still
    // reaches 2/2, so a failed file counts as done.
    const std::string batch =
        onTerminal({"--jobs", "2", "--out-dir", "out", "in.wav", "bad.wav"}, dir, status);
    EXPECT_EQ(status, 2) << batch;
    EXPECT_NE(batch.find("2/2 files ["), std::string::npos) << batch;
    EXPECT_NE(batch.find("100%"), std::string::npos) << batch;
    // Whether the bar was on screen when the file failed depends on which job got there first:
    // either way the line must not be glued to a bar.
    const std::size_t failure = batch.find("swirlgate-render: bad.wav: ");
    ASSERT_NE(failure, std::string::npos) << batch;
    // The line may start the output, follow a newline, or follow the four bytes of carriage return
    // and erase-line that wipe a bar. The tests on failure come first so that the subtractions
    // cannot go below zero.
    EXPECT_TRUE(failure == 0 || batch[failure - 1] == '\n' ||
                (failure >= 4 && batch.compare(failure - 4, 4, "\r\033[K") == 0))
        << batch;
    EXPECT_NE(batch.find("1 of 2 files failed"), std::string::npos) << batch;

    // Here the output is captured and not shown on a terminal: the closing line stays, but there
    // is no bar and no carriage return.
    const Outcome piped = runTool({"in.wav", "out.wav"}, dir);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err.find("real time"), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_NE(piped.err.find("wrote out.wav"), std::string::npos) << piped.err;
}

TEST_F(RenderTool, ListShowsWhatAHostScannerSees) {
    const Outcome run = runTool({"--list"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // The newline added to each text anchors its end, so a count of 14 cannot match the beginning
    // of a longer number.
    for (const char* line :
         {"  vendor       brindlemark", "  unique id    'KSWG' (0x4B535747)",
          "  channels     2 in, 2 out", "  parameters   14", "  programs     32 (current 0)"})
        EXPECT_NE(run.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n"
                                                                             << run.out;

    const char* names[] = {"Resonance", "Min-Freq",   "Max-Freq",   "Lfo-Freq", "Lfo-Add 1",
                           "Lfo-Add 2", "Lfo-Add 3",  "Filter 1",   "Filter 2", "Filter 3",
                           "Filter 4",  "Num Filter", "StereoPhaz", "Mix"};
    const std::vector<std::string> params = listed(run.out, "parameters");
    ASSERT_EQ(params.size(), 15u) << run.out; // a heading and 14 rows
    // The first row is the heading, hence i + 1. Only the start of a row is compared, because the
    // value and unit follow the name.
    for (std::size_t i = 0; i < 14; ++i)
        EXPECT_EQ(afterIndex(params[i + 1]).rfind(names[i], 0), 0u) << params[i + 1];

    // The names of the bank the plug-in ships with, read from the file itself.
    const bankfile::ReadResult bank = bankfile::readBankFile(shippedBank().string());
    ASSERT_TRUE(bank.ok()) << bank.error;
    ASSERT_EQ(bank.bank.programs.size(), 32u);
    const std::vector<std::string> programs = listed(run.out, "programs");
    // Unlike the parameters, the program rows come without a heading, so row i is program i.
    ASSERT_EQ(programs.size(), 32u) << run.out;
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(afterIndex(programs[i]), bank.bank.programs[i].name);
}

TEST_F(RenderTool, BankIsLoadedProgramByProgram) {
    const bankfile::Bank bank = fixtureBank();
    std::string error;
    ASSERT_TRUE(bankfile::writeBankFile((dir / "fixture.fxb").string(), bank, error)) << error;
    const Audio in = testTone(44100, 0.2, 2);
    input(in);

    const Outcome list = runTool({"--bank", "fixture.fxb", "--program", "1", "--list"}, dir);
    ASSERT_EQ(list.status, 0) << list.err;
    // The bank holds three programs, yet the plug-in still reports 32: loading fills the first
    // slots and does not change the count.
    EXPECT_NE(list.out.find("  programs     32 (current 1)\n"), std::string::npos) << list.out;
    const std::vector<std::string> programs = listed(list.out, "programs");
    ASSERT_EQ(programs.size(), 32u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(afterIndex(programs[i]), bank.programs[i].name);

    ASSERT_EQ(
        runTool({"--bank", "fixture.fxb", "--program", "1", "in.wav", "banked.wav"}, dir).status,
        0);
    ASSERT_EQ(runTool({"--program", "1", "in.wav", "plain.wav"}, dir).status, 0);
    // All 14 parameters are set explicitly, so the reference does not depend on the program a new
    // instance starts with. Thirteen come from the fixture's program 1, and Mix is expected at 1.
    std::map<int32_t, float> values;
    for (std::size_t k = 0; k < 13; ++k)
        values[static_cast<int32_t>(k)] = bank.programs[1].values[k];
    values[kMix] = 1.0f;
    const Audio banked = readAudio(dir / "banked.wav");
    EXPECT_EQ(banked.channels, hostRender(in, 512, values).channels);
    // The same program number without the bank must sound different, or the match above would not
    // show that the bank was used.
    EXPECT_NE(banked.channels, readAudio(dir / "plain.wav").channels);
}

} // namespace
