// Options set before prepare reach FFmpeg in their category, and those nobody knows are
// harmless: the clip still prepares and plays. The core's buffering and network options
// are parsed into what the engine and FFmpeg get.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_player.h"
#include "ffmpeg/options.h"
#include "daxplayer_props.h"
#include "messages.h"

namespace dax::test {
namespace {

struct OptionCase {
  const char *name;
  int category;
  const char *option, *value;
  int width, height;  // the size of the pictures drawn: the last video size posted
};

void PrintTo(const OptionCase &c, std::ostream *os) { *os << c.name; }

// video_only.mkv: 160x120 MPEG-4 part 2, whose decoder can decode at half size.
const OptionCase kCases[] = {
    {"decoder_option_reaches_the_decoder", 2, "lowres", "1", 80, 60},
    {"decoder_threads_option", 2, "threads", "1", 160, 120},
    {"unknown_decoder_option", 2, "no_such_option", "1", 160, 120},
    {"unknown_input_option", 1, "no_such_option", "1", 160, 120},
    {"category_nobody_reads", 3, "lowres", "1", 160, 120},
    {"core_option_with_a_bad_value", 4, "prepare_timeout", "soon", 160, 120},
    {"core_option_beyond_any_wait", 4, "prepare_timeout", "9223372036854775807", 160, 120},
};

class OptionTest : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionTest, PlaysWithTheOptionAppliedOrIgnored) {
  const OptionCase &c = GetParam();
  Rig rig(16, 12);
  rig.engine->set_option(c.category, c.option, c.value);
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  ASSERT_TRUE(rig.prepare(media("video_only.mkv")));
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  Msg last{};
  for (const Msg &m : rig.player.messages())
    if (m.what == kVideoSize) last = m;
  EXPECT_EQ(last.arg1, c.width);
  EXPECT_EQ(last.arg2, c.height);
  EXPECT_EQ(rig.player.count(kPrepared), 1);
  EXPECT_EQ(rig.player.frames_drawn(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Options, OptionTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OptionCase> &i) { return std::string(i.param.name); });

// The buffering and network options as the engine takes them: values in range are taken,
// others keep the default, and the read time-out and reconnects reach FFmpeg's input
// options, but never over what the script set itself.
struct NetOptionCase {
  const char *name;
  std::vector<std::pair<const char *, const char *>> core;    // core options set
  std::vector<std::pair<const char *, const char *>> format;  // FFmpeg's input options set
  const char *url;
  int64_t low, high, timeout, reconnect;
  std::vector<std::pair<std::string, std::string>> expect;  // input options FFmpeg gets
  int64_t silence_ms;
};

void PrintTo(const NetOptionCase &c, std::ostream *os) { *os << c.name; }

const NetOptionCase kNetCases[] = {
    {"defaults_over_http",
     {},
     {},
     "http://127.0.0.1/a.mp4",
     1000,
     5000,
     10000,
     2,
     {{"rw_timeout", "10000000"},
      {"reconnect", "1"},
      {"reconnect_on_network_error", "1"},
      {"reconnect_delay_max", "1"}},
     31000},
    {"a_file_gets_the_time_out_alone", {}, {}, "/tmp/a.mp4", 1000, 5000, 10000, 2, {{"rw_timeout", "10000000"}}, 31000},
    {"marks_and_reconnects_taken",
     {{"buffer_low_ms", "200"}, {"buffer_high_ms", "800"}, {"read_timeout", "500"}, {"reconnect", "3"}},
     {},
     "https://h/a.mp4",
     200,
     800,
     500,
     3,
     {{"rw_timeout", "500000"}, {"reconnect", "1"}, {"reconnect_on_network_error", "1"}, {"reconnect_delay_max", "3"}},
     2000 + 4000},
    {"bad_values_keep_the_defaults",
     {{"buffer_low_ms", "-1"}, {"buffer_high_ms", "lots"}, {"reconnect", "11"}, {"read_timeout", ""}},
     {},
     "/tmp/a.mp4",
     1000,
     5000,
     10000,
     2,
     {{"rw_timeout", "10000000"}},
     31000},
    {"no_time_out_no_reconnect",
     {{"read_timeout", "0"}, {"reconnect", "0"}},
     {},
     "http://h/a.mp4",
     1000,
     5000,
     0,
     0,
     {},
     0},
    {"the_scripts_own_ffmpeg_options_stand",
     {},
     {{"rw_timeout", "42"}, {"reconnect", "0"}},
     "http://h/a.mp4",
     1000,
     5000,
     10000,
     2,
     {{"rw_timeout", "42"}, {"reconnect", "0"}, {"reconnect_on_network_error", "1"}, {"reconnect_delay_max", "1"}},
     31000},
};

class NetOptionTest : public testing::TestWithParam<NetOptionCase> {};

TEST_P(NetOptionTest, ReachTheEngineAndFfmpeg) {
  const NetOptionCase &c = GetParam();
  ff::Settings s;
  s.url = c.url;
  for (const auto &[name, value] : c.format) ff::apply_option(&s, ff::kOptCategoryFormat, name, value);
  for (const auto &[name, value] : c.core) ff::apply_option(&s, ff::kOptCategoryPlayer, name, value);
  EXPECT_EQ(s.buffer_low_ms, c.low);
  EXPECT_EQ(s.buffer_high_ms, c.high);
  EXPECT_EQ(s.read_timeout_ms, c.timeout);
  EXPECT_EQ(s.reconnect, c.reconnect);
  ff::Options expect(c.expect.begin(), c.expect.end());
  EXPECT_EQ(ff::input_options(s), expect);
  EXPECT_EQ(ff::silence_limit_ms(s), c.silence_ms);
}

INSTANTIATE_TEST_SUITE_P(Options, NetOptionTest, testing::ValuesIn(kNetCases),
                         [](const testing::TestParamInfo<NetOptionCase> &i) { return std::string(i.param.name); });

// Each option's largest value (the longest wait or mark, the most reconnects) is taken as
// it is, not refused and left at the default.
TEST(PlayerOptions, TheLargestValueOfEachStands) {
  struct Largest {
    const char *name;
    int64_t ff::Settings::*field;
    int64_t value;
  };
  const Largest kLargest[] = {
      {"prepare_timeout", &ff::Settings::prepare_timeout_ms, ff::kMaxPrepareTimeoutMs},
      {"buffer_low_ms", &ff::Settings::buffer_low_ms, ff::kMaxBufferMs},
      {"buffer_high_ms", &ff::Settings::buffer_high_ms, ff::kMaxBufferMs},
      {"read_timeout", &ff::Settings::read_timeout_ms, ff::kMaxPrepareTimeoutMs},
      {"reconnect", &ff::Settings::reconnect, ff::kMaxReconnect},
  };
  for (const Largest &o : kLargest) {
    ff::Settings s;
    ff::apply_option(&s, ff::kOptCategoryPlayer, o.name, std::to_string(o.value).c_str());
    EXPECT_EQ(s.*o.field, o.value) << o.name;
  }
}

// How far the reader reads ahead: a local source by default only to its low mark, any
// other to 5 s; what the script sets stands, never below the low mark.
struct ReadAheadCase {
  const char *name;
  const char *url;
  std::vector<std::pair<std::string, std::string>> core;
  int64_t high;
};

const ReadAheadCase kReadAheadCases[] = {
    {"a_path", "/data/clip.mp4", {}, 1000},
    {"a_file_url", "file:///data/clip.mp4", {}, 1000},
    {"a_descriptor", "fd://7?offset=0&length=9", {}, 1000},
    {"http", "http://h/a.mp4", {}, 5000},
    {"hls", "https://h/master.m3u8", {}, 5000},
    {"a_pipe_can_stall", "pipe:0", {}, 5000},
    {"a_local_low_mark_above_the_default", "/data/clip.mp4", {{"buffer_low_ms", "3000"}}, 3000},
    {"the_scripts_high_mark_on_a_file", "/data/clip.mp4", {{"buffer_high_ms", "4000"}}, 4000},
    {"the_scripts_high_mark_below_its_low", "http://h/a.mp4", {{"buffer_high_ms", "100"}}, 1000},
};

class ReadAheadTest : public testing::TestWithParam<ReadAheadCase> {};

TEST_P(ReadAheadTest, HighMarkByTheSourceUnlessTheScriptSetsIt) {
  const ReadAheadCase &c = GetParam();
  ff::Settings s;
  s.url = c.url;
  for (const auto &[name, value] : c.core) ff::apply_option(&s, ff::kOptCategoryPlayer, name.c_str(), value.c_str());
  EXPECT_EQ(ff::buffer_high_ms(s), c.high);
}

INSTANTIATE_TEST_SUITE_P(Options, ReadAheadTest, testing::ValuesIn(kReadAheadCases),
                         [](const testing::TestParamInfo<ReadAheadCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dax::test
