// A picture keeps its shape in the window: fitted whole with its aspect ratio (the
// sample aspect ratio included), black bars around it, stretched only when asked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "damaged_clip.h"
#include "fake_player.h"

namespace dax::test {
namespace {

constexpr int kVideoSeekRender = 410;
constexpr int kPlayer = 4;

// SMPTE bars: the top band begins with 75% grey at the left and ends with 75% blue at
// the right; the window's pixels are probed on a row inside the picture.
enum Expect { kBar, kGrey, kBlue };

struct Probe {
  uint32_t x, y;
  Expect want;
};

struct Fit {
  const char *name;
  const char *clip;  // "sample.mp4" from media/, or bars the test makes with this SAR
  const char *sar;
  uint32_t width, height;
  const char *fit;  // the core option, or null for the default
  std::vector<Probe> probes;
};

void PrintTo(const Fit &f, std::ostream *os) { *os << f.name; }

const Fit kFits[] = {
    // 4:3 into 64x24: a 32x24 picture between bars 16 wide.
    {"wide_window_bars_left_and_right",
     "sample.mp4",
     nullptr,
     64,
     24,
     nullptr,
     {{2, 4, kBar}, {14, 4, kBar}, {18, 4, kGrey}, {45, 4, kBlue}, {50, 4, kBar}, {62, 20, kBar}}},
    // 4:3 into 32x48: a 32x24 picture between bars 12 high.
    {"tall_window_bars_above_and_below",
     "sample.mp4",
     nullptr,
     32,
     48,
     nullptr,
     {{2, 2, kBar}, {2, 10, kBar}, {2, 14, kGrey}, {30, 14, kBlue}, {2, 38, kBar}, {30, 46, kBar}}},
    // 160x120 at SAR 2:1 shows as 8:3: into 64x48 a 64x24 picture between bars 12 high.
    {"sample_aspect_ratio_counts",
     nullptr,
     "2/1",
     64,
     48,
     nullptr,
     {{2, 2, kBar}, {2, 10, kBar}, {2, 14, kGrey}, {62, 14, kBlue}, {30, 40, kBar}}},
    {"stretch_when_asked", "sample.mp4", nullptr, 64, 24, "stretch", {{2, 4, kGrey}, {62, 4, kBlue}}},
    {"contain_named_as_the_default", "sample.mp4", nullptr, 64, 24, "contain", {{2, 4, kBar}, {18, 4, kGrey}}},
};

class FitTest : public testing::TestWithParam<Fit> {};

TEST_P(FitTest, PictureKeepsItsShape) {
  const Fit &f = GetParam();
  std::string clip = f.clip ? media(f.clip) : testing::TempDir() + "bars_sar_" + std::to_string(getpid()) + ".mkv";
  if (f.clip == nullptr) {
    ASSERT_TRUE(make_clip(
        std::string("-f lavfi -i smptebars=size=160x120:rate=10:duration=1 -vf setsar=") + f.sar + " -c:v mpeg4 -q:v 2",
        clip));
  }
  Rig rig(f.width, f.height);
  if (f.fit) rig.engine->set_option(kPlayer, "fit", f.fit);
  ASSERT_TRUE(rig.prepare(clip));
  rig.engine->seek_to(100);
  ASSERT_TRUE(rig.player.wait_for(kVideoSeekRender));
  for (const Probe &p : f.probes) {
    std::vector<uint8_t> px = rig.player.pixel(p.x, p.y);
    ASSERT_EQ(px.size(), 4u);
    EXPECT_EQ(px[3], 255) << p.x << "," << p.y;
    switch (p.want) {
      case kBar:
        EXPECT_EQ(px[0] + px[1] + px[2], 0) << "no bar at " << p.x << "," << p.y;
        break;
      case kGrey:
        for (int ch = 0; ch < 3; ch++) EXPECT_NEAR(px[ch], 191, 16) << "not grey at " << p.x << "," << p.y;
        break;
      case kBlue:
        EXPECT_LT(px[0], 24) << p.x << "," << p.y;
        EXPECT_LT(px[1], 24) << p.x << "," << p.y;
        EXPECT_NEAR(px[2], 191, 16) << "not blue at " << p.x << "," << p.y;
        break;
    }
  }
  if (f.clip == nullptr) unlink(clip.c_str());
}

INSTANTIATE_TEST_SUITE_P(Windows, FitTest, testing::ValuesIn(kFits),
                         [](const testing::TestParamInfo<Fit> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dax::test
