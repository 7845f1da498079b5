/* The proxy: creates the core player on a native window and forwards every control and
 * query call to it under a counted reference. Script threads; the handle is read and
 * swapped under playerLock_, and every core call but the reference count is made outside it. */
#include "davarozod_napi_proxy.h"

#include "davarozod_napi_proxy_loop.h"
#include "utils/ffmpeg/custom_ffmpeg_log.h"
#include "utils/ohoslog/ohos_log.h"

namespace {

/*
 * Runs call(mp) under a reference taken with get_media_player and given back before it
 * returns; without a player it makes no core call and returns fallback.
 */
template <typename R, typename Call>
R withPlayer(DAVArozodNapiProxy *proxy, R fallback, Call call) {
  // Counted on top of the two references the proxy holds, so a set-up on another thread that
  // retires the player during the call cannot free it under us: the count goes 2 to 3 here, the
  // retirement takes it to 1, and the line after the call gives back the last of ours.
  TavMediaPlayer *mp = proxy->get_media_player();
  if (mp == nullptr) return fallback;
  R result = call(mp);
  tavmp_dec_ref_p(&mp);
  return result;
}

/* The same for calls whose core result is dropped. */
template <typename Call>
void withPlayer(DAVArozodNapiProxy *proxy, Call call) {
  // The literal 0 and the lambda's return 0 both make R an int, which gives the three-argument
  // form a value to carry; nobody reads it.
  withPlayer(proxy, 0, [&](TavMediaPlayer *mp) {
    call(mp);
    return 0;
  });
}

/* The core's text from get, or null; the text stays the core's and is never freed here. */
char *codecInfo(DAVArozodNapiProxy *proxy, int (*get)(TavMediaPlayer *, char **)) {
  // The cast is needed because R is deduced from the fallback and must match the lambda's char *
  // result; a bare nullptr would deduce its own type.
  return withPlayer(proxy, static_cast<char *>(nullptr), [get](TavMediaPlayer *mp) {
    // Starts as null so that a getter that writes nothing yields null.
    char *codec_info = nullptr;
    get(mp, &codec_info);
    return codec_info;
  });
}

}  // namespace

void retirePlayer(TavMediaPlayer *mp) {
  if (mp == nullptr) return;
  tavmp_shutdown(mp);
  // Each reference is given back through its own copy of the pointer, because the call takes the
  // variable's address and may change what it holds.
  TavMediaPlayer *created = mp;
  TavMediaPlayer *own = mp;
  tavmp_dec_ref_p(&created);
  tavmp_dec_ref_p(&own);
}

DAVArozodNapiProxy::DAVArozodNapiProxy(std::string &id)
    : id_(id),
      tavMediaPlayer(nullptr),
      GLOBAL_NATIVE_WINDOW(nullptr),
      TAVMP_GLOABL_INIT(false),
      playerOwner_(nullptr) {}

DAVArozodNapiProxy::~DAVArozodNapiProxy() {
  LOGI("DAVArozodNapiProxy-->~DAVArozodNapiProxy");
  id_.clear();
}

void DAVArozodNapiProxy::message_loop_callback(post_event_fn sink) {
  // Release order lets a thread that loads the pointer with acquire also see what was written
  // before this store.
  post_event.store(sink, std::memory_order_release);
}

void DAVArozodNapiProxy::TavMediaPlayer_native_setup(void *weak_this, void *native_window, const void *owner) {
  LOGI("napi_proxy-->TavMediaPlayer_native_setup");
  std::lock_guard<std::mutex> setup(setupLock_);
  if (!TAVMP_GLOABL_INIT) tavmp_global_init();
  TAVMP_GLOABL_INIT = true;
  TavMediaPlayer *old = nullptr;
  {
    std::lock_guard<std::mutex> lock(playerLock_);
    GLOBAL_NATIVE_WINDOW = native_window;
    old = tavMediaPlayer;
    tavMediaPlayer = nullptr;
    playerOwner_ = nullptr;
  }
  /* A player replaced here would otherwise run on with nothing left to stop it. */
  retirePlayer(old);
  TavMediaPlayer *mp = tavmp_ohos_create(message_loop);
  set_media_player(mp);
  {
    // Only once the player is in place: until then no owner can retire it, nor the old one.
    std::lock_guard<std::mutex> lock(playerLock_);
    if (tavMediaPlayer == mp && mp != nullptr) playerOwner_ = owner;
  }
  if (mp == nullptr) return;
  tavmp_ohos_set_surface(mp, native_window);
  tavmp_set_weak_thiz(mp, weak_this);
  tavmp_set_inject_opaque(mp, tavmp_get_weak_thiz(mp));
  tavmp_set_tavio_inject_opaque(mp, tavmp_get_weak_thiz(mp));
}

void DAVArozodNapiProxy::TavMediaPlayer_retireOwnedBy(const void *owner) {
  if (owner == nullptr) return;
  TavMediaPlayer *mp = nullptr;
  {
    std::lock_guard<std::mutex> lock(playerLock_);
    if (playerOwner_ != owner) return;
    mp = tavMediaPlayer;
    tavMediaPlayer = nullptr;
    playerOwner_ = nullptr;
  }
  // Calls under way on other threads hold references of their own and end on the shut-down
  // player; later ones find no player.
  retirePlayer(mp);
}

void DAVArozodNapiProxy::TavMediaPlayer_setSurface(void *native_window) {
  {
    // The block ends before withPlayer, which locks the same non-recursive mutex again; holding it
    // across that call would deadlock.
    std::lock_guard<std::mutex> lock(playerLock_);
    if (tavMediaPlayer == nullptr) return;
    GLOBAL_NATIVE_WINDOW = native_window;
  }
  withPlayer(this, [&](TavMediaPlayer *mp) { tavmp_ohos_set_surface(mp, native_window); });
}

void DAVArozodNapiProxy::TavMediaPlayer_setDataSource(char *url) {
  withPlayer(this, [&](TavMediaPlayer *mp) { tavmp_set_data_source(mp, url); });
}

void DAVArozodNapiProxy::TavMediaPlayer_setOption(int32_t category, char *name, char *value) {
  withPlayer(this, [&](TavMediaPlayer *mp) { tavmp_set_option(mp, category, name, value); });
}

void DAVArozodNapiProxy::TavMediaPlayer_setOptionLong(int32_t category, char *name, int64_t value) {
  withPlayer(this, [&](TavMediaPlayer *mp) { tavmp_set_option_int(mp, category, name, value); });
}

void DAVArozodNapiProxy::TavMediaPlayer_prepareAsync() { withPlayer(this, tavmp_prepare_async); }

void DAVArozodNapiProxy::TavMediaPlayer_start() { withPlayer(this, tavmp_start); }

void DAVArozodNapiProxy::TavMediaPlayer_stop() { withPlayer(this, tavmp_stop); }

void DAVArozodNapiProxy::TavMediaPlayer_pause() { withPlayer(this, tavmp_pause); }

void DAVArozodNapiProxy::TavMediaPlayer_seekTo(int64_t msec) {
  withPlayer(this, [&](TavMediaPlayer *mp) { tavmp_seek_to(mp, msec); });
}

bool DAVArozodNapiProxy::TavMediaPlayer_isPlaying() { return withPlayer(this, false, tavmp_is_playing); }

int32_t DAVArozodNapiProxy::TavMediaPlayer_getCurrentPosition() {
  // The braces fix R as int32_t, so the lambda has to cast the core's position to the same type; a
  // position above 2147483647 does not fit.
  return withPlayer(this, int32_t{0},
                    [](TavMediaPlayer *mp) { return static_cast<int32_t>(tavmp_get_current_position(mp)); });
}

int32_t DAVArozodNapiProxy::TavMediaPlayer_getDuration() {
  return withPlayer(this, int32_t{0}, [](TavMediaPlayer *mp) { return static_cast<int32_t>(tavmp_get_duration(mp)); });
}

void DAVArozodNapiProxy::TavMediaPlayer_release() {
  TavMediaPlayer *mp = get_media_player();
  if (mp == nullptr) return;
  // Only the temporary reference is given back below. The handle and the proxy's two references
  // stay in place until the next set-up retires the player, so get_media_player still returns it
  // after a release.
  tavmp_shutdown(mp);
  tavmp_dec_ref_p(&mp);
}

void DAVArozodNapiProxy::TavMediaPlayer_reset() {
  TavMediaPlayer *mp = get_media_player();
  if (mp == nullptr) return;
  // The surface and the weak pointer are cleared while the player is still up, before the shutdown
  // in TavMediaPlayer_release. That call takes and returns a reference of its own; the one held
  // here keeps mp valid until the last line. No new player is made: that takes another set-up.
  tavmp_ohos_set_surface(mp, nullptr);
  tavmp_set_weak_thiz(mp, nullptr);
  TavMediaPlayer_release();
  LOGI("napi_proxy-->TavMediaPlayer_reset");
  tavmp_dec_ref_p(&mp);
}

void DAVArozodNapiProxy::TavMediaPlayer_setVolume(float leftVolume, float rightVolume) {
  withPlayer(this, [&](TavMediaPlayer *mp) { tavmp_ohos_set_volume(mp, leftVolume, rightVolume); });
}

void DAVArozodNapiProxy::tavMediaPlayer_setPropertyFloat(int32_t id, float value) {
  withPlayer(this, [&](TavMediaPlayer *mp) { tavmp_set_property_float(mp, id, value); });
}

float DAVArozodNapiProxy::tavMediaPlayer_getPropertyFloat(int32_t id, float default_value) {
  // The default serves twice: it is the answer when there is no player, and it is handed to the
  // core for its own use. With no player, a default of 1.5 comes back as 1.5.
  return withPlayer(this, default_value,
                    [&](TavMediaPlayer *mp) { return tavmp_get_property_float(mp, id, default_value); });
}

void DAVArozodNapiProxy::tavMediaPlayer_setPropertyLong(int32_t id, int64_t value) {
  withPlayer(this, [&](TavMediaPlayer *mp) { tavmp_set_property_int64(mp, id, value); });
}

int64_t DAVArozodNapiProxy::tavMediaPlayer_getPropertyLong(int32_t id, int64_t default_value) {
  return withPlayer(this, default_value,
                    [&](TavMediaPlayer *mp) { return tavmp_get_property_int64(mp, id, default_value); });
}

int32_t DAVArozodNapiProxy::TavMediaPlayer_getAudioSessionId() {
  return withPlayer(this, int32_t{0}, tavmp_ohos_get_audio_session_id);
}

void DAVArozodNapiProxy::TavMediaPlayer_setLoopCount(int32_t loop_count) {
  withPlayer(this, [&](TavMediaPlayer *mp) { tavmp_set_loop(mp, loop_count); });
}

int32_t DAVArozodNapiProxy::TavMediaPlayer_getLoopCount() { return withPlayer(this, int32_t{0}, tavmp_get_loop); }

char *DAVArozodNapiProxy::TavMediaPlayer_getVideoCodecInfo() { return codecInfo(this, tavmp_get_video_codec_info); }

char *DAVArozodNapiProxy::TavMediaPlayer_getAudioCodecInfo() {
  LOGI("%s\n", "TavMediaPlayer_getAudioCodecInfo");
  return codecInfo(this, tavmp_get_audio_codec_info);
}

void DAVArozodNapiProxy::tavMediaPlayer_setStreamSelected(int32_t stream, bool selected) {
  withPlayer(this, [&](TavMediaPlayer *mp) {
    // A negative result is only logged; the caller gets no sign that the selection failed.
    if (tavmp_set_stream_selected(mp, stream, selected) < 0) {
      LOGI("failed to %s %d", selected ? "select" : "deselect", stream);
    }
  });
}

void DAVArozodNapiProxy::TavMediaPlayer_native_openlog() {
  /* Atomic: the core reads the flag on whichever thread calls it. */
  __atomic_store_n(&OHOS_LOG_ON, 1, __ATOMIC_RELAXED);
  // Neither step touches the player handle, so logging can be turned on before any set-up.
  open_custom_ffmpeg_log_print();
}

TavMediaPlayer *DAVArozodNapiProxy::set_media_player(TavMediaPlayer *mp) {
  LOGI("napi_proxy-->set_media_player");
  // Counted before the handle is published, so no other thread can see it without the proxy's
  // reference. The previous handle is overwritten without being given back: the caller must have
  // taken it out first, as the set-up does.
  if (mp != nullptr) tavmp_inc_ref(mp);
  std::lock_guard<std::mutex> lock(playerLock_);
  tavMediaPlayer = mp;
  return mp;
}

TavMediaPlayer *DAVArozodNapiProxy::get_media_player() {
  LOGI("napi_proxy-->get_media_player");
  std::lock_guard<std::mutex> lock(playerLock_);
  // The reference is taken under the lock, so a set-up on another thread cannot retire
  // the player between the read and the reference.
  if (tavMediaPlayer == nullptr) return nullptr;
  tavmp_inc_ref(tavMediaPlayer);
  return tavMediaPlayer;
}
