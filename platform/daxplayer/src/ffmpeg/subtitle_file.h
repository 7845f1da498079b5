// An external subtitle file (SubRip, WebVTT, or another text subtitle format FFmpeg reads)
// read whole into cues: a path, a file: or http(s) url, or an fd:// url of the engine's
// own syntax (ffmpeg/fd_input.h). Blocking; runs on the subtitles' loader thread, which
// owns what it makes until it hands the cues over.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "ffmpeg/cues.h"
#include "ffmpeg/options.h"

namespace dax::ff {

// Either flag raised stops a read at FFmpeg's next poll (the player's abort, the
// subtitles' close). Both outlive the read.
struct StopFlags {
  const std::atomic<bool> *first = nullptr;
  const std::atomic<bool> *second = nullptr;
  bool raised() const { return (first != nullptr && first->load()) || (second != nullptr && second->load()); }
};

struct SubtitleFile {
  CueList cues;
  int64_t codec = 0;     // the codec's name, packed as pack_ascii does
  int64_t language = 0;  // the file's language tag where it has one (packed likewise)
};

// 0 with `*out` filled, or an AVERROR: the input's own (a missing file, an http error),
// AVERROR_INVALIDDATA for a file FFmpeg reads as no single text subtitle stream or whose
// cues all fail, AVERROR(E2BIG) for more cues than a track keeps. `stop` is polled while
// FFmpeg blocks; `options` are FFmpeg's input options (the player's, with its time-outs).
int load_subtitle_file(const std::string &url, const Options &options, const StopFlags *stop, SubtitleFile *out);

// The cues of a local media file's text subtitle streams, read whole through a demuxer of
// its own that drops every other stream: out[i] holds stream i's (empty for the others).
// Times count from `zero_us` (AV_TIME_BASE), the playback's start. 0 or an AVERROR.
int read_subtitle_streams(const std::string &url, const Options &options, const StopFlags *stop, int64_t zero_us,
                          std::vector<CueList> *out);
// Whether the url names a local file (a path, file:, fd://), which reading whole costs
// little.
bool is_local_url(const std::string &url);

}  // namespace dax::ff
