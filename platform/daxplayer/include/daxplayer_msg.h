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
  kMsgSeekComplete = DAXP_MSG_SEEK_COMPLETE,
};
}  // namespace dax::ff
#endif

#endif
