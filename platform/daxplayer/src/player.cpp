/*
 * Ties a player's lifetime, message loop, engine choice and surface together. Engine events go
 * through post() into the queue, which the loop thread drains, while pictures go straight to the
 * surface. The engine, the opaque fields and the surface each have a lock of their own. References
 * decide the end: the last dec_ref() deletes the player, and the destructor shuts it down before
 * freeing the engine.
 */
#include "player.h"

#include <cstring>

#include "call_record.h"
#include "daxplayer_msg.h"
#include "counted_text.h"
#include "registry.h"

namespace dax {

// The pointer returned is into a static table, so it stays valid; an unknown or null name gives
// null.
const EngineKind *engine_kind_by_name(const char *name) {
  static const struct {
    const char *name;
    EngineKind kind;
  } kEngines[] = {{"scripted", EngineKind::kScripted}, {"ffmpeg", EngineKind::kFfmpeg}};
  if (name == nullptr) return nullptr;
  for (const auto &e : kEngines)
    if (std::strcmp(e.name, name) == 0) return &e.kind;
  return nullptr;
}

}  // namespace dax

namespace {

// The error code (arg1) a player posts when the FFmpeg engine is asked for and the core
// has none.
constexpr int kNoEngine = -1;

// The player whose message loop runs on this thread, if any.
thread_local TavMediaPlayer *t_loop_player = nullptr;

}  // namespace

TavMediaPlayer::TavMediaPlayer(int player_id, dax::EngineKind kind) : id(player_id), engine_(&scripted) {
  std::lock_guard<std::mutex> g(engine_lock_);
  select_engine_locked(kind);
}

TavMediaPlayer::~TavMediaPlayer() {
  shutdown();
  {
    std::lock_guard<std::mutex> g(engine_lock_);
    // Repointed before the reset, so engine_ never refers to a freed engine.
    engine_ = &scripted;
    ffmpeg_.reset();
  }
  // The loop thread has left msg_loop; it may be the one destroying us.
  if (loop_.joinable()) {
    // A thread cannot join itself. This happens when the loop's own dec_ref() drops the last
    // reference.
    if (t_loop_player == this)
      loop_.detach();
    else
      loop_.join();
  }
}

void TavMediaPlayer::dec_ref() {
  if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Leaves the registry while the object is still whole.
  dax::registry_remove(this);
  delete this;
}

void TavMediaPlayer::start_loop(int (*msg_loop)(void *)) {
  // Taken before the thread starts, so the player outlives msg_loop even if the other holders let
  // go first.
  inc_ref();
  loop_ = std::thread([this, msg_loop] {
    dax::mark_core_thread();
    t_loop_player = this;
    msg_loop(this);
    dec_ref();
  });
}

void TavMediaPlayer::select_engine_locked(dax::EngineKind kind) {
  if (kind == dax::EngineKind::kScripted) {
    if (ffmpeg_ != nullptr) ffmpeg_->shutdown();
    ffmpeg_.reset();
    engine_ = &scripted;
    return;
  }
  // Asking again for the engine already in place keeps it and its state.
  if (ffmpeg_ != nullptr) return;
  ffmpeg_ = dax::make_ffmpeg_engine(*this);
  if (ffmpeg_ == nullptr) {
    // engine_ still points at the scripted engine, so calls have somewhere to go while the error
    // waits in the queue.
    post(DAXP_MSG_ERROR, kNoEngine, 0, nullptr);
    return;
  }
  engine_ = ffmpeg_.get();
}

void TavMediaPlayer::select_engine(dax::EngineKind kind) {
  std::lock_guard<std::mutex> g(engine_lock_);
  // Once a source is set the choice is frozen, and a later call is silently ignored.
  if (!source_set_) select_engine_locked(kind);
}

void TavMediaPlayer::mark_source_set() {
  std::lock_guard<std::mutex> g(engine_lock_);
  source_set_ = true;
}

void TavMediaPlayer::shutdown() {
  dax::registry_close_claim(this);
  queue.shutdown();
  std::lock_guard<std::mutex> g(engine_lock_);
  // Only shut down, not freed: engine_ may still point at it until the destructor.
  if (ffmpeg_ != nullptr) ffmpeg_->shutdown();
}

void *TavMediaPlayer::set_opaque(void **field, void *value) {
  std::lock_guard<std::mutex> g(opaque_lock_);
  void *old = *field;
  *field = value;
  return old;
}

void *TavMediaPlayer::get_opaque(void *const *field) {
  std::lock_guard<std::mutex> g(opaque_lock_);
  return *field;
}

void TavMediaPlayer::set_surface(OHNativeWindow *window) {
  // Drawing holds the same lock, so once this returns no draw is still using the previous window.
  std::lock_guard<std::mutex> g(surface_lock_);
  surface_ = window;
}

void TavMediaPlayer::post(int what, int arg1, int arg2, const char *text) {
  char *copy = dax::plain_text_new(text);
  // The queue owns the copy and frees it if the message is never taken.
  queue.post(what, arg1, arg2, copy, copy != nullptr ? dax::plain_text_free : nullptr);
}

int TavMediaPlayer::draw_picture(const NativeWindowBuffer &picture, void (*release)(void *opaque), void *opaque) {
  {
    std::lock_guard<std::mutex> g(surface_lock_);
    if (surface_ != nullptr)
      return release == nullptr ? native_window_post_buffer(surface_, &picture)
                                : native_window_post_counted(surface_, &picture, release, opaque);
  }
  // Without a surface the picture is let go here, so the caller hands over opaque in either case
  // and must not free it afterwards.
  if (release != nullptr) release(opaque);
  return -1;
}

void TavMediaPlayer::surface_size(uint32_t *width, uint32_t *height) {
  std::lock_guard<std::mutex> g(surface_lock_);
  *width = surface_ == nullptr ? 0 : native_window_width(surface_);
  *height = surface_ == nullptr ? 0 : native_window_height(surface_);
}
