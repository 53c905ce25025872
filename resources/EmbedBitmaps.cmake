# Writes a C++ source that carries BMP files as the module's bitmap resources, so that the
# plug-in needs no file at run time. The assembler copies each file in as it is (.incbin):
# megabytes of pictures as C++ array text would take the compiler minutes.
#   cmake -DOUTPUT=out.cpp -DBITMAPS="128=/path/a.bmp,2128=/path/a@2x.bmp" -P EmbedBitmaps.cmake
string(REPLACE "," ";" BITMAPS "${BITMAPS}")
set(assembly "")
set(declarations "")
set(cases "")
foreach(entry IN LISTS BITMAPS)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 id)
  list(GET pair 1 path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "EmbedBitmaps: no ${path}")
  endif()
  string(REPLACE "\\" "\\\\" quoted "${path}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  set(name swirlgateBitmap${id})
  string(APPEND assembly "    .balign 16\n    .globl ${name}\n    .hidden ${name}\n${name}:\n"
                         "    .incbin \\\"${quoted}\\\"\n"
                         "    .globl ${name}End\n    .hidden ${name}End\n${name}End:\n")
  string(APPEND declarations "extern const uint8_t ${name}[], ${name}End[];\n")
  string(APPEND cases "    case ${id}:\n        return {${name}, ${name}End};\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by EmbedBitmaps.cmake from the BMP files in resources/; do not edit.
#include \"platform/gui/ModuleResources.h\"

#include <cstdint>
")
# One string literal per line of assembly.
string(REPLACE "\n" ";" lines "    .pushsection .rodata.swirlgate_bitmaps, \\\"a\\\"\n${assembly}    .popsection")
set(literal "")
foreach(line IN LISTS lines)
  string(APPEND literal "    \"${line}\\n\"\n")
endforeach()
file(APPEND "${OUTPUT}.new" "
asm(
${literal});

extern \"C\" {
${declarations}}

std::span<const uint8_t> findModuleBitmap(int32_t resourceId) {
    switch (resourceId) {
${cases}    default:
        return {};
    }
}
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
