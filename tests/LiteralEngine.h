// The sweep engine written out formula by formula, sample by sample, in single precision, as
// plainly as it can be said. Tests hold the real engine against it.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

// Keeps sweep positions, directions and filter memories from one block to the next, so a
// comparison needs the same blocks in the same order. Each sample passes through one to four
// stages in series, is shaped by curve and is then mixed with the input.
struct LiteralEngine {
    // Parameter values by index, as the host set them; the sweep positions are 7..10.
    float v[14] = {0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f,
                   1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f};
    float dir[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Per stage: [left upper, left lower, right upper, right lower] x [buf0, buf1].
    float mem[4][4][2] = {};

    static float curve(float x) {
        return x * (0.23882297f +
                    2.4452055f / (x * x + 3.9435298f - 1.3147472f / (x * x + 1.7982496f)));
    }
    // Reflects once at 0 and once at 1, which is enough for -2 to 2: -0.2 becomes 0.2 and 1.3
    // becomes 0.7.
    static float fold(float x) {
        if (x < 0.0f) x = -x;
        if (x > 1.0f) x = 1.0f - (x - 1.0f);
        return x;
    }
    // Cuts to whole hundredths, but a product within a few rounding errors of a whole number
    // counts as that number. So 0.505 gives 0.50, while a hair under 29 gives 0.29 and not 0.28.
    static float hundredths(float x) {
        float t = x * 100.0f;
        float r = std::nearbyint(t);
        if (std::fabs(t - r) <= 4.0f * FLT_EPSILON * std::fmax(1.0f, std::fabs(t)))
            return r * 0.01f;
        return std::floor(t) * 0.01f;
    }

    void block(const float* inL, const float* inR, float* outL, float* outR, int n, bool replace) {
        v[4] = hundredths(v[4]);
        v[5] = hundredths(v[5]);
        v[6] = hundredths(v[6]);
        // Gives 1 to 4 stages: 0.5 yields floor(2.5) = 2.
        const float count = std::floor(3.0f * v[11] + 1.0f);
        // Runs from -1 to 1 in steps of 0.02, with 0.5 meaning no offset; 0.75 gives 0.5.
        const float offset = std::floor((v[12] - 0.5f) * 100.0f) * 0.02f;
        for (int i = 0; i < n; ++i) {
            float y[2] = {inL[i] + 1e-8f, inR[i] + 1e-8f};
            for (int s = 0; s < 4; ++s) {
                if (s == 1 && !(count > 1.0f)) break;
                if (s == 2 && !(count > 2.0f)) break;
                if (s == 3 && !(count > 3.0f)) break;
                // A reference, so the sweep moves the parameter value itself.
                float& p = v[7 + s];
                if (s == 0)
                    p = p + dir[s] * v[3] * 0.0004f;
                else
                    p = p + dir[s] * (v[3 + s] + 0.5f) * v[3] * 0.0004f;
                if (!(p <= v[2])) { // a NaN position comes back to the bound
                    p = v[2];
                    dir[s] = -1.0f;
                }
                // Tested after the upper bound, so the minimum wins when it lies above the
                // maximum.
                if (p < v[1]) {
                    p = v[1];
                    dir[s] = 1.0f;
                }
                const float q = fold(p - offset);
                // The upper coefficients run from 0.08 to 0.5 and the lower from 0 to 0.2. Each
                // side takes one from p and the other from q, so without an offset both sides are
                // alike.
                const float coef[4] = {(1.0f - q) * 0.08f + q * 0.5f, p * 0.2f,
                                       (1.0f - p) * 0.08f + p * 0.5f, q * 0.2f};
                float out[4];
                for (int sec = 0; sec < 4; ++sec) {
                    const float f = coef[sec];
                    const float k = v[0] + v[0] / (1.0f - f);
                    const float x = y[sec / 2];
                    float& b0 = mem[s][sec][0];
                    float& b1 = mem[s][sec][1];
                    // Uses the previous b1, while the next line uses the new b0; swapping them
                    // changes the filter.
                    b0 = b0 + f * ((x - b0) + k * (b0 - b1));
                    b1 = b1 + f * (b0 - b1);
                    if (std::fpclassify(b1) == FP_ZERO || std::fpclassify(b1) == FP_SUBNORMAL)
                        b1 = 0.0f;
                    out[sec] = b1;
                }
                // Both sections have read the same stage input; their difference is removed before
                // the next stage.
                y[0] = (y[0] - out[0]) + out[1];
                y[1] = (y[1] - out[2]) + out[3];
            }
            // Copied before any output is written, so the buffers may be shared.
            const float in[2] = {inL[i], inR[i]};
            float* o[2] = {outL, outR};
            for (int c = 0; c < 2; ++c) {
                float wet = curve(std::fabs(y[c]));
                if (!(y[c] > 0.0f)) wet = -wet;
                const float mixed = (1.0f - v[13]) * in[c] + v[13] * wet;
                o[c][i] = replace ? mixed : mixed + o[c][i];
            }
        }
        // Any memory that is not finite clears every stage.
        bool finite = true;
        for (auto& stage : mem)
            for (auto& sec : stage)
                for (float b : sec)
                    finite = finite && std::isfinite(b);
        // Runs once after the block, so cleared memories take effect from the next one.
        if (!finite)
            for (auto& stage : mem)
                for (auto& sec : stage)
                    sec[0] = sec[1] = 0.0f;
    }
};
