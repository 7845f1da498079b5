// Scales decoded pictures into RGBA at the surface's size and hands them to the player:
// fitted whole with their display aspect ratio, black bars around them, or stretched
// over the whole surface when asked. Owns the scaler and the RGBA buffer; used by the
// engine's thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine.h"
#include "ffmpeg_av.h"

namespace dax::ff {

enum class Fit { kContain, kStretch };

class VideoOut {
 public:
  VideoOut();
  VideoOut(const VideoOut &) = delete;
  VideoOut &operator=(const VideoOut &) = delete;
  ~VideoOut();

  // Draws `frame`, whose pixels have the sample aspect ratio `sar` (0/1 when unknown:
  // square), into the player's surface. Returns 0, 1 when there is no surface (the frame
  // is dropped), or a negative code when the picture cannot be converted.
  int draw(const AVFrame *frame, AVRational sar, Fit fit, PlayerServices &player);
  // Frees the scaler and the picture buffer; the next draw makes them anew.
  void release();

 private:
  struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
  };
  static Rect place(int frame_w, int frame_h, AVRational sar, Fit fit, int surface_w, int surface_h);

  int prepare_scaler(const AVFrame *frame, const Rect &r);

  SwsContext *sws_ = nullptr;
  int src_w_ = 0, src_h_ = 0, src_format_ = -1, dst_w_ = 0, dst_h_ = 0;  // what sws_ scales
  FramePtr dst_;                                                         // describes the picture's part of rgba_
  std::vector<uint8_t> rgba_;
  uint32_t surface_w_ = 0, surface_h_ = 0;
  Rect shown_;  // where the last picture went; the rest of rgba_ is black
};

}  // namespace dax::ff
