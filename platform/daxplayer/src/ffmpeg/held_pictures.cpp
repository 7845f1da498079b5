// The pictures held for the audio clock (ffmpeg/held_pictures.h); the engine's thread alone.
#include "ffmpeg/held_pictures.h"

#include <utility>

namespace dax::ff {

void HeldPictures::hold(FramePtr picture, int64_t pts) { held_.push_back(Held{std::move(picture), pts}); }

HeldPictures::Held HeldPictures::take_front() {
  Held front = std::move(held_.front());
  held_.pop_front();
  return front;
}

bool HeldPictures::played_out() {
  if (!input_ended_ || !held_.empty()) return false;
  input_ended_ = false;
  return true;
}

void HeldPictures::clear() {
  held_.clear();
  input_ended_ = false;
}

}  // namespace dax::ff
