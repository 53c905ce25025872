// Running swirlgate-render as a user does, and reading and writing the audio it works on.
#pragma once

#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rendertest {

namespace fs = std::filesystem;

// Our plug-in finds its shipped bank through the registry store that the build writes, as it
// would after installation; the tool and every instance made here inherit it.
inline const bool kShippedBankRegistered = [] {
    setenv("SWIRLGATE_REGISTRY_DIR", SWIRLGATE_BUILD_REGISTRY, 1);
    return true;
}();
inline fs::path shippedBank() {
    return SWIRLGATE_DEFAULT_BANK;
}
using Env = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
    int status = -1;       // the exit status, or 128 + the signal that ended the process
    bool timedOut = false; // it ran past its time limit and was ended
    std::string out, err;
    // The lines of standard error.
    std::vector<std::string> errLines() const {
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline int statusOf(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

// Runs program with args in cwd, with the environment of the test plus env, standard input
// empty and both outputs collected. With a time limit, a program still running then is ended
// with everything it started.
inline Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                          const fs::path& cwd, const Env& env = {}, int timeLimitSeconds = 0) {
    const fs::path outFile = cwd / ".run-stdout", errFile = cwd / ".run-stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        if (timeLimitSeconds > 0) setpgid(0, 0);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        std::FILE* in = std::freopen("/dev/null", "r", stdin);
        std::FILE* out = std::freopen(outFile.c_str(), "w", stdout);
        std::FILE* err = std::freopen(errFile.c_str(), "w", stderr);
        if (!in || !out || !err) _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    Outcome run;
    int wstatus = 0;
    if (pid > 0 && timeLimitSeconds > 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
        pid_t done = 0;
        while ((done = waitpid(pid, &wstatus, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (done == 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            run.timedOut = true;
        } else if (done == pid) {
            run.status = statusOf(wstatus);
        }
    } else if (pid > 0 && waitpid(pid, &wstatus, 0) == pid) {
        run.status = statusOf(wstatus);
    }
    run.out = slurp(outFile);
    run.err = slurp(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return run;
}

inline Outcome runTool(const std::vector<std::string>& args, const fs::path& cwd,
                       const Env& env = {}) {
    return runProgram(SWIRLGATE_RENDER_TOOL, args, cwd, env);
}

// The files a folder holds, hidden ones included.
inline std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

struct Audio {
    int rate = 0;
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

inline bool writeAudio(const fs::path& path, const Audio& a,
                       int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.samplerate = a.rate;
    info.channels = static_cast<int>(a.channels.size());
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> interleaved;
    for (std::size_t n = 0; n < a.frames(); ++n)
        for (const auto& ch : a.channels)
            interleaved.push_back(ch[n]);
    const sf_count_t wrote =
        sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(a.frames()));
    return sf_close(f) == 0 && wrote == static_cast<sf_count_t>(a.frames());
}

// Empty (rate 0) when the file cannot be read as audio.
inline Audio readAudio(const fs::path& path) {
    Audio a;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return a;
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    if (got != info.frames) return a;
    a.rate = info.samplerate;
    a.channels.assign(static_cast<std::size_t>(info.channels),
                      std::vector<float>(static_cast<std::size_t>(info.frames)));
    for (std::size_t n = 0; n < static_cast<std::size_t>(info.frames); ++n)
        for (std::size_t c = 0; c < a.channels.size(); ++c)
            a.channels[c][n] = interleaved[n * a.channels.size() + c];
    return a;
}

inline double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Every sample of every channel the same, bit for bit.
inline void expectSameAudio(const Audio& a, const Audio& b) {
    ASSERT_EQ(a.rate, b.rate);
    ASSERT_EQ(a.channels.size(), b.channels.size());
    for (std::size_t ch = 0; ch < a.channels.size(); ++ch) {
        ASSERT_EQ(a.channels[ch].size(), b.channels[ch].size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < a.channels[ch].size(); ++i)
            differ += std::memcmp(&a.channels[ch][i], &b.channels[ch][i], sizeof(float)) != 0;
        EXPECT_EQ(differ, 0u) << "channel " << ch;
    }
    ASSERT_FALSE(a.channels.empty());
    EXPECT_GT(rms(a.channels[0]), 0.01) << "silence proves nothing";
}

// A few hundred milliseconds of something with content everywhere: two tones and noise, the
// channels different.
inline Audio testTone(int rate, double seconds, int channels) {
    Audio a;
    a.rate = rate;
    const auto n = static_cast<std::size_t>(seconds * rate);
    a.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(n));
    uint32_t seed = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            a.channels[static_cast<std::size_t>(c)][i] =
                static_cast<float>(0.3 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) +
                                   0.2 * std::sin(2 * M_PI * 3000.0 * t) + 0.1 * noise);
        }
    }
    return a;
}

// The rows of --list under a heading such as "parameters": the lines indented by four.
inline std::vector<std::string> listed(const std::string& list, const std::string& heading) {
    std::vector<std::string> rows;
    std::istringstream in(list);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  ", 0) == 0 && line.rfind("    ", 0) != 0)
            inside = line.compare(2, heading.size(), heading) == 0;
        else if (inside && line.rfind("    ", 0) == 0)
            rows.push_back(line);
    }
    return rows;
}

// The text after the index column of a --list row.
inline std::string afterIndex(const std::string& row) {
    const auto digitsEnd = row.find_first_not_of(' ', row.find_first_not_of(' ') + 0);
    const auto gap = row.find("  ", digitsEnd);
    return row.substr(gap + 2);
}

// A fresh folder per test, removed afterwards; children run in it.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/swirlgate-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

} // namespace rendertest
