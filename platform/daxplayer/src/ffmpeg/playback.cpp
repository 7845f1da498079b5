// The playback loop on the engine's thread, cut into its steps: take the next command,
// fetch a frame, pace it, present it. Only this thread runs these; what it shares with
// the script thread goes through the controls and the atomics of ffmpeg/playback.h.
//
// With an audio output and a picture, the audio clock paces the turn
// (ffmpeg/playback_audio.cpp); without one, the pace clock times both kinds. Seeks,
// loops and the end are in ffmpeg/playback_seek.cpp. An error is posted here, with its
// account in FFmpeg's log.
#include "ffmpeg/playback.h"
#include "daxplayer_msg.h"
#include "daxplayer_props.h"

namespace dax::ff {
namespace {

// What names the engine's own lines in FFmpeg's log: "[daxplayer @ 0x...] ...".
AVClass log_class() {
  AVClass c{};
  c.class_name = "daxplayer";
  c.item_name = av_default_item_name;
  c.version = LIBAVUTIL_VERSION_INT;
  return c;
}
const AVClass kLogClass = log_class();
struct LogContext {
  const AVClass *cls;
};
LogContext kLog{&kLogClass};

constexpr int kDecodedStartMsg[kKinds] = {kMsgVideoDecodedStart, kMsgAudioDecodedStart};
constexpr int kRenderingStartMsg[kKinds] = {kMsgVideoRenderingStart, kMsgAudioRenderingStart};

}  // namespace

void Playback::play_loop() {
  frame_.reset(av_frame_alloc());
  if (frame_ == nullptr) {
    post(kMsgError, AVERROR(ENOMEM));
    return;
  }
  for (;;) {
    Command cmd;
    if (!take_command(&cmd)) return;
    // Paused, the loop still shows a seek's first frames, unpaced.
    if (!cmd.play && !prerolling()) continue;
    const bool paced = cmd.play && !prerolling();
    if (paced && buffering_turn()) continue;
    if (paced && audio_clocked()) {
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
      if (r == kInputStarved) {
        wait_for_input(paced);
        continue;
      }
      if (r == kSeekWaiting) continue;  // the next turn takes it
      if (r < 0) {
        if (control_->interrupted()) return;
        fail_playback(r);
        continue;
      }
      pending_ = true;
      if (!paced && preroll_meets_next_picture()) {
        // The landing's picture is shown and the next picture came before any audio: the
        // audio does not resume here (it ended, or has a gap), and the pre-roll would run
        // on, unpaced, to wherever it does. The picture waits for its time instead.
        seek_render_pending_[kAudio] = false;
        if (!hold_picture()) fail_playback(AVERROR(ENOMEM));
        continue;
      }
    }
    if (paced && !pace()) continue;  // the frame stays pending
    present();
  }
}

// Waits for the next command and carries it out; false once aborted.
bool Playback::take_command(Command *cmd) {
  // A pause (or the end) stops the output before the loop waits for what comes next.
  if (!control_->wants_play()) pause_output();
  if (!control_->next(cmd, prerolling(), was_playing_)) return false;
  apply(*cmd);
  follow_controls();
  if (cmd->play) note_heard();
  return true;
}

void Playback::apply(const Command &cmd) {
  if (cmd.reselect) apply_selection();
  if (cmd.rewind || cmd.seek >= 0) {
    av_frame_unref(frame_.get());
    pending_ = false;
    audio_out_.flush();  // what it still holds belongs to the media before the jump
    if (cmd.rewind) restart(0);
    if (cmd.seek >= 0) seek_and_announce(cmd.seek, cmd.seek_mode);
  }
  if (!cmd.play) {
    pause_output();
  } else if (!was_playing_) {
    resume_output();
  }
}

// Paused, the clocks stand: the output's and the free clock, where they got to.
void Playback::pause_output() {
  if (!was_playing_) return;
  audio_out_.play(false);
  free_.hold(dax_audio_now_ns());
  was_playing_ = false;
}

void Playback::resume_output() {
  clock_.reset();
  was_playing_ = true;
  if (buffering_) return;  // buffering holds the audio and the free clock until it ends
  free_.resume(dax_audio_now_ns());
  audio_out_.play(true);
}

void Playback::follow_controls() {
  audio_out_.set_speed(control_->speed());
  audio_out_.set_volume(control_->volume_left(), control_->volume_right());
}

// The next frame to present into frame_, with the frames before a seek target decoded
// and dropped. A newer seek waiting ends the dropping (kSeekWaiting): the loop takes it
// at once instead of decoding on to a target nobody waits for (a seek bar's drag).
int Playback::fetch(const Kind *only) {
  AVFrame *frame = frame_.get();
  for (bool dropped = false;; dropped = true) {
    if (control_->interrupted()) return AVERROR_EXIT;
    if (dropped && control_->seek_waiting()) return kSeekWaiting;
    // Decoding only waits for the reader, which an abort ends: no call that blocks.
    int r = input_.next_frame(frame, &kind_, only);
    if (r < 0) return r;
    frames_decoded_.fetch_add(1);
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
  if (kind_ == kAudio && audio_out_.is_open()) return pace_audio();
  float speed = control_->speed();
  PaceClock::Time due = clock_.due(pts_, speed, max_gap_ms_);
  if (!control_->wait_due(due, speed)) return false;
  if (kind_ == kVideo) note_lateness(std::chrono::steady_clock::now() - due);
  return true;
}

// One frame period is the viewer's bound: a picture later than that shows after the one
// that should have followed it.
void Playback::note_lateness(std::chrono::nanoseconds late) {
  constexpr double kUnknownPeriodMs = 1000.0 / 30;
  const AVStream *video = input_.stream(kVideo);
  AVRational rate = video != nullptr ? video->avg_frame_rate : AVRational{0, 1};
  double period_ms = rate.num > 0 && rate.den > 0 ? 1000.0 * rate.den / rate.num : kUnknownPeriodMs;
  float speed = control_->speed();
  if (!paced(speed)) return;
  if (std::chrono::duration<double, std::milli>(late).count() > period_ms / double(speed))
    video_frames_late_.fetch_add(1);
}

void Playback::present() {
  present_frame(frame_.get(), kind_, pts_);
  av_frame_unref(frame_.get());
  pending_ = false;
}

void Playback::present_frame(AVFrame *frame, Kind kind, int64_t pts) {
  if (kind == kVideo) {
    int w = 0, h = 0;  // as laid out: turned
    video_out_.shown_size(frame->width, frame->height, &w, &h);
    if (w != shown_w_ || h != shown_h_) {
      shown_w_ = w;
      shown_h_ = h;
      post(kMsgVideoSize, shown_w_, shown_h_);
    }
    AVRational sar = av_guess_sample_aspect_ratio(input_.format(), input_.stream(kVideo), frame);
    (void)video_out_.draw(frame, sar, fit_, player_);  // a picture that cannot be shown is skipped
    video_frames_.fetch_add(1);
  } else {
    hand_off_audio(frame, pts);
    audio_frames_.fetch_add(1);
  }
  if (!render_started_[kind]) {
    render_started_[kind] = true;
    post(kRenderingStartMsg[kind]);
  }
  announce_seek_render(kind);
  note_played_end(frame, kind, pts);
  presented_this_pass_++;
  // Audio in the output's queue is not heard yet: with an output, note_heard moves the
  // position as the clock tells.
  if (kind == kVideo || !audio_out_.is_open()) advance_position(pts);
}

// The message carries the code alone; FFmpeg's log (the platform log once the module
// redirects it, which masks what credentials a url there still has) keeps the rest.
void Playback::post_error(int code, const std::string &account) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  // The core's own codes (daxplayer_msg.h) have no text of FFmpeg's.
  const bool ffmpeg_knows = av_strerror(code, text, sizeof text) >= 0;
  av_log(&kLog, AV_LOG_ERROR, "error %d%s%s%s: %s\n", code, ffmpeg_knows ? " (" : "", ffmpeg_knows ? text : "",
         ffmpeg_knows ? ")" : "", account.c_str());
  post(kMsgError, code);
}

}  // namespace dax::ff
