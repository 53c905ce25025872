#include "SweepEngine.h"

#include <cfloat>
#include <cmath>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr float kAntiDenormal = 1e-8f;
constexpr float kSweepStep = 0.0004f;

struct Section {
    float& buf0;
    float& buf1;
};

// Zero and denormal outputs become +0.0 so that silence after loud input stays cheap.
inline float flushTiny(float v) { return std::fabs(v) < FLT_MIN ? 0.0f : v; }

inline float runSection(Section s, float f, float resonance, float x) {
    const float k = resonance + resonance / (1.0f - f);
    s.buf0 = s.buf0 + f * ((x - s.buf0) + k * (s.buf0 - s.buf1));
    s.buf1 = flushTiny(s.buf1 + f * (s.buf0 - s.buf1));
    return s.buf1;
}

} // namespace

bool SweepStage::isFinite() const {
    const float all[] = {leftUpperBuf0,  leftLowerBuf0,  leftUpperBuf1,  leftLowerBuf1,
                         rightUpperBuf0, rightLowerBuf0, rightUpperBuf1, rightLowerBuf1};
    for (float v : all)
        if (!std::isfinite(v)) return false;
    return true;
}

float shapeCurve(float x) {
    const float x2 = x * x;
    return x * (0.23882297f + 2.4452055f / (x2 + 3.9435298f - 1.3147472f / (x2 + 1.7982496f)));
}

float foldPosition(float x) {
    if (x < 0.0f) x = -x;
    if (x > 1.0f) x = 1.0f - (x - 1.0f);
    return x;
}

float upperCoefficient(float x) { return (1.0f - x) * 0.08f + x * 0.5f; }

float lowerCoefficient(float x) { return x * 0.2f; }

float floorToHundredth(float v) {
    const float hundredths = v * 100.0f;
    const float nearest = std::nearbyint(hundredths);
    // A value that is a hundredth but for single-precision error stays that hundredth,
    // so 0.29 does not become 0.28 and nothing creeps down from block to block.
    const float tolerance = 4.0f * FLT_EPSILON * std::fmax(1.0f, std::fabs(hundredths));
    const float whole =
        std::fabs(hundredths - nearest) <= tolerance ? nearest : std::floor(hundredths);
    return whole * 0.01f;
}

float stageCountOf(float numFilterValue) { return std::floor(3.0f * numFilterValue + 1.0f); }

float stereoOffsetOf(float stereoPhazValue) {
    return std::floor((stereoPhazValue - 0.5f) * 100.0f) * 0.02f;
}

void SweepEngine::process(LiveValues& values, const float* const* inputs, float* const* outputs,
                          int32_t sampleFrames, bool replace) {
    for (int a = kLfoAdd1; a <= kLfoAdd3; ++a)
        values[a].store(floorToHundredth(values[a].load(relaxed)), relaxed);
    const float stageCount = stageCountOf(values[kNumFilter].load(relaxed));
    const float stereoOffset = stereoOffsetOf(values[kStereoPhaz].load(relaxed));
    if (sampleFrames <= 0) return; // a host may pass no buffers with an empty block

    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];

    for (int32_t i = 0; i < sampleFrames; ++i) {
        const float dryL = inL[i];
        const float dryR = inR[i];
        float yL = dryL + kAntiDenormal;
        float yR = dryR + kAntiDenormal;

        const float resonance = values[kResonance].load(relaxed);
        const float minFreq = values[kMinFreq].load(relaxed);
        const float maxFreq = values[kMaxFreq].load(relaxed);
        const float lfoFreq = values[kLfoFreq].load(relaxed);

        for (int s = 0; s < kNumStages; ++s) {
            if (s > 0 && !(stageCount > static_cast<float>(s))) break;
            float& dir = sweepDir[s];
            std::atomic<float>& pos = values[kFilter1 + s];

            float p = pos.load(relaxed);
            if (s == 0)
                p = p + dir * lfoFreq * kSweepStep;
            else
                p = p + dir * (values[kLfoAdd1 + s - 1].load(relaxed) + 0.5f) * lfoFreq *
                            kSweepStep;
            if (p > maxFreq) {
                p = maxFreq;
                dir = -1.0f;
            }
            if (p < minFreq) {
                p = minFreq;
                dir = 1.0f;
            }
            pos.store(p, relaxed);
            const float q = foldPosition(p - stereoOffset);

            SweepStage& st = stages[s];
            const float lu = runSection({st.leftUpperBuf0, st.leftUpperBuf1},
                                        upperCoefficient(q), resonance, yL);
            const float ll = runSection({st.leftLowerBuf0, st.leftLowerBuf1},
                                        lowerCoefficient(p), resonance, yL);
            const float ru = runSection({st.rightUpperBuf0, st.rightUpperBuf1},
                                        upperCoefficient(p), resonance, yR);
            const float rl = runSection({st.rightLowerBuf0, st.rightLowerBuf1},
                                        lowerCoefficient(q), resonance, yR);
            yL = (yL - lu) + ll;
            yR = (yR - ru) + rl;
        }

        const float wetL = yL > 0.0f ? shapeCurve(std::fabs(yL)) : -shapeCurve(std::fabs(yL));
        const float wetR = yR > 0.0f ? shapeCurve(std::fabs(yR)) : -shapeCurve(std::fabs(yR));
        const float mix = values[kMix].load(relaxed);
        const float oL = (1.0f - mix) * dryL + mix * wetL;
        const float oR = (1.0f - mix) * dryR + mix * wetR;
        outL[i] = replace ? oL : oL + outL[i];
        outR[i] = replace ? oR : oR + outR[i];
    }

    // One NaN or infinity would otherwise stay in the memory for the life of the instance.
    for (SweepStage& st : stages)
        if (!st.isFinite()) st.clear();
}
