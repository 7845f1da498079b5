// The FFmpeg engine behind the core's C API, as the module drives it: option "engine",
// a native window, the message loop on the core's thread, the metadata walk, and what a
// player shut down still holds.
#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "davarozod.h"
#include "daxplayer_control.h"
#include "daxplayer_msg.h"
#include "daxplayer_props.h"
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
  tavmp_set_property_float(mp, DAXP_PROP_SPEED, 0);
  tavmp_set_data_source(mp, sample().c_str());
  tavmp_prepare_async(mp);
  ASSERT_TRUE(wait_msg(id, DAXP_MSG_PREPARED));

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
  ASSERT_TRUE(wait_msg(id, DAXP_MSG_COMPLETED));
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

// The active place belongs to the core, not to the engine: a player of the FFmpeg engine
// claims it while playing, and its shutdown frees it for the next one.
TEST(FfmpegEngineCore, ActivePlaceIsTheCoresForTheFfmpegEngineToo) {
  tavmp_global_init();
  uint64_t destroyed = daxctl_destroyed_total();
  TavMediaPlayer *first = tavmp_ohos_create(loop);
  TavMediaPlayer *next = tavmp_ohos_create(loop);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(next, nullptr);
  for (TavMediaPlayer *mp : {first, next}) {
    tavmp_set_option(mp, 4, "engine", "ffmpeg");
    tavmp_set_property_float(mp, DAXP_PROP_SPEED, 0);
  }
  tavmp_set_property_int64(first, DAXP_PROP_ACTIVE_CLAIM, 1);
  tavmp_set_data_source(first, sample().c_str());
  tavmp_prepare_async(first);
  ASSERT_TRUE(wait_msg(daxctl_player_id(first), DAXP_MSG_PREPARED));
  tavmp_start(first);
  tavmp_set_property_int64(next, DAXP_PROP_ACTIVE_CLAIM, 1);
  EXPECT_EQ(tavmp_get_property_int64(first, DAXP_PROP_ACTIVE_CLAIM, -1), 1);
  EXPECT_EQ(tavmp_get_property_int64(next, DAXP_PROP_ACTIVE_CLAIM, -1), 0);

  tavmp_shutdown(first);
  tavmp_set_property_int64(next, DAXP_PROP_ACTIVE_CLAIM, 1);
  EXPECT_EQ(tavmp_get_property_int64(next, DAXP_PROP_ACTIVE_CLAIM, -1), 1);
  for (TavMediaPlayer *mp : {first, next}) {
    tavmp_shutdown(mp);
    tavmp_dec_ref_p(&mp);
  }
  EXPECT_TRUE(wait_destroyed(destroyed, 2));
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
    tavmp_set_property_float(mp, DAXP_PROP_SPEED, 0);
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

// Entries of a folder of /proc/self: its threads or its open files.
int entries(const char *dir) {
  int n = 0;
  if (DIR *d = opendir(dir)) {
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:" && status >> value) return value;
  }
  return -1;
}

// Bytes the allocator has handed out and not had back, in all its arenas.
size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Waits until the process has at most `threads` threads again (message loops end on
// their own after a shutdown); the count seen last.
int settle_threads(int threads) {
  int n = entries("/proc/self/task");
  for (int i = 0; i < 1000 && n > threads; i++) {
    std::this_thread::sleep_for(10ms);
    n = entries("/proc/self/task");
  }
  return n;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers keep freed memory aside, and run slowly
#else
constexpr bool kSanitized = false;
#endif

// A feed plays a clip on each page and releases its player, whose handle the page may
// still hold: a player shut down keeps no thread, no file and no decoder of its playback.
TEST(FfmpegEngineCore, PlayersShutDownKeepOnlyTheirHandles) {
  tavmp_global_init();
  uint64_t destroyed = daxctl_destroyed_total();
  OHNativeWindow *win = native_window_create(64, 48);
  std::vector<TavMediaPlayer *> kept;
  auto round = [&] {
    TavMediaPlayer *mp = tavmp_ohos_create(loop);
    ASSERT_NE(mp, nullptr);
    int id = daxctl_player_id(mp);
    tavmp_ohos_set_surface(mp, win);
    tavmp_set_option(mp, 1, "engine", "ffmpeg");
    tavmp_set_data_source(mp, sample().c_str());
    tavmp_prepare_async(mp);
    ASSERT_TRUE(wait_msg(id, DAXP_MSG_PREPARED));
    tavmp_start(mp);
    ASSERT_TRUE(wait_msg(id, DAXP_MSG_VIDEO_RENDERING_START));  // a picture shown: decoders and scaler at work
    tavmp_shutdown(mp);
    tavmp_ohos_set_surface(mp, nullptr);
    kept.push_back(mp);
  };
  // The first round loads what stays for the process (FFmpeg's tables, the registry).
  round();
  int threads = settle_threads(0), fds = entries("/proc/self/fd");
  size_t heap = heap_in_use();
  long rss = rss_kib();
  const int rounds = kSanitized ? 6 : 20;
  for (int i = 0; i < rounds && !HasFatalFailure(); i++) round();
  int threads_after = settle_threads(threads);
  int fds_after = entries("/proc/self/fd");
  size_t heap_after = heap_in_use();
  long rss_after = rss_kib();
  double kept_kib = (double(heap_after) - double(heap)) / 1024.0 / rounds;
  std::printf("after %d rounds: threads %d -> %d, fds %d -> %d, heap in use %+.1f KiB a round, RSS %ld -> %ld KiB\n",
              rounds, threads, threads_after, fds, fds_after, kept_kib, rss, rss_after);
  EXPECT_LE(threads_after, threads);
  EXPECT_LE(fds_after, fds);
  // A playback's decoders, frames and buffers are megabytes; its handle is a few KiB.
  if (!kSanitized) {
    EXPECT_LT(kept_kib, 256.0) << "KiB of heap each player shut down keeps";
  }
  for (TavMediaPlayer *&mp : kept) tavmp_dec_ref_p(&mp);
  EXPECT_TRUE(wait_destroyed(destroyed, kept.size()));
  native_window_destroy(win);
}

}  // namespace
