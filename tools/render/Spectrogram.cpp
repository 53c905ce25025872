/*
 * Turns audio into power-versus-time-and-frequency grids and draws them as labelled PNG pictures.
 * A SpectrumRecorder plans its slices when constructed, takes frames through feed(), transforms
 * each slice once its last frame has arrived, and adds the result to a column of the grid;
 * finish() completes the late slices and turns sums into means. The two writers then need finished
 * recorders: they find one peak over all panels, map decibels below it to colours, add text, and
 * save under the pending file's temporary name. Rows are spaced logarithmically in frequency, and
 * the recorder and the axis must agree on that mapping.
 */
#include "Spectrogram.h"

#include "RenderError.h"

#include "platform/gui/BitmapFont.h"
#include "platform/gui/PixelSurface.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numbers>

namespace spectrogram {

// Half the sample rate is the highest frequency the samples can carry: 32 kHz audio stops at
// 16000, 48 kHz audio at 20000.
double maxHz(int sampleRate) {
    return std::min(20000.0, 0.5 * sampleRate);
}

namespace {
// The frequency at a height measured in rows from the top edge of the plot (fractions too).
double hzAtRowEdge(double edge, int sampleRate) {
    // Edge 0 gives top and edge kPlotHeight gives bottom, with the same frequency ratio from each
    // row to the next. Holding bottom to half of top or less keeps at least an octave on the plot
    // at very low rates.
    const double top = maxHz(sampleRate);
    const double bottom = std::min(kMinHz, top / 2.0);
    return top * std::pow(bottom / top, edge / kPlotHeight);
}
} // namespace

double rowHz(int row, int sampleRate) {
    return hzAtRowEdge(row + 0.5, sampleRate);
}

} // namespace spectrogram

using namespace spectrogram;

namespace {

// Only running a plan is safe from several threads at once; making and destroying one is not.
std::mutex& fftwPlanner() {
    static std::mutex m;
    return m;
}

// About 93 ms of sound per slice whatever the rate: fine enough in frequency for the low
// octaves, short enough in time for the sweeps.
int fftSizeFor(int sampleRate) {
    // Picks the first power of two, from 256 up, that reaches sampleRate * 0.093, and stops at
    // 32768. At 48 kHz the bound is 4464, so n becomes 8192.
    int n = 256;
    while (n < 32768 && n < sampleRate * 0.093)
        n *= 2;
    return n;
}

} // namespace

// Lays out the whole time grid in advance, so totalFrames must be the length that will be fed. At
// least one channel is kept, because the power is later divided by the channel count.
SpectrumRecorder::SpectrumRecorder(int sampleRate, int64_t totalFrames, int channels)
    : sampleRate_(sampleRate), totalFrames_(totalFrames), channels_(std::max(channels, 1)),
      fftSize_(fftSizeFor(sampleRate)),
      rings_(static_cast<std::size_t>(channels_),
             std::vector<float>(static_cast<std::size_t>(fftSize_))),
      window_(static_cast<std::size_t>(fftSize_)),
      binPower_(static_cast<std::size_t>(fftSize_ / 2 + 1)), rowLow_(kPlotHeight),
      rowHigh_(kPlotHeight), rowCentre_(kPlotHeight),
      power_(static_cast<std::size_t>(kPlotWidth) * kPlotHeight), columnSlices_(kPlotWidth) {
    // A short file gets one slice per column, centred in it. A long one gets slices half a
    // window apart, and each column shows the mean of those within it: sampling it at one
    // point would alias a fast sweep into a slow pattern that is not there.
    const double span = static_cast<double>(totalFrames) / kPlotWidth;
    const int hop = fftSize_ / 2;
    std::vector<int64_t> centres;
    // span is the number of frames one column stands for. At span 100 the centres are 50, 150, 250
    // and so on, and neighbouring windows overlap heavily.
    if (span <= hop) {
        for (int k = 0; k < kPlotWidth; ++k) {
            centres.push_back(static_cast<int64_t>((k + 0.5) * span));
            sliceColumns_.push_back(k);
        }
    } else {
        // With a hop of 4096 the centres are 2048, 6144, 10240 and so on. Since span is larger
        // than the hop here, no column goes without a slice; min() guards the last column against
        // rounding.
        for (int64_t c = hop / 2; c < totalFrames; c += hop) {
            centres.push_back(c);
            sliceColumns_.push_back(
                std::min(kPlotWidth - 1, static_cast<int>(static_cast<double>(c) / span)));
        }
    }
    // A slice can be computed once half a window past its centre has arrived. The ends never
    // decrease, which lets push() follow them with a single index.
    for (int64_t c : centres)
        sliceEnds_.push_back(c + fftSize_ / 2);
    // A Hann window, dividing by fftSize_ rather than one less: it starts at 0 and reaches 1 at
    // the middle sample.
    for (int i = 0; i < fftSize_; ++i)
        window_[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / fftSize_));
    // Row limits are stored as fractional bin numbers: with 8192 points at 48 kHz, 1000 Hz lies at
    // bin 170.67. Row r's upper limit is its top edge, and its lower limit is the top edge of the
    // row beneath.
    const double binsPerHz = static_cast<double>(fftSize_) / sampleRate;
    for (int r = 0; r < kPlotHeight; ++r) {
        const auto u = static_cast<std::size_t>(r);
        rowHigh_[u] = static_cast<float>(hzAtRowEdge(r, sampleRate) * binsPerHz);
        rowLow_[u] = static_cast<float>(hzAtRowEdge(r + 1, sampleRate) * binsPerHz);
        rowCentre_[u] = static_cast<float>(rowHz(r, sampleRate) * binsPerHz);
    }
    fftIn_ = fftwf_alloc_real(static_cast<std::size_t>(fftSize_));
    fftOut_ = fftwf_alloc_complex(static_cast<std::size_t>(fftSize_ / 2 + 1));
    if (!fftIn_ || !fftOut_) throw RenderError("spectrogram: out of memory");
    {
        const std::lock_guard<std::mutex> lock(fftwPlanner());
        // FFTW_ESTIMATE chooses a plan without timing trial transforms, which keeps the time under
        // the shared lock short.
        plan_ = fftwf_plan_dft_r2c_1d(fftSize_, fftIn_, fftOut_, FFTW_ESTIMATE);
    }
    if (!plan_) throw RenderError("spectrogram: cannot set up the transform");
}

SpectrumRecorder::~SpectrumRecorder() {
    // The plan refers to both buffers, so it is destroyed before they are freed.
    if (plan_) {
        const std::lock_guard<std::mutex> lock(fftwPlanner());
        fftwf_destroy_plan(plan_);
    }
    fftwf_free(fftOut_);
    fftwf_free(fftIn_);
}

// Takes one value per channel. The count is raised first, so that count_ % fftSize_ then points at
// the oldest frame, as computeSlice() expects.
void SpectrumRecorder::push(const float* sample) {
    const auto at = static_cast<std::size_t>(count_ % fftSize_);
    for (std::size_t c = 0; c < rings_.size(); ++c)
        rings_[c][at] = sample[c];
    ++count_;
    // A loop rather than a test, because in a very short file several slices end on the same
    // frame. They must be computed now, before the next frame overwrites the oldest one in the
    // ring.
    while (nextSlice_ < sliceEnds_.size() && sliceEnds_[nextSlice_] <= count_)
        computeSlice(nextSlice_++);
}

// Channels beyond those recorded are ignored, and missing ones count as silence.
void SpectrumRecorder::feed(const Channels& from, std::size_t n) {
    std::vector<float> frame(rings_.size());
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < rings_.size(); ++c)
            frame[c] = c < from.size() ? from[c][i] : 0.0f;
        push(frame.data());
    }
}

// Slices near the end reach past the last frame, so silence is pushed until they are complete.
// Call this once, after the last feed(): until then power_ holds sums, and a second call would
// divide them again.
void SpectrumRecorder::finish() {
    const std::vector<float> silence(rings_.size(), 0.0f);
    while (nextSlice_ < sliceEnds_.size())
        push(silence.data());
    for (std::size_t k = 0; k < columnSlices_.size(); ++k)
        if (columnSlices_[k] > 1)
            for (std::size_t r = 0; r < static_cast<std::size_t>(kPlotHeight); ++r)
                power_[k * kPlotHeight + r] /= static_cast<float>(columnSlices_[k]);
}

// Adds one slice's power to its column. A slice centred on frame 50 with 8192 points ends at frame
// 4146, so the first 4046 values it reads are the ring's initial zeros.
void SpectrumRecorder::computeSlice(std::size_t slice) {
    const auto column = static_cast<std::size_t>(sliceColumns_[slice]);
    ++columnSlices_[column];
    // The ring holds the last fftSize_ frames, oldest at the write position; frames before the
    // start of the file are the zeros it began with.
    const auto n = static_cast<std::size_t>(fftSize_);
    const auto oldest = static_cast<std::size_t>(count_ % fftSize_);
    std::fill(binPower_.begin(), binPower_.end(), 0.0f);
    // A full-scale sine through the Hann window peaks at n / 4.
    const float norm = 1.0f / (static_cast<float>(n) * static_cast<float>(n) / 16.0f) /
                       static_cast<float>(rings_.size());
    // Power is added after each channel's transform, not the samples before it, so channels in
    // opposite phase do not cancel. A full-scale sine in one of two channels reads half the power,
    // about 3 dB down.
    for (const auto& ring : rings_) {
        for (std::size_t i = 0; i < n; ++i)
            fftIn_[i] = ring[(oldest + i) % n] * window_[i];
        fftwf_execute(plan_);
        for (std::size_t k = 0; k < binPower_.size(); ++k)
            binPower_[k] += (fftOut_[k][0] * fftOut_[k][0] + fftOut_[k][1] * fftOut_[k][1]) * norm;
    }
    const auto lastBin = static_cast<float>(binPower_.size() - 1);
    // The grid is stored column by column, kPlotHeight values each, from the highest frequency
    // down.
    float* out = &power_[column * kPlotHeight];
    for (std::size_t r = 0; r < static_cast<std::size_t>(kPlotHeight); ++r) {
        const float lo = std::ceil(rowLow_[r]), hi = std::min(rowHigh_[r], lastBin);
        // A row from bin 10.2 to 12.6 averages bins 11 and 12; the row above starts at 13, so no
        // bin is counted in both. The test also ensures that at least one bin is summed, so count
        // is not zero at the division.
        if (hi - lo >= 1.0f) {
            // Wide rows at the top take the mean of the bins they cover.
            double sum = 0.0;
            int count = 0;
            for (auto k = static_cast<std::size_t>(lo); static_cast<float>(k) < hi; ++k, ++count)
                sum += binPower_[k];
            out[r] += static_cast<float>(sum / count);
        } else {
            // Narrow rows at the bottom fall between bins and interpolate.
            const float pos = std::min(rowCentre_[r], lastBin);
            const auto k = static_cast<std::size_t>(pos);
            // Position 3.25 takes three quarters of bin 3 and one quarter of bin 4. At the very
            // last bin both indices coincide, which keeps the read inside the array.
            const std::size_t k1 = std::min(k + 1, binPower_.size() - 1);
            const float t = pos - static_cast<float>(k);
            out[r] += binPower_[k] * (1.0f - t) + binPower_[k1] * t;
        }
    }
}

namespace {

constexpr CColor kBackground{22, 22, 27, 0};
constexpr CColor kText{215, 215, 222, 0};
constexpr CColor kDim{140, 140, 150, 0};
constexpr CColor kWhite{255, 255, 255, 0};

// The labels use the editor's own font, drawn large enough to read beside the plot.
constexpr int kTextScale = 2;

int textWidth(const std::string& text) {
    return smallFont().textWidth(text, kTextScale);
}

int textHeight() {
    return smallFont().height(kTextScale);
}

void drawText(PixelSurface& image, int x, int y, const std::string& text, CColor colour) {
    smallFont().drawText(image, CPoint(x, y), text, colour, image.bounds(), kTextScale);
}

void fill(PixelSurface& image, int x, int y, int w, int h, CColor c) {
    image.fill(CRect(x, y, x + w, y + h), c);
}

void blend(PixelSurface& image, int x, int y, CColor c, float alpha) {
    const CColor old = image.pixel(x, y);
    auto mix = [alpha](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>(static_cast<float>(a) * (1.0f - alpha) +
                                    static_cast<float>(b) * alpha + 0.5f);
    };
    image.setPixel(x, y, {mix(old.red, c.red), mix(old.green, c.green), mix(old.blue, c.blue), 0});
}

// Dark for silence and bright for the loudest: black through indigo, crimson and orange to
// pale yellow, so that a notch reads as a dark band against the lit noise.
CColor heat(float t) {
    static constexpr struct {
        float at;
        CColor c;
    } stops[] = {{0.00f, {0, 0, 4, 0}},      {0.18f, {32, 12, 74, 0}},   {0.38f, {106, 23, 110, 0}},
                 {0.58f, {186, 50, 80, 0}},  {0.76f, {240, 113, 33, 0}}, {0.90f, {250, 196, 48, 0}},
                 {1.00f, {252, 252, 196, 0}}};
    // Levels beyond the scale take the end colours, so callers need not limit them.
    t = std::clamp(t, 0.0f, 1.0f);
    for (std::size_t i = 1; i < std::size(stops); ++i) {
        if (t <= stops[i].at) {
            // t = 0.28 lies halfway from 0.18 to 0.38, so red is 69, between 32 and 106. The
            // subtraction in mix is done in int before scaling, so a channel that falls between
            // stops works too.
            const float u = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
            auto mix = [u](uint8_t a, uint8_t b) {
                return static_cast<uint8_t>(a + (b - a) * u + 0.5f);
            };
            const CColor a = stops[i - 1].c, b = stops[i].c;
            return {mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), 0};
        }
    }
    return stops[std::size(stops) - 1].c;
}

// %g drops trailing zeros: 16000 reads "16k" and 2500 reads "2.5k".
std::string hzLabel(double hz) {
    char text[16];
    if (hz >= 1000.0)
        std::snprintf(text, sizeof text, "%gk", hz / 1000.0);
    else
        std::snprintf(text, sizeof text, "%.0f", hz);
    return text;
}

// The decimals follow the tick spacing, not the value: step 0.05 shows two, 0.5 shows one and 15
// shows none, so labels along one axis match.
std::string secondsLabel(double t, double step) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", step < 0.1 ? 2 : step < 1.0 ? 1 : 0, t);
    return text;
}

// The row, from the top of the plot, at which a frequency lies.
double rowAt(double hz, int sampleRate) {
    const double top = maxHz(sampleRate);
    const double bottom = std::min(kMinHz, top / 2.0);
    return kPlotHeight * std::log(hz / top) / std::log(bottom / top);
}

void drawFrequencyAxis(PixelSurface& image, int top, int sampleRate) {
    // Octave steps, labelled as the usual octave-band centres 31, 63, 125 ... 16k.
    for (double hz = 31.25; hz <= maxHz(sampleRate); hz *= 2.0) {
        const double row = rowAt(hz, sampleRate);
        // Skips an octave line that falls outside the plot, as 31.25 Hz does if the lowest row
        // lies above it.
        if (row < 0.0 || row > kPlotHeight) continue;
        const int y = top + static_cast<int>(std::lround(row));
        // Blending every third pixel gives a dotted line that leaves the spectrum visible beneath.
        for (int x = kLeft; x < kLeft + kPlotWidth; x += 3)
            blend(image, x, y, kWhite, 0.22f);
        fill(image, kLeft - 6, y, 6, 1, kDim);
        // Rounding half away from zero turns 62.5 into 63, and 31.25 becomes 31.
        const double shown = hz < 100.0 ? std::round(hz) : hz >= 1000.0 ? hz : std::floor(hz);
        const std::string label = hzLabel(shown);
        drawText(image, kLeft - 10 - textWidth(label), y - textHeight() / 2, label, kText);
    }
    drawText(image, kLeft - 10 - textWidth("Hz"), top - textHeight() - 8, "Hz", kDim);
}

void drawTimeAxis(PixelSurface& image, int y, double seconds) {
    static constexpr double steps[] = {0.01, 0.02, 0.05, 0.1,  0.2,  0.5,  1.0,   2.0,   5.0,  10.0,
                                       15.0, 30.0, 60.0, 120., 300., 600., 1200., 1800., 3600.};
    // Zero length would divide by zero, so any positive scale serves; only the tick at 0 is then
    // drawn.
    const double pxPerSecond = seconds > 0.0 ? kPlotWidth / seconds : kPlotWidth;
    double step = steps[std::size(steps) - 1];
    for (double s : steps) {
        // Takes the smallest step that keeps ticks at least 80 pixels apart. At 20 pixels a
        // second, 2 s gives 40 and 5 s gives 100, so 5 is chosen; if none is wide enough the
        // longest step stays.
        if (s * pxPerSecond >= 80.0) {
            step = s;
            break;
        }
    }
    for (int i = 0;; ++i) {
        // Multiplying rather than adding the step each time keeps rounding errors from building
        // up, and the small tolerance below lets a tick exactly at the end through.
        const double t = i * step;
        if (t > seconds + 1e-9) break;
        const int x = kLeft + static_cast<int>(std::lround(t * pxPerSecond));
        fill(image, x, y, 1, 6, kDim);
        const std::string label = secondsLabel(t, step);
        int lx = x - textWidth(label) / 2;
        // Centred labels at either end would run off the picture, so they are moved inside it.
        lx = std::clamp(lx, 0, image.width() - textWidth(label));
        drawText(image, lx, y + 10, label, kText);
        if (seconds <= 0.0) break;
    }
    const std::string caption = "seconds";
    drawText(image, kLeft + kPlotWidth - textWidth(caption), y + 10 + textHeight() + 8, caption,
             kDim);
}

void drawLegend(PixelSurface& image, int y) {
    const int w = 160, h = 10;
    const std::string hi = "0 dB", lo = std::to_string(-static_cast<int>(kRangeDb));
    // Laid out leftwards from the right margin: the label, an 8-pixel gap, then the bar. Dividing
    // by w - 1 below makes the bar's last column the full-scale colour.
    const int x = imageWidth() - kRight - textWidth(hi) - 8 - w;
    for (int i = 0; i < w; ++i)
        fill(image, x + i, y, 1, h, heat(static_cast<float>(i) / (w - 1)));
    drawText(image, x - 8 - textWidth(lo), y, lo, kDim);
    drawText(image, x + w + 8, y, hi, kDim);
}

// Plain pointers without a destructor, so savePng() has to release them on success and failure
// alike.
struct PngFile {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// libpng reports errors by long jump; nothing with a destructor lives in this frame.
bool writePngRows(PngFile& f, const PixelSurface& image) {
    // setjmp returns 0 on the first pass. If a libpng call below fails, control comes back here
    // with a nonzero value and the function reports false.
    if (setjmp(png_jmpbuf(f.png))) return false;
    png_init_io(f.png, f.file);
    png_set_IHDR(f.png, f.info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(f.png, f.info);
    // Rows are handed over straight from the surface's buffer, three bytes a pixel with no padding
    // between rows.
    for (int y = 0; y < image.height(); ++y)
        png_write_row(f.png, &image.rgb()[static_cast<std::size_t>(y) *
                                          static_cast<std::size_t>(image.width()) * 3]);
    png_write_end(f.png, nullptr);
    return true;
}

// path is where the bytes go; target appears only in messages, so the user sees the name they
// asked for.
void savePng(const PixelSurface& image, const std::string& path, const std::string& target) {
    PngFile f;
    f.file = std::fopen(path.c_str(), "wb");
    if (!f.file) throw RenderError(target + ": cannot write: " + std::strerror(errno));
    f.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (f.png) f.info = png_create_info_struct(f.png);
    // info stays null if either libpng structure could not be made, so this one test covers both.
    // Cleanup and fclose come before the throw, and a failed close counts as a failed write.
    const bool ok = f.info && writePngRows(f, image);
    png_destroy_write_struct(&f.png, &f.info);
    const bool closed = std::fclose(f.file) == 0;
    if (!ok || !closed) throw RenderError(target + ": cannot write the picture (disk full?)");
}

} // namespace

void writeSpectrogram(PendingFile& file, const std::vector<SpectrogramPanel>& panels) {
    const int count = static_cast<int>(panels.size());
    PixelSurface image(imageWidth(), imageHeight(count), kBackground);

    // One peak over all panels, so equal colours mean equal power and input and output can be
    // compared by eye.
    float peak = 0.0f;
    for (const SpectrogramPanel& p : panels)
        for (float v : p.spectra->power())
            peak = std::max(peak, v);
    // The scale follows the loudest cell down to -120 dB and no further, so that silence
    // draws black rather than as its own loudest cell.
    const float peakDb = std::max(10.0f * std::log10(std::max(peak, 1e-30f)), -120.0f);

    for (int i = 0; i < count; ++i) {
        const SpectrumRecorder& s = *panels[static_cast<std::size_t>(i)].spectra;
        const int top = plotTop(i);
        for (int col = 0; col < kPlotWidth; ++col) {
            const float* cells = &s.power()[static_cast<std::size_t>(col) * kPlotHeight];
            for (int row = 0; row < kPlotHeight; ++row) {
                // The 1e-30 floor keeps the logarithm finite for empty cells, at -300 dB.
                const float db = 10.0f * std::log10(std::max(cells[row], 1e-30f));
                // The peak maps to 1 and a cell kRangeDb below it to 0; halfway down the range
                // gives 0.5, and anything lower is clamped to black by heat().
                image.setPixel(kLeft + col, top + row, heat(1.0f - (peakDb - db) / kRangeDb));
            }
        }
        drawText(image, kLeft, top - textHeight() - 10, panels[static_cast<std::size_t>(i)].title,
                 kText);
        drawFrequencyAxis(image, top, s.sampleRate());
    }
    // The legend and the time axis are drawn once for the whole picture. The axis takes its length
    // from the first panel, so panels are expected to cover the same time.
    if (count > 0) {
        drawLegend(image, plotTop(0) - textHeight() - 10);
        const SpectrumRecorder& s = *panels[0].spectra;
        drawTimeAxis(image, plotTop(count - 1) + kPlotHeight,
                     static_cast<double>(s.totalFrames()) / s.sampleRate());
    }
    savePng(image, file.temp(), file.target());
}

// Draws many recordings as small tiles on one sheet, again against a shared peak. It averages
// power rather than decibels, and needs recorders on which finish() has been called.
void writeGallery(PendingFile& file, const std::vector<SpectrogramPanel>& tiles,
                  const std::string& caption) {
    using namespace gallery;
    const int count = static_cast<int>(tiles.size());
    PixelSurface image(gallery::imageWidth(), gallery::imageHeight(count), kBackground);
    // Each pixel is the mean power of the plot cells it covers, so a narrow notch still shows.
    constexpr int kAcross = kPlotWidth / kTileWidth, kDown = kPlotHeight / kTileHeight;
    std::vector<std::vector<float>> cells;
    float peak = 0.0f;
    for (const SpectrogramPanel& t : tiles) {
        std::vector<float>& c = cells.emplace_back(std::size_t{kTileWidth} * kTileHeight, 0.0f);
        const std::vector<float>& power = t.spectra->power();
        // Each cell adds its share to the tile pixel covering it. Were both factors 4, column 9
        // and row 6 would land in tile column 2, row 1. The index stays in range because the
        // plot's sides are meant to be whole multiples of the tile's.
        for (int col = 0; col < kPlotWidth; ++col)
            for (int row = 0; row < kPlotHeight; ++row)
                c[static_cast<std::size_t>(col / kAcross * kTileHeight + row / kDown)] +=
                    power[static_cast<std::size_t>(col) * kPlotHeight +
                          static_cast<std::size_t>(row)] /
                    (kAcross * kDown);
        // The peak is taken after averaging, so the brightest tile pixel reaches the top of the
        // scale; single cells may have been louder.
        for (float v : c)
            peak = std::max(peak, v);
    }
    const float peakDb = std::max(10.0f * std::log10(std::max(peak, 1e-30f)), -120.0f);
    for (int i = 0; i < count; ++i) {
        const std::vector<float>& c = cells[static_cast<std::size_t>(i)];
        const int left = tileLeft(i), top = tileTop(i);
        for (int x = 0; x < kTileWidth; ++x)
            for (int y = 0; y < kTileHeight; ++y) {
                const float db =
                    10.0f *
                    std::log10(std::max(c[static_cast<std::size_t>(x * kTileHeight + y)], 1e-30f));
                image.setPixel(left + x, top + y, heat(1.0f - (peakDb - db) / kRangeDb));
            }
        drawText(image, left, top - textHeight() - 6, tiles[static_cast<std::size_t>(i)].title,
                 kText);
    }
    drawText(image, kMargin, image.height() - kFooter + 6, caption, kDim);
    savePng(image, file.temp(), file.target());
}
