// The audio output stand-in: per stream, a queue the writer fills, a consumer thread that
// renders it on a period clock, and a bounded capture of what it rendered.
//
// Threads: the writer and readers call in from any thread; the consumer thread is the
// stream's own. Everything of a stream lives under its `mu`; `consumer_cv` wakes the
// consumer (start, write in free-running mode, speed change, close), `reader_cv` wakes
// dax_audio_wait. The process-wide registry of open streams has a lock of its own, taken
// before a stream's and never while holding one.
#include <dax_audio/audio_out.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#define DAX_AUDIO_EXPORT __attribute__((visibility("default")))

namespace {

constexpr size_t kPeriodRecords = 16384;
// A consumer woken this many periods late (a stopped process, a starved machine) starts
// its clock again rather than rendering a burst the device could never have played.
constexpr uint64_t kMaxCatchUpPeriods = 50;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool paced(float speed) { return speed > 0.0f && std::isfinite(speed); }

// A clock time worked out in double (a period's length grows without bound as the speed
// nears 0), in int64 nanoseconds: a time past the range is as good as never.
int64_t clock_ns(double ns) { return ns < 9.0e18 ? int64_t(ns) : INT64_MAX; }
// The consumer sleeps at most this long at once, and looks again.
constexpr std::chrono::seconds kMaxSleep{1};

}  // namespace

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

  std::vector<uint8_t> capture;  // ring of capture_cap frames
  uint64_t captured = 0;
  std::vector<DaxAudioPeriod> records;  // ring of kPeriodRecords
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
  void restart_clock(int64_t t) {
    clock_anchor_ns = t;
    clock_n = 0;
  }
};

namespace {

struct Registry {
  std::mutex mu;
  std::vector<DaxAudioOut *> open;
  uint32_t next_id = 1;
};

Registry &registry() {
  static Registry *r = new Registry();  // never destroyed: streams may close during exit
  return *r;
}

void release(DaxAudioOut *out) {
  if (out->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete out;
}

// Applies the gains to `frames` frames in place.
void apply_volume(DaxAudioOut *o, uint8_t *data, uint32_t frames) {
  float gain[2] = {o->vol_left, o->vol_right};
  if (o->channels == 1) gain[0] = gain[1] = (o->vol_left + o->vol_right) / 2;
  if (gain[0] == 1.0f && gain[1] == 1.0f) return;
  const size_t n = size_t(frames) * o->channels;
  if (o->format == DAX_AUDIO_S16) {
    auto *s = reinterpret_cast<int16_t *>(data);
    for (size_t i = 0; i < n; i++) {
      float v = std::round(float(s[i]) * gain[(i % o->channels) & 1]);
      s[i] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
    }
  } else {
    auto *f = reinterpret_cast<float *>(data);
    for (size_t i = 0; i < n; i++) f[i] *= gain[(i % o->channels) & 1];
  }
}

// Copies `frames` frames between a linear buffer and a frame ring of `cap` frames,
// starting at ring frame `at`.
void ring_put(std::vector<uint8_t> &ring, uint32_t cap, size_t fb, uint64_t at, const uint8_t *src, size_t frames) {
  size_t pos = size_t(at % cap);
  size_t first = std::min(frames, cap - pos);
  std::memcpy(ring.data() + pos * fb, src, first * fb);
  if (frames > first) std::memcpy(ring.data(), src + first * fb, (frames - first) * fb);
}
void ring_get(const std::vector<uint8_t> &ring, uint32_t cap, size_t fb, uint64_t at, uint8_t *dst, size_t frames) {
  size_t pos = size_t(at % cap);
  size_t first = std::min(frames, cap - pos);
  std::memcpy(dst, ring.data() + pos * fb, first * fb);
  if (frames > first) std::memcpy(dst + first * fb, ring.data(), (frames - first) * fb);
}

// Renders one period due at `due`; with `pad` a short period is filled with silence, as a
// device plays it. Caller holds o->mu.
void render_period(DaxAudioOut *o, int64_t due, bool pad) {
  const uint32_t take = std::min(o->q_count, o->period);
  const bool short_period = take < o->period;
  if (short_period && !o->dry && !o->draining) o->underruns++;
  o->dry = short_period;
  if (take == 0) return;  // an idle device renders nothing worth keeping

  const uint32_t frames = pad ? o->period : take;
  const size_t fb = o->frame_bytes;
  ring_get(o->queue, o->queue_cap, fb, o->q_head, o->scratch.data(), take);
  std::memset(o->scratch.data() + take * fb, 0, (frames - take) * fb);
  o->q_head = uint32_t((uint64_t(o->q_head) + take) % o->queue_cap);
  o->q_count -= take;
  apply_volume(o, o->scratch.data(), take);

  const int64_t taken = now_ns();
  DaxAudioPeriod rec{};
  rec.seq = o->record_count;
  rec.frame = o->captured;
  rec.frames = frames;
  rec.silent = frames - take;
  rec.due_ns = due;
  rec.taken_ns = taken;
  rec.played = o->played;
  rec.speed = o->speed;
  o->records[size_t(o->record_count % kPeriodRecords)] = rec;
  o->record_count++;
  ring_put(o->capture, o->capture_cap, fb, o->captured, o->scratch.data(), frames);
  o->captured += frames;

  o->played += take;
  o->played_ns = paced(o->speed) ? clock_ns(double(due) + double(take) * o->frame_ns()) : taken;
  if (paced(o->speed) && double(taken - due) > o->period_ns()) o->late++;
  o->reader_cv.notify_all();
}

void consume(DaxAudioOut *o) {
  std::unique_lock<std::mutex> lk(o->mu);
  while (!o->closed) {
    if (!o->started) {
      o->consumer_cv.wait(lk);
      continue;
    }
    if (!paced(o->speed)) {
      if (o->q_count == 0) {
        o->consumer_cv.wait(lk);
        continue;
      }
      render_period(o, now_ns(), false);
      continue;
    }
    const int64_t now = now_ns();
    const int64_t due = clock_ns(double(o->clock_anchor_ns) + double(o->clock_n) * o->period_ns());
    if (now < due) {
      o->consumer_cv.wait_for(lk, std::min<std::chrono::nanoseconds>(std::chrono::nanoseconds(due - now), kMaxSleep));
      continue;  // started, speed and closed may all have changed
    }
    if (double(now - due) > double(kMaxCatchUpPeriods) * o->period_ns()) {
      o->restart_clock(now);
      continue;
    }
    render_period(o, due, true);
    o->clock_n++;
  }
  o->reader_cv.notify_all();
}

bool valid(const DaxAudioConfig *c) {
  return c != nullptr && (c->format == uint32_t(DAX_AUDIO_S16) || c->format == uint32_t(DAX_AUDIO_F32)) &&
         c->rate >= 8000 && c->rate <= 192000 && c->channels >= 1 && c->channels <= 8 && c->period_frames <= c->rate &&
         (c->queue_frames == 0 || c->queue_frames >= c->period_frames) && c->queue_frames <= 60u * c->rate &&
         c->capture_frames <= 600u * c->rate;
}

}  // namespace

extern "C" {

DAX_AUDIO_EXPORT int64_t dax_audio_now_ns(void) { return now_ns(); }

DAX_AUDIO_EXPORT DaxAudioOut *dax_audio_open(const DaxAudioConfig *config) {
  if (!valid(config)) return nullptr;
  auto *o = new (std::nothrow) DaxAudioOut();
  if (o == nullptr) return nullptr;
  try {
    o->format = config->format == uint32_t(DAX_AUDIO_F32) ? DAX_AUDIO_F32 : DAX_AUDIO_S16;
    o->rate = config->rate;
    o->channels = config->channels;
    o->period = config->period_frames != 0 ? config->period_frames : std::max(1u, config->rate / 100);
    o->queue_cap = config->queue_frames != 0 ? config->queue_frames : std::max(o->period, config->rate / 5);
    o->capture_cap = config->capture_frames != 0 ? config->capture_frames : 60 * config->rate;
    o->capture_cap = std::max(o->capture_cap, o->period);
    o->frame_bytes = size_t(o->channels) * (o->format == DAX_AUDIO_S16 ? 2 : 4);
    o->queue.resize(size_t(o->queue_cap) * o->frame_bytes);
    o->capture.resize(size_t(o->capture_cap) * o->frame_bytes);
    o->records.resize(kPeriodRecords);
    o->scratch.resize(size_t(o->period) * o->frame_bytes);
    o->played_ns = now_ns();
    o->consumer = std::thread(consume, o);
  } catch (...) {
    delete o;
    return nullptr;
  }
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.mu);
  o->id = r.next_id++;
  if (r.next_id == 0) r.next_id = 1;
  r.open.push_back(o);
  return o;
}

DAX_AUDIO_EXPORT void dax_audio_close(DaxAudioOut *out) {
  if (out == nullptr) return;
  {
    Registry &r = registry();
    std::lock_guard<std::mutex> lk(r.mu);
    r.open.erase(std::remove(r.open.begin(), r.open.end(), out), r.open.end());
  }
  {
    std::lock_guard<std::mutex> lk(out->mu);
    out->closed = true;
    out->started = false;
    out->consumer_cv.notify_all();
    out->reader_cv.notify_all();
  }
  if (out->consumer.joinable()) out->consumer.join();
  release(out);
}

DAX_AUDIO_EXPORT uint32_t dax_audio_id(const DaxAudioOut *out) { return out != nullptr ? out->id : 0; }

DAX_AUDIO_EXPORT size_t dax_audio_list(uint32_t *ids, size_t max) {
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.mu);
  for (size_t i = 0; i < r.open.size() && i < max && ids != nullptr; i++) ids[i] = r.open[i]->id;
  return r.open.size();
}

DAX_AUDIO_EXPORT DaxAudioOut *dax_audio_find(uint32_t id) {
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.mu);
  for (DaxAudioOut *o : r.open) {
    if (o->id == id) {
      o->refs.fetch_add(1, std::memory_order_relaxed);
      return o;
    }
  }
  return nullptr;
}

DAX_AUDIO_EXPORT void dax_audio_release(DaxAudioOut *out) {
  if (out != nullptr) release(out);
}

DAX_AUDIO_EXPORT DaxAudioFormat dax_audio_format(const DaxAudioOut *out) {
  return out != nullptr ? out->format : DAX_AUDIO_S16;
}
DAX_AUDIO_EXPORT uint32_t dax_audio_rate(const DaxAudioOut *out) { return out != nullptr ? out->rate : 0; }
DAX_AUDIO_EXPORT uint32_t dax_audio_channels(const DaxAudioOut *out) { return out != nullptr ? out->channels : 0; }
DAX_AUDIO_EXPORT uint32_t dax_audio_period_frames(const DaxAudioOut *out) { return out != nullptr ? out->period : 0; }
DAX_AUDIO_EXPORT size_t dax_audio_frame_bytes(const DaxAudioOut *out) { return out != nullptr ? out->frame_bytes : 0; }

DAX_AUDIO_EXPORT int dax_audio_start(DaxAudioOut *out) {
  if (out == nullptr) return -1;
  std::lock_guard<std::mutex> lk(out->mu);
  if (out->closed) return -1;
  if (!out->started) {
    out->started = true;
    int64_t t = now_ns();
    out->restart_clock(t);
    out->played_ns = t;  // the clock stood while paused
    out->consumer_cv.notify_all();
  }
  return 0;
}

DAX_AUDIO_EXPORT int dax_audio_pause(DaxAudioOut *out) {
  if (out == nullptr) return -1;
  std::lock_guard<std::mutex> lk(out->mu);
  if (out->closed) return -1;
  out->started = false;
  out->consumer_cv.notify_all();
  return 0;
}

DAX_AUDIO_EXPORT int dax_audio_flush(DaxAudioOut *out) {
  if (out == nullptr) return -1;
  std::lock_guard<std::mutex> lk(out->mu);
  if (out->closed) return -1;
  out->flushed += out->q_count;
  out->q_count = 0;
  out->dry = true;  // running out right after a flush is no underrun
  out->played_ns = now_ns();
  return 0;
}

DAX_AUDIO_EXPORT int dax_audio_drain(DaxAudioOut *out) {
  if (out == nullptr) return -1;
  std::lock_guard<std::mutex> lk(out->mu);
  if (out->closed) return -1;
  out->draining = true;
  return 0;
}

DAX_AUDIO_EXPORT int dax_audio_set_speed(DaxAudioOut *out, float speed) {
  if (out == nullptr) return -1;
  if (!paced(speed)) speed = 0.0f;
  std::lock_guard<std::mutex> lk(out->mu);
  if (out->closed) return -1;
  if (speed != out->speed) {
    out->speed = speed;
    out->restart_clock(now_ns());
    out->consumer_cv.notify_all();
  }
  return 0;
}

DAX_AUDIO_EXPORT int dax_audio_set_volume(DaxAudioOut *out, float left, float right) {
  if (out == nullptr) return -1;
  auto gain = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
  std::lock_guard<std::mutex> lk(out->mu);
  if (out->closed) return -1;
  out->vol_left = gain(left);
  out->vol_right = gain(right);
  return 0;
}

DAX_AUDIO_EXPORT long dax_audio_write(DaxAudioOut *out, const void *data, size_t frames) {
  if (out == nullptr || (data == nullptr && frames > 0)) return -1;
  std::lock_guard<std::mutex> lk(out->mu);
  if (out->closed) return -1;
  size_t n = std::min<size_t>(frames, out->queue_cap - out->q_count);
  if (n < frames) {
    out->overruns++;
    out->dropped += frames - n;
  }
  if (n == 0) return 0;
  ring_put(out->queue, out->queue_cap, out->frame_bytes, uint64_t(out->q_head) + out->q_count,
           static_cast<const uint8_t *>(data), n);
  out->q_count += uint32_t(n);
  out->written += n;
  out->draining = false;
  if (!paced(out->speed)) out->consumer_cv.notify_all();
  return long(n);
}

DAX_AUDIO_EXPORT int dax_audio_get_state(const DaxAudioOut *out, DaxAudioState *s) {
  if (out == nullptr || s == nullptr) return -1;
  std::lock_guard<std::mutex> lk(out->mu);
  s->written = out->written;
  s->played = out->played;
  s->played_ns = out->played_ns;
  s->queued = out->q_count;
  s->room = out->queue_cap - out->q_count;
  s->flushed = out->flushed;
  s->periods = out->record_count;
  s->underruns = out->underruns;
  s->overruns = out->overruns;
  s->dropped = out->dropped;
  s->late = out->late;
  s->captured = out->captured;
  s->speed = out->speed;
  s->volume_left = out->vol_left;
  s->volume_right = out->vol_right;
  s->started = out->started ? 1 : 0;
  s->closed = out->closed ? 1 : 0;
  return 0;
}

DAX_AUDIO_EXPORT long dax_audio_read(const DaxAudioOut *out, uint64_t from, void *dst, size_t max, uint64_t *first) {
  if (out == nullptr || (dst == nullptr && max > 0)) return -1;
  std::lock_guard<std::mutex> lk(out->mu);
  uint64_t oldest = out->captured > out->capture_cap ? out->captured - out->capture_cap : 0;
  from = std::clamp(from, oldest, out->captured);
  size_t n = size_t(std::min<uint64_t>(max, out->captured - from));
  if (first != nullptr) *first = from;
  if (n > 0) ring_get(out->capture, out->capture_cap, out->frame_bytes, from, static_cast<uint8_t *>(dst), n);
  return long(n);
}

DAX_AUDIO_EXPORT long dax_audio_read_periods(const DaxAudioOut *out, uint64_t seq, DaxAudioPeriod *dst, size_t max) {
  if (out == nullptr || (dst == nullptr && max > 0)) return -1;
  std::lock_guard<std::mutex> lk(out->mu);
  uint64_t oldest = out->record_count > kPeriodRecords ? out->record_count - kPeriodRecords : 0;
  seq = std::clamp(seq, oldest, out->record_count);
  size_t n = size_t(std::min<uint64_t>(max, out->record_count - seq));
  for (size_t i = 0; i < n; i++) dst[i] = out->records[size_t((seq + i) % kPeriodRecords)];
  return long(n);
}

DAX_AUDIO_EXPORT int dax_audio_wait(const DaxAudioOut *out, uint64_t from, int timeout_ms) {
  if (out == nullptr) return -1;
  std::unique_lock<std::mutex> lk(out->mu);
  out->reader_cv.wait_for(lk, std::chrono::milliseconds(std::max(0, timeout_ms)),
                          [&] { return out->captured > from || out->closed; });
  if (out->captured > from) return 1;
  return out->closed ? -1 : 0;
}

}  // extern "C"
