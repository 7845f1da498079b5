// The consumer thread of a stream, standing in for the device: it renders one period at
// a time on the stream's period clock (or as frames come, unpaced), applying the gains,
// into the capture and its records, and wakes the readers.
//
// Threads: the stream's consumer thread alone runs this, holding the stream's `mu` but
// while it waits.
#include "audio_out_stream.h"

namespace dax_audio_detail {
namespace {

// A consumer woken this many periods late (a stopped process, a starved machine) starts
// its clock again rather than rendering a burst the device could never have played.
constexpr uint64_t kMaxCatchUpPeriods = 50;

// A clock time worked out in double (a period's length grows without bound as the speed
// nears 0), in int64 nanoseconds: a time past the range is as good as never.
int64_t clock_ns(double ns) { return ns < 9.0e18 ? int64_t(ns) : INT64_MAX; }
// The consumer sleeps at most this long at once, and looks again.
constexpr std::chrono::seconds kMaxSleep{1};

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
  ring_get(o->queue.data(), o->queue_cap, fb, o->q_head, o->scratch.data(), take);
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
  ring_put(o->capture.data(), o->capture_cap, fb, o->captured, o->scratch.data(), frames);
  o->captured += frames;

  o->played += take;
  o->played_ns = paced(o->speed) ? clock_ns(double(due) + double(take) * o->frame_ns()) : taken;
  if (paced(o->speed) && double(taken - due) > o->period_ns()) o->late++;
  o->reader_cv.notify_all();
}

}  // namespace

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

}  // namespace dax_audio_detail
