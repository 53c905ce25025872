// What the validation battery asks of the VST 2 module, asked of the LV2 plug-in: many
// instances, any block size and rate, fuzzed and non-finite control values, non-finite input.
#include "Lv2Rig.h"
#include "Signal.h"

#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class Lv2Battery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(world.plugin(), nullptr);
        presets = world.presets();
        ASSERT_EQ(presets.size(), 32u);
    }
    std::unique_ptr<Lv2Instance> instance(int program, double rate = 44100.0) {
        auto i = std::make_unique<Lv2Instance>(world, rate);
        EXPECT_TRUE(i->ok());
        i->applyPreset(presets[static_cast<std::size_t>(program)]);
        return i;
    }
    Lv2World world;
    std::vector<Lv2World::Preset> presets;
};

// Runs in.frames() frames in blocks of the given sizes, repeated; both channels one after the
// other in the result.
std::vector<float> render(Lv2Instance& lv2, const StereoSignal& in,
                          const std::vector<uint32_t>& blocks) {
    std::vector<float> l(in.frames()), r(in.frames());
    std::size_t at = 0;
    for (std::size_t b = 0; at < in.frames(); ++b) {
        const auto n = static_cast<uint32_t>(
            std::min<std::size_t>(blocks[b % blocks.size()], in.frames() - at));
        lv2.run(&in.left[at], &in.right[at], &l[at], &r[at], n);
        at += n;
    }
    l.insert(l.end(), r.begin(), r.end());
    return l;
}

bool allFinite(const std::vector<float>& x, std::size_t from = 0) {
    for (std::size_t i = from; i < x.size(); ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

} // namespace

// Instances share nothing: each of 256 live ones, run in turn, sounds as a lone one does.
TEST_F(Lv2Battery, ManyInstancesAtOnceKeepToThemselves) {
    const StereoSignal in(2048);
    std::vector<std::vector<float>> alone;
    for (int p = 0; p < 32; ++p) {
        auto lone = instance(p);
        alone.push_back(render(*lone, in, {512}));
    }
    std::vector<std::unique_ptr<Lv2Instance>> crowd;
    for (int i = 0; i < 256; ++i)
        crowd.push_back(instance(i % 32));
    std::vector<std::vector<float>> l(crowd.size(), std::vector<float>(in.frames())),
        r(crowd.size(), std::vector<float>(in.frames()));
    for (std::size_t at = 0; at < in.frames(); at += 512)
        for (std::size_t i = 0; i < crowd.size(); ++i)
            crowd[i]->run(&in.left[at], &in.right[at], &l[i][at], &r[i][at], 512);
    for (std::size_t i = 0; i < crowd.size(); ++i) {
        l[i].insert(l[i].end(), r[i].begin(), r[i].end());
        ASSERT_EQ(firstDifference(l[i], alone[i % 32]), -1) << "instance " << i;
    }
}

// The engine counts per sample: neither the block size nor the rate the host names changes a
// sample, from one frame per run to far more than any host asks.
TEST_F(Lv2Battery, BlockSizesAndRatesChangeNoSample) {
    const StereoSignal in(70000, 3);
    for (int program : {4, 19, 28}) {
        auto whole = instance(program);
        const auto reference = render(*whole, in, {70000});
        ASSERT_TRUE(allFinite(reference));
        struct Case {
            std::vector<uint32_t> blocks;
            double rate;
        };
        for (const Case& c :
             {Case{{1}, 44100.0}, Case{{2, 3}, 22050.0}, Case{{17, 0, 127, 128, 129}, 48000.0},
              Case{{511, 4096}, 96000.0}, Case{{65536}, 384000.0}, Case{{8191, 1, 0}, 1.0}}) {
            auto lv2 = instance(program, c.rate);
            EXPECT_EQ(firstDifference(render(*lv2, in, c.blocks), reference), -1)
                << "program " << program << ", first block " << c.blocks[0] << ", rate " << c.rate;
        }
    }
}

// Any control value a host may send, NaN and infinities included, changed at every run and
// in runs of any length: no crash, and once the values are sane again the sound is finite
// from the second block on.
TEST_F(Lv2Battery, FuzzedControlValuesAreSurvived) {
    const float wild[] = {kNaN, -kNaN, kInf, -kInf, 1e30f, -1e30f, -1.0f, 2.0f, 1e-42f, 0.0f, 1.0f};
    std::mt19937 random(12);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(wild) + 3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<uint32_t> frames(0, 700);
    const StereoSignal in(700);
    std::vector<float> l(700), r(700);
    for (int trial = 0; trial < 8; ++trial) {
        auto lv2 = instance(trial * 4);
        for (int run = 0; run < 150; ++run) {
            for (int32_t p = 0; p < kNumParams; ++p) {
                const std::size_t k = pick(random);
                // Mostly values in range, so that the wild ones arrive in many states.
                lv2->setControl(p, k < std::size(wild) ? wild[k] : unit(random));
            }
            lv2->run(in.left.data(), in.right.data(), l.data(), r.data(), frames(random));
        }
        lv2->applyPreset(presets[static_cast<std::size_t>(trial * 4)]);
        const StereoSignal after(8 * 512);
        const auto out = render(*lv2, after, {512});
        EXPECT_TRUE(allFinite(std::vector<float>(out.begin() + 512, out.begin() + 4096)))
            << "trial " << trial;
        EXPECT_TRUE(allFinite(std::vector<float>(out.begin() + 4096 + 512, out.end())))
            << "trial " << trial;
        for (int s = 0; s < kNumStages; ++s) {
            const float pos = lv2->positions[static_cast<std::size_t>(s)];
            EXPECT_TRUE(pos >= 0.0f && pos <= 1.0f)
                << "trial " << trial << ", Filter " << s + 1 << " at " << pos;
        }
    }
}

// Each control alone set to a value that is not a number, then back.
TEST_F(Lv2Battery, ANonFiniteControlValueIsRecoveredFrom) {
    const StereoSignal in(4 * 512);
    for (int32_t p = 0; p < kNumParams; ++p)
        for (float bad : {kNaN, kInf, -kInf}) {
            auto lv2 = instance(7);
            const float good = lv2->controls[static_cast<std::size_t>(p)];
            lv2->setControl(p, bad);
            render(*lv2, in, {512});
            lv2->setControl(p, good);
            const auto out = render(*lv2, in, {512});
            EXPECT_TRUE(allFinite(std::vector<float>(out.begin() + 512, out.begin() + 2048)) &&
                        allFinite(std::vector<float>(out.begin() + 2048 + 512, out.end())))
                << kParameterTable[static_cast<std::size_t>(p)].name << " = " << bad;
        }
}

// A block of NaN or infinite input spoils the filters for that block only.
TEST_F(Lv2Battery, NonFiniteInputIsRecoveredFrom) {
    for (float bad : {kNaN, kInf, -kInf})
        for (int program : {0, 11, 31}) {
            auto lv2 = instance(program);
            StereoSignal poisoned(512);
            poisoned.left.assign(512, bad);
            poisoned.right[100] = bad;
            render(*lv2, poisoned, {512});
            const StereoSignal clean(3 * 512);
            const auto out = render(*lv2, clean, {512});
            EXPECT_TRUE(allFinite(std::vector<float>(out.begin() + 512, out.begin() + 1536)) &&
                        allFinite(std::vector<float>(out.begin() + 1536 + 512, out.end())))
                << "program " << program << ", input " << bad;
        }
}
