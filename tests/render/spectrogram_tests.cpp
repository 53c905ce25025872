// The spectrogram is read back as a user would look at it: where the light is.
#include "PngRead.h"
#include "RenderTestSupport.h"

#include "Spectrogram.h"

using namespace rendertest;
namespace sg = spectrogram;

namespace {

class SpectrogramPicture : public TempDirTest {};

// The plot of one panel as brightness values, column by column.
std::vector<int> plot(const Picture& pic, int panel) {
    std::vector<int> cells;
    for (int x = 0; x < sg::kPlotWidth; ++x)
        for (int y = 0; y < sg::kPlotHeight; ++y)
            cells.push_back(pic.brightness(sg::kLeft + x, sg::plotTop(panel) + y));
    return cells;
}

TEST_F(SpectrogramPicture, ToneLightsItsRowAndCompareShowsInputAboveOutput) {
    // Half a second gets one slice per column; a minute gets several, averaged.
    struct Case {
        int rate;
        double seconds;
    } cases[] = {{44100, 0.5}, {8000, 60.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.seconds) + " s");
        Audio tone;
        tone.rate = c.rate;
        const auto frames = static_cast<std::size_t>(c.rate * c.seconds);
        tone.channels.assign(2, std::vector<float>(frames));
        for (std::size_t i = 0; i < frames; ++i)
            tone.channels[0][i] = tone.channels[1][i] = static_cast<float>(
                0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / c.rate));
        ASSERT_TRUE(writeAudio(dir / "tone.wav", tone));

        // Dry, the output is the input, so both panels must show the same picture.
        const Outcome run = runTool(
            {"--set", "Mix=0", "--compare", "--spectrogram", "both.png", "tone.wav", "dry.wav"},
            dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("wrote dry.wav and both.png"), std::string::npos) << run.err;
        const Picture both = readPng((dir / "both.png").string());
        ASSERT_EQ(both.width, sg::imageWidth());
        ASSERT_EQ(both.height, sg::imageHeight(2));
        EXPECT_EQ(plot(both, 0), plot(both, 1));

        int toneRow = 0;
        for (int r = 0; r < sg::kPlotHeight; ++r)
            if (std::abs(std::log(sg::rowHz(r, c.rate) / 1000.0)) <
                std::abs(std::log(sg::rowHz(toneRow, c.rate) / 1000.0)))
                toneRow = r;
        // Away from the ends, where the window reaches past the file, every column is brightest
        // at the tone. Columns on the octave grid lines are left out.
        for (int x = 100; x < sg::kPlotWidth - 100; ++x) {
            if (x % 3 == 0) continue;
            int brightest = 0;
            for (int y = 0; y < sg::kPlotHeight; ++y)
                if (both.brightness(sg::kLeft + x, sg::plotTop(0) + y) >
                    both.brightness(sg::kLeft + x, sg::plotTop(0) + brightest))
                    brightest = y;
            ASSERT_LE(std::abs(brightest - toneRow), 1) << "column " << x;
        }

        // Without --compare there is the output alone, drawn as in the lower panel.
        ASSERT_EQ(
            runTool({"--set", "Mix=0", "--spectrogram", "out.png", "tone.wav", "dry.wav"}, dir)
                .status,
            0);
        const Picture single = readPng((dir / "out.png").string());
        ASSERT_EQ(single.height, sg::imageHeight(1));
        EXPECT_EQ(plot(single, 0), plot(both, 1));
    }
}

TEST_F(SpectrogramPicture, TheSweepDarkensTheOutputPanel) {
    // Noise lights every row of the input; the swept notches cut dark holes into the output.
    const Audio noise = testTone(44100, 1.0, 2);
    ASSERT_TRUE(writeAudio(dir / "noise.wav", noise));
    // The fresh program's sweep: four stages between the widest bounds, no resonance.
    const Outcome run =
        runTool({"--set", "Resonance=0", "--set", "Min-Freq=0", "--set", "Max-Freq=1", "--set",
                 "Lfo-Freq=0.5", "--set", "Num Filter=1", "--set", "Mix=1", "--compare",
                 "--spectrogram", "sweep.png", "noise.wav", "wet.wav"},
                dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture pic = readPng((dir / "sweep.png").string());
    ASSERT_EQ(pic.height, sg::imageHeight(2));
    const std::vector<int> in = plot(pic, 0), out = plot(pic, 1);
    int darker = 0;
    for (std::size_t i = 0; i < in.size(); ++i)
        if (out[i] + 100 < in[i]) ++darker;
    // About one cell in ten lies in a notch; a picture that missed them would show none.
    EXPECT_GT(darker, static_cast<int>(in.size() / 20)) << darker;
}

TEST_F(SpectrogramPicture, SilenceIsDark) {
    Audio silence;
    silence.rate = 48000;
    silence.channels.assign(2, std::vector<float>(9600, 0.0f));
    ASSERT_TRUE(writeAudio(dir / "silence.wav", silence));
    const Outcome run = runTool({"--plugin", SWIRLGATE_PROBE_PATH, "--compare", "--spectrogram",
                                 "silence.png", "silence.wav", "out.wav"},
                                dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture pic = readPng((dir / "silence.png").string());
    ASSERT_EQ(pic.height, sg::imageHeight(2));
    for (int panel = 0; panel < 2; ++panel)
        for (int v : plot(pic, panel))
            ASSERT_LT(v, 200) << "panel " << panel; // the octave lines, no more
}

// The README's gallery: a tile for each of the 32 shipped programs, each under its title, and no
// two alike, as no two programs sound alike.
TEST_F(SpectrogramPicture, GalleryShowsEveryProgramDifferently) {
    const Outcome run = runProgram(SWIRLGATE_GALLERY_TOOL, {"presets.png"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture pic = readPng((dir / "presets.png").string());
    ASSERT_EQ(pic.width, gallery::imageWidth());
    ASSERT_EQ(pic.height, gallery::imageHeight(32));
    std::vector<std::vector<uint8_t>> tiles;
    for (int t = 0; t < 32; ++t) {
        SCOPED_TRACE(t);
        std::vector<uint8_t>& tile = tiles.emplace_back();
        for (int y = gallery::tileTop(t); y < gallery::tileTop(t) + gallery::kTileHeight; ++y) {
            const auto row = (static_cast<std::size_t>(y) * static_cast<std::size_t>(pic.width) +
                              static_cast<std::size_t>(gallery::tileLeft(t))) *
                             3;
            tile.insert(tile.end(), pic.rgb.begin() + static_cast<std::ptrdiff_t>(row),
                        pic.rgb.begin() +
                            static_cast<std::ptrdiff_t>(row + 3 * gallery::kTileWidth));
        }
        // The test signal lights most of the plot: its bottom row is bright.
        EXPECT_GT(pic.brightness(gallery::tileLeft(t) + gallery::kTileWidth / 2,
                                 gallery::tileTop(t) + gallery::kTileHeight - 2),
                  300);
        // Text in the title strip above it.
        int lit = 0;
        for (int y = gallery::tileTop(t) - gallery::kTitle; y < gallery::tileTop(t); ++y)
            for (int x = gallery::tileLeft(t); x < gallery::tileLeft(t) + 60; ++x)
                lit += pic.brightness(x, y) > 500;
        EXPECT_GT(lit, 20);
        for (int other = 0; other < t; ++other)
            EXPECT_NE(tile, tiles[static_cast<std::size_t>(other)]) << "like tile " << other;
    }

    const Outcome bad = runProgram(SWIRLGATE_GALLERY_TOOL,
                                   {"--plugin", SWIRLGATE_NOT_A_PLUGIN_PATH, "bad.png"}, dir);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.errLines().size(), 1u) << bad.err;
    EXPECT_FALSE(fs::exists(dir / "bad.png"));
}

} // namespace
