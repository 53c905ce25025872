// The toolkit's pictures: the module's bitmaps are decoded once and shared by every editor of
// every instance, however many threads create them at once, and freed with the last bitmap that
// uses them; and the one bitmap font, drawn at any size.
#include "platform/gui/BitmapFont.h"
#include "platform/gui/BmpFile.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/ModuleResources.h"

#include <gtest/gtest.h>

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

} // namespace
