// Cues of one subtitle track and the decoder that makes them: a list of texts with their
// times, kept in order of their start, that answers which cues show at a time, and one
// FFmpeg text subtitle decoder whose packets become cues.
//
// Not thread-safe: each list and decoder belongs to whoever holds it (the playback's
// subtitles under their lock, or a file being loaded on the loader's thread).
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "ffmpeg/av.h"

namespace dax::ff {

// End of a cue that did not say how long it lasts: it shows until the next one starts.
constexpr int64_t kCueOpenEnd = INT64_MAX;

struct Cue {
  int64_t start_ms = 0;
  int64_t end_ms = kCueOpenEnd;
  std::string text;
  uint64_t id = 0;  // given by the list that keeps it, unique in the process
};

class CueList {
 public:
  // Keeps the cue unless the same one (times and text) is kept already: a seek reads
  // some packets again. False when it was not kept (a copy, or past the bounds).
  bool add(Cue cue);
  // The cues that show at `ms` (start <= ms < end), in order of their start.
  void showing_at(int64_t ms, std::vector<const Cue *> *out) const;
  // Forgets the cues that ended before `ms` (a track kept past its bounds).
  void forget_before(int64_t ms);
  // Takes `other`'s cues in, those it does not hold already.
  void merge(CueList &&other);
  size_t size() const { return cues_.size(); }
  size_t bytes() const { return bytes_; }

  // Bounds of one track: more cues than a feature film has, and texts far beyond any one
  // shown; a list full is forgotten behind the position, or keeps no more.
  static constexpr size_t kMaxCues = 200000;
  static constexpr size_t kMaxBytes = size_t(32) << 20;

 private:
  std::vector<Cue> cues_;
  int64_t longest_ms_ = 0;  // the longest closed cue: how far back a cue may still show
  size_t bytes_ = 0;
};

// A decoder for one text subtitle stream.
class CueDecoder {
 public:
  // 0, AVERROR_DECODER_NOT_FOUND, or AVERROR(ENOSYS) for a stream of pictures (DVD, PGS).
  int open(const AVCodecParameters *par, AVRational time_base);
  bool is_open() const { return codec_ != nullptr; }
  // The packet's cue into `list`, its times from `zero_us` (AV_TIME_BASE) on: 0 (also
  // for a packet that shows nothing, as MP4's gaps), or the decoder's error.
  int decode(const AVPacket *pkt, int64_t zero_us, CueList *list);

 private:
  CodecPtr codec_;
  AVRational time_base_{1, 1000};
};

// Whether the engine shows a stream of this codec: a text subtitle codec FFmpeg decodes.
bool is_text_subtitle(AVCodecID id);
// Up to 8 ASCII bytes of `text`, the first in the lowest byte (the language and codec
// properties' form).
int64_t pack_ascii(const char *text);

}  // namespace dax::ff
