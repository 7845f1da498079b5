// The frame a playback fetched and has not presented yet: the one frame the decoders
// write into, what kind it is and its time.
//
// Invariants: pending() exactly while the frame holds a decoded frame not yet presented,
// and then kind() and pts() are that frame's; clear() and take() leave it empty. The
// frame exists from allocate() until release() (the run's end).
//
// Threads: the engine's thread alone (ffmpeg/playback.h's loop).
#pragma once

#include <cstdint>

#include "ffmpeg/av.h"
#include "ffmpeg/input.h"

namespace dax::ff {

class PendingFrame {
 public:
  // False without memory for the frame.
  bool allocate();
  // The run ended: the frame goes.
  void release();
  // Where the next frame is decoded; empty unless pending.
  AVFrame *frame() const { return frame_.get(); }
  bool pending() const { return pending_; }
  Kind kind() const { return kind_; }
  int64_t pts() const { return pts_; }
  // The frame just decoded into frame(), of `kind` at `pts`, is to be presented.
  void keep(Kind kind, int64_t pts);
  // Drops the frame, pending or just decoded.
  void clear();
  // Moves the pending frame out, to be held; null, the frame dropped, without memory.
  FramePtr take();

 private:
  FramePtr frame_;
  bool pending_ = false;
  Kind kind_ = kVideo;
  int64_t pts_ = 0;
};

}  // namespace dax::ff
