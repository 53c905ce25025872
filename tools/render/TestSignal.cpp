/*
 * Builds a stereo test signal in memory: five detuned sawtooth voices per channel plus filtered
 * noise, shaped by a slow swell and a short fade at both ends. Each oscillator and noise source
 * carries its own state from one sample to the next, so the main loop must call every one of them
 * exactly once per frame. No clock or global state is read, so equal arguments give equal samples.
 */
#include "TestSignal.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// Band-limited sawtooth by polynomial correction of the jump, cheap and free of aliasing hiss.
struct Saw {
    double phase = 0.0, step = 0.0;
    // Replaces the jump by two parabolas, one step wide on each side of the wrap. At phase 0 it
    // returns -1, so next() gives -1 + 1 = 0, the middle of the jump from 1 to -1.
    static double blep(double t, double dt) {
        if (t < dt) {
            t /= dt;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - dt) {
            t = (t - 1.0) / dt;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }
    double next() {
        double v = 2.0 * phase - 1.0 - blep(phase, step);
        phase += step;
        if (phase >= 1.0) phase -= 1.0;
        return v;
    }
};

// Pink noise from white by the usual three-pole filter bank; a fixed seed keeps renders equal.
struct Pink {
    uint32_t state;
    double b0 = 0, b1 = 0, b2 = 0;
    explicit Pink(uint32_t seed) : state(seed) {}
    double white() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, so only the upper 24 count: 0 to
        // 16777215 becomes -1 up to just below 1.
        return (static_cast<double>(state >> 8) / 8388608.0) - 1.0;
    }
    double next() {
        const double w = white();
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        return (b0 + b1 + b2 + w * 0.1848) * 0.25;
    }
};

} // namespace

StereoSignal makeTestSignal(int sampleRate, double seconds) {
    StereoSignal s;
    s.sampleRate = sampleRate;
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    s.left.resize(frames);
    s.right.resize(frames);

    // A2, E3, A3, C#4, E4: an open A major chord.
    const double notes[] = {110.0, 164.81, 220.0, 277.18, 329.63};
    Saw left[5], right[5];
    for (int i = 0; i < 5; ++i) {
        left[i].step = notes[i] / sampleRate;
        right[i].step = notes[i] * 1.003 / sampleRate; // a little detune gives width
        right[i].phase = 0.37 * i;
    }
    Pink noiseL(12345u), noiseR(67890u);
    const double fade = 0.05 * sampleRate;
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / sampleRate;
        // Runs between 0.5 and 1.0 once every five seconds, on the chord only; the noise keeps its
        // level.
        const double swell = 0.75 + 0.25 * std::sin(2.0 * std::numbers::pi * 0.2 * t);
        double l = 0.0, r = 0.0;
        for (int i = 0; i < 5; ++i) {
            l += left[i].next();
            r += right[i].next();
        }
        double env = 1.0;
        if (n < fade) env = n / fade;
        if (frames - n < fade) env = (frames - n) / fade;
        s.left[n] = static_cast<float>(env * (0.09 * swell * l + 0.12 * noiseL.next()));
        s.right[n] = static_cast<float>(env * (0.09 * swell * r + 0.12 * noiseR.next()));
    }
    return s;
}
