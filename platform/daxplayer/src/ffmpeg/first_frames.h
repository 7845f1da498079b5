// Whether a playback has decoded and rendered its first frame of each kind: each is told
// once for the playback's whole life (seeks and loops do not tell it again).
//
// Invariant: decoded(kind) and rendered(kind) are each true once per kind, the first time.
//
// Threads: the engine's thread alone (ffmpeg/playback.cpp).
#pragma once

#include "ffmpeg/input.h"

namespace dax::ff {

class FirstFrames {
 public:
  // True the first time a frame of `kind` is decoded.
  bool decoded(Kind kind);
  // True the first time a frame of `kind` is rendered.
  bool rendered(Kind kind);

 private:
  static bool first(bool *seen);

  bool decoded_[kKinds] = {false, false};
  bool rendered_[kKinds] = {false, false};
};

}  // namespace dax::ff
