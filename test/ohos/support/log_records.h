// Reading back what reached the platform log, and FFmpeg log contexts for the tests.
#ifndef TEST_OHOS_SUPPORT_LOG_RECORDS_H
#define TEST_OHOS_SUPPORT_LOG_RECORDS_H

#include <hilog/log_capture.h>

#include <cstddef>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/version.h>
}

struct LogRecord {
  int prio;
  std::string tag;
  std::string text;
};

// Every record held, oldest first, texts in full.
inline std::vector<LogRecord> log_records() {
  std::vector<LogRecord> out;
  for (size_t i = 0;; i++) {
    size_t len = 0;
    char tag[64];
    int prio = 0;
    if (ohos_log_get(i, &prio, tag, sizeof tag, nullptr, 0, &len) != 0) break;
    std::string text(len + 1, '\0');
    ohos_log_get(i, &prio, tag, sizeof tag, &text[0], text.size(), nullptr);
    text.resize(len);
    out.push_back({prio, tag, text});
  }
  return out;
}

// A log context as FFmpeg sees one: the class pointer first, then (at the offset the
// class names) a pointer to a parent context.
struct TestLogContext {
  const AVClass *cls;
  int unrelated;
  void *parent;
};

inline AVClass test_log_class(const char *name, const char *(*item_name)(void *), bool with_parent) {
  AVClass c{};
  c.class_name = name;
  c.item_name = item_name;
  c.version = LIBAVUTIL_VERSION_INT;
  c.parent_log_context_offset = with_parent ? static_cast<int>(offsetof(TestLogContext, parent)) : 0;
  return c;
}

#endif
