// How many threads a decoder gets: by its picture size and by the players live in the
// process, so that the players together ask for no more threads than the cores and the
// one that feeds them (each frame thread holds pictures of its own, so threads are memory
// too). A player is counted by a LivePlayer while its input exists: from its engine's
// creation until its playback lets go of the input (shutdown) or the engine is destroyed;
// whichever thread does either touches the count, atomically.
#pragma once

namespace dax::ff {

// Threads for a decoder of `width` x `height` pictures (0 x 0 for audio) given `cores` and
// `players` live in the process counting this one's: one per 172,800 pixels (12 for
// 1080p), at most one player's share of the cores and one more, at least one.
int decoder_threads(int width, int height, int cores, int players);

// The cores this process may run on (its affinity).
int process_cores();

// One player in the process-wide count while held.
class LivePlayer {
 public:
  LivePlayer();
  ~LivePlayer();
  LivePlayer(const LivePlayer &) = delete;
  LivePlayer &operator=(const LivePlayer &) = delete;
  // Leaves the count before the destruction; once. The owner's thread only.
  void leave();
  // Players live in the process now.
  static int count();

 private:
  bool counted_ = true;
};

}  // namespace dax::ff
