// Converts decoded audio into the engine's one output format: interleaved signed 16-bit
// stereo at 48 kHz. There is no audio device here, so the samples go nowhere; converting
// them keeps the audio path real and its cost honest. Used by the engine's thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ffmpeg_av.h"

namespace dax::ff {

class AudioOut {
 public:
  static constexpr int kRate = 48000;
  static constexpr AVSampleFormat kFormat = AV_SAMPLE_FMT_S16;

  AudioOut() = default;
  AudioOut(const AudioOut &) = delete;
  AudioOut &operator=(const AudioOut &) = delete;
  ~AudioOut();

  // Returns the samples per channel produced, or a negative code.
  int render(const AVFrame *frame);

 private:
  SwrContext *swr_ = nullptr;
  AVChannelLayout in_layout_{};
  int in_rate_ = 0;
  int in_format_ = -1;
  std::vector<uint8_t> out_;
};

}  // namespace dax::ff
