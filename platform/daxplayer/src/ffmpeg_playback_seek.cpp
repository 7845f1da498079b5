// Where the playback loop jumps, on the engine's thread alone: a seek and its
// announcements, the quiet restarts (loops, stop, start after the end), the end of the
// media and a failure that ends playing, and the position the queries read.
#include <algorithm>

#include "ffmpeg_playback.h"
#include "ffmpeg_props.h"

namespace dax::ff {
namespace {

constexpr int kSeekRenderingStartMsg[kKinds] = {kMsgVideoSeekRenderingStart, kMsgAudioSeekRenderingStart};
// arg1 of the seek rendering messages: the frame is the first at or after the target.
constexpr int kAccurateSeek = 1;

}  // namespace

// Tells once per seek and kind where rendering resumed.
void Playback::announce_seek_render(Kind kind) {
  if (!seek_render_pending_[kind]) return;
  seek_render_pending_[kind] = false;
  post(kSeekRenderingStartMsg[kind], kAccurateSeek);
  if (kind == kVideo || !input_.has(kVideo)) complete_seek();
}

// A frame stamped past the end of a clip of known length is a damaged stamp, not a place
// in the clip: it leaves the position where it was.
void Playback::advance_position(int64_t ms) {
  int64_t d = duration_ms_.load();
  if (ms > position_ms_.load() && (d <= 0 || ms <= d)) position_ms_.store(ms);
  subs_.show(position_ms_.load());
}

// Back to `ms` without a word to the script: loops, stop and start after the end.
void Playback::restart(int64_t ms) {
  drop_held();
  (void)input_.seek(ms);  // the reader seeks; a failed seek plays on from where the input is
  resume_at(ms);
}

// After the input moved: the clocks start again, and playing goes on from `ms`.
void Playback::resume_at(int64_t ms) {
  clock_.reset();
  free_.stop();
  audio_out_.restart_clock();
  drop_before_ms_ = ms;
  position_ms_.store(ms);
  presented_this_pass_ = 0;
  subs_.show(ms);
}

// The seek lands on the target, or on the key frame the mode asks for; either is the
// position from then on. Its completion is posted once the landing's picture is shown
// (its first audio without video), which is what a seek bar waits for.
void Playback::seek_and_announce(int64_t ms, int mode) {
  complete_seek();  // one taken over by this one completes where it got
  int64_t d = duration_ms_.load();
  if (d > 0) ms = std::min(ms, d);
  if (mode == kSeekClosest) {
    restart(ms);
  } else {
    drop_held();
    int64_t key = ms;
    // A failed seek plays on from where the input is, at the target.
    (void)io([&] { return input_.seek_key(ms, mode == kSeekNextSync, &key); });
    resume_at(d > 0 ? std::min(key, d) : key);
  }
  for (int k = 0; k < kKinds; k++) seek_render_pending_[k] = input_.has(Kind(k));
  seek_complete_pending_ = true;
}

void Playback::complete_seek() {
  if (!seek_complete_pending_) return;
  seek_complete_pending_ = false;
  post(kMsgSeekComplete);
}

void Playback::end_of_media(bool play) {
  // A seek past the last frame still reports where rendering resumes: at the end.
  for (int k = 0; k < kKinds; k++) announce_seek_render(Kind(k));
  complete_seek();
  if (!play) return;  // reached again once playing
  int loop = control_->loop();
  // A pass that showed nothing would loop forever without showing anything.
  bool again = (loop == 0 || (loop > 1 && plays_ + 1 < loop)) && presented_this_pass_ > 0;
  // The last pass ends when its audio has been heard, not when it was decoded; a command
  // during the wait comes first, and the end is reached again after it.
  if (!again && !drain_audio()) return;
  plays_++;
  plays_completed_.fetch_add(1);
  if (again) {
    restart(0);
    return;
  }
  plays_ = 0;
  int64_t d = duration_ms_.load();
  if (d > position_ms_.load()) position_ms_.store(d);
  control_->complete();
  post(kMsgCompleted);
}

void Playback::fail_playback(int code) {
  control_->complete();
  // A playlist refused while playing (a live one that grew past the bound) says why.
  const OpenGuard::Failure why = input_.refused() ? input_.failure() : OpenGuard::Failure{};
  player_.post(kMsgError, code, 0, why.text.empty() ? nullptr : why.text.c_str());
}

}  // namespace dax::ff
