// Parsing the options of one player; see ffmpeg/options.h. The script thread only.
#include "ffmpeg/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dax::ff {
namespace {

// A whole decimal number, or false.
bool parse_int(const char *text, int64_t *out) {
  if (text == nullptr || *text == '\0') return false;
  char *end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

// The core's whole-number options: a value of its range is taken, a longer time-out is
// taken as the longest, any other value is refused.
struct IntOption {
  const char *name;
  int64_t Settings::*field;
  int64_t max;
  bool clamp;  // above max: max, rather than refused
};
constexpr IntOption kIntOptions[] = {
    {"prepare_timeout", &Settings::prepare_timeout_ms, kMaxPrepareTimeoutMs, true},
    {"buffer_low_ms", &Settings::buffer_low_ms, kMaxBufferMs, false},
    {"buffer_high_ms", &Settings::buffer_high_ms, kMaxBufferMs, false},
    {"read_timeout", &Settings::read_timeout_ms, kMaxPrepareTimeoutMs, true},
    {"reconnect", &Settings::reconnect, kMaxReconnect, false},
};

void apply_player_option(Settings *s, const char *name, const char *value) {
  for (const IntOption &o : kIntOptions) {
    int64_t v = 0;
    if (std::strcmp(name, o.name) != 0 || !parse_int(value, &v) || v < 0 || (v > o.max && !o.clamp)) continue;
    s->*o.field = std::min(v, o.max);
    if (o.field == &Settings::buffer_high_ms) s->buffer_high_set = true;
  }
  if (std::strcmp(name, "tls_verify") == 0) {
    if (std::strcmp(value, "1") == 0) s->tls_verify = true;
    if (std::strcmp(value, "0") == 0) s->tls_verify = false;
  }
  if (std::strcmp(name, "ca_file") == 0) s->ca_file = value;
  if (std::strcmp(name, "fit") == 0) {
    if (std::strcmp(value, "contain") == 0) s->fit = Fit::kContain;
    if (std::strcmp(value, "stretch") == 0) s->fit = Fit::kStretch;
  }
}

bool set_by_script(const Options &opts, const char *name) {
  return std::any_of(opts.begin(), opts.end(), [&](const auto &o) { return o.first == name; });
}

void add_default(Options *opts, const char *name, std::string value) {
  if (!set_by_script(*opts, name)) opts->emplace_back(name, std::move(value));
}

bool is_http(const std::string &url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

}  // namespace

Options input_options(const Settings &s) {
  Options opts = s.format_options;
  // FFmpeg's read time-out is in microseconds, on every protocol that waits for data.
  if (s.read_timeout_ms > 0) add_default(&opts, "rw_timeout", std::to_string(s.read_timeout_ms * 1000));
  if (is_http(s.url) && s.reconnect > 0) {
    // The http protocol reopens at the byte reached, after waits of 0, 1, 3, 7... s, until
    // the wait would pass reconnect_delay_max: N reopens are a longest wait of 2^(N-1) - 1.
    add_default(&opts, "reconnect", "1");
    add_default(&opts, "reconnect_on_network_error", "1");
    add_default(&opts, "reconnect_delay_max", std::to_string((int64_t(1) << (s.reconnect - 1)) - 1));
  }
  return opts;
}

bool local_source(const std::string &url) {
  return url.rfind("file:", 0) == 0 || url.rfind("fd://", 0) == 0 ||
         (url.find("://") == std::string::npos && url.rfind("pipe:", 0) != 0);
}

Options tls_options(const Settings &s) {
  // FFmpeg verifies nothing unless told to; without a CA file its TLS layer (GnuTLS)
  // trusts the system's store. FFmpeg's own names set by the script stand.
  Options opts;
  for (const auto &o : s.format_options)
    if (o.first == "tls_verify" || o.first == "ca_file" || o.first == "verifyhost") opts.push_back(o);
  add_default(&opts, "tls_verify", s.tls_verify ? "1" : "0");
  if (!s.ca_file.empty()) add_default(&opts, "ca_file", s.ca_file);
  return opts;
}

int64_t buffer_high_ms(const Settings &s) {
  int64_t high = s.buffer_high_set     ? s.buffer_high_ms
                 : local_source(s.url) ? kDefaultLocalBufferHighMs
                                       : kDefaultBufferHighMs;
  return std::max(high, s.buffer_low_ms);
}

int64_t silence_limit_ms(const Settings &s) {
  if (s.read_timeout_ms <= 0) return 0;
  int64_t waits_s = 0;
  for (int64_t k = 0; k < s.reconnect; k++) waits_s += (int64_t(1) << k) - 1;
  return s.read_timeout_ms * (1 + s.reconnect) + waits_s * 1000;
}

void apply_option(Settings *s, int category, const char *name, const char *value) {
  if (name == nullptr || value == nullptr) return;
  if (category == kOptCategoryPlayer) {
    apply_player_option(s, name, value);
    return;
  }
  Options *opts = category == kOptCategoryFormat  ? &s->format_options
                  : category == kOptCategoryCodec ? &s->codec_options
                                                  : nullptr;
  if (opts == nullptr) return;
  for (auto &opt : *opts) {
    if (opt.first == name) {
      opt.second = value;
      return;
    }
  }
  opts->emplace_back(name, value);
}

}  // namespace dax::ff
