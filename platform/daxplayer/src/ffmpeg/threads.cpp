// The decoders' thread counts and the process-wide count of live players; see
// ffmpeg/threads.h. The count is atomic: engines are made and destroyed on any thread.
#include "ffmpeg/threads.h"

#include <algorithm>
#include <atomic>

extern "C" {
#include <libavutil/cpu.h>
}

namespace dax::ff {
namespace {

// A frame or slice thread per this many pixels: 12 for 1080p, 6 for 720p, all the cores'
// share for 2160p. Each frame thread adds its pictures to the memory (about 7 MB at
// 1080p); fewer than this slow an exact seek, which decodes from the key frame before
// its target with as many frames in flight as there are threads.
constexpr long kPixelsPerThread = 1920L * 1080 / 12;
// FFmpeg's own bound on the frame threads it starts.
constexpr int kMaxThreads = 16;

std::atomic<int> g_live_players{0};

}  // namespace

int decoder_threads(int width, int height, int cores, int players) {
  long pixels = long(std::max(width, 0)) * std::max(height, 0);
  int by_size = int(std::min<long>(kMaxThreads, (pixels + kPixelsPerThread - 1) / kPixelsPerThread));
  // As FFmpeg's own choice for one decoder, one more than the cores: the thread that feeds
  // a frame-threaded decoder waits while its threads decode, so the cores stay busy.
  int share = (std::max(cores, 1) + 1) / std::max(players, 1);
  return std::max(1, std::min(by_size, share));
}

int process_cores() { return std::max(1, av_cpu_count()); }

LivePlayer::LivePlayer() { g_live_players.fetch_add(1); }
LivePlayer::~LivePlayer() { leave(); }
void LivePlayer::leave() {
  if (counted_) g_live_players.fetch_sub(1);
  counted_ = false;
}
int LivePlayer::count() { return g_live_players.load(); }

}  // namespace dax::ff
