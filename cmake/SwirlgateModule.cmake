# swirlgate_plugin_module(<target> OUTPUT_NAME <name> [SUFFIX <.ext>] [OUTPUT_DIRECTORY <dir>]
#                         EXPORTS <name>[=<internal>]... [RESOURCES])
#
# Makes <target>, a MODULE library of any plug-in format, into what a host loads: the EXPORTS are
# the only names that leave it (on Windows through a generated module-definition file, where
# name=internal exports internal under the plain name; elsewhere the entry points are marked
# visible in their sources and every other symbol stays hidden), nothing is left undefined, and on Windows DllMain records the module's
# handle and, with RESOURCES, the editor's bitmaps are linked in as resources 128 and 130 with
# their 2x and 3x variants (2128, 3128, 2130, 3130).
function(swirlgate_plugin_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RESOURCES" "OUTPUT_NAME;SUFFIX;OUTPUT_DIRECTORY" "EXPORTS")
  if(NOT arg_OUTPUT_NAME OR NOT arg_EXPORTS)
    message(FATAL_ERROR "swirlgate_plugin_module(${target}): OUTPUT_NAME and EXPORTS are required")
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${arg_OUTPUT_NAME}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(arg_SUFFIX)
    set_target_properties(${target} PROPERTIES SUFFIX ${arg_SUFFIX})
  endif()
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}
                                               RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endif()
  swirlgate_warnings(${target})

  set(_listing ${CMAKE_CURRENT_BINARY_DIR}/${target}-exports)
  if(WIN32)
    set(_text "LIBRARY ${arg_OUTPUT_NAME}\nEXPORTS\n")
    foreach(_name IN LISTS arg_EXPORTS)
      string(REPLACE "=" " = " _name "${_name}")
      string(APPEND _text "    ${_name}\n")
    endforeach()
    file(GENERATE OUTPUT ${_listing}.def CONTENT "${_text}")
    target_sources(${target} PRIVATE ${_listing}.def
                                     ${PROJECT_SOURCE_DIR}/platform/win32/DllMain.cpp)
    if(arg_RESOURCES)
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/resources/swirlgate.rc)
      # windres finds the bitmaps beside the script, and the module is rebuilt when they change.
      set_source_files_properties(${PROJECT_SOURCE_DIR}/resources/swirlgate.rc PROPERTIES
        OBJECT_DEPENDS "${SWIRLGATE_BITMAP_FILES}")
      target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/resources)
    endif()
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  else()
    # The entry points carry default visibility in their sources; everything else, the static
    # libraries' names included, stays inside.
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
    # A sanitized module takes its runtime from the host process, so it must allow undefined names.
    if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()
