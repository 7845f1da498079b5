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
 * or after the target (the last key frame when none follows), 1 the key frame at or
 * before it, 2 exactly at the target (the default). Kept until changed; a value that is
 * not a mode leaves the mode in force; read back the mode in force. Each seek takes the
 * mode in force when tavmp_seek_to is called. A clip without video (or whose video is
 * deselected, or is a cover picture) seeks exactly in every mode. The position the seek
 * reached is what tavmp_get_current_position answers once the seek completes, and the
 * seek completion message (600) comes once the picture there is in the window (without
 * video: once its audio is handed to the output; past the end: at the end). A seek that a
 * later one takes over before its picture is shown completes when the later one starts;
 * an exact seek still decoding its way to the target stops between two frames when a
 * later one comes. */
#define DAXP_PROP_SEEK_MODE 10004
#define DAXP_SEEK_NEXT_SYNC 0
#define DAXP_SEEK_PREV_SYNC 1
#define DAXP_SEEK_CLOSEST 2

/* The process-wide place of the one player whose events the one listener carries.
 * Writing 1 claims it for this player if no other live player holds it, writing 0 gives
 * it up; reading answers 1 while this player holds it and 0 otherwise. Shutting a player
 * down or destroying it gives the place up. Process-wide, so that script threads with
 * copies of their own of a package see the same place. A claim is atomic: of players
 * claiming at once, one wins; write 1, then read to learn whether this player holds it.
 * Claiming again while holding it keeps it; any value but 0 and 1 is ignored; a player
 * that was shut down can no longer claim. Answered by the core for every engine. The
 * test controls' reset (daxctl_reset) frees the place too. */
#define DAXP_PROP_ACTIVE_CLAIM 10005

/* The stream the per-stream properties (2001x) and the codec-info calls describe: a
 * stream index, or -1 (the default) for the selected video and audio streams as the
 * codec-info calls answer without it. Any negative value is stored as -1. With a stream
 * index set, tavmp_get_video_codec_info answers that stream's text if it is a video
 * stream (else null), tavmp_get_audio_codec_info if it is an audio stream. */
#define DAXP_PROP_STREAM_CURSOR 10010

/* HLS: switches to the variant of this bitrate (bits per second): the one of that
 * bitrate, else the highest below it, else the lowest; it plays on from the position,
 * fetched from the segment that holds it. 0 (the default; a negative value is stored as
 * 0) lets the core choose: at prepare the highest variant that 80 % of the throughput
 * measured while opening carries (the lowest when unknown), then one lower each time
 * buffering pauses twice on a variant. May be set before prepare. Reads back the value
 * asked for; DAXP_PROP_CURRENT_BITRATE confirms the switch. */
#define DAXP_PROP_BITRATE 10030
/* HLS: which variant DAXP_PROP_VARIANT_BITRATE describes, 0 (the default) to
 * DAXP_PROP_VARIANT_COUNT - 1; a negative value is stored as -1, which describes none. */
#define DAXP_PROP_VARIANT_CURSOR 10031

/* --- int64, read only --- */
#define DAXP_PROP_VIDEO_FRAMES_DRAWN 20001    /* pictures handed to the surface */
#define DAXP_PROP_AUDIO_FRAMES_RENDERED 20002 /* audio frames converted for output */
#define DAXP_PROP_PLAYS_COMPLETED 20003       /* passes that reached the end (counts loops) */
#define DAXP_PROP_AUDIO_OUTPUT 20004          /* id of the audio output stream, 0: none */
#define DAXP_PROP_ROTATION 20005              /* clockwise degrees the picture is shown turned: 0, 90, 180, 270 */
#define DAXP_PROP_FRAMES_DECODED 20006        /* frames the decoders gave, of every kind, also those a seek
                                               * decoded and dropped on its way to the target */
/* Pictures drawn, while playing, more than one frame period (at the speed) after their
 * time on the clock. */
#define DAXP_PROP_VIDEO_FRAMES_LATE 20007

/* Streams, known once prepared: before, the count reads 0, the selected streams -1, the
 * type -1 and the per-stream values 0. */
#define DAXP_PROP_STREAM_COUNT 20010
/* Of the stream at the cursor: its type in the platform's MediaType values (0 audio,
 * 1 video, 2 subtitle), -1 for any other or with no stream there. */
#define DAXP_PROP_STREAM_TYPE 20012
#define DAXP_MEDIA_TYPE_AUD 0
#define DAXP_MEDIA_TYPE_VID 1
#define DAXP_MEDIA_TYPE_SUBTITLE 2
/* The stream index that plays, of each type; -1 for none. tavmp_set_stream_selected(mp,
 * N, true) asks for stream N to play in place of the one of its type, (N, false) for none
 * of its type if N is the one asked for last (else it changes nothing, so that "select
 * the new one, deselect the old one" switches); it returns 0 once asked, before the
 * engine has switched, AVERROR(EINVAL) before prepared or for N < 0,
 * AVERROR_STREAM_NOT_FOUND past the last stream, AVERROR(ENOSYS) for a stream neither
 * shown nor heard (a subtitle of pictures, a data stream). These properties change once
 * the engine plays the stream asked for, which it does from the position it had, in step
 * with the other streams; they are the confirmation. A stream whose decoder cannot open
 * leaves the one that played. Subtitles: the text subtitle streams and, numbered after
 * the last stream (the count includes them), the external files added; the first stream
 * marked default shows from prepare on, and a file shows once added; deselecting a
 * subtitle shows none. */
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
#define DAXP_PROP_STREAM_CODEC 20023        /* FFmpeg's codec name, its first 8 bytes packed so */


/* Buffering: milliseconds of media read ahead of the position (the shortest of the
 * streams that play). */
#define DAXP_PROP_CACHED_MS 20025

/* HLS variants, known once prepared, by rising bitrate: their number (0 before prepared
 * and for a source without several), the bitrate the master playlist states for the one
 * at the variant cursor (0 for none there), and that of the one playing (0 without
 * variants), which changes once a switch plays. */
#define DAXP_PROP_VARIANT_COUNT 20030
#define DAXP_PROP_VARIANT_BITRATE 20031
#define DAXP_PROP_CURRENT_BITRATE 20032

/* 1 where the engine shows subtitle tracks: it decodes the text subtitle streams (and the
 * files added with the option "subtitle_url"), posts the cues of the one selected as
 * DAXP_MSG_TIMED_TEXT (daxplayer_msg.h gives the text) and takes tavmp_set_stream_selected
 * for them. A core without it answers the default passed. */
#define DAXP_PROP_TIMED_TEXT 20040

/* --- core options (tavmp_set_option, category 4), read at prepare --- */
/* "buffer_low_ms": media read ahead (and not yet decoded) before playing starts;
 * "buffer_high_ms": read ahead (and not yet decoded) at which a buffering pause ends and
 * the reader rests; "read_timeout": milliseconds a read may wait for data before the core
 * reconnects (and, with nothing after the reconnects, posts the error ETIMEDOUT);
 * "reconnect": how many times a dropped or silent network input is reopened from the
 * byte reached. Their defaults are stated where the engine reads them and in docs/engines.md.
 * "subtitle_url" (set at any time before shutdown, each one a file more): an external
 * subtitle file (SubRip, WebVTT, ASS) by path, file:, http(s) or fd:// url, loaded in
 * the background once prepared, which becomes the next subtitle track and shows; the
 * outcome comes as DAXP_MSG_TIMED_TEXT ("added" or "failed", daxplayer_msg.h). */

/* Urls: "fd://N" reads the open file descriptor N, "fd://N?offset=O&length=L" the L bytes
 * of it from byte O (a clip bundled inside a bigger file). The core reads with pread and
 * never closes the descriptor: it stays the caller's, and its file offset is not moved.
 * Either key may be left out (offset 0, length to the end of the file) or come first; N
 * must be a regular file that stays open until the player is shut down. Prepare fails
 * with AVERROR(EBADF) for a descriptor that is not open, and with AVERROR(EINVAL) for a
 * url that does not parse (an unknown or repeated key, a number that is not decimal), a
 * descriptor that is not a regular file, an offset past the end, a length of 0 or one
 * that reaches past the end. */

#endif
