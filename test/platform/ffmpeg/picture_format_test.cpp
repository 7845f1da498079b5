// Decoded pictures reach the window in whatever format the decoder gives: the ones a
// window buffer takes as they are, the others converted to the nearest. Either way the
// window shows the clip's colour. The clips are solid red in raw video, whose decoder
// hands out the stored format unchanged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "damaged_clip.h"
#include "fake_player.h"
#include "messages.h"

namespace dax::test {
namespace {

// Taken as they are: yuv420p, nv12, yuv420p10le, rgba; converted first: the others.
struct Format {
  const char *pix_fmt;
};

void PrintTo(const Format &f, std::ostream *os) { *os << f.pix_fmt; }

const Format kFormats[] = {{"yuv420p"}, {"nv12"},        {"yuv420p10le"}, {"rgba"},
                           {"yuv422p"}, {"yuv444p10le"}, {"rgb24"},       {"gray"}};

class PictureFormatTest : public testing::TestWithParam<Format> {};

TEST_P(PictureFormatTest, ShowsTheClipsColour) {
  const Format &f = GetParam();
  std::string clip = testing::TempDir() + "red_" + f.pix_fmt + "_" + std::to_string(getpid()) + ".nut";
  ASSERT_TRUE(make_clip(
      std::string("-f lavfi -i color=c=red:size=64x48:rate=10:duration=0.3 -pix_fmt ") + f.pix_fmt + " -c:v rawvideo",
      clip));
  Rig rig(32, 24);
  ASSERT_TRUE(rig.prepare(clip));
  ASSERT_NE(rig.engine->video_codec_info(), nullptr);
  EXPECT_NE(std::string(rig.engine->video_codec_info()).find(f.pix_fmt), std::string::npos)
      << "the decoder hands out " << rig.engine->video_codec_info();
  rig.engine->seek_to(0);
  ASSERT_TRUE(rig.player.wait_for(kVideoSeekRender));
  std::vector<uint8_t> px = rig.player.pixel(16, 12);
  ASSERT_EQ(px.size(), 4u);
  if (std::string(f.pix_fmt) == "gray") {
    // No colour to keep: the grey of red's luma.
    EXPECT_NEAR(px[0], px[1], 4);
    EXPECT_NEAR(px[0], 76, 16);
  } else {
    EXPECT_GT(px[0], 230);
    EXPECT_LT(px[1], 25);
    EXPECT_LT(px[2], 25);
  }
  EXPECT_EQ(px[3], 255);
  unlink(clip.c_str());
}

INSTANTIATE_TEST_SUITE_P(Decoded, PictureFormatTest, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<Format> &i) { return std::string(i.param.pix_fmt); });

}  // namespace
}  // namespace dax::test
