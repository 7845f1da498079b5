// What the engine checks at every open of an input's demuxer, the input's own and each
// nested one (an HLS or DASH reader's playlists, segments and keys):
// - each open carries the TLS options: FFmpeg's HLS and DASH readers hand their nested
//   opens only the http options, so a segment on another server would be taken unchecked;
//   and the nested ones those the engine asks them to carry (carry());
// - an https open refused with the checks on is told by the certificate's problem
//   (ffmpeg/tls_check.h);
// - playlists nest one level: a master playlist's variants and renditions are media
//   playlists, so a playlist opened from a playlist that names playlists itself (a master
//   naming itself, a loop of masters) is refused, where FFmpeg's HLS reader would add its
//   variants again without end; and no playlist is longer than kMaxPlaylistBytes.
// FFmpeg's HLS reader fetches a playlist again over the connection it opened (the http
// keep-alive) without opening anew, so the bytes of each playlist connection are watched
// as the reader takes them (the I/O context's update_checksum callback, which sees every
// buffer it fills), and a fault found there trips the input's interrupt: opening, or
// reading, fails at once with the guard's error.
//
// Threads: the hooks run on whichever thread calls into the demuxer (the engine's while
// opening, the reader's once reading started); tripped() is read by FFmpeg's interrupt
// callback on the same threads; failure() is read on the engine's thread (under mu_).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ffmpeg/av.h"
#include "ffmpeg/options.h"

namespace dax::ff {

// A playlist longer than this is refused. It holds a day of 6 s segments named by lines
// of up to 290 bytes, or hours of 2 s ones with long signed urls; FFmpeg's HLS reader
// keeps some 250 bytes for each segment, so at most some 70 MB for a playlist of the
// shortest lines, far less for a real one.
constexpr int64_t kMaxPlaylistBytes = int64_t(4) << 20;

class OpenGuard {
 public:
  // What made the input fail: the error it fails with (a code of the core's own,
  // daxplayer_msg.h; 0: FFmpeg's own error stands) and, for the log, the account of it.
  struct Failure {
    int code = 0;
    std::string text;
  };

  OpenGuard();
  OpenGuard(const OpenGuard &) = delete;
  OpenGuard &operator=(const OpenGuard &) = delete;
  ~OpenGuard();

  // Hooks the opens of `fmt` (before anything else hooks them: they call the guard's
  // through theirs); `tls` are the TLS options each open carries.
  void attach(AVFormatContext *fmt, Options tls);
  // Options each nested open carries too, under those the demuxer sets (the connection's
  // of a playlist the engine fetched itself, ffmpeg/master_open.h); before the demuxer opens.
  void carry(const Options &more) { carried_.insert(carried_.end(), more.begin(), more.end()); }
  // True once a fault was found; the input's interrupt then stops every call.
  bool tripped() const { return tripped_.load(std::memory_order_relaxed); }
  Failure failure() const;

 private:
  struct Scan;
  static int open(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options);
  static int close(AVFormatContext *s, AVIOContext *pb);
  static unsigned long scan_bytes(unsigned long scan, const uint8_t *buf, unsigned int size);
  // Looks at the first bytes `pb` holds; a playlist is watched from here on.
  int look(AVIOContext *pb, const char *url, bool nested);
  void trip(int code, const std::string &text);
  // Keeps the first failure found.
  void note(int code, const std::string &text);

  int (*open_)(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) = nullptr;
  int (*close_)(AVFormatContext *, AVIOContext *) = nullptr;
  Options tls_;
  Options carried_;
  std::vector<std::unique_ptr<Scan>> scans_;
  std::atomic<bool> tripped_{false};
  mutable std::mutex mu_;  // the failure, written by the hooks, read by the engine
  Failure failure_;
};

// The guard hooked on a demuxer: defined by the input that owns both (ffmpeg/input.cpp).
OpenGuard *guard_of(AVFormatContext *fmt);

}  // namespace dax::ff
