// Property and message numbers of the FFmpeg engine: constants, no state.
#pragma once

namespace dax::ff {

// Float properties.
constexpr int kPropSpeed = 10003;  // playback pace, 1 = real time; <= 0, inf or NaN: unpaced
// Int64 properties, read-only.
constexpr int kPropVideoFramesDrawn = 20001;     // pictures handed to the surface
constexpr int kPropAudioFramesRendered = 20002;  // audio frames converted for output
constexpr int kPropPlaysCompleted = 20003;       // passes through the media that reached its end
constexpr int kPropAudioOutput = 20004;          // id of the audio output stream the audio goes to, 0: none
constexpr int kPropCachedMs = 20025;             // media read ahead of the position, ms

// The core's message codes the engine posts.
enum Msg {
  kMsgError = 100,
  kMsgPrepared = 200,
  kMsgCompleted = 300,
  kMsgVideoSize = 400,
  kMsgSar = 401,
  kMsgVideoRenderingStart = 402,
  kMsgAudioRenderingStart = 403,
  kMsgAudioDecodedStart = 405,
  kMsgVideoDecodedStart = 406,
  kMsgOpenInput = 407,
  kMsgFindStreamInfo = 408,
  kMsgComponentOpen = 409,
  kMsgVideoSeekRenderingStart = 410,
  kMsgAudioSeekRenderingStart = 411,
  kMsgBufferingStart = 500,   // arg1 0
  kMsgBufferingEnd = 501,     // arg1 0
  kMsgBufferingUpdate = 502,  // arg1 percent of the high mark read ahead, arg2 that in ms
  kMsgSeekComplete = 600,
};

}  // namespace dax::ff
