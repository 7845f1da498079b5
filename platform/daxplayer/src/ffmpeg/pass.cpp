// A playback's pass (ffmpeg/pass.h); the engine's thread alone.
#include "ffmpeg/pass.h"

#include <algorithm>

namespace dax::ff {

void Pass::start(int64_t ms) {
  from_ms_ = ms;
  played_end_ms_ = ms;
  presented_ = 0;
}

bool Pass::before_start(const AVFrame *frame, Kind kind, int64_t pts) const {
  // With a start of 1000, 20 ms of audio at 990 ends at 1010 and is kept; a picture at 990 is
  // dropped.
  return kind == kVideo ? pts < from_ms_ : pts + Input::frame_span_ms(frame, kind) <= from_ms_;
}

void Pass::reached(int64_t end_ms) { played_end_ms_ = std::max(played_end_ms_, end_ms); }

// The + 1 is the pass now ending, not yet counted by played_through(): loop 3 repeats at plays_ 0
// and 1, and stops at 2.
bool Pass::loops_again(int loop) const { return (loop == 0 || (loop > 1 && plays_ + 1 < loop)) && presented_ > 0; }

}  // namespace dax::ff
