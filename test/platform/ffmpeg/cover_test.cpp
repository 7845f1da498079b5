// The sound starts whole, whatever the pictures do first: the audio output renders its
// first period only once it holds one. An MP3 with a cover picture (APIC, decoded before
// the first sound) started with a part-silent first period, a 9 ms gap. Judged by the
// output's own period records, four plays: its first period with sound has no silence
// in it. The cover is a still: shown once, described as a cover, with no frame rate.
#include <gtest/gtest.h>

#include <dax_audio/audio_out.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "damaged_clip.h"
#include "fake_player.h"
#include "daxplayer_props.h"
#include "messages.h"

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

}  // namespace
}  // namespace dax::test
