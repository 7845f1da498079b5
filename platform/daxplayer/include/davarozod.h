/*
 * The player core, libdaxplayer.so: plain functions over an opaque, counted player handle.
 * Every function but the first two takes the handle first. Calls after tavmp_shutdown
 * are accepted and do nothing harmful.
 */
#ifndef DAXPLAYER_DAVAROZOD_H
#define DAXPLAYER_DAVAROZOD_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "ff_ffmsg_queue.h"
#include "tavmeta.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavMediaPlayer TavMediaPlayer;

/* Writing 1 turns the core's own logging on. */
extern uint8_t OHOS_LOG_ON;

void tavmp_global_init(void);
/* A new player holding one reference for the caller. The core runs msg_loop with the
 * handle on a message thread of its own, holding a reference while it runs. */
TavMediaPlayer *tavmp_ohos_create(int (*msg_loop)(void *));

void tavmp_inc_ref(TavMediaPlayer *mp);
/* Gives one reference back and clears *mp; the player is destroyed at the last one. */
void tavmp_dec_ref_p(TavMediaPlayer **mp);
/* Ends playback; tavmp_get_msg then returns below 0. May be called again. */
void tavmp_shutdown(TavMediaPlayer *mp);

/* The window is a native window (native_window.h) or null, which detaches. */
void tavmp_ohos_set_surface(TavMediaPlayer *mp, void *native_window);
/* Both return the previous weak pointer. */
void *tavmp_set_weak_thiz(TavMediaPlayer *mp, void *weak_thiz);
void *tavmp_get_weak_thiz(TavMediaPlayer *mp);
void *tavmp_set_inject_opaque(TavMediaPlayer *mp, void *opaque);
void *tavmp_set_tavio_inject_opaque(TavMediaPlayer *mp, void *opaque);

int tavmp_set_data_source(TavMediaPlayer *mp, const char *url);
int tavmp_seek_to(TavMediaPlayer *mp, int64_t msec);
void tavmp_ohos_set_volume(TavMediaPlayer *mp, float left, float right);
void tavmp_set_option(TavMediaPlayer *mp, int opt_category, const char *name, const char *value);
void tavmp_set_option_int(TavMediaPlayer *mp, int opt_category, const char *name, int64_t value);

int tavmp_prepare_async(TavMediaPlayer *mp);
int tavmp_start(TavMediaPlayer *mp);
int tavmp_pause(TavMediaPlayer *mp);
int tavmp_stop(TavMediaPlayer *mp);
bool tavmp_is_playing(TavMediaPlayer *mp);
/* Milliseconds. */
int64_t tavmp_get_current_position(TavMediaPlayer *mp);
int64_t tavmp_get_duration(TavMediaPlayer *mp);

void tavmp_set_property_float(TavMediaPlayer *mp, int id, float value);
float tavmp_get_property_float(TavMediaPlayer *mp, int id, float default_value);
void tavmp_set_property_int64(TavMediaPlayer *mp, int id, int64_t value);
int64_t tavmp_get_property_int64(TavMediaPlayer *mp, int id, int64_t default_value);

void tavmp_set_loop(TavMediaPlayer *mp, int loop);
int tavmp_get_loop(TavMediaPlayer *mp);
int tavmp_ohos_get_audio_session_id(TavMediaPlayer *mp);

/* *codec_info receives a core-owned text or stays null. */
int tavmp_get_video_codec_info(TavMediaPlayer *mp, char **codec_info);
int tavmp_get_audio_codec_info(TavMediaPlayer *mp, char **codec_info);
/* Negative on failure. */
int tavmp_set_stream_selected(TavMediaPlayer *mp, int stream, bool selected);

/* With block 1 waits for the next message: above 0 the record is filled, below 0 the
 * player's messages have ended. */
int tavmp_get_msg(TavMediaPlayer *mp, AVMessage *msg, int block);

/* The root of the metadata tree (its children are the streams), or null. */
TavMediaMeta *tavmp_get_meta_l(TavMediaPlayer *mp);

#ifdef __cplusplus
}
#endif

#endif
