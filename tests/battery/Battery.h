// What every category of the battery shares: the loaded module, a tally of counts and failures,
// test signals, and a renderer that drives an instance only through its AEffect record.
#pragma once

#include "VstHost.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace battery {

constexpr int32_t kParams = 14;
constexpr int32_t kPrograms = 32;
constexpr int32_t kNumFilterIndex = 11;
constexpr float kOneThird = 0.33333334f;

// Counts and failures of one category, kept across the rounds of a soak.
class Tally {
public:
    explicit Tally(std::string name) : name_(std::move(name)) {}

    void count(const std::string& what, uint64_t n = 1);
    void fail(std::string message);
    bool expect(bool ok, const char* what) {
        if (!ok) fail(what);
        return ok;
    }
    // Free-form facts worth reading in the report.
    void note(std::string line);
    // Keeps the largest value offered, and where it was seen, across a soak's rounds.
    void largest(const std::string& what, double value, const std::string& where);
    // The category cannot run in this build; says why instead of passing.
    void skip(std::string reason) { skipped_ = std::move(reason); }
    bool skipped() const { return !skipped_.empty(); }

    const std::string& name() const { return name_; }
    uint64_t failures() const { return failures_; }
    void print(double seconds) const;

private:
    std::string name_;
    std::vector<std::pair<std::string, uint64_t>> counts_;
    std::vector<std::string> firstFailures_;
    std::vector<std::string> notes_;
    struct Largest {
        std::string what;
        double value;
        std::string where;
    };
    std::vector<Largest> largest_;
    uint64_t failures_ = 0;
    std::string skipped_;
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

struct Context {
    std::unique_ptr<vsthost::Module> module;
    vsthost::Host host;
    uint32_t seed = 1;
    bool soak = false;
    bool expectBank = false; // the build installs the shipped bank: its absence is a failure

    // A new instance, counted; null (with the failure recorded) if the module made none.
    std::unique_ptr<vsthost::Plugin> open(Tally& t);
};

// Two channels of samples.
struct Stereo {
    std::vector<float> l, r;
    Stereo() = default;
    explicit Stereo(std::size_t frames, float fill = 0.0f) : l(frames, fill), r(frames, fill) {}
    std::size_t frames() const { return l.size(); }
    bool operator==(const Stereo& o) const;
};

Stereo silence(std::size_t frames);
Stereo whiteNoise(std::size_t frames, uint32_t seed, float amplitude = 1.0f);
Stereo sine(std::size_t frames, double cyclesPerSample, float amplitude = 1.0f);
Stereo constant(std::size_t frames, float value);
Stereo impulses(std::size_t frames, std::size_t spacing);

bool allFinite(const float* x, std::size_t n);
bool allFinite(const Stereo& s);
// Largest magnitude among the finite samples.
float peak(const Stereo& s);

// Block sizes a host hands over, used one after another and repeated until the signal ends.
using BlockPlan = std::vector<int32_t>;
// Sizes from 0 to 4096 that change from block to block, small ones often.
BlockPlan varyingBlocks(uint32_t seed, std::size_t count = 512);

enum class Mode { replacing, accumulating };

struct Rendered {
    std::size_t blocks = 0;
    bool emptyBlocksUntouched = true; // a block of no frames wrote nothing
};
// Runs the whole input through the instance. In accumulating mode out must hold what the host's
// buffers held before; the plug-in adds to it.
Rendered render(const vsthost::Plugin& plugin, const Stereo& in, Stereo& out, const BlockPlan& plan,
                Mode mode);

// What a host does before it streams audio: rate and largest block, then resume.
void announce(const vsthost::Plugin& plugin, float sampleRate, int32_t maxBlock, Tally& t);

// A named set of the 14 values, as a host or a person might dial them in.
struct Setting {
    const char* name;
    float values[kParams];
};
// Varied settings: slow and fast sweeps, one to four stages, narrow and wide stereo, gentle and
// resonant, and the corners of the ranges.
const std::vector<Setting>& variedSettings();
void apply(const vsthost::Plugin& plugin, const Setting& s);

// What getParameter reports for a stored value: Num Filter is quantised to thirds.
float reported(int32_t index, float stored);
// Equal as stored values: the same bits, or both NaN.
bool sameValue(float a, float b);

// The programs as the module ships them are the bank's once one is installed; until then every
// program is fresh and reads "Default N". Asks a new instance.
bool hasShippedBank(Context& ctx, Tally& t);

} // namespace battery
