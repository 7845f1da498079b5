// Readers on other threads while engines play, seek, switch tracks and shut down: meant
// for the tsan preset, where any unguarded state of the engine shows up.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_player.h"
#include "daxplayer_props.h"
#include "messages.h"

namespace dax::test {
namespace {

using namespace std::chrono_literals;

void read_everything(Engine &e, std::atomic<bool> &stop, std::atomic<uint64_t> &reads) {
  while (!stop.load()) {
    if (TavMediaMeta *root = e.meta()) {
      for (const auto &child : root->children) {
        auto it = child->values.find("codec_name");
        if (it != child->values.end()) {
          EXPECT_FALSE(it->second.empty());
        }
      }
    }
    EXPECT_GE(e.current_position(), 0);
    EXPECT_GE(e.duration(), 0);
    const char *v = e.video_codec_info();
    const char *a = e.audio_codec_info();
    EXPECT_TRUE(v == nullptr || v[0] != '\0');
    EXPECT_TRUE(a == nullptr || a[0] != '\0');
    e.is_playing();
    e.get_property_int64(DAXP_PROP_VIDEO_FRAMES_DRAWN, 0);
    EXPECT_GE(e.get_property_int64(DAXP_PROP_CACHED_MS, -1), 0);  // the read-ahead, under its own lock
    e.get_property_float(DAXP_PROP_SPEED, 0);
    reads.fetch_add(1);
    std::this_thread::yield();
  }
}

TEST(FfmpegEngineConcurrent, QueriesWhilePlayingSeekingAndShuttingDown) {
  constexpr int kPlayers = 3;
  std::vector<std::unique_ptr<Rig>> rigs;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kPlayers; i++) {
    rigs.push_back(std::make_unique<Rig>(24, 18));
    Engine &e = *rigs.back()->engine;
    e.set_property_float(DAXP_PROP_SPEED, 8);
    e.set_loop(2);
    readers.emplace_back(read_everything, std::ref(e), std::ref(stop), std::ref(reads));
    e.set_data_source(media("sample.mp4").c_str());
    e.prepare_async();
    e.start();
  }
  for (int round = 0; round < 4; round++) {
    for (auto &r : rigs) {
      r->engine->seek_to(round * 700);
      if (round % 2) r->engine->pause();
      r->engine->set_property_float(DAXP_PROP_SPEED, round == 3 ? 0.0f : 8.0f);
      r->engine->start();
    }
    std::this_thread::sleep_for(40ms);
  }
  for (auto &r : rigs) EXPECT_TRUE(r->player.wait_for(kCompleted));
  // One engine shuts down while its reader still reads.
  rigs[0]->engine->shutdown();
  std::this_thread::sleep_for(10ms);
  stop.store(true);
  for (auto &t : readers) t.join();
  EXPECT_GT(reads.load(), 0u);
  for (auto &r : rigs) EXPECT_EQ(r->player.count(kError), 0);
}

// Audio tracks switched back and forth while playing and seeking, the streams read from
// another thread meanwhile: each switch is confirmed and the clip still plays to its end.
TEST(FfmpegEngineConcurrent, TracksSwitchWhileAnotherThreadReadsThem) {
  Rig rig(24, 18);
  Engine &e = *rig.engine;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      for (int64_t id :
           {DAXP_PROP_STREAM_COUNT, DAXP_PROP_STREAM_TYPE, DAXP_PROP_SELECTED_AUDIO, DAXP_PROP_STREAM_SAMPLE_RATE})
        EXPECT_NE(e.get_property_int64(int(id), -99), -99);
      const char *a = e.audio_codec_info();
      EXPECT_TRUE(a == nullptr || a[0] != '\0');
      reads.fetch_add(1);
      std::this_thread::yield();
    }
  });
  e.set_property_float(DAXP_PROP_SPEED, 4);
  e.set_data_source(media("tracks.mkv").c_str());
  e.prepare_async();
  e.start();
  ASSERT_TRUE(rig.player.wait_for(kVideoRender));
  for (int round = 0; round < 6; round++) {
    int want = 1 + (round + 1) % 2;
    e.set_property_int64(DAXP_PROP_STREAM_CURSOR, want);
    EXPECT_EQ(e.set_stream_selected(want, true), 0);
    EXPECT_EQ(e.set_stream_selected(3 - want, false), 0);
    if (round == 3) e.seek_to(500);
    EXPECT_TRUE(eventually([&] { return e.get_property_int64(DAXP_PROP_SELECTED_AUDIO, -1) == want; }))
        << "round " << round;
  }
  e.set_property_float(DAXP_PROP_SPEED, 0);
  EXPECT_TRUE(rig.player.wait_for(kCompleted));
  stop.store(true);
  reader.join();
  EXPECT_GT(reads.load(), 0u);
  EXPECT_EQ(rig.player.count(kError), 0);
}

}  // namespace
}  // namespace dax::test
