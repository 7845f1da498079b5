# Native tests of the stand-ins, and the probe add-on the engine host's tests load.
dax_add_gtest(core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_test.cpp
  LIBS daxplayer)

dax_add_gtest(core_concurrent_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_concurrent_test.cpp
  LIBS daxplayer
  LABELS concurrent)

dax_add_gtest(xcomponent_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/xcomponent_test.cpp
  LIBS ace_ndk.z native_window)

dax_add_gtest(native_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/native_window_test.cpp
  LIBS native_window dax_picture_match)

dax_add_gtest(native_window_concurrent_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/native_window_concurrent_test.cpp
  LIBS native_window
  LABELS concurrent)

# Loaded by test/platform/host/*.test.js from <build>/lib.
add_node_addon(xcomponent_probe ${CMAKE_CURRENT_LIST_DIR}/host/xcomponent_probe.c)
target_link_libraries(xcomponent_probe PRIVATE ace_ndk.z)

# Preloaded by host.test.js into a worker race's process (teardown_shim.c says why).
add_library(host_teardown_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/host/teardown_shim.c)
target_link_libraries(host_teardown_shim PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
