# What a Windows user installs: the DLL, the default bank beside it and a .reg file that names
# their folder. `cmake --install build/win32 --prefix DIR` puts all three into DIR.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_folder "C:\\Program Files (x86)\\VstPlugins\\KSW Swirlgate")
else()
  set(_folder "C:\\Program Files\\VstPlugins\\KSW Swirlgate")
endif()
set(SWIRLGATE_WINDOWS_FOLDER "${_folder}" CACHE STRING
    "The folder the .reg file names as the plug-in's, where its default bank is looked for")
# The bank tool runs on the build machine, so the bank comes from the Linux build.
set(SWIRLGATE_WINDOWS_BANK "${PROJECT_SOURCE_DIR}/build/release/vst2/ksw-swirlgate-def.fxb"
    CACHE FILEPATH "The default bank to ship, as the Linux build makes it")

# .reg strings double their backslashes. A 32-bit plug-in on 64-bit Windows reads the 32-bit
# view of the registry, which regedit reaches under WOW6432Node; on 32-bit Windows that second
# key is never read. So the 32-bit file writes both and serves either system.
math(EXPR SWIRLGATE_REG_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
string(REPLACE "\\" "\\\\" _value "${SWIRLGATE_WINDOWS_FOLDER}")
set(SWIRLGATE_REG_ENTRY "\"path\"=\"${_value}\"")
set(SWIRLGATE_REG_WOW_KEY "")
set(SWIRLGATE_REG_WOW_ENTRY "")
if(SWIRLGATE_REG_BITS EQUAL 32)
  set(SWIRLGATE_REG_WOW_KEY "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\brindlemark\\Swirlgate1]")
  set(SWIRLGATE_REG_WOW_ENTRY "${SWIRLGATE_REG_ENTRY}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/swirlgate.reg.in ${CMAKE_BINARY_DIR}/swirlgate.reg
               @ONLY NEWLINE_STYLE CRLF)

install(TARGETS swirlgate LIBRARY DESTINATION . RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/swirlgate.reg DESTINATION .)
install(CODE "
  if(NOT EXISTS [[${SWIRLGATE_WINDOWS_BANK}]])
    message(FATAL_ERROR \"no default bank at ${SWIRLGATE_WINDOWS_BANK}: build the Linux release \"
                        \"first (cmake --preset release && cmake --build --preset release)\")
  endif()
  file(INSTALL [[${SWIRLGATE_WINDOWS_BANK}]] DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
")
unset(_folder)
unset(_value)
