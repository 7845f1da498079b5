// The redirection is process-wide, so whether anything leaks through before it is
// switched on can only be seen in a process that has not switched it on yet.
#include <gtest/gtest.h>

#include <cstdio>

#include "log_records.h"
#include "utils/ffmpeg/custom_ffmpeg_log.h"

namespace {

const char *ctx_name(void *) { return "ctx"; }

TEST(FfmpegLogBeforeOpenTest, NothingReachesThePlatformLogUntilOpened) {
  const AVClass cls = test_log_class("ctx", ctx_name, false);
  TestLogContext ctx{&cls, 0, nullptr};
  ohos_log_clear();
  av_log(&ctx, AV_LOG_ERROR, "%s", "before\n");
  av_log(nullptr, AV_LOG_PANIC, "%s", "before\n");
  EXPECT_EQ(ohos_log_count(), 0u);

  open_custom_ffmpeg_log_print();
  av_log(&ctx, AV_LOG_ERROR, "%s", "after\n");
  std::vector<LogRecord> records = log_records();
  ASSERT_EQ(records.size(), 1u);
  char head[128];
  std::snprintf(head, sizeof head, "[FFmpeg] [ctx @ %p] ", static_cast<void *>(&ctx));
  EXPECT_EQ(records[0].text, std::string(head) + "after\n");
}

}  // namespace
