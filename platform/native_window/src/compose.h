// The window's compositor: turns a queued picture into what the screen shows, RGBA at the
// window's size, the picture converted by its own colour description (libswscale for SDR,
// tone_map.h for HDR), scaled into its place (contain or stretch, its sample aspect ratio
// counted), mirrored and turned as its buffer says, opaque black around it. Owns a scaler,
// a tone mapper and scratch buffers; one Compositor is used by one thread at a time (the
// window's compose lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <native_window/native_window.h>

struct SwsContext;

namespace nw {

// A picture as the window keeps it: the planes one after another in `bytes`.
struct Picture {
  int format = 0;
  uint32_t width = 0, height = 0;
  size_t offsets[3] = {0, 0, 0};
  size_t strides[3] = {0, 0, 0};
  uint32_t sar_num = 0, sar_den = 0;
  uint32_t rotation = 0;
  bool hflip = false;
  int fit = 0;
  int matrix = 0;  // NativeWindowMatrix
  bool full_range = false;
  int primaries = 0;                 // NativeWindowPrimaries
  int transfer = 0;                  // NativeWindowTransfer
  int chroma_location = 0;           // NativeWindowChromaLocation
  int chroma_x = -1, chroma_y = -1;  // where a turned copy's chroma sits, else -1: by chroma_location
  NativeWindowHdrMetadata hdr{};
  const uint8_t *planes[3] = {nullptr, nullptr, nullptr};  // into `bytes`, or the poster's kept planes
  std::vector<uint8_t> bytes;                              // the window's own copy, when it made one
  std::shared_ptr<void> kept;                              // a poster's planes held for it: letting go releases them
};

// Where a picture lands in the window, after turning.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The place of a picture of `w` x `h` stored pixels in a window, as the buffer's fit,
// sample aspect ratio and rotation say.
Rect place(uint32_t w, uint32_t h, uint32_t sar_num, uint32_t sar_den, uint32_t rotation, int fit, uint32_t win_w,
           uint32_t win_h);

// The window's own forms of turned pictures: 4:2:2 turned a quarter is 4:4:0.
constexpr int kFormatYUV440P = 100;
constexpr int kFormatYUV440P10 = 101;

// Planes of a format: how many, and the bytes of a row and the rows of plane i.
int plane_count(int format);
// Bits a sample (8 or 10), and the log2 of chroma subsampling across and down.
int sample_depth(int format);
void chroma_shift(int format, int *shift_w, int *shift_h);
bool is_hdr(const Picture &pic);
// Where the picture's chroma samples sit, in 1/256 of a luma sample from the top left of
// their block (libswscale's positions): 0 or 128 across, 0, 128 or 256 down (more after
// a mirror).
void chroma_site(const Picture &pic, int *x, int *y);
bool plane_shape(int format, uint32_t w, uint32_t h, int i, size_t *row_bytes, uint32_t *rows);

class ToneMapper;

class Compositor {
 public:
  Compositor();
  Compositor(const Compositor &) = delete;
  Compositor &operator=(const Compositor &) = delete;
  ~Compositor();

  // Writes win_w * win_h RGBA pixels of `pic` shown into `out`, which has room for
  // compose_spare() bytes more (the scaler may write past a row's end). False when the
  // scaler cannot be made (the window then shows black).
  bool compose(const Picture &pic, uint32_t win_w, uint32_t win_h, uint8_t *out);
  static size_t compose_spare(uint32_t win_w) { return size_t(win_w) * 4 + 128; }

 private:
  bool prepare(const Picture &pic, int dst_w, int dst_h);
  // Whether the scaler is made for `pic` at dst_w x dst_h.
  bool made_for(const Picture &pic, int dst_w, int dst_h) const;
  bool scale(const Picture &pic, int sh, uint8_t *out, size_t out_stride);
  const Picture *orient(const Picture &pic);
  // The source planes of a semi-planar `pic` with its chroma split into U and V (split_).
  void split_chroma(const Picture &pic, const uint8_t *planes[3], size_t strides[3]);

  SwsContext *sws_ = nullptr;
  int src_w_ = 0, src_h_ = 0, src_format_ = -1, dst_w_ = 0, dst_h_ = 0;
  int matrix_ = -1, chroma_x_ = -1, chroma_y_ = -1;
  bool full_range_ = false;
  std::unique_ptr<ToneMapper> tone_;
  Picture oriented_;               // a mirrored or turned picture's planes, turned before they are scaled
  std::vector<uint8_t> split_[2];  // semi-planar chroma split into U and V, before a turn
};

}  // namespace nw
