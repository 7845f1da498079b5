/*
 * The message codes the stand-in player core posts (the `what` of an AVMessage that
 * tavmp_get_msg hands out), one name each. The stand-in's own names: the device core's
 * prebuilt headers name these codes in their own way, and the module names them in
 * ohos/davarozod_core_msg.h; a test checks that the two lists agree. Also the error codes
 * of the core's own that an error message carries (daxplayer_error, below), which the
 * package's CoreErrors.ets names again; a test holds the two equal.
 *
 * Constants only; no state. Every code the module translates is here, also those the
 * stand-in never posts itself (tests post any code through daxplayer_control.h). C++
 * units get the codes the FFmpeg engine posts under its own spelling too (kMsg*), defined
 * from these.
 */
#ifndef DAXPLAYER_MSG_H
#define DAXPLAYER_MSG_H

/*
 * The text of DAXP_MSG_TIMED_TEXT (arg1 and arg2 0; the module hands the text on as the
 * MEDIA_TIMED_TEXT event's): a first line of words separated by single spaces, then a line
 * break, then, for a cue, the text shown (UTF-8, its lines separated by line breaks, the
 * ASS override tags taken out):
 *
 *   "cue S START DURATION\nTEXT"  subtitle track (stream index) S shows TEXT from START ms
 *                                 of media time for DURATION ms (-1: until the next
 *                                 message). An empty TEXT ends what showed, at START.
 *                                 Cues that show together come as one text, the latest
 *                                 start and the first end; each change is a new message.
 *   "added N S\n"                 the Nth external subtitle file asked for (the core option
 *                                 "subtitle_url", counted from 1 for each player) is track S
 *   "failed N CODE\n"             the Nth could not be taken: FFmpeg's error CODE
 *
 * A message of a first word the reader does not know is to be skipped.
 */

enum daxplayer_msg {
  DAXP_MSG_FLUSH = 0,
  DAXP_MSG_ERROR = 100,
  DAXP_MSG_PREPARED = 200,
  DAXP_MSG_COMPLETED = 300,
  DAXP_MSG_VIDEO_SIZE_CHANGED = 400,
  DAXP_MSG_SAR_CHANGED = 401,
  DAXP_MSG_VIDEO_RENDERING_START = 402,
  DAXP_MSG_AUDIO_RENDERING_START = 403,
  DAXP_MSG_VIDEO_ROTATION_CHANGED = 404,
  DAXP_MSG_AUDIO_DECODED_START = 405,
  DAXP_MSG_VIDEO_DECODED_START = 406,
  DAXP_MSG_OPEN_INPUT = 407,
  DAXP_MSG_FIND_STREAM_INFO = 408,
  DAXP_MSG_COMPONENT_OPEN = 409,
  DAXP_MSG_VIDEO_SEEK_RENDERING_START = 410,
  DAXP_MSG_AUDIO_SEEK_RENDERING_START = 411,
  DAXP_MSG_BUFFERING_START = 500,
  DAXP_MSG_BUFFERING_END = 501,
  DAXP_MSG_BUFFERING_UPDATE = 502,
  DAXP_MSG_BUFFERING_BYTES_UPDATE = 503,
  DAXP_MSG_BUFFERING_TIME_UPDATE = 504,
  DAXP_MSG_SEEK_COMPLETE = 600,
  DAXP_MSG_PLAYBACK_STATE_CHANGED = 700,
  DAXP_MSG_TIMED_TEXT = 800,
  DAXP_MSG_ACCURATE_SEEK_COMPLETE = 900,
  DAXP_MSG_GET_IMG_STATE = 1000,
};

/*
 * The codes of a DAXP_MSG_ERROR (its arg1) that say why the player failed. Most are
 * FFmpeg's own AVERROR codes: an HTTP status (AVERROR_HTTP_NOT_FOUND, ...), a connection
 * refused or reset (AVERROR(ECONNREFUSED), AVERROR(ECONNRESET)), a time-out
 * (AVERROR(ETIMEDOUT)), invalid data (AVERROR_INVALIDDATA). The codes below are the core's
 * own, for causes FFmpeg has no code for. They are negative and made as FFmpeg's FFERRTAG
 * makes its tags, with a first byte (0xDA) that none of FFmpeg's tags has (theirs are
 * letters, or 0xF8 for the HTTP statuses) and that no system error number reaches, so
 * that none collides with an FFmpeg code. A message carries no text: the core writes its
 * own account of the failure (GnuTLS's words, the url that failed, without credentials)
 * into FFmpeg's log, as "[daxplayer @ ...] error CODE: ...".
 */
#define DAXP_ERRTAG(a, b, c, d) \
  (-(int)((unsigned)(a) | ((unsigned)(b) << 8) | ((unsigned)(c) << 16) | ((unsigned)(d) << 24)))

enum daxplayer_error {
  /* An https server's certificate is not trusted: its issuer is unknown (it is
   * self-signed, or its authority is in neither the system's CA store nor the ca_file
   * option) or is no certificate authority. */
  DAXP_ERROR_TLS_UNTRUSTED = DAXP_ERRTAG(0xDA, 'T', 'L', 'U'),
  /* An https server's certificate has expired, or is not valid yet. */
  DAXP_ERROR_TLS_EXPIRED = DAXP_ERRTAG(0xDA, 'T', 'L', 'E'),
  /* An https server's certificate is for another host name. */
  DAXP_ERROR_TLS_WRONG_HOST = DAXP_ERRTAG(0xDA, 'T', 'L', 'H'),
  /* An https server was refused otherwise: its certificate (revoked, an insecure
   * algorithm, ...), the TLS handshake, or a CA file that could not be read. */
  DAXP_ERROR_TLS_OTHER = DAXP_ERRTAG(0xDA, 'T', 'L', 'O'),
  /* A playlist opened from a playlist names playlists itself (a master playlist that
   * names itself, masters that name each other): a master's variants are media playlists. */
  DAXP_ERROR_PLAYLIST_NESTED = DAXP_ERRTAG(0xDA, 'P', 'L', 'N'),
  /* A playlist is longer than the core takes (4 MiB), as one that keeps growing. */
  DAXP_ERROR_PLAYLIST_TOO_LONG = DAXP_ERRTAG(0xDA, 'P', 'L', 'L'),
  /* A live stream stopped without an end of its own: an endless stream whose server ended
   * it (a live playlist that gains its end completes). */
  DAXP_ERROR_LIVE_LOST = DAXP_ERRTAG(0xDA, 'L', 'I', 'V'),
};

#ifdef __cplusplus
/* The codes the FFmpeg engine posts, as its code spells them. */
namespace dax::ff {
enum Msg {
  kMsgError = DAXP_MSG_ERROR,
  kMsgPrepared = DAXP_MSG_PREPARED,
  kMsgCompleted = DAXP_MSG_COMPLETED,
  kMsgVideoSize = DAXP_MSG_VIDEO_SIZE_CHANGED,
  kMsgSar = DAXP_MSG_SAR_CHANGED,
  kMsgVideoRenderingStart = DAXP_MSG_VIDEO_RENDERING_START,
  kMsgAudioRenderingStart = DAXP_MSG_AUDIO_RENDERING_START,
  kMsgVideoRotation = DAXP_MSG_VIDEO_ROTATION_CHANGED,  // arg1: clockwise degrees the picture is shown turned
  kMsgAudioDecodedStart = DAXP_MSG_AUDIO_DECODED_START,
  kMsgVideoDecodedStart = DAXP_MSG_VIDEO_DECODED_START,
  kMsgOpenInput = DAXP_MSG_OPEN_INPUT,
  kMsgFindStreamInfo = DAXP_MSG_FIND_STREAM_INFO,
  kMsgComponentOpen = DAXP_MSG_COMPONENT_OPEN,
  kMsgVideoSeekRenderingStart = DAXP_MSG_VIDEO_SEEK_RENDERING_START,
  kMsgAudioSeekRenderingStart = DAXP_MSG_AUDIO_SEEK_RENDERING_START,
  kMsgBufferingStart = DAXP_MSG_BUFFERING_START,    // arg1 0
  kMsgBufferingEnd = DAXP_MSG_BUFFERING_END,        // arg1 0
  kMsgBufferingUpdate = DAXP_MSG_BUFFERING_UPDATE,  // arg1 percent of the high mark read ahead, arg2 that in ms
  kMsgSeekComplete = DAXP_MSG_SEEK_COMPLETE,
  kMsgTimedText = DAXP_MSG_TIMED_TEXT,  // the text: see DAXP_MSG_TIMED_TEXT above
};
}  // namespace dax::ff
#endif

#endif
