// A stream whose display matrix turns it is shown turned as FFmpeg shows it, fitted into
// the window, with the turn reported (the rotation message and property) and the size an
// app lays out (the turned one). The clips carry a red box in the stored top-left corner;
// where it lands in the window tells the turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daxplayer_props.h"
#include "fake_player.h"
#include "ffmpeg/video_out.h"
#include "messages.h"

extern "C" {
#include <libavutil/display.h>
}

namespace dax::test {
namespace {

using ff::Orientation;
using ff::orientation_of_matrix;

enum Corner { kTopLeft, kTopRight, kBottomRight, kBottomLeft };

struct Turn {
  const char *name;
  const char *clip;
  int degrees;           // clockwise, as FFmpeg shows the clip
  int shown_w, shown_h;  // the size the app lays out
  int x, y, w, h;        // the picture's place in the 320x240 window
  Corner red;            // where the stored top-left corner lands
};

void PrintTo(const Turn &t, std::ostream *os) { *os << t.name; }

// FFmpeg shows a clip tagged rotate=N turned N degrees counterclockwise.
const Turn kTurns[] = {
    {"upright", "corner.mp4", 0, 320, 240, 0, 0, 320, 240, kTopLeft},
    {"tag_90", "corner_rot90.mp4", 270, 240, 320, 70, 0, 180, 240, kBottomLeft},
    {"tag_180", "corner_rot180.mp4", 180, 320, 240, 0, 0, 320, 240, kBottomRight},
    {"tag_270", "corner_rot270.mp4", 90, 240, 320, 70, 0, 180, 240, kTopRight},
};

class RotationTest : public testing::TestWithParam<Turn> {};

TEST_P(RotationTest, ShownTurnedAndReported) {
  const Turn &t = GetParam();
  Rig rig(320, 240);
  ASSERT_TRUE(rig.prepare(media(t.clip)));
  EXPECT_EQ(rig.engine->get_property_int64(DAXP_PROP_ROTATION, -1), t.degrees);

  // The turn comes once, before the size it turns; no turn, no message.
  std::vector<Msg> got = rig.player.messages();
  int turn_at = -1, size_at = -1, prepared_at = -1;
  for (size_t i = 0; i < got.size(); i++) {
    if (got[i].what == kVideoRotation) {
      EXPECT_EQ(turn_at, -1) << "one rotation message";
      turn_at = int(i);
      EXPECT_EQ(got[i].arg1, t.degrees);
    }
    if (got[i].what == kVideoSize && size_at == -1) {
      size_at = int(i);
      EXPECT_EQ(got[i].arg1, t.shown_w);
      EXPECT_EQ(got[i].arg2, t.shown_h);
    }
    if (got[i].what == kPrepared) prepared_at = int(i);
  }
  ASSERT_GE(size_at, 0);
  if (t.degrees == 0) {
    EXPECT_EQ(turn_at, -1);
  } else {
    ASSERT_GE(turn_at, 0);
    EXPECT_LT(turn_at, size_at);
    EXPECT_LT(turn_at, prepared_at);
  }

  rig.engine->seek_to(100);
  ASSERT_TRUE(rig.player.wait_for(kVideoSeekRender));
  EXPECT_EQ(rig.player.count(kVideoSize), 1) << "the first picture keeps the size reported";
  EXPECT_EQ(rig.player.count(kVideoRotation), t.degrees == 0 ? 0 : 1);

  // Probes 10 pixels inside each corner of the picture, clockwise from the top left.
  const int in = 10;
  const int cx[4] = {t.x + in, t.x + t.w - 1 - in, t.x + t.w - 1 - in, t.x + in};
  const int cy[4] = {t.y + in, t.y + in, t.y + t.h - 1 - in, t.y + t.h - 1 - in};
  for (int c = 0; c < 4; c++) {
    std::vector<uint8_t> px = rig.player.pixel(uint32_t(cx[c]), uint32_t(cy[c]));
    ASSERT_EQ(px.size(), 4u);
    if (c == t.red) {
      EXPECT_GT(px[0], 200) << "red expected at corner " << c;
      EXPECT_LT(px[1], 60) << "red expected at corner " << c;
    } else {
      for (int ch = 0; ch < 3; ch++) EXPECT_NEAR(px[ch], 128, 24) << "grey expected at corner " << c;
    }
  }
  // The bars beside a portrait picture stay black.
  if (t.x > 0) {
    for (uint32_t x : {uint32_t(t.x / 2), uint32_t(t.x + t.w + t.x / 2)}) {
      std::vector<uint8_t> px = rig.player.pixel(x, 120);
      ASSERT_EQ(px.size(), 4u);
      EXPECT_EQ(px[0] + px[1] + px[2], 0) << "bar at " << x;
      EXPECT_EQ(px[3], 255);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, RotationTest, testing::ValuesIn(kTurns),
                         [](const testing::TestParamInfo<Turn> &i) { return std::string(i.param.name); });

// The matrix itself: the clockwise turn av_display_rotation_set makes reads back snapped to
// quarter turns, and a mirror is found. Mirrors are checked where their order with the turn cannot matter.
struct Matrix {
  double cw;  // as av_display_rotation_set takes it
  bool mirrored;
  Orientation want;
};

TEST(DisplayMatrix, ReadsQuarterTurnsAndMirrors) {
  const Matrix kMatrices[] = {
      {0, false, {0, false}},      {90, false, {90, false}}, {-90, false, {270, false}}, {180, false, {180, false}},
      {-180, false, {180, false}}, {88, false, {90, false}}, {0, true, {0, true}},       {180, true, {180, true}},
  };
  for (const Matrix &m : kMatrices) {
    int32_t matrix[9];
    av_display_rotation_set(matrix, m.cw);
    if (m.mirrored) av_display_matrix_flip(matrix, 1, 0);
    Orientation o = orientation_of_matrix(matrix);
    EXPECT_EQ(o.rotation, m.want.rotation) << m.cw << (m.mirrored ? " mirrored" : "");
    EXPECT_EQ(o.hflip, m.want.hflip) << m.cw << (m.mirrored ? " mirrored" : "");
  }
  int32_t zero[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(orientation_of_matrix(zero).rotation, 0) << "a degenerate matrix shows the picture as stored";
}

}  // namespace
}  // namespace dax::test
