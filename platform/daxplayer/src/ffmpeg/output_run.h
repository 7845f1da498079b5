// The run of a playback's outputs: whether the controls have it play, whether a buffering
// pause holds it, and so whether the audio output plays and the free clock runs.
//
// Invariant: the audio output plays exactly while playing() and not buffering(), and the
// free clock stands whenever it does not; pausing, resuming and buffering's start and end
// go through here alone, so the two flags and what they start and stop cannot part. Every resume, and a
// buffering's end, forgets the pace clock's anchor: pictures without audio take up their
// pace from then.
//
// Threads: the engine's thread alone (ffmpeg/playback.cpp, ffmpeg/playback_buffer.cpp).
#pragma once

#include "ffmpeg/audio_out.h"
#include "ffmpeg/clock.h"

namespace dax::ff {

class OutputRun {
 public:
  OutputRun(AudioOut &audio, FreeClock &free, PaceClock &pace) : audio_(audio), free_(free), pace_(pace) {}

  bool playing() const { return playing_; }
  bool buffering() const { return buffering_; }
  // Paused, the clocks stand: the output's and the free clock, where they got to.
  void pause();
  void resume();
  // Playing waits for the input: the audio and the free clock stand with what they hold.
  // False when buffering already.
  bool start_buffering();
  // The input holds enough again: the outputs run on, if playing.
  void end_buffering();

 private:
  void stand();
  void run();

  AudioOut &audio_;
  FreeClock &free_;
  PaceClock &pace_;
  bool playing_ = false;
  bool buffering_ = false;
};

}  // namespace dax::ff
