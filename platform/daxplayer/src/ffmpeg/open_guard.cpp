// The checks at every open of a demuxer; see ffmpeg/open_guard.h. The threads that call
// into the demuxer, one at a time.
#include "ffmpeg/open_guard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "daxplayer_msg.h"
#include "ffmpeg/tls_check.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace dax::ff {
namespace {

constexpr char kHeader[] = "#EXTM3U";  // the first line of every playlist
// Lines only a master playlist has: each names a playlist.
constexpr const char *kMasterTags[] = {"#EXT-X-STREAM-INF", "#EXT-X-MEDIA:"};
// How long the engine's own handshake with a refused https server may take.
constexpr int kTlsCheckTimeoutMs = 10000;

bool starts(const std::string &head, const char *tag) { return std::strncmp(head.c_str(), tag, head.size()) == 0; }

const char *option(const Options &opts, const char *name) {
  for (const auto &o : opts)
    if (o.first == name) return o.second.c_str();
  return "";
}

// Where a url leads, for a text: its scheme, host, port and, with `path`, its path,
// without the user, password or query that may carry credentials.
std::string place(const char *url, bool path) {
  char proto[16], host[256], rest[2048];
  int port = -1;
  av_url_split(proto, sizeof proto, nullptr, 0, host, sizeof host, &port, rest, sizeof rest, url);
  std::string out = std::string(proto) + "://" + host + (port >= 0 ? ":" + std::to_string(port) : "");
  return path ? out + std::string(rest).substr(0, std::strcspn(rest, "?#")) : out;
}

// The url an http connection fetched last (a fetch again over a kept connection names
// another), as place() gives it; `opened` for another protocol.
std::string where(AVIOContext *pb, const std::string &opened) {
  uint8_t *location = nullptr;
  if (av_opt_get(pb, "location", AV_OPT_SEARCH_CHILDREN, &location) < 0 || location == nullptr) return opened;
  std::string out = place(reinterpret_cast<const char *>(location), true);
  av_free(location);
  return out;
}

}  // namespace

// The lines of one playlist connection, as the demuxer reads them: every body it carries
// (a fetch, or a fetch again over the kept connection) starts with kHeader.
struct OpenGuard::Scan {
  OpenGuard *guard;
  AVIOContext *pb;    // alive whenever it calls scan_bytes
  bool nested;        // opened from a playlist: it may not name playlists
  std::string url;    // as it was opened, by place()
  std::string head;   // the current line's start, while it may still be a tag looked for
  bool skip = false;  // the rest of the current line
  int64_t body = 0;   // bytes of the current body
};

OpenGuard::OpenGuard() = default;
OpenGuard::~OpenGuard() = default;

void OpenGuard::attach(AVFormatContext *fmt, Options tls) {
  tls_ = std::move(tls);
  open_ = fmt->io_open;
  close_ = fmt->io_close2;
  fmt->io_open = open;
  fmt->io_close2 = close;
}

OpenGuard::Failure OpenGuard::failure() const {
  std::lock_guard<std::mutex> lock(mu_);
  return failure_;
}

void OpenGuard::note(int code, const std::string &text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (failure_.code == 0) failure_ = Failure{code, text};
}

void OpenGuard::trip(int code, const std::string &text) {
  note(code, text);
  tripped_.store(true);
}

int OpenGuard::open(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options) {
  OpenGuard *g = guard_of(s);
  AVDictionary *own = nullptr;
  AVDictionary **opts = options != nullptr ? options : &own;
  const bool nested = pb != &s->pb;
  for (const Options *set : {&g->tls_, nested ? &g->carried_ : nullptr})
    for (size_t i = 0; set != nullptr && i < set->size(); i++)
      if (av_dict_get(*opts, (*set)[i].first.c_str(), nullptr, 0) == nullptr)
        (void)av_dict_set(opts, (*set)[i].first.c_str(), (*set)[i].second.c_str(), 0);
  int r = g->open_(s, pb, url, flags, opts);
  av_dict_free(&own);
  if (r < 0) {
    if (std::strncmp(url, "https://", 8) == 0 && std::strcmp(option(g->tls_, "tls_verify"), "1") == 0) {
      TlsRefusal refused =
          tls_refusal(url, option(g->tls_, "ca_file"), option(g->tls_, "verifyhost"), kTlsCheckTimeoutMs);
      // What FFmpeg's reader makes of a nested input it could not open varies (often
      // "invalid data"); the source failed for the server refused, which the code tells.
      while (!refused.why.empty() && refused.why.back() == ' ') refused.why.pop_back();
      if (refused.code != 0) g->note(refused.code, place(url, false) + " refused: " + refused.why);
    }
    return r;
  }
  if ((r = g->look(*pb, url, nested)) < 0) {
    (void)g->close_(s, *pb);
    *pb = nullptr;
  }
  return r;
}

int OpenGuard::close(AVFormatContext *s, AVIOContext *pb) {
  OpenGuard *g = guard_of(s);
  if (pb != nullptr && pb->update_checksum == scan_bytes) {
    Scan *scan = reinterpret_cast<Scan *>(pb->checksum);
    pb->update_checksum = nullptr;
    g->scans_.erase(std::remove_if(g->scans_.begin(), g->scans_.end(),
                                   [&](const std::unique_ptr<Scan> &p) { return p.get() == scan; }),
                    g->scans_.end());
  }
  return g->close_(s, pb);
}

int OpenGuard::look(AVIOContext *pb, const char *url, bool nested) {
  // One read, then back: the bytes stay in the I/O context's buffer for the demuxer.
  const int64_t at = avio_tell(pb);
  (void)avio_r8(pb);
  const size_t have = size_t(pb->buf_end - pb->buffer);
  if (avio_seek(pb, at, SEEK_SET) < 0) return 0;  // cannot happen within the buffer; unchecked then
  if (have == 0 || std::memcmp(pb->buffer, kHeader, std::min(have, sizeof kHeader - 1)) != 0) return 0;
  auto scan = std::make_unique<Scan>();
  scan->guard = this;
  scan->pb = pb;
  scan->nested = nested;
  scan->url = place(url, true);
  Scan *raw = scan.get();
  scans_.push_back(std::move(scan));
  pb->checksum = reinterpret_cast<unsigned long>(raw);
  (void)scan_bytes(pb->checksum, pb->buffer, unsigned(have));
  pb->checksum_ptr = pb->buf_end;  // the bytes scanned; the demuxer's next fill scans the rest
  pb->update_checksum = scan_bytes;
  return tripped() ? failure().code : 0;
}

unsigned long OpenGuard::scan_bytes(unsigned long checksum, const uint8_t *buf, unsigned int size) {
  Scan *sc = reinterpret_cast<Scan *>(checksum);
  // Bytes of a buffer the I/O context has since replaced (the rewind after the format
  // probe swaps in the probe's buffer and leaves the checksum's pointer behind) are gone,
  // and were seen as they were read.
  const auto at = reinterpret_cast<uintptr_t>(buf), from = reinterpret_cast<uintptr_t>(sc->pb->buffer);
  if (at < from || at + size > from + uintptr_t(sc->pb->buffer_size)) return checksum;
  for (unsigned i = 0; i < size; i++) {
    const char c = char(buf[i]);
    sc->body++;
    if (c == '\n' || c == '\r') {
      sc->head.clear();
      sc->skip = false;
      continue;
    }
    if (sc->skip) continue;
    sc->head.push_back(c);
    if (sc->head == kHeader) {
      sc->body = int64_t(sc->head.size());  // a new body
      sc->skip = true;
      continue;
    }
    bool maybe = starts(sc->head, kHeader);
    for (const char *tag : kMasterTags) {
      if (sc->nested && sc->head == tag)
        sc->guard->trip(DAXP_ERROR_PLAYLIST_NESTED, "the playlist " + where(sc->pb, sc->url) +
                                                        " names playlists itself: a master playlist's variants "
                                                        "are media playlists");
      maybe = maybe || starts(sc->head, tag);
    }
    if (!maybe) sc->skip = true;  // also once longer than every tag
  }
  if (sc->body > kMaxPlaylistBytes && !sc->guard->tripped_.load())
    sc->guard->trip(DAXP_ERROR_PLAYLIST_TOO_LONG, "the playlist " + where(sc->pb, sc->url) + " is longer than " +
                                                      std::to_string(kMaxPlaylistBytes >> 20) + " MiB");
  return checksum;
}

}  // namespace dax::ff
