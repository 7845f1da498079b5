// Property and message numbers of the FFmpeg engine: constants, no state.
#pragma once

#include "daxplayer_props.h"

namespace dax::ff {

// Float properties.
constexpr int kPropSpeed = 10003;  // playback pace, 1 = real time; <= 0, inf or NaN: unpaced
// Int64 properties, read-only.
constexpr int kPropVideoFramesDrawn = 20001;       // pictures handed to the surface
constexpr int kPropAudioFramesRendered = 20002;    // audio frames converted for output
constexpr int kPropPlaysCompleted = 20003;         // passes through the media that reached its end
constexpr int kPropAudioOutput = 20004;            // id of the audio output stream the audio goes to, 0: none
constexpr int kPropRotation = DAXP_PROP_ROTATION;  // clockwise degrees the video is shown turned; 0 until prepared

// The core's message codes the engine posts.
enum Msg {
  kMsgError = 100,
  kMsgPrepared = 200,
  kMsgCompleted = 300,
  kMsgVideoSize = 400,
  kMsgSar = 401,
  kMsgVideoRenderingStart = 402,
  kMsgAudioRenderingStart = 403,
  kMsgVideoRotation = 404,  // arg1: clockwise degrees the picture is shown turned
  kMsgAudioDecodedStart = 405,
  kMsgVideoDecodedStart = 406,
  kMsgOpenInput = 407,
  kMsgFindStreamInfo = 408,
  kMsgComponentOpen = 409,
  kMsgVideoSeekRenderingStart = 410,
  kMsgAudioSeekRenderingStart = 411,
  kMsgSeekComplete = 600,
};

}  // namespace dax::ff
