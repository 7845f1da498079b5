// The streams of the FFmpeg engine on a clip of one video and two audio tracks (440 Hz
// "eng" mono 48 kHz, 1 kHz "fre" stereo 44.1 kHz): what the stream properties and the
// codec texts tell of each stream, and switching the audio track while playing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../audio_out_support.h"
#include "dax_audio/audio_out.h"
#include "fake_player.h"
#include "daxplayer_props.h"
#include "messages.h"

extern "C" {
#include <libavutil/error.h>
}

namespace dax::test {
namespace {

using namespace std::chrono_literals;

int64_t lang(const char *tag) {
  int64_t v = 0;
  for (int i = 0; tag[i] != '\0'; i++) v |= int64_t(uint8_t(tag[i])) << (8 * i);
  return v;
}

struct StreamCase {
  int cursor;
  int type, width, height, sample_rate, channels;
  int64_t frame_rate;
  const char *language;
  bool video_text;         // the video codec call describes it
  const char *audio_text;  // what the audio codec call gives
};

const StreamCase kStreams[] = {
    {0, DAXP_MEDIA_TYPE_VID, 64, 48, 0, 0, 25000, "", true, nullptr},
    {1, DAXP_MEDIA_TYPE_AUD, 0, 0, 48000, 1, 0, "eng", false, "aac, LC, 48000 Hz, mono"},
    {2, DAXP_MEDIA_TYPE_AUD, 0, 0, 44100, 2, 0, "fre", false, "aac, LC, 44100 Hz, stereo"},
    {3, -1, 0, 0, 0, 0, 0, "", false, nullptr},  // past the last stream
};

int64_t prop(Rig &rig, int id) { return rig.engine->get_property_int64(id, -99); }

TEST(Tracks, PropertiesAndCodecTextsDescribeTheStreamAtTheCursor) {
  Rig rig;
  EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_COUNT), 0) << "known once prepared";
  EXPECT_EQ(prop(rig, DAXP_PROP_SELECTED_AUDIO), -1);
  EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_CURSOR), -1);
  ASSERT_TRUE(rig.prepare(media("tracks.mkv")));
  EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_COUNT), 3);
  EXPECT_EQ(prop(rig, DAXP_PROP_SELECTED_VIDEO), 0);
  EXPECT_EQ(prop(rig, DAXP_PROP_SELECTED_AUDIO), 1);
  EXPECT_EQ(prop(rig, DAXP_PROP_SELECTED_SUBTITLE), -1);
  EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_TYPE), -1) << "no stream at the cursor -1";
  const std::string selected_video = rig.engine->video_codec_info();
  for (const StreamCase &c : kStreams) {
    SCOPED_TRACE("cursor " + std::to_string(c.cursor));
    rig.engine->set_property_int64(DAXP_PROP_STREAM_CURSOR, c.cursor);
    EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_CURSOR), c.cursor);
    EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_TYPE), c.type);
    EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_WIDTH), c.width);
    EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_HEIGHT), c.height);
    EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_SAMPLE_RATE), c.sample_rate);
    EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_CHANNELS), c.channels);
    EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_FRAME_RATE), c.frame_rate);
    EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_LANGUAGE), lang(c.language));
    EXPECT_GE(prop(rig, DAXP_PROP_STREAM_BITRATE), 0);
    const char *video = rig.engine->video_codec_info();
    const char *audio = rig.engine->audio_codec_info();
    if (c.video_text) {
      ASSERT_NE(video, nullptr);
      EXPECT_EQ(selected_video, video);
    } else {
      EXPECT_EQ(video, nullptr);
    }
    if (c.audio_text != nullptr) {
      ASSERT_NE(audio, nullptr);
      EXPECT_STREQ(audio, c.audio_text);
    } else {
      EXPECT_EQ(audio, nullptr);
    }
  }
  rig.engine->set_property_int64(DAXP_PROP_STREAM_CURSOR, -5);
  EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_CURSOR), -1);
  EXPECT_STREQ(rig.engine->audio_codec_info(), "aac, LC, 48000 Hz, mono") << "the selected one";
}

TEST(Tracks, SelectingWhatIsNoStreamFails) {
  Rig rig;
  ASSERT_TRUE(rig.prepare(media("tracks.mkv")));
  EXPECT_EQ(rig.engine->set_stream_selected(3, true), AVERROR_STREAM_NOT_FOUND);
  EXPECT_EQ(rig.engine->set_stream_selected(-1, true), AVERROR(EINVAL));
  EXPECT_EQ(rig.engine->set_stream_selected(0, true), 0) << "the one that plays";
  EXPECT_EQ(prop(rig, DAXP_PROP_SELECTED_VIDEO), 0);
}

// The tone of the left channel in 200 ms of the output's capture from frame `from` on
// (48 kHz stereo, 16 bit), in Hz; -1 with too little sound.
int tone_hz(uint32_t output_id, uint64_t from) {
  constexpr size_t kFrames = 9600;  // 200 ms
  DaxAudioOut *out = dax_audio_find(output_id);
  if (out == nullptr) return -1;
  std::vector<int16_t> pcm(kFrames * 2);
  size_t got = 0;
  uint64_t first = 0;
  while (got < kFrames && dax_audio_wait(out, from + got, 10000) == 1) {
    long n = dax_audio_read(out, from + got, pcm.data() + got * 2, kFrames - got, &first);
    if (n <= 0) break;
    got += size_t(n);
  }
  dax_audio_release(out);
  return audiotest::tone_hz(pcm.data(), got, 2, 0, 48000, kFrames / 4);
}

uint64_t captured_now(uint32_t output_id) {
  DaxAudioOut *out = dax_audio_find(output_id);
  DaxAudioState st{};
  if (out != nullptr) dax_audio_get_state(out, &st);
  dax_audio_release(out);
  return st.captured;
}

bool wait_prop(Rig &rig, int id, int64_t value) {
  for (int i = 0; i < 1000; i++) {
    if (prop(rig, id) == value) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Switching between the two audio tracks while playing in real time: the other tone is
// heard, the pictures keep coming, and the clip plays to its end.
TEST(Tracks, SwitchingTheAudioTrackPlaysTheOtherOneAndPlaysOn) {
  Rig rig;
  ASSERT_TRUE(rig.prepare(media("tracks.mkv")));
  auto id = uint32_t(prop(rig, DAXP_PROP_AUDIO_OUTPUT));
  ASSERT_NE(id, 0u);
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kVideoRender));
  int before = tone_hz(id, captured_now(id));
  EXPECT_GT(before, 380);
  EXPECT_LT(before, 500);

  int64_t pos = rig.engine->current_position();
  EXPECT_EQ(rig.engine->set_stream_selected(2, true), 0);
  EXPECT_EQ(rig.engine->set_stream_selected(1, false), 0);  // the one replaced: nothing more
  ASSERT_TRUE(wait_prop(rig, DAXP_PROP_SELECTED_AUDIO, 2));
  EXPECT_GE(rig.engine->current_position(), pos) << "the switch went back in the clip";
  int64_t frames = prop(rig, DAXP_PROP_VIDEO_FRAMES_DRAWN);
  int after = tone_hz(id, captured_now(id) + 4800);
  EXPECT_GT(after, 880);
  EXPECT_LT(after, 1120);
  EXPECT_STREQ(rig.engine->audio_codec_info(), "aac, LC, 44100 Hz, stereo");
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  EXPECT_GT(prop(rig, DAXP_PROP_VIDEO_FRAMES_DRAWN), frames) << "pictures stopped after the switch";
  EXPECT_EQ(rig.engine->current_position(), rig.engine->duration());
}

// A track chosen once prepared, before playing (a language setting): the clip then plays
// whole from its start with that track.
TEST(Tracks, ATrackChosenBeforePlayingPlaysFromTheStart) {
  Rig rig;
  ASSERT_TRUE(rig.prepare(media("tracks.mkv")));
  EXPECT_EQ(rig.engine->set_stream_selected(2, true), 0);
  ASSERT_TRUE(wait_prop(rig, DAXP_PROP_SELECTED_AUDIO, 2));
  EXPECT_EQ(rig.engine->current_position(), 0);
  EXPECT_STREQ(rig.engine->audio_codec_info(), "aac, LC, 44100 Hz, stereo");
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  EXPECT_EQ(prop(rig, DAXP_PROP_VIDEO_FRAMES_DRAWN), 100);
  // 4 s of 1024-sample frames: about 173 at 44.1 kHz, where the first track has 188.
  int64_t audio = prop(rig, DAXP_PROP_AUDIO_FRAMES_RENDERED);
  EXPECT_GT(audio, 165);
  EXPECT_LT(audio, 180);
}

// Giving up the only audio that plays leaves the pictures to their own pace.
TEST(Tracks, DeselectingTheAudioPlaysTheVideoOn) {
  Rig rig;
  ASSERT_TRUE(rig.prepare(media("tracks.mkv")));
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kVideoRender));
  EXPECT_EQ(rig.engine->set_stream_selected(1, false), 0);
  ASSERT_TRUE(wait_prop(rig, DAXP_PROP_SELECTED_AUDIO, -1));
  EXPECT_EQ(rig.engine->audio_codec_info(), nullptr);
  // At real time first: this is where the pictures used to wait for an audio clock that
  // had stopped.
  int64_t frames = prop(rig, DAXP_PROP_VIDEO_FRAMES_DRAWN);
  bool more = false;
  for (int i = 0; i < 1000 && !more; i++) {
    more = prop(rig, DAXP_PROP_VIDEO_FRAMES_DRAWN) >= frames + 5;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(more) << "pictures stopped with the audio";
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  EXPECT_EQ(rig.engine->current_position(), rig.engine->duration());
  EXPECT_GE(prop(rig, DAXP_PROP_VIDEO_FRAMES_DRAWN), 90);  // nearly all 100
}

}  // namespace
}  // namespace dax::test
