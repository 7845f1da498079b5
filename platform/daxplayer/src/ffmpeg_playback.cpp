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
    if (cmd.play) note_heard();
    // Paused, the loop still shows a seek's first frames, unpaced.
    if (!cmd.play && !prerolling()) continue;
    if (cmd.play && !prerolling() && audio_clocked()) {
      if (!clocked_turn()) return;
      continue;
    }
    if (!held_.empty()) {  // held for the audio clock, which no longer paces
      present_held();
      continue;
    }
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

bool Playback::audio_clocked() const { return audio_out_.is_open() && input_.has(kVideo) && control_->speed() > 0.0f; }

// One turn of playing against the audio clock. Pictures wait in held_ for their time
// while the audio behind them in the stream is read on and queued in the output, so the
// output is kept full however the streams interleave. Returns false once aborted.
bool Playback::clocked_turn() {
  if (!held_.empty() && video_wait(held_pts_.front()).count() <= 0) {
    present_held();
    return true;
  }
  if (!pending_ && !input_ended_ && held_.size() < kMaxHeld) {
    int r = fetch();
    if (r == AVERROR_EOF) {
      input_ended_ = true;
    } else if (r < 0) {
      if (control_->interrupted()) return false;
      fail_playback(r);
      return true;
    } else if (kind_ == kVideo) {
      FramePtr held(av_frame_alloc());
      if (held == nullptr) {
        fail_playback(AVERROR(ENOMEM));
        return true;
      }
      av_frame_move_ref(held.get(), frame_.get());
      held_.push_back(std::move(held));
      held_pts_.push_back(pts_);
      return true;
    } else {
      pending_ = true;
    }
  }
  if (input_ended_ && held_.empty() && !pending_) {
    input_ended_ = false;
    end_of_media(true);
    return true;
  }
  std::chrono::nanoseconds wait = std::chrono::nanoseconds::max();
  if (pending_) {
    wait = audio_out_.time_to_room(audio_frames_of(frame_.get()));
    if (wait.count() <= 0) {
      present();
      return true;
    }
  }
  if (!held_.empty()) wait = std::min(wait, video_wait(held_pts_.front()));
  // Either the time comes or a command does; the next turn sees which.
  (void)control_->wait_due(after(wait), control_->speed());
  return true;
}

// How long until the picture at `pts` is due: when the audio heard reaches it, or by the
// pace clock until the output has audio of this stretch.
std::chrono::nanoseconds Playback::video_wait(int64_t pts) {
  float speed = control_->speed();
  double clock = 0;
  if (speed > 0.0f && audio_out_.clock_ms(&clock)) {
    // A picture further ahead of the audio than the stream allows carries a damaged stamp:
    // it is due now, as the pace clock treats such a jump.
    if (double(pts) - clock > double(max_gap_ms_)) return std::chrono::nanoseconds(0);
    return PaceClock::wait_of((double(pts) - clock) / double(speed));
  }
  return clock_.due(pts, speed, max_gap_ms_) - std::chrono::steady_clock::now();
}

void Playback::present_held() {
  present_frame(held_.front().get(), kVideo, held_pts_.front());
  held_.pop_front();
  held_pts_.pop_front();
}

void Playback::drop_held() {
  held_.clear();
  held_pts_.clear();
  input_ended_ = false;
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
    int r = io([&] { return input_.next_frame(frame, &kind_); });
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

// Waits for the pending frame's due time; false when a command came first. Audio is due
// when the output has room for it; video here has no audio clock to follow.
bool Playback::pace() {
  if (kind_ == kAudio && audio_out_.is_open()) {
    for (;;) {
      // A speed set during the wait reaches the output first: the room it makes depends on it.
      follow_controls();
      std::chrono::nanoseconds wait = audio_out_.time_to_room(audio_frames_of(frame_.get()));
      if (wait.count() <= 0) return true;
      if (!control_->wait_due(after(wait), control_->speed())) return false;
      note_heard();
    }
  }
  float speed = control_->speed();
  return control_->wait_due(clock_.due(pts_, speed, max_gap_ms_), speed);
}

// Frames of the output's rate a decoded audio frame converts to, rounded up.
size_t Playback::audio_frames_of(const AVFrame *frame) {
  if (frame->sample_rate <= 0) return 0;
  return size_t(int64_t(frame->nb_samples) * AudioOut::kRate / frame->sample_rate) + 1;
}

// Waits until the output has played all it was given; false when a command came first.
bool Playback::drain_audio() {
  while (audio_out_.is_open() && !audio_out_.drained()) {
    follow_controls();
    if (audio_out_.write()) audio_out_.end_of_stream();
    std::chrono::nanoseconds wait =
        std::max<std::chrono::nanoseconds>(audio_out_.time_to_drain(), std::chrono::milliseconds(1));
    if (!control_->wait_due(after(wait), control_->speed())) return false;
    note_heard();
  }
  return true;
}

void Playback::present() {
  present_frame(frame_.get(), kind_, pts_);
  av_frame_unref(frame_.get());
  pending_ = false;
}

void Playback::present_frame(AVFrame *frame, Kind kind, int64_t pts) {
  if (kind == kVideo) {
    if (frame->width != shown_w_ || frame->height != shown_h_) {
      shown_w_ = frame->width;
      shown_h_ = frame->height;
      post(kMsgVideoSize, shown_w_, shown_h_);
    }
    AVRational sar = av_guess_sample_aspect_ratio(input_.format(), input_.stream(kVideo), frame);
    (void)video_out_.draw(frame, sar, fit_, player_);  // a picture that cannot be shown is skipped
    video_frames_.fetch_add(1);
  } else {
    // The decoded audio is handed on here: converted, then queued in the output as far as
    // it has room (its pace waited for that); any rest goes before the next frame's.
    if (audio_out_.convert(frame, pts) == 0) (void)audio_out_.write();
    audio_frames_.fetch_add(1);
  }
  if (!render_started_[kind]) {
    render_started_[kind] = true;
    post(kRenderingStartMsg[kind]);
  }
  if (seek_render_pending_[kind]) {
    seek_render_pending_[kind] = false;
    post(kSeekRenderingStartMsg[kind], kAccurateSeek);
  }
  presented_this_pass_++;
  // Audio in the output's queue is not heard yet: with an output, the clock tells how far
  // the audio got (note_heard).
  if (kind == kVideo || !audio_out_.is_open()) advance_position(pts);
}

// A frame stamped past the end of a clip of known length is a damaged stamp, not a place
// in the clip: it leaves the position where it was.
void Playback::advance_position(int64_t ms) {
  int64_t d = duration_ms_.load();
  if (ms > position_ms_.load() && (d <= 0 || ms <= d)) position_ms_.store(ms);
}

void Playback::note_heard() {
  double clock = 0;
  if (!audio_out_.clock_ms(&clock)) return;
  int64_t d = duration_ms_.load();
  int64_t ms = int64_t(clock);
  advance_position(d > 0 ? std::min(ms, d) : ms);
}

// Back to `ms` without a word to the script: loops, stop and start after the end.
void Playback::restart(int64_t ms) {
  drop_held();
  (void)io([&] { return input_.seek(ms); });  // a failed seek plays on from where the input is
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
