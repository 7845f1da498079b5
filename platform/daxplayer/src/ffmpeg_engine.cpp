// The engine that really plays: one thread per player opens the input, then decodes and
// presents frames at the pace of the stream's clock, driven by the controls below.
//
// The thread and the controls share a Session, owned jointly by the engine and the thread.
// Shutdown interrupts FFmpeg and waits for the thread; a thread stuck in a call that no
// interrupt reaches (a blocking open of a pipe, a name lookup) is left to finish on its
// own after kJoinWait, cut off from the player, and frees the session when it ends.
//
// Locking: mu_ guards the control state (want_play_, rewind_, seek_target_, completed_,
// abort_, url_, thread_). The engine's thread never holds mu_ while it decodes, draws or
// posts. What the queries read (position, duration, counters, the published streams) is
// atomic; the published record is written once, before prepared is posted, and never
// changes afterwards.
#include <algorithm>
#include <chrono>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "engine.h"
#include "ffmpeg_audio_out.h"
#include "ffmpeg_clock.h"
#include "ffmpeg_guarded_player.h"
#include "ffmpeg_input.h"
#include "ffmpeg_meta.h"
#include "ffmpeg_props.h"
#include "ffmpeg_video_out.h"

namespace dax {
namespace {

using namespace ff;

// What the script thread may read once prepared: whole and unchanging.
struct Published {
  std::unique_ptr<TavMediaMeta> tree;
  std::string video_info;
  std::string audio_info;
  int stream_index[kKinds] = {-1, -1};
};

constexpr int kDecodedStartMsg[kKinds] = {kMsgVideoDecodedStart, kMsgAudioDecodedStart};
constexpr int kRenderingStartMsg[kKinds] = {kMsgVideoRenderingStart, kMsgAudioRenderingStart};
constexpr int kSeekRenderingStartMsg[kKinds] = {kMsgVideoSeekRenderingStart, kMsgAudioSeekRenderingStart};
// arg1 of the seek rendering messages: the frame is the first at or after the target.
constexpr int kAccurateSeek = 1;

constexpr std::chrono::milliseconds kJoinWait{1000};

class Session final : public Engine, public std::enable_shared_from_this<Session> {
 public:
  explicit Session(PlayerServices &player) : player_(player), input_(&abort_flag_) {}
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  ~Session() override { delete published_.load(); }

  int set_data_source(const char *url) override {
    std::lock_guard<std::mutex> lk(mu_);
    if (abort_ || thread_.joinable() || url == nullptr) return AVERROR(EINVAL);
    url_ = url;
    return 0;
  }

  int prepare_async() override {
    std::lock_guard<std::mutex> lk(mu_);
    if (abort_ || thread_.joinable()) return AVERROR(EINVAL);
    std::shared_ptr<Session> self = shared_from_this();
    thread_ = std::thread([self] { self->run(); });
    return 0;
  }

  int start() override {
    std::lock_guard<std::mutex> lk(mu_);
    if (abort_) return AVERROR(EINVAL);
    if (completed_) {
      completed_ = false;
      rewind_ = true;
    }
    want_play_ = true;
    cv_.notify_all();
    return 0;
  }

  int pause() override {
    std::lock_guard<std::mutex> lk(mu_);
    want_play_ = false;
    cv_.notify_all();
    return 0;
  }

  // Stops and goes back to the start; the next start plays from there.
  int stop() override {
    std::lock_guard<std::mutex> lk(mu_);
    want_play_ = false;
    rewind_ = true;
    completed_ = false;
    cv_.notify_all();
    return 0;
  }

  int seek_to(int64_t msec) override {
    std::lock_guard<std::mutex> lk(mu_);
    if (abort_) return AVERROR(EINVAL);
    seek_target_ = std::max<int64_t>(0, msec);
    cv_.notify_all();
    return 0;
  }

  bool is_playing() override {
    std::lock_guard<std::mutex> lk(mu_);
    return prepared_.load() && want_play_ && !completed_ && !abort_;
  }

  int64_t current_position() override { return position_ms_.load(); }
  int64_t duration() override { return std::max<int64_t>(0, duration_ms_.load()); }

  void set_volume(float, float) override {}  // the output is discarded
  void set_option(int, const char *, const char *) override {}
  void set_option_int(int, const char *, int64_t) override {}

  void set_property_float(int id, float value) override {
    if (id != kPropSpeed) return;
    // Every pace without a meaning (NaN, infinite, not positive) is stored as 0: unpaced.
    if (!(value > 0.0f) || !std::isfinite(value)) value = 0.0f;
    std::lock_guard<std::mutex> lk(mu_);
    speed_.store(value);
    cv_.notify_all();  // a frame waiting at the old pace is due anew
  }
  float get_property_float(int id, float default_value) override {
    return id == kPropSpeed ? speed_.load() : default_value;
  }
  void set_property_int64(int, int64_t) override {}
  int64_t get_property_int64(int id, int64_t default_value) override {
    switch (id) {
      case kPropVideoFramesDrawn:
        return video_frames_.load();
      case kPropAudioFramesRendered:
        return audio_frames_.load();
      case kPropPlaysCompleted:
        return plays_completed_.load();
      default:
        return default_value;
    }
  }

  void set_loop(int loop) override { loop_.store(loop); }
  int get_loop() override { return loop_.load(); }
  int audio_session_id() override { return 0; }

  const char *video_codec_info() override { return info_text(&Published::video_info); }
  const char *audio_codec_info() override { return info_text(&Published::audio_info); }

  int set_stream_selected(int stream, bool selected) override {
    const Published *pub = published_.load();
    if (pub == nullptr || stream < 0) return AVERROR(EINVAL);
    for (int k = 0; k < kKinds; k++) {
      if (pub->stream_index[k] == stream) {
        input_.set_enabled(static_cast<Kind>(k), selected);
        return 0;
      }
    }
    return AVERROR_STREAM_NOT_FOUND;
  }

  TavMediaMeta *meta() override {
    const Published *pub = published_.load();
    return pub != nullptr ? pub->tree.get() : nullptr;
  }

  void shutdown() override {
    std::thread t;
    {
      std::lock_guard<std::mutex> lk(mu_);
      abort_ = true;
      abort_flag_.store(true);
      t = std::move(thread_);
      cv_.notify_all();
    }
    player_.close();
    if (!t.joinable()) return;
    bool ended;
    {
      std::unique_lock<std::mutex> lk(mu_);
      ended = cv_.wait_for(lk, kJoinWait, [&] { return thread_done_; });
    }
    if (ended) {
      t.join();
    } else {
      t.detach();
    }
  }

 private:
  const char *info_text(std::string Published::*field) {
    const Published *pub = published_.load();
    if (pub == nullptr || (pub->*field).empty()) return nullptr;
    return (pub->*field).c_str();
  }

  void post(int what, int arg1 = 0, int arg2 = 0) { player_.post(what, arg1, arg2, nullptr); }

  // --- the engine's thread ---

  void run() {
    if (prepare()) playback();
    std::lock_guard<std::mutex> lk(mu_);
    thread_done_ = true;
    cv_.notify_all();
  }

  // Posts the error unless the failure is the shutdown itself.
  bool fail_prepare(int code) {
    if (!abort_flag_.load()) post(kMsgError, code);
    return false;
  }

  bool prepare() {
    std::string url;
    {
      std::lock_guard<std::mutex> lk(mu_);
      url = url_;
    }
    int r = input_.open(url);
    if (r < 0) return fail_prepare(r);
    post(kMsgOpenInput);
    if ((r = input_.find_stream_info()) < 0) return fail_prepare(r);
    post(kMsgFindStreamInfo);
    for (int k = 0; k < kKinds; k++) {
      if (input_.open_decoder(static_cast<Kind>(k)) == 0) post(kMsgComponentOpen, input_.stream_index(Kind(k)));
    }
    if (!input_.has(kVideo) && !input_.has(kAudio)) return fail_prepare(AVERROR_STREAM_NOT_FOUND);
    if (abort_flag_.load()) return false;

    duration_ms_.store(input_.duration_ms());
    publish();
    if (input_.has(kVideo)) {
      const AVStream *st = input_.stream(kVideo);
      shown_w_ = st->codecpar->width;
      shown_h_ = st->codecpar->height;
      post(kMsgVideoSize, shown_w_, shown_h_);
      AVRational sar = av_guess_sample_aspect_ratio(input_.format(), input_.stream(kVideo), nullptr);
      post(kMsgSar, sar.num, sar.den);
    }
    prepared_.store(true);
    post(kMsgPrepared);
    return true;
  }

  void publish() {
    auto pub = std::make_unique<Published>();
    pub->tree = build_meta(input_.format());
    if (input_.has(kVideo)) pub->video_info = ff::video_codec_info(input_.stream(kVideo));
    if (input_.has(kAudio)) pub->audio_info = ff::audio_codec_info(input_.stream(kAudio));
    for (int k = 0; k < kKinds; k++) pub->stream_index[k] = input_.stream_index(Kind(k));
    published_.store(pub.release());
  }

  bool prerolling() const { return seek_render_pending_[kVideo] || seek_render_pending_[kAudio]; }

  void playback() {
    FramePtr frame(av_frame_alloc());
    if (frame == nullptr) {
      post(kMsgError, AVERROR(ENOMEM));
      return;
    }
    bool pending = false;  // `frame` holds a frame not yet presented
    Kind kind = kVideo;
    int64_t pts = 0;
    bool was_playing = false;
    for (;;) {
      int64_t seek = -1;
      bool rewind = false;
      bool play = false;
      {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk,
                 [&] { return abort_ || seek_target_ >= 0 || rewind_ || (want_play_ && !completed_) || prerolling(); });
        if (abort_) return;
        seek = std::exchange(seek_target_, -1);
        rewind = std::exchange(rewind_, false);
        if (seek >= 0 || rewind) completed_ = false;
        play = want_play_ && !completed_;
      }
      if (rewind || seek >= 0) {
        av_frame_unref(frame.get());
        pending = false;
        if (rewind) restart(0);
        if (seek >= 0) seek_and_announce(seek);
      }
      if (!play) {
        was_playing = false;
        if (!prerolling()) continue;
      } else if (!was_playing) {
        clock_.reset();
        was_playing = true;
      }

      if (!pending) {
        int r = fetch(frame.get(), &kind, &pts);
        if (r == AVERROR_EOF) {
          end_of_media(play);
          continue;
        }
        if (r < 0) {
          if (abort_flag_.load()) return;
          fail_playback(r);
          continue;
        }
        pending = true;
      }
      if (play && !prerolling()) {
        float speed = speed_.load();
        PaceClock::Time due = clock_.due(pts, speed);
        std::unique_lock<std::mutex> lk(mu_);
        bool interrupted = cv_.wait_until(
            lk, due, [&] { return abort_ || seek_target_ >= 0 || rewind_ || !want_play_ || speed_.load() != speed; });
        if (interrupted) continue;  // the frame stays pending
      }
      present(frame.get(), kind, pts);
      av_frame_unref(frame.get());
      pending = false;
    }
  }

  // Next frame to present, with the frames before a seek target decoded and dropped.
  int fetch(AVFrame *frame, Kind *kind, int64_t *pts) {
    for (;;) {
      if (abort_flag_.load()) return AVERROR_EXIT;
      int r = input_.next_frame(frame, kind);
      if (r < 0) return r;
      if (!decoded_started_[*kind]) {
        decoded_started_[*kind] = true;
        post(kDecodedStartMsg[*kind]);
      }
      *pts = input_.frame_ms(frame, *kind);
      // Audio counts as before the target only when it ends there.
      bool before =
          *kind == kVideo ? *pts < drop_before_ms_ : *pts + Input::frame_span_ms(frame, *kind) <= drop_before_ms_;
      if (*pts == -1 || !before) return 0;
      av_frame_unref(frame);
    }
  }

  void present(AVFrame *frame, Kind kind, int64_t pts) {
    if (kind == kVideo) {
      if (frame->width != shown_w_ || frame->height != shown_h_) {
        shown_w_ = frame->width;
        shown_h_ = frame->height;
        post(kMsgVideoSize, shown_w_, shown_h_);
      }
      video_out_.draw(frame, player_);
      video_frames_.fetch_add(1);
    } else {
      audio_out_.render(frame);
      audio_frames_.fetch_add(1);
    }
    if (!render_started_[kind]) {
      render_started_[kind] = true;
      post(kRenderingStartMsg[kind]);
    }
    if (seek_render_pending_[kind]) {
      seek_render_pending_[kind] = false;
      post(kSeekRenderingStartMsg[kind], kAccurateSeek);
    }
    presented_this_pass_++;
    if (pts > position_ms_.load()) position_ms_.store(pts);
  }

  // Back to `ms` without a word to the script: loops, stop and start after the end.
  void restart(int64_t ms) {
    input_.seek(ms);
    clock_.reset();
    drop_before_ms_ = ms;
    position_ms_.store(ms);
    presented_this_pass_ = 0;
  }

  void seek_and_announce(int64_t ms) {
    int64_t d = duration_ms_.load();
    if (d > 0) ms = std::min(ms, d);
    restart(ms);
    for (int k = 0; k < kKinds; k++) seek_render_pending_[k] = input_.has(Kind(k));
    post(kMsgSeekComplete);
  }

  void end_of_media(bool play) {
    // A seek past the last frame still reports where rendering resumes: at the end.
    for (int k = 0; k < kKinds; k++) {
      if (!seek_render_pending_[k]) continue;
      seek_render_pending_[k] = false;
      post(kSeekRenderingStartMsg[k], kAccurateSeek);
    }
    if (!play) return;  // reached again once playing
    plays_++;
    plays_completed_.fetch_add(1);
    int loop = loop_.load();
    bool again = loop == 0 || (loop > 1 && plays_ < loop);
    // A pass that showed nothing would loop forever without showing anything.
    if (again && presented_this_pass_ > 0) {
      restart(0);
      return;
    }
    plays_ = 0;
    int64_t d = duration_ms_.load();
    if (d > position_ms_.load()) position_ms_.store(d);
    {
      std::lock_guard<std::mutex> lk(mu_);
      completed_ = true;
      want_play_ = false;
    }
    post(kMsgCompleted);
  }

  void fail_playback(int code) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      completed_ = true;
      want_play_ = false;
    }
    post(kMsgError, code);
  }

  GuardedPlayer player_;
  std::atomic<bool> abort_flag_{false};  // polled by FFmpeg; mirrors abort_

  std::mutex mu_;
  std::condition_variable cv_;
  std::string url_;
  std::thread thread_;
  bool abort_ = false;
  bool want_play_ = false;
  bool rewind_ = false;
  bool completed_ = false;
  bool thread_done_ = false;
  int64_t seek_target_ = -1;

  std::atomic<bool> prepared_{false};
  std::atomic<int64_t> position_ms_{0};
  std::atomic<int64_t> duration_ms_{-1};
  std::atomic<float> speed_{1.0f};
  std::atomic<int> loop_{1};
  std::atomic<int64_t> video_frames_{0};
  std::atomic<int64_t> audio_frames_{0};
  std::atomic<int64_t> plays_completed_{0};
  std::atomic<Published *> published_{nullptr};

  // The engine's thread only.
  Input input_;
  VideoOut video_out_;
  AudioOut audio_out_;
  PaceClock clock_;
  bool decoded_started_[kKinds] = {false, false};
  bool render_started_[kKinds] = {false, false};
  bool seek_render_pending_[kKinds] = {false, false};
  int shown_w_ = 0;
  int shown_h_ = 0;
  int64_t drop_before_ms_ = 0;
  int plays_ = 0;
  int64_t presented_this_pass_ = 0;
};

// The player's handle on its session.
class FfmpegEngine final : public Engine {
 public:
  explicit FfmpegEngine(PlayerServices &player) : s_(std::make_shared<Session>(player)) {}
  ~FfmpegEngine() override { s_->shutdown(); }

  int set_data_source(const char *url) override { return s_->set_data_source(url); }
  int prepare_async() override { return s_->prepare_async(); }
  int start() override { return s_->start(); }
  int pause() override { return s_->pause(); }
  int stop() override { return s_->stop(); }
  int seek_to(int64_t msec) override { return s_->seek_to(msec); }
  bool is_playing() override { return s_->is_playing(); }
  int64_t current_position() override { return s_->current_position(); }
  int64_t duration() override { return s_->duration(); }
  void set_volume(float left, float right) override { s_->set_volume(left, right); }
  void set_option(int category, const char *name, const char *value) override { s_->set_option(category, name, value); }
  void set_option_int(int category, const char *name, int64_t value) override {
    s_->set_option_int(category, name, value);
  }
  void set_property_float(int id, float value) override { s_->set_property_float(id, value); }
  float get_property_float(int id, float default_value) override { return s_->get_property_float(id, default_value); }
  void set_property_int64(int id, int64_t value) override { s_->set_property_int64(id, value); }
  int64_t get_property_int64(int id, int64_t default_value) override {
    return s_->get_property_int64(id, default_value);
  }
  void set_loop(int loop) override { s_->set_loop(loop); }
  int get_loop() override { return s_->get_loop(); }
  int audio_session_id() override { return s_->audio_session_id(); }
  const char *video_codec_info() override { return s_->video_codec_info(); }
  const char *audio_codec_info() override { return s_->audio_codec_info(); }
  int set_stream_selected(int stream, bool selected) override { return s_->set_stream_selected(stream, selected); }
  TavMediaMeta *meta() override { return s_->meta(); }
  void shutdown() override { s_->shutdown(); }

 private:
  const std::shared_ptr<Session> s_;
};

}  // namespace

std::unique_ptr<Engine> make_ffmpeg_engine(PlayerServices &player) { return std::make_unique<FfmpegEngine>(player); }

}  // namespace dax
