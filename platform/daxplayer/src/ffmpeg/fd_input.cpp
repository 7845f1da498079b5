// The reader of fd:// sources; see ffmpeg/fd_input.h. The engine's thread only.
#include "ffmpeg/fd_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace dax::ff {
namespace {

constexpr char kScheme[] = "fd://";
constexpr size_t kSchemeLen = sizeof(kScheme) - 1;
constexpr int kBufferSize = 32 * 1024;

struct FdRange {
  int fd = -1;
  int64_t start = 0;   // the range's first byte in the file
  int64_t length = 0;  // its bytes
  int64_t pos = 0;     // the reader's place in the range
};

// A whole decimal number of at most 18 digits (so that any two add up without overflow).
bool parse_number(const std::string &text, int64_t *out) {
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// "N" or "N?offset=O&length=L", either key optional and in any order, each at most once.
bool parse(const std::string &url, int64_t *fd, int64_t *offset, int64_t *length) {
  std::string rest = url.substr(kSchemeLen);
  size_t q = rest.find('?');
  if (!parse_number(rest.substr(0, q), fd) || *fd > INT_MAX) return false;
  *offset = 0;
  *length = -1;
  if (q == std::string::npos) return true;
  bool seen_offset = false, seen_length = false;
  size_t at = q + 1;
  for (;;) {
    size_t amp = rest.find('&', at);
    std::string pair = rest.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    size_t eq = pair.find('=');
    if (eq == std::string::npos) return false;
    std::string key = pair.substr(0, eq);
    int64_t value = 0;
    if (!parse_number(pair.substr(eq + 1), &value)) return false;
    if (key == "offset" && !seen_offset) {
      seen_offset = true;
      *offset = value;
    } else if (key == "length" && !seen_length) {
      seen_length = true;
      *length = value;
    } else {
      return false;
    }
    if (amp == std::string::npos) return true;
    at = amp + 1;
  }
}

int read_range(void *opaque, uint8_t *buf, int size) {
  auto *r = static_cast<FdRange *>(opaque);
  int64_t left = r->length - r->pos;
  if (left <= 0) return AVERROR_EOF;
  size_t want = size_t(std::min<int64_t>(size, left));
  for (;;) {
    ssize_t n = pread(r->fd, buf, want, r->start + r->pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;  // the file shrank under us
    r->pos += n;
    return int(n);
  }
}

int64_t seek_range(void *opaque, int64_t offset, int whence) {
  auto *r = static_cast<FdRange *>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return r->length;
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->pos : whence == SEEK_END ? r->length : -1;
  if (base < 0 || offset > INT64_MAX - base) return AVERROR(EINVAL);
  int64_t to = base + offset;
  if (to < 0) return AVERROR(EINVAL);
  r->pos = to;
  return to;
}

}  // namespace

void FdIoFreer::operator()(AVIOContext *io) const {
  if (io == nullptr) return;
  delete static_cast<FdRange *>(io->opaque);
  av_freep(&io->buffer);
  avio_context_free(&io);
}

bool is_fd_url(const std::string &url) { return url.compare(0, kSchemeLen, kScheme) == 0; }

int open_fd_io(const std::string &url, FdIoPtr *io) {
  int64_t fd = -1, offset = 0, length = -1;
  if (!parse(url, &fd, &offset, &length)) return AVERROR(EINVAL);
  if (fcntl(int(fd), F_GETFD) == -1) return AVERROR(EBADF);
  struct stat st {};
  if (fstat(int(fd), &st) != 0) return AVERROR(errno);
  // pread needs a file of known size; a pipe or a socket is no such source.
  if (!S_ISREG(st.st_mode)) return AVERROR(EINVAL);
  int64_t size = st.st_size;
  if (offset > size) return AVERROR(EINVAL);
  if (length < 0) length = size - offset;
  if (length == 0 || length > size - offset) return AVERROR(EINVAL);

  auto range = std::make_unique<FdRange>();
  range->fd = int(fd);
  range->start = offset;
  range->length = length;
  auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
  if (buffer == nullptr) return AVERROR(ENOMEM);
  AVIOContext *ctx = avio_alloc_context(buffer, kBufferSize, 0, range.get(), read_range, nullptr, seek_range);
  if (ctx == nullptr) {
    av_free(buffer);
    return AVERROR(ENOMEM);
  }
  range.release();  // the context's opaque, freed with it
  io->reset(ctx);
  return 0;
}

}  // namespace dax::ff
