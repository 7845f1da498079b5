// The run of the outputs (ffmpeg/output_run.h); the engine's thread alone.
#include "ffmpeg/output_run.h"

namespace dax::ff {

void OutputRun::pause() {
  if (!playing_) return;
  stand();
  playing_ = false;
}

void OutputRun::resume() {
  pace_.reset();
  playing_ = true;
  if (buffering_) return;  // buffering holds the audio and the free clock until it ends
  run();
}

bool OutputRun::start_buffering() {
  if (buffering_) return false;
  buffering_ = true;
  stand();
  return true;
}

void OutputRun::end_buffering() {
  buffering_ = false;
  pace_.reset();
  if (playing_) run();
}

void OutputRun::stand() {
  audio_.play(false);
  free_.hold(dax_audio_now_ns());
}

void OutputRun::run() {
  free_.resume(dax_audio_now_ns());
  audio_.play(true);
}

}  // namespace dax::ff
