/*
 * The proxy between one binding and one player core handle, the module's single event
 * sink pointer, and the metadata lookup the binding's report is built from.
 *
 * Operations run on script threads. XComponents under one id may live on several of them
 * and share this proxy, so the player handle and what comes with it are guarded by
 * playerLock_, held only to read or swap them (and to count a reference), never across a
 * core call that may block.
 * The sink pointer is shared with the core's message threads and is atomic.
 */
#ifndef OHOS_DAVAROZOD_NAPI_PROXY_H
#define OHOS_DAVAROZOD_NAPI_PROXY_H

#include <pthread.h>
#include <stdint.h>

#include <mutex>
#include <string>

#include "davarozod.h"
#include "davarozod_napi_bridge_sink.h"
#include "tavmeta.h"
#include "utils/hashmap/data_struct.h"

typedef struct player_fields_t {
  pthread_mutex_t mutex;
} player_fields_t;

/* The core's text for `key` on `meta`, or null. */
extern "C" __attribute__((visibility("default"))) const char *getFromMediaMetaByKey(TavMediaMeta *meta,
                                                                                    const char *key);

/* Shuts mp down and gives back the two references a proxy holds on it: the one creation
 * handed over and the proxy's own. The core frees it once its message thread lets go. A
 * further set-up retires the player it replaces this way; null does nothing. */
void retirePlayer(TavMediaPlayer *mp);

class DAVArozodNapiProxy {
 public:
  /* --- set at construction, read by no operation --- */
  std::string id_;

  /* --- locks --- */
  /* One set-up at a time: held across a whole set-up, core calls included, since another
   * would retire this one's player while it is still given its surface and weak pointer. */
  std::mutex setupLock_;
  /* Held to read or swap the fields below, and across the tavmp_inc_ref that takes a
   * reference on the handle read (a count, which never blocks); never across any other
   * core call. */
  std::mutex playerLock_;

  /* --- guarded by playerLock_ --- */
  TavMediaPlayer *tavMediaPlayer;
  void *GLOBAL_NATIVE_WINDOW;

  /* --- guarded by setupLock_ --- */
  bool TAVMP_GLOABL_INIT;
  /* Who set tavMediaPlayer up (a script environment), null for nobody known. */
  const void *playerOwner_;

  /* --- kept for layout; never initialised, taken or destroyed --- */
  player_fields_t g_clazz;

  explicit DAVArozodNapiProxy(std::string &id);
  ~DAVArozodNapiProxy();

  /* Replaces the sink for every proxy of the process. */
  void message_loop_callback(post_event_fn sink);
  /* owner: who the new player is set up for (its script environment), or null. */
  void TavMediaPlayer_native_setup(void *weak_this, void *native_window, const void *owner = nullptr);
  /* Retires the player (retirePlayer) when owner set it up, leaving the proxy without
   * one; a player set up since by another owner stays. Null does nothing. */
  void TavMediaPlayer_retireOwnedBy(const void *owner);
  /* Hands the player a new surface, or takes its surface back with null; without a player
   * it does nothing. */
  void TavMediaPlayer_setSurface(void *native_window);
  void TavMediaPlayer_setDataSource(char *url);
  void TavMediaPlayer_setOption(int32_t category, char *name, char *value);
  void TavMediaPlayer_setOptionLong(int32_t category, char *name, int64_t value);
  void TavMediaPlayer_prepareAsync();
  void TavMediaPlayer_start();
  void TavMediaPlayer_stop();
  void TavMediaPlayer_pause();
  void TavMediaPlayer_seekTo(int64_t msec);
  bool TavMediaPlayer_isPlaying();
  int32_t TavMediaPlayer_getCurrentPosition();
  int32_t TavMediaPlayer_getDuration();
  void TavMediaPlayer_release();
  void TavMediaPlayer_reset();
  void TavMediaPlayer_setVolume(float leftVolume, float rightVolume);
  void tavMediaPlayer_setPropertyFloat(int32_t id, float value);
  float tavMediaPlayer_getPropertyFloat(int32_t id, float default_value);
  void tavMediaPlayer_setPropertyLong(int32_t id, int64_t value);
  int64_t tavMediaPlayer_getPropertyLong(int32_t id, int64_t default_value);
  int32_t TavMediaPlayer_getAudioSessionId();
  void TavMediaPlayer_setLoopCount(int32_t loop_count);
  int32_t TavMediaPlayer_getLoopCount();
  /* Both return the core's text or null; the text stays the core's. */
  char *TavMediaPlayer_getVideoCodecInfo();
  char *TavMediaPlayer_getAudioCodecInfo();
  void tavMediaPlayer_setStreamSelected(int32_t stream, bool selected);
  /* A new map the caller deletes with hashmap_delete; null only when out of memory. */
  HashMap TavMediaPlayer_getMediaMeta();
  void TavMediaPlayer_native_openlog();
  TavMediaPlayer *set_media_player(TavMediaPlayer *mp);
  /* One counted reference the caller gives back with tavmp_dec_ref_p, or null. */
  TavMediaPlayer *get_media_player();
};

#endif
