// What viewers and tests read of a playing player, cheaply: a window's latest frame with
// its number and time (copied only when asked), and the audio output's streams: their
// state, captured PCM and period records, read through a reference taken for the call.
// Streams a script opens here stand in for a core's, for the viewer's own tests.
//
// Threads: script threads only; the streams opened here sit in a map under a lock, as
// workers may call too.
#include <dax_audio/audio_out.h>
#include <native_window/native_window.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <mutex>
#include <vector>

#include "host.h"
#include "napi_args.h"

namespace host {
namespace {

std::mutex g_opened_mu;
std::map<uint32_t, DaxAudioOut *> &opened() {
  static auto *m = new std::map<uint32_t, DaxAudioOut *>();  // never destroyed, like the streams' registry
  return *m;
}

// A stream held for the length of one call: found by id, or a reference already taken.
class Held {
 public:
  explicit Held(uint32_t id) : out_(dax_audio_find(id)) {}
  explicit Held(DaxAudioOut *taken) : out_(taken) {}
  ~Held() { dax_audio_release(out_); }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  DaxAudioOut *get() const { return out_; }

 private:
  DaxAudioOut *out_;
};

// The fields of one result record; false (an error pending) as soon as one cannot be set.
struct Field {
  const char *name;
  double value;
};
bool set_nums(napi_env env, napi_value obj, std::initializer_list<Field> fields) {
  for (const Field &f : fields)
    if (!set_named(env, obj, f.name, make_double(env, f.value))) return false;
  return true;
}

// Buffer argument i: its bytes, or false (a script error thrown) when it is not a Buffer.
bool get_buffer(const Args &a, size_t i, const char *what, void **data, size_t *size) {
  bool is_buffer = false;
  if (a.argc > i) HOST_CALL(a.env, napi_is_buffer(a.env, a.argv[i], &is_buffer));
  if (!is_buffer) {
    throw_error(a.env, what);
    return false;
  }
  HOST_CALL(a.env, napi_get_buffer_info(a.env, a.argv[i], data, size));
  return true;
}

bool get_id(const Args &a, size_t i, uint32_t *id) {
  int64_t v = 0;
  if (!get_int64(a, i, &v)) return false;
  *id = v > 0 && v <= int64_t(UINT32_MAX) ? uint32_t(v) : 0;
  return true;
}

// readFrame(windowHandle, buffer|null) -> {count, postedNs, width, height, copied}
napi_value read_frame(napi_env env, napi_callback_info info) {
  Args a(env, info);
  int64_t handle = 0;
  if (!get_int64(a, 0, &handle)) return nullptr;
  auto *w = reinterpret_cast<OHNativeWindow *>(uintptr_t(handle));
  if (w == nullptr) return throw_error(env, "no window");
  void *data = nullptr;
  size_t size = 0;
  napi_valuetype t = napi_undefined;
  if (a.argc > 1) HOST_CALL(env, napi_typeof(env, a.argv[1], &t));
  if (t != napi_undefined && t != napi_null && !get_buffer(a, 1, "buffer must be a Buffer or null", &data, &size))
    return nullptr;
  uint64_t count = 0;
  int64_t posted = 0;
  uint32_t width = native_window_width(w), height = native_window_height(w);
  bool copied = data != nullptr && size >= size_t(width) * height * 4 &&
                native_window_read_frame(w, static_cast<uint8_t *>(data), size, &count, &posted) == 0;
  if (!copied) (void)native_window_read_frame(w, nullptr, 0, &count, &posted);  // the count and time alone
  napi_value r = make_object(env);
  const bool ok = set_nums(env, r,
                           {{"count", double(count)},
                            {"postedNs", double(posted)},
                            {"width", double(width)},
                            {"height", double(height)}}) &&
                  set_named(env, r, "copied", make_bool(env, copied));
  return ok ? r : nullptr;
}

napi_value now_ns(napi_env env, napi_callback_info) { return make_double(env, double(dax_audio_now_ns())); }

napi_value audio_list(napi_env env, napi_callback_info) {
  std::vector<uint32_t> ids(64);
  size_t n = dax_audio_list(ids.data(), ids.size());
  if (n > ids.size()) {
    ids.resize(n + 16);
    n = std::min(dax_audio_list(ids.data(), ids.size()), ids.size());
  }
  napi_value r = nullptr;
  HOST_CALL(env, napi_create_array_with_length(env, n, &r));
  for (size_t i = 0; i < n; i++)
    if (!set_element(env, r, uint32_t(i), make_double(env, ids[i]))) return nullptr;
  return r;
}

napi_value audio_info(napi_env env, napi_callback_info info) {
  Args a(env, info);
  uint32_t id = 0;
  if (!get_id(a, 0, &id)) return nullptr;
  Held h(id);
  DaxAudioState s{};
  if (h.get() == nullptr || dax_audio_get_state(h.get(), &s) != 0) return null_value(env);
  napi_value r = make_object(env);
  const bool ok =
      set_named(env, r, "format", make_string(env, dax_audio_format(h.get()) == DAX_AUDIO_F32 ? "f32" : "s16")) &&
      set_nums(env, r,
               {{"rate", double(dax_audio_rate(h.get()))},
                {"channels", double(dax_audio_channels(h.get()))},
                {"periodFrames", double(dax_audio_period_frames(h.get()))},
                {"written", double(s.written)},
                {"played", double(s.played)},
                {"playedNs", double(s.played_ns)},
                {"queued", double(s.queued)},
                {"room", double(s.room)},
                {"flushed", double(s.flushed)},
                {"periods", double(s.periods)},
                {"underruns", double(s.underruns)},
                {"overruns", double(s.overruns)},
                {"dropped", double(s.dropped)},
                {"late", double(s.late)},
                {"captured", double(s.captured)},
                {"speed", double(s.speed)},
                {"volumeLeft", double(s.volume_left)},
                {"volumeRight", double(s.volume_right)}}) &&
      set_named(env, r, "started", make_bool(env, s.started != 0));
  return ok ? r : nullptr;
}

// The shape of a ranged read, (id, from, max): the stream held for the call, null once it
// is gone; a start before 0 reads from the oldest the stream keeps, and each read clamps
// max to what it can hand back.
template <typename Read>
napi_value read_range(napi_env env, napi_callback_info info, Read &&read) {
  Args a(env, info);
  uint32_t id = 0;
  int64_t from = 0, max = 0;
  if (!get_id(a, 0, &id) || !get_int64(a, 1, &from) || !get_int64(a, 2, &max)) return nullptr;
  Held h(id);
  if (h.get() == nullptr) return null_value(env);
  return read(h.get(), uint64_t(std::max<int64_t>(0, from)), max);
}

// audioRead(id, fromFrame, maxFrames) -> {first, frames, data} or null once the stream is gone
napi_value audio_read(napi_env env, napi_callback_info info) {
  return read_range(env, info, [env](DaxAudioOut *out, uint64_t start, int64_t max) -> napi_value {
    DaxAudioState s{};
    (void)dax_audio_get_state(out, &s);  // a stream just found has a state; zeros read nothing
    size_t want = size_t(std::clamp<int64_t>(max, 0, 1 << 22));
    want = s.captured > start ? std::min<size_t>(want, size_t(s.captured - start)) : 0;
    const size_t fb = dax_audio_frame_bytes(out);
    std::vector<uint8_t> pcm(want * fb);
    uint64_t first = start;
    long n = dax_audio_read(out, start, pcm.data(), want, &first);
    if (n < 0) n = 0;
    napi_value view = nullptr;
    HOST_CALL(env, napi_create_buffer_copy(env, size_t(n) * fb, pcm.data(), nullptr, &view));
    napi_value r = make_object(env);
    const bool ok =
        set_nums(env, r, {{"first", double(first)}, {"frames", double(n)}}) && set_named(env, r, "data", view);
    return ok ? r : nullptr;
  });
}

napi_value audio_periods(napi_env env, napi_callback_info info) {
  return read_range(env, info, [env](DaxAudioOut *out, uint64_t from, int64_t max) -> napi_value {
    std::vector<DaxAudioPeriod> recs(size_t(std::clamp<int64_t>(max, 0, 16384)));
    long n = dax_audio_read_periods(out, from, recs.data(), recs.size());
    if (n < 0) n = 0;
    napi_value r = nullptr;
    HOST_CALL(env, napi_create_array_with_length(env, size_t(n), &r));
    for (long i = 0; i < n; i++) {
      const DaxAudioPeriod &p = recs[size_t(i)];
      napi_value o = make_object(env);
      const bool ok = set_nums(env, o,
                               {{"seq", double(p.seq)},
                                {"frame", double(p.frame)},
                                {"frames", double(p.frames)},
                                {"silent", double(p.silent)},
                                {"dueNs", double(p.due_ns)},
                                {"takenNs", double(p.taken_ns)},
                                {"played", double(p.played)},
                                {"speed", double(p.speed)}}) &&
                      set_element(env, r, uint32_t(i), o);
      if (!ok) return nullptr;
    }
    return r;
  });
}

// audioOpen({format, rate, channels, periodFrames, queueFrames, captureFrames}) -> id
napi_value audio_open(napi_env env, napi_callback_info info) {
  Args a(env, info);
  if (!a.has(0)) return throw_error(env, "a configuration object is needed");
  DaxAudioConfig c{};
  napi_value fmt = nullptr;
  std::string format = "s16";
  napi_valuetype t = napi_undefined;
  HOST_CALL(env, napi_get_named_property(env, a.argv[0], "format", &fmt));
  HOST_CALL(env, napi_typeof(env, fmt, &t));
  if (t == napi_string) {
    char text[8] = {};
    size_t len = 0;
    HOST_CALL(env, napi_get_value_string_utf8(env, fmt, text, sizeof text, &len));
    format = text;
  }
  c.format = format == "f32" ? DAX_AUDIO_F32 : format == "s16" ? DAX_AUDIO_S16 : 0;
  int64_t rate = 0, channels = 0, period = 0, queue = 0, capture = 0;
  if (!prop_int64(env, a.argv[0], "rate", &rate) || !prop_int64(env, a.argv[0], "channels", &channels) ||
      !prop_int64(env, a.argv[0], "periodFrames", &period) || !prop_int64(env, a.argv[0], "queueFrames", &queue) ||
      !prop_int64(env, a.argv[0], "captureFrames", &capture))
    return nullptr;
  c.rate = uint32_t(rate);
  c.channels = uint32_t(channels);
  c.period_frames = uint32_t(period);
  c.queue_frames = uint32_t(queue);
  c.capture_frames = uint32_t(capture);
  DaxAudioOut *out = dax_audio_open(&c);
  if (out == nullptr) return throw_error(env, "audio output refused the configuration");
  std::lock_guard<std::mutex> lk(g_opened_mu);
  opened()[dax_audio_id(out)] = out;
  return make_double(env, dax_audio_id(out));
}

// What a call on a stream opened here takes of it: a new reference for the call, taken
// while the lock keeps a close out, so that a close on another thread cannot free the
// stream under it; or, to close it, the opener's handle, which leaves the map in the same
// locked step, so that of closes that race exactly one gets it.
enum class Take { kReference, kOpenersHandle };

// The stream of argument 0 opened here, or null with an error thrown.
DaxAudioOut *mine(const Args &a, Take take) {
  uint32_t id = 0;
  if (!get_id(a, 0, &id)) return nullptr;
  std::lock_guard<std::mutex> lk(g_opened_mu);
  auto it = opened().find(id);
  if (it == opened().end()) {
    throw_error(a.env, "not an audio stream opened here");
    return nullptr;
  }
  DaxAudioOut *out = it->second;
  if (take == Take::kOpenersHandle) {
    opened().erase(it);
    return out;
  }
  return dax_audio_find(id);
}

napi_value audio_write(napi_env env, napi_callback_info info) {
  Args a(env, info);
  Held h(mine(a, Take::kReference));
  DaxAudioOut *out = h.get();
  if (out == nullptr) return nullptr;
  void *data = nullptr;
  size_t size = 0;
  if (!get_buffer(a, 1, "PCM must be a Buffer", &data, &size)) return nullptr;
  return make_double(env, double(dax_audio_write(out, data, size / dax_audio_frame_bytes(out))));
}

// audioControl(id, what, [a, b]): "start", "pause", "flush", "speed" a, "volume" a b
napi_value audio_control(napi_env env, napi_callback_info info) {
  Args a(env, info);
  Held h(mine(a, Take::kReference));
  DaxAudioOut *out = h.get();
  std::string what;
  if (out == nullptr || !get_string(a, 1, &what)) return nullptr;
  double x = 0, y = 0;
  if (a.has(2) && !get_double(a, 2, &x)) return nullptr;
  if (a.has(3) && !get_double(a, 3, &y)) return nullptr;
  int r = -1;
  if (what == "start")
    r = dax_audio_start(out);
  else if (what == "pause")
    r = dax_audio_pause(out);
  else if (what == "flush")
    r = dax_audio_flush(out);
  else if (what == "speed")
    r = dax_audio_set_speed(out, float(x));
  else if (what == "volume")
    r = dax_audio_set_volume(out, float(x), float(y));
  else
    return throw_error(env, "unknown audio control");
  return make_int32(env, r);
}

napi_value audio_close(napi_env env, napi_callback_info info) {
  Args a(env, info);
  DaxAudioOut *out = mine(a, Take::kOpenersHandle);
  if (out == nullptr) return nullptr;
  dax_audio_close(out);
  return undefined(env);
}

const Method kMethods[] = {
    {"readFrame", read_frame},   {"nowNs", now_ns},           {"audioList", audio_list},
    {"audioInfo", audio_info},   {"audioRead", audio_read},   {"audioPeriods", audio_periods},
    {"audioOpen", audio_open},   {"audioWrite", audio_write}, {"audioControl", audio_control},
    {"audioClose", audio_close},
};

}  // namespace

bool define_av(napi_env env, napi_value obj) {
  return define_methods(env, obj, kMethods, sizeof kMethods / sizeof kMethods[0]);
}

}  // namespace host
