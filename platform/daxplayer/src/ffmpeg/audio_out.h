// Where the engine's decoded audio goes: converted with libswresample to the output's
// one format (interleaved signed 16-bit stereo at 48 kHz) and written into a stream of
// the audio output, which renders it on its own clock. It also tells the media time
// being heard now, the clock the engine paces video against.
//
// Threads: the engine's thread only. The stream itself is thread-safe and readers reach
// it through the audio output's registry by id().
#pragma once

#include <dax_audio/audio_out.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "ffmpeg/av.h"

namespace dax::ff {

class AudioOut {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kChannels = 2;
  // Room for half a second ahead of what is heard: enough for the audio a video decoder's
  // reordering delay puts ahead of its pictures, so neither waits on the other.
  static constexpr uint32_t kQueueFrames = kRate / 2;
  using Nanos = std::chrono::nanoseconds;

  AudioOut() = default;
  AudioOut(const AudioOut &) = delete;
  AudioOut &operator=(const AudioOut &) = delete;
  ~AudioOut();

  // Opens the stream, paused. Returns 0 or a negative code.
  int open();
  // Closes the stream and frees the resampler and what waits; open() may follow.
  void close();
  bool is_open() const { return out_ != nullptr; }
  uint32_t id() const { return dax_audio_id(out_); }

  // Converts one decoded frame whose first sample is at `pts_ms` of the media and queues
  // it behind what is still waiting for room. Returns 0 or a negative AVERROR.
  int convert(const AVFrame *frame, int64_t pts_ms);
  // Writes as much of the waiting audio as the stream has room for; true once none waits.
  bool write();
  bool waiting() const { return pending_frames() > 0; }
  // How long until the stream has room for the waiting audio and `more` frames, at its speed.
  Nanos time_to_room(size_t more = 0) const;
  // How long until the stream has rendered everything written.
  Nanos time_to_drain() const;
  bool drained() const;
  // Nothing follows what was written (the end): the output running dry is no underrun.
  void end_of_stream();

  // Rendering on (playing) or off (paused). On starts the stream once it holds a whole
  // period (or all there is, at the end): started emptier, its first period would be
  // rendered part silent, a gap in the sound.
  void play(bool on);
  // Drops what waits and what the stream holds: the next audio starts a new stretch.
  void flush();
  // Applies pace and gains when they changed.
  void set_speed(float speed);
  void set_volume(float left, float right);
  // The media starts over at another time (a loop, audio after a gap): what is queued
  // still plays, and audio converted from here on starts a new stretch of the clock. Until
  // it comes the clock tells nothing: the old stretch's time is no time of the new one.
  void restart_clock() { anchor_pending_ = true; }

  // The media time, in ms, of the sample heard now; false while no audio of the current
  // stretch has been converted.
  bool clock_ms(double *ms) const;
  // Whether the stream has played all of the current stretch and has nothing to play: then
  // `*end_ms` is the media time where its audio stopped and `*at_ns` when it was heard
  // (dax_audio_now_ns clock).
  bool ran_dry(double *end_ms, int64_t *at_ns) const;
  // The media time, in ms, where the audio converted so far ends; false before any audio
  // of the current stretch, and when the next audio starts a new one.
  bool converted_end_ms(double *ms) const;

  DaxAudioState state() const;

 private:
  size_t pending_frames() const { return (pending_.size() / kChannels) - pending_pos_; }
  void start_when_filled();
  bool in_stretch() const { return out_ != nullptr && anchored_ && !anchor_pending_; }

  DaxAudioOut *out_ = nullptr;
  SwrContext *swr_ = nullptr;
  AVChannelLayout in_layout_{};
  int in_rate_ = 0;
  int in_format_ = -1;
  std::vector<int16_t> pending_;  // converted, not yet written
  size_t pending_pos_ = 0;        // frames of pending_ already written
  std::vector<int16_t> scratch_;

  // The clock's stretch: the frame at played-index `anchor_index_` is media time
  // `anchor_ms_`. Played-index counts the frames the stream renders, flushed ones left out.
  bool anchored_ = false;
  bool anchor_pending_ = true;
  uint64_t anchor_index_ = 0;
  double anchor_ms_ = 0;
  float speed_ = 1.0f;
  float left_ = 1.0f, right_ = 1.0f;
  bool play_ = false;     // asked to play
  bool started_ = false;  // the stream renders
  bool ended_ = false;    // nothing follows what was written
};

}  // namespace dax::ff
