// The options a player's script sets before prepare, as one playback will use them: the
// url, FFmpeg's own input options, and the core's options the engine knows. Parsed and
// held by the engine on the script thread; the playback's thread gets its own copy when
// prepare starts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ffmpeg_video_out.h"

namespace dax::ff {

// The categories of set_option, as the player core numbers them.
constexpr int kOptCategoryFormat = 1;  // FFmpeg's input options, given to avformat_open_input
constexpr int kOptCategoryCodec = 2;   // FFmpeg's decoder options, given to avcodec_open2
constexpr int kOptCategoryPlayer = 4;  // the core's own options

// Core option "prepare_timeout": milliseconds from prepare to prepared before the engine
// gives up with a time-out error; 0 waits for ever.
constexpr int64_t kDefaultPrepareTimeoutMs = 30000;
// Longer time-outs are taken as this one: days beyond any use, and well inside the clock.
constexpr int64_t kMaxPrepareTimeoutMs = 1000000000;

// FFmpeg options as (name, value), in the order set.
using Options = std::vector<std::pair<std::string, std::string>>;

// Core option "fit": "contain" (the default) fits each picture whole into the window
// with its aspect ratio, black bars around it; "stretch" fills the window.
struct Settings {
  std::string url;
  Options format_options;
  Options codec_options;
  int64_t prepare_timeout_ms = kDefaultPrepareTimeoutMs;
  Fit fit = Fit::kContain;
};

// Takes one option into `s`; options of no known category or name are ignored, and a
// core option with a value it cannot use keeps the earlier value.
void apply_option(Settings *s, int category, const char *name, const char *value);

}  // namespace dax::ff
