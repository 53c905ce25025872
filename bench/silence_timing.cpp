// What a long run of silence after loud input costs per frame, against loud input, for the
// engine and for the plain per-sample form, with nothing but the standard library, so that it
// builds for the 32-bit Windows target too and runs there (or under Wine):
//
//   i686-w64-mingw32-g++-posix -std=c++20 -O2 -msse2 -mfpmath=sse -mstackrealign
//       -Wa,-muse-unaligned-vector-move -ffp-contract=off -static -Idsp/.. -Itests
//       bench/silence_timing.cpp dsp/SweepEngine.cpp dsp/SweepKernelSse2.cpp
//       (and dsp/SweepKernelAvx.cpp compiled separately with -mavx) -o silence_timing.exe
//
// Each case runs four resonant stages in 512-frame blocks after a second of loud noise:
// the same loud noise, digital silence, and input that cancels the anti-denormal offset
// exactly, which drives every section towards zero through the denormal range. Frames per
// second, best of five runs of about 0.2 s each; 0.0 where the processor lacks AVX.
#include "LiteralEngine.h"
#include "dsp/SweepEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kBlock = 512;
constexpr float kProgram[kNumParams] = {0.8f, 0.1f, 0.9f, 0.05f, 0.6f, 0.3f, 0.8f,
                                        0.2f, 0.4f, 0.6f, 0.8f,  1.0f, 0.7f, 1.0f};

std::vector<float> loudNoise(unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-0.9f, 0.9f);
    std::vector<float> v(1 << 16);
    for (float& x : v)
        x = d(g);
    return v;
}

// Runs blocks of the case's input through `process` and returns frames per second.
template <class Process> double framesPerSecond(int kind, Process process) {
    static const std::vector<float> left = loudNoise(1), right = loudNoise(2);
    const std::vector<float> quiet(kBlock, kind == 1 ? 0.0f : -1e-8f);
    std::size_t at = 0;
    const auto next = [&] { at = at + 2 * kBlock <= left.size() ? at + kBlock : 0; };
    for (int i = 0; i < 44100 / kBlock; ++i, next())
        process(left.data() + at, right.data() + at);
    double best = 0.0;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        constexpr int kBlocks = 4000;
        for (int i = 0; i < kBlocks; ++i) {
            if (kind == 0) {
                process(left.data() + at, right.data() + at);
                next();
            } else {
                process(quiet.data(), quiet.data());
            }
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, kBlocks * kBlock / took.count());
    }
    return best;
}

} // namespace

int main() {
    const char* names[] = {"loud", "silence after loud", "cancelled offset after loud"};
    std::printf("four resonant stages, %d-frame blocks, million frames per second\n", kBlock);
    std::printf("%-28s %8s %8s %10s\n", "", "SSE2", "AVX", "plain form");
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<float> outL(kBlock), outR(kBlock);
        double ours[2] = {0.0, 0.0};
        for (SweepIsa isa : {SweepIsa::sse2, SweepIsa::avx}) {
            LiveValues values{};
            for (int i = 0; i < kNumParams; ++i)
                values[i] = kProgram[i];
            auto engine = std::make_unique<SweepEngine>();
            if (!engine->useIsa(isa)) continue;
            ours[isa == SweepIsa::avx] = framesPerSecond(kind, [&](const float* l, const float* r) {
                const float* in[2] = {l, r};
                float* out[2] = {outL.data(), outR.data()};
                engine->process(values, in, out, kBlock, true);
            });
        }
        LiteralEngine literal;
        std::copy(std::begin(kProgram), std::end(kProgram), literal.v);
        const double plain = framesPerSecond(kind, [&](const float* l, const float* r) {
            literal.block(l, r, outL.data(), outR.data(), kBlock, true);
        });
        std::printf("%-28s %8.1f %8.1f %10.1f\n", names[kind], ours[0] / 1e6, ours[1] / 1e6,
                    plain / 1e6);
    }
}
