// The live program itself, run as a player runs it, on a JACK server of the test's own: what
// it plays equals what the render tool makes of the same file through the VST 2 module, with
// MIDI mid-file and a new buffer size too; it keeps its state across runs and when the server
// is killed; wrong arguments and a missing server are one line each.
#include "LiveRig.h"
#include "MidiMap.h"
#include "VstHost.h"
#include "plugin/SweepPlugin.h"
#include "plugin/SweepState.h"

#include <cstring>

// As libjack.supp says, for the test's own clients. Read by LeakSanitizer alone.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdb-5.3.so\n";
}

namespace {

using namespace livetest;
using rendertest::runProgram;

Audio stereoSignal(double seconds) {
    Audio a = rendertest::testTone(static_cast<int>(kRate), seconds, 2);
    return a;
}

// The VST 2 module run in the blocks the program was given: silence for preroll frames in
// blocks of kPeriod, then the signal in the recorded blocks, each split where a message falls
// and the message applied there as a host applies a program or an automated value.
Audio renderThroughModule(int program, std::size_t preroll,
                          const std::vector<RecordedBlock>& blocks, const Audio& signal,
                          const std::vector<SentMidi>& midi) {
    Audio out;
    std::string error;
    auto module = vsthost::Module::open(SWIRLGATE_MODULE_PATH, error);
    if (!module) {
        ADD_FAILURE() << error;
        return out;
    }
    vsthost::Host host;
    host.recordCalls = false;
    host.sampleRate = static_cast<float>(kRate);
    host.blockSize = static_cast<int32_t>(kPeriod);
    auto plugin = vsthost::Plugin::create(*module, host, error);
    if (!plugin) {
        ADD_FAILURE() << error;
        return out;
    }
    plugin->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    plugin->dispatch(effSetBlockSize, 0, kPeriod);
    plugin->dispatch(effSetProgram, 0, program);
    plugin->dispatch(effMainsChanged, 0, 1);

    std::vector<float> zeros(4096, 0.0f), scratchL(4096), scratchR(4096);
    for (std::size_t done = 0; done < preroll; done += kPeriod) {
        float* in[2] = {zeros.data(), zeros.data()};
        float* o[2] = {scratchL.data(), scratchR.data()};
        plugin->processReplacing(in, o, static_cast<int32_t>(kPeriod));
    }
    out.rate = static_cast<int>(kRate);
    out.channels.assign(2, std::vector<float>(signal.frames(), 0.0f));
    std::vector<std::vector<float>> input = signal.channels;
    for (auto& ch : input)
        ch.resize(signal.frames() + 4096, 0.0f);
    std::vector<float> tailL(signal.frames() + 4096), tailR(signal.frames() + 4096);
    auto run = [&](std::size_t from, std::size_t to) {
        if (to <= from) return;
        float* in[2] = {input[0].data() + from, input[1].data() + from};
        float* o[2] = {tailL.data() + from, tailR.data() + from};
        plugin->processReplacing(in, o, static_cast<int32_t>(to - from));
    };
    for (const RecordedBlock& b : blocks) {
        std::size_t done = b.at;
        for (const SentMidi& m : midi) {
            if (m.frame < b.at || m.frame >= b.at + b.frames) continue;
            run(done, m.frame);
            done = m.frame;
            if ((m.bytes[0] & 0xF0) == 0xC0) plugin->dispatch(effSetProgram, 0, m.bytes[1]);
            if ((m.bytes[0] & 0xF0) == 0xB0)
                plugin->setParameter(parameterOfController(m.bytes[1]),
                                     controllerValue(m.bytes[2]));
        }
        run(done, b.at + b.frames);
    }
    std::copy_n(tailL.begin(), signal.frames(), out.channels[0].begin());
    std::copy_n(tailR.begin(), signal.frames(), out.channels[1].begin());
    return out;
}

Audio recordedAudio(const TestClients& clients) {
    Audio a;
    a.rate = static_cast<int>(kRate);
    a.channels = clients.recorded();
    return a;
}

// The shift, 0 to 4 periods, at which the recording first agrees with the reference bit for
// bit over a period's worth of frames; -1 when none does.
long alignment(const Audio& recorded, const Audio& reference) {
    for (std::size_t lag = 0; lag <= 4 * kPeriod; ++lag) {
        bool same = true;
        for (std::size_t i = 0; i < kPeriod && same; ++i)
            same = std::memcmp(&recorded.channels[0][lag + 1000 + i],
                               &reference.channels[0][1000 + i], sizeof(float)) == 0;
        if (same) return static_cast<long>(lag);
    }
    return -1;
}

class LivePlaying : public LiveJackTest {
protected:
    // Plays signal with midi into the program started with args (with --verbose) and waits
    // until it is all recorded; during() runs once a third of it has gone by. A server late for
    // a period (an xrun, on a loaded machine) moves JACK's clock on by more than was
    // processed, so what the program played before the signal can no longer be known: the
    // program is started again and the signal played again, a few times at most.
    void playThrough(const std::vector<std::string>& args, const Audio& signal,
                     const std::vector<SentMidi>& midi,
                     const std::function<void(TestClients&)>& during = {}) {
        for (int attempt = 1; attempt <= 8; ++attempt) {
            playOnce(args, signal, midi, during);
            if (HasFatalFailure()) return;
            // The server's word on it reaches every client a little later.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (clients->xruns() == 0 && clients->missed() == 0 &&
                liveSaid().find("xrun (") == std::string::npos)
                return;
            std::cerr << "note: JACK reported an xrun or left the recorder out of a cycle; "
                         "playing again\n";
            jack_set_buffer_size(clients->client(), kPeriod);
            clients.reset();
            live.reset();
            // The program saved what the attempt's MIDI changed and where its sweeps got to;
            // the next attempt starts from where the first one did.
            for (std::size_t i = 0; i + 1 < args.size(); ++i)
                if (args[i] == "--state") fs::remove(args[i + 1]);
        }
        FAIL() << "JACK reported xruns or left the recorder out on every attempt";
    }
    void playOnce(const std::vector<std::string>& args, const Audio& signal,
                  const std::vector<SentMidi>& midi,
                  const std::function<void(TestClients&)>& during) {
        startLive(args);
        if (HasFatalFailure()) return;
        first = liveFirstFrame();
        ASSERT_NE(first, SIZE_MAX) << liveSaid();
        clients = std::make_unique<TestClients>(server, tag, signal, midi);
        ASSERT_TRUE(clients->ready());
        ASSERT_TRUE(clients->connect(clientName("live")));
        clients->play();
        if (during) {
            ASSERT_TRUE(waitFor(
                [&] {
                    const auto b = clients->blocks();
                    return !b.empty() && b.back().at > signal.frames() / 3;
                },
                60));
            during(*clients);
        }
        ASSERT_TRUE(waitFor([&] { return clients->done(); }, 120)) << "the signal never ended";
        preroll = clients->startFrame() - first;
        blocks = clients->blocks();
        // Every block after the first follows the one before: none was skipped.
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks.front().at, 0u);
        for (std::size_t k = 1; k < blocks.size(); ++k)
            ASSERT_EQ(blocks[k].at, blocks[k - 1].at + blocks[k - 1].frames) << k;
    }
    void TearDown() override {
        clients.reset();
        LiveJackTest::TearDown();
    }
    std::unique_ptr<TestClients> clients;
    std::size_t first = 0, preroll = 0;
    std::vector<RecordedBlock> blocks;
};

TEST_F(LivePlaying, PlaysAFileAsTheRenderToolRendersItThroughTheVst2Module) {
    const Audio signal = stereoSignal(1.0);
    playThrough({"--program", "3", "--verbose", "--state", (dir / "s.state").string()}, signal, {});
    if (HasFatalFailure()) return;
    // The program ran on silence from its start until the signal came: the render gets the
    // same silence first, in the same blocks.
    ASSERT_EQ(preroll % kPeriod, 0u);
    Audio input = signal;
    for (auto& ch : input.channels)
        ch.insert(ch.begin(), preroll, 0.0f);
    ASSERT_TRUE(rendertest::writeAudio(dir / "in.wav", input));
    const auto run = rendertest::runTool(
        {"--program", "3", "--block", std::to_string(kPeriod), "--quiet", "in.wav", "out.wav"},
        dir);
    ASSERT_EQ(run.status, 0) << run.err;
    Audio rendered = rendertest::readAudio(dir / "out.wav");
    for (auto& ch : rendered.channels)
        ch.erase(ch.begin(), ch.begin() + static_cast<long>(preroll));
    const Audio recorded = recordedAudio(*clients);
    // The program's output reaches a client after it in the same block: no shift at all.
    EXPECT_EQ(alignment(recorded, rendered), 0);
    rendertest::expectSameAudio(recorded, rendered);
}

TEST_F(LivePlaying, AProgramChangeAndControllersMidFileApplyAtTheirFrames) {
    const Audio signal = stereoSignal(1.0);
    const std::vector<SentMidi> midi{
        {10000 + 16, {0xC2, 9, 0}},                            // program 9, channel 3
        {20000 + 37, {0xB0, kMidiMap[kMix].controller, 40}},   // Mix
        {30001, {0xB5, kMidiMap[kResonance].controller, 127}}, // Resonance
        {30002, {0xB0, kMidiMap[kNumFilter].controller, 127}}, // Num Filter
    };
    playThrough({"--program", "3", "--verbose", "--state", (dir / "s.state").string()}, signal,
                midi);
    if (HasFatalFailure()) return;
    const Audio recorded = recordedAudio(*clients);
    const Audio reference = renderThroughModule(3, preroll, blocks, signal, midi);
    rendertest::expectSameAudio(recorded, reference);
    // And the messages changed the sound from their frames on.
    const Audio unchanged = renderThroughModule(3, preroll, blocks, signal, {});
    EXPECT_EQ(std::memcmp(recorded.channels[0].data(), unchanged.channels[0].data(),
                          10016 * sizeof(float)),
              0);
    EXPECT_NE(std::memcmp(recorded.channels[0].data() + 10016, unchanged.channels[0].data() + 10016,
                          100 * sizeof(float)),
              0);
}

TEST_F(LivePlaying, ANewBufferSizeIsTakenWithoutARestart) {
    const Audio signal = stereoSignal(1.5);
    playThrough({"--program", "12", "--verbose", "--state", (dir / "s.state").string()}, signal,
                {{40000, {0xB0, kMidiMap[kLfoFreq].controller, 100}}},
                [](TestClients& c) { ASSERT_EQ(jack_set_buffer_size(c.client(), 256), 0); });
    if (HasFatalFailure()) return;
    bool sawOld = false, sawNew = false;
    for (const RecordedBlock& b : blocks) {
        sawOld |= b.frames == kPeriod;
        sawNew |= b.frames == 256;
    }
    ASSERT_TRUE(sawOld && sawNew) << "the buffer size did not change";
    const Audio reference = renderThroughModule(
        12, preroll, blocks, signal, {{40000, {0xB0, kMidiMap[kLfoFreq].controller, 100}}});
    rendertest::expectSameAudio(recordedAudio(*clients), reference);
    EXPECT_TRUE(
        waitFor([&] { return liveSaid().find("buffer size now 256") != std::string::npos; }, 10))
        << liveSaid();
    live->signal(SIGTERM);
    EXPECT_EQ(live->wait(20), 0);
}

std::string bytesOf(const fs::path& p) {
    return rendertest::slurp(p);
}

// The state in file, loaded into a core; false when it is no sound state.
bool loadStateFile(const fs::path& file, SweepPlugin& core) {
    const std::string bytes = bytesOf(file);
    return core.loadState(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST_F(LiveJackTest, QuitAndStartAgainGivesTheSameProgramsAndEdits) {
    const fs::path file = dir / "config" / "swirlgate" / "live.state"; // the default place
    startLive({"--program", "5", "--set", "Lfo-Freq=0.3"});
    if (HasFatalFailure()) return;
    live->signal(SIGTERM);
    ASSERT_EQ(live->wait(20), 0) << liveSaid();
    EXPECT_EQ(liveSaid(), ""); // nothing to say about a quit

    // Started again with no options, moved by MIDI, saved when asked, then ended with its
    // terminal.
    startLive({});
    if (HasFatalFailure()) return;
    const Audio quiet = stereoSignal(0.2);
    TestClients clients(server, tag, quiet, {{10, {0xB0, kMidiMap[kMix].controller, 0}}});
    ASSERT_TRUE(clients.ready() && clients.connect(clientName("live")));
    clients.play();
    ASSERT_TRUE(waitFor([&] { return clients.done(); }, 60));
    const std::string before = bytesOf(file);
    live->signal(SIGUSR1);
    ASSERT_TRUE(waitFor([&] { return bytesOf(file) != before; }, 10)) << "SIGUSR1 saved nothing";
    SweepPlugin asked;
    ASSERT_TRUE(loadStateFile(file, asked));
    EXPECT_EQ(asked.storedValue(kMix), 0.0f);
    live->signal(SIGHUP); // the terminal it ran in, closed
    ASSERT_EQ(live->wait(20), 0) << liveSaid();

    SweepPlugin saved;
    ASSERT_TRUE(loadStateFile(file, saved));
    EXPECT_EQ(saved.currentProgram(), 5);
    EXPECT_EQ(saved.storedValue(kLfoFreq), 0.3f);
    EXPECT_EQ(saved.storedValue(kMix), 0.0f);
    for (int32_t p = 0; p < kNumPrograms; ++p) {
        if (p == 5) continue;
        for (int32_t i = 0; i < kNumParams; ++i)
            EXPECT_EQ(saved.program(p).value(i), SweepPlugin::shippedProgram(p).value(i));
    }
}

TEST_F(LiveJackTest, ADamagedStateIsSetAsideAndTheShippedProgramsPlay) {
    const fs::path file = dir / "mine.state";
    const std::string damaged(kSweepStateBytes, 'x');
    std::ofstream(file, std::ios::binary) << damaged;
    startLive({"--state", file.string()});
    if (HasFatalFailure()) return;
    live->signal(SIGINT); // Ctrl-C
    ASSERT_EQ(live->wait(20), 0);
    const auto said = lines(liveSaid());
    ASSERT_EQ(said.size(), 1u) << liveSaid();
    EXPECT_NE(said[0].find(file.string()), std::string::npos);
    EXPECT_EQ(bytesOf(dir / "mine.state.damaged"), damaged);
    SweepPlugin saved;
    ASSERT_TRUE(loadStateFile(file, saved));
    EXPECT_EQ(saved.currentProgram(), 0);
    EXPECT_EQ(saved.storedValue(kResonance), SweepPlugin::shippedProgram(0).value(kResonance));
}

TEST_F(LiveJackTest, TheServerKilledLeavesTheStateSavedOneLineAndStatusOne) {
    const fs::path file = dir / "kept.state";
    startLive({"--program", "6", "--set", "Mix=0.25", "--state", file.string()});
    if (HasFatalFailure()) return;
    jackd->kill(SIGKILL);
    ASSERT_EQ(live->wait(30), 1) << liveSaid();
    const auto said = lines(liveSaid());
    ASSERT_EQ(said.size(), 1u) << liveSaid();
    EXPECT_NE(said[0].find("JACK server went away"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(file.string()), std::string::npos) << said[0];
    SweepPlugin saved;
    ASSERT_TRUE(loadStateFile(file, saved));
    EXPECT_EQ(saved.currentProgram(), 6);
    EXPECT_EQ(saved.storedValue(kMix), 0.25f);
}

TEST_F(LiveJackTest, ConnectWiresTheSystemsPortsAndNothingIsWiredWithoutIt) {
    auto connections = [&](const std::string& port) {
        std::vector<std::string> found;
        const jack_options_t options =
            static_cast<jack_options_t>(JackServerName | JackNoStartServer);
        jack_client_t* probe =
            jack_client_open(clientName("probe").c_str(), options, nullptr, server.c_str());
        if (!probe) return found;
        if (jack_port_t* p = jack_port_by_name(probe, port.c_str()))
            if (const char** list = jack_port_get_all_connections(probe, p)) {
                for (const char** c = list; *c; ++c)
                    found.emplace_back(*c);
                jack_free(list);
            }
        jack_client_close(probe);
        return found;
    };
    using Names = std::vector<std::string>;
    startLive({"--state", (dir / "s.state").string()});
    if (HasFatalFailure()) return;
    EXPECT_EQ(connections(port("in_1")), Names{});
    EXPECT_EQ(connections(port("out_1")), Names{});
    live->signal(SIGTERM);
    ASSERT_EQ(live->wait(20), 0);

    startLive({"--connect", "--state", (dir / "s.state").string()});
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitFor([&] { return connections(port("out_2")).size() == 1; }, 10));
    EXPECT_EQ(connections(port("in_1")), Names{"system:capture_1"});
    EXPECT_EQ(connections(port("in_2")), Names{"system:capture_2"});
    EXPECT_EQ(connections(port("out_1")), Names{"system:playback_1"});
    EXPECT_EQ(connections(port("out_2")), Names{"system:playback_2"});
    live->signal(SIGTERM);
    EXPECT_EQ(live->wait(20), 0);
}

TEST_F(LiveJackTest, XrunsAreCountedAndShownWithVerbose) {
    startLive({"--verbose", "--state", (dir / "s.state").string()});
    if (HasFatalFailure()) return;
    // A client that misses its period now and then, as an overloaded one does.
    struct Slow {
        static int process(jack_nframes_t, void* late) {
            if (static_cast<std::atomic<int>*>(late)->fetch_sub(1) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            return 0;
        }
    };
    std::atomic<int> late{0};
    const jack_options_t options = static_cast<jack_options_t>(JackServerName | JackNoStartServer);
    jack_client_t* slow =
        jack_client_open(clientName("slow").c_str(), options, nullptr, server.c_str());
    ASSERT_NE(slow, nullptr);
    jack_set_process_callback(slow, &Slow::process, &late);
    ASSERT_EQ(jack_activate(slow), 0);
    late.store(3);
    const bool shown = waitFor([&] { return liveSaid().find("xrun (") != std::string::npos; }, 20);
    jack_deactivate(slow);
    jack_client_close(slow);
    EXPECT_TRUE(shown) << liveSaid();
    live->signal(SIGTERM);
    EXPECT_EQ(live->wait(20), 0);
}

TEST(LiveProgram, WrongArgumentsAndNoServerAreOneLineEach) {
    const fs::path dir =
        fs::temp_directory_path() / ("swirlgate-live-args-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const rendertest::Env env{
        {"LSAN_OPTIONS", "suppressions=" SWIRLGATE_LIBJACK_SUPPRESSIONS},
        {"JACK_DEFAULT_SERVER", "swirlgate-no-such-server-" + std::to_string(getpid())},
        {"JACK_NO_START_SERVER", "1"},
        {"XDG_CONFIG_HOME", (dir / "config").string()}};
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::vector<Case> cases{
        {{"--bogus"}, 2, "--bogus"},
        {{"--program", "40"}, 2, "--program 40"},
        {{"--set", "Volume=1"}, 2, "--set Volume"},
        {{"--set", "Mix=2"}, 2, "--set Mix=2"},
        {{"--no-gui"}, 1, "JACK server"},
    };
    for (const Case& c : cases) {
        const auto run = runProgram(SWIRLGATE_LIVE_PROGRAM, c.args, dir, env);
        EXPECT_EQ(run.status, c.status) << c.args[0] << ": " << run.err;
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // Nothing was saved for a run that never started.
    EXPECT_FALSE(fs::exists(dir / "config"));
    const auto help = runProgram(SWIRLGATE_LIVE_PROGRAM, {"--version"}, dir, env);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("swirlgate"), std::string::npos);
    fs::remove_all(dir);
}

} // namespace
