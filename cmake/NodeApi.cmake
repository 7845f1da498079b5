# Node-API headers of the installed engine: Node ships them in include/node beside its
# binary. Nothing is downloaded; the symbols stay undefined in add-ons and resolve from
# the engine that loads them.
find_program(NODE_EXECUTABLE node REQUIRED)
if(NOT NODE_API_INCLUDE_DIR)
  execute_process(
    COMMAND ${NODE_EXECUTABLE} -p "require('path').resolve(process.execPath, '..', '..', 'include', 'node')"
    OUTPUT_VARIABLE _node_inc OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(NODE_API_INCLUDE_DIR ${_node_inc} CACHE PATH "Node-API headers")
endif()
if(NOT EXISTS ${NODE_API_INCLUDE_DIR}/node_api.h)
  message(FATAL_ERROR "node_api.h not found in ${NODE_API_INCLUDE_DIR}")
endif()
add_library(node_api INTERFACE)
target_include_directories(node_api SYSTEM INTERFACE ${NODE_API_INCLUDE_DIR})
target_compile_definitions(node_api INTERFACE NAPI_VERSION=8)

# add_node_addon(target sources...): a loadable add-on whose engine symbols resolve at load.
function(add_node_addon target)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".node")
  target_link_libraries(${target} PRIVATE node_api)
endfunction()
