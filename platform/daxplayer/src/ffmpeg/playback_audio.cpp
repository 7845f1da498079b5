// The audio-clock path of the playback loop, on the engine's thread alone: audio frames
// are due when the audio output has room for them, so the output's clock paces them, and
// pictures wait (held) until the audio being heard reaches their time, the master clock of
// a player. Where the output has nothing to play (the audio ended before the pictures, or
// has a gap) the free clock carries the media time on from where the audio stopped, and
// audio after a gap waits for its time. Also the hand-off's waits (room, drain) and the
// position the clock tells.
#include <algorithm>
#include <chrono>

#include "ffmpeg/playback.h"

namespace dax::ff {
namespace {

// Longest single wait of a frame on the audio clock: the clock is read again after it, as
// an output that runs dry or changes pace moves the due time.
constexpr std::chrono::milliseconds kClockRecheck{50};

// Audio further ahead of the audio before it than this starts after a gap; a shorter
// jump is heard at once, that much early.
constexpr double kAudioGapMs = 100;

Control::Time after(std::chrono::nanoseconds wait) {
  return std::chrono::steady_clock::now() + std::min<std::chrono::nanoseconds>(wait, kClockRecheck);
}

}  // namespace

bool Playback::audio_clocked() const {
  return audio_out_.is_open() && input_.has(kAudio) && input_.has(kVideo) && control_->speed() > 0.0f;
}

// One turn of playing against the audio clock. Pictures wait in held_ for their time
// while the audio behind them in the stream is read on and queued in the output; with
// held_ full the audio alone is read on (the video's packets wait in its lane), so the
// output is kept full however the streams interleave and however few pictures wait.
// Returns false once aborted.
bool Playback::clocked_turn() {
  if (!held_.empty()) {
    std::chrono::nanoseconds wait = video_wait(held_.front_pts());
    if (wait.count() <= 0) {
      note_lateness(-wait);
      present_held();
      return true;
    }
  }
  const bool room = held_.has_room();
  if (!fetched_.pending() && !held_.input_ended() && (room || input_.lane_open(kAudio))) {
    const Then then = fetch_turn(Turn{true, true, true, room});
    if (then != Then::kGoOn) return then != Then::kStop;
  }
  if (!fetched_.pending() && held_.played_out()) {
    end_of_media(true);
    return true;
  }
  std::chrono::nanoseconds wait = std::chrono::nanoseconds::max();
  if (fetched_.pending()) {
    wait = audio_wait();
    if (wait.count() <= 0) {
      present();
      return true;
    }
  }
  if (!held_.empty()) wait = std::min(wait, video_wait(held_.front_pts()));
  // Either the time comes or a command does; the next turn sees which.
  (void)control_->wait_due(after(wait), control_->speed());
  return true;
}

// The media time now: the audio heard, or, while the output has nothing to play (the
// audio ended, or has a gap), the free clock run on from where the audio stopped. False
// before the output has audio of this stretch.
bool Playback::media_clock_ms(double *ms) {
  double end = 0;
  int64_t at = 0;
  if (!audio_out_.ran_dry(&end, &at)) {
    free_.stop();
    return audio_out_.clock_ms(ms);
  }
  int64_t now = dax_audio_now_ns();
  if (!free_.running()) free_.start(end, std::min(at, now), control_->speed());
  *ms = free_.now_ms(now, control_->speed());
  return true;
}

// How long until the picture at `pts` is due: when the media clock reaches it, or by the
// pace clock until the output has audio of this stretch.
std::chrono::nanoseconds Playback::video_wait(int64_t pts) {
  float speed = control_->speed();
  double clock = 0;
  if (speed > 0.0f && media_clock_ms(&clock)) {
    // A picture further ahead of the audio than the stream allows carries a damaged stamp:
    // it is due now, as the pace clock treats such a jump.
    if (double(pts) - clock > double(max_gap_ms_)) return std::chrono::nanoseconds(0);
    // Past its time the wait is negative, by how late the picture is (the late count).
    const double ms = (double(pts) - clock) / double(speed);
    return ms >= 0 ? PaceClock::wait_of(ms) : -PaceClock::wait_of(-ms);
  }
  return clock_.due(pts, speed, max_gap_ms_) - std::chrono::steady_clock::now();
}

// Whether the pending audio frame starts later than the audio converted before it ends,
// by a gap the stream may have: a jump beyond the longest gap is a damaged stamp, and the
// audio clock, which counts the frames heard, plays through it.
bool Playback::audio_resumes_later() const {
  double end = 0;
  if (!audio_out_.converted_end_ms(&end)) return false;
  double ahead = double(fetched_.pts()) - end;
  return ahead > kAudioGapMs && ahead <= double(max_gap_ms_);
}

// How long until the pending audio frame is due: when the output has room for it, or,
// after a gap, once the output has played out what it holds and the free clock has taken
// the media to where this audio starts. Such audio then starts a new stretch of the
// audio clock, so that it is heard in time with its pictures.
std::chrono::nanoseconds Playback::audio_wait() {
  if (!audio_resumes_later()) return audio_out_.time_to_room(audio_frames_of(fetched_.frame()));
  // What is left is all there is until the gap ends: the output running dry is no underrun.
  if (audio_out_.write()) audio_out_.end_of_stream();
  double clock = 0;
  float speed = control_->speed();
  if (!audio_out_.drained() || !media_clock_ms(&clock) || !paced(speed))
    return std::max<std::chrono::nanoseconds>(audio_out_.time_to_drain(), std::chrono::milliseconds(1));
  std::chrono::nanoseconds wait = PaceClock::wait_of((double(fetched_.pts()) - clock) / double(speed));
  if (wait.count() <= 0) audio_out_.restart_clock();
  return wait;
}

// Moves the picture just fetched into held_, to be shown when its time comes; false when
// there is no memory for it (the picture is dropped).
bool Playback::hold_picture() {
  const int64_t pts = fetched_.pts();
  FramePtr picture = fetched_.take();
  if (picture == nullptr) return false;
  held_.hold(std::move(picture), pts);
  return true;
}

void Playback::present_held() {
  HeldPictures::Held front = held_.take_front();
  present_frame(front.frame.get(), kVideo, front.pts);
}

// Waits until the output has room for the pending audio frame; false when a command came
// first.
bool Playback::pace_audio() {
  for (;;) {
    // A speed set during the wait reaches the output first: the room it makes depends on it.
    follow_controls();
    std::chrono::nanoseconds wait = audio_out_.time_to_room(audio_frames_of(fetched_.frame()));
    if (wait.count() <= 0) return true;
    if (!control_->wait_due(after(wait), control_->speed())) return false;
    note_heard();
  }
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

// The decoded audio is handed on here: converted, then queued in the output as far as it
// has room (its pace waited for that); any rest goes before the next frame's.
void Playback::hand_off_audio(AVFrame *frame, int64_t pts) {
  if (audio_out_.convert(frame, pts) == 0) (void)audio_out_.write();
}

// Audio in the output's queue is not heard yet: with an output, the clock tells how far
// the audio got.
void Playback::note_heard() {
  double clock = 0;
  if (!audio_out_.clock_ms(&clock)) return;
  int64_t d = duration_ms_.load();
  int64_t ms = int64_t(clock);
  advance_position(d > 0 && !duration_estimated_ ? std::min(ms, d) : ms);
}

}  // namespace dax::ff
