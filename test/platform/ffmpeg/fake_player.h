// A player of the tests' own around one engine: records what the engine posts and keeps
// the last frame drawn into a surface of a chosen size.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine.h"
#include "meta.h"

namespace dax::test {

struct Msg {
  int what;
  int arg1;
  int arg2;
};

class FakePlayer : public PlayerServices {
 public:
  explicit FakePlayer(uint32_t width = 64, uint32_t height = 48);

  void post(int what, int arg1, int arg2, const char *text) override;
  int draw_frame(const uint8_t *rgba, size_t stride, uint32_t width, uint32_t height) override;
  void surface_size(uint32_t *width, uint32_t *height) override;
  int player_id() const override { return 1; }

  // 0 x 0 removes the surface.
  void set_surface(uint32_t width, uint32_t height);
  std::vector<Msg> messages() const;
  std::vector<int> codes() const;
  int count(int what) const;
  // Waits until `what` has been posted `n` times; false after `timeout`, a bound only a
  // fault reaches, however busy the machine.
  bool wait_for(int what, int n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  uint64_t frames_drawn() const;
  // RGBA of the last frame at (x, y); {0,0,0,0} before any frame.
  std::vector<uint8_t> pixel(uint32_t x, uint32_t y) const;
  uint32_t width() const;
  uint32_t height() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Msg> msgs_;
  uint32_t w_, h_;
  std::vector<uint8_t> rgba_;
  uint64_t frames_ = 0;
};

// A fake player with its FFmpeg engine; the engine goes first on destruction.
struct Rig {
  explicit Rig(uint32_t width = 64, uint32_t height = 48);
  ~Rig();
  FakePlayer player;
  std::unique_ptr<Engine> engine;
  // set_data_source + prepare_async, then waits for prepared (or an error).
  bool prepare(const std::string &url);
};

std::string media(const char *name);

// Polls `pred` until it holds; false after `timeout`, a bound only a fault reaches.
bool eventually(const std::function<bool()> &pred, std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace dax::test
