# Support library: hash map, string list, the FFmpeg log callback and the masks of
# credentials in logged texts.
set(DAX_SUPPORT_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/support)

dax_add_gtest(dax_support_test
  SOURCES ${DAX_SUPPORT_TEST_DIR}/hashmap_test.cpp
          ${DAX_SUPPORT_TEST_DIR}/list_test.cpp
          ${DAX_SUPPORT_TEST_DIR}/ffmpeg_log_test.cpp
          ${DAX_SUPPORT_TEST_DIR}/secret_mask_test.cpp
  LIBS dax_support)

# The log callback is process-wide: the state before it is installed needs a process of
# its own, and so do the concurrent callers the tsan preset checks.
dax_add_gtest(dax_support_log_before_open_test
  SOURCES ${DAX_SUPPORT_TEST_DIR}/ffmpeg_log_before_open_test.cpp
  LIBS dax_support)

dax_add_gtest(dax_support_log_concurrent_test
  SOURCES ${DAX_SUPPORT_TEST_DIR}/ffmpeg_log_concurrent_test.cpp
  LIBS dax_support
  LABELS concurrent)
