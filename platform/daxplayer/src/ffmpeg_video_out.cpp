// Scaling into the surface; see ffmpeg_video_out.h. The engine's thread only.
#include "ffmpeg_video_out.h"

namespace dax::ff {

VideoOut::~VideoOut() { sws_freeContext(sws_); }

int VideoOut::draw(const AVFrame *frame, PlayerServices &player) {
  uint32_t w = 0, h = 0;
  player.surface_size(&w, &h);
  if (w == 0 || h == 0) return 1;
  if (frame->width <= 0 || frame->height <= 0) return AVERROR(EINVAL);
  sws_ = sws_getCachedContext(sws_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                              static_cast<int>(w), static_cast<int>(h), AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                              nullptr);
  if (sws_ == nullptr) return AVERROR(EINVAL);
  size_t stride = static_cast<size_t>(w) * 4;
  rgba_.resize(stride * h);
  uint8_t *dst[4] = {rgba_.data(), nullptr, nullptr, nullptr};
  int dst_stride[4] = {static_cast<int>(stride), 0, 0, 0};
  sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
  // A surface resized since surface_size() refuses the frame; the next one fits again.
  player.draw_frame(rgba_.data(), stride, w, h);
  return 0;
}

}  // namespace dax::ff
