// The buffering marks and progress (ffmpeg/buffer_marks.h); the engine's thread alone.
#include "ffmpeg/buffer_marks.h"

#include <algorithm>

namespace dax::ff {

bool BufferMarks::progress(int64_t queued_ms, bool done, int *percent) {
  int p = high_ms_ > 0 ? int(std::min<int64_t>(100, queued_ms * 100 / high_ms_)) : 100;
  if (done) p = 100;
  if (p == last_percent_ && !done) return false;
  last_percent_ = p;
  *percent = p;
  return true;
}

}  // namespace dax::ff
