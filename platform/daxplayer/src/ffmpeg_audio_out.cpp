// Converting decoded audio; see ffmpeg_audio_out.h. The engine's thread only.
#include "ffmpeg_audio_out.h"

namespace dax::ff {

AudioOut::~AudioOut() {
  swr_free(&swr_);
  av_channel_layout_uninit(&in_layout_);
}

int AudioOut::render(const AVFrame *frame) {
  bool same = swr_ != nullptr && frame->sample_rate == in_rate_ && frame->format == in_format_ &&
              av_channel_layout_compare(&frame->ch_layout, &in_layout_) == 0;
  if (!same) {
    swr_free(&swr_);
    av_channel_layout_uninit(&in_layout_);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // FFmpeg 5.1 takes the layouts as non-const; it only reads them.
    int r = swr_alloc_set_opts2(&swr_, &stereo, kFormat, kRate, const_cast<AVChannelLayout *>(&frame->ch_layout),
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    if (r < 0) return r;
    if ((r = swr_init(swr_)) < 0) {
      swr_free(&swr_);
      return r;
    }
    if ((r = av_channel_layout_copy(&in_layout_, &frame->ch_layout)) < 0) {
      swr_free(&swr_);
      return r;
    }
    in_rate_ = frame->sample_rate;
    in_format_ = frame->format;
  }
  int cap = swr_get_out_samples(swr_, frame->nb_samples);
  if (cap < 0) return cap;
  out_.resize(static_cast<size_t>(cap) * 2 * sizeof(int16_t) + 64);
  uint8_t *dst[1] = {out_.data()};
  int n = swr_convert(swr_, dst, cap, const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
  // Here the converted samples are handed on: out_ holds `n` interleaved stereo frames at
  // kRate. No audio device takes them yet, so they go no further.
  return n;
}

}  // namespace dax::ff
