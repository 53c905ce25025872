// The inner loop of the sweep engine, built once per instruction set. SweepEngine prepares a
// SweepBlock from the parameter values, picks the widest kernel the processor runs, and writes
// the results back. Every kernel gives the same results, bit for bit.
#pragma once

#include <cstdint>

// Frames the kernel works on at a time: the sweep positions and coefficients of one chunk stay
// in the first-level cache between the passes.
constexpr int kSweepChunk = 128;

// Values that take over part-way through a block, at a frame where a host that splits its
// blocks would have begun a new one.
struct SweepSpan {
    int32_t start;  // frame of the block: after the previous span's, before the block's end
    int32_t posSet; // bit s: stage s's sweep jumps to pos[s] before this frame's step
    float resonance;
    float minFreq;
    float maxFreq;
    float stereoOffset;
    float mix;
    float step[4];
    float pos[4];
};

// One host block as the kernel sees it, with the parameter values already read.
struct SweepBlock {
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    int32_t frames; // at least 1
    bool replace;   // overwrite the output, or add to it
    int stageCount; // 1..4 stages run
    float resonance;
    float minFreq;
    float maxFreq;
    float stereoOffset;
    float mix;
    float step[4]; // how far each stage's sweep moves per sample
    float pos[4];  // sweep positions, advanced in place
    float dir[4];  // sweep directions, +1 or -1, updated in place
    // Filter memory in the order of SweepStage: per stage left-upper buf0, left-lower buf0,
    // left-upper buf1, left-lower buf1, then the same four for the right channel.
    float memory[4 * 8];
    // The block's later values, in the order of their frames; the stage count holds throughout.
    // At each span's start the filter memory is cleared if it is no longer finite, as it is at
    // the end of every block.
    const SweepSpan* spans;
    int32_t spanCount;
    bool spansMoveMix; // false: every span's mix is the block's
};

// Per stage and sample, four lanes (left upper, left lower, right upper, right lower) of the
// coefficient f and of f * k, with k the section's feedback.
struct SectionCoefficients {
    static constexpr int kSize = (kSweepChunk * 4 + 16) * 4;
    alignas(32) float f[kSize];
    alignas(32) float fk[kSize];
};

// Working storage of one engine for one chunk; the engine owns it so the audio thread never
// allocates or needs a large stack.
struct SweepScratch {
    // Stage positions sample by sample, stageCount per sample, and room for a full vector past
    // the end.
    alignas(32) float pos[kSweepChunk * 4 + 16];
    // Per stage and sample, what the four sections' updates multiply with.
    SectionCoefficients coefficients;
    // What stages 1..3 hand on, four floats per sample.
    alignas(32) float links[3 * kSweepChunk * 4];
    // Output of the last stage, per channel.
    alignas(32) float wetL[kSweepChunk + 8];
    alignas(32) float wetR[kSweepChunk + 8];
};

using SweepKernel = void (*)(SweepBlock& block, SweepScratch& scratch);

void sweepKernelSse2(SweepBlock& block, SweepScratch& scratch);
void sweepKernelAvx(SweepBlock& block, SweepScratch& scratch);
void sweepKernelNeon(SweepBlock& block, SweepScratch& scratch);
