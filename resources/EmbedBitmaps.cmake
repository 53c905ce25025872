# Writes a C++ source that carries BMP files as the module's bitmap resources, so that the
# plug-in needs no file at run time.
#   cmake -DOUTPUT=out.cpp -DBITMAPS="128=/path/a.bmp,130=/path/b.bmp" -P EmbedBitmaps.cmake
string(REPLACE "," ";" BITMAPS "${BITMAPS}")
set(arrays "")
set(cases "")
foreach(entry IN LISTS BITMAPS)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 id)
  list(GET pair 1 path)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "constexpr uint8_t kBitmap${id}[] = {\n${bytes}};\n")
  string(APPEND cases "    case ${id}:\n        return kBitmap${id};\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by EmbedBitmaps.cmake from the BMP files in resources/; do not edit.
#include \"platform/gui/ModuleResources.h\"

namespace {
${arrays}} // namespace

std::span<const uint8_t> findModuleBitmap(int32_t resourceId) {
    switch (resourceId) {
${cases}    default:
        return {};
    }
}
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
