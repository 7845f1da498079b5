// The audio output under several threads at once: a writer, live readers, control
// changes and close. Run under ThreadSanitizer (label concurrent).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "audio_out_support.h"

namespace {

using namespace audiotest;
using Clock = std::chrono::steady_clock;

// A writer, a reader following the capture live, and a thread turning speed, volume and
// pause: the reader sees the writer's frames in order, none lost and none repeated.
TEST(AudioOutConcurrent, LiveReaderSeesEveryFrameInOrder) {
  Stream s(config(DAX_AUDIO_S16, 48000, 2, 240, 2400));
  ASSERT_EQ(dax_audio_set_speed(s.out, 4.0f), 0);
  ASSERT_EQ(dax_audio_start(s.out), 0);
  constexpr size_t kFrames = 48000;
  std::vector<int16_t> pcm = ramp(0, kFrames);
  std::atomic<bool> stop{false};

  std::thread writer([&] { EXPECT_TRUE(write_all(s.out, pcm)); });
  std::thread knobs([&] {
    float speeds[] = {4.0f, 8.0f, 0.0f, 4.0f};
    for (int i = 0; !stop.load(); i++) {
      dax_audio_set_speed(s.out, speeds[i % 4]);
      dax_audio_set_volume(s.out, 1.0f, 1.0f);
      if (i % 5 == 0) {
        dax_audio_pause(s.out);
        dax_audio_start(s.out);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  std::vector<int16_t> seen;
  uint64_t cursor = 0, record = 0;
  std::vector<int16_t> buf(2 * 4096);
  std::vector<DaxAudioPeriod> recs(256);
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (seen.size() < 2 * kFrames && Clock::now() < deadline) {
    if (dax_audio_wait(s.out, cursor, 50) != 1) continue;
    long n = dax_audio_read_periods(s.out, record, recs.data(), recs.size());
    for (long i = 0; i < n; i++) {
      const DaxAudioPeriod &p = recs[size_t(i)];
      ASSERT_EQ(p.frame, cursor) << "records follow each other";
      uint64_t first = 0;
      ASSERT_EQ(dax_audio_read(s.out, p.frame, buf.data(), p.frames, &first), long(p.frames));
      ASSERT_EQ(first, p.frame);
      seen.insert(seen.end(), buf.begin(), buf.begin() + 2 * (p.frames - p.silent));
      cursor += p.frames;
      record++;
    }
  }
  stop.store(true);
  writer.join();
  knobs.join();
  EXPECT_EQ(seen, pcm);
}

// Close wakes a reader waiting without end in sight and a writer polling for room, and
// returns without waiting for the period, whatever the stream is doing. The periods last
// 100 s (one second at a hundredth of real time) or, unpaced, until data comes: a close
// that waited would outlast any bound a busy machine needs.
TEST(AudioOutConcurrent, CloseNeverBlocks) {
  for (float speed : {0.01f, 0.0f}) {
    DaxAudioConfig c = config(DAX_AUDIO_S16, 8000, 1, 8000, 8000);  // one-second periods
    DaxAudioOut *out = dax_audio_open(&c);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(dax_audio_set_speed(out, speed), 0);
    uint32_t id = dax_audio_id(out);
    DaxAudioOut *reader_ref = dax_audio_find(id);
    ASSERT_NE(reader_ref, nullptr);
    ASSERT_EQ(dax_audio_start(out), 0);
    std::atomic<int> waited{2};
    std::thread reader([&] {
      waited.store(dax_audio_wait(reader_ref, 1u << 30, 60000));
      dax_audio_release(reader_ref);
    });
    std::atomic<bool> writing{true};
    std::thread writer([&] {
      std::vector<int16_t> chunk(800, 1);
      while (dax_audio_write(out, chunk.data(), 800) >= 0) std::this_thread::yield();
      writing.store(false);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto t0 = Clock::now();
    // Closing while the writer still calls in is the writer's owner's business; here
    // the writer holds a reference of its own so that it may.
    DaxAudioOut *writer_ref = dax_audio_find(id);
    ASSERT_NE(writer_ref, nullptr);
    dax_audio_close(out);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30)) << "speed " << speed;
    reader.join();
    writer.join();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30)) << "speed " << speed;
    EXPECT_EQ(waited.load(), -1);
    EXPECT_FALSE(writing.load());
    dax_audio_release(writer_ref);
  }
}

// Streams opened and closed on many threads get distinct ids and leave the registry empty.
TEST(AudioOutConcurrent, OpenAndCloseOnManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::vector<uint32_t>> ids(8);
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&ids, t] {
      DaxAudioConfig c = config(DAX_AUDIO_F32, 48000, 2, 480, 4800, 4800);
      for (int i = 0; i < 20; i++) {
        DaxAudioOut *o = dax_audio_open(&c);
        ASSERT_NE(o, nullptr);
        ids[size_t(t)].push_back(dax_audio_id(o));
        dax_audio_start(o);
        DaxAudioOut *ref = dax_audio_find(dax_audio_id(o));
        dax_audio_close(o);
        DaxAudioState st{};
        EXPECT_EQ(dax_audio_get_state(ref, &st), 0);
        EXPECT_EQ(st.closed, 1);
        dax_audio_release(ref);
      }
    });
  }
  for (auto &t : threads) t.join();
  std::vector<uint32_t> all;
  for (auto &v : ids) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(dax_audio_list(nullptr, 0), 0u);
}

// A speed near 0 stretches a period past any clock time, a huge one shrinks it below a
// nanosecond: at either end the consumer still leaves the stream to its callers, and a
// sane speed afterwards plays on. A stream that starves them is left open, so the test
// fails rather than hangs.
class AudioOutExtremeSpeed : public testing::TestWithParam<float> {};

TEST_P(AudioOutExtremeSpeed, CallersStillGetTheStream) {
  DaxAudioConfig c = config(DAX_AUDIO_S16, 48000, 2, 480, 4800);
  DaxAudioOut *out = dax_audio_open(&c);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(dax_audio_set_speed(out, GetParam()), 0);
  ASSERT_EQ(dax_audio_start(out), 0);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread caller([out, done] {
    std::vector<int16_t> pcm = ramp(0, 480);
    for (int i = 0; i < 50; i++) {
      (void)dax_audio_write(out, pcm.data(), 480);
      DaxAudioState st{};
      (void)dax_audio_get_state(out, &st);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    (void)dax_audio_set_speed(out, 1.0f);
    done->store(true);
  });
  auto give_up = Clock::now() + std::chrono::seconds(5);
  while (!done->load() && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!done->load()) {
    caller.detach();
    FAIL() << "callers starved at speed " << GetParam();
  }
  caller.join();
  DaxAudioState st{};
  ASSERT_EQ(dax_audio_get_state(out, &st), 0);
  const uint64_t played = st.played;
  ASSERT_TRUE(wait_state(out, [played](const DaxAudioState &s) { return s.played > played || s.queued == 0; }));
  dax_audio_close(out);
}

INSTANTIATE_TEST_SUITE_P(Speeds, AudioOutExtremeSpeed, testing::Values(1e-12f, 1e-45f, 1e6f, 1e30f, 3e38f));

}  // namespace
