/*
 * The properties and options the stand-in core offers beyond the device core's interface,
 * reached through the channels the core interface already has: tavmp_set_property_* /
 * tavmp_get_property_* (the module's _setPropertyFloat, _getPropertyLong, ...) and
 * tavmp_set_option (the module's _setOption). A core that lacks one answers the default
 * value the caller handed in, which is how a caller tells that it is missing.
 *
 * Constants only; no state. Shared by the core, its tests and (as plain numbers) the
 * ArkTS package, which cannot include C headers: keep the numbers stable.
 */
#ifndef DAXPLAYER_PROPS_H
#define DAXPLAYER_PROPS_H

/* --- float, read/write --- */
/* Playback pace: 1 is real time, any positive number a multiplier; 0, a negative, NaN or an
 * infinite value plays as fast as the core goes. */
#define DAXP_PROP_SPEED 10003

/* --- int64, read/write --- */
/* How the next tavmp_seek_to lands, in the platform's SeekMode values: 0 the key frame at
 * or after the target, 1 the key frame at or before it, 2 exactly at the target (the
 * default). Kept until changed; read back the mode in force. */
#define DAXP_PROP_SEEK_MODE 10004
#define DAXP_SEEK_NEXT_SYNC 0
#define DAXP_SEEK_PREV_SYNC 1
#define DAXP_SEEK_CLOSEST 2

/* The process-wide place of the one player whose events the one listener carries.
 * Writing 1 claims it for this player if no other live player holds it, writing 0 gives
 * it up; reading answers 1 while this player holds it and 0 otherwise. Shutting a player
 * down or destroying it gives the place up. Process-wide, so that script threads with
 * copies of their own of a package see the same place. */
#define DAXP_PROP_ACTIVE_CLAIM 10005

/* The stream the per-stream properties (2001x) and the codec-info calls describe: a
 * stream index, or -1 (the default) for the selected video and audio streams as the
 * codec-info calls answer without it. */
#define DAXP_PROP_STREAM_CURSOR 10010

/* HLS: switches to the variant of this bitrate (bits per second) at the next segment; 0
 * lets the core choose by measured throughput (the default). */
#define DAXP_PROP_BITRATE 10030
/* HLS: which variant DAXP_PROP_VARIANT_BITRATE describes. */
#define DAXP_PROP_VARIANT_CURSOR 10031

/* --- int64, read only --- */
#define DAXP_PROP_VIDEO_FRAMES_DRAWN 20001    /* pictures handed to the surface */
#define DAXP_PROP_AUDIO_FRAMES_RENDERED 20002 /* audio frames converted for output */
#define DAXP_PROP_PLAYS_COMPLETED 20003       /* passes that reached the end (counts loops) */
#define DAXP_PROP_AUDIO_OUTPUT 20004          /* id of the audio output stream, 0: none */
#define DAXP_PROP_ROTATION 20005              /* clockwise degrees the picture is shown turned: 0, 90, 180, 270 */

/* Streams, known once prepared. */
#define DAXP_PROP_STREAM_COUNT 20010
/* Of the stream at the cursor: its type in the platform's MediaType values (0 audio,
 * 1 video, 2 subtitle), -1 for any other or with no stream there. */
#define DAXP_PROP_STREAM_TYPE 20012
#define DAXP_MEDIA_TYPE_AUD 0
#define DAXP_MEDIA_TYPE_VID 1
#define DAXP_MEDIA_TYPE_SUBTITLE 2
/* The stream index that plays, of each type; -1 for none. */
#define DAXP_PROP_SELECTED_VIDEO 20013
#define DAXP_PROP_SELECTED_AUDIO 20014
#define DAXP_PROP_SELECTED_SUBTITLE 20015
/* Of the stream at the cursor, 0 where unknown. */
#define DAXP_PROP_STREAM_WIDTH 20016
#define DAXP_PROP_STREAM_HEIGHT 20017
#define DAXP_PROP_STREAM_SAMPLE_RATE 20018
#define DAXP_PROP_STREAM_CHANNELS 20019
#define DAXP_PROP_STREAM_BITRATE 20020      /* bits per second */
#define DAXP_PROP_STREAM_FRAME_RATE 20021   /* frames per 1000 s (29.97 fps reads 29970) */
#define DAXP_PROP_STREAM_LANGUAGE 20022     /* up to 8 ASCII bytes, the first in the lowest byte */

/* Buffering: milliseconds of media read ahead of the position (the shortest of the
 * streams that play). */
#define DAXP_PROP_CACHED_MS 20025

/* HLS variants, known once prepared: their number (0 for a source without variants), the
 * bitrate of the one at the variant cursor, and that of the one playing. */
#define DAXP_PROP_VARIANT_COUNT 20030
#define DAXP_PROP_VARIANT_BITRATE 20031
#define DAXP_PROP_CURRENT_BITRATE 20032

/* --- core options (tavmp_set_option, category 4), read at prepare --- */
/* "buffer_low_ms": media read ahead (and not yet decoded) before playing starts;
 * "buffer_high_ms": read ahead (and not yet decoded) at which a buffering pause ends and
 * the reader rests; "read_timeout": milliseconds a read may wait for data before the core
 * reconnects (and, with nothing after the reconnects, posts the error ETIMEDOUT);
 * "reconnect": how many times a dropped or silent network input is reopened from the
 * byte reached. Their defaults are stated where the engine reads them and in the README. */

/* Urls: "fd://N" reads the open file descriptor N, "fd://N?offset=O&length=L" the L bytes
 * of it from byte O (a clip bundled inside a bigger file). The core reads with pread and
 * never closes the descriptor: it stays the caller's. */

#endif
