// Judging a window's pictures against FFmpeg's; see picture_match.h. Test threads only.
#include "picture_match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace dax::test {
namespace {

// Makes RGBA reference pictures and scores other pictures against them. A reference comes either
// from libswscale, run in process on a window buffer's planes, or from the ffmpeg command line,
// run with a filter chain that the two chain builders can supply. Crop and mirror bring pictures
// into the same shape before they are compared. A rejected crop or a reference that fails to set
// up or run gives an empty picture, which psnr scores as 0, so a failure cannot pass for a match.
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

int sws_matrix(int matrix) {
  switch (matrix) {
    case NATIVE_WINDOW_MATRIX_BT709:
      return SWS_CS_ITU709;
    case NATIVE_WINDOW_MATRIX_BT2020_NCL:
      return SWS_CS_BT2020;
    // Any matrix not named above is converted as BT.601.
    default:
      return SWS_CS_ITU601;
  }
}

}  // namespace

Rgba crop(const Rgba &all, int x, int y, int w, int h) {
  Rgba out;
  // The signs are checked before the casts, since a negative value would turn into a huge unsigned
  // one. With a width of 4, x = 3 and w = 2 reach 5 and give an empty picture.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || uint32_t(x + w) > all.width || uint32_t(y + h) > all.height) return out;
  out.width = uint32_t(w);
  out.height = uint32_t(h);
  out.px.resize(size_t(w) * h * 4);
  for (int v = 0; v < h; v++)
    std::copy_n(all.at(uint32_t(x), uint32_t(y + v)), size_t(w) * 4, &out.px[size_t(v) * w * 4]);
  return out;
}

// Pixels are read from pic and not from the copy, because the left half of the copy is already
// overwritten when the right half is filled. At width 4, x = 0 takes pixel 3.
Rgba mirrored(const Rgba &pic) {
  Rgba out = pic;
  for (uint32_t y = 0; y < pic.height; y++)
    for (uint32_t x = 0; x < pic.width; x++)
      std::copy_n(pic.at(pic.width - 1 - x, y), 4, &out.px[(size_t(y) * pic.width + x) * 4]);
  return out;
}

double psnr(const Rgba &a, const Rgba &b) {
  if (a.width != b.width || a.height != b.height || a.px.size() != b.px.size() || a.px.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.px.size(); i++) {
    // Every fourth byte is alpha and is left out, which is why the mean below divides by 3 samples
    // per pixel and not 4.
    if (i % 4 == 3) continue;
    const double d = double(a.px[i]) - double(b.px[i]);
    sum += d * d;
  }
  const double mse = sum / (double(a.width) * a.height * 3);
  // Identical pictures would otherwise divide by zero. For scale, a difference of 1 in every
  // sample gives a mean of 1 and about 48.1 dB.
  if (mse == 0) return 99;
  return std::min(99.0, 10 * std::log10(255.0 * 255.0 / mse));
}

size_t see_through(const Rgba &pic) {
  size_t n = 0;
  for (size_t i = 3; i < pic.px.size(); i += 4) n += pic.px[i] != 255;
  return n;
}

Rgba sws_reference(const NativeWindowBuffer &b, uint32_t w, uint32_t h) {
  Rgba out;
  SwsContext *sws = sws_alloc_context();
  if (sws == nullptr) return out;
  const AVPixelFormat src = av_format(b.format);
  av_opt_set_int(sws, "srcw", b.width, 0);
  av_opt_set_int(sws, "srch", b.height, 0);
  av_opt_set_int(sws, "src_format", src, 0);
  av_opt_set_int(sws, "dstw", w, 0);
  av_opt_set_int(sws, "dsth", h, 0);
  av_opt_set_int(sws, "dst_format", AV_PIX_FMT_RGBA, 0);
  av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
  // The siting across subsampled chroma (FFmpeg's avcodec_enum_to_chroma_pos).
  const int pos = b.chroma_location;
  const bool sub_w = b.format != NATIVE_WINDOW_FORMAT_YUV444P && b.format != NATIVE_WINDOW_FORMAT_YUV444P10 &&
                     b.format != NATIVE_WINDOW_FORMAT_RGBA;
  // 4:2:2 halves chroma only across, so it gets a horizontal position but no vertical one.
  const bool sub_h = sub_w && b.format != NATIVE_WINDOW_FORMAT_YUV422P && b.format != NATIVE_WINDOW_FORMAT_YUV422P10;
  if (sub_w) av_opt_set_int(sws, "src_h_chr_pos", (pos & 1) * 128, 0);
  // Positions are in 1/256 of a luma sample. A pos of 0 gives 0 across and (0 ^ 1) * 128 = 128
  // down, 2 gives 0 and 0, and 4 gives 0 and 256.
  if (sub_h) av_opt_set_int(sws, "src_v_chr_pos", ((pos >> 1) ^ (pos < 4 ? 1 : 0)) * 128, 0);
  // The options have to be set before this call, which builds the scaler from them; the colour
  // details after it need an initialised context.
  if (sws_init_context(sws, nullptr, nullptr) < 0) {
    sws_freeContext(sws);
    return out;
  }
  // RGBA has no matrix to undo. The last arguments are neutral: brightness 0, contrast and
  // saturation 1 << 16, which is 1.0 in 16.16 fixed point.
  if (b.format != NATIVE_WINDOW_FORMAT_RGBA)
    (void)sws_setColorspaceDetails(sws, sws_getCoefficients(sws_matrix(b.matrix)), b.full_range ? 1 : 0,
                                   sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  out.width = w;
  out.height = h;
  // Rows padded, as the scaler's vector code may write past the width.
  const size_t stride = (size_t(w) * 4 + 63) / 64 * 64 + 64;
  // The extra row gives room past the last one. At w = 10 a stride is 64 + 64 = 128 bytes, of
  // which 40 are picture.
  std::vector<uint8_t> scratch(stride * (size_t(h) + 1));
  const uint8_t *planes[4] = {b.planes[0], b.planes[1], b.planes[2], nullptr};
  const int strides[4] = {int(b.strides[0]), int(b.strides[1]), int(b.strides[2]), 0};
  uint8_t *dst[4] = {scratch.data(), nullptr, nullptr, nullptr};
  const int dst_stride[4] = {int(stride), 0, 0, 0};
  sws_scale(sws, planes, strides, 0, int(b.height), dst, dst_stride);
  sws_freeContext(sws);
  out.px.resize(size_t(w) * h * 4);
  // Drops the padding, because Rgba rows are packed with no gap.
  for (uint32_t y = 0; y < h; y++) std::copy_n(&scratch[y * stride], size_t(w) * 4, &out.px[size_t(y) * w * 4]);
  return out;
}

// The size is used only to know how many bytes to expect; the filters must bring the picture to w
// x h themselves.
Rgba ffmpeg_reference(const std::string &clip, const std::string &filters, uint32_t w, uint32_t h, bool autorotate) {
  Rgba out;
  const std::string cmd = std::string(DAX_FFMPEG_EXE) + " -hide_banner -loglevel error -nostdin" +
                          (autorotate ? "" : " -noautorotate") + " -i '" + clip + "' -frames:v 1 -vf '" + filters +
                          ",format=rgba' -f rawvideo -pix_fmt rgba -";
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  const size_t got = std::fread(px.data(), 1, px.size(), p);
  const int status = pclose(p);
  // Both checks are needed: a short read shows a smaller picture or a run broken off, and the
  // status shows an error even when enough bytes arrived.
  if (got != px.size() || status != 0) return out;
  out.width = w;
  out.height = h;
  out.px = std::move(px);
  return out;
}

std::string scale_chain(uint32_t w, uint32_t h, const std::string &matrix, const std::string &range, int h_chr_pos,
                        int v_chr_pos) {
  return "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=bilinear:in_color_matrix=" + matrix +
         ":in_range=" + range + ":in_h_chr_pos=" + std::to_string(h_chr_pos) +
         ":in_v_chr_pos=" + std::to_string(v_chr_pos);
}

// Floating-point planes keep highlights above 1.0 until tonemap, which works on linear light, has
// compressed them; only then is the BT.709 curve applied and the depth cut to 8 bits.
std::string tone_map_chain(uint32_t w, uint32_t h) {
  return "zscale=w=" + std::to_string(w) + ":h=" + std::to_string(h) +
         ":f=bilinear:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
         "zscale=t=bt709:m=bt709:r=full,format=gbrp";
}

}  // namespace dax::test
