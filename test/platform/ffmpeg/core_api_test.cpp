// The FFmpeg engine behind the core's C API, as the module drives it: option "engine",
// a native window, the message loop on the core's thread, the metadata walk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "davarozod.h"
#include "daxplayer_control.h"
#include <native_window/native_window.h>

namespace {

using namespace std::chrono_literals;

// What the message loops of all players received, by player id.
std::mutex g_mu;
std::condition_variable g_cv;
std::vector<std::pair<int, int>> g_msgs;  // (player id, what)

int loop(void *arg) {
  auto *mp = static_cast<TavMediaPlayer *>(arg);
  int id = daxctl_player_id(mp);
  AVMessage msg{};
  for (;;) {
    int r = tavmp_get_msg(mp, &msg, 1);
    if (r < 0) break;
    if (r == 0) continue;
    {
      std::lock_guard<std::mutex> lk(g_mu);
      g_msgs.emplace_back(id, msg.what);
    }
    g_cv.notify_all();
    msg_free_res(&msg);
  }
  return 0;
}

bool wait_msg(int id, int what, std::chrono::milliseconds timeout = 60s) {
  std::unique_lock<std::mutex> lk(g_mu);
  return g_cv.wait_for(lk, timeout, [&] {
    for (auto &m : g_msgs)
      if (m.first == id && m.second == what) return true;
    return false;
  });
}

std::string sample() { return std::string(DAX_MEDIA_DIR) + "/sample.mp4"; }

// Waits until `count` players more than `before` are destroyed: a player goes only once its
// message loop has returned, so no loop is left signalling g_cv when the test's globals
// are torn down at exit.
bool wait_destroyed(uint64_t before, uint64_t count) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (daxctl_destroyed_total() - before < count && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(10ms);
  return daxctl_destroyed_total() - before == count;
}

TEST(FfmpegEngineCore, PlaysIntoTheNativeWindowAndAnswersTheMetadataWalk) {
  tavmp_global_init();
  uint64_t destroyed = daxctl_destroyed_total();
  OHNativeWindow *win = native_window_create(48, 36);
  TavMediaPlayer *mp = tavmp_ohos_create(loop);
  ASSERT_NE(mp, nullptr);
  int id = daxctl_player_id(mp);
  tavmp_ohos_set_surface(mp, win);
  tavmp_set_option(mp, 1, "engine", "ffmpeg");
  tavmp_set_property_float(mp, 10003, 0);
  tavmp_set_data_source(mp, sample().c_str());
  tavmp_prepare_async(mp);
  ASSERT_TRUE(wait_msg(id, 200));

  TavMediaMeta *root = tavmp_get_meta_l(mp);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(tavmeta_get_children_count_l(root), 2u);
  const char *types[] = {"video", "audio"};
  for (size_t i = 0; i < 2; i++) {
    TavMediaMeta *child = tavmeta_get_child_l(root, i);
    ASSERT_NE(child, nullptr);
    EXPECT_STREQ(tavmeta_get_string_l(child, "type"), types[i]);
  }
  char *info = nullptr;
  tavmp_get_video_codec_info(mp, &info);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info, "h264, High, yuv420p");
  EXPECT_EQ(tavmp_get_duration(mp), 3000);

  tavmp_start(mp);
  ASSERT_TRUE(wait_msg(id, 300));
  EXPECT_EQ(native_window_frame_count(win), 75u);
  std::vector<uint8_t> px(48 * 36 * 4);
  ASSERT_EQ(native_window_read_pixels(win, px.data(), px.size()), 0);
  EXPECT_NEAR(px[(2 * 48 + 2) * 4], 191, 12);  // the grey bar at the top left

  tavmp_shutdown(mp);
  tavmp_ohos_set_surface(mp, nullptr);
  tavmp_dec_ref_p(&mp);
  EXPECT_EQ(mp, nullptr);
  EXPECT_TRUE(wait_destroyed(destroyed, 1));
  native_window_destroy(win);
}

// Players at every stage of their life, released at once: under the asan preset nothing
// may leak, and every player must be gone once its loop has ended.
TEST(FfmpegEngineCore, ManyPlayersAreCreatedAndDestroyed) {
  tavmp_global_init();
  uint64_t destroyed = daxctl_destroyed_total();
  constexpr int kPlayers = 12;
  OHNativeWindow *win = native_window_create(16, 12);
  std::vector<TavMediaPlayer *> players;
  for (int i = 0; i < kPlayers; i++) {
    TavMediaPlayer *mp = tavmp_ohos_create(loop);
    ASSERT_NE(mp, nullptr);
    tavmp_ohos_set_surface(mp, win);
    tavmp_set_option(mp, 4, "engine", "ffmpeg");
    tavmp_set_property_float(mp, 10003, 0);
    if (i % 4 != 0) tavmp_set_data_source(mp, i % 3 ? sample().c_str() : "/nonexistent.mp4");
    if (i % 4 >= 2) tavmp_prepare_async(mp);
    if (i % 4 == 3) tavmp_start(mp);
    players.push_back(mp);
  }
  for (TavMediaPlayer *&mp : players) {
    tavmp_shutdown(mp);
    tavmp_ohos_set_surface(mp, nullptr);
    tavmp_dec_ref_p(&mp);
  }
  EXPECT_TRUE(wait_destroyed(destroyed, kPlayers));
  native_window_destroy(win);
}

}  // namespace
