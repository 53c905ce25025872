// The audio path as hosts exercise it: every block size and rate a host may use, samples that
// are not numbers, and resonance at its top with every program.
#include "Categories.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace battery {

namespace {

// Runs the plug-in through its audio calls and reports failures to the tally, going on to the next
// case where it can. runMatrix renders a reference at 44.1 kHz in blocks of 512 and demands the
// same samples from every other rate, block plan and mode. runNonFinite puts one bad block into a
// stream of good ones and checks that the damage does not outlast it. runResonance plays a minute
// of noise through each program with parameter 0 at its top. Each case opens its own instance, so
// no state carries over, and a run ends early if an instance cannot be opened.
constexpr float kSampleRates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f};
constexpr float kDcLevel = 0.5f;
// Tied to kDcLevel: changing one without the other breaks the check on where the constant input
// settles.
constexpr float kShapedDc = 0.463647f; // the shaping curve at kDcLevel

const char* modeName(Mode m) {
    return m == Mode::replacing ? "replacing" : "accumulating";
}

// The plan must not be empty, since the result of max_element is dereferenced unchecked.
int32_t largestBlock(const BlockPlan& plan) {
    return *std::max_element(plan.begin(), plan.end());
}

// One instance as a host sets it up: rate and block size announced, then the setting dialled in
// (none: the program the module opens with).
std::unique_ptr<vsthost::Plugin> prepared(Context& ctx, Tally& t, const Setting* setting,
                                          float rate, int32_t maxBlock) {
    // Callers must test for null and give up.
    auto plugin = ctx.open(t);
    if (!plugin) return nullptr;
    announce(*plugin, rate, maxBlock, t);
    if (setting) apply(*plugin, *setting);
    return plugin;
}

struct Input {
    const char* name;
    Stereo signal;
};

} // namespace

void runMatrix(Context& ctx, Tally& t) {
    // 13065 frames, not a multiple of 7, 64, 512 or 4096, so none of those plans can come out
    // even: with 4096, three full blocks leave 777 frames.
    const std::size_t frames = 3 * 4096 + 777;
    const std::vector<Input> inputs{
        {"silence", silence(frames)},
        {"noise", whiteNoise(frames, ctx.seed, 1.0f)},
        // 1 kHz at 44.1 kHz; at every other rate the same samples, since the plug-in cannot
        // and must not tell the difference.
        {"sine", sine(frames, 1000.0 / 44100.0, 1.0f)},
        {"dc", constant(frames, kDcLevel)},
        {"impulses", impulses(frames, 1000)},
    };
    const std::vector<std::pair<const char*, BlockPlan>> plans{
        {"1", {1}},     {"7", {7}},       {"64", {64}},
        {"512", {512}}, {"4096", {4096}}, {"varying", varyingBlocks(ctx.seed)},
    };
    // A pointer into the table is kept for the whole run, so the table must outlive it and have at
    // least fifteen entries.
    const Setting* shimmer = &variedSettings()[14];
    const std::vector<std::pair<const char*, const Setting*>> settings{{"as opened", nullptr},
                                                                       {shimmer->name, shimmer}};
    // Whatever the host's buffers held before an accumulating call.
    const Stereo before = sine(frames, 0.0123, 0.25f);

    for (const auto& [settingName, setting] : settings)
        for (const Input& input : inputs) {
            auto refPlugin = prepared(ctx, t, setting, 44100.0f, 512);
            if (!refPlugin) return;
            // Read back after the setting is in place, because the level a constant settles at
            // depends on it.
            const float mix = refPlugin->getParameter(13);
            Stereo reference(frames);
            t.count("blocks",
                    render(*refPlugin, input.signal, reference, {512}, Mode::replacing).blocks);
            const std::string where = format("%s, %s", settingName, input.name);
            if (!allFinite(reference)) t.fail(where + ": output not finite");
            // Silence is allowed a tiny residue, so the bound is 1e-5 rather than exact zero.
            if (std::string(input.name) == "silence" && peak(reference) > 1e-5f)
                t.fail(format("%s: silence comes out at %g", where.c_str(), peak(reference)));
            if (std::string(input.name) == "dc") {
                // Each section passes a constant unchanged once settled, whatever the sweeps do.
                const float expected = (1.0f - mix) * kDcLevel + mix * kShapedDc;
                if (std::fabs(reference.l.back() - expected) > 1e-3f ||
                    std::fabs(reference.r.back() - expected) > 1e-3f)
                    t.fail(format("%s: settles at %g/%g, not %g", where.c_str(), reference.l.back(),
                                  reference.r.back(), expected));
            }

            // What an accumulating call should leave: the buffer's earlier content plus the
            // replacing output, added once per sample in float so that it can be compared exactly.
            Stereo accumulated = before;
            for (std::size_t i = 0; i < frames; ++i) {
                accumulated.l[i] += reference.l[i];
                accumulated.r[i] += reference.r[i];
            }

            for (Mode mode : {Mode::replacing, Mode::accumulating})
                for (float rate : kSampleRates)
                    for (const auto& [planName, plan] : plans) {
                        auto plugin = prepared(ctx, t, setting, rate, largestBlock(plan));
                        if (!plugin) return;
                        // Filled with -7 in replacing mode, so a frame the plug-in fails to write
                        // shows up as a difference.
                        Stereo out = mode == Mode::replacing ? Stereo(frames, -7.0f) : before;
                        const Rendered r = render(*plugin, input.signal, out, plan, mode);
                        t.count("blocks", r.blocks);
                        t.count("frames", frames);
                        t.count("cells");
                        const std::string cell =
                            format("%s, %s, %s, %.0f Hz, blocks %s", settingName, input.name,
                                   modeName(mode), rate, planName);
                        if (!r.emptyBlocksUntouched)
                            t.fail(cell + ": a block of no frames wrote samples");
                        if (!allFinite(out)) t.fail(cell + ": output not finite");
                        const Stereo& expected = mode == Mode::replacing ? reference : accumulated;
                        // Exact equality with no tolerance: neither block boundaries nor the
                        // announced rate may alter a sample. A NaN is unequal even to itself, so
                        // it fails here as well.
                        if (!(out == expected))
                            t.fail(cell + ": differs from 44.1 kHz in blocks of 512");
                        // The value 0 asks for suspend. It comes after the comparison, so it
                        // cannot affect the samples judged.
                        if (plugin->dispatch(effMainsChanged, 0, 0) != 0)
                            t.fail(cell + ": suspend did not answer 0");
                    }

            // Many hosts hand the same buffers in and out.
            for (Mode mode : {Mode::replacing, Mode::accumulating}) {
                auto plugin = prepared(ctx, t, setting, 44100.0f, 512);
                if (!plugin) return;
                Stereo io = input.signal;
                for (std::size_t pos = 0; pos < frames; pos += 512) {
                    // The final piece is shorter: 25 blocks of 512 cover 12800 frames and leave
                    // 265.
                    const auto n = static_cast<int32_t>(std::min<std::size_t>(512, frames - pos));
                    float* buffers[2] = {io.l.data() + pos, io.r.data() + pos};
                    if (mode == Mode::replacing)
                        plugin->processReplacing(buffers, buffers, n);
                    else
                        plugin->process(buffers, buffers, n);
                    t.count("blocks");
                }
                t.count("cells");
                // In place, an accumulating call adds to a buffer that holds the input itself, so
                // the expected result is input plus reference, not `before` plus reference.
                Stereo expected = reference;
                if (mode == Mode::accumulating)
                    for (std::size_t i = 0; i < frames; ++i) {
                        expected.l[i] += input.signal.l[i];
                        expected.r[i] += input.signal.r[i];
                    }
                if (!(io == expected))
                    t.fail(format("%s, %s, in place: differs from separate buffers", where.c_str(),
                                  modeName(mode)));
            }
        }
}

namespace {

struct Poison {
    const char* name;
    float a, b; // alternate through the poisoned samples
};

enum class Place { first, middle, last, whole, leftOnly, rightOnce };

// Puts the poison into a block of noise; returns the first poisoned frame.
std::size_t poison(Stereo& s, Place place, const Poison& p) {
    const std::size_t n = s.frames();
    switch (place) {
    case Place::first:
    case Place::middle:
    case Place::last: {
        // In a block of one frame all three positions would be frame 0, which is why the caller
        // skips them there.
        const std::size_t at = place == Place::first ? 0 : place == Place::middle ? n / 2 : n - 1;
        s.l[at] = p.a;
        s.r[at] = p.b;
        return at;
    }
    case Place::whole:
        // The two channels alternate in opposite phase, so when a and b differ each frame holds
        // one of each, and each channel sees both.
        for (std::size_t i = 0; i < n; ++i) {
            s.l[i] = i % 2 ? p.b : p.a;
            s.r[i] = i % 2 ? p.a : p.b;
        }
        return 0;
    case Place::leftOnly:
        // Just a goes in here and just b in rightOnce, so "NaN and inf" acts as a NaN in the first
        // and as -inf in the second.
        std::fill(s.l.begin(), s.l.end(), p.a);
        return 0;
    case Place::rightOnce:
        s.r[n / 3] = p.b;
        return n / 3;
    }
    return 0;
}

// Four good blocks, the poisoned one, then four good ones that must all be finite.
void poisonedStream(Context& ctx, Tally& t, const vsthost::Plugin& plugin, const std::string& where,
                    Place place, const Poison& p, Mode mode, int32_t n) {
    const auto un = static_cast<std::size_t>(n);
    const Stereo before = constant(un, 0.125f);
    uint32_t block = 0;
    // Each call moves block on, and callers build their noise from ctx.seed + block before the
    // call. The nine blocks therefore use nine different seeds, repeatable from ctx.seed.
    auto run = [&](const Stereo& in) {
        // Accumulating starts from a fresh finite level each time, so a bad sample in out must
        // come from the plug-in, not from an earlier block.
        Stereo out = mode == Mode::replacing ? Stereo(un) : before;
        render(plugin, in, out, {n}, mode);
        t.count("blocks");
        ++block;
        return out;
    };
    for (int i = 0; i < 4; ++i)
        run(whiteNoise(un, ctx.seed + block, 0.7f));

    Stereo bad = whiteNoise(un, ctx.seed + block, 0.7f);
    // When the poison starts at frame 0 the check on earlier output covers no samples; for the
    // middle of 512 it covers frames 0 to 255.
    const std::size_t firstBad = poison(bad, place, p);
    const Stereo poisoned = run(bad);
    t.count("poisoned blocks");
    // Nothing travels back in time: what came out before the bad sample is finite.
    if (!allFinite(poisoned.l.data(), firstBad) || !allFinite(poisoned.r.data(), firstBad))
        t.fail(where + ": output before the bad sample is not finite");

    // No time to recover is granted: the very first block after the bad one must already be
    // finite. The loop stops at the first failure, so one lasting fault is reported once.
    for (int i = 0; i < 4; ++i)
        if (!allFinite(run(whiteNoise(un, ctx.seed + block, 0.7f)))) {
            t.fail(format("%s: block %d after it is not finite", where.c_str(), i + 1));
            break;
        }
    // Parameters 7 to 10 read back the sweep positions, labelled 1 to 4 in the message. A bad
    // value could sit there even while the output looks normal.
    for (int32_t s = 7; s <= 10; ++s)
        if (!std::isfinite(plugin.getParameter(s)))
            t.fail(format("%s: sweep position %d is not finite", where.c_str(), s - 6));
}

} // namespace

void runNonFinite(Context& ctx, Tally& t) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const Poison poisons[] = {
        {"NaN", nan, nan}, {"+inf", inf, inf}, {"-inf", -inf, -inf}, {"NaN and inf", nan, -inf}};
    const std::pair<Place, const char*> places[] = {
        {Place::first, "first sample"}, {Place::middle, "middle sample"},
        {Place::last, "last sample"},   {Place::whole, "whole block"},
        {Place::leftOnly, "left only"}, {Place::rightOnce, "one right sample"},
    };
    // One to four stages (the memory of each is its own), then a resonant four-stage setting.
    const std::pair<const char*, float> stages[] = {
        {"1 stage", 0.0f}, {"2 stages", 0.34f}, {"3 stages", 0.67f}, {"4 stages", 1.0f}};

    for (const Poison& p : poisons)
        for (const auto& [place, placeName] : places)
            for (std::size_t s = 0; s <= std::size(stages); ++s)
                for (Mode mode : {Mode::replacing, Mode::accumulating})
                    for (int32_t n : {1, 64, 512}) {
                        // A block of one frame has no middle, first or last of its own.
                        if (n == 1 && place != Place::whole && place != Place::leftOnly) continue;
                        // With one frame two places remain, with 64 or 512 all six, so 14
                        // combinations times 4 poisons, 5 settings and 2 modes make 560 cases,
                        // each on a new instance.
                        auto plugin = ctx.open(t);
                        if (!plugin) return;
                        // The loop runs one past the end of stages on purpose. That extra index
                        // stands for the resonant setting and must not be used to look into the
                        // array.
                        const bool resonant = s == std::size(stages);
                        if (resonant)
                            apply(*plugin, variedSettings()[14]);
                        else
                            plugin->setParameter(kNumFilterIndex, stages[s].second);
                        const std::string where =
                            format("%s at %s, %s, %s, blocks of %d", p.name, placeName,
                                   resonant ? "resonant" : stages[s].first, modeName(mode), n);
                        poisonedStream(ctx, t, *plugin, where, place, p, mode, n);
                        t.count("cases");
                    }
}

void runResonance(Context& ctx, Tally& t) {
    constexpr std::size_t kBlock = 512;
    constexpr std::size_t kSeconds = 60;
    // Whole blocks: 60 * 44100 / 512 rounds down to 5167, slightly under a minute.
    constexpr std::size_t kBlocks = kSeconds * 44100 / kBlock;
    // A long stretch of noise, read at a wandering offset so that no two blocks repeat.
    const Stereo noise = whiteNoise(1 << 17, ctx.seed, 1.0f);
    // Keeping offsets below span, 130560, lets a full block be read from any of them without
    // passing the end of the noise.
    const std::size_t span = noise.frames() - kBlock;

    const bool bank = hasShippedBank(ctx, t);
    struct Case {
        std::string name;
        int32_t program;
        const Setting* setting;
    };
    std::vector<Case> cases;
    if (bank) {
        for (int32_t p = 0; p < kPrograms; ++p)
            cases.push_back({format("program %d", p), p, nullptr});
    } else {
        // Every program is fresh and alike: the fresh one, then the table of varied settings.
        t.note("no shipped bank installed: the fresh program and the varied settings instead");
        cases.push_back({"fresh program", 0, nullptr});
        for (const Setting& s : variedSettings())
            cases.push_back({s.name, 0, &s});
    }

    // Counting zero first puts this entry in the tally before any bad block is found.
    t.count("blocks not finite", 0);
    for (const Case& c : cases) {
        auto plugin = ctx.open(t);
        if (!plugin) return;
        announce(*plugin, 44100.0f, static_cast<int32_t>(kBlock), t);
        // The program has to be chosen before its name is read and before a setting is applied on
        // top of it.
        plugin->dispatch(effSetProgram, 0, c.program);
        const std::string label =
            c.setting ? c.name : c.name + " \"" + plugin->programName() + "\"";
        if (c.setting) apply(*plugin, *c.setting);
        // Last of the set-up steps, as the program or the setting would otherwise put its own
        // value back over the maximum.
        plugin->setParameter(0, 1.0f);

        Stereo out(kBlock);
        float* outputs[2] = {out.l.data(), out.r.data()};
        float casePeak = 0.0f;
        std::vector<std::size_t> badBlocks;
        bool previousBad = false;
        std::size_t unrecovered = 0;
        std::size_t offset = 0;
        for (std::size_t b = 0; b < kBlocks; ++b) {
            // The call takes pointers to non-const samples, hence the casts. The outputs are
            // separate, and the same noise serves all the cases.
            float* inputs[2] = {const_cast<float*>(noise.l.data() + offset),
                                const_cast<float*>(noise.r.data() + offset)};
            // Each block starts 609 frames after the previous one, wrapping at span. That step
            // comes back to an earlier offset after 43520 blocks, far more than one case plays.
            offset = (offset + kBlock + 97) % span;
            plugin->processReplacing(inputs, outputs, static_cast<int32_t>(kBlock));
            const bool bad = !allFinite(out);
            // std::fmax returns the other argument when one is NaN, so a NaN cannot wipe out the
            // largest peak found so far.
            casePeak = std::fmax(casePeak, peak(out));
            if (bad) badBlocks.push_back(b);
            // Counts bad blocks that directly follow a bad one: blocks 10, 11 and 12 count as two.
            // An isolated bad block is just noted below, whereas any such pair makes the case
            // fail.
            if (bad && previousBad) ++unrecovered;
            previousBad = bad;
        }
        t.count("blocks", kBlocks);
        t.count("seconds", kSeconds);
        t.count("programs");
        if (!ctx.soak) t.note(format("%s: peak %g", label.c_str(), casePeak));
        t.largest("largest magnitude seen", casePeak, label);
        if (!badBlocks.empty()) {
            std::string list;
            // At most the first eight block numbers are listed, to keep the note short when many
            // are bad.
            for (std::size_t i = 0; i < badBlocks.size() && i < 8; ++i)
                list += (i ? ", " : "") + std::to_string(badBlocks[i]);
            t.note(format("%s: %zu of %zu blocks not finite (first: %s), peak %g", label.c_str(),
                          badBlocks.size(), kBlocks, list.c_str(), casePeak));
            t.count("blocks not finite", badBlocks.size());
        }
        if (unrecovered)
            t.fail(format("%s: %zu times a block that was not finite was followed by another",
                          label.c_str(), unrecovered));
        for (int32_t p = 7; p <= 10; ++p)
            if (!std::isfinite(plugin->getParameter(p)))
                t.fail(label + ": a sweep position is not finite after the run");
    }
}

} // namespace battery
