// The audio output's C API: open and close, the registry of open streams, the controls,
// the writer's queue and the readers of the capture. The stream itself and its consumer
// thread are in audio_out_stream.h and audio_out_consumer.cpp.
//
// Threads: any. Everything of a stream lives under its `mu`; `consumer_cv` wakes the
// consumer (start, write in free-running mode, speed change, close), `reader_cv` wakes
// dax_audio_wait. The process-wide registry of open streams has a lock of its own, taken
// before a stream's and never while holding one.
#include <new>

#include "audio_out_stream.h"

// Puts the C entry points in the library's dynamic symbol table even in a build that hides symbols
// by default.
#define DAX_AUDIO_EXPORT __attribute__((visibility("default")))

using namespace dax_audio_detail;

namespace {

// Holds plain pointers and no references: a stream stays listed from the end of dax_audio_open
// until dax_audio_close takes it out, which comes before the opener's reference is given up.
struct Registry {
  std::mutex mu;
  std::vector<DaxAudioOut *> open;
  uint32_t next_id = 1;
};

Registry &registry() {
  static Registry *r = new Registry();  // never destroyed: streams may close during exit
  return *r;
}

// The last holder deletes the stream. Acquire-release ordering lets that thread see what the other
// holders did before they let go.
void release(DaxAudioOut *out) {
  if (out->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete out;
}

// Runs `f` on an open stream under its lock and returns what it returns; -1 for a null
// or closed stream.
template <typename F>
auto on_open(DaxAudioOut *out, F &&f) -> decltype(f(*out)) {
  if (out == nullptr) return -1;
  std::lock_guard<std::mutex> lk(out->mu);
  if (out->closed) return -1;
  return f(*out);
}

// Zero passes for the three frame counts, since dax_audio_open puts defaults in their place. The
// upper bounds keep later 32-bit arithmetic in range: 600 s at 192000 Hz is 115200000 frames.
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
    // At 48000 Hz the defaults are a period of 480 frames and a queue of 9600. A requested period
    // of 12000 raises the default queue to 12000, so that a whole period fits.
    o->queue_cap = config->queue_frames != 0 ? config->queue_frames : std::max(o->period, config->rate / 5);
    o->capture_cap = config->capture_frames != 0 ? config->capture_frames : 60 * config->rate;
    // The consumer puts a whole period into the capture at once, so the ring must hold at least
    // one.
    o->capture_cap = std::max(o->capture_cap, o->period);
    o->frame_bytes = size_t(o->channels) * (o->format == DAX_AUDIO_S16 ? 2 : 4);
    o->queue.resize(size_t(o->queue_cap) * o->frame_bytes);
    o->capture.allocate(size_t(o->capture_cap) * o->frame_bytes);
    o->records.allocate(kPeriodRecords);
    o->scratch.resize(size_t(o->period) * o->frame_bytes);
    o->played_ns = now_ns();
    // Started last, when every field the consumer reads is set. If this or an allocation above
    // throws, no thread is running and the stream can simply be deleted.
    o->consumer = std::thread(consume, o);
  } catch (...) {
    delete o;
    return nullptr;
  }
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.mu);
  o->id = r.next_id++;
  // Skips 0 when the counter wraps, as dax_audio_id returns 0 for a null stream.
  if (r.next_id == 0) r.next_id = 1;
  r.open.push_back(o);
  return o;
}

DAX_AUDIO_EXPORT void dax_audio_close(DaxAudioOut *out) {
  if (out == nullptr) return;
  {
    Registry &r = registry();
    std::lock_guard<std::mutex> lk(r.mu);
    // Unlisted first, so that dax_audio_find hands out no new reference to a stream being closed.
    r.open.erase(std::remove(r.open.begin(), r.open.end(), out), r.open.end());
  }
  {
    std::lock_guard<std::mutex> lk(out->mu);
    out->closed = true;
    out->started = false;
    out->consumer_cv.notify_all();
    out->reader_cv.notify_all();
  }
  // Joined without holding mu, which the consumer needs to see `closed` and leave its loop. The
  // reference goes only afterwards, because the consumer uses the stream without holding one of
  // its own.
  if (out->consumer.joinable()) out->consumer.join();
  release(out);
}

DAX_AUDIO_EXPORT uint32_t dax_audio_id(const DaxAudioOut *out) { return out != nullptr ? out->id : 0; }

// With null ids nothing is stored and the count is still returned, so a caller can size its array
// first.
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
      // Counted under the registry lock: a listed stream still has its opener's reference, since
      // closing must take this lock before giving it up.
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
// The format getters take no lock, as these values are set before dax_audio_open returns the
// stream.
DAX_AUDIO_EXPORT uint32_t dax_audio_rate(const DaxAudioOut *out) { return out != nullptr ? out->rate : 0; }
DAX_AUDIO_EXPORT uint32_t dax_audio_channels(const DaxAudioOut *out) { return out != nullptr ? out->channels : 0; }
DAX_AUDIO_EXPORT uint32_t dax_audio_period_frames(const DaxAudioOut *out) { return out != nullptr ? out->period : 0; }
DAX_AUDIO_EXPORT size_t dax_audio_frame_bytes(const DaxAudioOut *out) { return out != nullptr ? out->frame_bytes : 0; }

DAX_AUDIO_EXPORT int dax_audio_start(DaxAudioOut *out) {
  return on_open(out, [](DaxAudioOut &o) {
    // A second start leaves a running clock alone.
    if (!o.started) {
      o.started = true;
      int64_t t = now_ns();
      // Due times count from the clock's anchor. Without a restart, a 300 ms pause at 10 ms
      // periods would look like 30 periods of lateness and be rendered in a burst.
      o.restart_clock(t);
      o.played_ns = t;  // the clock stood while paused
      o.consumer_cv.notify_all();
    }
    return 0;
  });
}

// Queued frames stay for the next start. A period being rendered holds mu, so the pause falls
// between periods.
DAX_AUDIO_EXPORT int dax_audio_pause(DaxAudioOut *out) {
  return on_open(out, [](DaxAudioOut &o) {
    o.started = false;
    o.consumer_cv.notify_all();
    return 0;
  });
}

DAX_AUDIO_EXPORT int dax_audio_flush(DaxAudioOut *out) {
  return on_open(out, [](DaxAudioOut &o) {
    // Keeps written equal to played + q_count + flushed. The head of the ring stays where it is,
    // and later writes go over the dropped frames.
    o.flushed += o.q_count;
    o.q_count = 0;
    o.dry = true;  // running out right after a flush is no underrun
    o.played_ns = now_ns();
    return 0;
  });
}

DAX_AUDIO_EXPORT int dax_audio_drain(DaxAudioOut *out) {
  return on_open(out, [](DaxAudioOut &o) {
    o.draining = true;
    return 0;
  });
}

DAX_AUDIO_EXPORT int dax_audio_set_speed(DaxAudioOut *out, float speed) {
  return on_open(out, [speed](DaxAudioOut &o) {
    // The pace kept here is what the state and the records report, 0 standing for free running.
    float pace = paced(speed) ? std::min(speed, o.fastest()) : 0.0f;
    if (pace != o.speed) {
      o.speed = pace;
      // Due times are the anchor plus a count of periods, whose length depends on the speed. After
      // 100 periods of 10 ms, doubling the speed on the old anchor would put the next one half a
      // second in the past.
      o.restart_clock(now_ns());
      o.consumer_cv.notify_all();
    }
    return 0;
  });
}

DAX_AUDIO_EXPORT int dax_audio_set_volume(DaxAudioOut *out, float left, float right) {
  // NaN is caught first because it fails both comparisons in clamp and would come out unchanged.
  auto gain = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
  return on_open(out, [&](DaxAudioOut &o) {
    o.vol_left = gain(left);
    o.vol_right = gain(right);
    return 0;
  });
}

DAX_AUDIO_EXPORT long dax_audio_write(DaxAudioOut *out, const void *data, size_t frames) {
  if (data == nullptr && frames > 0) return -1;
  return on_open(out, [&](DaxAudioOut &o) -> long {
    // With room for 9600 frames and 9000 queued, a write of 1000 takes 600, adds one overrun and
    // counts 400 dropped.
    size_t n = std::min<size_t>(frames, o.queue_cap - o.q_count);
    if (n < frames) {
      o.overruns++;
      o.dropped += frames - n;
    }
    if (n == 0) return 0;
    // Into a dry queue the frame at `played` comes only now: it is heard from here on.
    if (o.q_count == 0 && o.started) o.played_ns = std::max(o.played_ns, now_ns());
    // Widened to 64 bits before adding; the index may pass the end of the ring, as the capture's
    // running index does.
    ring_put(o.queue.data(), o.queue_cap, o.frame_bytes, uint64_t(o.q_head) + o.q_count,
             static_cast<const uint8_t *>(data), n);
    o.q_count += uint32_t(n);
    o.written += n;
    o.draining = false;
    // An unpaced consumer sleeps on an empty queue without a timeout, so only a notification wakes
    // it. A paced one wakes by its clock.
    if (!paced(o.speed)) o.consumer_cv.notify_all();
    return long(n);
  });
}

// Does not go through on_open, so a closed stream's counters stay readable to whoever holds a
// reference.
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
  // With 100000 frames captured and room for 48000, an index of 0 moves up to 52000. An index past
  // the end moves back to `captured` and gives 0 frames.
  from = std::clamp(from, oldest, out->captured);
  size_t n = size_t(std::min<uint64_t>(max, out->captured - from));
  if (first != nullptr) *first = from;
  if (n > 0) ring_get(out->capture.data(), out->capture_cap, out->frame_bytes, from, static_cast<uint8_t *>(dst), n);
  return long(n);
}

DAX_AUDIO_EXPORT long dax_audio_read_periods(const DaxAudioOut *out, uint64_t seq, DaxAudioPeriod *dst, size_t max) {
  if (out == nullptr || (dst == nullptr && max > 0)) return -1;
  std::lock_guard<std::mutex> lk(out->mu);
  uint64_t oldest = out->record_count > kPeriodRecords ? out->record_count - kPeriodRecords : 0;
  seq = std::clamp(seq, oldest, out->record_count);
  size_t n = size_t(std::min<uint64_t>(max, out->record_count - seq));
  // There is no `first` here; the seq of the first record copied shows whether older ones were
  // skipped.
  for (size_t i = 0; i < n; i++) dst[i] = out->records[size_t((seq + i) % kPeriodRecords)];
  return long(n);
}

DAX_AUDIO_EXPORT int dax_audio_wait(const DaxAudioOut *out, uint64_t from, int timeout_ms) {
  if (out == nullptr) return -1;
  std::unique_lock<std::mutex> lk(out->mu);
  out->reader_cv.wait_for(lk, std::chrono::milliseconds(std::max(0, timeout_ms)),
                          [&] { return out->captured > from || out->closed; });
  // Checked before `closed`, so frames captured before the close can still be read to the end. A
  // negative timeout counts as 0.
  if (out->captured > from) return 1;
  return out->closed ? -1 : 0;
}

}  // extern "C"
