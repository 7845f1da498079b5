/* One proxy driven from two script threads, as when XComponents under one id live on two
 * workers: one sets players up again and again while the other calls into the current
 * one, or ends its environment, which retires the players set up for it. No call may
 * reach a player after it was retired: the tsan preset runs it, and asan would see a
 * retired player's block used. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "proxy_test_support.h"
#include "scripted_core.h"

namespace {

TEST(ProxyShared, SetUpOnOneThreadWhileAnotherCallsThePlayer) {
  constexpr int SETUPS = 200;
  scripted_core_reset();
  ohos_log_clear();
  ohos_log_set_mode(OHOS_LOG_MODE_DROP);
  std::string id = "xcomponent-shared";
  DAVArozodNapiProxy proxy(id);
  int weak = 0;
  proxy.TavMediaPlayer_native_setup(&weak, nullptr);
  std::atomic<bool> done{false};
  std::atomic<long> calls{0};

  std::thread caller([&] {
    while (!done.load()) {
      (void)proxy.TavMediaPlayer_isPlaying();
      proxy.TavMediaPlayer_setSurface(nullptr);
      calls.fetch_add(1);
    }
  });
  // The two overlap however the threads are scheduled: set-ups go on until the caller
  // has made as many calls, on a machine that runs it late or slowly too.
  for (int i = 0; i < SETUPS || calls.load() < SETUPS; i++) proxy.TavMediaPlayer_native_setup(&weak, nullptr);
  done.store(true);
  caller.join();
  retirePlayer(proxy.tavMediaPlayer);

  EXPECT_TRUE(proxytest::allPlayersGone());
  ohos_log_set_mode(OHOS_LOG_MODE_CAPTURE);
}

TEST(ProxyShared, AnEnvironmentsEndRetiresItsPlayerWhileAnotherSetsUpAndCalls) {
  constexpr int ROUNDS = 200;
  scripted_core_reset();
  ohos_log_clear();
  ohos_log_set_mode(OHOS_LOG_MODE_DROP);
  std::string id = "xcomponent-shared-ends";
  DAVArozodNapiProxy proxy(id);
  int weak = 0;
  int ending = 0;  // the environment that ends, again and again
  int staying = 0;
  std::atomic<bool> done{false};
  std::atomic<long> ends{0};

  std::thread ender([&] {
    while (!done.load()) {
      proxy.TavMediaPlayer_native_setup(&weak, nullptr, &ending);
      (void)proxy.TavMediaPlayer_isPlaying();
      proxy.TavMediaPlayer_retireOwnedBy(&ending);
      ends.fetch_add(1);
    }
  });
  for (int i = 0; i < ROUNDS || ends.load() < ROUNDS; i++) {
    proxy.TavMediaPlayer_native_setup(&weak, nullptr, &staying);
    proxy.TavMediaPlayer_start();
    proxy.TavMediaPlayer_setSurface(nullptr);
  }
  done.store(true);
  ender.join();
  // The last set-up's player is the staying owner's or none; the ending one's end leaves it.
  proxy.TavMediaPlayer_retireOwnedBy(&ending);
  proxy.TavMediaPlayer_retireOwnedBy(&staying);
  EXPECT_EQ(proxy.tavMediaPlayer, nullptr);

  EXPECT_TRUE(proxytest::allPlayersGone());
  ohos_log_set_mode(OHOS_LOG_MODE_CAPTURE);
}

}  // namespace
