// The audio output: order and rate of what it renders, its counters, gains, flush and
// pause, the bounded capture and the registry of open streams. One test thread each,
// beside the stream's own consumer thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio_out_support.h"

namespace {

using namespace audiotest;

TEST(AudioOut, RendersWhatWasWrittenInOrder) {
  Stream s(config(DAX_AUDIO_S16, 48000, 2, 480, 4800));
  ASSERT_NE(s.out, nullptr);
  ASSERT_EQ(dax_audio_start(s.out), 0);
  std::vector<int16_t> pcm = ramp(0, 24000);  // 0.5 s, five times the queue
  ASSERT_TRUE(write_all(s.out, pcm));
  ASSERT_TRUE(wait_state(s.out, [](const DaxAudioState &st) { return st.played == 24000; }));
  EXPECT_EQ(rendered(s.out), pcm);
  DaxAudioState st = s.state();
  EXPECT_EQ(st.written, 24000u);
  EXPECT_EQ(st.overruns, 0u);
  EXPECT_EQ(st.captured % 480, 0u) << "a device renders whole periods";
}

struct PaceCase {
  float speed;
  const char *name;
};

class AudioOutPace : public ::testing::TestWithParam<PaceCase> {};

// Periods are due one period of frames apart at the speed asked, and the consumer takes
// none before it is due. How late it takes them is the machine's: a consumer held up for
// many periods starts its clock again from then, so the spacing is that of most
// neighbours, and none closer.
TEST_P(AudioOutPace, ConsumesAtTheRateAsked) {
  const float speed = GetParam().speed;
  Stream s(config(DAX_AUDIO_S16, 48000, 2, 480, 48000));
  ASSERT_EQ(dax_audio_set_speed(s.out, speed), 0);
  ASSERT_TRUE(write_all(s.out, ramp(0, 19200)));
  ASSERT_EQ(dax_audio_start(s.out), 0);
  ASSERT_TRUE(wait_state(s.out, [](const DaxAudioState &st) { return st.played == 19200; }));
  std::vector<DaxAudioPeriod> p = periods(s.out);
  ASSERT_EQ(p.size(), 40u);
  const double period_ns = 0.01e9 / speed;
  std::vector<double> gaps;
  for (size_t i = 1; i < p.size(); i++) gaps.push_back(double(p[i].due_ns - p[i - 1].due_ns));
  std::sort(gaps.begin(), gaps.end());
  EXPECT_NEAR(gaps[gaps.size() / 2], period_ns, 1e4) << "the clock itself";
  EXPECT_GE(gaps.front(), period_ns - 1e4) << "a period due early";
  for (const DaxAudioPeriod &r : p) {
    EXPECT_GE(r.taken_ns, r.due_ns);
    EXPECT_EQ(r.silent, 0u);
    EXPECT_FLOAT_EQ(r.speed, speed);
  }
}

INSTANTIATE_TEST_SUITE_P(Speeds, AudioOutPace,
                         ::testing::Values(PaceCase{1.0f, "RealTime"}, PaceCase{2.0f, "Double"},
                                           PaceCase{0.5f, "Half"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AudioOut, UnpacedRendersFramesAsTheyArrive) {
  Stream s(config(DAX_AUDIO_S16, 48000, 2, 480, 960));
  ASSERT_EQ(dax_audio_set_speed(s.out, 0.0f), 0);
  ASSERT_EQ(dax_audio_start(s.out), 0);
  // Ten seconds of frames through a 20 ms queue: an output on any clock at real time
  // takes the ten seconds they last; a clockless one far less, however busy the machine.
  std::vector<int16_t> pcm = ramp(0, 480000);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(write_all(s.out, pcm));
  ASSERT_TRUE(wait_state(s.out, [](const DaxAudioState &st) { return st.played == 480000; }));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(rendered(s.out), pcm);
  EXPECT_EQ(s.state().underruns, 0u);
}

// An underrun is the queue running dry while data flowed; idle periods before the first
// write, during a dry spell and after a flush are no new ones.
TEST(AudioOut, CountsEachDrySpellOnce) {
  Stream s(config(DAX_AUDIO_S16, 48000, 2, 480, 4800));
  ASSERT_EQ(dax_audio_start(s.out), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(s.state().underruns, 0u) << "started before any write";

  ASSERT_TRUE(write_all(s.out, ramp(0, 960)));
  ASSERT_TRUE(wait_state(s.out, [](const DaxAudioState &st) { return st.played == 960; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(s.state().underruns, 1u);

  ASSERT_TRUE(write_all(s.out, ramp(960, 1000)));  // ends two periods and 40 frames in
  ASSERT_TRUE(wait_state(s.out, [](const DaxAudioState &st) { return st.played == 1960; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  DaxAudioState st = s.state();
  EXPECT_EQ(st.underruns, 2u);
  std::vector<DaxAudioPeriod> p = periods(s.out);
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.back().silent, 440u) << "the short period is padded with silence";

  ASSERT_EQ(dax_audio_pause(s.out), 0);
  ASSERT_TRUE(write_all(s.out, ramp(0, 4800)));
  ASSERT_EQ(dax_audio_flush(s.out), 0);
  ASSERT_EQ(dax_audio_start(s.out), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  st = s.state();
  EXPECT_EQ(st.underruns, 2u);
  EXPECT_EQ(st.flushed, 4800u);
  EXPECT_EQ(st.played, 1960u) << "flushed frames are never rendered";
  EXPECT_EQ(st.queued, 0u);
}

// A seek flushes what is queued while the audio flows: the queue is empty because the
// writer asked, not because it fell behind.
TEST(AudioOut, AFlushWhilePlayingIsNoUnderrun) {
  Stream s(config(DAX_AUDIO_S16, 48000, 2, 480, 9600));
  ASSERT_TRUE(write_all(s.out, ramp(0, 9600)));
  ASSERT_EQ(dax_audio_start(s.out), 0);
  ASSERT_TRUE(wait_state(s.out, [](const DaxAudioState &st) { return st.played >= 960; }));
  ASSERT_EQ(dax_audio_flush(s.out), 0);
  uint64_t played = s.state().played;
  // The audio after the seek comes in less than a period: that short period follows the
  // flush, and no data flowed into it that ran out.
  ASSERT_TRUE(write_all(s.out, ramp(0, 100)));
  ASSERT_TRUE(wait_state(s.out, [&](const DaxAudioState &st) { return st.played == played + 100; }));
  DaxAudioState st = s.state();
  EXPECT_GT(st.flushed, 0u);
  EXPECT_EQ(st.underruns, 0u);
}

// The end of the media runs the queue dry too; once the writer said so, that is no underrun.
TEST(AudioOut, DrainEndsWithoutAnUnderrunUntilTheNextWrite) {
  Stream s(config(DAX_AUDIO_S16, 48000, 2, 480, 4800));
  ASSERT_EQ(dax_audio_start(s.out), 0);
  for (uint32_t round = 1; round <= 2; round++) {
    ASSERT_TRUE(write_all(s.out, ramp(0, 1000)));
    ASSERT_EQ(dax_audio_drain(s.out), 0);
    ASSERT_TRUE(wait_state(s.out, [&](const DaxAudioState &st) { return st.played == 1000 * round; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(s.state().underruns, 0u) << "round " << round;
  }
  ASSERT_TRUE(write_all(s.out, ramp(0, 1000)));
  ASSERT_TRUE(wait_state(s.out, [](const DaxAudioState &st) { return st.played == 3000; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(s.state().underruns, 1u) << "a write without a drain after it";
}

TEST(AudioOut, WriteIntoAFullQueueCountsAnOverrun) {
  Stream s(config(DAX_AUDIO_S16, 48000, 2, 480, 1000));
  std::vector<int16_t> pcm = ramp(0, 1500);
  EXPECT_EQ(dax_audio_write(s.out, pcm.data(), 1500), 1000);
  EXPECT_EQ(dax_audio_write(s.out, pcm.data(), 10), 0);
  EXPECT_EQ(dax_audio_write(s.out, pcm.data(), 0), 0) << "an empty write is no overrun";
  DaxAudioState st = s.state();
  EXPECT_EQ(st.overruns, 2u);
  EXPECT_EQ(st.dropped, 510u);
  EXPECT_EQ(st.written, 1000u);
  EXPECT_EQ(st.room, 0u);
  ASSERT_EQ(dax_audio_start(s.out), 0);
  ASSERT_TRUE(wait_state(s.out, [](const DaxAudioState &st) { return st.played == 1000; }));
  EXPECT_EQ(rendered(s.out), ramp(0, 1000)) << "what was taken plays, the rest never";
}

TEST(AudioOut, PauseStopsTheClockAndStartGoesOn) {
  Stream s(config(DAX_AUDIO_S16, 48000, 2, 480, 9600));
  ASSERT_TRUE(write_all(s.out, ramp(0, 9600)));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(s.state().played, 0u) << "opened paused";
  ASSERT_EQ(dax_audio_start(s.out), 0);
  ASSERT_TRUE(wait_state(s.out, [](const DaxAudioState &st) { return st.played >= 2400; }));
  ASSERT_EQ(dax_audio_pause(s.out), 0);
  uint64_t at_pause = s.state().played;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  DaxAudioState st = s.state();
  EXPECT_EQ(st.played, at_pause);
  EXPECT_EQ(st.started, 0);
  int64_t resumed = dax_audio_now_ns();
  ASSERT_EQ(dax_audio_start(s.out), 0);
  ASSERT_TRUE(wait_state(s.out, [](const DaxAudioState &st) { return st.played == 9600; }));
  EXPECT_EQ(rendered(s.out), ramp(0, 9600));
  // A pause is no dry spell: no period came up short while frames were there.
  for (const DaxAudioPeriod &p : periods(s.out)) EXPECT_EQ(p.silent, 0u);
  // The clock starts again at the start: no period after it was due during the pause,
  // which a device would render as a burst catching up.
  for (const DaxAudioPeriod &p : periods(s.out)) {
    if (p.played >= at_pause) {
      EXPECT_GE(p.due_ns, resumed) << "period at frame " << p.played;
    }
  }
}

// A write into a stream that ran dry is heard from the next period on: the clock's time
// of the played frame moves to the write, not back to the last frame rendered before.
TEST(AudioOut, AWriteAfterADrySpellIsHeardFromThen) {
  Stream s(config(DAX_AUDIO_S16, 48000, 2, 480, 9600));
  ASSERT_EQ(dax_audio_start(s.out), 0);
  ASSERT_TRUE(write_all(s.out, ramp(0, 480)));
  ASSERT_TRUE(wait_state(s.out, [](const DaxAudioState &st) { return st.played == 480; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a dry spell of any length
  int64_t before = dax_audio_now_ns();
  ASSERT_TRUE(write_all(s.out, ramp(480, 4800)));
  EXPECT_GE(s.state().played_ns, before);
}

// The clock tells when the frame at `played` is heard: one period of frames after a
// period's due time, at the speed asked.
TEST(AudioOut, ClockPointsAtThePlayedFrame) {
  Stream s(config(DAX_AUDIO_S16, 48000, 2, 480, 48000));
  ASSERT_EQ(dax_audio_set_speed(s.out, 2.0f), 0);
  ASSERT_TRUE(write_all(s.out, ramp(0, 4800)));
  ASSERT_EQ(dax_audio_start(s.out), 0);
  ASSERT_TRUE(wait_state(s.out, [](const DaxAudioState &st) { return st.played == 4800; }));
  std::vector<DaxAudioPeriod> p = periods(s.out);
  ASSERT_EQ(p.size(), 10u);
  DaxAudioState st = s.state();
  EXPECT_NEAR(double(st.played_ns - p.back().due_ns), 480 * 1e9 / (48000 * 2.0), 1e4);
  EXPECT_EQ(p.back().played, 4320u);
}

struct VolumeCase {
  const char *name;
  DaxAudioFormat format;
  uint32_t channels;
  float left, right;
  std::vector<double> expect;  // per channel, of a full-scale half input
};

class AudioOutVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(AudioOutVolume, ScalesWhileRendering) {
  const VolumeCase &c = GetParam();
  Stream s(config(c.format, 48000, c.channels, 480, 4800));
  ASSERT_EQ(dax_audio_set_volume(s.out, c.left, c.right), 0);
  const size_t frames = 480, n = frames * c.channels;
  std::vector<int16_t> s16(n, 16384);
  std::vector<float> f32(n, 0.5f);
  const void *data = c.format == DAX_AUDIO_S16 ? static_cast<const void *>(s16.data()) : f32.data();
  ASSERT_EQ(dax_audio_write(s.out, data, frames), long(frames));
  ASSERT_EQ(dax_audio_start(s.out), 0);
  ASSERT_TRUE(wait_state(s.out, [&](const DaxAudioState &st) { return st.played == frames; }));
  std::vector<uint8_t> out(frames * dax_audio_frame_bytes(s.out));
  uint64_t first = 1;
  ASSERT_EQ(dax_audio_read(s.out, 0, out.data(), frames, &first), long(frames));
  EXPECT_EQ(first, 0u);
  for (uint32_t ch = 0; ch < c.channels; ch++) {
    double v = c.format == DAX_AUDIO_S16 ? reinterpret_cast<int16_t *>(out.data())[ch] / 32768.0
                                         : reinterpret_cast<float *>(out.data())[ch];
    EXPECT_NEAR(v, c.expect[ch], 1e-4) << "channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(Gains, AudioOutVolume,
                         ::testing::Values(VolumeCase{"StereoS16", DAX_AUDIO_S16, 2, 0.5f, 0.25f, {0.25, 0.125}},
                                           VolumeCase{"StereoF32", DAX_AUDIO_F32, 2, 0.5f, 0.25f, {0.25, 0.125}},
                                           VolumeCase{"MonoTakesTheMean", DAX_AUDIO_S16, 1, 1.0f, 0.0f, {0.25}},
                                           VolumeCase{
                                               "FourChannelsAlternate", DAX_AUDIO_F32, 4, 0.0f, 1.0f, {0, 0.5, 0, 0.5}},
                                           VolumeCase{"OutOfRangeIsClamped", DAX_AUDIO_S16, 2, 3.0f, -1.0f, {0.5, 0}},
                                           VolumeCase{"NaNIsSilence", DAX_AUDIO_F32, 2, NAN, 1.0f, {0, 0.5}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AudioOut, CaptureKeepsTheLatestFrames) {
  Stream s(config(DAX_AUDIO_S16, 48000, 2, 480, 4800, 1000));
  ASSERT_EQ(dax_audio_set_speed(s.out, 0.0f), 0);
  ASSERT_EQ(dax_audio_start(s.out), 0);
  ASSERT_TRUE(write_all(s.out, ramp(0, 4800)));
  ASSERT_TRUE(wait_state(s.out, [](const DaxAudioState &st) { return st.played == 4800; }));
  std::vector<int16_t> buf(2 * 4800);
  uint64_t first = 0;
  ASSERT_EQ(dax_audio_read(s.out, 0, buf.data(), 4800, &first), 1000);
  EXPECT_EQ(first, 3800u);
  buf.resize(2000);
  EXPECT_EQ(buf, ramp(3800, 1000));
  EXPECT_EQ(dax_audio_read(s.out, 4800, buf.data(), 10, &first), 0) << "nothing past the end";
  EXPECT_EQ(dax_audio_wait(s.out, 4800, 20), 0);
  EXPECT_EQ(dax_audio_wait(s.out, 4799, 0), 1);
}

struct BadConfig {
  const char *name;
  DaxAudioConfig config;
};

class AudioOutRefuses : public ::testing::TestWithParam<BadConfig> {};

TEST_P(AudioOutRefuses, ConfigurationOutOfRange) { EXPECT_EQ(dax_audio_open(&GetParam().config), nullptr); }

INSTANTIATE_TEST_SUITE_P(Configs, AudioOutRefuses,
                         ::testing::Values(BadConfig{"UnknownFormat", config(7)},
                                           BadConfig{"RateTooLow", config(DAX_AUDIO_S16, 100)},
                                           BadConfig{"RateTooHigh", config(DAX_AUDIO_S16, 400000)},
                                           BadConfig{"NoChannels", config(DAX_AUDIO_S16, 48000, 0)},
                                           BadConfig{"NineChannels", config(DAX_AUDIO_S16, 48000, 9)},
                                           BadConfig{"PeriodOverASecond", config(DAX_AUDIO_S16, 8000, 1, 9000)},
                                           BadConfig{"QueueUnderAPeriod", config(DAX_AUDIO_S16, 8000, 1, 800, 100)}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AudioOut, NullConfigAndNullStreamAreRefused) {
  EXPECT_EQ(dax_audio_open(nullptr), nullptr);
  DaxAudioState st{};
  EXPECT_EQ(dax_audio_get_state(nullptr, &st), -1);
  EXPECT_EQ(dax_audio_write(nullptr, nullptr, 0), -1);
  EXPECT_EQ(dax_audio_start(nullptr), -1);
  dax_audio_close(nullptr);
}

TEST(AudioOut, RegistryListsOpenStreamsAndReferencesOutliveClose) {
  DaxAudioConfig c = config(DAX_AUDIO_S16, 48000, 2, 480, 4800);
  DaxAudioOut *a = dax_audio_open(&c);
  DaxAudioOut *b = dax_audio_open(&c);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  uint32_t ida = dax_audio_id(a), idb = dax_audio_id(b);
  EXPECT_NE(ida, 0u);
  EXPECT_GT(idb, ida);
  uint32_t ids[8] = {};
  size_t n = dax_audio_list(ids, 8);
  ASSERT_GE(n, 2u);
  EXPECT_EQ(ids[n - 2], ida);
  EXPECT_EQ(ids[n - 1], idb);

  ASSERT_EQ(dax_audio_set_speed(a, 0.0f), 0);
  ASSERT_EQ(dax_audio_start(a), 0);
  ASSERT_TRUE(write_all(a, ramp(0, 480)));
  ASSERT_TRUE(wait_state(a, [](const DaxAudioState &st) { return st.played == 480; }));
  DaxAudioOut *held = dax_audio_find(ida);
  ASSERT_EQ(held, a);
  dax_audio_close(a);
  EXPECT_EQ(dax_audio_find(ida), nullptr);
  EXPECT_EQ(dax_audio_list(nullptr, 0), n - 1);
  DaxAudioState st{};
  ASSERT_EQ(dax_audio_get_state(held, &st), 0);
  EXPECT_EQ(st.closed, 1);
  EXPECT_EQ(dax_audio_write(held, ramp(0, 1).data(), 1), -1);
  EXPECT_EQ(dax_audio_start(held), -1);
  EXPECT_EQ(dax_audio_wait(held, 480, 1000), -1) << "a closed stream ends a wait at once";
  EXPECT_EQ(rendered(held), ramp(0, 480)) << "the capture stays readable";
  dax_audio_release(held);
  dax_audio_close(b);
}

}  // namespace
