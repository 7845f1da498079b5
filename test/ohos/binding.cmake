# The binding's script-side tests run under node (test/ohos/binding/*.test.js) and need
# the module plus this probe, which exposes the value conversions to script.
add_node_addon(napi_utils_probe ${CMAKE_CURRENT_SOURCE_DIR}/binding/napi_utils_probe.cpp)
target_link_libraries(napi_utils_probe PRIVATE dax_napi_utils)

# Script threads at once on the registry, the attached XComponents, the manager's map and
# the surface callbacks, with a few-line engine stand-in: the tsan preset runs it.
dax_add_gtest(dax_binding_concurrent_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/binding/binding_concurrent_test.cpp
          ${PROJECT_SOURCE_DIR}/ohos/davarozod_napi.cpp
          ${PROJECT_SOURCE_DIR}/ohos/davarozod_napi_manager.cpp
          ${PROJECT_SOURCE_DIR}/ohos/davarozod_napi_init.cpp
  LIBS dax_proxy ace_ndk.z node_api
  LABELS concurrent)
target_include_directories(dax_binding_concurrent_test PRIVATE ${PROJECT_SOURCE_DIR}/ohos)
