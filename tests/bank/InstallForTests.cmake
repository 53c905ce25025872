# cmake --install of the build BUILD into DIR/prefix, as a user runs it, with the registry store
# in DIR/registry instead of the machine's.
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR SWIRLGATE_REGISTRY_DIR=${DIR}/registry
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix ${DIR}/prefix
                RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
