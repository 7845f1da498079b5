// The seek in progress (ffmpeg/seek_state.h); the engine's thread alone.
#include "ffmpeg/seek_state.h"

namespace dax::ff {

void SeekState::begin(int64_t from_ms, const bool plays[kKinds]) {
  from_ms_ = from_ms;
  // Assigned rather than merged, so a seek begun while another is pending replaces whatever that
  // one still owed.
  for (int k = 0; k < kKinds; k++) render_pending_[k] = plays[k];
  complete_pending_ = true;
}

bool SeekState::take_render(Kind kind) {
  if (!render_pending_[kind]) return false;
  render_pending_[kind] = false;
  return true;
}

bool SeekState::take_complete() {
  if (!complete_pending_) return false;
  complete_pending_ = false;
  return true;
}

bool SeekState::keep_kinds(const bool plays[kKinds]) {
  // This only clears: a kind already taken, or one that starts playing with the switch, does not
  // become due.
  for (int k = 0; k < kKinds; k++) render_pending_[k] = render_pending_[k] && plays[k];
  return prerolling();
}

bool SeekState::abandon(int64_t *from_ms) {
  // Taken first, since the clearing below would make it false; `from_ms` is written even when no
  // seek was under way.
  const bool was = under_way();
  *from_ms = from_ms_;
  for (bool &pending : render_pending_) pending = false;
  complete_pending_ = false;
  return was;
}

}  // namespace dax::ff
