// A playback's pass: the playing since the latest jump (a seek, a loop, a restart), where
// it started, whether it presented anything and where what it presented ends, and how
// many passes of the loop asked for were played through.
//
// Invariants: start() begins a pass at its position: nothing presented, the played end
// there; the played end only grows within a pass; the count of passes played through
// goes back to 0 when the loop ends (end_loop), not on a seek.
//
// Threads: the engine's thread alone (ffmpeg/playback.cpp, ffmpeg/playback_seek.cpp).
#pragma once

#include <cstdint>

#include "ffmpeg/av.h"
#include "ffmpeg/input.h"

namespace dax::ff {

class Pass {
 public:
  // A pass begins at `ms`: frames before it are decoded and dropped.
  void start(int64_t ms);
  // Whether the frame of `kind` at `pts` lies before the pass's start (audio only when it
  // ends there), to be dropped.
  bool before_start(const AVFrame *frame, Kind kind, int64_t pts) const;
  // A frame was presented; where known, the media presented reaches `end_ms`.
  void presented() { presented_++; }
  void reached(int64_t end_ms);
  int64_t played_end_ms() const { return played_end_ms_; }
  // Whether, at the end of this pass, the loop count `loop` (0: for ever) plays another:
  // never after a pass that showed nothing, which would loop for ever showing nothing.
  bool loops_again(int loop) const;
  // The pass was played through, to the end.
  void played_through() { plays_++; }
  // The loop ended: the next play counts its passes from none.
  void end_loop() { plays_ = 0; }

 private:
  int64_t from_ms_ = 0;
  int64_t played_end_ms_ = 0;  // the end of the latest media presented since the last jump
  int64_t presented_ = 0;
  int plays_ = 0;
};

}  // namespace dax::ff
