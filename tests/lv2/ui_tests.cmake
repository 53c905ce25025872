# The LV2 UI's tests: through its descriptor by a small host of ours, and in jalv.
if(NOT TARGET swirlgate_lv2_ui)
  message(STATUS "No LV2 UI in this build, so no LV2 UI tests")
  return()
endif()
find_package(X11 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LV2_UI_TEST_LV2 REQUIRED IMPORTED_TARGET lv2)

swirlgate_test(lv2_ui_tests ${CMAKE_CURRENT_LIST_DIR}/ui_descriptor_tests.cpp
               ${PROJECT_SOURCE_DIR}/tests/editor/XServer.cpp
               ${PROJECT_SOURCE_DIR}/tests/editor/XDisplayTest.cpp)
target_include_directories(lv2_ui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/editor
                                                ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(lv2_ui_tests PRIVATE swirlgate_vst2_effect PkgConfig::LV2_UI_TEST_LV2 X11::X11 X11::Xtst
                                           ${CMAKE_DL_LIBS})
target_compile_definitions(lv2_ui_tests PRIVATE
  SWIRLGATE_LV2_UI_BINARY="$<TARGET_FILE:swirlgate_lv2_ui>")
add_dependencies(lv2_ui_tests swirlgate_lv2_ui)

# In jalv: the bundle as installed, found through LV2_PATH. A sanitized bundle needs its
# sanitizer's runtime in the host, which jalv has not, so those builds leave jalv out.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  message(STATUS "A sanitized LV2 bundle does not load into jalv: no jalv tests in this build")
  return()
endif()
swirlgate_test(lv2_ui_jalv_tests ${CMAKE_CURRENT_LIST_DIR}/ui_jalv_tests.cpp
               ${PROJECT_SOURCE_DIR}/tests/editor/XServer.cpp
               ${PROJECT_SOURCE_DIR}/tests/editor/XDisplayTest.cpp
               # Its JACK server takes turns with the live program's tests' ones.
               PROPERTIES RESOURCE_LOCK jack_servers)
target_include_directories(lv2_ui_jalv_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/editor
                                                     ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(lv2_ui_jalv_tests PRIVATE swirlgate_vst2_effect swirlgate_bankfile swirlgate_gui_png
                                                X11::X11 X11::Xtst)
# The port defaults the plug-in was built with, and the presets it carries.
target_include_directories(lv2_ui_jalv_tests PRIVATE
                           $<TARGET_PROPERTY:swirlgate_lv2,INCLUDE_DIRECTORIES>)
target_compile_definitions(lv2_ui_jalv_tests PRIVATE
  SWIRLGATE_LV2_BUNDLE="${SWIRLGATE_LV2_BUNDLE_DIR}"
  SWIRLGATE_PRESET_LIST="${PROJECT_SOURCE_DIR}/resources/presets.txt")
add_dependencies(lv2_ui_jalv_tests swirlgate_lv2 swirlgate_lv2_ui)
