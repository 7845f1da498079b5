// The window's compositor; see compose.h. Runs on whichever thread reads the window, one
// at a time per window (its compose lock).
#include "compose.h"

#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/rotate_argb.h>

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
    case kFormatYUV440P:
      return AV_PIX_FMT_YUV440P;
    case kFormatYUV440P10:
      return AV_PIX_FMT_YUV440P10LE;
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

// The window's format of a picture turned a quarter: the same but for 4:2:2 (4:4:0) and
// the semi-planar ones, whose chroma is split before turning.
int turned_format(int format) {
  switch (format) {
    case NATIVE_WINDOW_FORMAT_NV12:
      return NATIVE_WINDOW_FORMAT_YUV420P;
    case NATIVE_WINDOW_FORMAT_P010:
      return NATIVE_WINDOW_FORMAT_YUV420P10;
    case NATIVE_WINDOW_FORMAT_YUV422P:
      return kFormatYUV440P;
    case NATIVE_WINDOW_FORMAT_YUV422P10:
      return kFormatYUV440P10;
    default:
      return format;
  }
}

// The planar form of a picture turned half or not at all.
int planar_format(int format) {
  if (format == NATIVE_WINDOW_FORMAT_NV12) return NATIVE_WINDOW_FORMAT_YUV420P;
  if (format == NATIVE_WINDOW_FORMAT_P010) return NATIVE_WINDOW_FORMAT_YUV420P10;
  return format;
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

// A new scaler from `pic` to RGBA at dst_w x dst_h, in the picture's colours; null when
// libswscale cannot make it.
SwsContext *new_scaler(const Picture &pic, int dst_w, int dst_h) {
  SwsContext *sws = sws_alloc_context();
  if (sws == nullptr) return nullptr;
  // One thread: measured here, the scaler's slice threads made a reader's composition
  // no faster (1.9 ms a 1080p picture on one, 4.0 ms with as many as the machine has) and
  // cost more CPU.
  // The siting counts only across subsampled chroma; elsewhere the scaler's own default
  // puts each chroma sample on its luma sample.
  int chr_x = 0, chr_y = 0, shift_w = 0, shift_h = 0;
  chroma_site(pic, &chr_x, &chr_y);
  chroma_shift(pic.format, &shift_w, &shift_h);
  if (shift_w == 0) chr_x = -513;
  if (shift_h == 0) chr_y = -513;
  // Chroma as wide as the picture is kept so into RGB: libswscale does that itself for
  // 4:4:4, and a turned 4:2:2 picture (4:4:0) needs it as much.
  const int64_t flags = SWS_BILINEAR | (shift_w == 0 ? SWS_FULL_CHR_H_INT : 0);
  const struct {
    const char *name;
    int64_t value;
  } opts[] = {{"srcw", pic.width},  {"srch", pic.height},     {"src_format", av_format(pic.format)},
              {"dstw", dst_w},      {"dsth", dst_h},          {"dst_format", AV_PIX_FMT_RGBA},
              {"sws_flags", flags}, {"src_h_chr_pos", chr_x}, {"src_v_chr_pos", chr_y},
              {"threads", 1}};
  int err = 0;
  for (const auto &o : opts)
    if (err >= 0) err = av_opt_set_int(sws, o.name, o.value, 0);
  if (err >= 0) err = sws_init_context(sws, nullptr, nullptr);
  if (err < 0) {
    sws_freeContext(sws);
    return nullptr;
  }
  if (pic.format != NATIVE_WINDOW_FORMAT_RGBA) {
    const int *coeffs = sws_getCoefficients(sws_matrix(pic.matrix));
    // Not every conversion has adjustable details; the defaults (BT.601) then stand.
    (void)sws_setColorspaceDetails(sws, coeffs, pic.full_range ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                   1 << 16, 1 << 16);
  }
  return sws;
}

// Where `pic`'s chroma sits once mirrored, then turned clockwise.
void oriented_site(const Picture &pic, int *x, int *y) {
  chroma_site(pic, x, y);
  if (pic.hflip) *x = 256 - *x;
  for (uint32_t turn = 0; turn < pic.rotation; turn += 90) {
    const int nx = 256 - *y;
    *y = *x;
    *x = nx;
  }
}

// What `pic` is once mirrored and turned upright, but for its planes.
void describe_oriented(const Picture &pic, Picture *out) {
  Picture &o = *out;
  const bool quarter = turned(pic.rotation);
  o.format = quarter ? turned_format(pic.format) : planar_format(pic.format);
  o.width = quarter ? pic.height : pic.width;
  o.height = quarter ? pic.width : pic.height;
  o.sar_num = quarter ? pic.sar_den : pic.sar_num;
  o.sar_den = quarter ? pic.sar_num : pic.sar_den;
  o.rotation = 0;
  o.hflip = false;
  o.fit = pic.fit;
  o.matrix = pic.matrix;
  o.full_range = pic.full_range;
  o.primaries = pic.primaries;
  o.transfer = pic.transfer;
  o.chroma_location = pic.chroma_location;
  o.hdr = pic.hdr;
  oriented_site(pic, &o.chroma_x, &o.chroma_y);
}

// Room in o->bytes for o's planes, each row aligned, and the planes placed in it; the
// first plane's start.
uint8_t *lay_out(Picture *o) {
  const int count = plane_count(o->format);
  size_t total = 0;
  for (int i = 0; i < count; i++) {
    size_t row_bytes = 0;
    uint32_t rows = 0;
    plane_shape(o->format, o->width, o->height, i, &row_bytes, &rows);
    o->offsets[i] = total;
    o->strides[i] = (row_bytes + 63) / 64 * 64;
    total += o->strides[i] * rows;
  }
  o->bytes.resize(total + 64);
  uint8_t *base = o->bytes.data() + (64 - reinterpret_cast<uintptr_t>(o->bytes.data()) % 64) % 64;
  for (int i = 0; i < count; i++) o->planes[i] = base + o->offsets[i];
  return base;
}

// The one move of libyuv's that mirrors and turns `pic`: a mirror is a half turn of the
// picture read bottom up.
libyuv::RotationMode rotation_mode(const Picture &pic) {
  const int turn = (int(pic.rotation) + (pic.hflip ? 180 : 0)) % 360;
  return turn == 90    ? libyuv::kRotate90
         : turn == 180 ? libyuv::kRotate180
         : turn == 270 ? libyuv::kRotate270
                       : libyuv::kRotate0;
}

// Plane i of `pic` (at `src`, `stride` bytes a row, planar) moved to `dst`.
void turn_plane(const Picture &pic, int i, const uint8_t *src, size_t stride, uint8_t *dst, int dst_stride) {
  size_t in_row = 0;
  uint32_t in_rows = 0;
  plane_shape(planar_format(pic.format), pic.width, pic.height, i, &in_row, &in_rows);
  ptrdiff_t src_stride = ptrdiff_t(stride);
  if (pic.hflip) {  // read bottom up
    src += ptrdiff_t(in_rows - 1) * src_stride;
    src_stride = -src_stride;
  }
  const libyuv::RotationMode mode = rotation_mode(pic);
  if (pic.format == NATIVE_WINDOW_FORMAT_RGBA)
    libyuv::ARGBRotate(src, int(src_stride), dst, dst_stride, int(pic.width), int(pic.height), mode);
  else if (sample_depth(pic.format) > 8)
    libyuv::RotatePlane_16(reinterpret_cast<const uint16_t *>(src), int(src_stride / 2),
                           reinterpret_cast<uint16_t *>(dst), dst_stride / 2, int(in_row / 2), int(in_rows), mode);
  else
    libyuv::RotatePlane(src, int(src_stride), dst, dst_stride, int(in_row), int(in_rows), mode);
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
    case kFormatYUV440P:
    case kFormatYUV440P10:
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
    case kFormatYUV440P10:
      return 10;
    default:
      return 8;
  }
}

void chroma_shift(int format, int *shift_w, int *shift_h) {
  const bool full_w = format == NATIVE_WINDOW_FORMAT_YUV444P || format == NATIVE_WINDOW_FORMAT_YUV444P10 ||
                      format == NATIVE_WINDOW_FORMAT_RGBA || format == kFormatYUV440P || format == kFormatYUV440P10;
  const bool full_h = (full_w && format != kFormatYUV440P && format != kFormatYUV440P10) ||
                      format == NATIVE_WINDOW_FORMAT_YUV422P || format == NATIVE_WINDOW_FORMAT_YUV422P10;
  *shift_w = full_w ? 0 : 1;
  *shift_h = full_h ? 0 : 1;
}

bool is_hdr(const Picture &pic) {
  return pic.format != NATIVE_WINDOW_FORMAT_RGBA &&
         (pic.transfer == NATIVE_WINDOW_TRANSFER_PQ || pic.transfer == NATIVE_WINDOW_TRANSFER_HLG);
}

void chroma_site(const Picture &pic, int *x, int *y) {
  if (pic.chroma_x >= 0 && pic.chroma_y >= 0) {
    *x = pic.chroma_x;
    *y = pic.chroma_y;
    return;
  }
  // FFmpeg's avcodec_enum_to_chroma_pos, whose order the window's enum keeps.
  const int pos = std::clamp(pic.chroma_location, 0, int(NATIVE_WINDOW_CHROMA_BOTTOM));
  *x = (pos & 1) * 128;
  *y = ((pos >> 1) ^ (pos < 4 ? 1 : 0)) * 128;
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
  if (made_for(pic, dst_w, dst_h)) return true;
  sws_freeContext(sws_);
  sws_ = new_scaler(pic, dst_w, dst_h);
  if (sws_ == nullptr) return false;
  src_w_ = int(pic.width);
  src_h_ = int(pic.height);
  src_format_ = pic.format;
  dst_w_ = dst_w;
  dst_h_ = dst_h;
  matrix_ = pic.matrix;
  full_range_ = pic.full_range;
  chroma_site(pic, &chroma_x_, &chroma_y_);
  return true;
}

bool Compositor::made_for(const Picture &pic, int dst_w, int dst_h) const {
  if (sws_ == nullptr || src_w_ != int(pic.width) || src_h_ != int(pic.height) || src_format_ != pic.format ||
      dst_w_ != dst_w || dst_h_ != dst_h || matrix_ != pic.matrix || full_range_ != pic.full_range)
    return false;
  int x = 0, y = 0;
  chroma_site(pic, &x, &y);
  return x == chroma_x_ && y == chroma_y_;
}

bool Compositor::scale(const Picture &pic, int sh, uint8_t *out, size_t out_stride) {
  const uint8_t *src[4] = {nullptr, nullptr, nullptr, nullptr};
  int src_stride[4] = {0, 0, 0, 0};
  for (int i = 0; i < plane_count(pic.format); i++) {
    src[i] = pic.planes[i];
    src_stride[i] = static_cast<int>(pic.strides[i]);
  }
  uint8_t *dst[4] = {out, nullptr, nullptr, nullptr};
  const int dst_stride[4] = {static_cast<int>(out_stride), 0, 0, 0};
  return sws_scale(sws_, src, src_stride, 0, int(pic.height), dst, dst_stride) == sh;
}

// `pic` mirrored and turned as it is to be seen, its planes moved whole (libyuv), so that
// it is scaled as an upright picture is, as FFmpeg turns before it scales. A mirror is
// a half turn of the picture read bottom up, so each plane takes one move. Returns `pic`
// itself when it is upright.
const Picture *Compositor::orient(const Picture &pic) {
  if (pic.rotation == 0 && !pic.hflip) return &pic;
  Picture &o = oriented_;
  describe_oriented(pic, &o);
  const uint8_t *planes[3] = {pic.planes[0], pic.planes[1], pic.planes[2]};
  size_t strides[3] = {pic.strides[0], pic.strides[1], pic.strides[2]};
  split_chroma(pic, planes, strides);
  uint8_t *base = lay_out(&o);
  for (int i = 0; i < plane_count(o.format); i++)
    turn_plane(pic, i, planes[i], strides[i], base + o.offsets[i], int(o.strides[i]));
  return &o;
}

void Compositor::split_chroma(const Picture &pic, const uint8_t *planes[3], size_t strides[3]) {
  if (pic.format != NATIVE_WINDOW_FORMAT_NV12 && pic.format != NATIVE_WINDOW_FORMAT_P010) return;
  const bool deep = sample_depth(pic.format) > 8;
  size_t row = 0;
  uint32_t rows = 0;
  plane_shape(planar_format(pic.format), pic.width, pic.height, 1, &row, &rows);
  const int cw = static_cast<int>(deep ? row / 2 : row);
  for (auto &plane : split_) plane.resize(row * rows);
  if (deep)
    libyuv::SplitUVPlane_16(reinterpret_cast<const uint16_t *>(pic.planes[1]), int(pic.strides[1] / 2),
                            reinterpret_cast<uint16_t *>(split_[0].data()), cw,
                            reinterpret_cast<uint16_t *>(split_[1].data()), cw, cw, int(rows), 10);
  else
    libyuv::SplitUVPlane(pic.planes[1], int(pic.strides[1]), split_[0].data(), cw, split_[1].data(), cw, cw, int(rows));
  planes[1] = split_[0].data();
  planes[2] = split_[1].data();
  strides[1] = strides[2] = row;
}

bool Compositor::compose(const Picture &pic, uint32_t win_w, uint32_t win_h, uint8_t *out) {
  const size_t out_stride = size_t(win_w) * 4;
  if (win_w == 0 || win_h == 0) return true;
  if (pic.width == 0 || pic.height == 0) {
    black(out, out_stride, {0, 0, int(win_w), int(win_h)});
    return true;
  }
  const Rect r = place(pic.width, pic.height, pic.sar_num, pic.sar_den, pic.rotation, pic.fit, win_w, win_h);
  // Straight into its place; the scaler's vector code may write a little past the width
  // it is given, into the bars (painted after) or the spare row past the end.
  const Picture *shown = orient(pic);
  uint8_t *at = out + size_t(r.y) * out_stride + size_t(r.x) * 4;
  const bool ok = is_hdr(*shown) ? tone_->compose(*shown, r.w, r.h, at, out_stride)
                                 : prepare(*shown, r.w, r.h) && scale(*shown, r.h, at, out_stride);
  if (!ok) black(out, out_stride, r);
  // Opaque black bars around the picture's place.
  black(out, out_stride, {0, 0, int(win_w), r.y});
  black(out, out_stride, {0, r.y + r.h, int(win_w), int(win_h) - r.y - r.h});
  black(out, out_stride, {0, r.y, r.x, r.h});
  black(out, out_stride, {r.x + r.w, r.y, int(win_w) - r.x - r.w, r.h});
  return ok;
}

}  // namespace nw
