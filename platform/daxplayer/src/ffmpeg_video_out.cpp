// Scaling into the surface; see ffmpeg_video_out.h. The engine's thread only.
#include "ffmpeg_video_out.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/opt.h>
}

namespace dax::ff {

VideoOut::VideoOut() : dst_(av_frame_alloc()) {}

VideoOut::~VideoOut() { sws_freeContext(sws_); }

void VideoOut::release() {
  sws_freeContext(sws_);  // and its slice threads
  sws_ = nullptr;
  std::vector<uint8_t>().swap(rgba_);
  surface_w_ = surface_h_ = 0;
  shown_ = Rect{};
}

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
  int err = prepare_scaler(frame, r);
  if (err < 0) return err;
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
  // The picture's part of the buffer, as a frame the scaler writes into. The scaler takes
  // a frame without a buffer reference for one it should allocate, so the frame refers to
  // rgba_ through a reference that frees nothing.
  dst_->buf[0] = av_buffer_create(
      rgba_.data(), rgba_.size(), [](void *, uint8_t *) {}, nullptr, 0);
  if (dst_->buf[0] == nullptr) return AVERROR(ENOMEM);
  dst_->data[0] = rgba_.data() + static_cast<size_t>(r.y) * stride + static_cast<size_t>(r.x) * 4;
  dst_->linesize[0] = static_cast<int>(stride);
  dst_->width = r.w;
  dst_->height = r.h;
  dst_->format = AV_PIX_FMT_RGBA;
  err = sws_scale_frame(sws_, dst_.get(), frame);
  av_frame_unref(dst_.get());
  if (err < 0) return err;
  // A surface resized since surface_size() refuses the frame; the next one fits again.
  (void)player.draw_frame(rgba_.data(), stride, w, h);
  return 0;
}

// A scaler from the frame's size and format to the picture's size, with slice threads as
// many as the machine has: at 1080p one thread scales about as slowly as the threaded
// decoder decodes.
int VideoOut::prepare_scaler(const AVFrame *frame, const Rect &r) {
  if (dst_ == nullptr) return AVERROR(ENOMEM);
  if (sws_ != nullptr && frame->width == src_w_ && frame->height == src_h_ && frame->format == src_format_ &&
      r.w == dst_w_ && r.h == dst_h_)
    return 0;
  sws_freeContext(sws_);
  sws_ = sws_alloc_context();
  if (sws_ == nullptr) return AVERROR(ENOMEM);
  const struct {
    const char *name;
    int64_t value;
  } opts[] = {{"srcw", frame->width}, {"srch", frame->height},         {"src_format", frame->format}, {"dstw", r.w},
              {"dsth", r.h},          {"dst_format", AV_PIX_FMT_RGBA}, {"sws_flags", SWS_BILINEAR},   {"threads", 0}};
  int err = 0;
  for (const auto &o : opts)
    if (err >= 0) err = av_opt_set_int(sws_, o.name, o.value, 0);
  if (err >= 0) err = sws_init_context(sws_, nullptr, nullptr);
  if (err < 0) {
    sws_freeContext(sws_);
    sws_ = nullptr;
    return err;
  }
  src_w_ = frame->width;
  src_h_ = frame->height;
  src_format_ = frame->format;
  dst_w_ = r.w;
  dst_h_ = r.h;
  return 0;
}

}  // namespace dax::ff
