/* The log switch thrown on the script thread while another thread is inside the core,
 * which reads the core's flag on every call: the tsan preset runs it. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "proxy_test_support.h"
#include "scripted_core.h"

namespace {

TEST(OpenlogConcurrent, FlagSetWhileAnotherThreadCallsTheCore) {
  scripted_core_reset();
  __atomic_store_n(&OHOS_LOG_ON, 0, __ATOMIC_RELAXED);
  std::string id = "xcomponent-log";
  DAVArozodNapiProxy proxy(id);
  std::atomic<bool> calling{false};
  std::atomic<bool> sawFlag{false};

  /* A handle-less call still reads the flag, so no player is needed. */
  std::thread other([&] {
    auto deadline = std::chrono::steady_clock::now() + proxytest::WAIT_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
      tavmp_get_duration(nullptr);
      calling.store(true);
      if (__atomic_load_n(&OHOS_LOG_ON, __ATOMIC_RELAXED) != 0) {
        sawFlag.store(true);
        return;
      }
    }
  });
  ASSERT_TRUE(proxytest::eventually([&] { return calling.load(); }));
  proxy.TavMediaPlayer_native_openlog();
  other.join();

  EXPECT_TRUE(sawFlag.load());
  /* The core's own lines would mix into later output. */
  __atomic_store_n(&OHOS_LOG_ON, 0, __ATOMIC_RELAXED);
}

}  // namespace
