/*
 * Gives each bitmap its 1x picture and, where they exist, versions at higher resolutions, falling
 * back to 1x otherwise. Pictures from resources are decoded once and shared between bitmaps
 * through a table of weak pointers, so they live only as long as something uses them. Finer
 * versions are looked up on first request and can be dropped and decoded again.
 */
#include "CBitmap.h"

#include "BmpFile.h"
#include "ModuleResources.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace {

// Hosts create instances from whichever thread they like, several at once; creation is never on
// the audio path, so a lock is fine here.
std::mutex decodedMutex;
// Hands out the table unlocked, so callers must hold decodedMutex while they use it.
std::map<int32_t, std::weak_ptr<const PixelSurface>>& decodedResources() {
    static std::map<int32_t, std::weak_ptr<const PixelSurface>> decoded;
    return decoded;
}

std::shared_ptr<const PixelSurface> sharedResource(int32_t resourceId) {
    // Held through the decoding too, so two threads asking for one id do not both decode it.
    const std::lock_guard lock(decodedMutex);
    std::weak_ptr<const PixelSurface>& slot = decodedResources()[resourceId];
    if (auto shared = slot.lock()) return shared;
    auto decoded = std::make_shared<const PixelSurface>(decodeBmp(findModuleBitmap(resourceId)));
    slot = decoded;
    return decoded;
}

// A 40 by 20 picture needs exactly 80 by 40 at 2. The width test keeps an empty variant from
// matching an empty picture.
bool fits(const PixelSurface& variant, const PixelSurface& picture, int32_t resolution) {
    return variant.width() > 0 && variant.width() == picture.width() * resolution &&
           variant.height() == picture.height() * resolution;
}

} // namespace

CBitmap::CBitmap(int32_t resourceId)
    : picture_(sharedResource(resourceId)), resourceId_(resourceId) {}

CBitmap::CBitmap(PixelSurface picture, PixelSurface twice, PixelSurface thrice)
    : picture_(std::make_shared<const PixelSurface>(std::move(picture))) {
    PixelSurface* given[] = {&twice, &thrice};
    for (int32_t resolution = 2; resolution <= kMaxVariant; ++resolution) {
        const auto at = static_cast<std::size_t>(resolution - 2);
        // Marked even when the picture does not fit, so variant() does not go looking for a
        // resource.
        looked_[at] = true;
        if (fits(*given[at], *picture_, resolution))
            variants_[at] = std::make_shared<const PixelSurface>(std::move(*given[at]));
    }
}

const PixelSurface* CBitmap::variant(int32_t resolution) const {
    if (resolution < 2 || resolution > kMaxVariant) return nullptr;
    const auto at = static_cast<std::size_t>(resolution - 2);
    if (!looked_[at] && resourceId_ != 0) {
        // Set before the outcome is known, so a missing variant is tried only once.
        looked_[at] = true;
        auto decoded = sharedResource(variantResourceId(resourceId_, resolution));
        // A module without the variant, or with one of another size, draws the 1x picture.
        if (fits(*decoded, *picture_, resolution)) variants_[at] = std::move(decoded);
    }
    return variants_[at].get();
}

int32_t CBitmap::variantFor(int32_t resolution) const {
    return variant(resolution) ? resolution : 1;
}

// The reference may dangle after releaseVariants() or once the bitmap is gone, so fetch it afresh
// for each use.
const PixelSurface& CBitmap::pixels(int32_t resolution) const {
    const PixelSurface* finer = variant(resolution);
    return finer ? *finer : *picture_;
}

void CBitmap::releaseVariants() {
    if (resourceId_ == 0) return; // nothing to decode them from again
    variants_ = {};
    looked_ = {};
}

void CBitmap::forget() {
    // The bitmap must come from new, and the caller may not touch it after its last reference is
    // dropped.
    if (--references_ <= 0) delete this;
}

long CBitmap::resourceUsers(int32_t resourceId) {
    const std::lock_guard lock(decodedMutex);
    const auto& decoded = decodedResources();
    // find() rather than [], which would add an entry for an id nobody has loaded.
    const auto found = decoded.find(resourceId);
    return found == decoded.end() ? 0 : found->second.use_count();
}
