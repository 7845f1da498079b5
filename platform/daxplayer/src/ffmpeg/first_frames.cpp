// The first frames of each kind (ffmpeg/first_frames.h); the engine's thread alone.
#include "ffmpeg/first_frames.h"

namespace dax::ff {

bool FirstFrames::first(bool *seen) {
  if (*seen) return false;
  *seen = true;
  return true;
}

bool FirstFrames::decoded(Kind kind) { return first(&decoded_[kind]); }

bool FirstFrames::rendered(Kind kind) { return first(&rendered_[kind]); }

}  // namespace dax::ff
