// What went wrong with an input's sources once it plays: the first failure of a nested
// input (an HLS segment, key or playlist reload that could not be opened, or was closed
// with a read error) or of a seek of any input the demuxer opened (a server that answers a
// request for a range with an error status). FFmpeg's HLS reader skips a segment it cannot
// fetch and ends the stream after the last one, and a demuxer whose seek failed reads on
// from a wrong place: either would look like the end of the media, or like damaged data.
//
// Threads: fed from FFmpeg's io_open / io_close2 callbacks (through the byte meter,
// ffmpeg/variants.h) and from the seeks of the inputs they opened, on whichever thread
// calls into the demuxer; read by the reader's thread. Everything is under one lock.
#pragma once

#include <mutex>
#include <string>

#include "ffmpeg/av.h"

namespace dax::ff {

class SourceFailure {
 public:
  SourceFailure() = default;
  SourceFailure(const SourceFailure &) = delete;
  SourceFailure &operator=(const SourceFailure &) = delete;
  ~SourceFailure();

  // Failures count from here on: those of opening (a variant that is not played, a
  // probe) are the demuxer's to judge. `main` is the input the demuxer reads, whose own
  // errors its reader judges (ffmpeg/reader.h).
  void arm(const AVIOContext *main);
  // Takes in a read error of a nested input still open (HLS keeps a segment's connection
  // open for the next one), then answers code(). On the thread that calls the demuxer.
  int poll();
  // The first failure since arm(): its AVERROR code (0 for none) and the url it came from,
  // without credentials.
  int code() const;
  std::string url() const;
  // A nested input opened since the failure: what the demuxer reads from here on comes
  // from past the part that failed (HLS goes on with the next segment).
  bool resumed() const;

  // From the open hook: `r` is what opening `url` gave, `pb` the input when it opened.
  void opened(int r, const char *url, AVIOContext *pb);
  // From the close hook, before the input is closed.
  void closing(AVIOContext *pb);
  // Forgets every input it watches the seeks of; before the demuxer closes the input it
  // opened itself, which it does without the close hook, and before the record goes.
  void release();

 private:
  static int64_t seek(void *opaque, int64_t offset, int whence);
  void note_locked(int r, const std::string &url);

  mutable std::mutex mu_;
  bool armed_ = false;
  const AVIOContext *main_ = nullptr;
  int code_ = 0;
  bool resumed_ = false;
  std::string url_;
};

// `url` with any user name and password taken out of its authority.
std::string without_credentials(const std::string &url);

}  // namespace dax::ff
