// An opened input with one decoder per kind of stream it plays (video, audio), read as
// one stream of decoded frames. Used by the engine's thread only, but for set_enabled.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ffmpeg_av.h"

namespace dax::ff {

enum Kind { kVideo = 0, kAudio = 1, kKinds = 2 };

class Input {
 public:
  // `abort` is polled while FFmpeg blocks and must outlive the input.
  explicit Input(const std::atomic<bool> *abort);
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;

  // The steps of opening, in order; each returns 0 or an AVERROR code.
  // `options` are FFmpeg's own (name, value) input options; those it does not know are
  // ignored.
  int open(const std::string &url, const std::vector<std::pair<std::string, std::string>> &options);
  int find_stream_info();
  // The best stream of the kind, with its decoder open. Failing leaves the kind unused.
  int open_decoder(Kind kind);

  bool has(Kind kind) const { return codec_[kind] != nullptr; }
  AVFormatContext *format() const { return fmt_.get(); }
  AVStream *stream(Kind kind) const { return has(kind) ? fmt_->streams[index_[kind]] : nullptr; }
  int stream_index(Kind kind) const { return has(kind) ? index_[kind] : -1; }
  // Milliseconds; -1 when unknown.
  int64_t duration_ms() const;

  // Stops or resumes decoding a kind's packets. Thread-safe.
  void set_enabled(Kind kind, bool enabled) { enabled_[kind].store(enabled); }

  // The next decoded frame into `frame`, in the decoders' output order. Returns 0 with
  // `*kind` set, AVERROR_EOF once input and decoders are drained, or another AVERROR.
  int next_frame(AVFrame *frame, Kind *kind);
  // The frame's time from the input's start, in milliseconds.
  int64_t frame_ms(const AVFrame *frame, Kind kind) const;
  // Duration of an audio frame in milliseconds (0 for video).
  static int64_t frame_span_ms(const AVFrame *frame, Kind kind);
  // Moves to the key frame at or before `ms` and empties the decoders.
  int seek(int64_t ms);

 private:
  static int interrupted(void *opaque);
  void flush_all();

  const std::atomic<bool> *abort_;
  FormatPtr fmt_;
  CodecPtr codec_[kKinds];
  int index_[kKinds] = {-1, -1};
  bool drained_[kKinds] = {false, false};
  std::atomic<bool> enabled_[kKinds] = {{true}, {true}};
  bool input_eof_ = false;
  int64_t start_us_ = 0;
  PacketPtr pkt_;
};

}  // namespace dax::ff
