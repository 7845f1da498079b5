// Buffering, a step of the playback loop on the engine's thread alone. Playing waits for
// the input when a stream's queue is empty, its next packet has not been read and the
// input has not ended (the reader answers kInputStarved): buffering starts, the audio
// output pauses with what it holds and the free clock holds where it got
// (ffmpeg/output_run.h), so the clock and the pictures that follow it stand too, and the
// loop waits until the reader's queue holds the high mark (or the input ended or failed),
// telling how far it got (ffmpeg/buffer_marks.h); the end of the input ends a pause
// wherever the loop meets it (end_buffering_at_end). The marks count what is read and not yet
// decoded (what the decoders and the output already hold plays on top of it), over the
// streams the input still delivers: one that ended or has a gap does not hold a pause.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "ffmpeg/playback.h"
#include "daxplayer_msg.h"
#include "daxplayer_props.h"

namespace dax::ff {
namespace {

// Longest wait of one buffering turn: commands are taken between turns.
constexpr std::chrono::milliseconds kBufferingTurn{50};

}  // namespace

// The fetch found no packet to decode. Playing in real time (at any pace), that starts
// buffering; showing a seek's first frames, or playing unpaced, where no clock runs ahead
// of the input, the loop waits for the packet without a word.
void Playback::wait_for_input(bool playing) {
  if (!playing || !paced(control_->speed())) {
    (void)input_.wait_input(0, kBufferingTurn);
    return;
  }
  if (!run_.start_buffering()) return;
  marks_.start_pause();
  post(kMsgBufferingStart, 0);
  post_buffered(false);
  note_buffering_start();
}

// One turn of buffering; false when there is none (or it just ended) and the loop plays.
bool Playback::buffering_turn() {
  if (!run_.buffering()) return false;
  if (input_.wait_input(marks_.high_ms(), kBufferingTurn)) {
    end_buffering_pause();
    return false;
  }
  post_buffered(false);
  return true;
}

// The input ended (or failed) with a pause open: nothing more comes to wait for. A seek's
// first frames, shown unpaced, take no buffering turn, so one that met the end would
// leave the outputs standing with the audio it handed them, and nothing would play out.
void Playback::end_buffering_at_end() {
  if (run_.buffering()) end_buffering_pause();
}

// The pause ends with its last progress; the outputs run on, if playing.
void Playback::end_buffering_pause() {
  post_buffered(true);
  run_.end_buffering();  // pictures without audio take up their pace from here
  post(kMsgBufferingEnd, 0);
}

// Buffering progress when it moved: percent of the high mark read and not yet decoded,
// and the media read ahead of the position in ms; once `done`, 100 (an input that ended
// is all there is).
void Playback::post_buffered(bool done) {
  int64_t cached = input_.cached_ms();
  int percent = 0;
  if (!marks_.progress(input_.queued_ms(), done, &percent)) return;
  post(kMsgBufferingUpdate, percent, int(std::min<int64_t>(cached, INT32_MAX)));
}

}  // namespace dax::ff
