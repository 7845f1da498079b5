// The seek in progress of a playback: which kinds still owe their first frame after the
// seek (the pre-roll, shown unpaced), whether its completion is still to be posted, and
// the position it left, where a seek that fails puts the position back.
//
// Invariants: a seek's first frame of a kind is taken once (take_render), only for the
// kinds the input plays when the seek began or that still play after a stream switch;
// its completion is taken once (take_complete); abandon() leaves nothing of it pending.
// Messages are the caller's: this unit only says what is due.
//
// Threads: the engine's thread alone (ffmpeg/playback.h's loop).
#pragma once

#include <cstdint>

#include "ffmpeg/input.h"

namespace dax::ff {

class SeekState {
 public:
  // A seek from `from_ms` began: each kind the input plays (`plays`, by Kind) owes its
  // first frame, and the completion is due.
  void begin(int64_t from_ms, const bool plays[kKinds]);
  // A seek's first frames are still to show (unpaced).
  bool prerolling() const { return render_pending_[kVideo] || render_pending_[kAudio]; }
  // A seek is under way: its first frames or its completion are still due.
  bool under_way() const { return prerolling() || complete_pending_; }
  // A seek's first frames are shown unpaced; the picture after the landing's, while the
  // audio is still to resume, is where that must stop.
  bool meets_next_picture(Kind fetched) const {
    return fetched == kVideo && !render_pending_[kVideo] && render_pending_[kAudio];
  }
  // The audio does not resume where the pre-roll got to: it owes no first frame.
  void end_audio_preroll() { render_pending_[kAudio] = false; }
  // True once per seek and kind: the kind's first frame after the seek is presented now.
  bool take_render(Kind kind);
  // True once per seek: its completion is to be posted now.
  bool take_complete();
  // The streams changed: only the kinds that still play (`plays`, by Kind) owe their
  // first frame. Returns whether any still does.
  bool keep_kinds(const bool plays[kKinds]);
  // Playing failed: the seek is dropped, nothing of it due. Returns whether one was under
  // way, with the position it left in `from_ms`.
  bool abandon(int64_t *from_ms);

 private:
  bool render_pending_[kKinds] = {false, false};
  bool complete_pending_ = false;  // posted once the landing's picture is shown
  int64_t from_ms_ = 0;            // the position the latest seek left
};

}  // namespace dax::ff
