// A JACK server of the test's own (jackd2's dummy driver, a fixed period, synchronous, so that
// no client is ever skipped), the live program run on it as a player runs it, and two clients
// of the test's: one plays a signal and MIDI into the program, the other records what comes
// out, each block stamped with JACK's frame time. Every wait has a limit.
#pragma once

#include "RenderTestSupport.h"
#include "tests/ProgramOnPath.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace livetest {

namespace fs = std::filesystem;
using rendertest::Audio;
using Clock = std::chrono::steady_clock;

inline bool waitFor(const std::function<bool()>& condition, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// A program of the test's, both outputs into one file; killed when the test is done with it.
class Child {
public:
    Child(const std::vector<std::string>& args, const rendertest::Env& env, const fs::path& log,
          const std::vector<std::string>& unset = {}) {
        pid_ = fork();
        if (pid_ == 0) {
            // Gone with the test, should the test itself crash.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (const auto& [k, v] : env)
                setenv(k.c_str(), v.c_str(), 1);
            for (const std::string& k : unset)
                unsetenv(k.c_str());
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0) _exit(127);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    // Asked to end first: a JACK server killed outright keeps its entry in JACK's table of
    // servers, which has room for only a few.
    ~Child() {
        signal(SIGTERM);
        if (wait(10) < 0) kill(SIGKILL);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        const pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got == 0) return true;
        if (got == pid_) status_ = rendertest::statusOf(status);
        pid_ = -1;
        return false;
    }
    void signal(int sig) {
        if (running()) ::kill(pid_, sig);
    }
    // The exit status once it has ended within seconds, else -1 (and it is killed).
    int wait(double seconds) {
        if (!waitFor([&] { return !running(); }, seconds)) {
            kill(SIGKILL);
            return -1;
        }
        return status_;
    }
    void kill(int sig) {
        if (!running()) return;
        ::kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = rendertest::statusOf(status);
        pid_ = -1;
    }
    int status() const { return status_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

constexpr uint32_t kRate = 48000;
constexpr int kServerNames = 4;
// Long enough that a loaded machine seldom makes the server late for one.
constexpr uint32_t kPeriod = 1024;

// One MIDI message the player sends, at a frame of its signal.
struct SentMidi {
    std::size_t frame;
    std::array<uint8_t, 3> bytes;
};

// A block the recorder got: where it starts in the signal, and its length.
struct RecordedBlock {
    std::size_t at;
    uint32_t frames;
};

// The player and the recorder, two clients of one process.
class TestClients {
public:
    // tag: what makes the clients' names this test's own (see LiveJackTestOn::clientName).
    TestClients(const std::string& server, const std::string& tag, const Audio& signal,
                std::vector<SentMidi> midi)
        : signal_(signal), midi_(std::move(midi)) {
        recorded_.assign(2, std::vector<float>(signal.frames(), 0.0f));
        blocks_.reserve(signal.frames() / 16 + 16);
        const jack_options_t options =
            static_cast<jack_options_t>(JackServerName | JackNoStartServer | JackUseExactName);
        player_ = jack_client_open(("player" + tag).c_str(), options, nullptr, server.c_str());
        recorder_ = jack_client_open(("recorder" + tag).c_str(), options, nullptr, server.c_str());
        if (!player_ || !recorder_) return;
        for (int c = 0; c < 2; ++c) {
            const std::string n = std::to_string(c + 1);
            out_[c] = jack_port_register(player_, ("out_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsOutput, 0);
            in_[c] = jack_port_register(recorder_, ("in_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsInput, 0);
        }
        midiOut_ =
            jack_port_register(player_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(player_, onPlay, this);
        jack_set_xrun_callback(
            player_,
            [](void* self) {
                static_cast<TestClients*>(self)->xruns_.fetch_add(1);
                return 0;
            },
            this);
        jack_set_process_callback(recorder_, onRecord, this);
        ready_ = jack_activate(player_) == 0 && jack_activate(recorder_) == 0;
    }
    ~TestClients() {
        for (jack_client_t* c : {player_, recorder_})
            if (c) {
                jack_deactivate(c);
                jack_client_close(c);
            }
    }
    TestClients(const TestClients&) = delete;
    TestClients& operator=(const TestClients&) = delete;

    bool ready() const { return ready_; }
    // Our ports to the program's client and back; false if any connection failed.
    bool connect(const std::string& live) {
        bool ok = true;
        for (int c = 0; c < 2; ++c) {
            const std::string n = std::to_string(c + 1);
            ok &= jack_connect(player_, jack_port_name(out_[c]), (live + ":in_" + n).c_str()) == 0;
            ok &=
                jack_connect(recorder_, (live + ":out_" + n).c_str(), jack_port_name(in_[c])) == 0;
        }
        ok &= jack_connect(player_, jack_port_name(midiOut_), (live + ":midi_in").c_str()) == 0;
        return ok;
    }
    void play() { go_.store(true); }
    bool done() const { return finished_.load(); }
    // The server's reports of having been late, since these clients started.
    int xruns() const { return xruns_.load(); }
    // The cycles the recorder was left out of while recording.
    int missed() const { return missed_.load(); }
    // JACK's frame time of the signal's first frame.
    uint32_t startFrame() const { return startFrame_.load(); }
    jack_client_t* client() const { return player_; }

    // What came out, from the block in which the signal began; the blocks as they came.
    const std::vector<std::vector<float>>& recorded() const { return recorded_; }
    std::vector<RecordedBlock> blocks() const {
        return {blocks_.begin(), blocks_.begin() + static_cast<long>(blockCount_.load())};
    }

private:
    static int onPlay(jack_nframes_t n, void* self) {
        static_cast<TestClients*>(self)->playBlock(n);
        return 0;
    }
    static int onRecord(jack_nframes_t n, void* self) {
        static_cast<TestClients*>(self)->recordBlock(n);
        return 0;
    }
    void playBlock(jack_nframes_t n) {
        void* midi = jack_port_get_buffer(midiOut_, n);
        jack_midi_clear_buffer(midi);
        float* out[2] = {static_cast<float*>(jack_port_get_buffer(out_[0], n)),
                         static_cast<float*>(jack_port_get_buffer(out_[1], n))};
        if (go_.load() && !started_.load()) {
            startFrame_.store(jack_last_frame_time(player_));
            started_.store(true, std::memory_order_release);
        }
        const std::size_t length = signal_.frames();
        for (jack_nframes_t i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                out[c][i] = started_.load() && position_ + i < length
                                ? signal_.channels[static_cast<std::size_t>(c)][position_ + i]
                                : 0.0f;
        if (!started_.load()) return;
        for (const SentMidi& m : midi_)
            if (m.frame >= position_ && m.frame < position_ + n)
                jack_midi_event_write(midi, static_cast<jack_nframes_t>(m.frame - position_),
                                      m.bytes.data(), 3);
        position_ += n;
    }
    void recordBlock(jack_nframes_t n) {
        // The player starts in a block before ours in the same cycle; from then on every
        // cycle reaches both of us (the server is synchronous). Counted, not read off JACK's
        // clock, which a new buffer size sets back.
        if (!started_.load(std::memory_order_acquire)) return;
        // A server late for a cycle may leave a client out of it without calling it an xrun:
        // then what this client hears is not the program's output of the signal's next block.
        // Its clock tells: the first block must be the player's first, and each block the one
        // after the last, but where the buffer size changed, since that sets the clock back.
        const jack_nframes_t now = jack_last_frame_time(recorder_);
        if (recordedFrames_ == 0 ? now != startFrame_.load()
                                 : n == lastFrames_ && now != lastTime_ + n)
            missed_.fetch_add(1);
        lastTime_ = now;
        lastFrames_ = n;
        const std::size_t at = recordedFrames_;
        recordedFrames_ += n;
        const std::size_t length = signal_.frames();
        if (at >= length) {
            finished_.store(true);
            return;
        }
        const std::size_t count = std::min<std::size_t>(n, length - at);
        for (int c = 0; c < 2; ++c) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(in_[c], n));
            std::copy(in, in + count,
                      recorded_[static_cast<std::size_t>(c)].begin() + static_cast<long>(at));
        }
        if (blockCount_.load() < blocks_.capacity()) {
            blocks_.push_back({at, n});
            blockCount_.fetch_add(1);
        }
        if (at + count >= length) finished_.store(true);
    }

    const Audio signal_; // its own copy: it plays on until it is closed
    std::vector<SentMidi> midi_;
    jack_client_t* player_ = nullptr;
    jack_client_t* recorder_ = nullptr;
    std::array<jack_port_t*, 2> out_{}, in_{};
    jack_port_t* midiOut_ = nullptr;
    bool ready_ = false;
    std::atomic<bool> go_{false}, started_{false}, finished_{false};
    std::atomic<uint32_t> startFrame_{0};
    std::atomic<int> xruns_{0}, missed_{0};
    jack_nframes_t lastTime_ = 0, lastFrames_ = 0;
    std::size_t position_ = 0, recordedFrames_ = 0;
    std::vector<std::vector<float>> recorded_;
    std::vector<RecordedBlock> blocks_;
    std::atomic<std::size_t> blockCount_{0};
};

// The server and a folder for the test; skips where jackd is missing (CI installs it). Base is
// the test's other fixture (a private X server for the window's tests).
template <class Base> class LiveJackTestOn : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        if (!onPath("jackd")) GTEST_SKIP() << "jackd is not installed (scripts/bootstrap)";
        const std::string id = std::to_string(getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = fs::temp_directory_path() / ("swirlgate-live-" + id);
        fs::remove_all(dir);
        fs::create_directories(dir);
        // JACK keeps a table of eight servers by name, and an entry is only reclaimed by a
        // server of the same name: the tests take their names from a small pool, one test a
        // name at a time (waiting for one while all are taken), so that a server that died
        // uncleanly leaves nothing behind for long and others' servers still find room.
        const auto deadline = Clock::now() + std::chrono::seconds(240);
        while (server.empty() && Clock::now() < deadline) {
            for (int k = 0; k < kServerNames && server.empty(); ++k) {
                const std::string name = "swirlgate-live-" + std::to_string(k);
                const int fd =
                    open(("/tmp/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    server = name;
                    tag = "-";
                    tag += std::to_string(k);
                    nameLock = fd;
                } else if (fd >= 0) {
                    close(fd);
                }
            }
            if (server.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(server.empty()) << "every JACK server name of the tests stayed in use";
        startServer();
    }
    void TearDown() override {
        tearDownLive();
        Base::TearDown();
    }
    void tearDownLive() {
        if (this->HasFailure() && !dir.empty()) {
            std::cerr << "jackd said:\n"
                      << rendertest::slurp(dir / "jackd.log") << "swirlgate said:\n"
                      << rendertest::slurp(dir / "live.log") << "(files in " << dir << ")\n";
        }
        live.reset();
        jackd.reset();
        if (nameLock >= 0) close(nameLock);
        nameLock = -1;
        if (!this->HasFailure() && !dir.empty()) fs::remove_all(dir);
    }
    void startServer() {
        jackd = std::make_unique<Child>(
            std::vector<std::string>{"jackd", "--no-realtime", "-S", "-t", "10000", "-n", server,
                                     "-d", "dummy", "-r", std::to_string(kRate), "-p",
                                     std::to_string(kPeriod)},
            rendertest::Env{}, dir / "jackd.log");
        ASSERT_TRUE(waitFor(
            [&] {
                const jack_options_t options =
                    static_cast<jack_options_t>(JackServerName | JackNoStartServer);
                jack_client_t* probe =
                    jack_client_open(clientName("probe").c_str(), options, nullptr, server.c_str());
                if (!probe) return false;
                jack_client_close(probe);
                return true;
            },
            30))
            << "jackd did not start";
    }
    rendertest::Env liveEnv() const {
        return {{"LSAN_OPTIONS", "suppressions=" SWIRLGATE_LIBJACK_SUPPRESSIONS},
                {"JACK_DEFAULT_SERVER", server},
                {"JACK_NO_START_SERVER", "1"},
                {"XDG_CONFIG_HOME", (dir / "config").string()},
                {"HOME", dir.string()}};
    }
    // The program with args on the test's server, --no-gui unless the test has a display;
    // waits for its ports.
    void startLive(std::vector<std::string> args, bool windowed = false,
                   const rendertest::Env& more = {}) {
        args.insert(args.begin(), {SWIRLGATE_LIVE_PROGRAM, "--name", clientName("live")});
        if (!windowed) args.insert(args.begin() + 1, "--no-gui");
        std::vector<std::string> unset{"NSM_URL"};
        if (!windowed) unset.push_back("DISPLAY");
        rendertest::Env env = liveEnv();
        env.insert(env.end(), more.begin(), more.end());
        live = std::make_unique<Child>(args, env, dir / "live.log", unset);
        ASSERT_TRUE(waitFor(
            [&] { return !live->running() || hasPort(clientName("live") + ":midi_in"); }, 30));
        ASSERT_TRUE(live->running()) << rendertest::slurp(dir / "live.log");
    }
    bool hasPort(const std::string& name) {
        const jack_options_t options =
            static_cast<jack_options_t>(JackServerName | JackNoStartServer);
        jack_client_t* probe =
            jack_client_open(clientName("probe").c_str(), options, nullptr, server.c_str());
        if (!probe) return false;
        const bool found = jack_port_by_name(probe, name.c_str()) != nullptr;
        jack_client_close(probe);
        return found;
    }
    // libjack names a client's own socket by the client's name alone, whatever its server:
    // clients of one name on two servers at once would take each other's. So every client of
    // a test has the tag of its server's name in its own.
    std::string clientName(const std::string& base) const { return base + tag; }
    std::string port(const std::string& name) const { return clientName("live") + ":" + name; }
    std::string liveSaid() const { return rendertest::slurp(dir / "live.log"); }
    // The frame at which the program began processing, from what --verbose printed.
    std::size_t liveFirstFrame() {
        const std::string key = "processing from JACK frame ";
        std::size_t at = std::string::npos;
        waitFor([&] { return (at = liveSaid().find(key)) != std::string::npos; }, 20);
        if (at == std::string::npos) return SIZE_MAX;
        return std::stoul(liveSaid().substr(at + key.size()));
    }

    fs::path dir;
    std::string server, tag;
    int nameLock = -1;
    std::unique_ptr<Child> jackd, live;
};
using LiveJackTest = LiveJackTestOn<::testing::Test>;

} // namespace livetest
