// The playback loop on the engine's thread, cut into its steps: take the next command,
// fetch a frame, pace it, present it. Only this thread runs these; what it shares with
// the script thread goes through the controls and the atomics of ffmpeg_playback.h.
#include <algorithm>

#include "ffmpeg_playback.h"
#include "ffmpeg_props.h"

namespace dax::ff {
namespace {

constexpr int kDecodedStartMsg[kKinds] = {kMsgVideoDecodedStart, kMsgAudioDecodedStart};
constexpr int kRenderingStartMsg[kKinds] = {kMsgVideoRenderingStart, kMsgAudioRenderingStart};
constexpr int kSeekRenderingStartMsg[kKinds] = {kMsgVideoSeekRenderingStart, kMsgAudioSeekRenderingStart};
// arg1 of the seek rendering messages: the frame is the first at or after the target.
constexpr int kAccurateSeek = 1;

}  // namespace

void Playback::play_loop() {
  frame_.reset(av_frame_alloc());
  if (frame_ == nullptr) {
    post(kMsgError, AVERROR(ENOMEM));
    return;
  }
  for (;;) {
    Command cmd;
    if (!control_->next(&cmd, prerolling())) return;
    apply(cmd);
    // Paused, the loop still shows a seek's first frames, unpaced.
    if (!cmd.play && !prerolling()) continue;
    if (!pending_) {
      int r = fetch();
      if (r == AVERROR_EOF) {
        end_of_media(cmd.play);
        continue;
      }
      if (r < 0) {
        if (control_->interrupted()) return;
        fail_playback(r);
        continue;
      }
      pending_ = true;
    }
    if (cmd.play && !prerolling() && !pace()) continue;  // the frame stays pending
    present();
  }
}

void Playback::apply(const Command &cmd) {
  if (cmd.rewind || cmd.seek >= 0) {
    av_frame_unref(frame_.get());
    pending_ = false;
    if (cmd.rewind) restart(0);
    if (cmd.seek >= 0) seek_and_announce(cmd.seek);
  }
  if (!cmd.play) {
    was_playing_ = false;
  } else if (!was_playing_) {
    clock_.reset();
    was_playing_ = true;
  }
}

// The next frame to present into frame_, with the frames before a seek target decoded
// and dropped.
int Playback::fetch() {
  AVFrame *frame = frame_.get();
  for (;;) {
    if (control_->interrupted()) return AVERROR_EXIT;
    int r = input_.next_frame(frame, &kind_);
    if (r < 0) return r;
    if (!decoded_started_[kind_]) {
      decoded_started_[kind_] = true;
      post(kDecodedStartMsg[kind_]);
    }
    pts_ = input_.frame_ms(frame, kind_);
    // Audio counts as before the target only when it ends there.
    bool before =
        kind_ == kVideo ? pts_ < drop_before_ms_ : pts_ + Input::frame_span_ms(frame, kind_) <= drop_before_ms_;
    if (pts_ == -1 || !before) return 0;
    av_frame_unref(frame);
  }
}

// Waits for the pending frame's due time; false when a command came first.
bool Playback::pace() {
  float speed = control_->speed();
  return control_->wait_due(clock_.due(pts_, speed), speed);
}

void Playback::present() {
  AVFrame *frame = frame_.get();
  if (kind_ == kVideo) {
    if (frame->width != shown_w_ || frame->height != shown_h_) {
      shown_w_ = frame->width;
      shown_h_ = frame->height;
      post(kMsgVideoSize, shown_w_, shown_h_);
    }
    video_out_.draw(frame, player_);
    video_frames_.fetch_add(1);
  } else {
    audio_out_.render(frame);
    audio_frames_.fetch_add(1);
  }
  if (!render_started_[kind_]) {
    render_started_[kind_] = true;
    post(kRenderingStartMsg[kind_]);
  }
  if (seek_render_pending_[kind_]) {
    seek_render_pending_[kind_] = false;
    post(kSeekRenderingStartMsg[kind_], kAccurateSeek);
  }
  presented_this_pass_++;
  if (pts_ > position_ms_.load()) position_ms_.store(pts_);
  av_frame_unref(frame);
  pending_ = false;
}

// Back to `ms` without a word to the script: loops, stop and start after the end.
void Playback::restart(int64_t ms) {
  input_.seek(ms);
  clock_.reset();
  drop_before_ms_ = ms;
  position_ms_.store(ms);
  presented_this_pass_ = 0;
}

void Playback::seek_and_announce(int64_t ms) {
  int64_t d = duration_ms_.load();
  if (d > 0) ms = std::min(ms, d);
  restart(ms);
  for (int k = 0; k < kKinds; k++) seek_render_pending_[k] = input_.has(Kind(k));
  post(kMsgSeekComplete);
}

void Playback::end_of_media(bool play) {
  // A seek past the last frame still reports where rendering resumes: at the end.
  for (int k = 0; k < kKinds; k++) {
    if (!seek_render_pending_[k]) continue;
    seek_render_pending_[k] = false;
    post(kSeekRenderingStartMsg[k], kAccurateSeek);
  }
  if (!play) return;  // reached again once playing
  plays_++;
  plays_completed_.fetch_add(1);
  int loop = control_->loop();
  bool again = loop == 0 || (loop > 1 && plays_ < loop);
  // A pass that showed nothing would loop forever without showing anything.
  if (again && presented_this_pass_ > 0) {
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
  post(kMsgError, code);
}

}  // namespace dax::ff
