// The VST 3 edition's costs, each as a ratio measured in one run:
//
//   swirlgate_vst3_bench [speed] [--seconds S]   VST 3 against the VST 2 module, both built here,
//                                                and dense automation (a point every 64 frames
//                                                on every parameter) against none
//   swirlgate_vst3_bench memory [COUNT]          resident memory per instance, processor and
//                                                controller, made through the factory
//
// Speed: 512-frame stereo blocks of the same signal through four stages, the contenders taking
// turns block by block so that the machine's moods fall on all alike; the median block time of
// each, and their ratios.
#include "Vst3Host.h"
#include "VstHost.h"
#include "dsp/ParameterIndex.h"
#include "tests/ResidentMemory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Sizes the signal, the output buffers and the set-up of the plug-ins alike, so a change here
// moves every speed figure. The automation loop steps by 64 within it, giving 8 points per
// parameter.
constexpr int32_t kBlock = 512;
constexpr vst3::ParamID kEffectParams = 14;

// Ramps with periods of 200 and 301 frames, plus noise added to the left and subtracted from the
// right, so the two channels differ. Being seeded with a constant, it is the same in every run. It
// holds 64 blocks, 32768 frames.
struct Signal {
    std::vector<float> left, right;
    Signal() : left(kBlock * 64), right(kBlock * 64) {
        uint32_t noise = 1;
        for (std::size_t i = 0; i < left.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly, so n lies in [-0.5, 0.5) and the noise adds at
            // most 0.15 to a ramp.
            const float n = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
            left[i] = 0.5f * static_cast<float>(i % 200) / 100.0f - 0.5f + 0.3f * n;
            right[i] = 0.5f * static_cast<float>(i % 301) / 150.5f - 0.5f - 0.3f * n;
        }
    }
};

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values: of four, the third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

int speed(double seconds) {
#if defined(SWIRLGATE_BUILD_REGISTRY)
    // The final 0 keeps a value already set in the environment.
    setenv("SWIRLGATE_REGISTRY_DIR", SWIRLGATE_BUILD_REGISTRY, 0);
#endif
    std::string error;
    const auto vst2Module = vsthost::Module::open(SWIRLGATE_MODULE_PATH, error);
    vsthost::Host host;
    host.recordCalls = false;
    host.blockSize = kBlock;
    const auto vst2 = vst2Module ? vsthost::Plugin::create(*vst2Module, host, error) : nullptr;
    const auto module = vst3host::Module::open(SWIRLGATE_VST3_BUNDLE, error);
    auto plain = module ? vst3host::Plugin::create(*module, nullptr, error) : nullptr;
    // A second instance, so that the automation never disturbs the state of the plain one.
    auto dense = module ? vst3host::Plugin::create(*module, nullptr, error) : nullptr;
    if (!vst2 || !plain || !dense || !plain->setup(44100.0, kBlock, error) ||
        !dense->setup(44100.0, kBlock, error)) {
        std::fprintf(stderr, "swirlgate_vst3_bench: %s\n", error.c_str());
        return 2;
    }
    // 1.0 is the top of the normalised range and selects four stages.
    vst2->setParameter(kNumFilter, 1.0f);
    plain->queueChange(kNumFilter, 1.0);
    dense->queueChange(kNumFilter, 1.0);
    vst2->dispatch(effMainsChanged, 0, 1);

    const Signal in;
    std::vector<float> outL(kBlock), outR(kBlock);
    // The contenders share these buffers, each overwriting the last one's output; only the time
    // counts.
    float* out[2] = {outL.data(), outR.data()};
    std::vector<double> t2, t3, t3dense;
    std::size_t at = 0;
    int round = 0;
    const auto clock = [] { return std::chrono::steady_clock::now(); };
    const auto started = clock();
    // The clock is read between rounds, so a round once begun finishes and the three lists stay
    // equally long. Queueing automation counts towards this limit, though not towards a block's
    // time.
    while (std::chrono::duration<double>(clock() - started).count() < seconds) {
        float* inPtr[2] = {const_cast<float*>(&in.left[at]), const_cast<float*>(&in.right[at])};
        auto t0 = clock();
        vst2->processReplacing(inPtr, out, kBlock);
        auto t1 = clock();
        plain->process(inPtr, out, kBlock);
        // Stops the plain instance's time before the queueing below, which is left out of both VST
        // 3 figures. Its 14 parameters times 8 points make 112 changes a block; fmod wraps values
        // past 1, as with id 13, k 448, round 0: 1.398 becomes 0.398.
        auto t2end = clock();
        // Automation a host plays: the values are ready before the block, the processor splits
        // the block at every point.
        for (vst3::ParamID id = 0; id < kEffectParams; ++id)
            for (int32_t k = 0; k < kBlock; k += 64)
                dense->queueChange(id, std::fmod(0.3 + 0.05 * id + 0.001 * (k + round), 1.0), k);
        auto t3start = clock();
        dense->process(inPtr, out, kBlock);
        auto t3end = clock();
        t2.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        t3.push_back(std::chrono::duration<double, std::micro>(t2end - t1).count());
        t3dense.push_back(std::chrono::duration<double, std::micro>(t3end - t3start).count());
        // The modulus is 63 blocks, so the offset wraps to 0 after block 62 and a whole block can
        // always be read from it.
        at = (at + kBlock) % (in.left.size() - kBlock);
        ++round;
    }
    const double m2 = median(t2), m3 = median(t3), md = median(t3dense);
    std::printf("%d blocks of %d frames, 4 stages; median per block:\n", round, kBlock);
    std::printf("  VST 2 module                 %8.2f us\n", m2);
    std::printf("  VST 3 bundle                 %8.2f us   %.3fx the VST 2 module (goal <= 1.05)\n",
                m3, m3 / m2);
    std::printf(
        "  VST 3, a point every 64      %8.2f us   %.3fx without automation (goal <= 1.3)\n", md,
        md / m3);
    return 0;
}

// Needs a count of at least 2, since the average divides by count - 1; main checks this.
int memory(int count) {
    std::string error;
    const auto module = vst3host::Module::open(SWIRLGATE_VST3_BUNDLE, error);
    if (!module) {
        std::fprintf(stderr, "swirlgate_vst3_bench: %s\n", error.c_str());
        return 2;
    }
    const auto classes = module->classes();
    // The first class is created as the component and the second as the controller, by position.
    if (classes.size() < 2) return 2;
    // Raw pointers that each own the reference createInstance handed out; the loop at the end
    // gives them back.
    struct Pair {
        vst3::IComponent* component;
        vst3::IEditController* controller;
    };
    std::vector<Pair> alive;
    // Reserved before the first reading, so that the list does not reallocate between readings.
    alive.reserve(static_cast<std::size_t>(count));
    const auto add = [&] {
        void* c = nullptr;
        void* e = nullptr;
        module->factory()->createInstance(classes[0].cid.bytes, vst3::IComponent::iid.bytes, &c);
        module->factory()->createInstance(classes[1].cid.bytes, vst3::IEditController::iid.bytes,
                                          &e);
        // Both pointers start null, so a creation that delivered nothing shows here.
        if (!c || !e) return false;
        auto* component = static_cast<vst3::IComponent*>(c);
        auto* controller = static_cast<vst3::IEditController*>(e);
        component->initialize(nullptr);
        controller->initialize(nullptr);
        alive.push_back({component, controller});
        return true;
    };
    // Read with the module already loaded, so loading it is not charged to the first instance.
    const double before = residentKiB();
    if (!add()) return 2;
    const double afterFirst = residentKiB();
    while (static_cast<int>(alive.size()) < count)
        if (!add()) return 2;
    const double afterAll = residentKiB();
    // With 200 instances and readings of 10000, 10400 and 22340 KiB, the first cost 400 and each
    // further one 11940 / 199 = 60.
    std::printf("%d instances (processor and controller): first %.0f KiB, each further %.1f KiB "
                "(goal <= 64)\n",
                count, afterFirst - before, (afterAll - afterFirst) / (count - 1));
    // Instances stay alive until the last reading is taken. Each is terminated before its
    // reference is released, and all go before the module, which closes on return.
    for (Pair& p : alive) {
        p.controller->terminate();
        p.controller->release();
        p.component->terminate();
        p.component->release();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Only the first argument selects this mode; anything else runs the speed test.
    if (argc >= 2 && std::strcmp(argv[1], "memory") == 0) {
        // atoi turns text that is no number into 0, which the check below rejects.
        const int count = argc >= 3 ? std::atoi(argv[2]) : 200;
        if (count < 2) {
            std::fprintf(stderr, "usage: swirlgate_vst3_bench memory [COUNT >= 2]\n");
            return 2;
        }
        return memory(count);
    }
    double seconds = 5.0;
    // Unknown words, "speed" among them, are passed over, as is a trailing --seconds without a
    // value. The last one given wins.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
    return speed(seconds);
}
