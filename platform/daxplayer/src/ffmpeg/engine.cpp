// The engine that really plays: the player's controls and queries on the script thread,
// over one playback that the engine's own thread runs (ffmpeg/playback.h).
//
// The engine owns what the script thread sets: the url and options, the threads' handles
// (all under mu_) and the controls it shares with the playback (ffmpeg/control.h).
// Queries read the playback's atomics and its published record. While preparing, a watch
// thread waits for prepare's time-out and posts the error if it comes first.
//
// Shutdown never blocks the script thread: it aborts the controls, cuts the playback off
// from the player and joins the playback's thread only when that thread is not inside a
// call that may block on its input for good (a pipe nobody writes, a name lookup, a
// read of a stalled pipe). Such a thread is left to finish on its own; it holds the
// playback and the controls and frees them when it ends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "../engine.h"
#include "ffmpeg/clock.h"
#include "ffmpeg/control.h"
#include "ffmpeg/options.h"
#include "ffmpeg/playback.h"
#include "daxplayer_props.h"

namespace dax {
namespace {

using namespace ff;

// A thread outside FFmpeg's input calls ends within a frame's work; this only bounds the
// wait should it not.
constexpr std::chrono::milliseconds kJoinWait{1000};

class FfmpegEngine final : public Engine {
 public:
  explicit FfmpegEngine(PlayerServices &player)
      : control_(std::make_shared<Control>()), playback_(std::make_shared<Playback>(player, control_)) {}
  FfmpegEngine(const FfmpegEngine &) = delete;
  FfmpegEngine &operator=(const FfmpegEngine &) = delete;
  ~FfmpegEngine() override { shutdown(); }

  int set_data_source(const char *url) override {
    std::lock_guard<std::mutex> lk(mu_);
    if (control_->aborted() || thread_.joinable() || url == nullptr) return AVERROR(EINVAL);
    settings_.url = url;
    return 0;
  }

  int prepare_async() override {
    std::lock_guard<std::mutex> lk(mu_);
    if (control_->aborted() || thread_.joinable()) return AVERROR(EINVAL);
    thread_ = std::thread([playback = playback_, settings = settings_] { playback->run(settings); });
    if (settings_.prepare_timeout_ms > 0) {
      Control::Time deadline =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.prepare_timeout_ms);
      watch_ = std::thread([control = control_, playback = playback_, deadline] {
        if (control->wait_prepare(deadline)) playback->post_prepare_timeout();
      });
    }
    return 0;
  }

  int start() override { return control_->play() ? 0 : AVERROR(EINVAL); }
  int pause() override {
    control_->pause();
    return 0;
  }
  // Stops and goes back to the start; the next start plays from there.
  int stop() override {
    control_->stop();
    return 0;
  }
  // A live source has no place to go to: the seek is refused and playing goes on untouched.
  int seek_to(int64_t msec) override {
    if (playback_->live()) return AVERROR(ESPIPE);
    return control_->seek(msec, seek_mode_.load()) ? 0 : AVERROR(EINVAL);
  }

  bool is_playing() override { return playback_->prepared() && control_->wants_play(); }
  int64_t current_position() override { return playback_->position_ms(); }
  // -1 once prepared without a known duration (live); 0 before.
  int64_t duration() override { return playback_->prepared() ? playback_->duration_ms() : 0; }

  void set_volume(float left, float right) override { control_->set_volume(left, right); }
  // Options count for the next prepare only.
  void set_option(int category, const char *name, const char *value) override {
    // An external subtitle file counts whenever it comes: the playback loads it.
    if (category == kOptCategoryPlayer && name != nullptr && value != nullptr && std::string(name) == kOptSubtitleUrl) {
      playback_->subtitles().add_file(value);
      return;
    }
    std::lock_guard<std::mutex> lk(mu_);
    apply_option(&settings_, category, name, value);
  }
  void set_option_int(int category, const char *name, int64_t value) override {
    set_option(category, name, std::to_string(value).c_str());
  }

  void set_property_float(int id, float value) override {
    if (id != DAXP_PROP_SPEED) return;
    // Every pace without a meaning (NaN, infinite, not positive) is stored as 0: unpaced.
    if (!paced(value)) value = 0.0f;
    control_->set_speed(value);
  }
  float get_property_float(int id, float default_value) override {
    return id == DAXP_PROP_SPEED ? control_->speed() : default_value;
  }
  // A value that is not one of the modes leaves the mode in force.
  // Any negative cursor is -1, one past the streams points at none.
  void set_property_int64(int id, int64_t value) override {
    if (id == DAXP_PROP_SEEK_MODE &&
        (value == DAXP_SEEK_NEXT_SYNC || value == DAXP_SEEK_PREV_SYNC || value == DAXP_SEEK_CLOSEST))
      seek_mode_.store(int(value));
    if (id == DAXP_PROP_STREAM_CURSOR) cursor_.store(value < 0 ? -1 : int(std::min<int64_t>(value, INT32_MAX)));
    if (id == DAXP_PROP_VARIANT_CURSOR)
      variant_cursor_.store(value < 0 ? -1 : int(std::min<int64_t>(value, INT32_MAX)));
    if (id == DAXP_PROP_BITRATE) playback_->set_bitrate(value);
  }
  int64_t get_property_int64(int id, int64_t default_value) override {
    int64_t value = 0;
    if (playback_->stream_property(id, cursor_.load(), &value)) return value;
    if (playback_->variant_property(id, variant_cursor_.load(), &value)) return value;
    switch (id) {
      case DAXP_PROP_SEEK_MODE:
        return seek_mode_.load();
      case DAXP_PROP_STREAM_CURSOR:
        return cursor_.load();
      case DAXP_PROP_VARIANT_CURSOR:
        return variant_cursor_.load();
      case DAXP_PROP_VIDEO_FRAMES_DRAWN:
        return playback_->video_frames();
      case DAXP_PROP_AUDIO_FRAMES_RENDERED:
        return playback_->audio_frames();
      case DAXP_PROP_FRAMES_DECODED:
        return playback_->frames_decoded();
      case DAXP_PROP_VIDEO_FRAMES_LATE:
        return playback_->video_frames_late();
      case DAXP_PROP_PLAYS_COMPLETED:
        return playback_->plays_completed();
      case DAXP_PROP_AUDIO_OUTPUT:
        return playback_->audio_output_id();
      case DAXP_PROP_ROTATION: {
        const Published *pub = playback_->published();
        return pub == nullptr ? 0 : pub->rotation;
      }
      case DAXP_PROP_CACHED_MS:
        return playback_->cached_ms();
      case DAXP_PROP_TIMED_TEXT:
        return 1;
      default:
        return default_value;
    }
  }

  void set_loop(int loop) override { control_->set_loop(loop); }
  int get_loop() override { return control_->loop(); }
  int audio_session_id() override { return 0; }

  const char *video_codec_info() override { return playback_->codec_info(kVideo, cursor_.load()); }
  const char *audio_codec_info() override { return playback_->codec_info(kAudio, cursor_.load()); }

  int set_stream_selected(int stream, bool selected) override {
    return playback_->set_stream_selected(stream, selected);
  }

  TavMediaMeta *meta() override {
    const Published *pub = playback_->published();
    return pub != nullptr ? pub->tree.get() : nullptr;
  }

  void shutdown() override {
    std::thread t, watch;
    bool stuck;
    {
      std::lock_guard<std::mutex> lk(mu_);
      stuck = control_->abort();
      t = std::move(thread_);
      watch = std::move(watch_);
    }
    if (watch.joinable()) watch.join();  // woken by the abort; it only waits
    playback_->close();
    if (!t.joinable()) return;
    if (!stuck && control_->wait_finished(kJoinWait)) {
      t.join();
    } else {
      t.detach();
    }
  }

 private:
  const std::shared_ptr<Control> control_;
  const std::shared_ptr<Playback> playback_;
  std::atomic<int> seek_mode_{DAXP_SEEK_CLOSEST};  // for the seeks still to come
  std::atomic<int> cursor_{-1};                    // the stream the stream properties describe
  std::atomic<int> variant_cursor_{0};             // the variant DAXP_PROP_VARIANT_BITRATE describes
  std::mutex mu_;                                  // settings_, thread_, watch_
  Settings settings_;
  std::thread thread_;
  std::thread watch_;
};

}  // namespace

std::unique_ptr<Engine> make_ffmpeg_engine(PlayerServices &player) { return std::make_unique<FfmpegEngine>(player); }

}  // namespace dax
