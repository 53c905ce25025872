// The progress bar a person watching a long render wants: how far, how long so far, how much
// longer, and how fast as a multiple of real time. Only ever drawn on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

class Progress {
public:
    // Draws nothing at all unless enabled; see stderrIsTerminal.
    Progress(int64_t totalFrames, int sampleRate, bool enabled, std::FILE* out = stderr);
    ~Progress(); // clears an unfinished bar so that a message after it starts on a clean line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(int64_t framesDone); // redraws at most ten times a second
    // Shown before the bar, such as how many files of a batch are done.
    void setPrefix(std::string prefix) { prefix_ = std::move(prefix); }
    // Clears the bar, so that a message can have the line; the next update draws it again.
    void clear();
    void finish(); // the last bar, at 100 %, and a line feed

    static bool stderrIsTerminal();
    // One line of the bar for the given state, width columns wide at most (for tests too).
    static std::string line(int64_t done, int64_t total, int sampleRate, double elapsedSeconds,
                            int width);

private:
    void draw(int64_t done);
    int64_t total_;
    int sampleRate_;
    bool enabled_;
    bool drawn_ = false;
    std::FILE* out_;
    std::string prefix_;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};
