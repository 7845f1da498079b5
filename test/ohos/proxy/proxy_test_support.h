/* Helpers shared by the proxy's tests: the log capture and the core's call record as
 * vectors, an event sink that records under a lock, and bounded waits. */
#ifndef TEST_OHOS_PROXY_TEST_SUPPORT_H
#define TEST_OHOS_PROXY_TEST_SUPPORT_H

#include <hilog/log_capture.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daxplayer_control.h"
#include "davarozod_napi_proxy.h"

namespace proxytest {

constexpr std::chrono::seconds WAIT_LIMIT{60};

inline std::vector<std::string> logLines() {
  std::vector<std::string> lines;
  static char text[4096];
  char tag[64];
  int prio = 0;
  for (size_t i = 0; i < ohos_log_count(); ++i) {
    if (ohos_log_get(i, &prio, tag, sizeof(tag), text, sizeof(text), nullptr) == 0) lines.emplace_back(text);
  }
  return lines;
}

/* Lines other than the message loops' own plumbing lines, which core threads write at
 * times the script thread does not control. */
inline std::vector<std::string> scriptLogLines() {
  std::vector<std::string> lines;
  for (const std::string &line : logLines()) {
    if (line.rfind("napi_proxy-->message_loop", 0) != 0) lines.push_back(line);
  }
  return lines;
}

/* The lines the translation table writes: everything not headed "napi_proxy-->". */
inline std::vector<std::string> translationLogLines() {
  std::vector<std::string> lines;
  for (const std::string &line : logLines()) {
    if (line.rfind("napi_proxy-->", 0) != 0) lines.push_back(line);
  }
  return lines;
}

struct Call {
  int player;
  std::string name;
  std::string args;
};

inline std::vector<Call> callsSince(size_t first) {
  std::vector<Call> calls;
  char name[128];
  char args[512];
  for (size_t i = first; i < daxctl_call_count(); ++i) {
    int player = 0;
    if (daxctl_call_get(i, &player, name, sizeof(name), args, sizeof(args)) == 0) calls.push_back({player, name, args});
  }
  return calls;
}

inline std::vector<std::string> callNames(const std::vector<Call> &calls) {
  std::vector<std::string> names;
  for (const Call &call : calls) names.push_back(call.name);
  return names;
}

inline std::string ptrText(const void *p) {
  if (p == nullptr) return "null";
  char text[32];
  snprintf(text, sizeof(text), "%p", p);
  return text;
}

/* Polls cond until it holds or the wait limit passes. */
inline bool eventually(const std::function<bool()> &cond) {
  auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/* Waits until every player is gone, so that no message thread of one test writes its
 * start-up lines into the next test's capture. */
inline bool allPlayersGone() {
  return eventually([] { return daxctl_player_count() == 0; });
}

struct Event {
  void *weak;
  int32_t what;
  int32_t arg1;
  int32_t arg2;
  char *obj;
  bool hasText;
  std::string text;
  uint64_t freesAtCall; /* daxctl_text_frees() while the sink ran */

  /* Not the weak pointer: a loop the core starts inside creation may read it before the
   * setup stores it. */
  bool operator==(const Event &o) const {
    return what == o.what && arg1 == o.arg1 && arg2 == o.arg2 && hasText == o.hasText && text == o.text;
  }
};

inline void PrintTo(const Event &e, std::ostream *os) {
  *os << "{" << e.what << ", " << e.arg1 << ", " << e.arg2 << ", " << (e.hasText ? "\"" + e.text + "\"" : "null")
      << ", weak " << e.weak << "}";
}

/* Records the events of one sink. Several message threads may call it at once. */
class Recorder {
 public:
  void record(void *weak, int32_t what, int32_t arg1, int32_t arg2, char *obj) {
    Event e{weak,
            what,
            arg1,
            arg2,
            obj,
            obj != nullptr,
            obj != nullptr ? std::string(obj) : std::string(),
            daxctl_text_frees()};
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
    cv_.notify_all();
  }

  /* Waits until `count` events have arrived; false when the wait limit passes first. */
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, WAIT_LIMIT, [&] { return events_.size() >= count; });
  }

  /* Waits until done(events) holds; false when the wait limit passes first. */
  bool waitUntil(const std::function<bool(const std::vector<Event> &)> &done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, WAIT_LIMIT, [&] { return done(events_); });
  }

  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

}  // namespace proxytest

#endif
