// Small clips that a test makes with the ffmpeg CLI into its temporary folder, and the
// damage it then does to them byte by byte: a timestamp that lies about when a frame is due.
#pragma once

#include <cstdint>
#include <string>

namespace dax::test {

// Runs the ffmpeg CLI with `args` (quoted as given) writing `out`; false when it fails.
bool make_clip(const std::string &args, const std::string &out);

// Sets the timestamp of the `nth` video tag (from 0) of an FLV file to `ms`.
bool flv_set_video_tag_time(const std::string &path, int nth, uint32_t ms);

// Flips bit `bit` (0 = lowest, up to 32) of the PTS of the `nth` PES header (from 0)
// of an MPEG-TS file.
bool ts_flip_pts_bit(const std::string &path, int nth, int bit);

}  // namespace dax::test
