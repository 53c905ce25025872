/*
 * Scores the battery's categories and gives them the signals, block sizes, settings and renderer
 * they work with. A category opens an instance through its Context, announces a rate and largest
 * block, applies a setting and renders a signal through it block by block. What it did and what
 * failed gathers in a Tally, which outlives the rounds of a soak and is printed to standard
 * output. The random signals and block plans come from a seed alone, so a run can be repeated by
 * giving the same seed.
 */
#include "Battery.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace battery {

namespace {
// Enough failures to see the pattern; the rest are only counted.
constexpr std::size_t kFailuresShown = 12;
} // namespace

// The names are searched in a plain list, which keeps the report in the order of first use. A
// first call with n = 0 still makes an entry, so the report shows the zero.
void Tally::count(const std::string& what, uint64_t n) {
    for (auto& [name, value] : counts_)
        if (name == what) {
            value += n;
            return;
        }
    counts_.emplace_back(what, n);
}

// Lines are compared whole, so one whose numbers differ between rounds counts as a new fact.
void Tally::note(std::string line) {
    // A soak repeats its rounds; a fact it finds again is not news.
    if (std::find(notes_.begin(), notes_.end(), line) == notes_.end())
        notes_.push_back(std::move(line));
}

void Tally::largest(const std::string& what, double value, const std::string& where) {
    for (Largest& l : largest_)
        if (l.what == what) {
            // A tie keeps the place seen first, and a NaN offered later compares false and changes
            // nothing.
            if (value > l.value) l = {what, value, where};
            return;
        }
    largest_.push_back({what, value, where});
}

// The counter takes in all failures while the texts stop at kFailuresShown, and print relies on
// the gap between the two: after 20 failures it lists 12 and reports 8 more.
void Tally::fail(std::string message) {
    ++failures_;
    if (firstFailures_.size() < kFailuresShown) firstFailures_.push_back(std::move(message));
}

void Tally::print(double seconds) const {
    // A skipped category prints its reason and nothing else, even if it had counted or failed
    // something before.
    if (skipped()) {
        std::printf("battery: %-10s skipped: %s\n", name_.c_str(), skipped_.c_str());
        std::fflush(stdout);
        return;
    }
    std::string line;
    for (const auto& [what, n] : counts_)
        line += (line.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    std::printf("battery: %-10s %-6s %6.1f s  %s\n", name_.c_str(), failures_ ? "FAILED" : "ok",
                seconds, line.c_str());
    for (const std::string& n : notes_)
        std::printf("battery: %-10s   %s\n", name_.c_str(), n.c_str());
    for (const Largest& l : largest_)
        std::printf("battery: %-10s   %s: %g (%s)\n", name_.c_str(), l.what.c_str(), l.value,
                    l.where.c_str());
    for (const std::string& f : firstFailures_)
        std::printf("battery: %-10s   failure: %s\n", name_.c_str(), f.c_str());
    if (failures_ > firstFailures_.size())
        std::printf("battery: %-10s   ... and %llu more failures\n", name_.c_str(),
                    static_cast<unsigned long long>(failures_ - firstFailures_.size()));
    // Flushed here so that this report is already out if a later category brings the process down.
    std::fflush(stdout);
}

// Text beyond 511 characters is cut off, as vsnprintf keeps room for the terminator. The returned
// string is a copy, so it outlives the buffer.
std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// The module pointer is dereferenced unchecked, so it must be set first. Callers need only test
// for null and leave, without recording a failure of their own.
std::unique_ptr<vsthost::Plugin> Context::open(Tally& t) {
    std::string error;
    auto plugin = vsthost::Plugin::create(*module, host, error);
    if (!plugin) {
        t.fail("no instance: " + error);
        return nullptr;
    }
    t.count("instances");
    return plugin;
}

// Compares bits, not numbers: 0.0 and -0.0 differ, while NaNs of the same pattern are equal. Only
// the left lengths are compared, so both channels of a Stereo must stay the same length, as its
// constructor makes them.
bool Stereo::operator==(const Stereo& o) const {
    return l.size() == o.l.size() &&
           std::memcmp(l.data(), o.l.data(), l.size() * sizeof(float)) == 0 &&
           std::memcmp(r.data(), o.r.data(), r.size() * sizeof(float)) == 0;
}

Stereo silence(std::size_t frames) {
    return Stereo(frames);
}

// Left and right are drawn in turn from one generator, so the channels differ, and a longer signal
// from the same seed begins with the samples of a shorter one.
Stereo whiteNoise(std::size_t frames, uint32_t seed, float amplitude) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    Stereo s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        s.l[i] = d(g);
        s.r[i] = d(g);
    }
    return s;
}

// The right channel runs a quarter cycle ahead of the left: at 0.25 cycles per sample the left is
// about 0, 1, 0, -1 and the right 1, 0, -1, 0. The phase is worked out afresh from the index in
// double, so rounding errors do not add up over a long signal.
Stereo sine(std::size_t frames, double cyclesPerSample, float amplitude) {
    Stereo s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * cyclesPerSample * static_cast<double>(i);
        s.l[i] = amplitude * static_cast<float>(std::sin(phase));
        s.r[i] = amplitude * static_cast<float>(std::cos(phase));
    }
    return s;
}

Stereo constant(std::size_t frames, float value) {
    return Stereo(frames, value);
}

// Left pulses alternate in sign and right ones, always positive, fall half a spacing later. With 8
// frames and a spacing of 4, the left has +1 at 0 and -1 at 4, the right +1 at 2 and 6. The modulo
// wraps a right pulse that would land past the end. The spacing must be at least 1, as it is both
// the step and a divisor.
Stereo impulses(std::size_t frames, std::size_t spacing) {
    Stereo s(frames);
    for (std::size_t i = 0; i < frames; i += spacing) {
        s.l[i] = (i / spacing) % 2 ? -1.0f : 1.0f;
        s.r[(i + spacing / 2) % frames] = 1.0f;
    }
    return s;
}

bool allFinite(const float* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

bool allFinite(const Stereo& s) {
    return allFinite(s.l.data(), s.frames()) && allFinite(s.r.data(), s.frames());
}

// Samples that are not finite are passed over, so a signal made of nothing else gives 0, as an
// empty one does. Use allFinite to tell these apart.
float peak(const Stereo& s) {
    float m = 0.0f;
    for (const auto* ch : {&s.l, &s.r})
        for (float v : *ch)
            if (std::isfinite(v)) m = std::fmax(m, std::fabs(v));
    return m;
}

BlockPlan varyingBlocks(uint32_t seed, std::size_t count) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> kind(0, 9), tiny(0, 8), mid(9, 512), big(513, 4096);
    BlockPlan plan(count);
    for (int32_t& n : plan) {
        const int k = kind(g);
        // Three draws in ten give 0 to 8 frames, five give 9 to 512 and two give 513 to 4096. An
        // empty block is one in nine of the tiny ones, so about 17 can be expected in a plan of
        // 512.
        n = k < 3 ? tiny(g) : k < 8 ? mid(g) : big(g);
    }
    return plan;
}

Rendered render(const vsthost::Plugin& plugin, const Stereo& in, Stereo& out, const BlockPlan& plan,
                Mode mode) {
    // A block of no frames gets its own buffers, so that anything it writes shows.
    constexpr float kUntouched = 12345.0f;
    float sentinel[2][4] = {{kUntouched, kUntouched, kUntouched, kUntouched},
                            {kUntouched, kUntouched, kUntouched, kUntouched}};
    float inSentinel[2][4] = {};
    Rendered result;

    const std::size_t total = in.frames();
    std::size_t pos = 0;
    // Only the frames handed over move pos, so the plan must hold at least one positive size for
    // the loop to end. With 1000 frames and the plan {0, 300}, the sizes are 0, 300, 0, 300, 0,
    // 300, 0, 100, which makes 8 blocks.
    for (std::size_t b = 0; pos < total; b = (b + 1) % plan.size()) {
        // A negative size counts as an empty block, and the last block is cut to what is left of
        // the input.
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(std::max(plan[b], 0)), total - pos);
        float* inputs[2];
        float* outputs[2];
        if (n == 0) {
            inputs[0] = inSentinel[0];
            inputs[1] = inSentinel[1];
            outputs[0] = sentinel[0];
            outputs[1] = sentinel[1];
        } else {
            // The call takes pointers to non-const samples, hence the cast. Out must have at least
            // as many frames as in, since both are addressed from the same position.
            inputs[0] = const_cast<float*>(in.l.data() + pos);
            inputs[1] = const_cast<float*>(in.r.data() + pos);
            outputs[0] = out.l.data() + pos;
            outputs[1] = out.r.data() + pos;
        }
        if (mode == Mode::replacing)
            plugin.processReplacing(inputs, outputs, static_cast<int32_t>(n));
        else
            plugin.process(inputs, outputs, static_cast<int32_t>(n));
        ++result.blocks;
        // The sentinels are not refilled between empty blocks, and the flag never returns to true
        // once a changed value has been seen.
        if (n == 0)
            for (const auto& ch : sentinel)
                for (float v : ch)
                    result.emptyBlocksUntouched = result.emptyBlocksUntouched && v == kUntouched;
        pos += n;
    }
    return result;
}

// The instance is left resumed, ready for render. A wrong answer is recorded but does not stop the
// sequence, so the steps after it are still sent.
void announce(const vsthost::Plugin& plugin, float sampleRate, int32_t maxBlock, Tally& t) {
    if (plugin.dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate) != 0)
        t.fail("effSetSampleRate did not answer 0");
    if (plugin.dispatch(effSetBlockSize, 0, maxBlock) != 0)
        t.fail("effSetBlockSize did not answer 0");
    if (plugin.dispatch(effSetBlockSizeAndSampleRate, 0, maxBlock, nullptr, sampleRate) != 1)
        t.fail("effSetBlockSizeAndSampleRate did not answer 1");
    if (plugin.dispatch(effMainsChanged, 0, 1) != 0) t.fail("resume did not answer 0");
}

const std::vector<Setting>& variedSettings() {
    // Resonance, Min-Freq, Max-Freq, Lfo-Freq, Lfo-Add 1..3, Filter 1..4, Num Filter,
    // StereoPhaz, Mix.
    static const std::vector<Setting> table{
        {"gentle one stage",
         {0.2f, 0.1f, 0.9f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 0.0f, 0.5f, 1.0f}},
        {"slow wide four",
         {0.5f, 0.0f, 1.0f, 0.05f, 0.3f, 0.6f, 0.9f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f, 1.0f}},
        {"fast two stages",
         {0.7f, 0.2f, 0.8f, 1.0f, 1.0f, 0.5f, 0.5f, 0.8f, 0.3f, 1.0f, 1.0f, 0.34f, 0.3f, 0.8f}},
        {"three, half mix",
         {0.9f, 0.05f, 0.95f, 0.6f, 0.25f, 0.75f, 0.5f, 0.1f, 0.5f, 0.9f, 0.3f, 0.67f, 0.0f, 0.5f}},
        {"narrow band",
         {0.95f, 0.45f, 0.55f, 0.7f, 0.0f, 1.0f, 0.37f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.52f, 1.0f}},
        {"still sweeps",
         {0.8f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 0.75f, 1.0f}},
        {"min above max",
         {0.6f, 0.8f, 0.2f, 0.9f, 0.6f, 0.4f, 0.2f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 1.0f}},
        {"all lows",
         {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"all highs",
         {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"top sweep",
         {0.99f, 0.9f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f}},
        {"bottom sweep",
         {0.99f, 0.0f, 0.1f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}},
        {"dry",
         {0.5f, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f}},
        {"odd hundredths",
         {0.29f, 0.58f, 0.57f, 0.29f, 0.29f, 0.58f, 0.57f, 0.33f, 0.66f, 0.99f, 0.01f, 0.6666667f,
          0.51f, 0.29f}},
        {"wide stereo three",
         {0.75f, 0.1f, 0.7f, 0.4f, 0.8f, 0.2f, 0.65f, 0.7f, 0.2f, 0.4f, 0.6f, 0.9f, 0.05f, 0.9f}},
        {"quick shimmer",
         {0.85f, 0.3f, 1.0f, 0.95f, 0.9f, 0.85f, 0.8f, 0.3f, 0.6f, 0.9f, 0.45f, 1.0f, 0.6f, 0.65f}},
        {"deep slow",
         {0.65f, 0.0f, 0.6f, 0.12f, 0.45f, 0.55f, 0.5f, 0.0f, 0.2f, 0.4f, 0.6f, 0.5f, 0.45f, 1.0f}},
    };
    return table;
}

void apply(const vsthost::Plugin& plugin, const Setting& s) {
    for (int32_t i = 0; i < kParams; ++i)
        plugin.setParameter(i, s.values[i]);
}

// Values of Num Filter within one third report alike: 0.34 and 0.5 both give 1 after the floor and
// so 0.33333334, while 1.0 gives 3 and reports 1.0.
float reported(int32_t index, float stored) {
    return index == kNumFilterIndex ? std::floor(3.0f * stored) * kOneThird : stored;
}

bool sameValue(float a, float b) {
    // NaNs come in many bit patterns, so they are matched before the bits are compared. Otherwise
    // 0.0 and -0.0 count as different.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One program with a name of its own is enough, and the search stops there. The names count from
// 1, so program 0 is fresh when it reads "Default 1". False also comes back when no instance could
// be opened, which open has by then recorded as a failure.
bool hasShippedBank(Context& ctx, Tally& t) {
    auto plugin = ctx.open(t);
    if (!plugin) return false;
    bool anyNamed = false;
    for (int32_t p = 0; p < kPrograms && !anyNamed; ++p) {
        plugin->dispatch(effSetProgram, 0, p);
        anyNamed = plugin->programName() != "Default " + std::to_string(p + 1);
    }
    if (!anyNamed && ctx.expectBank)
        t.fail("the shipped bank was expected, but every program is fresh");
    return anyNamed;
}

} // namespace battery
