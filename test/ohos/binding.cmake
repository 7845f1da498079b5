# The binding's script-side tests run under node (test/ohos/binding/*.test.js) and need
# the module plus this probe, which exposes the value conversions to script.
add_node_addon(napi_utils_probe ${CMAKE_CURRENT_SOURCE_DIR}/binding/napi_utils_probe.cpp)
target_link_libraries(napi_utils_probe PRIVATE dax_napi_utils)
