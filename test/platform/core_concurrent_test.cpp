// The core under several threads at once: bursts of several players, references taken
// and given from many threads while the message loops run, players racing for the active
// place.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core_wait.h"
#include "scripted_core.h"

using coretest::collecting_loop;
using coretest::eventually;
using coretest::Inbox;
using coretest::shut_and_release;

namespace {

// Posts messages, counts references and claims property 10005 from several threads at once, then
// compares totals after the threads are joined. Players created with collecting_loop have their
// messages gathered in Inbox by a loop on another thread, so the tests go through eventually or
// shut_and_release before they trust a result. Players created with nullptr have no loop and serve
// where only the property matters. Each test resets the core first, because the text counters it
// checks at the end are totals over all players.
TEST(CoreConcurrent, BurstsOfSeveralPlayersArriveWholeAndInOrder) {
  scripted_core_reset();
  constexpr int kPlayers = 4;
  constexpr uint32_t kCount = 2000;
  TavMediaPlayer *players[kPlayers];
  int ids[kPlayers];
  for (int p = 0; p < kPlayers; p++) {
    players[p] = tavmp_ohos_create(collecting_loop);
    ASSERT_NE(players[p], nullptr);
    ids[p] = daxctl_player_id(players[p]);
  }
  // Two bursts on the first player interleave with each other; their order within each
  // burst still holds.
  for (int p = 0; p < kPlayers; p++) ASSERT_EQ(daxctl_burst_start(players[p], kCount), 0);
  ASSERT_EQ(daxctl_burst_start(players[0], kCount), 0);
  // These posts share code 800 with the even-numbered burst messages; only their text tells the
  // two apart.
  for (int i = 0; i < 100; i++) daxctl_post(players[1], 800, 0, 0, "from the test thread");
  // The join ends the posting, not the delivery: messages may still be queued, so the counts below
  // are waited for.
  daxctl_burst_join();

  for (int p = 0; p < kPlayers; p++) {
    // Player 0 expects 4000 messages, player 1 expects 2100, the other two 2000 each.
    const size_t expected = kCount * (p == 0 ? 2 : 1) + (p == 1 ? 100 : 0);
    ASSERT_TRUE(eventually([&] { return Inbox::get().count(ids[p]) == expected; })) << "player " << p;
    const auto msgs = Inbox::get().of(ids[p]);
    uint32_t next_even = 0, next_odd = 1;
    uint32_t evens = 0, odds = 0;
    for (const auto &m : msgs) {
      if (m.what == 800 && m.text == "from the test thread") continue;
      if (m.what == 800) {
        // An even message i carries the text "id:i". For id 7 and i 12 that is "7:12", and the
        // number starts after the two characters of the prefix.
        const std::string prefix = std::to_string(ids[p]) + ":";
        ASSERT_EQ(m.text.rfind(prefix, 0), 0u) << m.text;
        const uint32_t i = uint32_t(std::stoul(m.text.substr(prefix.size())));
        ASSERT_EQ(i % 2, 0u);
        // With two bursts in one inbox the numbers may repeat or step back, so a single expected
        // value fits only the players with one burst.
        if (p != 0) {
          EXPECT_EQ(i, next_even);
        }
        next_even = i + 2;
        evens++;
      } else {
        // Odd numbers travel without a text: the player's id in arg1 and the number in arg2.
        ASSERT_EQ(m.what, 502);
        EXPECT_EQ(m.arg1, ids[p]);
        if (p != 0) {
          EXPECT_EQ(uint32_t(m.arg2), next_odd);
        }
        next_odd = uint32_t(m.arg2) + 2;
        odds++;
      }
    }
    EXPECT_EQ(evens + odds, kCount * (p == 0 ? 2 : 1));
  }
  EXPECT_EQ(daxctl_text_frees(), daxctl_texts_posted());
  // Only the even half of a burst has texts: 4 * 1000, plus 1000 for the second burst, plus 100
  // from this thread, makes 5100.
  EXPECT_EQ(daxctl_texts_posted(), uint64_t(kPlayers * kCount / 2 + kCount / 2 + 100));
  for (TavMediaPlayer *mp : players) EXPECT_TRUE(shut_and_release(mp));
}

TEST(CoreConcurrent, ReferencesFromManyThreadsBalance) {
  scripted_core_reset();
  const uint64_t destroyed = daxctl_destroyed_total();
  TavMediaPlayer *mp = tavmp_ohos_create(collecting_loop);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < 6; t++) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 500; i++) {
        tavmp_inc_ref(mp);
        daxctl_set_position(mp, i);
        tavmp_get_current_position(mp);
        if (t == 0) daxctl_post(mp, 800, i, 0, "x");
        // tavmp_dec_ref_p clears the pointer it is given, so each thread passes a copy; passing mp
        // would null it for the others.
        TavMediaPlayer *ref = mp;
        tavmp_dec_ref_p(&ref);
      }
    });
  }
  go = true;
  for (auto &t : threads) t.join();
  EXPECT_EQ(daxctl_ref_count(mp), 2);
  EXPECT_EQ(daxctl_destroyed_total(), destroyed);
  EXPECT_TRUE(shut_and_release(mp));
  EXPECT_EQ(daxctl_destroyed_total(), destroyed + 1);
  EXPECT_EQ(daxctl_text_frees(), 500u);
}

// Players on their own threads claim the active place at the same instant: exactly one
// wins each round; the winner's shutdown frees it for the next round among the rest.
TEST(CoreConcurrent, ExactlyOneOfRacingPlayersClaimsTheActivePlace) {
  scripted_core_reset();
  constexpr int kClaim = 10005;
  constexpr int kPlayers = 8;
  std::vector<TavMediaPlayer *> players;
  for (int i = 0; i < kPlayers; i++) players.push_back(tavmp_ohos_create(nullptr));
  std::vector<bool> out(kPlayers, false);
  for (int round = 0; round < kPlayers; round++) {
    std::atomic<int> ready{0};
    // Each thread writes its own element. A vector<bool> packs elements into shared words, so the
    // same writes would be a data race there.
    std::vector<int> held(kPlayers, 0);
    std::vector<std::thread> threads;
    // Players shut down in earlier rounds race again, which checks that they can no longer claim.
    for (int i = 0; i < kPlayers; i++) {
      threads.emplace_back([&, i] {
        ready.fetch_add(1);
        while (ready.load() < kPlayers) std::this_thread::yield();
        tavmp_set_property_int64(players[i], kClaim, 1);
        held[i] = int(tavmp_get_property_int64(players[i], kClaim, -1));
      });
    }
    for (auto &t : threads) t.join();
    int winners = 0, winner = -1;
    for (int i = 0; i < kPlayers; i++) {
      if (held[i] == 1) {
        winners++;
        winner = i;
      }
    }
    ASSERT_EQ(winners, 1) << "round " << round;
    EXPECT_FALSE(out[winner]) << "a shut-down player claimed again";
    out[winner] = true;
    // The winner is shut down but keeps its reference, so later rounds can still call it.
    tavmp_shutdown(players[winner]);
  }
  for (TavMediaPlayer *&mp : players) tavmp_dec_ref_p(&mp);
}

TEST(CoreConcurrent, ControlsRaceTheLastReferenceSafely) {
  scripted_core_reset();
  for (int round = 0; round < 20; round++) {
    TavMediaPlayer *mp = tavmp_ohos_create(collecting_loop);
    TavMediaPlayer *seen = mp;
    std::thread poster([seen] {
      for (int i = 0; i < 200; i++) {
        // A post after shutdown still returns 0; only a destroyed player refuses it, and that ends
        // this loop early.
        if (daxctl_post(seen, 800, i, 0, "r") != 0) break;
        daxctl_burst_start(seen, 4);
      }
    });
    tavmp_shutdown(mp);
    tavmp_dec_ref_p(&mp);
    // The poster is joined first because it can start new bursts until it ends.
    poster.join();
    daxctl_burst_join();
  }
  EXPECT_EQ(daxctl_text_frees(), daxctl_texts_posted());
}

}  // namespace
