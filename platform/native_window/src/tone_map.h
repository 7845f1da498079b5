// The window's HDR reader: shows a PQ (HDR10) or HLG picture on an SDR screen as FFmpeg's
// `zscale` + `tonemap` recipe does, which is what players people use show:
//   zscale=t=linear:npl=100 (to linear light, 1.0 = 100 cd/m2), zscale=p=bt709 (BT.709
//   primaries, in linear light), tonemap=hable:desat=0 (Hable's curve on the brightest
//   component, the colour scaled with it), zscale=t=bt709 (the BT.709 curve, full range).
// zimg (what `zscale` runs) does the first two, with the scaling to the window's size; the
// curve is FFmpeg's few lines; the last step is a table zimg fills once (its own results,
// looked up; measured as exact as the zimg pass it replaces and 3x faster). The curve's peak is the stream's MaxCLL,
// else its mastering display's peak, else 1000 cd/m2 (FFmpeg's default for a picture already linear). Owns zimg's
// graphs and scratch; used by the window's compositor under its compose lock, the work split over two threads by rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "compose.h"

namespace nw {

// The tone curve's peak, in multiples of 100 cd/m2, for a picture with this metadata.
float tone_peak(const NativeWindowHdrMetadata &hdr);
// FFmpeg's tonemap filter (hable, desat 0) on one pixel of linear BT.709 light.
void tone_map_pixel(float *r, float *g, float *b, float peak);

class ToneMapper {
 public:
  ToneMapper();
  ToneMapper(const ToneMapper &) = delete;
  ToneMapper &operator=(const ToneMapper &) = delete;
  ~ToneMapper();

  // Writes `pic` tone-mapped and scaled to dst_w x dst_h into `rgba` (`stride` bytes a
  // row, opaque). False when zimg cannot convert it.
  bool compose(const Picture &pic, int dst_w, int dst_h, uint8_t *rgba, size_t stride);

  struct Stripe;
  // Samples of the BT.709 curve's table over linear 0..1 (see make_encode_table).
  static constexpr unsigned kEncodeSteps = 8192;

 private:
  bool prepare(const Picture &pic, int dst_w, int dst_h);
  // Whether the stripes are made for `pic` at dst_w x dst_h.
  bool made_for(const Picture &pic, int dst_w, int dst_h) const;
  const uint8_t *source_plane(const Picture &pic, int i, ptrdiff_t *stride);

  std::vector<std::unique_ptr<Stripe>> stripes_;
  std::vector<uint8_t> encode_;  // zimg's linear to 8-bit BT.709, kEncodeSteps + 1 samples
  int src_w_ = 0, src_h_ = 0, format_ = -1, matrix_ = -1, primaries_ = -1, transfer_ = -1, chroma_location_ = -1;
  int dst_w_ = 0, dst_h_ = 0;
  bool full_range_ = false;
  // The source planes, when the picture's own are not aligned as zimg needs or are
  // interleaved (NV12, P010).
  std::vector<uint8_t> source_[3];
};

}  // namespace nw
