// The run of the playback's outputs (ffmpeg/output_run.h) against a real audio output:
// whatever order the app's pauses and resumes come in around a buffering pause, the audio
// is rendered, and the free clock runs, exactly while the app has it play and no buffering
// holds it. An app that pauses during buffering must not hear sound when the input
// catches up, nor get it back before the input does after resuming.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ffmpeg/output_run.h"

namespace {

using dax::ff::OutputRun;

enum Step { kPause, kResume, kBufferingStarts, kBufferingEnds };

struct Case {
  const char *what;
  std::vector<Step> steps;  // after a resume, with the free clock running
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

class OutputRunOrders : public testing::TestWithParam<Case> {};

TEST_P(OutputRunOrders, AudioAndFreeClockRunOnlyWhilePlayingAndNotBuffering) {
  dax::ff::AudioOut audio;
  ASSERT_EQ(audio.open(), 0);
  audio.end_of_stream();  // nothing to wait for: playing starts rendering at once
  dax::ff::FreeClock free;
  dax::ff::PaceClock pace;
  OutputRun run(audio, free, pace);
  run.resume();
  free.start(0, dax_audio_now_ns(), 1.0f);  // as the audio clock's turn starts it
  for (size_t i = 0; i < GetParam().steps.size(); i++) {
    switch (GetParam().steps[i]) {
      case kPause:
        run.pause();
        break;
      case kResume:
        run.resume();
        break;
      case kBufferingStarts:
        (void)run.start_buffering();
        break;
      case kBufferingEnds:
        run.end_buffering();
        break;
    }
    const bool runs = run.playing() && !run.buffering();
    const std::string at = "after step " + std::to_string(i + 1);
    EXPECT_EQ(audio.state().started != 0, runs) << at;
    // The free clock's media time a second apart: the same while it stands.
    const int64_t now = dax_audio_now_ns();
    EXPECT_EQ(free.now_ms(now + 1000000000, 1.0f) != free.now_ms(now, 1.0f), runs) << at;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, OutputRunOrders,
    testing::Values(Case{"buffering and its end", {kBufferingStarts, kBufferingEnds}},
                    Case{"paused during buffering", {kBufferingStarts, kPause, kBufferingEnds}},
                    Case{"paused during buffering, resumed after", {kBufferingStarts, kPause, kBufferingEnds, kResume}},
                    Case{"paused and resumed during buffering", {kBufferingStarts, kPause, kResume, kBufferingEnds}},
                    Case{"paused and resumed after buffering", {kBufferingStarts, kBufferingEnds, kPause, kResume}}));

}  // namespace
