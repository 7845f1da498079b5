// HLS variants switched back and forth while playing and seeking, the variant properties
// read from another thread meanwhile (the build's two-variant playlist, read from files):
// each switch is confirmed by the playing bitrate and the clip still plays to its end.
// Meant for the tsan preset too: the reader thread sets the demuxer's discard flags while
// the script side reads what the playback published.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_player.h"
#include "daxplayer_msg.h"
#include "daxplayer_props.h"

namespace dax::test {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kLow = 145200;  // as the build's master playlist states them
constexpr int64_t kHigh = 475200;

TEST(FfmpegEngineConcurrent, VariantsSwitchWhileAnotherThreadReadsThem) {
  Rig rig(24, 18);
  Engine &e = *rig.engine;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      int64_t count = e.get_property_int64(DAXP_PROP_VARIANT_COUNT, -1);
      EXPECT_TRUE(count == 0 || count == 2) << count;
      int64_t current = e.get_property_int64(DAXP_PROP_CURRENT_BITRATE, -1);
      EXPECT_TRUE(current == 0 || current == kLow || current == kHigh) << current;
      e.get_property_int64(DAXP_PROP_VARIANT_BITRATE, -1);
      e.get_property_int64(DAXP_PROP_BITRATE, -1);
      reads.fetch_add(1);
      std::this_thread::yield();
    }
  });
  e.set_data_source(media("hls/master.m3u8").c_str());
  e.prepare_async();
  ASSERT_TRUE(rig.player.wait_for(ff::kMsgPrepared));
  ASSERT_EQ(e.get_property_int64(DAXP_PROP_VARIANT_COUNT, -1), 2);
  for (int i = 0; i < 2; i++) {
    e.set_property_int64(DAXP_PROP_VARIANT_CURSOR, i);
    EXPECT_EQ(e.get_property_int64(DAXP_PROP_VARIANT_BITRATE, -1), i == 0 ? kLow : kHigh);
  }
  e.start();
  for (int round = 0; round < 4; round++) {
    const int64_t want = round % 2 == 0 ? kLow : kHigh;
    e.set_property_int64(DAXP_PROP_BITRATE, want);
    if (round == 2) e.seek_to(3000);
    EXPECT_TRUE(eventually([&] { return e.get_property_int64(DAXP_PROP_CURRENT_BITRATE, -1) == want; }))
        << "round " << round;
  }
  e.set_property_float(DAXP_PROP_SPEED, 0);
  EXPECT_TRUE(rig.player.wait_for(ff::kMsgCompleted));
  stop.store(true);
  reader.join();
  EXPECT_GT(reads.load(), 0u);
  EXPECT_EQ(rig.player.count(ff::kMsgError), 0);
}

}  // namespace
}  // namespace dax::test
