// A core player: a counted handle with its message queue, its engines and its surface.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "davarozod.h"
#include "engine.h"
#include "msg_queue.h"
#include "scripted_engine.h"

namespace dax {

enum class EngineKind { kScripted, kFfmpeg };

// Null for an unknown name.
const EngineKind *engine_kind_by_name(const char *name);

}  // namespace dax

struct TavMediaPlayer final : dax::PlayerServices {
  // Starts with one reference, for the creator.
  TavMediaPlayer(int id, dax::EngineKind kind);
  TavMediaPlayer(const TavMediaPlayer &) = delete;
  TavMediaPlayer &operator=(const TavMediaPlayer &) = delete;

  void inc_ref() { refs.fetch_add(1, std::memory_order_relaxed); }
  // Destroys the player at the last reference.
  void dec_ref();
  // Runs msg_loop on a thread of the core's own, which holds a reference meanwhile.
  void start_loop(int (*msg_loop)(void *));

  // Runs f with the engine in use; engine calls are serialised.
  template <typename F>
  auto with_engine(F f) {
    std::lock_guard<std::mutex> g(engine_lock_);
    return f(*engine_);
  }
  // "scripted" or "ffmpeg"; taken only before a data source is set. A core without the
  // FFmpeg engine posts an error (100, -1) and stays scripted.
  void select_engine(dax::EngineKind kind);
  void mark_source_set();
  void shutdown();

  // `field` is one of the opaque pointers below; set returns the previous value.
  void *set_opaque(void **field, void *value);
  void *get_opaque(void *const *field);
  void set_surface(OHNativeWindow *window);

  // PlayerServices
  void post(int what, int arg1, int arg2, const char *text) override;
  int draw_picture(const NativeWindowBuffer &picture, void (*release)(void *opaque), void *opaque) override;
  void surface_size(uint32_t *width, uint32_t *height) override;
  int player_id() const override { return id; }

  const int id;
  std::atomic<int> refs{1};
  dax::MsgQueue queue;
  dax::ScriptedEngine scripted;  // always there: test controls act on it

  // Opaque pointers, guarded by opaque_lock_.
  void *weak_thiz = nullptr;
  void *inject_opaque = nullptr;
  void *tavio_inject_opaque = nullptr;

 private:
  ~TavMediaPlayer() override;
  void select_engine_locked(dax::EngineKind kind);  // caller must hold engine_lock_

  std::mutex engine_lock_;  // guards engine_, ffmpeg_, source_set_
  dax::Engine *engine_;     // &scripted or ffmpeg_
  std::unique_ptr<dax::Engine> ffmpeg_;
  bool source_set_ = false;

  std::mutex opaque_lock_;
  std::mutex surface_lock_;  // guards surface_
  OHNativeWindow *surface_ = nullptr;

  std::thread loop_;  // written before the creator's reference can go
};
