// The options a player's script sets before prepare, as one playback will use them: the
// url, FFmpeg's own input options, and the core's options the engine knows. Parsed and
// held by the engine on the script thread; the playback's thread gets its own copy when
// prepare starts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ffmpeg/video_out.h"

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

// Core options "buffer_low_ms" (media read ahead before playing starts) and
// "buffer_high_ms" (read ahead at which a buffering pause ends and the reader rests; never
// below the low mark), both of 0 to kMaxBufferMs.
constexpr int64_t kDefaultBufferLowMs = 1000;
constexpr int64_t kDefaultBufferHighMs = 5000;
// A local file or descriptor never stalls: read ahead further than the low mark it holds
// only packets in memory (12 MB a player for 5 s at 20 Mbit/s), so its default high mark
// is this one.
constexpr int64_t kDefaultLocalBufferHighMs = 1000;
constexpr int64_t kMaxBufferMs = 600000;
// Core option "read_timeout": milliseconds a read of a network input may wait for data
// before the input reconnects, and, with no data after the reconnects, fails with
// AVERROR(ETIMEDOUT); 0 waits for ever.
constexpr int64_t kDefaultReadTimeoutMs = 10000;
// Core option "reconnect": times a dropped or silent http(s) input is reopened at the byte
// reached, from 0 (never) to kMaxReconnect.
constexpr int64_t kDefaultReconnect = 2;
constexpr int64_t kMaxReconnect = 10;
// Core options "tls_verify" (1, the default: an https server's certificate and host name
// are verified, against the system's CA store or "ca_file"; 0: any certificate is taken)
// and "ca_file" (a PEM file of the authorities to trust in place of the system's store).
constexpr bool kDefaultTlsVerify = true;

// Core option "subtitle_url": an external subtitle file, at any time (ffmpeg/subtitles.h).
constexpr const char *kOptSubtitleUrl = "subtitle_url";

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
  int64_t buffer_low_ms = kDefaultBufferLowMs;
  int64_t buffer_high_ms = kDefaultBufferHighMs;
  bool buffer_high_set = false;  // by the script: the default no longer depends on the source
  int64_t read_timeout_ms = kDefaultReadTimeoutMs;
  int64_t reconnect = kDefaultReconnect;
  bool tls_verify = kDefaultTlsVerify;
  std::string ca_file;
};

// Takes one option into `s`; options of no known category or name are ignored, and a
// core option with a value it cannot use keeps the earlier value.
void apply_option(Settings *s, int category, const char *name, const char *value);

// The input options the url opens with: the script's own, and FFmpeg's forms of the read
// time-out and the reconnects where the script did not set those itself.
Options input_options(const Settings &s);
// FFmpeg's TLS options every open of the input and of its nested inputs (playlists,
// segments, keys) carries: "tls_verify" and "ca_file" as the core options set them, unless
// the script set FFmpeg's own (then with its "verifyhost").
Options tls_options(const Settings &s);
// How long a read may find the input silent before it fails with AVERROR(ETIMEDOUT): the
// read time-out once and after each reconnect, and the waits between the reconnects (the
// http protocol's 0, 1, 3, 7... s); 0 without a read time-out.
int64_t silence_limit_ms(const Settings &s);
// A path, a file: url or a descriptor (fd://): a source that never stalls and never goes
// away. A pipe is not one, as it can stall.
bool local_source(const std::string &url);
// The high mark the reader reads ahead to: the script's, or the default of the source's
// kind (a local file or descriptor, or any other input); never below the low mark.
int64_t buffer_high_ms(const Settings &s);

}  // namespace dax::ff
