#include "CBitmap.h"

#include "BmpFile.h"
#include "ModuleResources.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

// Hosts create instances from whichever thread they like, several at once; creation is never on
// the audio path, so a lock is fine here.
std::mutex decodedMutex;
std::map<int32_t, std::weak_ptr<const PixelSurface>>& decodedResources() {
    static std::map<int32_t, std::weak_ptr<const PixelSurface>> decoded;
    return decoded;
}

std::shared_ptr<const PixelSurface> sharedResource(int32_t resourceId) {
    const std::lock_guard lock(decodedMutex);
    std::weak_ptr<const PixelSurface>& slot = decodedResources()[resourceId];
    if (auto shared = slot.lock()) return shared;
    auto decoded = std::make_shared<const PixelSurface>(decodeBmp(findModuleBitmap(resourceId)));
    slot = decoded;
    return decoded;
}

} // namespace

CBitmap::CBitmap(int32_t resourceId) : picture_(sharedResource(resourceId)) {}

CBitmap::CBitmap(PixelSurface picture)
    : picture_(std::make_shared<const PixelSurface>(std::move(picture))) {}

void CBitmap::forget() {
    if (--references_ <= 0) delete this;
}

long CBitmap::resourceUsers(int32_t resourceId) {
    const std::lock_guard lock(decodedMutex);
    const auto& decoded = decodedResources();
    const auto found = decoded.find(resourceId);
    return found == decoded.end() ? 0 : found->second.use_count();
}
