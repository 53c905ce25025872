// Paints the live program's icon at the sizes desktop menus and launchers ask for, in the
// layout of the freedesktop icon theme, so that the folder installs as it is.
//   swirlgate-icons FOLDER NAME   writes FOLDER/hicolor/SIZExSIZE/apps/NAME.png
#include "PanelArt.h"
#include "platform/gui/PngFile.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: swirlgate-icons FOLDER NAME\n");
        return 2;
    }
    // 16 to 32 for menus and panels, 48 and 64 for launchers, 128 and 256 for software centres.
    constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
    for (const int size : kSizes) {
        const std::string side = std::to_string(size);
        const std::filesystem::path folder =
            std::filesystem::path(argv[1]) / "hicolor" / (side + "x" + side) / "apps";
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        std::string error;
        if (made ||
            !savePng(paintIcon(size), (folder / (std::string(argv[2]) + ".png")).string(), error)) {
            std::fprintf(stderr, "swirlgate-icons: %s\n",
                         made ? ("cannot make " + folder.string()).c_str() : error.c_str());
            return 2;
        }
    }
    return 0;
}
