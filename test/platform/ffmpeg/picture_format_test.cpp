// Decoded pictures reach the window in whatever format the decoder gives: the ones a
// window buffer takes as they are, the others converted to the nearest. Either way the
// window shows the clip as FFmpeg does. The clips are solid red in raw video, whose
// decoder hands out the stored format unchanged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "damaged_clip.h"
#include "fake_player.h"
#include "messages.h"
#include "picture_match.h"

namespace dax::test {
namespace {

// Taken as they are: yuv420p, nv12, yuv420p10le, rgba, yuv422p, yuv444p10le; converted
// first: the others.
struct Format {
  const char *pix_fmt;
  // Grey is shown through 4:2:0 (neutral chroma), two roundings where FFmpeg makes one:
  // 45 dB from its decode.
  double min_db = kSameConversionDb;
};

void PrintTo(const Format &f, std::ostream *os) { *os << f.pix_fmt; }

const Format kFormats[] = {{"yuv420p"}, {"nv12"},        {"yuv420p10le"}, {"rgba"},
                           {"yuv422p"}, {"yuv444p10le"}, {"rgb24"},       {"gray", 40}};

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
  const Rgba shown{32, 24, rig.player.pixels()};
  EXPECT_GE(psnr(shown, ffmpeg_reference(clip, scale_chain(32, 24), 32, 24)), f.min_db);
  EXPECT_EQ(see_through(shown), 0u);
  unlink(clip.c_str());
}

INSTANTIATE_TEST_SUITE_P(Decoded, PictureFormatTest, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<Format> &i) { return std::string(i.param.pix_fmt); });

}  // namespace
}  // namespace dax::test
