// A player of the tests' own around one engine: records what the engine posts and queues
// its pictures into a native window of a chosen size, read back through the window's
// compositor as every reader of a window sees it. The engine's threads call it; the test
// thread reads it; all of it is under one lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dax_audio/audio_out.h>

#include "engine.h"
#include "meta.h"

namespace dax::test {

struct Msg {
  int what;
  int arg1;
  int arg2;
  std::string text = {};  // the message's text, "" for none
  int64_t position = -1;  // what the position probe answered as it came, -1 without one
};

class FakePlayer : public PlayerServices {
 public:
  explicit FakePlayer(uint32_t width = 64, uint32_t height = 48);
  ~FakePlayer() override;
  FakePlayer(const FakePlayer &) = delete;
  FakePlayer &operator=(const FakePlayer &) = delete;

  void post(int what, int arg1, int arg2, const char *text) override;
  int draw_picture(const NativeWindowBuffer &picture, void (*release)(void *opaque), void *opaque) override;
  void surface_size(uint32_t *width, uint32_t *height) override;
  int player_id() const override { return 1; }

  // From here on, the engine's thread stops in its next post of `what` (once) until
  // release(): the test acts while the engine stands at a known step.
  void hold_at(int what);
  // Likewise in drawing the `n`th picture (counted from 1), once it is in the window.
  void hold_at_picture(uint64_t n);
  // Waits until the engine's thread stands at a hold; false after `timeout`, a bound only
  // a fault reaches.
  bool wait_for_held(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  void release();
  // From here on each message notes what `probe` answers as it is posted (on the
  // engine's thread, in its post): the engine's position then, say.
  void probe_position(std::function<int64_t()> probe);
  // 0 x 0 removes the surface.
  void set_surface(uint32_t width, uint32_t height);
  std::vector<Msg> messages() const;
  std::vector<int> codes() const;
  int count(int what) const;
  // Waits until `what` has been posted `n` times; false after `timeout`, a bound only a
  // fault reaches, however busy the machine.
  bool wait_for(int what, int n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  uint64_t frames_drawn() const;
  // How the last picture drawn was described (planes cleared: they are not the test's).
  NativeWindowBuffer last_picture() const;
  // Follows the audio output stream `id` from here on: each frame drawn notes how many
  // frames the stream had played by then.
  void watch_audio(uint32_t id);
  std::vector<uint64_t> audio_played_at_draws() const;
  // RGBA of what the window shows at (x, y); {0,0,0,0} before any frame.
  std::vector<uint8_t> pixel(uint32_t x, uint32_t y) const;
  // All of what the window shows, width() * height() * 4 bytes of RGBA.
  std::vector<uint8_t> pixels() const;
  uint32_t width() const;
  uint32_t height() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Msg> msgs_;
  std::function<int64_t()> probe_;
  int hold_what_ = 0;          // 0: no hold armed
  uint64_t hold_picture_ = 0;  // 0: no hold armed
  bool holding_ = false;
  uint32_t w_, h_;          // 0 x 0: no surface
  OHNativeWindow *window_;  // the surface, kept at w_ x h_ while there is one
  uint64_t frames_ = 0;
  NativeWindowBuffer last_{};
  DaxAudioOut *audio_ = nullptr;
  std::vector<uint64_t> played_at_draws_;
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
