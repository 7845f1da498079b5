// The failures of an input's sources; see ffmpeg/source_failure.h. The seeks of the inputs
// opened through the hook pass through seek() here, which finds its input's original seek
// in one process-wide table (FFmpeg hands a seek only the protocol's own context).
#include "ffmpeg/source_failure.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace dax::ff {
namespace {

struct Watched {
  AVIOContext *pb;
  void *opaque;
  int64_t (*seek)(void *opaque, int64_t offset, int whence);
  SourceFailure *failure;
  std::string url;
};

// Never destroyed: a playback thread left to finish (ffmpeg/engine.cpp) may still close
// its input while the process exits.
std::mutex watched_mu;
std::vector<Watched> &watched() {
  static auto *table = new std::vector<Watched>();
  return *table;
}

// What says nothing about the source: its end, an abort, and an input that keeps no place.
bool is_failure(int r) { return r < 0 && r != AVERROR_EOF && r != AVERROR_EXIT; }

}  // namespace

std::string without_credentials(const std::string &url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  size_t from = scheme + 3;
  size_t end = url.find_first_of("/?#", from);
  size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
  if (at == std::string::npos || at < from) return url;
  return url.substr(0, from) + url.substr(at + 1);
}

SourceFailure::~SourceFailure() { release(); }

void SourceFailure::arm(const AVIOContext *main) {
  std::lock_guard<std::mutex> lk(mu_);
  armed_ = true;
  main_ = main;
}

int SourceFailure::poll() {
  {
    std::lock_guard<std::mutex> lk(watched_mu);
    for (const Watched &w : watched()) {
      if (w.failure != this || w.pb == main_ || !is_failure(w.pb->error)) continue;
      std::lock_guard<std::mutex> lk2(mu_);
      note_locked(w.pb->error, w.url);
    }
  }
  return code();
}

int SourceFailure::code() const {
  std::lock_guard<std::mutex> lk(mu_);
  return code_;
}

bool SourceFailure::resumed() const {
  std::lock_guard<std::mutex> lk(mu_);
  return resumed_;
}

std::string SourceFailure::url() const {
  std::lock_guard<std::mutex> lk(mu_);
  return url_;
}

void SourceFailure::note_locked(int r, const std::string &url) {
  if (!armed_ || code_ != 0 || !is_failure(r)) return;
  code_ = r;
  url_ = without_credentials(url);
}

void SourceFailure::opened(int r, const char *url, AVIOContext *pb) {
  std::string where = url != nullptr ? url : "";
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (r >= 0 && code_ != 0) resumed_ = true;
    // A server that closed the connection without an answer ends the open with the end of
    // its input: an I/O error.
    note_locked(r == AVERROR_EOF ? AVERROR(EIO) : r, where);
  }
  if (r < 0 || pb == nullptr || pb->seek == nullptr) return;
  std::lock_guard<std::mutex> lk(watched_mu);
  watched().push_back(Watched{pb, pb->opaque, pb->seek, this, std::move(where)});
  pb->seek = seek;
}

void SourceFailure::closing(AVIOContext *pb) {
  std::string url;
  {
    std::lock_guard<std::mutex> lk(watched_mu);
    auto &table = watched();
    auto last = std::find_if(table.rbegin(), table.rend(), [&](const Watched &w) { return w.pb == pb; });
    if (last == table.rend()) return;
    auto it = std::next(last).base();
    pb->seek = it->seek;
    url = std::move(it->url);
    table.erase(it);
  }
  std::lock_guard<std::mutex> lk(mu_);
  note_locked(pb->error, url);
}

// The inputs are not touched: the demuxer may have freed one without the close hook (its
// own input, when opening failed), and none is seeked once closing starts.
void SourceFailure::release() {
  std::lock_guard<std::mutex> lk(watched_mu);
  auto &table = watched();
  table.erase(std::remove_if(table.begin(), table.end(), [&](const Watched &w) { return w.failure == this; }),
              table.end());
}

// A seek that fails with more than "cannot seek" (the pb's own answer for an input that
// keeps no place comes before this call) is the source's failure: the demuxer reads on from
// the wrong place.
int64_t SourceFailure::seek(void *opaque, int64_t offset, int whence) {
  int64_t (*inner)(void *, int64_t, int) = nullptr;
  SourceFailure *failure = nullptr;
  std::string url;
  {
    // The latest entry of the context: an input freed without the close hook may have left
    // one of an older input at the same address until its record lets go.
    std::lock_guard<std::mutex> lk(watched_mu);
    const auto &table = watched();
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
      if (it->opaque == opaque) {
        inner = it->seek;
        failure = it->failure;
        url = it->url;
        break;
      }
    }
  }
  if (inner == nullptr) return AVERROR(ENOSYS);
  int64_t r = inner(opaque, offset, whence);
  // AVSEEK_SIZE asks for the size, which an input may not know.
  if (r < 0 && !(whence & AVSEEK_SIZE)) {
    std::lock_guard<std::mutex> lk(failure->mu_);
    failure->note_locked(int(std::max<int64_t>(r, INT32_MIN)), url);
  }
  return r;
}

}  // namespace dax::ff
