// Scaling into the surface; see ffmpeg_video_out.h. The engine's thread only.
#include "ffmpeg_video_out.h"

#include <algorithm>
#include <cmath>

namespace dax::ff {

VideoOut::~VideoOut() { sws_freeContext(sws_); }

VideoOut::Rect VideoOut::place(int frame_w, int frame_h, AVRational sar, Fit fit, int surface_w, int surface_h) {
  if (fit == Fit::kStretch) return {0, 0, surface_w, surface_h};
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
  // Display width over height, compared with the surface's without rounding.
  double aspect = static_cast<double>(frame_w) * sar.num / (static_cast<double>(frame_h) * sar.den);
  Rect r;
  if (aspect * surface_h > surface_w) {
    r.w = surface_w;
    r.h = std::clamp(static_cast<int>(std::lround(surface_w / aspect)), 1, surface_h);
  } else {
    r.h = surface_h;
    r.w = std::clamp(static_cast<int>(std::lround(surface_h * aspect)), 1, surface_w);
  }
  r.x = (surface_w - r.w) / 2;
  r.y = (surface_h - r.h) / 2;
  return r;
}

int VideoOut::draw(const AVFrame *frame, AVRational sar, Fit fit, PlayerServices &player) {
  uint32_t w = 0, h = 0;
  player.surface_size(&w, &h);
  if (w == 0 || h == 0) return 1;
  if (frame->width <= 0 || frame->height <= 0) return AVERROR(EINVAL);
  Rect r = place(frame->width, frame->height, sar, fit, static_cast<int>(w), static_cast<int>(h));
  sws_ = sws_getCachedContext(sws_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), r.w, r.h,
                              AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (sws_ == nullptr) return AVERROR(EINVAL);
  size_t stride = static_cast<size_t>(w) * 4;
  if (w != surface_w_ || h != surface_h_ || !(r == shown_)) {
    // Opaque black everywhere; the picture then covers its part of it.
    rgba_.resize(stride * h);
    for (size_t i = 0; i < rgba_.size(); i += 4) {
      rgba_[i] = rgba_[i + 1] = rgba_[i + 2] = 0;
      rgba_[i + 3] = 255;
    }
    surface_w_ = w;
    surface_h_ = h;
    shown_ = r;
  }
  uint8_t *dst[4] = {rgba_.data() + static_cast<size_t>(r.y) * stride + static_cast<size_t>(r.x) * 4, nullptr, nullptr,
                     nullptr};
  int dst_stride[4] = {static_cast<int>(stride), 0, 0, 0};
  sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
  // A surface resized since surface_size() refuses the frame; the next one fits again.
  (void)player.draw_frame(rgba_.data(), stride, w, h);
  return 0;
}

}  // namespace dax::ff
