// Log stand-in: a bounded ring of formatted records under one mutex. Formatting happens
// outside the lock so concurrent writers only serialise on the copy into the ring.
#include <hilog/log.h>
#include <hilog/log_capture.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace {

struct Record {
  int prio;
  std::string tag;
  std::string text;
};

// total also counts records that were not kept, so total minus records.size() is the number
// discarded since the last clear.
struct Capture {
  std::mutex lock;  // guards every field below
  std::deque<Record> records;
  size_t capacity = 1u << 20;
  uint64_t total = 0;
};

Capture &capture() {
  static Capture *c = new Capture();  // never destroyed: logging may go on during exit
  return *c;
}

std::atomic<int> g_mode{OHOS_LOG_MODE_CAPTURE};

bool echo_to_stderr() {
  // The environment is read once, at the first record that gets this far; later changes have no
  // effect. Unset, empty or exactly "0" leaves the echo off.
  static const bool on = [] {
    const char *v = std::getenv("OHOS_LOG_STDERR");
    return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
  }();
  return on;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int __ohos_log_print(int prio, const char *tag, const char *fmt,
                                                                       ...) {
  // Tested before fmt, so in drop mode even a null format returns 0. Relaxed order is enough
  // because the mode publishes no other data.
  if (g_mode.load(std::memory_order_relaxed) == OHOS_LOG_MODE_DROP) return 0;
  if (fmt == nullptr) return -1;

  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return -1;
  std::string text;
  // vsnprintf returns the full length even when it truncates: 511 bytes fit beside the NUL, 512
  // take the second pass.
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n));
    // The first pass used up ap, so it is started again. For n = 600 the string gets 600 bytes and
    // the call may write 601, the last being the NUL on the string's own terminator.
    va_start(ap, fmt);
    std::vsnprintf(&text[0], text.size() + 1, fmt, ap);
    va_end(ap);
  }
  // Runs before the lock is taken, so with several writers the order on stderr can differ from the
  // order in the capture.
  if (echo_to_stderr()) std::fprintf(stderr, "[%d %s] %s\n", prio, tag ? tag : "", text.c_str());

  Capture &c = capture();
  std::lock_guard<std::mutex> g(c.lock);
  ++c.total;
  // With capacity 0 the record is counted but not kept. Without this return the loop below would
  // pop from an empty deque, as 0 >= 0 holds.
  if (c.capacity == 0) return n;
  while (c.records.size() >= c.capacity) c.records.pop_front();
  c.records.push_back(Record{prio, tag ? tag : "", std::move(text)});
  return n;
}

extern "C" {

__attribute__((visibility("default"))) void ohos_log_set_mode(ohos_log_mode mode) {
  g_mode.store(mode, std::memory_order_relaxed);
}

__attribute__((visibility("default"))) ohos_log_mode ohos_log_get_mode(void) {
  return static_cast<ohos_log_mode>(g_mode.load(std::memory_order_relaxed));
}

__attribute__((visibility("default"))) void ohos_log_set_capacity(size_t records) {
  Capture &c = capture();
  std::lock_guard<std::mutex> g(c.lock);
  c.capacity = records;
  c.records.clear();
  c.total = 0;
}

__attribute__((visibility("default"))) void ohos_log_clear(void) {
  Capture &c = capture();
  std::lock_guard<std::mutex> g(c.lock);
  c.records.clear();
  c.total = 0;
}

__attribute__((visibility("default"))) size_t ohos_log_count(void) {
  Capture &c = capture();
  std::lock_guard<std::mutex> g(c.lock);
  return c.records.size();
}

__attribute__((visibility("default"))) uint64_t ohos_log_total(void) {
  Capture &c = capture();
  std::lock_guard<std::mutex> g(c.lock);
  return c.total;
}

__attribute__((visibility("default"))) int ohos_log_get(size_t index, int *prio, char *tag, size_t tag_size, char *text,
                                                        size_t text_size, size_t *text_len) {
  Capture &c = capture();
  std::lock_guard<std::mutex> g(c.lock);
  // An index is good only for this call: a writer that pushes out the oldest record between two
  // calls shifts every index down by one.
  if (index >= c.records.size()) return -1;
  const Record &r = c.records[index];
  if (prio) *prio = r.prio;
  // A zero size is skipped, since tag_size - 1 would wrap around. With tag_size 4, "player" is
  // copied as "pla" and a NUL.
  if (tag && tag_size) {
    size_t k = r.tag.size() < tag_size - 1 ? r.tag.size() : tag_size - 1;
    std::memcpy(tag, r.tag.data(), k);
    tag[k] = '\0';
  }
  if (text && text_size) {
    size_t k = r.text.size() < text_size - 1 ? r.text.size() : text_size - 1;
    std::memcpy(text, r.text.data(), k);
    text[k] = '\0';
  }
  // The uncut length, so a value of text_size or more tells the caller that the text was
  // truncated.
  if (text_len) *text_len = r.text.size();
  return 0;
}

}  // extern "C"
