// A stereo test signal with something in every band: a sawtooth per channel over noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct StereoSignal {
    std::vector<float> left, right;

    explicit StereoSignal(std::size_t frames, uint32_t seed = 1) : left(frames), right(frames) {
        uint32_t noise = seed;
        for (std::size_t i = 0; i < frames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const float n = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
            const float sawL = static_cast<float>(i % 200) / 100.0f - 1.0f;
            const float sawR = static_cast<float>(i % 301) / 150.5f - 1.0f;
            left[i] = 0.5f * sawL + 0.3f * n;
            right[i] = 0.5f * sawR - 0.3f * n;
        }
    }
    std::size_t frames() const { return left.size(); }
};

inline bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first frame where two renders differ, or -1.
inline long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i], b[i])) return static_cast<long>(i);
    return -1;
}
