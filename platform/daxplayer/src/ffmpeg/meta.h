// The metadata tree and the codec texts of an opened input, read from its streams. Built
// on the engine's thread before prepared; the script thread only reads the result.
#pragma once

#include <memory>
#include <string>

#include "ffmpeg/av.h"
#include "../meta.h"

namespace dax::ff {

// The root holds "format", "duration_ms" and "bitrate" of the input; child i describes
// stream i. A key is absent where the stream does not know its value.
std::unique_ptr<TavMediaMeta> build_meta(AVFormatContext *fmt);

// "h264, High, yuv420p": codec name, profile, pixel format; unknown parts left out.
std::string video_codec_info(const AVStream *st);
// "aac, LC, 44100 Hz, mono": codec name, profile, sample rate, channel layout.
std::string audio_codec_info(const AVStream *st);

}  // namespace dax::ff
