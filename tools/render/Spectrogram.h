// A picture of what a render did to the sound: short-time spectra on a log-frequency axis over
// the length of the file, one panel per signal, so sweeping notches show as dark bands moving
// up and down.
#pragma once

#include "AudioFiles.h"

#include <fftw3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace spectrogram {

constexpr int kPlotWidth = 960;  // one column of the plot per time slice
constexpr int kPlotHeight = 320; // one row per slice of the log-frequency axis
constexpr int kLeft = 80;        // room for the frequency labels
constexpr int kRight = 24;
constexpr int kTitle = 34; // above each plot
constexpr int kAxis = 52;  // below the last plot: the time labels
constexpr double kMinHz = 20.0;
constexpr float kRangeDb = 80.0f; // the colour scale runs this far down from the loudest cell

double maxHz(int sampleRate); // 20 kHz, or the Nyquist frequency where that is lower
constexpr int imageWidth() {
    return kLeft + kPlotWidth + kRight;
}
constexpr int imageHeight(int panels) {
    return panels * (kTitle + kPlotHeight) + kAxis;
}
constexpr int plotTop(int panel) {
    return panel * (kTitle + kPlotHeight) + kTitle;
}
// The centre frequency of a plot row, row 0 being the top.
double rowHz(int row, int sampleRate);

} // namespace spectrogram

// Collects the spectra of a signal as it streams past, with no copy of the signal kept.
class SpectrumRecorder {
public:
    SpectrumRecorder(int sampleRate, int64_t totalFrames, int channels);
    ~SpectrumRecorder();
    SpectrumRecorder(const SpectrumRecorder&) = delete;
    SpectrumRecorder& operator=(const SpectrumRecorder&) = delete;

    void feed(const Channels& from, std::size_t n); // the next n frames of every channel
    void finish(); // pads with silence up to the last slice and averages each column

    // Power of every cell, 1.0 for a full-scale sine, the channels' powers averaged;
    // kPlotWidth columns of kPlotHeight rows, column by column.
    const std::vector<float>& power() const { return power_; }
    int sampleRate() const { return sampleRate_; }
    int64_t totalFrames() const { return totalFrames_; }

private:
    void push(const float* sample);
    void computeSlice(std::size_t slice);

    int sampleRate_;
    int64_t totalFrames_;
    int channels_;
    int fftSize_;
    int64_t count_ = 0;
    std::vector<std::vector<float>> rings_;
    std::vector<float> window_, binPower_;
    std::vector<float> rowLow_, rowHigh_, rowCentre_; // in bins
    std::vector<float> power_;
    // Each slice is one transform: due once this many frames have passed, and added to the
    // column that its centre lies in.
    std::vector<int> columnSlices_, sliceColumns_;
    std::vector<int64_t> sliceEnds_;
    std::size_t nextSlice_ = 0;
    float* fftIn_ = nullptr;
    fftwf_complex* fftOut_ = nullptr;
    fftwf_plan plan_ = nullptr;
};

struct SpectrogramPanel {
    std::string title;
    const SpectrumRecorder* spectra;
};

// Draws the panels one above the other on a common colour scale and time axis and writes the
// PNG to the pending file's temporary name.
void writeSpectrogram(PendingFile& file, const std::vector<SpectrogramPanel>& panels);

// Small pictures of many renders side by side, columns of them in rows, each with its title
// above it, on a common colour scale: what each program of a plug-in does to the same sound.
namespace gallery {
constexpr int kColumns = 4;
constexpr int kTileWidth = spectrogram::kPlotWidth / 3;   // three plot columns a pixel
constexpr int kTileHeight = spectrogram::kPlotHeight / 4; // four plot rows a pixel
constexpr int kMargin = 16;
constexpr int kTitle = 24;
constexpr int kFooter = 32;
constexpr int imageWidth() {
    return kMargin + kColumns * (kTileWidth + kMargin);
}
constexpr int imageHeight(int tiles) {
    return kMargin + (tiles + kColumns - 1) / kColumns * (kTitle + kTileHeight + kMargin) + kFooter;
}
// The top left corner of a tile's plot.
constexpr int tileLeft(int tile) {
    return kMargin + tile % kColumns * (kTileWidth + kMargin);
}
constexpr int tileTop(int tile) {
    return kMargin + tile / kColumns * (kTitle + kTileHeight + kMargin) + kTitle;
}
} // namespace gallery

void writeGallery(PendingFile& file, const std::vector<SpectrogramPanel>& tiles,
                  const std::string& caption);
