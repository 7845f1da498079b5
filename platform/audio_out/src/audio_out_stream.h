// One audio output stream as its callers and its consumer thread share it, and the steps
// both take on it: the clock's pace, the rings of frames.
//
// Threads: every field past `mu` is read and written under it, by callers on any thread
// and by the stream's consumer thread (audio_out_consumer.cpp); the fields before it are
// fixed at open, `refs` is atomic.
#pragma once

#include <dax_audio/audio_out.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <thread>
#include <vector>

namespace dax_audio_detail {

constexpr size_t kPeriodRecords = 16384;
// The shortest a period lasts, as a device has a fastest pace: a period shorter than the
// consumer's own turn would always be due, and the consumer would never let go of the
// stream's lock.
constexpr double kMinPeriodNs = 20e3;

inline int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline bool paced(float speed) { return speed > 0.0f && std::isfinite(speed); }

// A fixed array whose pages become resident only as they are written. The capture keeps a
// minute of sound for its readers; zero-filling it at open made every stream cost its full
// size in RSS at once (11.5 MB at 48 kHz stereo f32), which a device's renderer never has.
// Readers only read what was written, so the untouched pages are never looked at.
template <typename T>
class LazyArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                "its elements start as zero bytes");

 public:
  // calloc of a large block maps fresh zero pages and does not write them. Throws
  // std::bad_alloc, as the vectors beside it do, for the open's one catch.
  void allocate(size_t n) {
    std::unique_ptr<T, Free> p(static_cast<T *>(std::calloc(n == 0 ? 1 : n, sizeof(T))));
    if (!p) throw std::bad_alloc();
    data_ = std::move(p);
  }
  T *data() { return data_.get(); }
  const T *data() const { return data_.get(); }
  T &operator[](size_t i) { return data_.get()[i]; }
  const T &operator[](size_t i) const { return data_.get()[i]; }

 private:
  struct Free {
    void operator()(T *p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> data_;
};

// Copies `frames` frames between a linear buffer and a frame ring of `cap` frames,
// starting at ring frame `at`.
inline void ring_put(uint8_t *ring, uint32_t cap, size_t fb, uint64_t at, const uint8_t *src, size_t frames) {
  size_t pos = size_t(at % cap);
  size_t first = std::min(frames, cap - pos);
  std::memcpy(ring + pos * fb, src, first * fb);
  if (frames > first) std::memcpy(ring, src + first * fb, (frames - first) * fb);
}
inline void ring_get(const uint8_t *ring, uint32_t cap, size_t fb, uint64_t at, uint8_t *dst, size_t frames) {
  size_t pos = size_t(at % cap);
  size_t first = std::min(frames, cap - pos);
  std::memcpy(dst, ring + pos * fb, first * fb);
  if (frames > first) std::memcpy(dst + first * fb, ring, (frames - first) * fb);
}

}  // namespace dax_audio_detail

struct DaxAudioOut {
  // Fixed at open.
  uint32_t id = 0;
  DaxAudioFormat format = DAX_AUDIO_S16;
  uint32_t rate = 0;
  uint32_t channels = 0;
  uint32_t period = 0;
  uint32_t queue_cap = 0;
  uint32_t capture_cap = 0;
  size_t frame_bytes = 0;

  std::atomic<int> refs{1};
  std::thread consumer;

  mutable std::mutex mu;  // guards every field below
  mutable std::condition_variable consumer_cv;
  mutable std::condition_variable reader_cv;

  std::vector<uint8_t> queue;  // ring of queue_cap frames
  uint32_t q_head = 0;         // frame index of the oldest queued frame in the ring
  uint32_t q_count = 0;

  dax_audio_detail::LazyArray<uint8_t> capture;  // ring of capture_cap frames
  uint64_t captured = 0;
  dax_audio_detail::LazyArray<DaxAudioPeriod> records;  // ring of kPeriodRecords
  uint64_t record_count = 0;

  std::vector<uint8_t> scratch;  // one period, rendered before it goes into the capture

  uint64_t written = 0;
  uint64_t played = 0;
  int64_t played_ns = 0;
  uint64_t flushed = 0;
  uint64_t underruns = 0;
  uint64_t overruns = 0;
  uint64_t dropped = 0;
  uint64_t late = 0;
  bool dry = true;        // the last period came up short; the next short one is no new underrun
  bool draining = false;  // the writer said nothing follows: running dry is the end, no underrun

  bool started = false;
  bool closed = false;
  float speed = 1.0f;
  float vol_left = 1.0f;
  float vol_right = 1.0f;

  // The device clock: period number `clock_n` since `clock_anchor_ns` is due at
  // clock_anchor_ns + clock_n * period_ns().
  int64_t clock_anchor_ns = 0;
  uint64_t clock_n = 0;

  double frame_ns() const { return 1e9 / (double(rate) * speed); }
  double period_ns() const { return double(period) * frame_ns(); }
  // The fastest pace, at which a period lasts kMinPeriodNs.
  float fastest() const { return float(double(period) * 1e9 / (double(rate) * dax_audio_detail::kMinPeriodNs)); }
  void restart_clock(int64_t t) {
    clock_anchor_ns = t;
    clock_n = 0;
  }
};

namespace dax_audio_detail {

// The consumer thread's body: renders the stream's periods on its clock until it closes.
void consume(DaxAudioOut *o);

}  // namespace dax_audio_detail
