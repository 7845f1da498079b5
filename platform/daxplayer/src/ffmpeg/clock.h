// Real-time pacing of presented frames: the pace clock that times frames without audio,
// and the free clock that stands in for the audio clock while no audio is heard. Each
// owns its anchor; used by the engine's thread only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace dax::ff {

// Whether a speed paces playback: any positive finite number; 0, negatives, NaN and
// infinities mean as fast as possible.
inline bool paced(float speed) { return speed > 0.0f && std::isfinite(speed); }

class PaceClock {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // The longest a frame may come after the one before it when the stream does not say
  // otherwise; a longer jump is a discontinuity (a damaged or restarted timestamp).
  static constexpr int64_t kMaxGapMs = 10000;

  // No wait is ever longer, whatever the speed: far beyond any use, and well inside the
  // clock's range, so that a tiny speed cannot overflow the conversion to clock ticks.
  static constexpr double kMaxWaitMs = 1e9;

  // The bound on the gap between frames for a stream of `duration_ms` (-1: unknown): no
  // frame of a clip can come more than the whole clip after another.
  static int64_t max_gap_for(int64_t duration_ms) {
    return duration_ms > 0 ? std::clamp<int64_t>(duration_ms, 1000, kMaxGapMs) : kMaxGapMs;
  }

  // A wait of `ms` milliseconds in clock ticks, within [0, kMaxWaitMs]: every wait worked
  // out from a stream time over a speed goes through here.
  static std::chrono::steady_clock::duration wait_of(double ms) {
    ms = std::clamp(ms, 0.0, kMaxWaitMs);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(ms));
  }

  // Forgets the anchor: the next frame is due at once and anchors the clock again.
  void reset() { anchored_ = false; }

  // When the frame at `pts_ms` is due at `speed` times real time. A speed that is not a
  // positive finite number means no pacing: every frame is due now. A frame more than
  // `max_gap_ms` away from the one before it, either way, re-anchors the clock and is due
  // at once, and no frame is due later than that gap at this speed from now.
  Time due(int64_t pts_ms, float speed, int64_t max_gap_ms) {
    Time now = std::chrono::steady_clock::now();
    if (!paced(speed)) {
      anchored_ = false;
      return now;
    }
    bool jumped = anchored_ && (pts_ms - last_pts_ > max_gap_ms || last_pts_ - pts_ms > max_gap_ms);
    last_pts_ = pts_ms;
    if (!anchored_ || jumped || speed != speed_ || pts_ms < anchor_pts_) {
      anchored_ = true;
      anchor_time_ = now;
      anchor_pts_ = pts_ms;
      speed_ = speed;
      return now;
    }
    double wall_ms = static_cast<double>(pts_ms - anchor_pts_) / static_cast<double>(speed_);
    Time due = anchor_time_ + wait_of(wall_ms);
    return std::min(due, now + wait_of(static_cast<double>(max_gap_ms) / static_cast<double>(speed_)));
  }

 private:
  bool anchored_ = false;
  Time anchor_time_{};
  int64_t anchor_pts_ = 0;
  int64_t last_pts_ = 0;
  float speed_ = 1.0f;
};

// The media clock while the audio output has nothing to play (the audio ended before the
// pictures, or has a gap): from where the audio stopped it runs on with the wall clock at
// the speed, so that the pictures keep their own pace. Times are nanoseconds of one
// monotonic clock, the audio output's.
class FreeClock {
 public:
  bool running() const { return running_; }
  void start(double ms, int64_t at_ns, float speed) {
    running_ = true;
    held_ = false;
    ms_ = ms;
    at_ns_ = at_ns;
    speed_ = speed;
  }
  void stop() { running_ = held_ = false; }
  // The media time at `now_ns`; a new speed counts from there on.
  double now_ms(int64_t now_ns, float speed) {
    double ms = held_ ? ms_ : ms_ + double(now_ns - at_ns_) / 1e6 * (paced(speed_) ? double(speed_) : 0.0);
    if (speed != speed_ && !held_) start(ms, now_ns, speed);
    return ms;
  }
  // Paused, the clock stands where it got to; resumed, it runs on from there.
  void hold(int64_t now_ns) {
    if (!running_ || held_) return;
    ms_ = now_ms(now_ns, speed_);
    held_ = true;
  }
  void resume(int64_t now_ns) {
    if (!held_) return;
    held_ = false;
    at_ns_ = now_ns;
  }

 private:
  bool running_ = false;
  bool held_ = false;
  double ms_ = 0;
  int64_t at_ns_ = 0;
  float speed_ = 1.0f;
};

}  // namespace dax::ff
