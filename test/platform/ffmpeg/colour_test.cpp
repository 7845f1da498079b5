// Pictures as they were recorded: each kind of clip people record and share, played by the
// engine into a window and judged against FFmpeg's own decode of the same frame (its
// scaler by the clip's matrix and range; its zscale + tonemap recipe for HDR; turned as
// it turns them). The engine also tells the window the clip's description, which a
// compositor that shows HDR itself would use.
#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "damaged_clip.h"
#include "fake_player.h"
#include "messages.h"
#include "picture_match.h"

namespace dax::test {
namespace {

// Saturated primaries (red, green, blue ramps), and a pattern whose chroma changes from
// one pixel to the next across and down.
const std::string kSaturated = "-f lavfi -i rgbtestsrc=size=160x120:rate=10:duration=0.3";
const std::string kDetail =
    "-f lavfi -i nullsrc=s=160x120:r=10:d=0.3 -vf 'format=gbrp,geq=r=255*mod(X+Y\\,2):g=255*mod(floor(X/3)\\,2):"
    "b=255*mod(Y\\,2)";
const std::string kMoving = "-f lavfi -i testsrc2=size=160x120:rate=10:duration=0.3";
const std::string kX265 =
    " -c:v libx265 -preset ultrafast -x265-params 'log-level=none:colorprim=bt2020:colormatrix=bt2020nc:";
const std::string kMastered =
    ":master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):"
    "max-cll=4000,400";

struct Kind {
  std::string name;
  std::string args;  // the clip, as the ffmpeg CLI makes it
  std::string ext;
  std::string then;  // a second pass over the clip (stream copied), or none
  uint32_t win_w, win_h;
  int x, y, w, h;         // the picture's place in the window
  std::string reference;  // FFmpeg's filters to the picture as shown, at w x h
  double min_db;
  int matrix, full_range, transfer;  // what the window must be told
  bool autorotate = true;            // false: `reference` turns the picture itself
};

void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }

// 4:2:0 chroma sited left (the MPEG-2 and H.264 default), as libswscale positions it:
// upright, and turned a quarter counterclockwise (the left column becomes the bottom row).
constexpr int kLeftH = 0, kLeftV = 128, kTurnedH = 128, kTurnedV = 256;

// The bars (picture_match.h): the same libswscale conversion measures identical, the same
// zimg steps and curve 66 dB (float rounding); a seam between the HDR reader's stripes
// costs 20 dB of that.
constexpr double kSame = kSameConversionDb, kToneMapped = kSameConversionDb;

std::vector<Kind> kinds() {
  std::vector<Kind> k;
  const struct {
    const char *name, *tag, *filter;
    int matrix;
  } kMatrices[] = {{"bt601", "smpte170m", "bt601", NATIVE_WINDOW_MATRIX_BT601},
                   {"bt709", "bt709", "bt709", NATIVE_WINDOW_MATRIX_BT709},
                   {"bt2020", "bt2020nc", "bt2020", NATIVE_WINDOW_MATRIX_BT2020_NCL}};
  for (const auto &m : kMatrices) {
    for (int full : {0, 1}) {
      const std::string range = full ? "pc" : "tv";
      k.push_back({std::string("matrix_") + m.name + "_" + (full ? "full" : "limited"),
                   kSaturated + " -vf format=yuv420p -colorspace " + m.tag + " -color_range " + range + " -c:v ffv1",
                   "mkv", "", 160, 120, 0, 0, 160, 120, scale_chain(160, 120, m.filter, range, kLeftH, kLeftV), kSame,
                   m.matrix, full, NATIVE_WINDOW_TRANSFER_SDR});
    }
  }
  k.push_back({"yuv444p_screen", kDetail + ",format=yuv444p' -colorspace bt709 -c:v ffv1", "mkv", "", 160, 120, 0, 0,
               160, 120, scale_chain(160, 120, "bt709", "tv"), kSame, NATIVE_WINDOW_MATRIX_BT709, 0,
               NATIVE_WINDOW_TRANSFER_SDR});
  k.push_back({"yuv422p10_prores_like", kDetail + ",format=yuv422p10le' -colorspace bt709 -c:v ffv1", "mkv", "", 160,
               120, 0, 0, 160, 120, scale_chain(160, 120, "bt709", "tv", kLeftH), kSame, NATIVE_WINDOW_MATRIX_BT709, 0,
               NATIVE_WINDOW_TRANSFER_SDR});
  k.push_back({"hdr10_pq_mastered",
               kMoving + " -vf format=yuv420p10le" + kX265 + "transfer=smpte2084" + kMastered + "'", "mkv", "", 160,
               120, 0, 0, 160, 120, tone_map_chain(160, 120), kToneMapped, NATIVE_WINDOW_MATRIX_BT2020_NCL, 0,
               NATIVE_WINDOW_TRANSFER_PQ});
  k.push_back({"hdr10_pq_without_levels", kMoving + " -vf format=yuv420p10le" + kX265 + "transfer=smpte2084'", "mkv",
               "", 160, 120, 0, 0, 160, 120, tone_map_chain(160, 120), kToneMapped, NATIVE_WINDOW_MATRIX_BT2020_NCL, 0,
               NATIVE_WINDOW_TRANSFER_PQ});
  // HDR10 shown at another size than its own: the tone mapper scales as it converts, each
  // of its stripes of the window reading the picture's rows around its edge. Up, down, and
  // to an odd size whose stripes' edges fall between the picture's rows.
  const struct {
    const char *name;
    uint32_t w, h;
  } kHdrSizes[] = {{"hdr10_pq_scaled", 320, 240}, {"hdr10_pq_scaled_down", 96, 72}, {"hdr10_pq_scaled_odd", 212, 159}};
  for (const auto &s : kHdrSizes) {
    k.push_back({s.name, kMoving + " -vf format=yuv420p10le" + kX265 + "transfer=smpte2084" + kMastered + "'", "mkv",
                 "", s.w, s.h, 0, 0, int(s.w), int(s.h), tone_map_chain(s.w, s.h), kToneMapped,
                 NATIVE_WINDOW_MATRIX_BT2020_NCL, 0, NATIVE_WINDOW_TRANSFER_PQ});
  }
  // A phone's HLG: QuickTime, HEVC Main10, a timecode track beside the picture.
  k.push_back({"hlg_phone_quicktime",
               kMoving + " -vf format=yuv420p10le" + kX265 + "transfer=arib-std-b67' -tag:v hvc1 -timecode 01:00:00:00",
               "mov", "", 160, 120, 0, 0, 160, 120, tone_map_chain(160, 120), kToneMapped,
               NATIVE_WINDOW_MATRIX_BT2020_NCL, 0, NATIVE_WINDOW_TRANSFER_HLG});
  // A portrait phone clip: stored 192x108, tagged turned a quarter (the tag survives only
  // a stream copy); 90x160 in a 160x160 window, against the same picture upright scaled
  // likewise.
  const std::string phone =
      "-f lavfi -i testsrc2=size=192x108:rate=10:duration=0.3 -c:v libx264 -qp 10 -pix_fmt yuv420p";
  k.push_back({"upright_scaled", phone, "mp4", "", 160, 90, 0, 0, 160, 90,
               scale_chain(160, 90, "auto", "auto", kLeftH, kLeftV), kSame, NATIVE_WINDOW_MATRIX_BT601, 0,
               NATIVE_WINDOW_TRANSFER_SDR});
  k.push_back({"turned_portrait", phone, "mp4", "-c copy -metadata:s:v rotate=90", 160, 160, 35, 0, 90, 160,
               scale_chain(90, 160, "auto", "auto", kTurnedH, kTurnedV), kSame, NATIVE_WINDOW_MATRIX_BT601, 0,
               NATIVE_WINDOW_TRANSFER_SDR});
  // ProRes 422 from a camera held upright: its 4:2:2 chroma turned with it. FFmpeg turns
  // only pictures whose chroma is as wide as high, so it first makes the picture 4:4:4
  // (here bilinear at the stream's siting, which its default would take as centred), then
  // turns and scales; the window turns the 4:2:2 planes and interpolates once, 1 dB from
  // that two-step way.
  k.push_back({"prores422_turned",
               kMoving + " -vf format=yuv422p10le,setparams=colorspace=bt709 -c:v prores_ks -profile:v 2", "mov",
               "-c copy -metadata:s:v rotate=90", 160, 160, 20, 0, 120, 160,
               "scale=flags=bilinear:in_h_chr_pos=0,format=yuv444p16le,transpose=cclock," +
                   scale_chain(120, 160, "bt709", "tv"),
               42, NATIVE_WINDOW_MATRIX_BT709, 0, NATIVE_WINDOW_TRANSFER_SDR, false});
  return k;
}

class ColourTest : public testing::TestWithParam<Kind> {};

TEST_P(ColourTest, ShownAsFFmpegShowsIt) {
  const Kind &k = GetParam();
  const std::string clip = testing::TempDir() + "colour_" + k.name + "_" + std::to_string(getpid()) + "." + k.ext;
  if (k.then.empty()) {
    ASSERT_TRUE(make_clip(k.args, clip)) << k.args;
  } else {
    const std::string first = clip + ".first." + k.ext;
    ASSERT_TRUE(make_clip(k.args, first)) << k.args;
    ASSERT_TRUE(make_clip("-i '" + first + "' " + k.then, clip)) << k.then;
    unlink(first.c_str());
  }
  Rig rig(k.win_w, k.win_h);
  ASSERT_TRUE(rig.prepare(clip));
  rig.engine->seek_to(0);
  ASSERT_TRUE(rig.player.wait_for(kVideoSeekRender));

  const NativeWindowBuffer told = rig.player.last_picture();
  EXPECT_EQ(told.matrix, k.matrix);
  EXPECT_EQ(told.full_range, k.full_range);
  EXPECT_EQ(told.transfer, k.transfer);
  if (k.transfer != NATIVE_WINDOW_TRANSFER_SDR) {
    EXPECT_EQ(told.primaries, NATIVE_WINDOW_PRIMARIES_BT2020);
  }
  if (k.name == "hdr10_pq_mastered") {
    EXPECT_EQ(told.hdr.max_cll, 4000u);
    EXPECT_EQ(told.hdr.max_fall, 400u);
    EXPECT_FLOAT_EQ(told.hdr.max_luminance, 1000.0f);
    EXPECT_NEAR(told.hdr.display_primaries[0][0], 0.680f, 1e-4) << "red x of the mastering display";
  }

  const Rgba window{k.win_w, k.win_h, rig.player.pixels()};
  const Rgba shown = crop(window, k.x, k.y, k.w, k.h);
  const Rgba want = ffmpeg_reference(clip, k.reference, uint32_t(k.w), uint32_t(k.h), k.autorotate);
  ASSERT_FALSE(want.px.empty()) << "ffmpeg could not decode " << clip << " through " << k.reference;
  const double db = psnr(shown, want);
  std::cout << "[ psnr     ] " << k.name << ": " << db << " dB\n";
  EXPECT_GE(db, k.min_db);
  unlink(clip.c_str());
}

INSTANTIATE_TEST_SUITE_P(Recorded, ColourTest, testing::ValuesIn(kinds()),
                         [](const testing::TestParamInfo<Kind> &i) { return i.param.name; });

}  // namespace
}  // namespace dax::test
