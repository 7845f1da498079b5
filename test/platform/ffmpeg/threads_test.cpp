// Decoder threads by picture size and live players: the players together stay within the
// cores, a larger picture never gets fewer threads than a smaller one, audio gets one, and
// a player counts while its playback holds an input (across a variant switch too), not
// after it was shut down.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "daxplayer_msg.h"
#include "daxplayer_props.h"
#include "fake_player.h"
#include "ffmpeg/threads.h"

namespace dax::test {
namespace {

struct Size {
  int w, h;
};
const Size kSizes[] = {{0, 0}, {160, 120}, {1280, 720}, {1920, 1080}, {3840, 2160}, {7680, 4320}};

TEST(DecoderThreads, PlayersTogetherStayWithinTheCores) {
  for (int cores : {1, 2, 4, 15, 64}) {
    for (int players : {1, 2, 4, 8, 16, 100}) {
      int last = 0;
      for (const Size &s : kSizes) {
        int t = ff::decoder_threads(s.w, s.h, cores, players);
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " cores " << cores << " players " << players);
        EXPECT_GE(t, 1);
        EXPECT_LE(t, 16);
        // The cores and the thread feeding them; past that one each, the least there is.
        if (players <= cores)
          EXPECT_LE(t * players, cores + 1);
        else
          EXPECT_EQ(t, 1);
        EXPECT_GE(t, last);
        last = t;
      }
    }
  }
}

struct Case {
  Size size;
  int cores, players, threads;
};
// On a machine of many cores a lone player gets threads by size: 1080p decodes at 12.
const Case kCases[] = {
    {{0, 0}, 15, 1, 1},        {{160, 120}, 15, 1, 1},   {{1280, 720}, 15, 1, 6}, {{1920, 1080}, 15, 1, 12},
    {{3840, 2160}, 15, 1, 16}, {{1920, 1080}, 15, 4, 4}, {{1920, 1080}, 2, 1, 3}, {{1920, 1080}, 2, 2, 1},
};

TEST(DecoderThreads, BySizeUpToTheShare) {
  for (const Case &c : kCases)
    EXPECT_EQ(ff::decoder_threads(c.size.w, c.size.h, c.cores, c.players), c.threads)
        << c.size.w << "x" << c.size.h << " cores " << c.cores << " players " << c.players;
}

TEST(DecoderThreads, LivePlayersAreCountedWhileHeld) {
  int before = ff::LivePlayer::count();
  {
    std::vector<std::unique_ptr<ff::LivePlayer>> live;
    for (int i = 1; i <= 3; i++) {
      live.push_back(std::make_unique<ff::LivePlayer>());
      EXPECT_EQ(ff::LivePlayer::count(), before + i);
    }
  }
  EXPECT_EQ(ff::LivePlayer::count(), before);
}

// A feed keeps the handles of the players it released: those must not take a share of
// the cores from the players that come after them.
TEST(DecoderThreads, APlayerShutDownNoLongerCounts) {
  int before = ff::LivePlayer::count();
  {
    Rig rig;
    ASSERT_TRUE(rig.prepare(media("sample.mp4")));
    EXPECT_EQ(ff::LivePlayer::count(), before + 1);
    rig.engine->shutdown();
    EXPECT_EQ(ff::LivePlayer::count(), before) << "the engine still lives; its playback let go";
  }
  EXPECT_EQ(ff::LivePlayer::count(), before);
}

// A variant switch opens the input again on the new variant: the player plays on, and
// still counts.
TEST(DecoderThreads, APlayerStillCountsAfterAVariantSwitch) {
  constexpr int64_t kLow = 145200;  // as the build's master playlist states them
  constexpr int64_t kHigh = 475200;
  int before = ff::LivePlayer::count();
  Rig rig;
  Engine &e = *rig.engine;
  e.set_property_int64(DAXP_PROP_BITRATE, kHigh);
  ASSERT_TRUE(rig.prepare(media("hls/master.m3u8")));
  ASSERT_EQ(e.get_property_int64(DAXP_PROP_CURRENT_BITRATE, -1), kHigh);
  e.set_property_float(DAXP_PROP_SPEED, 0);
  e.set_property_int64(DAXP_PROP_BITRATE, kLow);
  e.start();
  ASSERT_TRUE(rig.player.wait_for(ff::kMsgCompleted));
  EXPECT_EQ(e.get_property_int64(DAXP_PROP_CURRENT_BITRATE, -1), kLow);
  EXPECT_EQ(ff::LivePlayer::count(), before + 1);
}

}  // namespace
}  // namespace dax::test
