/*
 * Formats a one-line progress display and redraws it in place on the output stream. update() and
 * finish() both go through draw(), which times the run from construction, gets the text from
 * line() and rewrites the row with a carriage return and an erase-to-end escape. drawn_ records
 * whether an unfinished bar occupies the row, so clear() knows whether there is anything to erase
 * and update() whether it may skip a redraw.
 */
#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Truncates to whole seconds: 59.9 gives 0:59 and 3725 gives 1:02:05.
std::string clock(double seconds) {
    const auto s = static_cast<long long>(seconds);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// 80 columns stand in when stderr is no terminal or reports fewer than 20.
int terminalWidth() {
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
    return 80;
}

} // namespace

Progress::Progress(int64_t totalFrames, int sampleRate, bool enabled, std::FILE* out)
    : total_(totalFrames), sampleRate_(sampleRate), enabled_(enabled), out_(out),
      start_(std::chrono::steady_clock::now()), lastDraw_(start_) {}

Progress::~Progress() {
    clear();
}

void Progress::clear() {
    if (enabled_ && drawn_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
        drawn_ = false;
    }
}

bool Progress::stderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

std::string Progress::line(int64_t done, int64_t total, int sampleRate, double elapsed, int width) {
    const double fraction =
        total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0)
                  : 1.0;
    // Below a millisecond the clock says nothing useful; count it as one.
    const double seconds = std::max(elapsed, 0.001);
    // With 480000 of 1440000 frames done at 48 kHz after 2 s, 10 s of audio gives speed 5, and the
    // other 20 s of audio need 4 s more.
    const double audioSeconds = static_cast<double>(done) / sampleRate;
    const double speed = audioSeconds / seconds;

    // Every field keeps its width, so the bar stays put while the numbers change.
    const double remaining =
        done > 0 ? (static_cast<double>(total - std::min(done, total)) / sampleRate) / speed : 0.0;
    char tail[128];
    // Adding 0.999 before clock() truncates rounds the time left up, while the percentage is
    // rounded down so that 100 waits for the last frame.
    std::snprintf(tail, sizeof tail, " %3d%%  %s elapsed  %s left  %5.*fx real time",
                  static_cast<int>(std::floor(fraction * 100.0)), clock(elapsed).c_str(),
                  done > 0 ? clock(remaining + 0.999).c_str() : "-:--", speed < 100.0 ? 1 : 0,
                  speed);
    // The brackets and one spare column make the 3. Width 79 with a 48-character tail leaves 28
    // cells; under 10 cells the bar is dropped and the numbers stand alone.
    const int barWidth = std::clamp(width - static_cast<int>(std::strlen(tail)) - 3, 0, 40);
    std::string bar;
    if (barWidth >= 10) {
        const int filled = static_cast<int>(std::floor(fraction * barWidth));
        bar.append(1, '[')
            .append(static_cast<std::size_t>(filled), '#')
            .append(static_cast<std::size_t>(barWidth - filled), '.')
            .append(1, ']');
    }
    std::string result = bar + tail;
    if (static_cast<int>(result.size()) > width) result.resize(static_cast<std::size_t>(width));
    return result;
}

void Progress::draw(int64_t done) {
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // One column short of the width, or some terminals wrap before the carriage return.
    const int width = terminalWidth() - 1;
    std::string text = prefix_ + line(done, total_, sampleRate_, elapsed,
                                      std::max(0, width - static_cast<int>(prefix_.size())));
    // Needed when the prefix alone is wider than the row.
    if (static_cast<int>(text.size()) > width) text.resize(static_cast<std::size_t>(width));
    std::fprintf(out_, "\r%s\033[K", text.c_str());
    std::fflush(out_);
    drawn_ = true;
    lastDraw_ = now;
}

void Progress::update(int64_t done) {
    if (!enabled_) return;
    // After construction or clear() drawn_ is false, so the next update draws without waiting.
    if (drawn_ && std::chrono::steady_clock::now() - lastDraw_ < std::chrono::milliseconds(100))
        return;
    draw(done);
}

void Progress::finish() {
    if (!enabled_) return;
    draw(total_);
    std::fputc('\n', out_);
    std::fflush(out_);
    // The completed row now belongs to the output; the destructor must not erase it.
    drawn_ = false;
}
