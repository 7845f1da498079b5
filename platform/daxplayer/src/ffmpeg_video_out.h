// Scales decoded pictures into RGBA at the surface's size and hands them to the player.
// Owns the scaler and the RGBA buffer; used by the engine's thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine.h"
#include "ffmpeg_av.h"

namespace dax::ff {

class VideoOut {
 public:
  VideoOut() = default;
  VideoOut(const VideoOut &) = delete;
  VideoOut &operator=(const VideoOut &) = delete;
  ~VideoOut();

  // Draws `frame` into the player's surface. Returns 0, 1 when there is no surface (the
  // frame is dropped), or a negative code when the picture cannot be converted.
  int draw(const AVFrame *frame, PlayerServices &player);

 private:
  SwsContext *sws_ = nullptr;
  std::vector<uint8_t> rgba_;
};

}  // namespace dax::ff
