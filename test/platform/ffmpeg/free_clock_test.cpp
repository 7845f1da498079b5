// Clips whose audio stops before the pictures do: it ends a second early, or has a gap of
// a second. The pictures must play on at their own pace to the end and completion must
// come; after a gap the audio must be heard again with its own pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "fake_player.h"
#include "daxplayer_props.h"
#include "messages.h"

namespace dax::test {
namespace {

using namespace std::chrono_literals;

constexpr double kSpeed = 2;
// The clips' pictures: 3 s at 25 fps.
constexpr uint64_t kPictures = 75;
constexpr int64_t kPictureMs = 40;
constexpr double kFramesPerMs = 48.0;  // the audio output's rate, 48 kHz

struct EarlyEnd {
  const char *clip;
  const char *what;
};

void PrintTo(const EarlyEnd &e, std::ostream *os) { *os << e.clip; }

class AudioStopsEarly : public testing::TestWithParam<EarlyEnd> {};

TEST_P(AudioStopsEarly, PicturesPlayOnToTheEndAndComplete) {
  Rig rig(16, 12);
  rig.engine->set_property_float(DAXP_PROP_SPEED, kSpeed);
  ASSERT_TRUE(rig.prepare(media(GetParam().clip)));
  int64_t duration = rig.engine->duration();
  auto began = std::chrono::steady_clock::now();
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted, 1, 60s))
      << GetParam().what << ": stalled at " << rig.engine->current_position() << " ms after "
      << rig.player.frames_drawn() << " pictures";
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  // For the record only: the clip's own length at this speed is the baseline.
  std::printf("%s: %lld ms of media completed in %lld ms at %gx\n", GetParam().clip, (long long)duration,
              (long long)took.count(), kSpeed);
  EXPECT_EQ(rig.player.count(kError), 0);
  EXPECT_EQ(rig.player.frames_drawn(), kPictures);
  EXPECT_EQ(rig.engine->current_position(), duration);
  EXPECT_GT(rig.engine->get_property_int64(DAXP_PROP_AUDIO_FRAMES_RENDERED, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Clips, AudioStopsEarly,
                         testing::Values(EarlyEnd{"audio_short.mp4", "audio ends 1 s early"},
                                         EarlyEnd{"audio_short.ts", "audio ends 1 s early"},
                                         EarlyEnd{"audio_gap.mkv", "audio has a 1 s gap"}),
                         [](const testing::TestParamInfo<EarlyEnd> &i) {
                           std::string s = i.param.clip;
                           for (char &c : s)
                             if (c == '.') c = '_';
                           return s;
                         });

// The audio output's played frames at each picture tell what was heard while it showed:
// nothing while the gap's pictures show (1.0 s to 2.0 s), and the audio after the gap
// under the pictures after it. Audio written as soon as it is read would play under the
// gap's pictures. An output that renders late on a busy machine only shifts what is
// heard later, by less than the bounds allow.
TEST(AudioGap, IsSilentUnderItsPicturesAndResumesWithThem) {
  Rig rig(16, 12);
  rig.engine->set_property_float(DAXP_PROP_SPEED, kSpeed);
  ASSERT_TRUE(rig.prepare(media("audio_gap.mkv")));
  rig.player.watch_audio(uint32_t(rig.engine->get_property_int64(DAXP_PROP_AUDIO_OUTPUT, 0)));
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted, 1, 60s)) << "stalled at " << rig.engine->current_position() << " ms";
  std::vector<uint64_t> played = rig.player.audio_played_at_draws();
  ASSERT_EQ(played.size(), kPictures);
  auto heard_between = [&](int64_t from_ms, int64_t to_ms) {
    return double(played[size_t(to_ms / kPictureMs)] - played[size_t(from_ms / kPictureMs)]) / kFramesPerMs;
  };
  EXPECT_LT(heard_between(1200, 1880), 100) << "ms of audio heard under the gap's pictures";
  EXPECT_GT(heard_between(2040, 2960), 500) << "ms of audio heard under the 920 ms of pictures after the gap";
}

// A paused seek past the audio's end shows the landing's picture and stands there: no
// audio follows it, so nothing more is shown until playing, which then goes on from the
// landing to the end at its pace. Running on would show the pictures up to the end,
// unpaced, and tell the audio's rendering start there.
TEST(AudioEnded, APausedSeekPastItStandsOnTheLandingsPicture) {
  Rig rig(16, 12);
  ASSERT_TRUE(rig.prepare(media("audio_short.mp4")));
  rig.engine->seek_to(2500);
  ASSERT_TRUE(rig.player.wait_for(kSeekComplete));
  // A bound only for catching the fault: an engine that stands never posts it.
  EXPECT_FALSE(rig.player.wait_for(kAudioSeekRender, 1, 2s)) << "ran on to the end";
  EXPECT_EQ(rig.player.frames_drawn(), 1u);
  EXPECT_EQ(rig.engine->current_position(), 2520);  // the first picture at or after 2.5 s
  rig.engine->set_property_float(DAXP_PROP_SPEED, kSpeed);
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted, 1, 60s)) << "stalled at " << rig.engine->current_position() << " ms";
  EXPECT_EQ(rig.player.frames_drawn(), kPictures - 2520 / kPictureMs);  // the landing to the last
}

}  // namespace
}  // namespace dax::test
