# 32-bit Windows, the plug-in's original target.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW-w64.cmake)

# The x87 unit keeps intermediates at 80 bits and rounds them when it spills, so the same
# single-precision engine would sound a little different from the 64-bit builds. SSE2 is the
# baseline of every processor that runs a current host; wider sets only by run-time dispatch.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
