// The module's pictures are decoded once and shared by every editor of every instance, however
// many threads create them at once, and freed with the last bitmap that uses them.
#include "platform/gui/BmpFile.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/ModuleResources.h"

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
