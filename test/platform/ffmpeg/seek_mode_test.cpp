// Seek modes of the FFmpeg engine on a clip whose key frames are known (one each second,
// each second a grey of its own): where each mode lands, that the position is the place
// reached, and that completion comes with that place's picture in the window.
#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

#include "damaged_clip.h"
#include "fake_player.h"
#include "daxplayer_props.h"
#include "messages.h"

namespace dax::test {
namespace {

using namespace std::chrono_literals;

// The clip's key frames sit a few milliseconds after each second (the muxer shifts the
// streams past the audio encoder's priming); a frame is 40 ms.
constexpr int64_t kKeySlack = 40;

// The red channel of the grey of second s of tracks.mkv (luma 30 + 40 s, limited range).
int grey_of_second(int s) { return int(((30 + 40 * s) - 16) * 255 / 219); }

struct SeekCase {
  const char *name;
  int mode;
  int64_t target;
  int64_t landing;  // where the position goes
  int second;       // whose picture is shown
};

const SeekCase kSeekCases[] = {
    {"closest_mid_gop", DAXP_SEEK_CLOSEST, 1500, 1500, 1},
    {"prev_mid_gop", DAXP_SEEK_PREV_SYNC, 1500, 1000, 1},
    {"next_mid_gop", DAXP_SEEK_NEXT_SYNC, 1500, 2000, 2},
    {"prev_late_in_gop", DAXP_SEEK_PREV_SYNC, 2500, 2000, 2},
    {"next_early_in_gop", DAXP_SEEK_NEXT_SYNC, 500, 1000, 1},
    {"prev_in_first_gop", DAXP_SEEK_PREV_SYNC, 300, 0, 0},
    {"next_after_last_key", DAXP_SEEK_NEXT_SYNC, 3500, 3000, 3},  // none follows: the last one
    {"closest_near_end", DAXP_SEEK_CLOSEST, 3900, 3900, 3},
};

class SeekModeTest : public testing::TestWithParam<SeekCase> {};

TEST_P(SeekModeTest, LandsWhereTheModeSaysWithThatPictureShown) {
  const SeekCase &c = GetParam();
  Rig rig;
  ASSERT_TRUE(rig.prepare(media("tracks.mkv")));
  rig.engine->set_property_int64(DAXP_PROP_SEEK_MODE, c.mode);
  EXPECT_EQ(rig.engine->get_property_int64(DAXP_PROP_SEEK_MODE, -1), c.mode);
  rig.engine->seek_to(c.target);
  ASSERT_TRUE(rig.player.wait_for(kSeekComplete));
  EXPECT_GE(rig.player.count(kVideoSeekRender), 1) << "complete before the picture";
  int64_t pos = rig.engine->current_position();
  if (c.mode == DAXP_SEEK_CLOSEST) {
    EXPECT_GE(pos, c.target);
    EXPECT_LT(pos, c.target + kKeySlack);
  } else {
    EXPECT_LE(std::llabs(pos - c.landing), kKeySlack) << "landed at " << pos;
  }
  EXPECT_NEAR(rig.player.pixel(32, 24)[0], grey_of_second(c.second), 12);
  EXPECT_FALSE(rig.engine->is_playing());
}

INSTANTIATE_TEST_SUITE_P(Table, SeekModeTest, testing::ValuesIn(kSeekCases),
                         [](const testing::TestParamInfo<SeekCase> &i) { return std::string(i.param.name); });

// The same clip in other containers: MP4 (an index of key frames) and MPEG-TS (none: the
// demuxer lands near the target and the first key frame after it is where playing goes).
struct ContainerCase {
  const char *ext;
  int mode;
  int64_t target;
  int second;  // of the key frame landed on
};

const ContainerCase kContainerCases[] = {
    {"mp4", DAXP_SEEK_PREV_SYNC, 1500, 1}, {"mp4", DAXP_SEEK_NEXT_SYNC, 1500, 2}, {"mp4", DAXP_SEEK_NEXT_SYNC, 2000, 2},
    {"mp4", DAXP_SEEK_PREV_SYNC, 2500, 2}, {"ts", DAXP_SEEK_PREV_SYNC, 2500, 2},  {"ts", DAXP_SEEK_NEXT_SYNC, 1500, 2},
    {"ts", DAXP_SEEK_PREV_SYNC, 300, 0},   {"ts", DAXP_SEEK_NEXT_SYNC, 3500, 3},
};

class SeekModeContainerTest : public testing::TestWithParam<ContainerCase> {};

TEST_P(SeekModeContainerTest, LandsOnAKeyFrameWithItsPictureShown) {
  const ContainerCase &c = GetParam();
  std::string clip = testing::TempDir() + "gop_" + std::to_string(getpid()) + "." + c.ext;
  ASSERT_TRUE(make_clip("-i '" + media("tracks.mkv") + "' -map 0:0 -map 0:1 -c copy", clip));
  Rig rig;
  ASSERT_TRUE(rig.prepare(clip));
  rig.engine->set_property_int64(DAXP_PROP_SEEK_MODE, c.mode);
  rig.engine->seek_to(c.target);
  ASSERT_TRUE(rig.player.wait_for(kSeekComplete));
  int64_t pos = rig.engine->current_position();
  // A key frame, a whole second from the start, give or take the streams' shift.
  EXPECT_LE(std::llabs(pos - 1000 * c.second), kKeySlack + 60) << "landed at " << pos;
  EXPECT_NEAR(rig.player.pixel(32, 24)[0], grey_of_second(c.second), 12);
  unlink(clip.c_str());
}

INSTANTIATE_TEST_SUITE_P(Containers, SeekModeContainerTest, testing::ValuesIn(kContainerCases),
                         [](const testing::TestParamInfo<ContainerCase> &i) {
                           return std::string(i.param.ext) +
                                  (i.param.mode == DAXP_SEEK_PREV_SYNC ? "_prev_" : "_next_") +
                                  std::to_string(i.param.target);
                         });

// An exact seek on H.264 with B-frames, some of which no other picture refers to: each
// frame a grey of its own (so the grey tells the frame), in groups of I or P then three B, the outer two of which
// no other picture refers to. The seek shows the
// target's own frame, and playing on draws every frame from there to the end. Flat greys
// come through a low quantiser exactly.
class ExactSeekBFramesTest : public testing::TestWithParam<int> {
 public:
  static constexpr int kFrames = 50;  // 2 s at 25 fps
  static std::string clip() {
    static const std::string path = [] {
      std::string out = testing::TempDir() + "bframes_" + std::to_string(getpid()) + ".mp4";
      make_clip(
          "-f lavfi -i 'color=c=gray:size=64x48:rate=25:duration=2,geq=lum=16+4*N:cb=128:cr=128' "
          "-c:v libx264 -preset veryfast -qp 8 -g 25 -x264-params bframes=3:b-adapt=0:b-pyramid=normal "
          "-pix_fmt yuv420p",
          out);
      return out;
    }();
    return path;
  }
};

TEST_P(ExactSeekBFramesTest, ShowsTheTargetsFrameAndEveryOneAfter) {
  const int frame = GetParam();
  Rig rig;
  ASSERT_TRUE(rig.prepare(clip()));
  rig.engine->set_property_int64(DAXP_PROP_SEEK_MODE, DAXP_SEEK_CLOSEST);
  rig.engine->seek_to(40 * frame - 20);  // between two frames: the later one is the first at or after
  ASSERT_TRUE(rig.player.wait_for(kSeekComplete));
  EXPECT_NEAR(rig.player.pixel(32, 24)[0], 4 * frame * 255 / 219, 2) << "frame " << frame;
  int64_t before = rig.engine->get_property_int64(DAXP_PROP_VIDEO_FRAMES_DRAWN, 0);
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  EXPECT_EQ(rig.engine->get_property_int64(DAXP_PROP_VIDEO_FRAMES_DRAWN, 0) - before, kFrames - frame - 1);
}

// 1 to 3 are the first group's B-frames and 4 its P; 26 to 29 the same in the next GOP.
INSTANTIATE_TEST_SUITE_P(Frames, ExactSeekBFramesTest, testing::Values(1, 2, 3, 4, 13, 26, 27, 28, 29, 48));

TEST(SeekMode, IsClosestByDefaultAndKeepsAValidModeOnly) {
  Rig rig;
  EXPECT_EQ(rig.engine->get_property_int64(DAXP_PROP_SEEK_MODE, -1), DAXP_SEEK_CLOSEST);
  rig.engine->set_property_int64(DAXP_PROP_SEEK_MODE, DAXP_SEEK_PREV_SYNC);
  for (int64_t bad : {int64_t(-1), int64_t(3), int64_t(1) << 40})
    rig.engine->set_property_int64(DAXP_PROP_SEEK_MODE, bad);
  EXPECT_EQ(rig.engine->get_property_int64(DAXP_PROP_SEEK_MODE, -1), DAXP_SEEK_PREV_SYNC);
}

// Playing on after a key-frame seek keeps going from the landing to the end.
TEST(SeekMode, PlayingOnFromAKeyFrameReachesTheEnd) {
  Rig rig;
  ASSERT_TRUE(rig.prepare(media("tracks.mkv")));
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  rig.engine->set_property_int64(DAXP_PROP_SEEK_MODE, DAXP_SEEK_NEXT_SYNC);
  rig.engine->start();
  rig.engine->seek_to(2100);
  ASSERT_TRUE(rig.player.wait_for(kSeekComplete));
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  // From the key frame near 3 s: a second of pictures, 25 of them.
  int64_t drawn = rig.engine->get_property_int64(DAXP_PROP_VIDEO_FRAMES_DRAWN, 0);
  EXPECT_GE(drawn, 25);
  EXPECT_EQ(rig.engine->current_position(), rig.engine->duration());
}

// A seek bar's drag: an exact seek decoding its way to a target late in a long group of
// pictures gives way, between two frames, to a newer seek, which lands without the older
// target's frames decoded; the older one still completes. The engine is held at its first
// decoded frame (on the way to the first target) while the second seek is asked for.
TEST(SeekMode, ANewerSeekTakesOverBeforeTheOlderTargetIsDecoded) {
  // 8 s at 25 fps with a single key frame: the first target is 190 frames from it.
  std::string clip = testing::TempDir() + "one_gop_" + std::to_string(getpid()) + ".mp4";
  ASSERT_TRUE(make_clip("-f lavfi -i testsrc=size=64x48:rate=25:duration=8 -c:v mpeg4 -g 1000 -bf 0", clip));
  Rig rig;
  ASSERT_TRUE(rig.prepare(clip));
  rig.player.hold_at(kVideoDecoded);
  rig.engine->seek_to(7600);
  bool held = rig.player.wait_for(kVideoDecoded);
  rig.engine->seek_to(400);
  rig.player.release();
  ASSERT_TRUE(held);
  ASSERT_TRUE(rig.player.wait_for(kSeekComplete, 2)) << "each seek completes";
  ASSERT_TRUE(rig.player.wait_for(kVideoSeekRender));
  int64_t decoded = rig.engine->get_property_int64(DAXP_PROP_FRAMES_DECODED, -1);
  // The second target is 10 frames from the key frame; the first would have cost 190.
  EXPECT_LT(decoded, 60) << "decoded on towards the first target";
  int64_t pos = rig.engine->current_position();
  EXPECT_GE(pos, 400);
  EXPECT_LT(pos, 400 + kKeySlack);
  EXPECT_EQ(rig.player.count(kVideoSeekRender), 1) << "the first seek's picture is never shown";
  unlink(clip.c_str());
}

}  // namespace
}  // namespace dax::test
