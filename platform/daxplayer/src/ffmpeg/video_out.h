// Hands decoded pictures to the player's surface as they are, with how they are meant to
// be seen: the sample aspect ratio, the turn and mirror of the stream's display matrix,
// the fit, and the picture's colour description (matrix, range, primaries, transfer,
// chroma siting, HDR light levels). The window's readers compose them, as a device's
// compositor does, so the pictures in the formats a window buffer takes (YUV 4:2:0
// planar and semi-planar, 4:2:2 and 4:4:4 planar, their 10-bit forms, RGBA) go out
// without any conversion, and the window copies them once. Other formats are converted
// to the nearest of those that keeps their chroma, at their own size. Owns that
// converter; used by the engine's thread only.
#pragma once

#include <cstdint>

#include "../engine.h"
#include "ffmpeg/av.h"

namespace dax::ff {

enum class Fit { kContain, kStretch };

// How a stream's pictures are turned to be seen: mirrored left to right first when
// `hflip`, then turned clockwise by `rotation` degrees (0, 90, 180 or 270).
struct Orientation {
  int rotation = 0;
  bool hflip = false;
  bool turned() const { return rotation == 90 || rotation == 270; }
};

// The colour description of `frame` as a window buffer carries it; HDR light levels from
// the frame, else `fallback` (what the stream said last).
void describe_colour(const AVFrame *frame, const NativeWindowHdrMetadata &fallback, NativeWindowBuffer *b);
// The HDR light levels `stream` carries in its header (all zero: none).
NativeWindowHdrMetadata hdr_of(const AVStream *stream);

// Reads the display matrix of `stream` (none: upright), snapped to quarter turns.
Orientation orientation_of(const AVStream *stream);
// The same, from the matrix itself (nine 16.16 fixed-point numbers, FFmpeg's layout).
Orientation orientation_of_matrix(const int32_t matrix[9]);

class VideoOut {
 public:
  VideoOut();
  VideoOut(const VideoOut &) = delete;
  VideoOut &operator=(const VideoOut &) = delete;
  ~VideoOut();

  void set_orientation(Orientation o) { orientation_ = o; }
  // The HDR light levels of the stream's header, kept for pictures that carry none.
  void set_stream_hdr(const NativeWindowHdrMetadata &hdr) { hdr_ = hdr; }
  Orientation orientation() const { return orientation_; }
  // The size an app lays out for a picture stored `w` x `h`: turned a quarter, the two
  // swap. The sample aspect ratio stays apart, as the stored picture's.
  void shown_size(int w, int h, int *shown_w, int *shown_h) const;

  // Queues `frame`, whose pixels have the sample aspect ratio `sar` (0/1 when unknown:
  // square), into the player's surface. Returns 0, 1 when there is no surface (the frame
  // is dropped), or a negative code when the picture cannot be converted or queued.
  int draw(const AVFrame *frame, AVRational sar, Fit fit, PlayerServices &player);
  // What the window calls, on any thread, to let go of a decoder's picture it kept.
  static void release_picture(void *frame);
  // Frees the converter and its last picture; the next draw makes them anew.
  void release();

 private:
  const AVFrame *convert(const AVFrame *frame, AVPixelFormat to, int *err);

  Orientation orientation_;
  NativeWindowHdrMetadata hdr_{};  // the last light levels the stream gave
  SwsContext *sws_ = nullptr;
  int src_w_ = 0, src_h_ = 0, src_format_ = -1, dst_format_ = -1;  // what sws_ converts
  FramePtr converted_;                                             // its last picture
};

}  // namespace dax::ff
