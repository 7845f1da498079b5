// The window's compositor; see compose.h. Runs on whichever thread reads the window, one
// at a time per window (its compose lock).
#include "compose.h"

#include <libyuv/rotate_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tone_map.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace nw {
namespace {

// FFmpeg's name for each window format.
AVPixelFormat av_format(int format) {
  switch (format) {
    case NATIVE_WINDOW_FORMAT_RGBA:
      return AV_PIX_FMT_RGBA;
    case NATIVE_WINDOW_FORMAT_YUV420P:
      return AV_PIX_FMT_YUV420P;
    case NATIVE_WINDOW_FORMAT_NV12:
      return AV_PIX_FMT_NV12;
    case NATIVE_WINDOW_FORMAT_YUV420P10:
      return AV_PIX_FMT_YUV420P10LE;
    case NATIVE_WINDOW_FORMAT_P010:
      return AV_PIX_FMT_P010LE;
    case NATIVE_WINDOW_FORMAT_YUV422P:
      return AV_PIX_FMT_YUV422P;
    case NATIVE_WINDOW_FORMAT_YUV444P:
      return AV_PIX_FMT_YUV444P;
    case NATIVE_WINDOW_FORMAT_YUV422P10:
      return AV_PIX_FMT_YUV422P10LE;
    case NATIVE_WINDOW_FORMAT_YUV444P10:
      return AV_PIX_FMT_YUV444P10LE;
    default:
      return AV_PIX_FMT_NONE;
  }
}

// libswscale's coefficients for a window matrix.
int sws_matrix(int matrix) {
  switch (matrix) {
    case NATIVE_WINDOW_MATRIX_BT709:
      return SWS_CS_ITU709;
    case NATIVE_WINDOW_MATRIX_BT2020_NCL:
      return SWS_CS_BT2020;
    default:
      return SWS_CS_ITU601;
  }
}

// A chroma siting as libswscale's positions, in 1/256 of a luma sample from the top left
// (FFmpeg's avcodec_enum_to_chroma_pos, whose order the window's enum keeps).
void chroma_pos(int location, int *x, int *y) {
  const int pos = std::clamp(location, 0, int(NATIVE_WINDOW_CHROMA_BOTTOM));
  *x = (pos & 1) * 128;
  *y = ((pos >> 1) ^ (pos < 4 ? 1 : 0)) * 128;
}

bool turned(uint32_t rotation) { return rotation == 90 || rotation == 270; }

void black(uint8_t *out, size_t stride, Rect r) {
  if (r.w <= 0 || r.h <= 0) return;
  for (int y = r.y; y < r.y + r.h; y++) {
    uint8_t *p = out + size_t(y) * stride + size_t(r.x) * 4;
    for (int x = 0; x < r.w; x++, p += 4) {
      p[0] = p[1] = p[2] = 0;
      p[3] = 255;
    }
  }
}

}  // namespace

int plane_count(int format) {
  switch (format) {
    case NATIVE_WINDOW_FORMAT_RGBA:
      return 1;
    case NATIVE_WINDOW_FORMAT_NV12:
    case NATIVE_WINDOW_FORMAT_P010:
      return 2;
    case NATIVE_WINDOW_FORMAT_YUV420P:
    case NATIVE_WINDOW_FORMAT_YUV420P10:
    case NATIVE_WINDOW_FORMAT_YUV422P:
    case NATIVE_WINDOW_FORMAT_YUV444P:
    case NATIVE_WINDOW_FORMAT_YUV422P10:
    case NATIVE_WINDOW_FORMAT_YUV444P10:
      return 3;
    default:
      return 0;
  }
}

int sample_depth(int format) {
  switch (format) {
    case NATIVE_WINDOW_FORMAT_YUV420P10:
    case NATIVE_WINDOW_FORMAT_P010:
    case NATIVE_WINDOW_FORMAT_YUV422P10:
    case NATIVE_WINDOW_FORMAT_YUV444P10:
      return 10;
    default:
      return 8;
  }
}

void chroma_shift(int format, int *shift_w, int *shift_h) {
  const bool full_w = format == NATIVE_WINDOW_FORMAT_YUV444P || format == NATIVE_WINDOW_FORMAT_YUV444P10 ||
                      format == NATIVE_WINDOW_FORMAT_RGBA;
  const bool full_h = full_w || format == NATIVE_WINDOW_FORMAT_YUV422P || format == NATIVE_WINDOW_FORMAT_YUV422P10;
  *shift_w = full_w ? 0 : 1;
  *shift_h = full_h ? 0 : 1;
}

bool is_hdr(const Picture &pic) {
  return pic.format != NATIVE_WINDOW_FORMAT_RGBA &&
         (pic.transfer == NATIVE_WINDOW_TRANSFER_PQ || pic.transfer == NATIVE_WINDOW_TRANSFER_HLG);
}

bool plane_shape(int format, uint32_t w, uint32_t h, int i, size_t *row_bytes, uint32_t *rows) {
  if (i < 0 || i >= plane_count(format)) return false;
  const size_t sample = sample_depth(format) > 8 ? 2 : 1;
  int shift_w = 0, shift_h = 0;
  chroma_shift(format, &shift_w, &shift_h);
  const size_t cw = (size_t(w) + (1u << shift_w) - 1) >> shift_w;
  const uint32_t ch = (h + (1u << shift_h) - 1) >> shift_h;
  if (format == NATIVE_WINDOW_FORMAT_RGBA) {
    *row_bytes = size_t(w) * 4;
    *rows = h;
  } else if (i == 0) {
    *row_bytes = size_t(w) * sample;
    *rows = h;
  } else if (plane_count(format) == 2) {  // interleaved U and V
    *row_bytes = cw * 2 * sample;
    *rows = ch;
  } else {
    *row_bytes = cw * sample;
    *rows = ch;
  }
  return true;
}

Rect place(uint32_t w, uint32_t h, uint32_t sar_num, uint32_t sar_den, uint32_t rotation, int fit, uint32_t win_w,
           uint32_t win_h) {
  const int ww = static_cast<int>(win_w), wh = static_cast<int>(win_h);
  if (fit == NATIVE_WINDOW_FIT_STRETCH) return {0, 0, ww, wh};
  if (sar_num == 0 || sar_den == 0) sar_num = sar_den = 1;
  // Display width over height as seen, compared with the window's without rounding.
  double aspect = static_cast<double>(w) * sar_num / (static_cast<double>(h) * sar_den);
  if (turned(rotation)) aspect = 1 / aspect;
  Rect r;
  if (aspect * wh > ww) {
    r.w = ww;
    r.h = std::clamp(static_cast<int>(std::lround(ww / aspect)), 1, wh);
  } else {
    r.h = wh;
    r.w = std::clamp(static_cast<int>(std::lround(wh * aspect)), 1, ww);
  }
  r.x = (ww - r.w) / 2;
  r.y = (wh - r.h) / 2;
  return r;
}

Compositor::Compositor() : tone_(std::make_unique<ToneMapper>()) {}

Compositor::~Compositor() { sws_freeContext(sws_); }

bool Compositor::prepare(const Picture &pic, int dst_w, int dst_h) {
  if (sws_ != nullptr && src_w_ == int(pic.width) && src_h_ == int(pic.height) && src_format_ == pic.format &&
      dst_w_ == dst_w && dst_h_ == dst_h && matrix_ == pic.matrix && full_range_ == pic.full_range &&
      chroma_location_ == pic.chroma_location)
    return true;
  sws_freeContext(sws_);
  sws_ = sws_alloc_context();
  if (sws_ == nullptr) return false;
  // One thread: measured here, the scaler's slice threads made a reader's composition
  // no faster (1.9 ms a 1080p picture on one, 4.0 ms with as many as the machine has) and
  // cost more CPU.
  // The siting counts only across subsampled chroma; elsewhere the scaler's own default
  // puts each chroma sample on its luma sample.
  int chr_x = 0, chr_y = 0, shift_w = 0, shift_h = 0;
  chroma_pos(pic.chroma_location, &chr_x, &chr_y);
  chroma_shift(pic.format, &shift_w, &shift_h);
  if (shift_w == 0) chr_x = -513;
  if (shift_h == 0) chr_y = -513;
  const struct {
    const char *name;
    int64_t value;
  } opts[] = {{"srcw", pic.width},
              {"srch", pic.height},
              {"src_format", av_format(pic.format)},
              {"dstw", dst_w},
              {"dsth", dst_h},
              {"dst_format", AV_PIX_FMT_RGBA},
              {"sws_flags", SWS_BILINEAR},
              {"src_h_chr_pos", chr_x},
              {"src_v_chr_pos", chr_y},
              {"threads", 1}};
  int err = 0;
  for (const auto &o : opts)
    if (err >= 0) err = av_opt_set_int(sws_, o.name, o.value, 0);
  if (err >= 0) err = sws_init_context(sws_, nullptr, nullptr);
  if (err < 0) {
    sws_freeContext(sws_);
    sws_ = nullptr;
    return false;
  }
  if (pic.format != NATIVE_WINDOW_FORMAT_RGBA) {
    const int *coeffs = sws_getCoefficients(sws_matrix(pic.matrix));
    // Not every conversion has adjustable details; the defaults (BT.601) then stand.
    (void)sws_setColorspaceDetails(sws_, coeffs, pic.full_range ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                   1 << 16, 1 << 16);
  }
  src_w_ = int(pic.width);
  src_h_ = int(pic.height);
  src_format_ = pic.format;
  dst_w_ = dst_w;
  dst_h_ = dst_h;
  matrix_ = pic.matrix;
  full_range_ = pic.full_range;
  chroma_location_ = pic.chroma_location;
  return true;
}

bool Compositor::scale(const Picture &pic, int sh) {
  const uint8_t *src[4] = {nullptr, nullptr, nullptr, nullptr};
  int src_stride[4] = {0, 0, 0, 0};
  for (int i = 0; i < plane_count(pic.format); i++) {
    src[i] = pic.planes[i];
    src_stride[i] = static_cast<int>(pic.strides[i]);
  }
  uint8_t *dst[4] = {scaled_.data(), nullptr, nullptr, nullptr};
  const int dst_stride[4] = {static_cast<int>(scaled_stride_), 0, 0, 0};
  return sws_scale(sws_, src, src_stride, 0, int(pic.height), dst, dst_stride) == sh;
}

bool Compositor::compose(const Picture &pic, uint32_t win_w, uint32_t win_h, uint8_t *out) {
  const size_t out_stride = size_t(win_w) * 4;
  if (win_w == 0 || win_h == 0) return true;
  if (pic.width == 0 || pic.height == 0) {
    black(out, out_stride, {0, 0, int(win_w), int(win_h)});
    return true;
  }
  const Rect r = place(pic.width, pic.height, pic.sar_num, pic.sar_den, pic.rotation, pic.fit, win_w, win_h);
  // Opaque black bars around the picture's place; the picture covers the rest.
  black(out, out_stride, {0, 0, int(win_w), r.y});
  black(out, out_stride, {0, r.y + r.h, int(win_w), int(win_h) - r.y - r.h});
  black(out, out_stride, {0, r.y, r.x, r.h});
  black(out, out_stride, {r.x + r.w, r.y, int(win_w) - r.x - r.w, r.h});
  // Scaled first at the size it has before turning, so that turning is a plain copy.
  const int sw = turned(pic.rotation) ? r.h : r.w;
  const int sh = turned(pic.rotation) ? r.w : r.h;
  // The scaler's vector code may write a little past the width it is given: rows padded
  // to 64 bytes and a spare row keep that inside the scratch, out of the bars.
  const size_t stride = (size_t(sw) * 4 + 63) / 64 * 64 + 64;
  if (scaled_stride_ != stride || scaled_.size() < stride * (size_t(sh) + 1)) {
    scaled_stride_ = stride;
    scaled_.assign(stride * (size_t(sh) + 1), 0);
  }
  const bool ok = is_hdr(pic) ? tone_->compose(pic, sw, sh, scaled_.data(), scaled_stride_)
                              : prepare(pic, sw, sh) && scale(pic, sh);
  if (!ok) {
    black(out, out_stride, r);
    return false;
  }
  turn(pic, r, sw, sh, out, out_stride);
  return true;
}

// Copies the scaled picture into its place, mirrored (when asked) and then turned
// clockwise: whole-pixel moves, libyuv's.
void Compositor::turn(const Picture &pic, Rect r, int sw, int sh, uint8_t *out, size_t out_stride) {
  uint8_t *dst = out + size_t(r.y) * out_stride + size_t(r.x) * 4;
  const uint8_t *src = scaled_.data();
  int src_stride = static_cast<int>(scaled_stride_);
  if (pic.hflip) {
    const size_t ms = size_t(sw) * 4;
    if (mirrored_.size() < ms * size_t(sh)) mirrored_.resize(ms * size_t(sh));
    libyuv::ARGBMirror(src, src_stride, mirrored_.data(), static_cast<int>(ms), sw, sh);
    src = mirrored_.data();
    src_stride = static_cast<int>(ms);
  }
  const libyuv::RotationMode mode = pic.rotation == 90    ? libyuv::kRotate90
                                    : pic.rotation == 180 ? libyuv::kRotate180
                                    : pic.rotation == 270 ? libyuv::kRotate270
                                                          : libyuv::kRotate0;
  libyuv::ARGBRotate(src, src_stride, dst, static_cast<int>(out_stride), sw, sh, mode);
}

}  // namespace nw
