// Opening a playback on the engine's thread: the input, its streams and decoders, each
// step announced to the player, then the record the queries read, then prepared. The
// time-out of prepare posts from the engine's watch thread (post_prepare_timeout). Also
// the thread's whole run, and the letting go of its media when the run ends.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "ffmpeg/meta.h"
#include "ffmpeg/playback.h"
#include "daxplayer_msg.h"
#include "daxplayer_props.h"

namespace dax::ff {

Playback::Playback(PlayerServices &player, std::shared_ptr<Control> control)
    : player_(player), control_(std::move(control)), input_(control_->interrupt_flag()) {}

Playback::~Playback() { delete published_.load(); }

void Playback::run(const Settings &settings) {
  if (prepare(settings)) play_loop();
  let_go();
  control_->finish();
}

// The playback has ended for good (shut down, or prepare failed): what it holds goes now,
// not with the player. The queries still read the atomics and the published record.
void Playback::let_go() {
  held_.clear();
  fetched_.release();
  input_.close();
  subs_.close();
  audio_out_.close();
  audio_output_id_.store(0);
  video_out_.release();
  // The decoders' frame threads each had an arena of their own; what they freed stays
  // mapped there until trimmed, so a feed of players would grow by a player's pictures per
  // round although nothing is held. One trim at a time: glibc sets its allocator up on the
  // first call into it, and that set-up is not safe from two threads at once; where another
  // allocator serves the process (the sanitizers') nothing has set glibc's up before, and
  // players ending together crashed in it.
#if defined(__GLIBC__)
  static std::mutex trim_lock;
  std::lock_guard<std::mutex> trimming(trim_lock);
  malloc_trim(0);
#endif
}

void Playback::post_prepare_timeout() { post(kMsgError, AVERROR(ETIMEDOUT)); }

// Posts the error unless the time-out or the shutdown came first: the input's own where
// its checks found one (a refused certificate, a playlist refused), with their account.
bool Playback::fail_prepare(int code) {
  const OpenGuard::Failure why = input_.failure();
  if (control_->claim_prepare_end())
    post_error(why.code != 0 ? why.code : code, why.code != 0 ? why.text : "opening " + source_url_);
  return false;
}

// A step of opening, announced unless prepare is already over.
void Playback::post_step(int what, int arg1) {
  if (!control_->interrupted()) post(what, arg1);
}

bool Playback::prepare(const Settings &settings) {
  const auto opening = std::chrono::steady_clock::now();
  source_url_ = without_credentials(settings.url);
  int r = io([&] {
    return input_.open(settings.url, input_options(settings), tls_options(settings), wanted_bitrate_.load());
  });
  if (r < 0) return fail_prepare(r);
  post_step(kMsgOpenInput);
  if ((r = io([&] { return input_.find_stream_info(); })) < 0) return fail_prepare(r);
  post_step(kMsgFindStreamInfo);
  for (int k = 0; k < kKinds; k++) {
    if (input_.open_decoder(static_cast<Kind>(k), settings.codec_options) == 0)
      post_step(kMsgComponentOpen, input_.stream_index(Kind(k)));
  }
  if (!input_.has(kVideo) && !input_.has(kAudio)) return fail_prepare(AVERROR_STREAM_NOT_FOUND);
  // What opening fetched of the variants over the time it took: the throughput the first
  // variant is chosen by (0, unknown, for an input without nested fetches).
  const auto took_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opening).count();
  codec_options_ = settings.codec_options;
  if ((r = choose_first_variant(took_ms > 0 ? input_.nested_bytes() * 8 * 1000 / took_ms : 0)) < 0)
    return fail_prepare(r);
  marks_.set(settings.buffer_low_ms, buffer_high_ms(settings));
  ReadAhead ahead;
  ahead.high_ms = marks_.high_ms();
  ahead.read_timeout_ms = settings.read_timeout_ms;
  ahead.silence_limit_ms = silence_limit_ms(settings);
  ahead.cut_fails = !local_source(settings.url);
  // Subtitle files open as the input does: its time-outs, and its TLS checks for https.
  Options subtitle_options = input_options(settings);
  for (const auto &o : tls_options(settings)) subtitle_options.push_back(o);
  subs_.open(settings.url, input_.format(), input_.start_us(), subtitle_options);
  input_.set_packet_sink(&subs_);
  input_.start_reading(ahead, control_.get(), &position_ms_);
  // Playing starts once the low mark is read (or the input ended or failed, which playing
  // then meets); prepare's time-out bounds the wait.
  while (!input_.wait_input(marks_.low_ms(), std::chrono::milliseconds(50)))
    if (control_->interrupted()) break;
  if (!control_->claim_prepare_end()) return false;
  take_up(settings);
  return true;
}

// Prepare's end, claimed: what the input told is set and published, the video's shape
// announced, then prepared.
void Playback::take_up(const Settings &settings) {
  fit_ = settings.fit;
  live_.store(!local_source(settings.url) && input_.unbounded());
  duration_estimated_ = input_.duration_estimated();
  duration_ms_.store(input_.duration_ms());
  max_gap_ms_ = PaceClock::max_gap_for(input_.duration_ms());
  // Without an output the audio is still decoded and converted, and video keeps its own pace.
  if (input_.has(kAudio) && audio_out_.open() == 0) audio_output_id_.store(audio_out_.id());
  publish();
  if (input_.has(kVideo)) announce_video();
  prepared_.store(true);
  post(kMsgPrepared);
}

void Playback::announce_video() {
  const AVStream *st = input_.stream(kVideo);
  video_out_.set_orientation(orientation_of(st));
  video_out_.set_stream_hdr(hdr_of(st));
  // The size an app lays out is the turned one; the turn itself comes first.
  if (video_out_.orientation().rotation != 0) post(kMsgVideoRotation, video_out_.orientation().rotation);
  // A stream that gave no picture while it was probed (its pixel format is still unknown:
  // an empty sample table, say) may give none at all: its size is told with its first
  // picture, if one comes.
  if (st->codecpar->format >= 0) {
    video_out_.shown_size(st->codecpar->width, st->codecpar->height, &shown_w_, &shown_h_);
    post(kMsgVideoSize, shown_w_, shown_h_);
  }
  AVRational sar = av_guess_sample_aspect_ratio(input_.format(), input_.stream(kVideo), nullptr);
  post(kMsgSar, sar.num, sar.den);
}

void Playback::publish() {
  auto pub = std::make_unique<Published>();
  pub->tree = build_meta(input_.format());
  const AVFormatContext *fmt = input_.format();
  for (unsigned i = 0; i < fmt->nb_streams; i++) pub->streams.push_back(describe_stream(fmt->streams[i]));
  for (int k = 0; k < kKinds; k++) {
    requested_[k].store(input_.stream_index(Kind(k)));
    selected_[k].store(input_.stream_index(Kind(k)));
  }
  if (input_.has(kVideo)) pub->rotation = orientation_of(input_.stream(kVideo)).rotation;
  pub->variants = variants_;
  published_.store(pub.release());
}

}  // namespace dax::ff
