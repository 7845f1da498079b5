// One playback of one url: what the engine's thread owns (the input, the outputs, the pace
// clock, the units of the loop's own state) and what the engine's queries read from it
// (atomics, and the published record that is written once, before prepared is posted).
// The loop's state lives in units that own it, each with its invariants: the seek in
// progress (ffmpeg/seek_state.h), the frame fetched and not yet presented
// (ffmpeg/pending_frame.h), the pictures held for the audio clock
// (ffmpeg/held_pictures.h), the run of the outputs (ffmpeg/output_run.h), the buffering
// marks (ffmpeg/buffer_marks.h), the pass (ffmpeg/pass.h) and the first frames of each
// kind (ffmpeg/first_frames.h); Playback ties them together in its loop.
//
// Threads: run() and everything private runs on the engine's thread alone; the queries
// run on any thread; close() on the script thread at shutdown. Shared by the engine and
// its thread, so that a thread left to finish (stuck in an open no interrupt reaches)
// outlives its engine and frees the playback when it ends. The player is reached only
// through the guard, which close() shuts; the engine's watch thread posts through it too.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../engine.h"
#include "ffmpeg/audio_out.h"
#include "ffmpeg/buffer_marks.h"
#include "ffmpeg/clock.h"
#include "ffmpeg/control.h"
#include "ffmpeg/first_frames.h"
#include "ffmpeg/guarded_player.h"
#include "ffmpeg/held_pictures.h"
#include "ffmpeg/input.h"
#include "ffmpeg/options.h"
#include "ffmpeg/output_run.h"
#include "ffmpeg/pass.h"
#include "ffmpeg/pending_frame.h"
#include "ffmpeg/seek_state.h"
#include "ffmpeg/subtitles.h"
#include "ffmpeg/variants.h"
#include "ffmpeg/video_out.h"
#include "../meta.h"

namespace dax::ff {

// What a fetch of the next frame found (Playback::fetch).
enum class Fetched {
  kFrame,        // a frame, to present (or, a picture, to hold for its time)
  kNothingYet,   // no packet to decode yet: the input is waited for
  kEnd,          // the input ended (fetching the audio alone: the audio did)
  kSeekWaiting,  // a newer seek waits: decoding on to this one's target stopped, not failed
  kFailed,       // an error, or the abort
};

// One stream of the input as the stream properties tell it; 0 (or -1 for the type) where
// unknown.
struct StreamInfo {
  int type = -1;  // a DAXP_MEDIA_TYPE_ value
  int64_t width = 0, height = 0, sample_rate = 0, channels = 0, bitrate = 0;
  int64_t frame_rate = 0;  // frames per 1000 s
  int64_t language = 0;    // up to 8 ASCII bytes, the first in the lowest byte
  int64_t codec = 0;       // the codec's name, packed as the language
  std::string codec_info;  // the codec-info call's text, "" for none
};

StreamInfo describe_stream(const AVStream *st);
// A cover (an MP3's APIC, an M4A's covr): one still for the whole stream, which FFmpeg
// gives again after every seek; no key frames to seek by.
bool is_cover(const AVStream *st);

// What the script thread may read once prepared: whole and unchanging.
struct Published {
  std::unique_ptr<TavMediaMeta> tree;
  std::vector<StreamInfo> streams;
  int rotation = 0;               // clockwise degrees the video is shown turned
  std::vector<Variant> variants;  // by rising bitrate; empty without variants
};

class Playback {
 public:
  Playback(PlayerServices &player, std::shared_ptr<Control> control);
  Playback(const Playback &) = delete;
  Playback &operator=(const Playback &) = delete;
  ~Playback();

  // The engine's thread: opens the url, then plays as the controls say until aborted.
  void run(const Settings &settings);
  // The engine's watch thread, once the controls gave it prepare's end.
  void post_prepare_timeout();
  // Cuts the thread off from the player; returns once no call to it is in flight.
  void close() { player_.close(); }

  // --- queries, any thread ---
  bool prepared() const { return prepared_.load(); }
  int64_t position_ms() const { return position_ms_.load(); }
  int64_t duration_ms() const { return duration_ms_.load(); }
  // Live (ffmpeg/input.h's unbounded, over a network): known once prepared.
  bool live() const { return live_.load(); }
  int64_t video_frames() const { return video_frames_.load(); }
  int64_t audio_frames() const { return audio_frames_.load(); }
  int64_t frames_decoded() const { return frames_decoded_.load(); }
  int64_t video_frames_late() const { return video_frames_late_.load(); }
  int64_t plays_completed() const { return plays_completed_.load(); }
  int64_t audio_output_id() const { return audio_output_id_.load(); }
  // Media read ahead of the position, in ms.
  int64_t cached_ms() const { return input_.cached_ms(); }
  // Null until prepared.
  const Published *published() const { return published_.load(); }
  // Asks for a published stream to play, in place of the one of its type, or for none of
  // its type; the playback takes it on its next turn (ffmpeg/playback_streams.cpp).
  int set_stream_selected(int stream, bool selected);
  // The stream properties: of the stream `cursor` or the streams that play. False for an
  // id that is not one of them.
  bool stream_property(int id, int cursor, int64_t *value) const;
  // The codec text of stream `cursor` if it is of `kind`, or of the kind's stream that
  // plays for -1; null for none. Valid for the playback's life.
  const char *codec_info(Kind kind, int cursor) const;
  // Variants (ffmpeg/playback_variants.cpp): asks for the one of `bitrate` (0: the
  // automatic choice), taken on the playback's next turn; the variant properties, of the
  // variant `cursor`. False for an id that is not one of them.
  void set_bitrate(int64_t bitrate);
  bool variant_property(int id, int cursor, int64_t *value) const;
  // The subtitle tracks, for the engine's external files.
  Subtitles &subtitles() { return subs_; }

 private:
  // Opening (ffmpeg/playback_open.cpp).
  bool prepare(const Settings &settings);
  void take_up(const Settings &settings);
  void announce_video();
  bool fail_prepare(int code);
  void post_step(int what, int arg1 = 0);
  void publish();
  void apply_selection();
  int choose_first_variant(int64_t throughput);
  bool take_variant();
  int reopen_variant(int entry);
  void note_buffering_start();
  void let_go();

  // What a turn of the loop is, for what it does with a fetch's outcome.
  struct Turn {
    bool play;     // the controls have it play (else it shows a seek's first frames)
    bool paced;    // in real time, not a seek's first frames shown unpaced
    bool clocked;  // against the audio clock (ffmpeg/playback_audio.cpp)
    bool whole;    // fetching every kind, not the audio alone
  };
  // What the turn does after the fetch.
  enum class Then { kGoOn, kTurnOver, kStop };

  // The loop and its steps (ffmpeg/playback.cpp).
  void play_loop();
  bool turn(const Command &cmd);
  bool take_command(Command *cmd);
  void apply(const Command &cmd);
  void follow_controls();
  // Fetches the next frame and deals with the outcome, the one place either path does.
  Then fetch_turn(const Turn &turn);
  Fetched fetch(const Kind *only, int *error);
  Then take_fetched(Fetched what, int error, const Turn &turn);
  bool take_frame(const Turn &turn);
  bool pace();
  // Counts a picture drawn `late` after its time when that is more than a frame period.
  void note_lateness(std::chrono::nanoseconds late);
  void present();
  void present_frame(AVFrame *frame, Kind kind, int64_t pts);
  // Waiting for the input (ffmpeg/playback_buffer.cpp).
  void wait_for_input(bool playing);
  bool buffering_turn();
  void end_buffering_at_end();
  void end_buffering_pause();
  void post_buffered(bool done);
  // Playing against the audio clock, and the audio hand-off (ffmpeg/playback_audio.cpp).
  bool audio_clocked() const;
  bool clocked_turn();
  bool media_clock_ms(double *ms);
  std::chrono::nanoseconds video_wait(int64_t pts);
  std::chrono::nanoseconds audio_wait();
  bool audio_resumes_later() const;
  bool hold_picture();
  void present_held();
  bool pace_audio();
  static size_t audio_frames_of(const AVFrame *frame);
  bool drain_audio();
  void hand_off_audio(AVFrame *frame, int64_t pts);
  void note_heard();
  // Seeks, restarts, the end (ffmpeg/playback_seek.cpp).
  void announce_seek_render(Kind kind);
  void advance_position(int64_t ms);
  void note_played_end(const AVFrame *frame, Kind kind, int64_t pts);
  void settle_position();
  void restart(int64_t ms);
  void resume_at(int64_t ms);
  void seek_and_announce(int64_t ms, int mode);
  void complete_seek();
  void end_of_media(bool play);
  void fail_playback(int code);
  // Runs a call into FFmpeg that may block on the input, marked so that shutdown knows
  // not to wait for it.
  template <typename Call>
  int io(Call &&call) {
    if (!control_->enter_io()) return AVERROR_EXIT;
    int r = call();
    control_->leave_io();
    return r;
  }
  void post(int what, int arg1 = 0, int arg2 = 0) { player_.post(what, arg1, arg2, nullptr); }
  // Posts the error `code`, which says the cause, and writes `account` (what failed, the
  // url without credentials) into FFmpeg's log, where a developer reads it
  // (ffmpeg/playback.cpp).
  void post_error(int code, const std::string &account);

  GuardedPlayer player_;
  const std::shared_ptr<Control> control_;

  // Written by the thread, read by the queries.
  std::atomic<bool> prepared_{false};
  std::atomic<int64_t> position_ms_{0};
  std::atomic<int64_t> duration_ms_{-1};
  std::atomic<bool> live_{false};
  std::atomic<int64_t> video_frames_{0};
  std::atomic<int64_t> audio_frames_{0};
  std::atomic<int64_t> frames_decoded_{0};
  std::atomic<int64_t> video_frames_late_{0};
  std::atomic<int64_t> plays_completed_{0};
  std::atomic<int64_t> audio_output_id_{0};
  std::atomic<Published *> published_{nullptr};
  // The stream of each kind asked for (-1: none), written by set_stream_selected, and the
  // one that plays, written by the thread once it took it.
  std::atomic<int> requested_[kKinds] = {{-1}, {-1}};
  std::atomic<int> selected_[kKinds] = {{-1}, {-1}};
  // The bitrate asked for (0: automatic), and the variant that plays (-1: none).
  std::atomic<int64_t> wanted_bitrate_{0};
  std::atomic<int> variant_{-1};

  // The thread only, but for what the subtitles share (ffmpeg/subtitles.h).
  Input input_;
  Subtitles subs_{player_, control_->interrupt_flag(), [control = control_] { control->reselect(); }};
  VideoOut video_out_;
  AudioOut audio_out_;
  PaceClock clock_;
  FreeClock free_;  // the media clock while the audio output has nothing to play
  OutputRun run_{audio_out_, free_, clock_};
  BufferMarks marks_;
  PendingFrame fetched_;
  HeldPictures held_;
  SeekState seek_;
  Pass pass_;
  FirstFrames firsts_;
  int shown_w_ = 0;
  int shown_h_ = 0;
  Fit fit_ = Fit::kContain;
  int64_t max_gap_ms_ = PaceClock::kMaxGapMs;  // see PaceClock::max_gap_for
  bool duration_estimated_ = false;            // the media may outlast duration_ms_
  Options codec_options_;                      // for the decoders of streams selected later
  std::string source_url_;                     // the url played, without credentials, for the error log
  // Variants: the input's (as published), the automatic choice, the streams the next
  // switch discards or the variant it opens, and the buffering pauses since the variant
  // last changed.
  std::vector<Variant> variants_;
  int auto_variant_ = 0;
  std::vector<bool> switch_discard_;
  int switch_entry_ = -1;  // the next switch opens the input again on this entry (Variant::entry)
  int pauses_since_switch_ = 0;
};

}  // namespace dax::ff
