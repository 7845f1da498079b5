/*
 * Keeps an in-memory list of calls, each with the player's id, the name and the arguments as
 * comma-separated text. A CallArgs gathers that text one argument at a time and notes which
 * stretches need masking; record_call then appends the entry under the list's lock, unless the
 * thread was marked as the core's or recording is off. Readers fetch entries by index, while
 * echo_text builds a copy of the arguments with the noted stretches masked.
 */
#include "call_record.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "utils/text/secret_mask.h"

namespace dax {
namespace {

thread_local bool t_core_thread = false;

struct Call {
  int player_id;
  std::string name;
  std::string args;
};

// Bounds the record so a long run cannot exhaust memory; calls beyond it are not kept.
constexpr size_t kMaxCalls = size_t(1) << 20;

struct Record {
  std::mutex lock;  // guards calls
  std::vector<Call> calls;
};

Record &record() {
  static Record *r = new Record();  // never destroyed: calls may come during exit
  return *r;
}

void copy_out(const std::string &from, char *to, size_t size) {
  if (to == nullptr || size == 0) return;
  // Leaves room for the terminator: "hello" into 4 bytes gives "hel".
  const size_t n = from.size() < size - 1 ? from.size() : size - 1;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

// Written once while the core loads, before any thread of its own or any call exists.
bool g_call_record_on = [] {
  // Unset, or any text but exactly "off", leaves recording on.
  const char *setting = std::getenv("DAX_CALL_RECORD");
  return setting == nullptr || std::strcmp(setting, "off") != 0;
}();

void mark_core_thread() { t_core_thread = true; }
bool on_core_thread() { return t_core_thread; }

void CallArgs::sep() {
  if (!text_.empty()) text_ += ',';
}

CallArgs &CallArgs::i(long long v) {
  sep();
  text_ += std::to_string(v);
  return *this;
}

CallArgs &CallArgs::f(double v) {
  // Nine significant digits tell any two floats apart; 0.1f reads 0.100000001.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  sep();
  text_ += buf;
  return *this;
}

CallArgs &CallArgs::b(bool v) {
  sep();
  text_ += v ? "true" : "false";
  return *this;
}

CallArgs &CallArgs::s(const char *v) {
  sep();
  text_ += v == nullptr ? "null" : v;
  return *this;
}

CallArgs &CallArgs::masked(const char *v, int mode) {
  sep();
  const size_t start = text_.size();
  text_ += v == nullptr ? "null" : v;
  // Offsets, not pointers, because later arguments may move the text's storage. After "7", a
  // four-byte value spans 2 to 6, past the comma.
  if (v != nullptr) masked_.push_back({start, text_.size(), mode});
  return *this;
}

CallArgs &CallArgs::url(const char *v) { return masked(v, DAX_SECRET_URL); }

CallArgs &CallArgs::option_value(const char *name, const char *v) { return masked(v, dax_secret_option_mode(name)); }

std::string CallArgs::echo_text() const {
  std::string out;
  size_t done = 0;
  for (const Masked &m : masked_) {
    out.append(text_, done, m.start - done);
    const char *part = text_.data() + m.start;
    const size_t len = m.end - m.start;
    const size_t at = out.size();
    // The first call only measures, so the string can grow to the right length before the second
    // writes; the extra byte in the size passed there is the string's own terminator.
    out.resize(at + dax_secret_mask(part, len, m.mode, nullptr, 0));
    (void)dax_secret_mask(part, len, m.mode, &out[at], out.size() - at + 1);
    done = m.end;
  }
  return out.append(text_, done, std::string::npos);
}

CallArgs &CallArgs::p(const void *v) {
  sep();
  if (v == nullptr) {
    text_ += "null";
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", v);
    text_ += buf;
  }
  return *this;
}

void record_call(int player_id, const char *name, const CallArgs &args) {
  if (t_core_thread || !call_record_on()) return;
  Record &r = record();
  std::lock_guard<std::mutex> lk(r.lock);
  // Once full, the earliest calls stay and later ones are dropped, so an index keeps its meaning
  // until a reset.
  if (r.calls.size() >= kMaxCalls) return;
  r.calls.push_back({player_id, name, args.text()});
}

void record_call(int player_id, const char *name) { record_call(player_id, name, CallArgs()); }

size_t call_count() {
  Record &r = record();
  std::lock_guard<std::mutex> lk(r.lock);
  return r.calls.size();
}

int call_get(size_t index, int *player_id, char *name, size_t name_size, char *args, size_t args_size) {
  Record &r = record();
  std::lock_guard<std::mutex> lk(r.lock);
  if (index >= r.calls.size()) return -1;
  const Call &c = r.calls[index];
  if (player_id != nullptr) *player_id = c.player_id;
  // Copied under the lock, since an append or a reset could invalidate the reference.
  copy_out(c.name, name, name_size);
  copy_out(c.args, args, args_size);
  return 0;
}

void call_reset() {
  Record &r = record();
  std::lock_guard<std::mutex> lk(r.lock);
  r.calls.clear();
}

}  // namespace dax
