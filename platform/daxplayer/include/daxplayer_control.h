/*
 * Test controls of the stand-in player core. Not part of the core's device interface:
 * the module never calls these; tests and the engine host do.
 *
 * Each player has an engine: "ffmpeg" (the default; really plays) or "scripted" (every
 * query answers what these controls set). A player's engine is chosen with the core
 * option "engine" (any category) before tavmp_set_data_source, or for players created
 * later with daxctl_set_default_engine.
 */
#ifndef DAXPLAYER_CONTROL_H
#define DAXPLAYER_CONTROL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "davarozod.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the call record, the frees count and every setting below, the default engine
 * back to "ffmpeg" (live players stay). */
void daxctl_reset(void);
/* "scripted" or "ffmpeg"; returns 0, or -1 for an unknown name. */
int daxctl_set_default_engine(const char *name);

/* Live players in creation order. */
size_t daxctl_player_count(void);
TavMediaPlayer *daxctl_player(size_t index);
/* A number unique to the player for the life of the process (1, 2, ...), 0 if not live. */
int daxctl_player_id(TavMediaPlayer *mp);
/* The player's reference count; 0 once it is destroyed (the pointer is only compared). */
int daxctl_ref_count(TavMediaPlayer *mp);
/* Players created and destroyed since process start. */
uint64_t daxctl_created_total(void);
uint64_t daxctl_destroyed_total(void);

/* The next `n` tavmp_ohos_create calls return null. */
void daxctl_fail_next_create(int n);

/* Messages, scripted engine. Returns 0, or -1 when the player is not live. The text (may
 * be null) is copied and carries a free_l whose calls are counted. */
int daxctl_post(TavMediaPlayer *mp, int what, int arg1, int arg2, const char *text);
/* An obj with no free_l: the receiver must leave it alone. */
int daxctl_post_obj(TavMediaPlayer *mp, int what, int arg1, int arg2, void *obj);
/* The next blocking tavmp_get_msg returns 0 without a message. */
int daxctl_post_wakeup(TavMediaPlayer *mp);
/* free_l calls made on texts posted with daxctl_post (and by bursts). */
uint64_t daxctl_text_frees(void);
uint64_t daxctl_texts_posted(void);

/* A burst: a thread of the core's own posts `count` messages to the player. Message i
 * (from 0) is, for even i, code 800 with the text "P:i" (P the player id), and for odd i,
 * code 502 with arg1 = P and arg2 = i. Several bursts run at once. */
int daxctl_burst_start(TavMediaPlayer *mp, uint32_t count);
/* Waits for every burst started so far. */
void daxctl_burst_join(void);

/* What queries answer (scripted engine). */
void daxctl_set_playing(TavMediaPlayer *mp, bool playing);
void daxctl_set_position(TavMediaPlayer *mp, int64_t msec);
void daxctl_set_duration(TavMediaPlayer *mp, int64_t msec);
void daxctl_set_audio_session_id(TavMediaPlayer *mp, int id);
/* Texts are copied; null makes the query give no text. */
void daxctl_set_codec_info(TavMediaPlayer *mp, const char *video, const char *audio);
/* tavmp_set_stream_selected returns this (0 by default). */
void daxctl_set_stream_select_result(TavMediaPlayer *mp, int result);
/* Properties: tavmp_set_property_* store, tavmp_get_property_* answer the stored value or
 * the default. These store directly. */
void daxctl_set_property_float(TavMediaPlayer *mp, int id, float value);
void daxctl_set_property_int64(TavMediaPlayer *mp, int id, int64_t value);

/* The metadata tree, from a text: streams separated by '|', each a list of key=value
 * separated by ';'; a stream written "!" is a null child. "" gives a root without
 * streams; null gives no tree. Returns 0, or -1 when the player is not live. */
int daxctl_set_meta(TavMediaPlayer *mp, const char *tree_text);

/* The call record: every tavmp_ and tavmeta_ call made outside the core's own threads,
 * in order, with its arguments as text, separated by ",": integers in decimal, floats as
 * "%.9g", bools as true or false, texts as they are, pointers as "null" or "%p". The
 * handle is not among the arguments; `player_id` tells it (0 for calls without one). */
size_t daxctl_call_count(void);
int daxctl_call_get(size_t index, int *player_id, char *name, size_t name_size, char *args, size_t args_size);

#ifdef __cplusplus
}
#endif

#endif
