// Inside the stand-in core: a player hands every control call to its engine. The
// scripted engine answers from test settings; the FFmpeg engine plays for real.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "davarozod.h"
#include <native_window/native_window.h>

namespace dax {

// What an engine may ask of its player. Every call is thread-safe.
class PlayerServices {
 public:
  virtual ~PlayerServices() = default;
  // Queues one message; `text` (may be null) is copied and freed by the receiver.
  virtual void post(int what, int arg1, int arg2, const char *text) = 0;
  // Queues a picture into the current surface; -1 without one. The window outlives the
  // engine's use of it only while the player holds it, so an engine draws through this
  // call. Without `release` the planes are copied during the call
  // (native_window_post_buffer); with it the window keeps them until it calls
  // release(opaque), once, on any thread, and at once when the call fails
  // (native_window_post_counted).
  virtual int draw_picture(const NativeWindowBuffer &picture, void (*release)(void *opaque), void *opaque) = 0;
  // Size of the current surface, 0 x 0 without one.
  virtual void surface_size(uint32_t *width, uint32_t *height) = 0;
  virtual int player_id() const = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;

  virtual int set_data_source(const char *url) = 0;
  virtual int prepare_async() = 0;
  virtual int start() = 0;
  virtual int pause() = 0;
  virtual int stop() = 0;
  virtual int seek_to(int64_t msec) = 0;
  virtual bool is_playing() = 0;
  virtual int64_t current_position() = 0;
  virtual int64_t duration() = 0;
  virtual void set_volume(float left, float right) = 0;
  // Options the engine knows; others are ignored.
  virtual void set_option(int category, const char *name, const char *value) = 0;
  virtual void set_option_int(int category, const char *name, int64_t value) = 0;
  virtual void set_property_float(int id, float value) = 0;
  virtual float get_property_float(int id, float default_value) = 0;
  virtual void set_property_int64(int id, int64_t value) = 0;
  virtual int64_t get_property_int64(int id, int64_t default_value) = 0;
  virtual void set_loop(int loop) = 0;
  virtual int get_loop() = 0;
  virtual int audio_session_id() = 0;
  // Engine-owned texts, valid until the engine is destroyed; null when there is none.
  virtual const char *video_codec_info() = 0;
  virtual const char *audio_codec_info() = 0;
  virtual int set_stream_selected(int stream, bool selected) = 0;
  // The published tree, whole and unchanging once returned non-null; engine-owned.
  virtual TavMediaMeta *meta() = 0;
  // Ends the engine's threads promptly. Calls may follow and must do nothing harmful.
  virtual void shutdown() = 0;
};

std::unique_ptr<Engine> make_scripted_engine(PlayerServices &player);
// Null when the core was built without FFmpeg.
std::unique_ptr<Engine> make_ffmpeg_engine(PlayerServices &player);

}  // namespace dax
