// Judging what a window shows against FFmpeg's own conversion of the same picture: the
// one place every native test that judges a picture's colours or sharpness goes through.
// References come from libswscale on the same planes (a window's own buffers) or from
// the ffmpeg CLI's decode of the same clip through a filter chain (a played clip); the
// measure is PSNR over red, green and blue. Test threads only.
#pragma once

#include <native_window/native_window.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dax::test {

// The least PSNR of a picture shown as FFmpeg shows it: the same library's conversion
// measures identical (99 dB), while a slip (a matrix or range taken for another) costs
// 25 to 31 dB. Cross-built, the tests' reference is the host's ffmpeg CLI, whose vector
// code rounds otherwise than the target's libraries (42 to 52 dB apart on AArch64):
// there only the gross slips show.
#ifdef DAX_REFERENCE_FROM_ANOTHER_BUILD
constexpr double kSameConversionDb = 40;
#else
constexpr double kSameConversionDb = 60;
#endif

// RGBA pixels and their size.
struct Rgba {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> px;
  const uint8_t *at(uint32_t x, uint32_t y) const { return &px[(size_t(y) * width + x) * 4]; }
};

// The rectangle (x, y, w, h) of `all`.
Rgba crop(const Rgba &all, int x, int y, int w, int h);
// The same picture mirrored left to right.
Rgba mirrored(const Rgba &pic);

// PSNR in dB of `a` against `b` over R, G and B; 99 when they are the same, 0 when their
// sizes differ.
double psnr(const Rgba &a, const Rgba &b);
// Pixels whose alpha is not opaque.
size_t see_through(const Rgba &pic);

// libswscale's conversion of the buffer's planes to RGBA at w x h: bilinear, by the
// buffer's matrix, range and chroma siting, as a player on FFmpeg converts them.
Rgba sws_reference(const NativeWindowBuffer &b, uint32_t w, uint32_t h);

// The ffmpeg CLI's decode of the first picture of `clip` (shown as FFmpeg shows it:
// turned by its display matrix, unless `filters` turn it themselves: `autorotate`
// false), through `filters`, as RGBA of w x h; empty on failure.
Rgba ffmpeg_reference(const std::string &clip, const std::string &filters, uint32_t w, uint32_t h,
                      bool autorotate = true);
// The chain with which FFmpeg shows an SDR picture at w x h: libswscale, bilinear, by the
// named matrix ("bt601", "bt709", "bt2020") and range ("tv", "pc"), chroma sited at
// libswscale's positions (1/256 of a luma sample; -513: the scaler's default).
std::string scale_chain(uint32_t w, uint32_t h, const std::string &matrix = "auto", const std::string &range = "auto",
                        int h_chr_pos = -513, int v_chr_pos = -513);
// FFmpeg's tone mapping of an HDR picture to BT.709 SDR at w x h: zscale to linear light
// (100 cd/m2 as 1.0), BT.709 primaries, tonemap=hable with desat=0, the BT.709 curve.
std::string tone_map_chain(uint32_t w, uint32_t h);

}  // namespace dax::test
