// Property numbers of the FFmpeg engine, and the message codes it posts (daxplayer_msg.h):
// constants, no state.
#pragma once

#include "daxplayer_msg.h"

namespace dax::ff {

// Float properties.
constexpr int kPropSpeed = 10003;  // playback pace, 1 = real time; <= 0, inf or NaN: unpaced
// Int64 properties, read-only.
constexpr int kPropVideoFramesDrawn = 20001;     // pictures handed to the surface
constexpr int kPropAudioFramesRendered = 20002;  // audio frames converted for output
constexpr int kPropPlaysCompleted = 20003;       // passes through the media that reached its end
constexpr int kPropAudioOutput = 20004;          // id of the audio output stream the audio goes to, 0: none

}  // namespace dax::ff
