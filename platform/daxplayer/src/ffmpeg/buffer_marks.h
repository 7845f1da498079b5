// The marks a playback buffers by (playing starts once the low mark is read; a buffering
// pause ends once the high mark is), and the progress a pause told last, so that it is
// told only when it moved. Whether a pause holds the outputs is ffmpeg/output_run.h's.
//
// Invariants: a progress is a percent from 0 to 100 of the high mark read and not yet
// decoded (100 for a high mark of 0, and once done); each pause tells its first progress,
// then each change, and its end (done) whatever came before.
//
// Threads: the engine's thread alone (ffmpeg/playback_open.cpp, ffmpeg/playback_buffer.cpp).
#pragma once

#include <cstdint>

#include "ffmpeg/options.h"

namespace dax::ff {

class BufferMarks {
 public:
  void set(int64_t low_ms, int64_t high_ms) {
    low_ms_ = low_ms;
    high_ms_ = high_ms;
  }
  int64_t low_ms() const { return low_ms_; }
  int64_t high_ms() const { return high_ms_; }
  // A pause begins: its first progress is told, whatever the last one was.
  void start_pause() { last_percent_ = -1; }
  // The progress with `queued_ms` read and not yet decoded, or once `done`: true, with it
  // in `percent`, when it is to be told.
  bool progress(int64_t queued_ms, bool done, int *percent);

 private:
  int64_t low_ms_ = kDefaultBufferLowMs;
  int64_t high_ms_ = kDefaultBufferHighMs;
  int last_percent_ = -1;
};

}  // namespace dax::ff
