#include "CBitmap.h"

#include "BmpFile.h"
#include "ModuleResources.h"

#include <utility>

CBitmap::CBitmap(int32_t resourceId) : picture_(decodeBmp(findModuleBitmap(resourceId))) {}

CBitmap::CBitmap(PixelSurface picture) : picture_(std::move(picture)) {}

void CBitmap::forget() {
    if (--references_ <= 0) delete this;
}
