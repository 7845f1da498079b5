// Where the playback loop jumps, on the engine's thread alone: a seek and its
// announcements (what is due of it is ffmpeg/seek_state.h's), the quiet restarts (loops,
// stop, start after the end) that begin a pass (ffmpeg/pass.h), the end of the media and
// a failure that ends playing, and the position the queries read.
#include <algorithm>
#include <string>

#include "ffmpeg/playback.h"
#include "daxplayer_msg.h"
#include "daxplayer_props.h"

namespace dax::ff {
namespace {

constexpr int kSeekRenderingStartMsg[kKinds] = {kMsgVideoSeekRenderingStart, kMsgAudioSeekRenderingStart};
// arg1 of the seek rendering messages: the frame is the first at or after the target.
constexpr int kAccurateSeek = 1;

}  // namespace

// Tells once per seek and kind where rendering resumed.
void Playback::announce_seek_render(Kind kind) {
  if (!seek_.take_render(kind)) return;
  post(kSeekRenderingStartMsg[kind], kAccurateSeek);
  if (kind == kVideo || !input_.has(kVideo)) complete_seek();
}

// A frame stamped past the end of a clip of known length is a damaged stamp, not a place
// in the clip: it leaves the position where it was. A length that is but an estimate is
// no bound: the media goes on past it.
void Playback::advance_position(int64_t ms) {
  int64_t d = duration_ms_.load();
  if (ms > position_ms_.load() && (d <= 0 || ms <= d || duration_estimated_)) position_ms_.store(ms);
  subs_.show(position_ms_.load());
}

// At the end of the input, played out: the position is where the media presented ends
// (the clip's length for a whole clip, less for one cut short), and an estimated length
// gives way to the real one, which is known now.
void Playback::settle_position() {
  int64_t d = duration_ms_.load();
  int64_t end = std::max(position_ms_.load(), pass_.played_end_ms());
  if (d > 0 && !duration_estimated_) end = std::min(end, d);
  if (duration_estimated_ && end > 0) duration_ms_.store(end);
  position_ms_.store(end);
}

// Where the media presented so far ends: the position cannot pass it at the end.
void Playback::note_played_end(const AVFrame *frame, Kind kind, int64_t pts) {
  if (pts < 0) return;
  int64_t span = Input::frame_span_ms(frame, kind);
  if (kind == kVideo) {
    const AVStream *st = input_.stream(kVideo);
    if (st != nullptr && frame->pkt_duration > 0) {
      span = av_rescale_q(frame->pkt_duration, st->time_base, AVRational{1, 1000});
    } else if (st != nullptr && st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) {
      span = av_rescale(1000, st->avg_frame_rate.den, st->avg_frame_rate.num);
    }
  }
  pass_.reached(pts + span);
}

// Back to `ms` without a word to the script: loops, stop and start after the end.
void Playback::restart(int64_t ms) {
  held_.clear();
  (void)input_.seek(ms);  // the reader seeks; a failed seek plays on from where the input is
  resume_at(ms);
}

// After the input moved: the clocks start again, and playing goes on from `ms`.
void Playback::resume_at(int64_t ms) {
  clock_.reset();
  free_.stop();
  audio_out_.restart_clock();
  position_ms_.store(ms);
  pass_.start(ms);
  subs_.show(ms);
}

// The seek lands on the target, or on the key frame the mode asks for; either is the
// position from then on. Its completion is posted once the landing's picture is shown
// (its first audio without video), which is what a seek bar waits for.
void Playback::seek_and_announce(int64_t ms, int mode) {
  complete_seek();  // one taken over by this one completes where it got
  const int64_t from = position_ms_.load();
  int64_t d = duration_ms_.load();
  if (d > 0) ms = std::min(ms, d);
  // A cover has no key frames to land on: the seek lands where it was asked, as without video.
  if (mode == DAXP_SEEK_CLOSEST || is_cover(input_.stream(kVideo))) {
    restart(ms);
  } else {
    held_.clear();
    int64_t key = ms;
    // A failed seek plays on from where the input is, at the target.
    (void)io([&] { return input_.seek_key(ms, mode == DAXP_SEEK_NEXT_SYNC, &key); });
    resume_at(d > 0 ? std::min(key, d) : key);
  }
  const bool plays[kKinds] = {input_.has(kVideo), input_.has(kAudio)};
  seek_.begin(from, plays);
}

void Playback::complete_seek() {
  if (seek_.take_complete()) post(kMsgSeekComplete);
}

// The end of the input: the clip's end, or a failure of the input, which plays out what was
// read before it and then ends in its error, never in completion. A live stream that ends
// without saying so (an endless stream that stops) was lost; a live playlist that gained
// its end (a failure of it shows as one) has ended.
void Playback::end_of_media(bool play) {
  int failed = input_.error();
  if (failed == 0 && live_.load() && !input_.declares_end()) failed = DAXP_ERROR_LIVE_LOST;
  // A seek that met the failure reached no position: nothing of it is announced.
  if (failed < 0 && seek_.under_way()) {
    fail_playback(failed);
    return;
  }
  // A seek past the last frame still reports where rendering resumes: at the end.
  for (int k = 0; k < kKinds; k++) announce_seek_render(Kind(k));
  complete_seek();
  if (!play) return;  // reached again once playing
  // The outputs must run for the last audio to be heard, whatever pause was open.
  end_buffering_at_end();
  int loop = control_->loop();
  // A pass that showed nothing would loop forever without showing anything.
  bool again = failed == 0 && pass_.loops_again(loop);
  // The last pass ends when its audio has been heard, not when it was decoded; a command
  // during the wait comes first, and the end is reached again after it.
  if (!again && !drain_audio()) return;
  if (failed < 0) {
    settle_position();
    fail_playback(failed);
    return;
  }
  pass_.played_through();
  plays_completed_.fetch_add(1);
  if (again) {
    restart(0);
    return;
  }
  pass_.end_loop();
  settle_position();
  control_->complete();
  post(kMsgCompleted);
}

// Playing stops where it got, once: a seek under way is dropped without its completion
// (it reached no position, and the position goes back to where the seek left) and its
// first frames are no longer due, so the loop waits for the next command instead of
// fetching from the failed input again.
void Playback::fail_playback(int code) {
  int64_t from_ms = 0;
  if (seek_.abandon(&from_ms)) position_ms_.store(from_ms);
  held_.clear();
  control_->complete();
  // The code says why; the log tells what: a playlist refused while playing (a live one
  // that grew past the bound), the source that could not be fetched (a segment, say), or
  // the url played.
  std::string what;
  if (input_.refused()) {
    what = input_.failure().text;
  } else if (std::string failed = input_.failed_url(); !failed.empty()) {
    what = "fetching " + failed;
  } else {
    what = "playing " + source_url_;
  }
  post_error(code, what);
}

}  // namespace dax::ff
