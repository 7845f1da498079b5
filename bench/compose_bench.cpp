// dax_compose_bench: what a reader of the window pays to compose one picture, against
// libswscale doing the same conversion in the same run. Cases: a 1080p BT.709 4:2:0
// picture into a 1920x1080 window; a 2160p HDR10 (PQ, 10-bit 4:2:0) picture tone-mapped
// into a window of its size, of half its size, of 1440p, and of 1918x1079 (a size whose
// rows share no factor with the picture's); a 1080p HDR10 picture into a 2160p window.
// The window keeps the planes as a decoder's (posted counted, no copy); each round posts
// anew, so each read composes. The baseline is sws_scale from the same planes to RGBA at
// the same size (for HDR, the plain conversion: libswscale does no tone mapping); a second
// one adds the copy of the frame that a window read hands its caller (the window keeps its
// composition for other readers), which the module's figure includes. For HDR a third is
// bare zimg on one thread: one graph over the whole picture to linear BT.709 light at the
// window's size (the recipe's first step, without the curve), which is what the window's
// reader would cost on one thread without its curve. Rounds alternate module and
// baselines; medians in ms are printed as one JSON line per case. Main thread only (the
// window's HDR reader adds its own helper thread while it composes).
#include <native_window/native_window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <zimg.h>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

struct Case {
  const char *name;
  int format;
  uint32_t src_w, src_h, win_w, win_h;
  int matrix, transfer;
};

const Case kCases[] = {
    {"1080p_bt709", NATIVE_WINDOW_FORMAT_YUV420P, 1920, 1080, 1920, 1080, NATIVE_WINDOW_MATRIX_BT709,
     NATIVE_WINDOW_TRANSFER_SDR},
    {"2160p_pq_into_2160p", NATIVE_WINDOW_FORMAT_YUV420P10, 3840, 2160, 3840, 2160, NATIVE_WINDOW_MATRIX_BT2020_NCL,
     NATIVE_WINDOW_TRANSFER_PQ},
    {"2160p_pq_into_1080p", NATIVE_WINDOW_FORMAT_YUV420P10, 3840, 2160, 1920, 1080, NATIVE_WINDOW_MATRIX_BT2020_NCL,
     NATIVE_WINDOW_TRANSFER_PQ},
    {"2160p_pq_into_1440p", NATIVE_WINDOW_FORMAT_YUV420P10, 3840, 2160, 2560, 1440, NATIVE_WINDOW_MATRIX_BT2020_NCL,
     NATIVE_WINDOW_TRANSFER_PQ},
    {"2160p_pq_into_1918x1079", NATIVE_WINDOW_FORMAT_YUV420P10, 3840, 2160, 1918, 1079, NATIVE_WINDOW_MATRIX_BT2020_NCL,
     NATIVE_WINDOW_TRANSFER_PQ},
    {"1080p_pq_into_2160p", NATIVE_WINDOW_FORMAT_YUV420P10, 1920, 1080, 3840, 2160, NATIVE_WINDOW_MATRIX_BT2020_NCL,
     NATIVE_WINDOW_TRANSFER_PQ},
};

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void no_release(void *) {}

// Planes of a picture with texture everywhere (gradients and a pattern), 64-byte rows.
struct Planes {
  std::vector<uint8_t> bytes[3];
  NativeWindowBuffer buf{};
};

Planes make_planes(const Case &c) {
  Planes p;
  const bool deep = c.format == NATIVE_WINDOW_FORMAT_YUV420P10;
  const size_t sample = deep ? 2 : 1;
  for (int i = 0; i < 3; i++) {
    const uint32_t w = i == 0 ? c.src_w : c.src_w / 2, h = i == 0 ? c.src_h : c.src_h / 2;
    const size_t stride = (w * sample + 63) / 64 * 64;
    p.bytes[i].resize(stride * h + 64);
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++) {
        const unsigned v8 = i == 0 ? 16 + (x * 219 / w + ((x ^ y) & 15)) % 220 : 16 + ((x + 2 * y) * 224 / (w + 2 * h));
        uint8_t *at = p.bytes[i].data() + y * stride + x * sample;
        if (deep) {
          at[0] = uint8_t((v8 << 2) & 0xff);
          at[1] = uint8_t((v8 << 2) >> 8);
        } else {
          *at = uint8_t(v8);
        }
      }
    p.buf.planes[i] = p.bytes[i].data();
    p.buf.strides[i] = stride;
  }
  p.buf.format = c.format;
  p.buf.width = c.src_w;
  p.buf.height = c.src_h;
  p.buf.matrix = c.matrix;
  p.buf.transfer = c.transfer;
  p.buf.primaries = c.transfer == NATIVE_WINDOW_TRANSFER_SDR ? 0 : NATIVE_WINDOW_PRIMARIES_BT2020;
  p.buf.hdr.max_cll = 1000;
  return p;
}

SwsContext *baseline(const Case &c) {
  SwsContext *sws = sws_alloc_context();
  const AVPixelFormat src = c.format == NATIVE_WINDOW_FORMAT_YUV420P10 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
  av_opt_set_int(sws, "srcw", c.src_w, 0);
  av_opt_set_int(sws, "srch", c.src_h, 0);
  av_opt_set_int(sws, "src_format", src, 0);
  av_opt_set_int(sws, "dstw", c.win_w, 0);
  av_opt_set_int(sws, "dsth", c.win_h, 0);
  av_opt_set_int(sws, "dst_format", AV_PIX_FMT_RGBA, 0);
  av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(sws, "threads", 1, 0);
  if (sws_init_context(sws, nullptr, nullptr) < 0) {
    sws_freeContext(sws);
    return nullptr;
  }
  (void)sws_setColorspaceDetails(sws, sws_getCoefficients(c.matrix == 2 ? SWS_CS_BT2020 : SWS_CS_ITU709), 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  return sws;
}

// Bare zimg: the HDR picture's planes to linear BT.709 light at the window's size, one
// graph over the whole picture, as zscale=t=linear:npl=100:p=bt709 runs it.
struct BareZimg {
  zimg_filter_graph *graph = nullptr;
  std::vector<uint8_t> tmp, out;
  size_t out_stride = 0;
  unsigned win_h = 0;
  ~BareZimg() { zimg_filter_graph_free(graph); }

  bool make(const Case &c) {
    zimg_image_format src, dst;
    zimg_image_format_default(&src, ZIMG_API_VERSION);
    zimg_image_format_default(&dst, ZIMG_API_VERSION);
    src.width = c.src_w;
    src.height = c.src_h;
    src.pixel_type = ZIMG_PIXEL_WORD;
    src.depth = 10;
    src.subsample_w = src.subsample_h = 1;
    src.color_family = ZIMG_COLOR_YUV;
    src.matrix_coefficients = ZIMG_MATRIX_BT2020_NCL;
    src.transfer_characteristics = ZIMG_TRANSFER_ST2084;
    src.color_primaries = ZIMG_PRIMARIES_BT2020;
    src.pixel_range = ZIMG_RANGE_LIMITED;
    src.chroma_location = ZIMG_CHROMA_LEFT;
    dst.width = c.win_w;
    dst.height = win_h = c.win_h;
    dst.pixel_type = ZIMG_PIXEL_FLOAT;
    dst.color_family = ZIMG_COLOR_RGB;
    dst.matrix_coefficients = ZIMG_MATRIX_RGB;
    dst.transfer_characteristics = ZIMG_TRANSFER_LINEAR;
    dst.color_primaries = ZIMG_PRIMARIES_BT709;
    dst.pixel_range = ZIMG_RANGE_FULL;
    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter = params.resample_filter_uv = ZIMG_RESIZE_BILINEAR;
    params.nominal_peak_luminance = 100;
    params.allow_approximate_gamma = 1;
    graph = zimg_filter_graph_build(&src, &dst, &params);
    size_t tmp_size = 0;
    if (graph == nullptr || zimg_filter_graph_get_tmp_size(graph, &tmp_size) != ZIMG_ERROR_SUCCESS) return false;
    tmp.resize(tmp_size + 64);
    out_stride = (size_t(c.win_w) * 4 + 63) / 64 * 64;
    out.resize(out_stride * c.win_h * 3 + 64);
    return true;
  }

  static uint8_t *aligned(std::vector<uint8_t> &v) { return v.data() + (64 - uintptr_t(v.data()) % 64) % 64; }

  bool run(const NativeWindowBuffer &b) {
    zimg_image_buffer_const in{};
    zimg_image_buffer o{};
    in.version = o.version = ZIMG_API_VERSION;
    uint8_t *base = aligned(out);
    for (int i = 0; i < 3; i++) {
      in.plane[i].data = b.planes[i];
      in.plane[i].stride = ptrdiff_t(b.strides[i]);
      in.plane[i].mask = ZIMG_BUFFER_MAX;
      o.plane[i].data = base + size_t(i) * out_stride * win_h;
      o.plane[i].stride = ptrdiff_t(out_stride);
      o.plane[i].mask = ZIMG_BUFFER_MAX;
    }
    return zimg_filter_graph_process(graph, &in, &o, aligned(tmp), nullptr, nullptr, nullptr, nullptr) ==
           ZIMG_ERROR_SUCCESS;
  }
};

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  for (const Case &c : kCases) {
    Planes p = make_planes(c);
    OHNativeWindow *win = native_window_create(c.win_w, c.win_h);
    SwsContext *sws = baseline(c);
    if (win == nullptr || sws == nullptr) {
      std::fprintf(stderr, "compose_bench: cannot set up %s\n", c.name);
      return 1;
    }
    std::vector<uint8_t> out(size_t(c.win_w) * c.win_h * 4);
    const size_t sws_stride = (size_t(c.win_w) * 4 + 63) / 64 * 64 + 64;
    std::vector<uint8_t> sws_out(sws_stride * (c.win_h + 1));
    const bool hdr = c.transfer != NATIVE_WINDOW_TRANSFER_SDR;
    auto bare = std::make_unique<BareZimg>();
    if (hdr && !bare->make(c)) {
      std::fprintf(stderr, "compose_bench: zimg cannot set up %s\n", c.name);
      return 1;
    }
    std::vector<double> module, base, base_copy, zimg;
    std::vector<uint8_t> handed(out.size());
    for (int r = -1; r < rounds; r++) {  // round -1 warms both up
      if (native_window_post_counted(win, &p.buf, no_release, nullptr) != 0) return 1;
      double t0 = now_ms();
      if (native_window_read_pixels(win, out.data(), out.size()) != 0) return 1;
      const double m = now_ms() - t0;
      const uint8_t *src[4] = {p.buf.planes[0], p.buf.planes[1], p.buf.planes[2], nullptr};
      const int src_stride[4] = {int(p.buf.strides[0]), int(p.buf.strides[1]), int(p.buf.strides[2]), 0};
      uint8_t *dst[4] = {sws_out.data(), nullptr, nullptr, nullptr};
      const int dst_stride[4] = {int(sws_stride), 0, 0, 0};
      t0 = now_ms();
      sws_scale(sws, src, src_stride, 0, int(c.src_h), dst, dst_stride);
      const double b = now_ms() - t0;
      for (uint32_t y = 0; y < c.win_h; y++)
        std::copy_n(&sws_out[y * sws_stride], size_t(c.win_w) * 4, &handed[size_t(y) * c.win_w * 4]);
      const double bc = now_ms() - t0;
      t0 = now_ms();
      if (hdr && !bare->run(p.buf)) return 1;
      const double z = now_ms() - t0;
      if (r >= 0) {
        module.push_back(m);
        base.push_back(b);
        base_copy.push_back(bc);
        zimg.push_back(z);
      }
    }
    std::printf("{\"case\":\"%s\",\"module_ms\":%.2f,\"swscale_ms\":%.2f,\"swscale_copy_ms\":%.2f", c.name,
                median(module), median(base), median(base_copy));
    if (hdr) std::printf(",\"zimg_ms\":%.2f", median(zimg));
    std::printf("}\n");
    std::fflush(stdout);
    sws_freeContext(sws);
    native_window_destroy(win);
  }
  return 0;
}
