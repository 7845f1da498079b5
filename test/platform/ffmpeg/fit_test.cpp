// A picture keeps its shape in the window: fitted whole with its aspect ratio (the
// sample aspect ratio included), black bars around it, stretched only when asked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "damaged_clip.h"
#include "fake_player.h"
#include "messages.h"

namespace dax::test {
namespace {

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

// The bars stay black for every source and window size: a white picture, and every pixel
// more than one away from where the fit puts it is opaque black (the one-pixel slack is
// the rounding of its edges); the picture's inside is white.
struct Bars {
  const char *name;
  int src_w, src_h, sar_num, sar_den;
  uint32_t width, height;
};

void PrintTo(const Bars &b, std::ostream *os) { *os << b.name; }

const Bars kBars[] = {
    {"pal_300_wide_in_320x240", 720, 576, 1, 1, 320, 240},
    {"pal_300_wide_in_400x240", 720, 576, 1, 1, 400, 240},
    {"pal_in_portrait_240x320", 720, 576, 1, 1, 240, 320},
    {"hd_in_320x240", 1920, 1080, 1, 1, 320, 240},
    {"vga_in_400x240", 640, 480, 1, 1, 400, 240},
    {"qcif_in_odd_333x201", 176, 144, 1, 1, 333, 201},
    {"anamorphic_pal_in_320x240", 720, 576, 16, 15, 320, 240},
    {"small_in_wide_64x24", 320, 240, 1, 1, 64, 24},
};

class BarsTest : public testing::TestWithParam<Bars> {};

TEST_P(BarsTest, StayBlack) {
  const Bars &b = GetParam();
  std::string clip = testing::TempDir() + "bars_" + b.name + "_" + std::to_string(getpid()) + ".mkv";
  ASSERT_TRUE(make_clip("-f lavfi -i color=c=white:size=" + std::to_string(b.src_w) + "x" + std::to_string(b.src_h) +
                            ":rate=10:duration=0.5 -vf setsar=" + std::to_string(b.sar_num) + "/" +
                            std::to_string(b.sar_den) + " -c:v mpeg4 -q:v 2",
                        clip));
  Rig rig(b.width, b.height);
  ASSERT_TRUE(rig.prepare(clip));
  rig.engine->seek_to(0);
  ASSERT_TRUE(rig.player.wait_for(kVideoSeekRender));
  const double aspect = double(b.src_w) * b.sar_num / (double(b.src_h) * b.sar_den);
  const int W = int(b.width), H = int(b.height);
  int pw = W, ph = H;
  if (aspect * H > W)
    ph = int(W / aspect + 0.5);
  else
    pw = int(H * aspect + 0.5);
  const int x0 = (W - pw) / 2, y0 = (H - ph) / 2;
  std::vector<uint8_t> px = rig.player.pixels();
  ASSERT_EQ(px.size(), size_t(W) * H * 4);
  int lit_in_bars = 0, first_x = -1, first_y = -1, dark_inside = 0;
  for (int y = 0; y < H; y++) {
    for (int x = 0; x < W; x++) {
      const uint8_t *p = &px[(size_t(y) * W + x) * 4];
      const bool bar = x < x0 - 1 || x > x0 + pw || y < y0 - 1 || y > y0 + ph;
      const bool inside = x >= x0 + 2 && x < x0 + pw - 2 && y >= y0 + 2 && y < y0 + ph - 2;
      if (bar && (p[0] | p[1] | p[2]) != 0) {
        if (lit_in_bars++ == 0) first_x = x, first_y = y;
      }
      if (bar) {
        EXPECT_EQ(p[3], 255) << "an opaque bar at " << x << "," << y;
      }
      if (inside && (p[0] < 200 || p[1] < 200 || p[2] < 200)) dark_inside++;
    }
  }
  EXPECT_EQ(lit_in_bars, 0) << "picture colour in the bars, first at " << first_x << "," << first_y << " (picture "
                            << pw << "x" << ph << " at " << x0 << "," << y0 << ")";
  EXPECT_EQ(dark_inside, 0) << "the picture's inside is white";
  unlink(clip.c_str());
}

INSTANTIATE_TEST_SUITE_P(Sizes, BarsTest, testing::ValuesIn(kBars),
                         [](const testing::TestParamInfo<Bars> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dax::test
