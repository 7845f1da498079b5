# The app-facing package (library/, ArkTS) compiled to JavaScript with ohos-typescript into
# <build>/library, so that scripts and tests run it on Node against the built module. Needs
# Node and the workspace's npm packages (scripts/setup.sh); without them it is left out.
find_program(DAX_NODE_EXE node)
set(_dax_ets_tool ${PROJECT_SOURCE_DIR}/scripts/ets/ets.js)
if(NOT DAX_NODE_EXE OR NOT EXISTS ${PROJECT_SOURCE_DIR}/node_modules/ohos-typescript)
  message(STATUS "ArkTS package: node or ohos-typescript missing, not compiled (run scripts/setup.sh)")
  return()
endif()

file(GLOB_RECURSE _dax_ets_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/library/*.ets
     ${PROJECT_SOURCE_DIR}/library/*.d.ts)
set(DAX_LIBRARY_JS_DIR ${CMAKE_BINARY_DIR}/library CACHE INTERNAL "The compiled ArkTS package")
add_custom_command(
  OUTPUT ${DAX_LIBRARY_JS_DIR}/Index.js
  COMMAND ${DAX_NODE_EXE} ${_dax_ets_tool} ${DAX_LIBRARY_JS_DIR}
  DEPENDS ${_dax_ets_sources} ${_dax_ets_tool} ${PROJECT_SOURCE_DIR}/scripts/ets/device_globals.d.ts
          ${PROJECT_SOURCE_DIR}/scripts/ets/ohos_hilog.js
  COMMENT "Compiling the ArkTS package with ohos-typescript"
  VERBATIM)
add_custom_target(dax_library_js ALL DEPENDS ${DAX_LIBRARY_JS_DIR}/Index.js)
