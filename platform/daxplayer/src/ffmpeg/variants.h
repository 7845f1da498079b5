// The variants of an input that offers several bitrates of the same media (an HLS master
// playlist: the engine's own reading of it, ffmpeg/master.h, or FFmpeg's hls demuxer, which
// makes each variant a program with "variant_bitrate" metadata), the choice among them, and
// a meter of the bytes the demuxer's nested inputs read, which measures the throughput a
// first choice is made by.
//
// Threads: find_variants and pick_variant are pure. The meter is fed by FFmpeg's io_open
// and io_close2 callbacks, which run on whichever thread calls into the demuxer (the
// engine's while opening, the reader's once reading started); bytes() is read on the
// engine's thread before reading starts. Nothing else touches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffmpeg/av.h"
#include "ffmpeg/source_failure.h"

namespace dax::ff {

struct Variant {
  int64_t bitrate = 0;  // bits per second, as the playlist states it
  int video = -1;       // its stream of each kind in the demuxer, -1 for none
  int audio = -1;
  // Of a variant of the engine's own master (ffmpeg/master.h): its entry there (-1: one
  // the demuxer found), and what its EXT-X-STREAM-INF states (0 or "" where it does not).
  int entry = -1;
  int64_t width = 0, height = 0;
  std::string codecs, audio_group;
};

// The input's variants by rising bitrate; empty for an input without them (a single
// program is no choice either).
std::vector<Variant> find_variants(const AVFormatContext *fmt);

// The variant to play for `wanted` bits per second: the one of that bitrate, else the
// highest below it, else the lowest. `wanted` 0 asks for the automatic choice: the
// highest the `throughput` (bits per second, 0 unknown) carries with headroom, else the
// lowest.
size_t pick_variant(const std::vector<Variant> &variants, int64_t wanted, int64_t throughput);

// Hooks FFmpeg's opening and closing of nested inputs on `fmt` to count their bytes.
class ByteMeter {
 public:
  void attach(AVFormatContext *fmt);
  // Bytes read so far by the nested inputs, closed and open.
  int64_t bytes() const;
  // Has the hooks tell `failure` (which outlives the demuxer) of each open and close.
  void watch(SourceFailure *failure) { failure_ = failure; }

 private:
  static int open(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options);
  static int close(AVFormatContext *s, AVIOContext *pb);

  int (*open_)(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) = nullptr;
  int (*close_)(AVFormatContext *, AVIOContext *) = nullptr;
  std::vector<AVIOContext *> open_pbs_;
  int64_t closed_bytes_ = 0;
  SourceFailure *failure_ = nullptr;
};

}  // namespace dax::ff
