// The demuxer's open of its own input, as the engine makes it for a playlist: the engine
// fetches the input first, through the hooks of every other check (ffmpeg/open_guard.h,
// the byte meter), and reads a playlist whole; a master playlist of variants is then handed
// to the demuxer cut down to the variant that plays (ffmpeg/master.h), from memory, so that
// it neither fetches the master again nor anything of the other variants. Anything that is
// no playlist is handed over as it was opened, not fetched twice.
// Whether that variant is live is known only from its own playlist, which the engine
// fetches next, as the demuxer would: one that ends (EXT-X-ENDLIST, as the demuxer tells a
// playlist on demand) plays alone; a live one from the whole master, as a switch between
// live variants stays within one demuxer (the demuxer knows no position to open another
// at). Either way the demuxer's first open of that playlist reads the copy fetched, from
// memory; its later reloads of it go to the network.
//
// Handed from memory (a data: url), the demuxer's input carries none of the options of the
// connection the playlist came over, which FFmpeg's hls demuxer would copy onto each nested
// open (the headers, user agent, cookies as the server set them, proxy, referer, read
// time-out): the open guard carries them on instead, under those the demuxer sets itself. The
// demuxer opens the master by the url it was read from at last (after redirects), which its
// relative urls are resolved against.
//
// Threads: fetch, fetch_variant and serve run on the engine's thread before the demuxer
// opens; the hooks run on whichever thread calls into the demuxer (the engine's while
// opening, the reader's once reading started), one at a time.
#pragma once

#include <string>

#include "ffmpeg/av.h"
#include "ffmpeg/master.h"

namespace dax::ff {

class MasterOpen {
 public:
  MasterOpen() = default;
  MasterOpen(const MasterOpen &) = delete;
  MasterOpen &operator=(const MasterOpen &) = delete;

  // Hooks the opens of `fmt`, over every other hook (attached last).
  void attach(AVFormatContext *fmt);
  // Whether fetch() is worth its while for `url`: over http(s) any input (one not a playlist
  // is handed over), a local one only by a playlist's name.
  static bool fits(const std::string &url);
  // Before the demuxer opens `url` with `options`: opens it as the demuxer would, through the
  // hooks under this one; a playlist is read whole and kept, anything else waits for the
  // demuxer's own open of it. 0, or the AVERROR opening or reading it failed with.
  int fetch(AVFormatContext *fmt, const std::string &url, AVDictionary *options);
  // Whether a playlist was fetched; where it came from at last; its variants, when a master
  // of two or more (else null).
  bool fetched() const { return fetched_; }
  const std::string &location() const { return location_; }
  const MasterPlaylist *master() const { return is_master_ ? &master_ : nullptr; }
  const std::string &text() const { return master_.text(); }
  // Of the master fetched, before the demuxer opens: fetches the playlist of its variant
  // of entry `entry`, as a nested open of the demuxer's, through the hooks under this one,
  // for the demuxer's next open of that url to read. 0, or the AVERROR fetching it failed
  // with (AVERROR_INVALIDDATA for what is no playlist).
  int fetch_variant(AVFormatContext *fmt, int entry);
  // Whether the playlist of that variant ends: one on demand.
  bool variant_ends() const { return variant_ends_; }
  // The demuxer's next open of its input (of `fmt`, attached) reads `body`, the playlist
  // fetched or a part of it, without fetching.
  void serve(std::string body) { body_ = std::move(body); }
  // Once the demuxer opened, or failed to: the input fetched and not taken by it, closed,
  // and the variant's playlist it did not take forgotten.
  void drop_pending(AVFormatContext *fmt);

 private:
  static int open(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options);
  static int close(AVFormatContext *s, AVIOContext *pb);
  // Opens `pb` on `body`, from memory.
  static int open_memory(AVFormatContext *s, AVIOContext **pb, const std::string &body, int flags);
  int read_whole(AVIOContext *pb, std::string *out);

  int (*open_)(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) = nullptr;
  int (*close_)(AVFormatContext *, AVIOContext *) = nullptr;
  AVIOContext *pending_ = nullptr;  // fetched, no playlist: for the demuxer's open
  bool fetched_ = false;
  bool is_master_ = false;
  MasterPlaylist master_;
  std::string location_;
  std::string body_;  // for the demuxer's next open of its input; "" for none
  // The variant's playlist fetched, by its url, for the demuxer's next open of that url;
  // "" for none.
  std::string variant_url_, variant_body_;
  bool variant_ends_ = false;
};

// The hook's state on a demuxer: defined by the input that owns both (ffmpeg/input.cpp).
MasterOpen *master_open_of(AVFormatContext *fmt);

}  // namespace dax::ff
