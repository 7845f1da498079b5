# The proxy, its message loop and the metadata map builder, against the scripted core.
set(DAX_PROXY_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/proxy)

dax_add_gtest(dax_proxy_test
  SOURCES ${DAX_PROXY_TEST_DIR}/proxy_test.cpp
          ${DAX_PROXY_TEST_DIR}/proxy_loop_test.cpp
          ${DAX_PROXY_TEST_DIR}/proxy_meta_test.cpp
  LIBS dax_proxy)

# Message threads of two players against sink replacements: the tsan preset runs it.
dax_add_gtest(dax_proxy_sink_swap_test
  SOURCES ${DAX_PROXY_TEST_DIR}/proxy_sink_swap_test.cpp
  LIBS dax_proxy
  LABELS concurrent)

# The core's log flag thrown while another thread reads it: the tsan preset runs it.
dax_add_gtest(dax_proxy_openlog_concurrent_test
  SOURCES ${DAX_PROXY_TEST_DIR}/proxy_openlog_concurrent_test.cpp
  LIBS dax_proxy
  LABELS concurrent)

# One proxy set up on one thread while another calls its player: the tsan preset runs it.
dax_add_gtest(dax_proxy_shared_concurrent_test
  SOURCES ${DAX_PROXY_TEST_DIR}/proxy_shared_concurrent_test.cpp
  LIBS dax_proxy
  LABELS concurrent)
