// The engine's thread reaches its player only through this guard. Once closed, no call
// gets through, and close() returns only when no call is in flight: after that the
// player may go, even while the thread is still stuck somewhere in FFmpeg.
#pragma once

#include <mutex>

#include "../engine.h"

namespace dax::ff {

class GuardedPlayer final : public PlayerServices {
 public:
  explicit GuardedPlayer(PlayerServices &player) : player_(player), id_(player.player_id()) {}

  void close() {
    std::lock_guard<std::mutex> lk(mu_);
    open_ = false;
  }

  void post(int what, int arg1, int arg2, const char *text) override {
    std::lock_guard<std::mutex> lk(mu_);
    if (open_) player_.post(what, arg1, arg2, text);
  }
  int draw_picture(const NativeWindowBuffer &picture, void (*release)(void *opaque), void *opaque) override {
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (open_) return player_.draw_picture(picture, release, opaque);
    }
    if (release != nullptr) release(opaque);
    return -1;
  }
  void surface_size(uint32_t *width, uint32_t *height) override {
    std::lock_guard<std::mutex> lk(mu_);
    *width = *height = 0;
    if (open_) player_.surface_size(width, height);
  }
  int player_id() const override { return id_; }

 private:
  PlayerServices &player_;
  const int id_;
  std::mutex mu_;
  bool open_ = true;
};

}  // namespace dax::ff
