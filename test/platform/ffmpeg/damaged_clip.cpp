// Making and damaging the test clips; see damaged_clip.h. Test threads only.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "damaged_clip.h"

namespace dax::test {
namespace {

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

uint32_t be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

}  // namespace

bool make_clip(const std::string &args, const std::string &out) {
  std::string cmd =
      std::string(DAX_FFMPEG_EXE) + " -hide_banner -loglevel error -nostdin -y " + args + " '" + out + "'";
  return std::system(cmd.c_str()) == 0;
}

bool flv_set_video_tag_time(const std::string &path, int nth, uint32_t ms) {
  std::vector<uint8_t> b = read_file(path);
  if (b.size() < 13 || b[0] != 'F' || b[1] != 'L' || b[2] != 'V') return false;
  // The header gives its own size in bytes 5..8; PreviousTagSize0 follows it.
  size_t pos = (uint32_t(b[5]) << 24 | be24(&b[6])) + 4;
  for (int seen = 0; pos + 11 <= b.size();) {
    uint8_t type = b[pos] & 0x1f;
    uint32_t size = be24(&b[pos + 1]);
    if (type == 9 && seen++ == nth) {
      b[pos + 4] = uint8_t(ms >> 16);
      b[pos + 5] = uint8_t(ms >> 8);
      b[pos + 6] = uint8_t(ms);
      b[pos + 7] = uint8_t(ms >> 24);
      return write_file(path, b);
    }
    pos += 11 + size + 4;
  }
  return false;
}

bool ts_flip_pts_bit(const std::string &path, int nth, int bit) {
  std::vector<uint8_t> b = read_file(path);
  for (size_t pos = 0, seen = 0; pos + 188 <= b.size(); pos += 188) {
    const uint8_t *p = &b[pos];
    if (p[0] != 0x47 || !(p[1] & 0x40)) continue;  // sync byte, payload unit start
    size_t at = 4;
    if (p[3] & 0x20) at += 1 + p[4];  // adaptation field
    if (!(p[3] & 0x10) || at + 14 > 188) continue;
    if (p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1 || !(p[at + 7] & 0x80)) continue;  // PES with a PTS
    if (seen++ != size_t(nth)) continue;
    // The 33 bits sit in 3 + 15 + 15 bits of five bytes, each group followed by a marker.
    size_t pts = pos + at + 9;
    if (bit >= 30) {
      b[pts] ^= uint8_t(1 << (bit - 30 + 1));
    } else if (bit >= 15) {
      int k = bit - 15;  // 15 bits over bytes 1 (high 8) and 2 (low 7, then the marker)
      if (k >= 7)
        b[pts + 1] ^= uint8_t(1 << (k - 7));
      else
        b[pts + 2] ^= uint8_t(1 << (k + 1));
    } else {
      if (bit >= 7)
        b[pts + 3] ^= uint8_t(1 << (bit - 7));
      else
        b[pts + 4] ^= uint8_t(1 << (bit + 1));
    }
    return write_file(path, b);
  }
  return false;
}

}  // namespace dax::test
