// FFmpeg's log through the module's callback, line by line against what libavutil's own
// av_log_format_line2 makes of the same call (level tags off, as in the module).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "log_records.h"
#include "utils/ffmpeg/custom_ffmpeg_log.h"

namespace {

const char *parent_name(void *) { return "parent"; }
const char *child_name(void *) { return "child"; }
const char *long_name(void *) {
  static const std::string name(3000, 'n');  // beyond a prefix's in-place storage
  return name.c_str();
}

const AVClass kParentClass = test_log_class("parent", parent_name, false);
const AVClass kChildClass = test_log_class("child", child_name, true);
const AVClass kPlainClass = test_log_class("plain", child_name, false);
const AVClass kLongClass = test_log_class("long", long_name, true);

enum Ctx { kNull, kPlain, kChild, kOrphan, kClasslessParent, kLong };

struct Contexts {
  TestLogContext parent{&kParentClass, 0, nullptr};
  TestLogContext classless{nullptr, 0, nullptr};
  TestLogContext plain{&kPlainClass, 0, &parent};  // offset 0: the pointer is not looked at
  TestLogContext child{&kChildClass, 0, &parent};
  TestLogContext orphan{&kChildClass, 0, nullptr};
  TestLogContext classless_parent{&kChildClass, 0, &classless};
  TestLogContext long_named{&kLongClass, 0, &parent};

  void *get(Ctx c) {
    switch (c) {
      case kNull:
        return nullptr;
      case kPlain:
        return &plain;
      case kChild:
        return &child;
      case kOrphan:
        return &orphan;
      case kClasslessParent:
        return &classless_parent;
      case kLong:
        return &long_named;
    }
    return nullptr;
  }
};

std::string prefix(const char *name, const void *ctx) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "[%s @ %p] ", name, ctx);
  return buf;
}

class FfmpegLogTest : public testing::Test {
 protected:
  static constexpr size_t kLineMax = 80000;

  void SetUp() override {
    av_log_set_flags(0);
    open_custom_ffmpeg_log_print();
    // A line end brings the callback's shared flag back to "prefixes due".
    av_log(nullptr, AV_LOG_INFO, "%s", "\n");
    reference_prefix_ = 1;
    ohos_log_clear();
  }
  void TearDown() override { open_custom_ffmpeg_log_print(); }

  // Logs through av_log and returns the platform line it produced, after checking it
  // against the reference formatter fed the same call.
  __attribute__((format(printf, 4, 5))) std::string log(void *ctx, int level, const char *fmt, ...) {
    va_list ap, ref;
    va_start(ap, fmt);
    va_copy(ref, ap);
    std::vector<char> line(kLineMax);
    av_log_format_line2(ctx, level, fmt, ref, line.data(), static_cast<int>(line.size()), &reference_prefix_);
    va_end(ref);
    size_t before = ohos_log_count();
    av_vlog(ctx, level, fmt, ap);
    va_end(ap);

    std::vector<LogRecord> records = log_records();
    EXPECT_EQ(records.size(), before + 1) << "one platform line per call";
    if (records.size() != before + 1) return "";
    const LogRecord &r = records.back();
    EXPECT_EQ(r.prio, 4);
    EXPECT_EQ(r.tag, "davarozod");
    EXPECT_EQ(r.text, "[FFmpeg] " + std::string(line.data())) << "level " << level;
    return r.text;
  }

  int reference_prefix_ = 1;
  Contexts ctx_;
};

TEST_F(FfmpegLogTest, OpeningSetsDebugLevelEveryTime) {
  av_log_set_level(AV_LOG_QUIET);
  open_custom_ffmpeg_log_print();
  EXPECT_EQ(av_log_get_level(), 48);
  open_custom_ffmpeg_log_print();
  EXPECT_EQ(av_log_get_level(), 48);
  EXPECT_EQ(log(nullptr, AV_LOG_DEBUG, "%s", "debug\n"), "[FFmpeg] debug\n");
}

TEST_F(FfmpegLogTest, PrefixesNameContextAndParent) {
  EXPECT_EQ(log(nullptr, AV_LOG_INFO, "%s", "hello\n"), "[FFmpeg] hello\n");
  EXPECT_EQ(log(&ctx_.child, AV_LOG_INFO, "%d-%s-%c\n", 42, "x", 'y'),
            "[FFmpeg] " + prefix("parent", &ctx_.parent) + prefix("child", &ctx_.child) + "42-x-y\n");
  EXPECT_EQ(log(&ctx_.plain, AV_LOG_INFO, "%s", "p\n"), "[FFmpeg] " + prefix("child", &ctx_.plain) + "p\n");
  EXPECT_EQ(log(&ctx_.orphan, AV_LOG_INFO, "%s", "o\n"), "[FFmpeg] " + prefix("child", &ctx_.orphan) + "o\n");
  EXPECT_EQ(log(&ctx_.classless_parent, AV_LOG_INFO, "%s", "c\n"),
            "[FFmpeg] " + prefix("child", &ctx_.classless_parent) + "c\n");
}

TEST_F(FfmpegLogTest, PiecesOfOneLineGetThePrefixesOnce) {
  const std::string head = "[FFmpeg] " + prefix("parent", &ctx_.parent) + prefix("child", &ctx_.child);
  EXPECT_EQ(log(&ctx_.child, AV_LOG_INFO, "%s", "abc"), head + "abc");
  EXPECT_EQ(log(&ctx_.child, AV_LOG_INFO, "%s", "def\n"), "[FFmpeg] def\n");
  EXPECT_EQ(log(&ctx_.child, AV_LOG_INFO, "%s", "ghi\r"), head + "ghi\r");
  EXPECT_EQ(log(&ctx_.child, AV_LOG_INFO, "%s", "jkl\n"), head + "jkl\n");
}

TEST_F(FfmpegLogTest, EmptyCallWritesTheBareHeadAndKeepsTheFlag) {
  ASSERT_EQ(log(&ctx_.orphan, AV_LOG_INFO, "%s", "open"), "[FFmpeg] " + prefix("child", &ctx_.orphan) + "open");
  EXPECT_EQ(log(&ctx_.orphan, AV_LOG_INFO, "%s", ""), "[FFmpeg] ");
  EXPECT_EQ(log(&ctx_.orphan, AV_LOG_INFO, "%s", "still open\n"), "[FFmpeg] still open\n");
  EXPECT_EQ(log(nullptr, AV_LOG_INFO, "%s", ""), "[FFmpeg] ");
  EXPECT_EQ(log(&ctx_.orphan, AV_LOG_INFO, "%s", "x\n"), "[FFmpeg] " + prefix("child", &ctx_.orphan) + "x\n");
}

// Sequences of (context, message) calls; every line must match the reference.
struct Step {
  Ctx ctx;
  std::string text;
};
struct Scenario {
  const char *name;
  std::vector<Step> steps;
  int prefix_after;
};

class FfmpegLogScenarioTest : public FfmpegLogTest, public testing::WithParamInterface<Scenario> {};

TEST_P(FfmpegLogScenarioTest, LinesMatchTheReference) {
  for (const Step &s : GetParam().steps) {
    SCOPED_TRACE("message of " + std::to_string(s.text.size()) + " bytes");
    log(ctx_.get(s.ctx), AV_LOG_INFO, "%s", s.text.c_str());
  }
  EXPECT_EQ(reference_prefix_, GetParam().prefix_after);
  // The callback's own flag shows in the next line: prefixed or not.
  log(&ctx_.orphan, AV_LOG_INFO, "%s", "probe\n");
}

std::string repeat(size_t n, const std::string &tail) { return std::string(n, 'x') + tail; }

INSTANTIATE_TEST_SUITE_P(
    Sequences, FfmpegLogScenarioTest,
    testing::Values(Scenario{"NullContext", {{kNull, "a"}, {kNull, "b\n"}}, 1},
                    Scenario{"ContextWithParent", {{kChild, "one\n"}, {kChild, "two\n"}}, 1},
                    Scenario{"TwoPieces", {{kChild, "abc"}, {kChild, "def\n"}, {kChild, "ghi\n"}}, 1},
                    Scenario{"PieceWithoutContextStillClears", {{kNull, "abc"}, {kChild, "def"}}, 0},
                    Scenario{"CarriageReturn", {{kChild, "progress\r"}, {kChild, "progress\r"}}, 1},
                    Scenario{"LineFeedInsideIsNoLineEnd", {{kChild, "a\nb"}, {kChild, "c\n"}}, 1},
                    Scenario{"EmptyWithPrefixesDue", {{kChild, ""}, {kChild, "after\n"}}, 1},
                    Scenario{"EmptyWithoutPrefixes", {{kChild, "open"}, {kNull, ""}, {kChild, ""}}, 0},
                    Scenario{"LongNamesAreCut", {{kLong, "n\n"}, {kLong, "m"}}, 0},
                    Scenario{"LongestWholeMessage", {{kChild, repeat(65534, "\n")}}, 1},
                    Scenario{"OneByteTooLong", {{kChild, repeat(65535, "\n")}}, 0},
                    Scenario{"FarTooLong", {{kChild, repeat(70000, "\n")}, {kChild, "next\n"}}, 1},
                    Scenario{"GrowsOnTheHeap", {{kChild, repeat(5000, "\n")}, {kNull, repeat(20000, "")}}, 0}),
    [](const testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

TEST_F(FfmpegLogTest, OverlongMessageIsCutAndClearsTheFlag) {
  const std::string line = log(&ctx_.orphan, AV_LOG_INFO, "%s", repeat(70000, "\n").c_str());
  const std::string head = "[FFmpeg] " + prefix("child", &ctx_.orphan);
  EXPECT_EQ(line, head + std::string(65535, 'x'));
  EXPECT_EQ(log(&ctx_.orphan, AV_LOG_INFO, "%s", "tail\n"), "[FFmpeg] tail\n");
}

class FfmpegLogLevelTest : public FfmpegLogTest, public testing::WithParamInterface<int> {};

TEST_P(FfmpegLogLevelTest, EveryLevelGoesOutWithPriorityFour) {
  // av_log hands every level to an installed callback; this one writes them all, trace
  // too although the level set is debug, with priority 4 (log() checks it) and no level
  // word in the line.
  EXPECT_EQ(log(&ctx_.orphan, GetParam(), "%s", "lvl\n"), "[FFmpeg] " + prefix("child", &ctx_.orphan) + "lvl\n");
}

INSTANTIATE_TEST_SUITE_P(Levels, FfmpegLogLevelTest,
                         testing::Values(AV_LOG_PANIC, AV_LOG_FATAL, AV_LOG_ERROR, AV_LOG_WARNING, AV_LOG_INFO,
                                         AV_LOG_VERBOSE, AV_LOG_DEBUG, AV_LOG_TRACE));

}  // namespace

// Credentials in what FFmpeg logs (urls' passwords, Authorization and Cookie header
// values) never reach the platform log; the rest of the line is the formatter's.
struct Secret {
  const char *name;
  std::string message;
  std::string forwarded; /* empty: no secret, the formatter's line as it is */
};

void PrintTo(const Secret &s, std::ostream *os) { *os << s.name; }

class FfmpegLogSecretTest : public FfmpegLogTest, public testing::WithParamInterface<Secret> {};

TEST_P(FfmpegLogSecretTest, OnlyTheCredentialsAreMasked) {
  const Secret &s = GetParam();
  const std::string head = "[FFmpeg] " + prefix("parent", &ctx_.parent) + prefix("child", &ctx_.child);
  if (s.forwarded.empty()) {
    EXPECT_EQ(log(&ctx_.child, AV_LOG_DEBUG, "%s", s.message.c_str()), head + s.message);
    return;
  }
  ohos_log_clear();
  av_log(&ctx_.child, AV_LOG_DEBUG, "%s", s.message.c_str());
  std::vector<LogRecord> records = log_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, head + s.forwarded);
  // The line end is the message's own, so the next line is prefixed as the formatter's.
  const char last = s.message.back();
  reference_prefix_ = last == '\n' || last == '\r';
  log(&ctx_.child, AV_LOG_DEBUG, "%s", "next\n");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FfmpegLogSecretTest,
    testing::Values(
        Secret{"OpeningUrl", "Opening 'http://user:password@example.com/a.mp4' for reading\n",
               "Opening 'http://user:***@example.com/a.mp4' for reading\n"},
        Secret{"UrlEndsAtBlank", "Opening 'rtsp://u:p@cam' for reading\n", "Opening 'rtsp://u:***@cam' for reading\n"},
        Secret{"PasswordEndsAtItsAuthority", "Opening 'rtsp://u:p@cam' as a@b\n",
               "Opening 'rtsp://u:***@cam' as a@b\n"},
        Secret{"NestedUrl", "Opening 'http://h/v?next=rtsp://bob:PW@cam/' for reading\n",
               "Opening 'http://h/v?next=rtsp://bob:***@cam/' for reading\n"},
        Secret{"CookieInRequest", "request: GET / HTTP/1.1\r\nCookie: sid=abc\r\nHost: h\r\n\r\n\n",
               "request: GET / HTTP/1.1\r\nCookie: ***\r\nHost: h\r\n\r\n\n"},
        Secret{"QuotedSetCookie", "header='Set-Cookie: sid=abc; path=/'\n", "header='Set-Cookie: ***'\n"},
        Secret{"EveryUrl", "redirect http://a:b@x/1 -> https://c:d:e@y?q\n",
               "redirect http://a:***@x/1 -> https://c:***@y?q\n"},
        Secret{"EmptyPassword", "url rtmp://live:@h/app\n", "url rtmp://live:***@h/app\n"},
        Secret{"RequestHeaders",
               "request: GET /a HTTP/1.1\r\nUser-Agent: Lavf\r\nAuthorization: Basic dXNlcjpwYXNz\r\nHost: h\r\n\r\n\n",
               "request: GET /a HTTP/1.1\r\nUser-Agent: Lavf\r\nAuthorization: Basic ***\r\nHost: h\r\n\r\n\n"},
        Secret{"ProxyHeader", "Proxy-Authorization: Digest username=\"u\", response=\"9f\"\r\n",
               "Proxy-Authorization: Digest ***\r\n"},
        Secret{"HeaderWithoutScheme", "authorization:token123\n", "authorization:***\n"},
        Secret{"HeaderAtTheEnd", "AUTHORIZATION: Bearer abc", "AUTHORIZATION: Bearer ***"},
        Secret{"QuotedHeader", "header='Authorization: Bearer t.k'\n", "header='Authorization: Bearer ***'\n"},
        Secret{"Prose", "401: no authorization: retry with credentials\n", ""},
        Secret{"PlainUrl", "Opening 'http://example.com/a.mp4' for reading\n", ""},
        Secret{"UserWithoutPassword", "Opening 'ftp://anonymous@h/f' for reading\n", ""},
        Secret{"AtInThePath", "http://h/p@x:y and mailto:a@b\n", ""},
        Secret{"PortOnly", "tcp://[::1]:8080?timeout=5 a:b@c\n", ""},
        Secret{"HeaderWithoutValue", "Authorization: \r\nAccept: */*\n", ""},
        Secret{"OtherHeaders", "header='WWW-Authenticate: Basic realm=\"x\"'\n", ""}),
    [](const testing::TestParamInfo<Secret> &info) { return std::string(info.param.name); });
