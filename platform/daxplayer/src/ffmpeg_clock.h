// Real-time pacing of presented frames. Used by the engine's thread only.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>

namespace dax::ff {

class PaceClock {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // Forgets the anchor: the next frame is due at once and anchors the clock again.
  void reset() { anchored_ = false; }

  // When the frame at `pts_ms` is due at `speed` times real time. A speed that is not a
  // positive finite number means no pacing: every frame is due now.
  Time due(int64_t pts_ms, float speed) {
    Time now = std::chrono::steady_clock::now();
    if (!(speed > 0.0f) || !std::isfinite(speed)) {
      anchored_ = false;
      return now;
    }
    if (!anchored_ || speed != speed_ || pts_ms < anchor_pts_) {
      anchored_ = true;
      anchor_time_ = now;
      anchor_pts_ = pts_ms;
      speed_ = speed;
      return now;
    }
    double wall_ms = static_cast<double>(pts_ms - anchor_pts_) / speed_;
    return anchor_time_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double, std::milli>(wall_ms));
  }

 private:
  bool anchored_ = false;
  Time anchor_time_{};
  int64_t anchor_pts_ = 0;
  float speed_ = 1.0f;
};

}  // namespace dax::ff
