// Parameter fuzz: every parameter gets a new random value before every block, now and then one
// outside 0..1. Outside the range nothing crashes; with every value in it, a block that is not
// finite is followed by one that is. Each program's record keeps exactly what was set while it
// was current.
#include "Categories.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace battery {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Outside 0..1: the plain mistakes, values just past the ends, and what is not a number.
const float kOutside[] = {-1.0f,
                          2.0f,
                          -std::numeric_limits<float>::denorm_min(),
                          std::nextafter(1.0f, 2.0f),
                          -FLT_MIN,
                          1.5f,
                          kNaN,
                          -kNaN,
                          kInf,
                          -kInf,
                          FLT_MAX,
                          -FLT_MAX,
                          1e10f};

float inRange(std::mt19937& g) {
    std::uniform_int_distribution<int> kind(0, 24);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<uint32_t> denormalBits(1, 0x007FFFFF);
    switch (kind(g)) {
    case 0:
        return 0.0f;
    case 1:
        return 1.0f;
    case 2:
        return -0.0f;
    case 3:
        return FLT_MIN;
    case 4:
        return std::numeric_limits<float>::denorm_min();
    case 5:
        return std::nextafter(1.0f, 0.0f);
    case 6:
    case 7: {
        const uint32_t bits = denormalBits(g);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    default:
        return unit(g);
    }
}

// Display texts are eight characters at most, whatever the value; a host's buffer holds nine.
void checkDisplays(const vsthost::Plugin& plugin, Tally& t) {
    for (int32_t i = 0; i < kParams; ++i) {
        char text[64];
        std::memset(text, 0x5A, sizeof text);
        plugin.dispatch(effGetParamDisplay, i, 0, text);
        const void* end = std::memchr(text, 0, sizeof text);
        const bool tidy =
            end && static_cast<const char*>(end) - text <= 8 &&
            std::all_of(text + 9, text + sizeof text, [](char c) { return c == 0x5A; });
        if (!tidy)
            t.fail(format("parameter %d shows %.16s, longer than eight characters", i, text));
        t.count("displays read");
    }
}

// Stops the whole category early once the record is clearly broken; one message is enough.
bool checkProgram(const vsthost::Plugin& plugin, int32_t program, const float (&expected)[kParams],
                  Tally& t) {
    for (int32_t i = 0; i < kParams; ++i) {
        const float got = plugin.getParameter(i);
        if (!sameValue(got, expected[i])) {
            t.fail(format("program %d gives back %g for parameter %d, not the %g set", program, got,
                          i, expected[i]));
            return false;
        }
    }
    return true;
}

// A host that puts back only the value it got wrong, and leaves the rest alone.
void fuzzOneAtATime(Context& ctx, Tally& t) {
    const Stereo noise = whiteNoise(4 * 512, ctx.seed, 1.0f);
    for (int32_t i = 0; i < kParams; ++i)
        for (float bad : kOutside) {
            auto plugin = ctx.open(t);
            if (!plugin) return;
            // All four stages run, whatever program the module opens with.
            const Setting& fourStages = variedSettings()[1];
            apply(*plugin, fourStages);
            const float good = fourStages.values[i];
            Stereo out(512);
            auto block = [&](std::size_t k) {
                float* in[2] = {const_cast<float*>(noise.l.data() + 512 * k),
                                const_cast<float*>(noise.r.data() + 512 * k)};
                float* o[2] = {out.l.data(), out.r.data()};
                plugin->processReplacing(in, o, 512);
                t.count("blocks");
                return allFinite(out);
            };
            block(0);
            plugin->setParameter(i, bad);
            block(1);
            plugin->setParameter(i, good);
            const bool recovered = block(2) && block(3);
            t.count("one-at-a-time cases");
            const std::string what =
                format("parameter %d set to %g for one block, then back to %g", i, bad, good);
            // A NaN speed once froze every sweep position as NaN for good.
            if (!recovered) t.fail(what + ": the output stays not finite");
        }
}

// Resonance 2 in small blocks until the first block that is not finite; then every value back in
// the range (Resonance just below 1, Mix 1). From the second block on the output must be finite.
void fuzzPumpedMemory(Context& ctx, Tally& t) {
    constexpr int32_t kBack = 512;
    int stuck = 0, cases = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed)
        for (int32_t step : {4, 16}) {
            auto plugin = ctx.open(t);
            if (!plugin) return;
            apply(*plugin, variedSettings()[1]); // four stages, slow sweeps
            plugin->setParameter(13, 0.0f);
            plugin->setParameter(0, 2.0f);
            const Stereo noise = whiteNoise(1 << 15, ctx.seed + seed, 1.0f);
            Stereo out(kBack);
            std::size_t at = 0;
            auto block = [&](int32_t n) {
                if (at + static_cast<std::size_t>(n) > noise.frames()) at = 0;
                float* in[2] = {const_cast<float*>(noise.l.data() + at),
                                const_cast<float*>(noise.r.data() + at)};
                float* o[2] = {out.l.data(), out.r.data()};
                plugin->processReplacing(in, o, n);
                at += static_cast<std::size_t>(n);
                t.count("blocks");
                const auto un = static_cast<std::size_t>(n);
                return allFinite(out.l.data(), un) && allFinite(out.r.data(), un);
            };
            for (int k = 0; k < 10000 && block(step); ++k) {
            }
            plugin->setParameter(0, 0.99999994f);
            plugin->setParameter(13, 1.0f);
            block(kBack);
            bool recovered = true;
            for (int k = 0; k < 15; ++k)
                recovered = block(kBack) && recovered;
            stuck += recovered ? 0 : 1;
            ++cases;
        }
    t.count("pumped-memory cases", static_cast<uint64_t>(cases));
    const std::string what =
        format("after Resonance 2, %d of %d streams stay not finite with every value back in 0..1",
               stuck, cases);
    // Clearing only the stage that overflowed once left the stage before it, pumped close to the
    // limit, overflowing the later ones block after block.
    if (stuck > 0) t.fail(what);
}

} // namespace

void runFuzz(Context& ctx, Tally& t) {
    const int blocks = ctx.soak ? 50000 : 10000;
    std::mt19937 g(ctx.seed);
    std::uniform_real_distribution<float> chance(0.0f, 1.0f);
    std::uniform_int_distribution<int32_t> anyProgram(0, kPrograms - 1), anyParam(0, kParams - 1),
        frames(1, 512), outsideCount(1, 3);
    std::uniform_int_distribution<std::size_t> anyOutside(0, std::size(kOutside) - 1);

    auto plugin = ctx.open(t);
    if (!plugin) return;
    announce(*plugin, 44100.0f, 512, t);
    float expected[kPrograms][kParams];
    for (int32_t p = 0; p < kPrograms; ++p) {
        plugin->dispatch(effSetProgram, 0, p);
        for (int32_t i = 0; i < kParams; ++i)
            expected[p][i] = plugin->getParameter(i);
    }
    int32_t current = kPrograms - 1;

    for (const char* what :
         {"blocks", "values fuzzed", "program switches", "blocks with values outside",
          "of them not finite", "in-range blocks not finite"})
        t.count(what, 0);

    const Stereo noise = whiteNoise(1 << 16, ctx.seed, 1.0f);
    Stereo out(512);
    std::size_t offset = 0;
    bool afterExcursion = false;
    bool previousNotFinite = false;
    int inRangeOverflows = 0;
    bool recordIntact = true;
    for (int b = 0; b < blocks; ++b) {
        // The block after one with values outside the range always brings them all back.
        const bool excursion = !afterExcursion && chance(g) < 0.15f;
        if (!excursion && chance(g) < 0.02f) {
            current = anyProgram(g);
            plugin->dispatch(effSetProgram, 0, current);
            if (recordIntact) recordIntact = checkProgram(*plugin, current, expected[current], t);
            t.count("program switches");
        }

        float v[kParams];
        for (float& x : v)
            x = inRange(g);
        if (excursion)
            for (int k = outsideCount(g); k > 0; --k)
                v[anyParam(g)] = kOutside[anyOutside(g)];
        for (int32_t i = 0; i < kParams; ++i) {
            plugin->setParameter(i, v[i]);
            expected[current][i] = reported(i, v[i]);
            if (!sameValue(plugin->getParameter(i), expected[current][i]))
                t.fail(format("parameter %d set to %g reads back %g", i, v[i],
                              plugin->getParameter(i)));
        }
        t.count("values fuzzed", kParams);
        if (b % 16 == 0) checkDisplays(*plugin, t);

        const int32_t n = frames(g);
        float* inputs[2] = {const_cast<float*>(noise.l.data() + offset),
                            const_cast<float*>(noise.r.data() + offset)};
        float* outputs[2] = {out.l.data(), out.r.data()};
        offset = (offset + static_cast<std::size_t>(n) + 31) % (noise.frames() - 512);
        if (b % 4 == 0) {
            std::fill(out.l.begin(), out.l.end(), 0.0f);
            std::fill(out.r.begin(), out.r.end(), 0.0f);
            plugin->process(inputs, outputs, n);
        } else {
            plugin->processReplacing(inputs, outputs, n);
        }
        t.count("blocks");
        const auto un = static_cast<std::size_t>(n);
        const bool finite = allFinite(out.l.data(), un) && allFinite(out.r.data(), un);
        if (excursion) {
            t.count("blocks with values outside");
            if (!finite) t.count("of them not finite");
        } else if (!finite) {
            // At Resonance near 1 every section is only just stable, and a value outside the
            // range can leave huge but finite memory behind: either may overflow later. The
            // memory is cleared at the end of such a block, so the next one must be finite.
            std::string set;
            for (float x : v)
                set += format(" %.9g", static_cast<double>(x));
            const std::string what =
                format("block %d (%s, %d frames), every value in 0..1:%s", b,
                       afterExcursion ? "the first back in range" : "in range", n, set.c_str());
            if (previousNotFinite)
                t.fail(what + ": not finite for a second block running");
            else if (++inRangeOverflows <= 3)
                t.note("not finite, finite again in the next block: " + what);
            t.count("in-range blocks not finite");
        }
        previousNotFinite = !finite && !excursion;
        afterExcursion = excursion;
    }

    for (int32_t p = 0; p < kPrograms && recordIntact; ++p) {
        plugin->dispatch(effSetProgram, 0, p);
        recordIntact = checkProgram(*plugin, p, expected[p], t);
    }
    fuzzOneAtATime(ctx, t);
    fuzzPumpedMemory(ctx, t);
}

} // namespace battery
