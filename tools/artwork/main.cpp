// Paints the editor's two bitmaps and writes them as 24-bit BMP files.
//   swirlgate-artwork FOLDER     writes FOLDER/background.bmp and FOLDER/handle.bmp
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
    // The first failure skips the second bitmap, which is then not even painted. FOLDER must
    // exist, since ofstream creates no directories.
    const bool ok = writeFile(folder + "/background.bmp", encodeBmp(paintBackground())) &&
                    writeFile(folder + "/handle.bmp", encodeBmp(paintHandle()));
    return ok ? 0 : 2;
}
