// The toolkit's pictures: the module's bitmaps and their 2x and 3x variants are decoded once and
// shared by every editor of every instance, however many threads create them at once, and freed
// with the last bitmap that uses them; and the one bitmap font, at any size and in its faces for
// denser screens.
#include "platform/gui/BitmapFont.h"
#include "platform/gui/BmpFile.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/ModuleResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kBackground = 128, kHandle = 130;

TEST(SharedBitmap, OneDecodedPicturePerResourceLookingAsBefore) {
    CBitmap* first = new CBitmap(kBackground);
    CBitmap* second = new CBitmap(kBackground);
    CBitmap* handle = new CBitmap(kHandle);
    EXPECT_EQ(&first->pixels(), &second->pixels());
    EXPECT_NE(&first->pixels(), &handle->pixels());
    EXPECT_EQ(CBitmap::resourceUsers(kBackground), 2);
    EXPECT_EQ(CBitmap::resourceUsers(kHandle), 1);
    // What a host and the views see is the picture the resource holds, as when each bitmap
    // decoded its own.
    EXPECT_EQ(second->pixels(), decodeBmp(findModuleBitmap(kBackground)));
    EXPECT_EQ(second->getWidth(), 279);
    EXPECT_EQ(second->getHeight(), 588);
    EXPECT_EQ(handle->pixels(), decodeBmp(findModuleBitmap(kHandle)));

    // Views' references do not count as users of their own: only bitmap objects do.
    first->remember();
    first->forget();
    first->forget();
    EXPECT_EQ(CBitmap::resourceUsers(kBackground), 1);
    second->forget();
    handle->forget();
    EXPECT_EQ(CBitmap::resourceUsers(kBackground), 0);
    EXPECT_EQ(CBitmap::resourceUsers(kHandle), 0);

    // Once freed, the next user decodes it afresh, whole.
    CBitmap* again = new CBitmap(kBackground);
    EXPECT_EQ(CBitmap::resourceUsers(kBackground), 1);
    EXPECT_EQ(again->pixels(), decodeBmp(findModuleBitmap(kBackground)));
    again->forget();
}

TEST(SharedBitmap, InstancesCreatedOnManyThreadsAtOnceShareOnePicture) {
    constexpr int kThreads = 8, kEach = 40;
    std::vector<std::vector<CBitmap*>> made(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kEach; ++i)
                made[static_cast<std::size_t>(k)].push_back(new CBitmap(kBackground));
            // Some go again while others are still being made.
            for (int i = 0; i < kEach / 2; ++i) {
                made[static_cast<std::size_t>(k)].back()->forget();
                made[static_cast<std::size_t>(k)].pop_back();
            }
        });
    for (auto& t : threads)
        t.join();
    const PixelSurface* shared = &made[0][0]->pixels();
    for (const auto& list : made)
        for (const CBitmap* b : list)
            EXPECT_EQ(&b->pixels(), shared);
    EXPECT_EQ(CBitmap::resourceUsers(kBackground), kThreads * kEach / 2);
    for (const auto& list : made)
        for (CBitmap* b : list)
            b->forget();
    EXPECT_EQ(CBitmap::resourceUsers(kBackground), 0);
}

TEST(SharedBitmap, VariantsAreDecodedAtFirstUseAndSharedLikeThePicture) {
    CBitmap* first = new CBitmap(kBackground);
    CBitmap* second = new CBitmap(kBackground);
    const int32_t twice = variantResourceId(kBackground, 2),
                  thrice = variantResourceId(kBackground, 3);
    EXPECT_EQ(twice, 2128);
    EXPECT_EQ(CBitmap::resourceUsers(twice), 0); // nothing finer until a window asks
    EXPECT_EQ(first->variantFor(2), 2);
    EXPECT_EQ(&first->pixels(2), &second->pixels(2));
    EXPECT_EQ(CBitmap::resourceUsers(twice), 2);
    EXPECT_EQ(CBitmap::resourceUsers(thrice), 0);
    EXPECT_EQ(first->pixels(2), decodeBmp(findModuleBitmap(twice)));
    EXPECT_EQ(first->pixels(2).width(), 558);
    EXPECT_EQ(first->pixels(3).width(), 837);
    EXPECT_EQ(first->pixels(3).height(), 1764);
    EXPECT_EQ(&first->pixels(1), &first->pixels());
    // Width and height stay the panel's, whichever variant is drawn.
    EXPECT_EQ(first->getWidth(), 279);
    // A closed window's bitmap lets its variants go; the last one frees them.
    first->releaseVariants();
    EXPECT_EQ(CBitmap::resourceUsers(twice), 1);
    second->forget();
    EXPECT_EQ(CBitmap::resourceUsers(twice), 0);
    EXPECT_EQ(CBitmap::resourceUsers(thrice), 0);
    EXPECT_EQ(first->pixels(2).width(), 558); // decoded again when asked again
    first->forget();
    EXPECT_EQ(CBitmap::resourceUsers(twice), 0);

    const CBitmap* handle = new CBitmap(kHandle);
    EXPECT_EQ(handle->pixels(2), decodeBmp(findModuleBitmap(variantResourceId(kHandle, 2))));
    EXPECT_EQ(handle->pixels(3).width(), 60);
    const_cast<CBitmap*>(handle)->forget();

    // No such variant, or one of the wrong size: the 1x picture stands in, drawn repeated.
    CBitmap* none = new CBitmap(4242);
    EXPECT_EQ(none->getWidth(), 0);
    EXPECT_EQ(none->variantFor(2), 1);
    none->forget();
    CBitmap* odd = new CBitmap(PixelSurface(4, 3), PixelSurface(8, 7), PixelSurface(12, 9));
    EXPECT_EQ(odd->variantFor(2), 1);
    EXPECT_EQ(odd->variantFor(3), 3);
    EXPECT_EQ(odd->variantFor(4), 1);
    EXPECT_EQ(&odd->pixels(2), &odd->pixels());
    odd->forget();
}

TEST(BitmapFont, LargerScalesAreTheSameGlyphsBlownUp) {
    const BitmapFont& font = smallFont();
    const std::string text = "Hz 16k -80 dB: input_file.wav?";
    const CColor ink{200, 210, 220, 0};
    const int32_t width = font.textWidth(text);
    ASSERT_GT(width, 0);
    PixelSurface small(width + 2, font.height() + 2);
    font.drawText(small, CPoint(1, 1), text, ink, small.bounds());
    for (int32_t scale : {2, 3}) {
        EXPECT_EQ(font.textWidth(text, scale), width * scale);
        EXPECT_EQ(font.height(scale), font.height() * scale);
        PixelSurface big((width + 2) * scale, (font.height() + 2) * scale);
        font.drawText(big, CPoint(scale, scale), text, ink, big.bounds(), scale);
        int32_t inked = 0, wrong = 0;
        for (int32_t y = 0; y < big.height(); ++y)
            for (int32_t x = 0; x < big.width(); ++x) {
                inked += big.pixel(x, y) == ink ? 1 : 0;
                wrong += big.pixel(x, y) == small.pixel(x / scale, y / scale) ? 0 : 1;
            }
        EXPECT_EQ(wrong, 0) << "scale " << scale;
        EXPECT_GT(inked, 0);
    }
    // The clip holds at any scale: nothing lands right of it.
    PixelSurface clipped(width * 2, font.height(2));
    font.drawText(clipped, CPoint(0, 0), text, ink, CRect(0, 0, 7, font.height(2)), 2);
    for (int32_t y = 0; y < clipped.height(); ++y)
        for (int32_t x = 7; x < clipped.width(); ++x)
            ASSERT_NE(clipped.pixel(x, y), ink) << x << "," << y;
}

// Drawn alone, top-left at the origin, as rows of '#' and '.'.
std::vector<std::string> glyphPicture(const BitmapFont& font, char c) {
    const char text[2] = {c, 0};
    PixelSurface p(font.textWidth(text), font.height(), kWhiteCColor);
    font.drawText(p, CPoint(0, 0), text, kBlackCColor, p.bounds());
    std::vector<std::string> rows;
    for (int32_t y = 0; y < p.height(); ++y) {
        rows.emplace_back();
        for (int32_t x = 0; x < p.width(); ++x)
            rows.back() += p.pixel(x, y) == kBlackCColor ? '#' : '.';
    }
    return rows;
}

TEST(BitmapFont, FinerFacesDrawEachGlyphWithStrokesOfTheirOwnPixels) {
    const BitmapFont& font = smallFont();
    // Round parts round, square corners square, one pixel thick at 2x and two at 3x.
    EXPECT_EQ(
        glyphPicture(font.atScale(2), 'O'),
        (std::vector<std::string>{"..###...", ".#...#..", "#.....#.", "#.....#.", "#.....#.",
                                  "#.....#.", "#.....#.", ".#...#..", "..###...", "........"}));
    EXPECT_EQ(glyphPicture(font.atScale(3), '4'),
              (std::vector<std::string>{"##....##.", "##....##.", "##....##.", "##....##.",
                                        "##....##.", "##....##.", "########.", "########.",
                                        "......##.", "......##.", "......##.", "......##.",
                                        "......##.", "......##.", "........."}));
    EXPECT_EQ(&font.atScale(1), &font);
    EXPECT_EQ(&font.atScale(7), &font.atScale(3));
    // Every glyph: the factor's size, ink wherever the 1x glyph has it (at the start of each of
    // its pixels), and not the 1x glyph repeated, whose strokes are as thick as the factor.
    for (int c = 32; c < 127; ++c) {
        const char ch = static_cast<char>(c);
        if (!font.hasGlyph(ch)) continue;
        const std::vector<std::string> one = glyphPicture(font, ch);
        long oneInk = 0;
        for (const std::string& row : one)
            oneInk += std::count(row.begin(), row.end(), '#');
        ASSERT_FALSE(one.empty()) << ch;
        for (int32_t scale : {2, 3}) {
            const std::vector<std::string> finer = glyphPicture(font.atScale(scale), ch);
            ASSERT_EQ(finer.size(), one.size() * static_cast<std::size_t>(scale)) << ch;
            for (const std::string& row : finer)
                ASSERT_EQ(row.size(), one[0].size() * static_cast<std::size_t>(scale)) << ch;
            for (std::size_t y = 0; y < one.size(); ++y)
                for (std::size_t x = 0; x < one[y].size(); ++x)
                    if (one[y][x] == '#') {
                        EXPECT_EQ(finer[y * scale][x * scale], '#') << ch << " at " << scale;
                    }
            std::vector<std::string> repeated;
            for (const std::string& row : one) {
                std::string wide;
                for (char p : row)
                    wide.append(static_cast<std::size_t>(scale), p);
                repeated.insert(repeated.end(), static_cast<std::size_t>(scale), wide);
            }
            if (oneInk > 0) {
                EXPECT_NE(finer, repeated) << ch << " at " << scale;
            }
            EXPECT_EQ(font.atScale(scale).textWidth("10%"), font.textWidth("10%") * scale);
        }
    }
}

} // namespace
