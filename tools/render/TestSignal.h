#pragma once

#include <vector>

// Ten seconds of something worth hearing through a phaser: a bright, slowly swelling
// sawtooth chord over quiet pink noise, slightly different in each channel.
struct StereoSignal {
    int sampleRate = 44100;
    std::vector<float> left, right;
};

StereoSignal makeTestSignal(int sampleRate = 44100, double seconds = 10.0);
