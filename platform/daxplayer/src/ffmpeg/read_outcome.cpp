// What one read means; see ffmpeg/read_outcome.h. No state: any thread.
#include "ffmpeg/read_outcome.h"

#include <iterator>

namespace dax::ff {

// Exactly one of kGot, kAgain and kLost is set for a read, which the rows rely on to tell its
// outcomes apart.
uint16_t read_facts(const ReadSeen &s) {
  const bool io_failed = s.io < 0 && s.io != AVERROR_EOF && s.io != AVERROR_EXIT;
  const bool got = s.r >= 0, again = s.r == AVERROR(EAGAIN);
  // An input error withdraws the end: AVERROR_EOF with `io` at AVERROR(ETIMEDOUT) is no kAtEnd, so
  // a plain read like that falls through to the kLost | kIoTimedOut row and means kTimeOut.
  const bool at_end = (s.r == AVERROR_EOF || s.eof) && (s.io == 0 || s.io == AVERROR_EOF);
  uint16_t f = 0;
  const auto put = [&f](bool fact, uint16_t bit) { f |= fact ? bit : 0; };
  put(got, ReadFact::kGot);
  put(again, ReadFact::kAgain);
  put(!got && !again, ReadFact::kLost);
  put(s.r == AVERROR(ETIMEDOUT), ReadFact::kReadTimedOut);
  put(at_end, ReadFact::kAtEnd);
  put(io_failed, ReadFact::kIoFailed);
  put(s.io == AVERROR(ETIMEDOUT), ReadFact::kIoTimedOut);
  put(s.silent, ReadFact::kSilent);
  put(s.gave_up, ReadFact::kGaveUp);
  put(s.failed < 0, ReadFact::kSourceFailed);
  put(s.resumed, ReadFact::kResumed);
  put(s.interrupted, ReadFact::kInterrupted);
  return f;
}

size_t read_row(const ReadSeen &seen) {
  const uint16_t f = read_facts(seen);
  // Several rows can fit one read and the lowest index wins, so moving a row can change what a
  // read means.
  for (size_t i = 0; i < std::size(kReadRows); i++)
    if ((f & kReadRows[i].all) == kReadRows[i].all && (f & kReadRows[i].none) == 0) return i;
  return std::size(kReadRows) - 1;  // not reached: the last row asks nothing
}

// The codes passed on are negative, as the rows that choose them need kSourceFailed, kIoFailed or
// kLost set.
int read_error(ReadMeans means, const ReadSeen &seen) {
  if (means == ReadMeans::kAbort) return AVERROR_EXIT;
  if (means == ReadMeans::kTimeOut) return AVERROR(ETIMEDOUT);
  if (means == ReadMeans::kSourceFailed) return seen.failed;
  if (means == ReadMeans::kInputFailed) return seen.io;
  if (means == ReadMeans::kDemuxFailed) return seen.r;
  return 0;  // a packet, a read to ask again, the end
}

}  // namespace dax::ff
