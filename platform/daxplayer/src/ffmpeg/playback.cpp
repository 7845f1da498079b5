// The playback loop on the engine's thread, cut into its steps: take the next command,
// fetch a frame, pace it, present it. Only this thread runs these; what it shares with
// the script thread goes through the controls and the atomics of ffmpeg/playback.h. A
// fetch's outcome is dealt with here for either path (take_fetched).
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

// What the input's answers other than a frame mean to the loop; any other is a failure.
constexpr struct {
  int code;
  Fetched what;
} kFetchAnswers[] = {
    {AVERROR_EOF, Fetched::kEnd},
    {kInputStarved, Fetched::kNothingYet},
};

// What the input's answer `r` (< 0) means; a failure's error goes into `error`.
Fetched answer_of(int r, int *error) {
  for (const auto &a : kFetchAnswers)
    if (a.code == r) return a.what;
  *error = r;
  return Fetched::kFailed;
}

// The one kind fetched alone: the audio, read on past the pictures held (clocked_turn).
const Kind kAudioAlone = kAudio;

}  // namespace

void Playback::play_loop() {
  if (!fetched_.allocate()) {
    post(kMsgError, AVERROR(ENOMEM));
    return;
  }
  for (;;) {
    Command cmd;
    if (!take_command(&cmd)) return;
    if (!turn(cmd)) return;
  }
}

// One turn of the loop, after its command; false once aborted.
bool Playback::turn(const Command &cmd) {
  // Paused, the loop still shows a seek's first frames, unpaced.
  if (!cmd.play && !seek_.prerolling()) return true;
  const bool paced = cmd.play && !seek_.prerolling();
  if (paced && buffering_turn()) return true;
  if (paced && audio_clocked()) return clocked_turn();
  if (!held_.empty()) {  // held for the audio clock, which no longer paces
    present_held();
    return true;
  }
  if (!fetched_.pending()) {
    const Then then = fetch_turn(Turn{cmd.play, paced, false, true});
    if (then != Then::kGoOn) return then != Then::kStop;
  }
  if (paced && !pace()) return true;  // the frame stays pending
  present();
  return true;
}

// Waits for the next command and carries it out; false once aborted.
bool Playback::take_command(Command *cmd) {
  // A pause (or the end) stops the output before the loop waits for what comes next.
  if (!control_->wants_play()) run_.pause();
  if (!control_->next(cmd, seek_.prerolling(), run_.playing())) return false;
  apply(*cmd);
  follow_controls();
  if (cmd->play) note_heard();
  return true;
}

void Playback::apply(const Command &cmd) {
  if (cmd.reselect) apply_selection();
  if (cmd.rewind || cmd.seek >= 0) {
    fetched_.clear();
    audio_out_.flush();  // what it still holds belongs to the media before the jump
    if (cmd.rewind) restart(0);
    if (cmd.seek >= 0) seek_and_announce(cmd.seek, cmd.seek_mode);
  }
  if (!cmd.play) {
    run_.pause();
  } else if (!run_.playing()) {
    run_.resume();
  }
}

void Playback::follow_controls() {
  audio_out_.set_speed(control_->speed());
  audio_out_.set_volume(control_->volume_left(), control_->volume_right());
}

Playback::Then Playback::fetch_turn(const Turn &turn) {
  int error = 0;
  const Fetched what = fetch(turn.whole ? nullptr : &kAudioAlone, &error);
  return take_fetched(what, error, turn);
}

// The next frame to present, pending in fetched_, with the frames before the pass's start
// (a seek target) decoded and dropped; with kFailed, the error in `error`. A newer seek
// waiting ends the dropping (kSeekWaiting): the loop takes it at once instead of decoding
// on to a target nobody waits for (a seek bar's drag).
Fetched Playback::fetch(const Kind *only, int *error) {
  AVFrame *frame = fetched_.frame();
  for (bool dropped = false;; dropped = true) {
    if (control_->interrupted()) return answer_of(AVERROR_EXIT, error);
    if (dropped && control_->seek_waiting()) return Fetched::kSeekWaiting;
    // Decoding only waits for the reader, which an abort ends: no call that blocks.
    Kind kind = kVideo;
    int r = input_.next_frame(frame, &kind, only);
    if (r < 0) return answer_of(r, error);
    frames_decoded_.fetch_add(1);
    if (firsts_.decoded(kind)) post(kDecodedStartMsg[kind]);
    const int64_t pts = input_.frame_ms(frame, kind);
    // A cover comes again after every jump, stamped where the seek landed or at the
    // stream's start: it is the still of the whole stream, never before the pass's start.
    const bool cover = kind == kVideo && is_cover(input_.stream(kVideo));
    if (pts == -1 || cover || !pass_.before_start(frame, kind, pts)) {
      fetched_.keep(kind, pts);
      return Fetched::kFrame;
    }
    fetched_.clear();
  }
}

// What a turn does with a fetch's outcome, on either path: the frame is kept or held; the
// end is met (against the audio clock, once the pictures held are shown: clocked_turn); the
// input is waited for; a newer seek is left to the next turn; a failure ends playing, and
// the abort the loop.
Playback::Then Playback::take_fetched(Fetched what, int error, const Turn &turn) {
  switch (what) {
    case Fetched::kFrame:
      return take_frame(turn) ? Then::kGoOn : Then::kTurnOver;
    case Fetched::kEnd:
      if (!turn.clocked) {
        end_of_media(turn.play);
        return Then::kTurnOver;
      }
      if (turn.whole) held_.note_input_ended();  // alone, the audio ended: the pictures go on
      return Then::kGoOn;
    case Fetched::kNothingYet:
      wait_for_input(turn.paced);
      return Then::kTurnOver;
    case Fetched::kSeekWaiting:
      return Then::kTurnOver;  // the next turn takes it
    case Fetched::kFailed:
      if (control_->interrupted()) return Then::kStop;
      fail_playback(error);
      return Then::kTurnOver;
  }
  return Then::kTurnOver;
}

// The frame fetched stays pending, to be paced and presented this turn (true), unless it
// is a picture that waits for its time (false): against the audio clock always; showing a
// seek's first frames, where the landing's picture is shown and the next came before any
// audio. The audio then does not resume here (it ended, or has a gap), and the pre-roll
// would run on, unpaced, to wherever it does.
bool Playback::take_frame(const Turn &turn) {
  const bool preroll_ends = !turn.paced && seek_.meets_next_picture(fetched_.kind());
  if (preroll_ends) seek_.end_audio_preroll();
  if (!preroll_ends && !(turn.clocked && fetched_.kind() == kVideo)) return true;
  if (!hold_picture()) fail_playback(AVERROR(ENOMEM));
  return false;
}

// Waits for the pending frame's due time; false when a command came first. Audio is due
// when the output has room for it; video here has no audio clock to follow.
bool Playback::pace() {
  if (fetched_.kind() == kAudio && audio_out_.is_open()) return pace_audio();
  float speed = control_->speed();
  PaceClock::Time due = clock_.due(fetched_.pts(), speed, max_gap_ms_);
  if (!control_->wait_due(due, speed)) return false;
  if (fetched_.kind() == kVideo) note_lateness(std::chrono::steady_clock::now() - due);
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
  present_frame(fetched_.frame(), fetched_.kind(), fetched_.pts());
  fetched_.clear();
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
  if (firsts_.rendered(kind)) post(kRenderingStartMsg[kind]);
  announce_seek_render(kind);
  note_played_end(frame, kind, pts);
  pass_.presented();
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
