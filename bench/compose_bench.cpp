// dax_compose_bench: what a reader of the window pays to compose one picture, against
// libswscale doing the same conversion in the same run. Cases: a 1080p BT.709 4:2:0
// picture into a 1920x1080 window; a 2160p HDR10 (PQ, 10-bit 4:2:0) picture tone-mapped
// into a 3840x2160 and into a 1920x1080 window. The window keeps the planes as a
// decoder's (posted counted, no copy); each round posts anew, so each read composes.
// The baseline is sws_scale from the same planes to RGBA at the same size (for HDR, the
// plain conversion: libswscale does no tone mapping); a second one adds the copy of the
// frame that a window read hands its caller (the window keeps its composition for other
// readers), which the module's figure includes. Rounds alternate module and
// baseline; medians in ms are printed as one JSON line per case. Main thread only (the
// window's HDR reader adds its own helper thread while it composes).
#include <native_window/native_window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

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
    std::vector<double> module, base, base_copy;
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
      if (r >= 0) {
        module.push_back(m);
        base.push_back(b);
        base_copy.push_back(bc);
      }
    }
    std::printf("{\"case\":\"%s\",\"module_ms\":%.2f,\"swscale_ms\":%.2f,\"swscale_copy_ms\":%.2f}\n", c.name,
                median(module), median(base), median(base_copy));
    std::fflush(stdout);
    sws_freeContext(sws);
    native_window_destroy(win);
  }
  return 0;
}
