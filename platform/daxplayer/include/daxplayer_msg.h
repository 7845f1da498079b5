/*
 * The message codes the stand-in player core posts (the `what` of an AVMessage that
 * tavmp_get_msg hands out), one name each. The stand-in's own names: the device core's
 * prebuilt headers name these codes in their own way, and the module names them in
 * ohos/davarozod_core_msg.h; a test checks that the two lists agree.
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
