// The window's HDR reader; see tone_map.h. Runs on the thread composing the window, with
// one helper thread per extra stripe for the length of a composition.
#include "tone_map.h"

#include <zimg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace nw {
namespace {

// zimg reads and writes planes whose address and stride are multiples of this.
constexpr size_t kAlign = 32;
// The peak of a stream that tells none: FFmpeg's tonemap filter takes 1000 cd/m2 for a
// picture that zscale has already made linear.
constexpr float kDefaultPeak = 10.0f;
constexpr float kReferenceWhite = 100.0f;  // cd/m2 that linear 1.0 stands for (npl=100)

size_t aligned(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

Block alloc_block(size_t bytes) {
  return Block(static_cast<uint8_t *>(std::aligned_alloc(kAlign, aligned(std::max<size_t>(bytes, 1)))));
}

struct GraphDeleter {
  void operator()(zimg_filter_graph *g) const { zimg_filter_graph_free(g); }
};
using Graph = std::unique_ptr<zimg_filter_graph, GraphDeleter>;

zimg_matrix_coefficients_e zimg_matrix(int matrix) {
  switch (matrix) {
    case NATIVE_WINDOW_MATRIX_BT709:
      return ZIMG_MATRIX_BT709;
    case NATIVE_WINDOW_MATRIX_BT2020_NCL:
      return ZIMG_MATRIX_BT2020_NCL;
    default:
      return ZIMG_MATRIX_ST170_M;
  }
}

zimg_color_primaries_e zimg_primaries(int primaries) {
  switch (primaries) {
    case NATIVE_WINDOW_PRIMARIES_BT601_525:
      return ZIMG_PRIMARIES_ST170_M;
    case NATIVE_WINDOW_PRIMARIES_BT601_625:
      return ZIMG_PRIMARIES_BT470_BG;
    case NATIVE_WINDOW_PRIMARIES_BT2020:
      return ZIMG_PRIMARIES_BT2020;
    default:
      return ZIMG_PRIMARIES_BT709;
  }
}

// zimg's siting nearest to where the picture's chroma sits (zimg has none right of the
// luma sample, which only a mirrored picture has).
zimg_chroma_location_e zimg_site(const Picture &pic) {
  int x = 0, y = 0;
  chroma_site(pic, &x, &y);
  const bool center = x >= 64;
  if (y < 64) return center ? ZIMG_CHROMA_TOP : ZIMG_CHROMA_TOP_LEFT;
  if (y > 192) return center ? ZIMG_CHROMA_BOTTOM : ZIMG_CHROMA_BOTTOM_LEFT;
  return center ? ZIMG_CHROMA_CENTER : ZIMG_CHROMA_LEFT;
}

// Hable's filmic curve, as FFmpeg's tonemap filter has it.
float hable(float in) {
  const float a = 0.15f, b = 0.50f, c = 0.10f, d = 0.20f, e = 0.02f, f = 0.30f;
  return (in * (in * a + b * c) + d * e) / (in * (in * a + b) + d * f) - e / f;
}

// The picture as zimg reads it.
zimg_image_format source_format(const Picture &pic) {
  int shift_w = 0, shift_h = 0;
  chroma_shift(pic.format, &shift_w, &shift_h);
  const int depth = sample_depth(pic.format);
  zimg_image_format src;
  zimg_image_format_default(&src, ZIMG_API_VERSION);
  src.width = pic.width;
  src.height = pic.height;
  src.pixel_type = depth > 8 ? ZIMG_PIXEL_WORD : ZIMG_PIXEL_BYTE;
  src.depth = unsigned(depth);
  src.subsample_w = unsigned(shift_w);
  src.subsample_h = unsigned(shift_h);
  src.color_family = ZIMG_COLOR_YUV;
  src.matrix_coefficients = zimg_matrix(pic.matrix);
  src.transfer_characteristics =
      pic.transfer == NATIVE_WINDOW_TRANSFER_PQ ? ZIMG_TRANSFER_ST2084 : ZIMG_TRANSFER_ARIB_B67;
  src.color_primaries = zimg_primaries(pic.primaries);
  src.pixel_range = pic.full_range ? ZIMG_RANGE_FULL : ZIMG_RANGE_LIMITED;
  src.chroma_location = zimg_site(pic);
  return src;
}

// Linear BT.709 light, `width` samples a line.
zimg_image_format linear_format(unsigned width) {
  zimg_image_format linear;
  zimg_image_format_default(&linear, ZIMG_API_VERSION);
  linear.width = width;
  linear.pixel_type = ZIMG_PIXEL_FLOAT;
  linear.color_family = ZIMG_COLOR_RGB;
  linear.matrix_coefficients = ZIMG_MATRIX_RGB;
  linear.transfer_characteristics = ZIMG_TRANSFER_LINEAR;
  linear.color_primaries = ZIMG_PRIMARIES_BT709;
  linear.pixel_range = ZIMG_RANGE_FULL;
  return linear;
}

// zscale's to linear light (npl=100), with the scaling.
zimg_graph_builder_params linear_params() {
  zimg_graph_builder_params params;
  zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
  params.resample_filter = ZIMG_RESIZE_BILINEAR;
  params.resample_filter_uv = ZIMG_RESIZE_BILINEAR;
  params.nominal_peak_luminance = kReferenceWhite;
  params.allow_approximate_gamma = 1;
  return params;
}

}  // namespace

float tone_peak(const NativeWindowHdrMetadata &hdr) {
  if (hdr.max_cll > 0) return float(hdr.max_cll) / kReferenceWhite;
  if (hdr.max_luminance > 0) return hdr.max_luminance / kReferenceWhite;
  return kDefaultPeak;
}

void tone_map_pixel(float *r, float *g, float *b, float peak) {
  // The brightest component sets the scale, applied to all three alike so that the
  // colour keeps its hue.
  const float sig_orig = std::max(std::max(*r, std::max(*g, *b)), 1e-6f);
  const float sig = hable(sig_orig) / hable(peak);
  const float k = sig / sig_orig;
  *r *= k;
  *g *= k;
  *b *= k;
}

// The rows [y0, y0 + rows) of the window's picture: a graph to linear light at the
// window's size, written a few lines at a time into a ring that the curve and the BT.709
// curve take into RGBA as soon as zimg fills them (the float lines never leave the cache).
struct ToneMapper::Stripe {
  int y0 = 0, rows = 0, width = 0;
  // Where its graph's source starts: the picture's row src_y0 (chroma row src_y0 >> c_shift)
  // when it reads only its own rows and a margin; 0 when it reads the whole picture for a
  // region of it. Its graph's first line is the window's line `first`; lines outside
  // [y0, y0 + rows) are the margin's, not written.
  int src_y0 = 0, c_shift = 0, first = 0;
  Graph to_linear;
  Block tmp_linear;
  Block linear[3];  // float planes: a ring of mask + 1 lines
  size_t linear_stride = 0;
  unsigned mask = 0;
  bool ok = false;
  // For the callback, during run().
  float peak = 0;
  const uint8_t *encode = nullptr;
  uint8_t *rgba = nullptr;
  size_t stride = 0;

  // Takes stripe `s` of `count` of the window's dst_w x dst_h, cut at a chroma row's edge
  // (1 << shift rows).
  void place(int s, int count, int dst_w, int dst_h, int shift);
  // Sets the graph's source and linear formats for this stripe of `pic`.
  void frame(const Picture &pic, int dst_h, zimg_image_format *src_fmt, zimg_image_format *linear_fmt);
  // Its graph and the ring it writes; false when zimg or memory cannot make them.
  bool build(const zimg_image_format &src_fmt, const zimg_image_format &linear_fmt,
             const zimg_graph_builder_params &params);

  // zimg's output callback: line i (columns left..right) is in the ring.
  static int pack(void *user, unsigned i, unsigned left, unsigned right) {
    auto *st = static_cast<Stripe *>(user);
    const int row = st->first + int(i);
    if (row < st->y0 || row >= st->y0 + st->rows) return 0;
    const size_t at = size_t(i & st->mask) * st->linear_stride;
    float *r = reinterpret_cast<float *>(st->linear[0].get() + at);
    float *g = reinterpret_cast<float *>(st->linear[1].get() + at);
    float *b = reinterpret_cast<float *>(st->linear[2].get() + at);
    uint8_t *out = st->rgba + size_t(row) * st->stride + size_t(left) * 4;
    const float scale = float(kEncodeSteps), peak = st->peak;
    const uint8_t *encode = st->encode;
    for (unsigned x = left; x < right; x++, out += 4) {
      tone_map_pixel(&r[x], &g[x], &b[x], peak);
      out[0] = encode[int(std::clamp(r[x], 0.0f, 1.0f) * scale + 0.5f)];
      out[1] = encode[int(std::clamp(g[x], 0.0f, 1.0f) * scale + 0.5f)];
      out[2] = encode[int(std::clamp(b[x], 0.0f, 1.0f) * scale + 0.5f)];
      out[3] = 255;
    }
    return 0;
  }

  void run(const zimg_image_buffer_const &src, float curve_peak, const uint8_t *table, uint8_t *out,
           size_t out_stride) {
    peak = curve_peak;
    encode = table;
    rgba = out;
    stride = out_stride;
    zimg_image_buffer_const own = src;
    for (int i = 0; i < 3; i++)
      own.plane[i].data = static_cast<const uint8_t *>(src.plane[i].data) +
                          ptrdiff_t(i == 0 ? src_y0 : src_y0 >> c_shift) * src.plane[i].stride;
    zimg_image_buffer lin{};
    lin.version = ZIMG_API_VERSION;
    for (int i = 0; i < 3; i++) {
      lin.plane[i].data = linear[i].get();
      lin.plane[i].stride = ptrdiff_t(linear_stride);
      lin.plane[i].mask = mask;
    }
    ok = zimg_filter_graph_process(to_linear.get(), &own, &lin, tmp_linear.get(), nullptr, nullptr, pack, this) ==
         ZIMG_ERROR_SUCCESS;
  }
};

// zimg's BT.709 curve from linear light to 8-bit, sampled finely enough that a lookup
// by the nearest sample gives zimg's own result but where a value lies within 1/32 of a
// code step of a rounding edge. Empty when zimg cannot make it.
std::vector<uint8_t> make_encode_table() {
  const unsigned n = ToneMapper::kEncodeSteps + 1;
  zimg_image_format lin = linear_format(n);
  lin.height = 1;
  zimg_image_format sdr = lin;
  sdr.pixel_type = ZIMG_PIXEL_BYTE;
  sdr.depth = 8;
  sdr.transfer_characteristics = ZIMG_TRANSFER_BT709;
  zimg_graph_builder_params params;
  zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
  params.allow_approximate_gamma = 1;  // as zscale runs it
  Graph g(zimg_filter_graph_build(&lin, &sdr, &params));
  size_t tmp_size = 0;
  if (g == nullptr || zimg_filter_graph_get_tmp_size(g.get(), &tmp_size) != ZIMG_ERROR_SUCCESS) return {};
  Block ramp = alloc_block(n * sizeof(float)), coded[3], tmp = alloc_block(tmp_size);
  for (auto &c : coded) c = alloc_block(n);
  if (ramp == nullptr || tmp == nullptr || coded[0] == nullptr || coded[1] == nullptr || coded[2] == nullptr) return {};
  float *v = reinterpret_cast<float *>(ramp.get());
  for (unsigned i = 0; i < n; i++) v[i] = float(i) / float(n - 1);
  zimg_image_buffer_const in{};
  zimg_image_buffer out{};
  in.version = out.version = ZIMG_API_VERSION;
  for (int i = 0; i < 3; i++) {
    in.plane[i].data = ramp.get();
    in.plane[i].stride = ptrdiff_t(aligned(n * sizeof(float)));
    in.plane[i].mask = ZIMG_BUFFER_MAX;
    out.plane[i].data = coded[i].get();
    out.plane[i].stride = ptrdiff_t(aligned(n));
    out.plane[i].mask = ZIMG_BUFFER_MAX;
  }
  if (zimg_filter_graph_process(g.get(), &in, &out, tmp.get(), nullptr, nullptr, nullptr, nullptr) !=
      ZIMG_ERROR_SUCCESS)
    return {};
  return std::vector<uint8_t>(coded[0].get(), coded[0].get() + n);
}

ToneMapper::ToneMapper() = default;
ToneMapper::~ToneMapper() = default;

void ToneMapper::Stripe::place(int s, int count, int dst_w, int dst_h, int shift) {
  const int step = 1 << shift;
  y0 = dst_h * s / count / step * step;
  rows = (s + 1 == count ? dst_h : dst_h * (s + 1) / count / step * step) - y0;
  width = dst_w;
  c_shift = shift;
}

void ToneMapper::Stripe::frame(const Picture &pic, int dst_h, zimg_image_format *src_fmt,
                               zimg_image_format *linear_fmt) {
  // Unscaled rows split at a chroma row's edge, each stripe a picture of its own with a
  // margin of rows that its chroma filter reads across the seam (zimg reading a region of
  // the whole runs a shifting filter, measured 25% slower); scaled ones read the whole
  // picture for their region.
  constexpr int kMargin = 8;
  if (int(pic.height) == dst_h) {
    src_y0 = first = std::max(0, y0 - kMargin);
    const int end = std::min(dst_h, y0 + rows + kMargin);
    src_fmt->height = linear_fmt->height = unsigned(end - src_y0);
  } else {
    const double scale = double(pic.height) / dst_h;
    src_fmt->active_region.left = 0;
    src_fmt->active_region.width = pic.width;
    src_fmt->active_region.top = y0 * scale;
    src_fmt->active_region.height = rows * scale;
    first = y0;
    linear_fmt->height = unsigned(rows);
  }
}

bool ToneMapper::Stripe::build(const zimg_image_format &src_fmt, const zimg_image_format &linear_fmt,
                               const zimg_graph_builder_params &params) {
  to_linear.reset(zimg_filter_graph_build(&src_fmt, &linear_fmt, &params));
  size_t tmp_size = 0;
  unsigned lines = 0;
  if (to_linear == nullptr || zimg_filter_graph_get_tmp_size(to_linear.get(), &tmp_size) != ZIMG_ERROR_SUCCESS ||
      zimg_filter_graph_get_output_buffering(to_linear.get(), &lines) != ZIMG_ERROR_SUCCESS)
    return false;
  // The ring: a power of two of lines, at least what zimg asks (all of them: a mask of
  // ZIMG_BUFFER_MAX).
  unsigned ring = 1;
  while (ring < lines && ring < linear_fmt.height) ring <<= 1;
  mask = ring >= linear_fmt.height ? ZIMG_BUFFER_MAX : ring - 1;
  const size_t ring_lines = mask == ZIMG_BUFFER_MAX ? size_t(linear_fmt.height) : size_t(ring);
  tmp_linear = alloc_block(tmp_size);
  linear_stride = aligned(size_t(width) * sizeof(float));
  for (int i = 0; i < 3; i++) {
    linear[i] = alloc_block(linear_stride * ring_lines);
    if (linear[i] == nullptr) return false;
  }
  return tmp_linear != nullptr;
}

bool ToneMapper::prepare(const Picture &pic, int dst_w, int dst_h) {
  if (!stripes_.empty() && made_for(pic, dst_w, dst_h)) return true;
  stripes_.clear();
  src_w_ = 0;  // until every stripe is made
  zimg_image_format src = source_format(pic), linear = linear_format(unsigned(dst_w));
  const zimg_graph_builder_params params = linear_params();
  // Two stripes where there are rows enough for two threads to be worth their start.
  const int count = dst_h >= 64 && std::thread::hardware_concurrency() >= 2 ? 2 : 1;
  for (int s = 0; s < count; s++) {
    auto st = std::make_unique<Stripe>();
    st->place(s, count, dst_w, dst_h, int(src.subsample_h));
    st->frame(pic, dst_h, &src, &linear);
    if (!st->build(src, linear, params)) return false;
    stripes_.push_back(std::move(st));
  }
  src_w_ = int(pic.width);
  src_h_ = int(pic.height);
  format_ = pic.format;
  matrix_ = pic.matrix;
  primaries_ = pic.primaries;
  transfer_ = pic.transfer;
  chroma_location_ = int(src.chroma_location);
  full_range_ = pic.full_range;
  dst_w_ = dst_w;
  dst_h_ = dst_h;
  return true;
}

bool ToneMapper::made_for(const Picture &pic, int dst_w, int dst_h) const {
  return src_w_ == int(pic.width) && src_h_ == int(pic.height) && format_ == pic.format && matrix_ == pic.matrix &&
         primaries_ == pic.primaries && transfer_ == pic.transfer && chroma_location_ == int(zimg_site(pic)) &&
         full_range_ == pic.full_range && dst_w_ == dst_w && dst_h_ == dst_h;
}

// Plane i of `pic` as zimg reads it: the picture's own when aligned and planar, else an
// aligned copy (semi-planar chroma split into U and V, P010's high bits brought low).
const uint8_t *ToneMapper::source_plane(const Picture &pic, int i, ptrdiff_t *stride) {
  const bool semi = pic.format == NATIVE_WINDOW_FORMAT_NV12 || pic.format == NATIVE_WINDOW_FORMAT_P010;
  const bool p010 = pic.format == NATIVE_WINDOW_FORMAT_P010;
  const size_t sample = sample_depth(pic.format) > 8 ? 2 : 1;
  const int from = semi && i == 2 ? 1 : i;
  const uint8_t *plane = pic.planes[from];
  const size_t in_stride = pic.strides[from];
  if (!semi && reinterpret_cast<uintptr_t>(plane) % kAlign == 0 && in_stride % kAlign == 0) {
    *stride = ptrdiff_t(in_stride);
    return plane;
  }
  int shift_w = 0, shift_h = 0;
  chroma_shift(pic.format, &shift_w, &shift_h);
  const size_t w = i == 0 ? pic.width : (size_t(pic.width) + (1u << shift_w) - 1) >> shift_w;
  const size_t h = i == 0 ? pic.height : (size_t(pic.height) + (1u << shift_h) - 1) >> shift_h;
  const size_t out_stride = aligned(w * sample);
  std::vector<uint8_t> &buf = source_[i];
  buf.resize(out_stride * h + kAlign);
  uint8_t *base = buf.data() + (kAlign - reinterpret_cast<uintptr_t>(buf.data()) % kAlign) % kAlign;
  for (size_t y = 0; y < h; y++) {
    const uint8_t *in = plane + y * in_stride;
    uint8_t *out = base + y * out_stride;
    if (!semi) {
      std::memcpy(out, in, w * sample);
    } else if (sample == 1) {
      for (size_t x = 0; x < w; x++) out[x] = in[2 * x + (i == 2)];
    } else {
      const uint16_t *in16 = reinterpret_cast<const uint16_t *>(in);
      uint16_t *out16 = reinterpret_cast<uint16_t *>(out);
      const int pick = i == 0 ? 0 : i == 2 ? 1 : 0;
      const size_t step = i == 0 ? 1 : 2;
      for (size_t x = 0; x < w; x++) out16[x] = uint16_t(in16[step * x + pick] >> (p010 ? 6 : 0));
    }
  }
  *stride = ptrdiff_t(out_stride);
  return base;
}

bool ToneMapper::compose(const Picture &pic, int dst_w, int dst_h, uint8_t *rgba, size_t stride) {
  if (pic.format == NATIVE_WINDOW_FORMAT_RGBA || dst_w <= 0 || dst_h <= 0) return false;
  if (encode_.empty()) encode_ = make_encode_table();
  if (encode_.empty() || !prepare(pic, dst_w, dst_h)) {
    stripes_.clear();
    return false;
  }
  zimg_image_buffer_const src{};
  src.version = ZIMG_API_VERSION;
  for (int i = 0; i < 3; i++) {
    src.plane[i].data = source_plane(pic, i, &src.plane[i].stride);
    src.plane[i].mask = ZIMG_BUFFER_MAX;
  }
  const float peak = tone_peak(pic.hdr);
  std::vector<std::thread> helpers;
  for (size_t s = 1; s < stripes_.size(); s++) {
    Stripe *st = stripes_[s].get();
    try {
      helpers.emplace_back([st, &src, peak, this, rgba, stride] { st->run(src, peak, encode_.data(), rgba, stride); });
    } catch (const std::exception &) {  // no thread to be had: this one does the stripe
      st->run(src, peak, encode_.data(), rgba, stride);
    }
  }
  stripes_[0]->run(src, peak, encode_.data(), rgba, stride);
  bool ok = stripes_[0]->ok;
  for (std::thread &t : helpers) t.join();
  for (const auto &st : stripes_) ok = ok && st->ok;
  return ok;
}

}  // namespace nw
