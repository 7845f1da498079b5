# Event bridge: the engine-free queue and registration, natively and under the tsan preset.
set(DAX_BRIDGE_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/bridge)

dax_add_gtest(dax_bridge_queue_test
  SOURCES ${DAX_BRIDGE_TEST_DIR}/bridge_queue_test.cpp
          ${DAX_BRIDGE_TEST_DIR}/bridge_queue_stress_test.cpp
  LIBS dax_bridge_core
  LABELS concurrent)
