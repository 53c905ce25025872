// Paints the editor's two bitmaps at 1x, 2x and 3x and writes them as 24-bit BMP files.
//   swirlgate-artwork FOLDER     writes FOLDER/background.bmp and FOLDER/handle.bmp, and
//                                background@2x.bmp, background@3x.bmp, handle@2x.bmp, handle@3x.bmp
#include "PanelArt.h"
#include "platform/gui/BmpFile.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {
// Reports failure on stderr itself, so the caller needs only the result.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error shows in the test below, as does a failed
    // open.
    out.close();
    if (!out) std::fprintf(stderr, "swirlgate-artwork: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: swirlgate-artwork FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const char* const suffixes[] = {".bmp", "@2x.bmp", "@3x.bmp"};
    for (int32_t scale = 1; scale <= 3; ++scale) {
        const std::string suffix = suffixes[scale - 1];
        if (!writeFile(folder + "/background" + suffix, encodeBmp(paintBackground(scale))) ||
            !writeFile(folder + "/handle" + suffix, encodeBmp(paintHandle(scale))))
            return 2;
    }
    return 0;
}
