// The frame fetched and not yet presented (ffmpeg/pending_frame.h); the engine's thread alone.
#include "ffmpeg/pending_frame.h"

namespace dax::ff {

bool PendingFrame::allocate() {
  frame_.reset(av_frame_alloc());
  return frame_ != nullptr;
}

void PendingFrame::release() {
  frame_.reset();
  pending_ = false;
}

void PendingFrame::keep(Kind kind, int64_t pts) {
  kind_ = kind;
  pts_ = pts;
  pending_ = true;
}

void PendingFrame::clear() {
  av_frame_unref(frame_.get());
  pending_ = false;
}

FramePtr PendingFrame::take() {
  pending_ = false;
  FramePtr taken(av_frame_alloc());
  if (taken == nullptr) {
    av_frame_unref(frame_.get());
    return nullptr;
  }
  av_frame_move_ref(taken.get(), frame_.get());
  return taken;
}

}  // namespace dax::ff
