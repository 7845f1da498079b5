// Helpers of the audio output's native tests: streams opened and closed with the test,
// ramps that show order, and reading back what was rendered. Used by one test thread
// at a time, apart from what the concurrent tests share explicitly.
#pragma once

#include <dax_audio/audio_out.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace audiotest {

inline DaxAudioConfig config(uint32_t format = DAX_AUDIO_S16, uint32_t rate = 48000, uint32_t channels = 2,
                             uint32_t period = 0, uint32_t queue = 0, uint32_t capture = 0) {
  DaxAudioConfig c{};
  c.format = format;
  c.rate = rate;
  c.channels = channels;
  c.period_frames = period;
  c.queue_frames = queue;
  c.capture_frames = capture;
  return c;
}

struct Stream {
  DaxAudioOut *out;
  explicit Stream(const DaxAudioConfig &c) : out(dax_audio_open(&c)) {}
  ~Stream() { dax_audio_close(out); }
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;
  DaxAudioState state() const {
    DaxAudioState s{};
    dax_audio_get_state(out, &s);
    return s;
  }
};

// Stereo S16 frames whose left sample is the frame's index (mod 2^15) and right its negation.
inline std::vector<int16_t> ramp(size_t first, size_t frames) {
  std::vector<int16_t> v(frames * 2);
  for (size_t i = 0; i < frames; i++) {
    v[2 * i] = int16_t((first + i) % 32768);
    v[2 * i + 1] = int16_t(-int((first + i) % 32768));
  }
  return v;
}

// Writes all of `pcm` (stereo S16), waiting for room as a player would; false on a
// stream that stopped taking frames for half a minute (far past a busy machine's stall).
inline bool write_all(DaxAudioOut *out, const std::vector<int16_t> &pcm) {
  size_t frames = pcm.size() / 2, done = 0;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (done < frames) {
    DaxAudioState s{};
    dax_audio_get_state(out, &s);
    size_t n = std::min<size_t>(s.room, frames - done);
    if (n > 0) {
      long r = dax_audio_write(out, pcm.data() + 2 * done, n);
      if (r < 0) return false;
      done += size_t(r);
      give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    } else if (std::chrono::steady_clock::now() > give_up) {
      return false;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

// Waits up to a minute for `pred(state)`.
template <typename P>
bool wait_state(DaxAudioOut *out, P pred) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    DaxAudioState s{};
    dax_audio_get_state(out, &s);
    if (pred(s)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Every period record from the first kept.
inline std::vector<DaxAudioPeriod> periods(DaxAudioOut *out) {
  std::vector<DaxAudioPeriod> all(20000);
  long n = dax_audio_read_periods(out, 0, all.data(), all.size());
  all.resize(n > 0 ? size_t(n) : 0);
  return all;
}

// The captured stereo S16 frames that carried data, silence padding left out.
inline std::vector<int16_t> rendered(DaxAudioOut *out) {
  std::vector<int16_t> pcm;
  for (const DaxAudioPeriod &p : periods(out)) {
    std::vector<int16_t> buf(size_t(p.frames) * 2);
    uint64_t first = 0;
    long n = dax_audio_read(out, p.frame, buf.data(), p.frames, &first);
    if (n != long(p.frames) || first != p.frame) return {};
    pcm.insert(pcm.end(), buf.begin(), buf.begin() + 2 * (p.frames - p.silent));
  }
  return pcm;
}

// The tone of one channel of interleaved S16 PCM at `rate`, in Hz, from its zero
// crossings: the dominant frequency of a steady tone, as the engine's native tests judge a
// sound (the script tests use audio_out_analysis.js). Silent samples, which an output
// renders for want of data, count neither as crossings nor as time; -1 when fewer than
// `min_sounding` samples sound.
inline int tone_hz(const int16_t *pcm, size_t frames, unsigned channels, unsigned channel, unsigned rate,
                   size_t min_sounding) {
  int64_t crossings = 0;
  size_t sounding = 0;
  for (size_t i = 1; i < frames; i++) {
    int16_t a = pcm[channels * (i - 1) + channel], b = pcm[channels * i + channel];
    if (a == 0 || b == 0) continue;
    sounding++;
    crossings += (a < 0) != (b < 0);
  }
  if (sounding < min_sounding || sounding == 0) return -1;
  return int(crossings * rate / 2 / int64_t(sounding));
}

}  // namespace audiotest
