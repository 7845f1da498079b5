// The engine's audio clock as it reads it back from the audio output: the media time
// heard follows the output's played frames, and stands once the output has run dry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ffmpeg/audio_out.h"

namespace {

using namespace std::chrono_literals;

// One frame of `samples` silent stereo S16 samples at the output's own rate.
dax::ff::FramePtr silence(int samples) {
  dax::ff::FramePtr f(av_frame_alloc());
  if (f == nullptr) return f;
  f->format = AV_SAMPLE_FMT_S16;
  f->sample_rate = dax::ff::AudioOut::kRate;
  f->nb_samples = samples;
  av_channel_layout_default(&f->ch_layout, 2);
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  std::memset(f->data[0], 0, size_t(samples) * 4);
  return f;
}

// A writer that falls behind (or the end of the media) leaves the output with nothing to
// play: the time heard is then the end of what was written, however long the wait.
TEST(AudioClock, StandsOnceTheOutputRunsDry) {
  dax::ff::AudioOut out;
  ASSERT_EQ(out.open(), 0);
  dax::ff::FramePtr f = silence(480);  // 10 ms
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(out.convert(f.get(), 1000), 0);
  ASSERT_TRUE(out.write());
  out.play(true);
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (!out.drained() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(out.drained());
  std::this_thread::sleep_for(100ms);
  double heard = 0;
  ASSERT_TRUE(out.clock_ms(&heard));
  EXPECT_NEAR(heard, 1010.0, 1.0) << "the clock ran on past the audio written";
}

}  // namespace
