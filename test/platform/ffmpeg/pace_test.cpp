// Pacing against timestamps that lie: a frame that claims to be due hours from now, in a
// clip of two seconds, must neither stall playback nor move the position past the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "damaged_clip.h"
#include "fake_player.h"
#include "ffmpeg/clock.h"
#include "daxplayer_props.h"
#include "messages.h"

namespace dax::test {
namespace {

using namespace std::chrono_literals;

// 2 s of video at 10 fps, with or without a tone; the tenth frame (0.9 s) gets the
// damaged timestamp.
constexpr const char *kVideo = "-f lavfi -i testsrc2=size=160x120:rate=10:duration=2 -g 5 ";
constexpr const char *kWithTone =
    "-f lavfi -i testsrc2=size=160x120:rate=10:duration=2 "
    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -g 5 -c:a aac ";
constexpr int kFrames = 20;

struct Damage {
  const char *name;
  const char *ext;
  std::string encode;
  std::function<bool(const std::string &)> apply;
};

const Damage kDamages[] = {
    {"flv_tag_claims_an_hour", "flv", std::string(kVideo) + "-c:v flv1",
     [](const std::string &p) { return flv_set_video_tag_time(p, 9, 3600000); }},
    {"flv_tag_claims_a_minute", "flv", std::string(kVideo) + "-c:v flv1",
     [](const std::string &p) { return flv_set_video_tag_time(p, 9, 60000); }},
    {"ts_pts_top_bit_flipped", "ts", std::string(kVideo) + "-c:v mpeg4 -bf 0",
     [](const std::string &p) { return ts_flip_pts_bit(p, 9, 32); }},
    {"ts_pts_bit_28_flipped", "ts", std::string(kVideo) + "-c:v mpeg4 -bf 0",
     [](const std::string &p) { return ts_flip_pts_bit(p, 9, 28); }},
    // With a tone the pictures follow the audio heard, which never reaches an hour.
    {"flv_with_audio_tag_claims_an_hour", "flv", std::string(kWithTone) + "-c:v flv1",
     [](const std::string &p) { return flv_set_video_tag_time(p, 9, 3600000); }},
};

void PrintTo(const Damage &d, std::ostream *os) { *os << d.name; }

class DamagedTimestamp : public testing::TestWithParam<Damage> {};

TEST_P(DamagedTimestamp, PlaysOnAtItsPaceAndCompletesAtTheEnd) {
  const Damage &d = GetParam();
  std::string clip = testing::TempDir() + "damaged_" + d.name + "_" + std::to_string(getpid()) + "." + d.ext;
  ASSERT_TRUE(make_clip(d.encode, clip));
  ASSERT_TRUE(d.apply(clip));

  Rig rig(16, 12);
  rig.engine->set_property_float(DAXP_PROP_SPEED, 4);
  ASSERT_TRUE(rig.prepare(clip));
  int64_t duration = rig.engine->duration();
  EXPECT_NEAR(duration, 2000, 50);  // AAC adds its priming
  auto began = std::chrono::steady_clock::now();
  rig.engine->start();
  int64_t highest = 0;
  while (rig.player.count(kCompleted) == 0 && std::chrono::steady_clock::now() - began < 60s) {
    highest = std::max(highest, rig.engine->current_position());
    std::this_thread::sleep_for(5ms);
  }
  auto took = std::chrono::steady_clock::now() - began;
  ASSERT_EQ(rig.player.count(kCompleted), 1) << "stalled at " << rig.engine->current_position() << " ms";
  EXPECT_EQ(rig.player.count(kError), 0);
  EXPECT_LE(highest, duration);
  EXPECT_EQ(rig.engine->current_position(), duration);
  EXPECT_EQ(rig.player.frames_drawn(), uint64_t(kFrames));
  // Still paced around the damage: 2 s at 4x is half a second, less the first frame's wait.
  EXPECT_GE(took, 400ms);
  unlink(clip.c_str());
}

INSTANTIATE_TEST_SUITE_P(Clips, DamagedTimestamp, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage> &i) { return std::string(i.param.name); });

// The pace clock's own account of a damaged stamp: the frame that lies, and the frame
// after it, cost no more than one frame's wait each, however far the lie reaches. Each due
// time is taken against the clock read right after, so a busy machine only shortens it.
struct Lie {
  const char *name;
  int64_t damaged_ms;
};

void PrintTo(const Lie &l, std::ostream *os) { *os << l.name; }

class PaceClockLie : public testing::TestWithParam<Lie> {};

TEST_P(PaceClockLie, CostsAtMostAFramesWait) {
  constexpr float kSpeed = 4;
  constexpr int64_t kFrameMs = 100;
  const auto frame_wait = std::chrono::milliseconds(int64_t(kFrameMs / kSpeed));
  ff::PaceClock clock;
  const int64_t max_gap = ff::PaceClock::max_gap_for(2000);
  for (int64_t pts = 0; pts < 900; pts += kFrameMs) (void)clock.due(pts, kSpeed, max_gap);
  const int64_t stamps[] = {GetParam().damaged_ms, 1000, 1100};
  for (int64_t pts : stamps) {
    auto wait = clock.due(pts, kSpeed, max_gap) - std::chrono::steady_clock::now();
    EXPECT_LE(wait, frame_wait) << "the frame stamped " << pts << " ms waits "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Stamps, PaceClockLie,
                         testing::Values(Lie{"an_hour_ahead", 3600000}, Lie{"a_minute_ahead", 60000},
                                         Lie{"just_past_the_bound", 900 + 2001}, Lie{"an_hour_back", -3600000}),
                         [](const testing::TestParamInfo<Lie> &i) { return std::string(i.param.name); });

// A speed far below real time holds each frame for ages; the clip may not rush through,
// whether the pace clock or the audio output times it.
struct Tiny {
  const char *clip;
  float speed;
  uint64_t frames;  // in the whole clip
};

void PrintTo(const Tiny &t, std::ostream *os) { *os << t.clip << " at " << t.speed; }

class TinySpeed : public testing::TestWithParam<Tiny> {};

TEST_P(TinySpeed, HoldsTheFirstFrameAndStillAnswersTheControls) {
  const Tiny &t = GetParam();
  Rig rig(16, 12);
  rig.engine->set_property_float(DAXP_PROP_SPEED, t.speed);
  ASSERT_TRUE(rig.prepare(media(t.clip)));
  rig.engine->start();
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(rig.player.frames_drawn(), 1u);
  EXPECT_EQ(rig.player.count(kCompleted), 0);
  EXPECT_LT(rig.engine->current_position(), 200);
  EXPECT_TRUE(rig.engine->is_playing());
  // A frame waiting at the tiny pace is due anew at the next.
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  ASSERT_TRUE(rig.player.wait_for(kCompleted))
      << "drawn " << rig.player.frames_drawn() << " at " << rig.engine->current_position() << " ms";
  EXPECT_EQ(rig.player.frames_drawn(), t.frames);
}

INSTANTIATE_TEST_SUITE_P(Speeds, TinySpeed,
                         testing::Values(Tiny{"video_only.mkv", 1e-3f, 10}, Tiny{"video_only.mkv", 1e-12f, 10},
                                         Tiny{"video_only.mkv", 1e-30f, 10}, Tiny{"video_only.mkv", 1e-45f, 10},
                                         Tiny{"sample.mp4", 1e-3f, 75}, Tiny{"sample.mp4", 1e-12f, 75},
                                         Tiny{"sample.mp4", 1e-45f, 75}));

}  // namespace
// An audio frame longer than the audio output holds (FLAC allows 65535 samples, 1.5 s)
// can never find room for itself whole: it must go in parts, not wait for ever.
TEST(LongAudioFrame, PlaysInPartsToTheEnd) {
  std::string clip = testing::TempDir() + "long_frame_" + std::to_string(getpid()) + ".flac";
  ASSERT_TRUE(
      make_clip("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:a flac -frame_size 65535", clip));
  Rig rig(16, 12);
  rig.engine->set_property_float(DAXP_PROP_SPEED, 4);
  ASSERT_TRUE(rig.prepare(clip));
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted)) << "stalled at " << rig.engine->current_position() << " ms";
  EXPECT_EQ(rig.player.count(kError), 0);
  unlink(clip.c_str());
}

}  // namespace dax::test
