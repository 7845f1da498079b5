// Several threads logging through the callback at once: every line stays whole and
// carries, if any, the prefix of its own thread's context.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "log_records.h"
#include "utils/ffmpeg/custom_ffmpeg_log.h"

namespace {

const char *thread_ctx_name(void *ctx) { return static_cast<const char *>(static_cast<TestLogContext *>(ctx)->parent); }

TEST(FfmpegLogConcurrentTest, LinesStayWholeAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  const AVClass cls = test_log_class("thread", thread_ctx_name, false);
  // The unused parent slot carries each context's name.
  std::vector<std::string> names;
  for (int t = 0; t < kThreads; t++) names.push_back("t" + std::to_string(t));
  std::vector<TestLogContext> ctxs;
  for (int t = 0; t < kThreads; t++) ctxs.push_back({&cls, 0, const_cast<char *>(names[t].c_str())});

  open_custom_ffmpeg_log_print();
  ohos_log_clear();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; i++) {
        // Half a line, then its end: the shared flag flips under contention.
        av_log(&ctxs[t], AV_LOG_INFO, "%s-%d ", names[t].c_str(), i);
        av_log(&ctxs[t], AV_LOG_INFO, "%s-%d done\n", names[t].c_str(), i);
      }
    });
  }
  for (std::thread &th : threads) th.join();

  std::map<std::string, int> seen;
  for (const LogRecord &r : log_records()) {
    ASSERT_EQ(r.prio, 4);
    ASSERT_EQ(r.tag, "davarozod");
    ASSERT_EQ(r.text.rfind("[FFmpeg] ", 0), 0u) << r.text;
    std::string rest = r.text.substr(9);
    if (rest[0] == '[') {
      size_t end = rest.find("] ");
      ASSERT_NE(end, std::string::npos) << r.text;
      std::string pre = rest.substr(0, end + 2);
      rest = rest.substr(end + 2);
      int t = -1;
      ASSERT_EQ(std::sscanf(rest.c_str(), "t%d-", &t), 1) << r.text;
      ASSERT_TRUE(t >= 0 && t < kThreads) << r.text;
      char want[128];
      std::snprintf(want, sizeof want, "[t%d @ %p] ", t, static_cast<void *>(&ctxs[t]));
      ASSERT_EQ(pre, want) << r.text;
    }
    seen[rest]++;
  }
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines * 2));
  for (int t = 0; t < kThreads; t++) {
    for (int i = 0; i < kLines; i++) {
      std::string body = names[t] + "-" + std::to_string(i);
      EXPECT_EQ(seen[body + " "], 1) << body;
      EXPECT_EQ(seen[body + " done\n"], 1) << body;
    }
  }
}

}  // namespace
