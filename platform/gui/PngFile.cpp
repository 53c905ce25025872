/*
 * Writes a picture to disk as an 8-bit RGB PNG through libpng's simplified API, turning an empty
 * picture, a failed open, a failed write or a failed close into false and a message.
 */
#include "PngFile.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
} // namespace

bool savePng(const PixelSurface& picture, const std::string& path, std::string& error) {
    if (picture.width() == 0 || picture.height() == 0) {
        error = "nothing to save: the picture is empty";
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width());
    image.height = static_cast<png_uint_32>(picture.height());
    image.format = PNG_FORMAT_RGB;
    const bool ok = png_image_write_to_stdio(&image, file.get(), 0, picture.rgb().data(),
                                             picture.width() * 3, nullptr) != 0;
    if (!ok) error = "cannot write " + path + ": " + image.message;
    png_image_free(&image);
    // Closing flushes buffered bytes, so a full disk may show up first here. release() gives up
    // ownership, which keeps FileCloser from closing twice, and the test of ok keeps libpng's more
    // exact message.
    if (std::fclose(file.release()) != 0 && ok) {
        error = "cannot write " + path;
        return false;
    }
    return ok;
}
