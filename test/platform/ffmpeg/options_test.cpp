// Options set before prepare reach FFmpeg in their category, and those nobody knows are
// harmless: the clip still prepares and plays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_player.h"
#include "ffmpeg_props.h"

namespace dax::test {
namespace {

constexpr int kPrepared = 200;
constexpr int kCompleted = 300;
constexpr int kVideoSize = 400;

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
  rig.engine->set_property_float(ff::kPropSpeed, 0);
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

}  // namespace
}  // namespace dax::test
