# Writes a C++ source that carries the preset list as text, so that the plug-in needs no file
# at run time and every target (cross-built ones too) is made from the one list.
#   cmake -DINPUT=presets.txt -DOUTPUT=out.cpp -P EmbedPresetList.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.new" "// Made by EmbedPresetList.cmake from resources/presets.txt; do not edit.
#include <string_view>

namespace {
constexpr char kText[] = {
${bytes}};
} // namespace

std::string_view shippedPresetList() {
    return {kText, sizeof kText};
}
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
