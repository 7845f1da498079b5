// The pictures a playback decoded ahead and holds until the audio clock reaches their
// time, and whether the input ended behind them.
//
// Invariants: at most kMaxHeld pictures, in the order decoded, each whole (a frame and its
// time); the input's end is told once, by played_out(), when nothing is held any more;
// clear() forgets both the pictures and the end.
//
// Threads: the engine's thread alone (ffmpeg/playback_audio.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "ffmpeg/av.h"

namespace dax::ff {

class HeldPictures {
 public:
  // One is enough: the video lane keeps its next picture decoded beside it, the decoder's
  // threads work on those after, and the audio behind them is read on by itself
  // (clocked_turn); each more would only hold 3 MB at 1080p.
  static constexpr size_t kMaxHeld = 1;

  struct Held {
    FramePtr frame;
    int64_t pts;
  };

  bool empty() const { return held_.empty(); }
  bool has_room() const { return held_.size() < kMaxHeld; }
  // The time of the picture due first; with one held only.
  int64_t front_pts() const { return held_.front().pts; }
  // Holds `picture`, at `pts`, behind the others; with room only.
  void hold(FramePtr picture, int64_t pts);
  // The picture due first, no longer held; with one held only.
  Held take_front();
  // The input ended: once the pictures are shown, so is the media.
  void note_input_ended() { input_ended_ = true; }
  bool input_ended() const { return input_ended_; }
  // True once, when the input ended and no picture is held any more.
  bool played_out();
  // Drops the pictures and the end (a jump, a failure, the run's end).
  void clear();

 private:
  std::deque<Held> held_;
  bool input_ended_ = false;  // the input ended while pictures were held
};

}  // namespace dax::ff
