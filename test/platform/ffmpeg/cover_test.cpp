// The sound starts whole, whatever the pictures do first: the audio output renders its
// first period only once it holds one. An MP3 with a cover picture (APIC, decoded before
// the first sound) started with a part-silent first period, a 9 ms gap. Judged by the
// output's own period records, four plays: its first period with sound has no silence
// in it. The cover is a still: shown once, described as a cover, with no frame rate.
//
// A seek, before the first play or while playing, lands with the cover in the window:
// FFmpeg gives the cover again after every seek, stamped where the seek landed or at the
// stream's start, and an exact seek took it for a picture before its target and dropped
// it. The window stayed empty while the sound played, and the seek's pre-roll, waiting
// for a picture that never came, decoded the rest of the clip before the seek completed.
// A cover has no key frames to seek by: every mode lands where it was asked.
#include <gtest/gtest.h>

#include <dax_audio/audio_out.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "damaged_clip.h"
#include "fake_player.h"
#include "daxplayer_props.h"
#include "messages.h"
#include "picture_match.h"

namespace dax::test {
namespace {

using namespace std::chrono_literals;

TEST(CoverPicture, AStillShownOnceAndTheSoundStartsWhole) {
  const std::string clip = testing::TempDir() + "cover_" + std::to_string(getpid()) + ".mp3";
  ASSERT_TRUE(make_clip(
      "-f lavfi -i sine=f=440:d=1.5:sample_rate=44100 -f lavfi -i color=red:s=600x600:d=0.04 -map 0:a -map 1:v "
      "-c:a libmp3lame -c:v mjpeg -frames:v 1 -disposition:v attached_pic -id3v2_version 3",
      clip));
  for (int play = 0; play < 4; play++) {
    SCOPED_TRACE("play " + std::to_string(play));
    Rig rig(64, 64);
    ASSERT_TRUE(rig.prepare(clip));
    DaxAudioOut *out = dax_audio_find(uint32_t(rig.engine->get_property_int64(DAXP_PROP_AUDIO_OUTPUT, 0)));
    ASSERT_NE(out, nullptr);
    rig.engine->set_property_int64(DAXP_PROP_STREAM_CURSOR, 1);  // the cover's stream
    ASSERT_NE(rig.engine->video_codec_info(), nullptr);
    EXPECT_NE(std::string(rig.engine->video_codec_info()).find("cover picture"), std::string::npos)
        << rig.engine->video_codec_info();
    EXPECT_EQ(rig.engine->get_property_int64(DAXP_PROP_STREAM_FRAME_RATE, -1), 0);
    rig.engine->start();
    ASSERT_TRUE(rig.player.wait_for(kCompleted, 1, 60s));
    std::vector<DaxAudioPeriod> periods(4096);
    const long n = dax_audio_read_periods(out, 0, periods.data(), periods.size());
    dax_audio_release(out);
    ASSERT_GT(n, 0);
    long first = 0;
    while (first < n && periods[size_t(first)].silent >= periods[size_t(first)].frames) first++;
    ASSERT_LT(first, n) << "no sound";
    EXPECT_EQ(periods[size_t(first)].silent, 0u) << "the first period with sound is part silent";
    EXPECT_EQ(rig.player.frames_drawn(), 1u) << "the cover, once";
  }
  unlink(clip.c_str());
}

// A clip of 6 s of a tone with a cover of a test pattern at `clip`: an MP3 (a JPEG in
// APIC) or an M4A (a PNG in covr); false when it cannot be made.
bool make_cover_clip(const std::string &clip, bool mp3) {
  const std::string audio = mp3 ? "-c:a libmp3lame -id3v2_version 3" : "-c:a aac";
  const std::string picture = mp3 ? "-c:v mjpeg -q:v 2" : "-c:v png";
  return make_clip(
      "-f lavfi -i sine=f=440:d=6:sample_rate=44100 -f lavfi -i testsrc=s=96x96:d=0.04 -map 0:a -map 1:v "
      "-frames:v 1 -disposition:v attached_pic " +
          audio + " " + picture,
      clip);
}

struct CoverSeek {
  const char *name;
  const char *ext;
  int mode;
  bool playing;  // at the first sound, the cover not drawn yet; else before the first play
};

void PrintTo(const CoverSeek &c, std::ostream *os) { *os << c.name; }

const CoverSeek kCoverSeeks[] = {
    {"mp3_closest_before_play", "mp3", DAXP_SEEK_CLOSEST, false},
    {"mp3_prev_before_play", "mp3", DAXP_SEEK_PREV_SYNC, false},
    {"m4a_closest_before_play", "m4a", DAXP_SEEK_CLOSEST, false},
    {"m4a_prev_before_play", "m4a", DAXP_SEEK_PREV_SYNC, false},
    {"m4a_next_before_play", "m4a", DAXP_SEEK_NEXT_SYNC, false},
    {"mp3_closest_playing", "mp3", DAXP_SEEK_CLOSEST, true},
    {"m4a_closest_playing", "m4a", DAXP_SEEK_CLOSEST, true},
};

class CoverSeekTest : public testing::TestWithParam<CoverSeek> {};

TEST_P(CoverSeekTest, LandsWhereAskedWithTheCoverShown) {
  const CoverSeek &c = GetParam();
  constexpr int64_t kTarget = 4500;
  // About the frames an MP3 or AAC decoder gives in half a second: the rest of the clip
  // after the target is three times that.
  constexpr int64_t kHalfSecondOfFrames = 22;
  const std::string clip = testing::TempDir() + "cover_seek_" + c.name + "_" + std::to_string(getpid()) + "." + c.ext;
  ASSERT_TRUE(make_cover_clip(clip, std::string(c.ext) == "mp3"));
  Rig rig(48, 48);
  ASSERT_TRUE(rig.prepare(clip));
  rig.engine->set_property_int64(DAXP_PROP_SEEK_MODE, c.mode);
  // Each message notes (as its position) the frames decoded when it was posted, on the
  // engine's thread.
  rig.player.probe_position(
      [engine = rig.engine.get()] { return engine->get_property_int64(DAXP_PROP_FRAMES_DECODED, 0); });
  if (c.playing) {
    // The engine's thread stands in its post of the first sound while the seek is asked.
    rig.player.hold_at(kAudioRender);
    rig.engine->start();
    ASSERT_TRUE(rig.player.wait_for_held());
  }
  const int64_t decoded_before = rig.engine->get_property_int64(DAXP_PROP_FRAMES_DECODED, 0);
  rig.engine->seek_to(kTarget);
  rig.player.release();
  ASSERT_TRUE(rig.player.wait_for(kSeekComplete));
  for (const Msg &m : rig.player.messages()) {
    if (m.what != kSeekComplete) continue;
    EXPECT_LT(m.position - decoded_before, kHalfSecondOfFrames) << "decoded on past the landing before completing";
    break;
  }
  if (!c.playing) {
    // Exactly there: a cover has no key frame to land on, and the sound lies there too.
    EXPECT_GE(rig.engine->current_position(), kTarget);
    EXPECT_LT(rig.engine->current_position(), kTarget + 30);
  }
  const Rgba want = ffmpeg_reference(clip, scale_chain(48, 48), 48, 48);
  ASSERT_FALSE(want.px.empty());
  EXPECT_GE(psnr(Rgba{48, 48, rig.player.pixels()}, want), kSameConversionDb) << "the cover, after the seek";
  if (!c.playing) rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  EXPECT_GE(psnr(Rgba{48, 48, rig.player.pixels()}, want), kSameConversionDb) << "the cover, as the sound played";
  unlink(clip.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, CoverSeekTest, testing::ValuesIn(kCoverSeeks),
                         [](const testing::TestParamInfo<CoverSeek> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dax::test
