// The playback loop on the engine's thread, cut into its steps: take the next command,
// fetch a frame, pace it, present it. Only this thread runs these; what it shares with
// the script thread goes through the controls and the atomics of ffmpeg_playback.h.
//
// With an audio output, audio frames are due when the output has room for them, so the
// output's clock paces them, and video frames are due when the audio being heard reaches
// their time (the master clock of a player); without one, the pace clock times both.
#include <algorithm>
#include <chrono>

#include "ffmpeg_playback.h"
#include "ffmpeg_props.h"

namespace dax::ff {
namespace {

constexpr int kDecodedStartMsg[kKinds] = {kMsgVideoDecodedStart, kMsgAudioDecodedStart};
constexpr int kRenderingStartMsg[kKinds] = {kMsgVideoRenderingStart, kMsgAudioRenderingStart};
constexpr int kSeekRenderingStartMsg[kKinds] = {kMsgVideoSeekRenderingStart, kMsgAudioSeekRenderingStart};
// arg1 of the seek rendering messages: the frame is the first at or after the target.
constexpr int kAccurateSeek = 1;
// Longest single wait of a frame on the audio clock: the clock is read again after it, as
// an output that runs dry or changes pace moves the due time.
constexpr std::chrono::milliseconds kClockRecheck{50};

Control::Time after(std::chrono::nanoseconds wait) {
  return std::chrono::steady_clock::now() + std::min<std::chrono::nanoseconds>(wait, kClockRecheck);
}

}  // namespace

void Playback::play_loop() {
  frame_.reset(av_frame_alloc());
  if (frame_ == nullptr) {
    post(kMsgError, AVERROR(ENOMEM));
    return;
  }
  for (;;) {
    // A pause (or the end) stops the output before the loop waits for what comes next.
    if (was_playing_ && !control_->wants_play()) {
      audio_out_.play(false);
      was_playing_ = false;
    }
    Command cmd;
    if (!control_->next(&cmd, prerolling())) return;
    apply(cmd);
    follow_controls();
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
    audio_out_.flush();  // what it still holds belongs to the media before the jump
    if (cmd.rewind) restart(0);
    if (cmd.seek >= 0) seek_and_announce(cmd.seek);
  }
  if (!cmd.play) {
    if (was_playing_) audio_out_.play(false);
    was_playing_ = false;
  } else if (!was_playing_) {
    clock_.reset();
    audio_out_.play(true);
    was_playing_ = true;
  }
}

void Playback::follow_controls() {
  audio_out_.set_speed(control_->speed());
  audio_out_.set_volume(control_->volume_left(), control_->volume_right());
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
  if (audio_out_.is_open()) {
    if (kind_ == kAudio) return pace_audio();
    double clock = 0;
    if (control_->speed() > 0.0f && audio_out_.clock_ms(&clock)) return pace_video_to_audio(clock);
  }
  float speed = control_->speed();
  return control_->wait_due(clock_.due(pts_, speed), speed);
}

// An audio frame is due once the output has room for it.
bool Playback::pace_audio() {
  const AVFrame *frame = frame_.get();
  size_t frames =
      frame->sample_rate > 0 ? size_t(int64_t(frame->nb_samples) * AudioOut::kRate / frame->sample_rate) + 1 : 0;
  for (;;) {
    std::chrono::nanoseconds wait = audio_out_.time_to_room(frames);
    if (wait.count() <= 0) return true;
    if (!control_->wait_due(after(wait), control_->speed())) return false;
  }
}

// A video frame is due once the audio being heard reaches its time.
bool Playback::pace_video_to_audio(double clock_ms) {
  for (;;) {
    float speed = control_->speed();
    double ahead_ms = (double(pts_) - clock_ms) / double(speed);
    if (ahead_ms <= 0) return true;
    auto wait =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::milli>(ahead_ms));
    if (!control_->wait_due(after(wait), speed)) return false;
    if (!audio_out_.clock_ms(&clock_ms) || !(control_->speed() > 0.0f)) return true;
  }
}

// Waits until the output has played all it was given; false when a command came first.
bool Playback::drain_audio() {
  while (audio_out_.is_open() && !audio_out_.drained()) {
    (void)audio_out_.write();
    std::chrono::nanoseconds wait =
        std::max<std::chrono::nanoseconds>(audio_out_.time_to_drain(), std::chrono::milliseconds(1));
    if (!control_->wait_due(after(wait), control_->speed())) return false;
  }
  return true;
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
    // The decoded audio is handed on here: converted, then queued in the output as far as
    // it has room (pace_audio waited for that); any rest goes before the next frame's.
    if (audio_out_.convert(frame, pts_) == 0) (void)audio_out_.write();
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
  audio_out_.restart_clock();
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
  post(kMsgError, code);
}

}  // namespace dax::ff
