/* The sink replaced from the script thread while two players' message threads deliver
 * bursts: each event must reach exactly one sink. The test thread and the message threads
 * meet in the recorders' locks and the atomics of the hold below. */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <utility>

#include "proxy_test_support.h"
#include "scripted_core.h"

using proxytest::Event;
using proxytest::eventually;
using proxytest::Recorder;

namespace {

Recorder sinkA;
Recorder sinkB;

/* Armed for a round, the first event sink A gets waits in it until the test thread has put
 * sink B in place: both sinks then deliver in every round, however the threads run. */
std::atomic<bool> holdFirst{false};
std::atomic<bool> held{false};
std::atomic<bool> letGo{false};

void toA(void *weak, int32_t what, int32_t arg1, int32_t arg2, char *obj) {
  if (holdFirst.exchange(false)) {
    held.store(true);
    auto deadline = std::chrono::steady_clock::now() + proxytest::WAIT_LIMIT;
    while (!letGo.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  sinkA.record(weak, what, arg1, arg2, obj);
}
void toB(void *weak, int32_t what, int32_t arg1, int32_t arg2, char *obj) { sinkB.record(weak, what, arg1, arg2, obj); }

/* (player id, message index) of a burst's event: code 800 carries "P:i", code 502 P and i. */
std::pair<int, int> burstKey(const Event &e) {
  if (e.what == 99) {
    int player = 0;
    int index = 0;
    if (sscanf(e.text.c_str(), "%d:%d", &player, &index) == 2) return {player, index};
    return {-1, -1};
  }
  if (e.what == 3) return {e.arg1, e.arg2};
  return {-2, -2};
}

TEST(SinkSwap, EveryEventReachesExactlyOneSink) {
  constexpr uint32_t COUNT = 4000;
  scripted_core_reset();
  ohos_log_clear();
  /* Thousands of lines would only cycle the capture. */
  ohos_log_set_mode(OHOS_LOG_MODE_DROP);
  std::string idA = "xcomponent-a";
  std::string idB = "xcomponent-b";
  DAVArozodNapiProxy proxyA(idA);
  DAVArozodNapiProxy proxyB(idB);
  int weakA = 0;
  int weakB = 0;
  proxyA.message_loop_callback(toA);
  proxyA.TavMediaPlayer_native_setup(&weakA, nullptr);
  proxyB.TavMediaPlayer_native_setup(&weakB, nullptr);
  TavMediaPlayer *mpA = proxyA.tavMediaPlayer;
  TavMediaPlayer *mpB = proxyB.tavMediaPlayer;
  ASSERT_NE(mpA, nullptr);
  ASSERT_NE(mpB, nullptr);
  int idOfA = daxctl_player_id(mpA);
  int idOfB = daxctl_player_id(mpB);

  /* A round tells something only when both sinks got events while the bursts ran: a
   * message thread could deliver its whole burst between two swaps, so the first event
   * is held in sink A until sink B is in place, and a round that still missed one sink is
   * run again. Every round must deliver each event once. */
  constexpr int ROUNDS = 5;
  int rounds = 0;
  std::vector<Event> a;
  std::vector<Event> b;
  while (rounds < ROUNDS) {
    ++rounds;
    sinkA.clear();
    sinkB.clear();
    held.store(false);
    letGo.store(false);
    holdFirst.store(true);
    proxyA.message_loop_callback(toA);
    ASSERT_EQ(daxctl_burst_start(mpA, COUNT), 0);
    ASSERT_EQ(daxctl_burst_start(mpB, COUNT), 0);
    ASSERT_TRUE(eventually([] { return held.load(); }));
    proxyA.message_loop_callback(toB);
    letGo.store(true);
    ASSERT_TRUE(eventually([] { return sinkB.size() > 0; }));
    /* Either proxy's registration replaces the sink for both loops. */
    auto deadline = std::chrono::steady_clock::now() + proxytest::WAIT_LIMIT;
    bool ended = false;
    uint64_t swaps = 0;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      if (++swaps % 2 == 0) {
        proxyA.message_loop_callback(toB);
      } else {
        proxyB.message_loop_callback(toA);
      }
      std::this_thread::yield();
      ended = sinkA.size() + sinkB.size() >= 2 * COUNT;
    }
    daxctl_burst_join();
    if (!ended) ohos_log_set_mode(OHOS_LOG_MODE_CAPTURE);
    ASSERT_TRUE(ended);

    std::map<std::pair<int, int>, int> seen;
    a = sinkA.events();
    b = sinkB.events();
    for (const std::vector<Event> *events : {&a, &b}) {
      for (const Event &e : *events) {
        ++seen[burstKey(e)];
      }
    }
    EXPECT_EQ(seen.size(), 2 * COUNT) << "round " << rounds;
    for (int player : {idOfA, idOfB}) {
      for (uint32_t i = 0; i < COUNT; ++i) {
        auto it = seen.find({player, static_cast<int>(i)});
        ASSERT_NE(it, seen.end()) << "lost " << player << ":" << i << " in round " << rounds;
        EXPECT_EQ(it->second, 1) << player << ":" << i << " in round " << rounds;
      }
    }
    if (!a.empty() && !b.empty()) break;
  }
  ohos_log_set_mode(OHOS_LOG_MODE_CAPTURE);
  EXPECT_FALSE(a.empty());
  EXPECT_FALSE(b.empty());
  EXPECT_TRUE(eventually([] { return daxctl_text_frees() == daxctl_texts_posted(); }));
  EXPECT_EQ(daxctl_texts_posted(), COUNT * static_cast<uint32_t>(rounds));

  retirePlayer(mpA);
  retirePlayer(mpB);
  EXPECT_TRUE(proxytest::allPlayersGone());
}

}  // namespace
