// Parsing the options of one player; see ffmpeg_options.h. The script thread only.
#include "ffmpeg_options.h"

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
  // strtoll reports overflow only through errno and leaves it untouched on success, so a stale
  // value would reject a good number.
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  // Trailing text fails too: "30s" stops at the "s" and leaves *out as it was.
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

void apply_player_option(Settings *s, const char *name, const char *value) {
  int64_t v = 0;
  if (std::strcmp(name, "prepare_timeout") == 0 && parse_int(value, &v) && v >= 0) {
    // A value of 5000000000 is stored as 1000000000, while 0 passes through unchanged.
    s->prepare_timeout_ms = std::min(v, kMaxPrepareTimeoutMs);
  }
  if (std::strcmp(name, "fit") == 0) {
    if (std::strcmp(value, "contain") == 0) s->fit = Fit::kContain;
    if (std::strcmp(value, "stretch") == 0) s->fit = Fit::kStretch;
  }
}

}  // namespace

void apply_option(Settings *s, int category, const char *name, const char *value) {
  // The strcmp calls and string copies below need non-null pointers.
  if (name == nullptr || value == nullptr) return;
  if (category == kOptCategoryPlayer) {
    apply_player_option(s, name, value);
    return;
  }
  Options *opts = category == kOptCategoryFormat  ? &s->format_options
                  : category == kOptCategoryCodec ? &s->codec_options
                                                  : nullptr;
  if (opts == nullptr) return;
  // A name set again is overwritten in place, so each list holds one entry per name, at its first
  // position.
  for (auto &opt : *opts) {
    if (opt.first == name) {
      opt.second = value;
      return;
    }
  }
  opts->emplace_back(name, value);
}

}  // namespace dax::ff
