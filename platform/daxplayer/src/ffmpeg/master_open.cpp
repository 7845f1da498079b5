// The demuxer's open of its input, fetched by the engine first; see ffmpeg/master_open.h.
// The engine's thread, and the threads that call into the demuxer, one at a time.
#include "ffmpeg/master_open.h"

#include <cstring>

#include "ffmpeg/open_guard.h"
#include "ffmpeg/playlist_url.h"

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/opt.h>
}

namespace dax::ff {
namespace {

constexpr char kPlaylistHeader[] = "#EXTM3U";
// What FFmpeg's hls demuxer copies from its input's connection onto each nested open.
constexpr const char *kConnectionOptions[] = {"headers", "user_agent", "cookies", "http_proxy",
                                              "referer", "rw_timeout", "icy"};
constexpr const char *kPlaylistExtensions[] = {".m3u8", ".m3u"};
// The line that ends a media playlist: the demuxer then tells its duration.
constexpr char kEndList[] = "#EXT-X-ENDLIST";

bool ends_with(const std::string &s, const char *tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// An option of the connection behind `pb` (its protocol's own), "" when it has none.
std::string connection_option(AVIOContext *pb, const char *name) {
  uint8_t *value = nullptr;
  if (av_opt_get(pb, name, AV_OPT_SEARCH_CHILDREN, &value) < 0 || value == nullptr) return "";
  std::string out(reinterpret_cast<const char *>(value));
  av_free(value);
  return out;
}

// Whether `pb` starts as a playlist does; it is back at its start (still in its buffer).
bool playlist_head(AVIOContext *pb) {
  char head[sizeof kPlaylistHeader - 1];
  const int got = avio_read(pb, reinterpret_cast<unsigned char *>(head), int(sizeof head));
  return avio_seek(pb, 0, SEEK_SET) >= 0 && got == int(sizeof head) &&
         std::memcmp(head, kPlaylistHeader, sizeof head) == 0;
}

// Whether a line of the playlist `text` starts with `tag`, as the demuxer reads its lines.
bool has_line(const std::string &text, const char *tag) {
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, std::strlen(tag), tag) == 0) return true;
    const size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return false;
}

Options connection_options(AVIOContext *pb) {
  Options out;
  for (const char *name : kConnectionOptions) {
    std::string value = connection_option(pb, name);
    if (!value.empty()) out.emplace_back(name, std::move(value));
  }
  return out;
}

}  // namespace

void MasterOpen::attach(AVFormatContext *fmt) {
  open_ = fmt->io_open;
  close_ = fmt->io_close2;
  fmt->io_open = open;
  fmt->io_close2 = close;
}

bool MasterOpen::fits(const std::string &url) {
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) return true;
  const bool local = url.rfind("file:", 0) == 0 || url.find("://") == std::string::npos;
  if (!local || url.rfind("pipe:", 0) == 0) return false;
  for (const char *ext : kPlaylistExtensions)
    if (ends_with(url, ext)) return true;
  return false;
}

int MasterOpen::fetch(AVFormatContext *fmt, const std::string &url, AVDictionary *options) {
  AVDictionary *opts = nullptr;
  int r = av_dict_copy(&opts, options, 0);
  // As the demuxer's open goes: the context takes its own options (a protocol white list),
  // the rest are the protocol's; and it knows its url, which FFmpeg's open compares with
  // what it opens. The demuxer's open sets both again.
  if (r >= 0) r = av_opt_set_dict(fmt, &opts);
  if (r >= 0 && (fmt->url = av_strdup(url.c_str())) == nullptr) r = AVERROR(ENOMEM);
  // At the demuxer's own place for its input, so that the checks take it for the input and
  // not a nested one.
  if (r >= 0) r = open_(fmt, &fmt->pb, url.c_str(), AVIO_FLAG_READ | fmt->avio_flags, &opts);
  av_dict_free(&opts);
  av_freep(&fmt->url);
  AVIOContext *pb = fmt->pb;
  fmt->pb = nullptr;  // the demuxer's open takes it from the hook, not as an input of the app's
  if (r < 0) return r;
  if (!playlist_head(pb)) {
    pending_ = pb;
    return 0;
  }
  std::string text;
  r = read_whole(pb, &text);
  location_ = connection_option(pb, "location");
  if (location_.empty()) location_ = url;
  guard_of(fmt)->carry(connection_options(pb));
  (void)close_(fmt, pb);  // a playlist read whole: nothing of the connection is wanted
  if (r < 0) return r;
  fetched_ = true;
  is_master_ = master_.parse(text);
  return 0;
}

int MasterOpen::fetch_variant(AVFormatContext *fmt, int entry) {
  const std::string url = absolute_url(location_, master_.url(entry));
  AVIOContext *pb = nullptr;
  // The options the demuxer's own open of it carries, the open guard adds. FFmpeg's open
  // compares what it opens with the url of the context, which the demuxer's sets again.
  AVDictionary *opts = nullptr;
  int r = (fmt->url = av_strdup(location_.c_str())) == nullptr ? AVERROR(ENOMEM) : 0;
  if (r >= 0) r = open_(fmt, &pb, url.c_str(), AVIO_FLAG_READ, &opts);
  av_dict_free(&opts);
  av_freep(&fmt->url);
  if (r < 0) return r;
  std::string text;
  r = playlist_head(pb) ? read_whole(pb, &text) : AVERROR_INVALIDDATA;
  const std::string location = connection_option(pb, "location");
  (void)close_(fmt, pb);  // read whole: nothing of the connection is wanted
  if (r < 0) return r;
  variant_ends_ = has_line(text, kEndList);
  // Redirected, its urls are relative to where it came from at last, which the demuxer
  // knows only from its own fetch of it: it fetches it then.
  if (location.empty() || location == url) {
    variant_url_ = url;
    variant_body_ = std::move(text);
  }
  return 0;
}

int MasterOpen::read_whole(AVIOContext *pb, std::string *out) {
  unsigned char buf[16384];
  for (;;) {
    const int n = avio_read(pb, buf, int(sizeof buf));
    if (n == AVERROR_EOF) return 0;
    if (n < 0) return n;
    out->append(reinterpret_cast<const char *>(buf), size_t(n));
    // The open guard has refused it by now, and tells why.
    if (int64_t(out->size()) > kMaxPlaylistBytes) return AVERROR_INVALIDDATA;
  }
}

void MasterOpen::drop_pending(AVFormatContext *fmt) {
  variant_url_.clear();
  variant_body_.clear();
  if (pending_ == nullptr) return;
  AVIOContext *pb = pending_;
  pending_ = nullptr;
  if (fmt != nullptr) {
    (void)close_(fmt, pb);
  } else {
    avio_close(pb);  // the demuxer failed and is gone: closed as it closes its own input
  }
}

int MasterOpen::open(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options) {
  MasterOpen *m = master_open_of(s);
  if (pb == &s->pb && m->pending_ != nullptr) {
    *pb = m->pending_;
    m->pending_ = nullptr;
    return 0;
  }
  if (pb == &s->pb && !m->body_.empty()) {
    const std::string body = std::move(m->body_);
    m->body_.clear();
    return open_memory(s, pb, body, flags);
  }
  if (pb != &s->pb && !m->variant_body_.empty() && m->variant_url_ == url) {
    const std::string body = std::move(m->variant_body_);
    m->variant_body_.clear();
    return open_memory(s, pb, body, flags);
  }
  return m->open_(s, pb, url, flags, options);
}

int MasterOpen::open_memory(AVFormatContext *s, AVIOContext **pb, const std::string &body, int flags) {
  std::string data(AV_BASE64_SIZE(body.size()), '\0');
  if (av_base64_encode(&data[0], int(data.size()), reinterpret_cast<const uint8_t *>(body.data()), int(body.size())) ==
      nullptr)
    return AVERROR(ENOMEM);
  data.resize(std::strlen(data.c_str()));
  const std::string served = "data:application/vnd.apple.mpegurl;base64," + data;
  // Not through the checks: the bytes are the engine's own, checked as they were fetched,
  // and a protocol that cannot seek (data:) is no source that failed.
  return avio_open2(pb, served.c_str(), flags, &s->interrupt_callback, nullptr);
}

int MasterOpen::close(AVFormatContext *s, AVIOContext *pb) { return master_open_of(s)->close_(s, pb); }

}  // namespace dax::ff
