// The native window as its readers see it: pictures of every format it takes, composed as
// a compositor shows them (colours by their matrix and range against libswscale's
// conversion, turned and mirrored, fitted by their fit and sample aspect ratio, opaque
// black bars), and what it refuses.
#include <gtest/gtest.h>
#include <native_window/native_window.h>

#include "picture_match.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A picture the test owns, planes packed with `pad` spare bytes at each row's end.
struct Planes {
  // Owns the memory that buf.planes points into. Moving a Planes keeps those pointers valid,
  // because the inner vectors' heap blocks move along, but a copy's buf would still point into the
  // original's bytes.
  std::vector<std::vector<uint8_t>> bytes;
  NativeWindowBuffer buf{};
};

// Stores a 16-bit sample low byte first, whatever the host's byte order: 8-bit luma 81 becomes 324
// in 10 bits, written as 0x44, 0x01.
void put16(uint8_t *p, unsigned v) {
  p[0] = uint8_t(v & 0xff);
  p[1] = uint8_t(v >> 8);
}

// A solid picture of one YUV colour (8-bit values; 10-bit forms get them shifted up).
Planes solid_yuv(int format, uint32_t w, uint32_t h, unsigned y, unsigned u, unsigned v, size_t pad = 8) {
  Planes p;
  p.buf.format = format;
  p.buf.width = w;
  p.buf.height = h;
  const bool deep = format == NATIVE_WINDOW_FORMAT_YUV420P10 || format == NATIVE_WINDOW_FORMAT_P010;
  const size_t sample = deep ? 2 : 1;
  // Chroma sizes round up, so an odd width or height still has a chroma sample for its last column
  // or row: a width of 5 gives 3.
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  const bool semi = format == NATIVE_WINDOW_FORMAT_NV12 || format == NATIVE_WINDOW_FORMAT_P010;
  const int planes = semi ? 2 : 3;
  // 10-bit: planar forms in the low bits, P010 in the high ones.
  auto sample_of = [&](unsigned x8) { return format == NATIVE_WINDOW_FORMAT_P010 ? (x8 << 2) << 6 : x8 << 2; };
  p.bytes.resize(planes);
  for (int i = 0; i < planes; i++) {
    // Bytes of real samples in a row, without the padding. For a 16-wide picture NV12's second
    // plane has 8 U and V pairs, so 16 bytes; P010 doubles that to 32.
    const size_t row = (i == 0 ? w : semi ? 2 * cw : cw) * sample;
    const uint32_t rows = i == 0 ? h : ch;
    // The padding keeps the value 0xab after the samples are written, so a reader that steps by
    // the row's width instead of its stride picks up wrong colours and shifted rows.
    p.bytes[i].assign((row + pad) * rows, 0xab);
    for (uint32_t r = 0; r < rows; r++) {
      uint8_t *line = p.bytes[i].data() + r * (row + pad);
      for (size_t s = 0; s < row / sample; s++) {
        // Plane 0 is luma and plane 2, found in planar forms only, is V. Plane 1 is plain U, or U
        // and V in turn when the two share a plane.
        unsigned val = i == 0 ? y : i == 2 ? v : semi ? (s % 2 == 0 ? u : v) : u;
        if (deep)
          put16(line + s * 2, sample_of(val));
        else
          line[s] = uint8_t(val);
      }
    }
    p.buf.planes[i] = p.bytes[i].data();
    p.buf.strides[i] = row + pad;
  }
  return p;
}

// An RGBA picture, grey with its stored top-left quarter red.
Planes cornered_rgba(uint32_t w, uint32_t h, size_t pad = 12) {
  Planes p;
  p.buf.format = NATIVE_WINDOW_FORMAT_RGBA;
  p.buf.width = w;
  p.buf.height = h;
  const size_t stride = size_t(w) * 4 + pad;
  p.bytes.resize(1);
  p.bytes[0].assign(stride * h, 0xab);
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *px = &p.bytes[0][y * stride + x * 4];
      // Only one quarter is red, so each turn or mirroring that moves it shows in where the red
      // ends up. For 40x20 that is x below 20 and y below 10.
      const bool red = x < w / 2 && y < h / 2;
      px[0] = red ? 255 : 128;
      px[1] = px[2] = red ? 0 : 128;
      px[3] = 255;
    }
  }
  p.buf.planes[0] = p.bytes[0].data();
  p.buf.strides[0] = stride;
  return p;
}

std::vector<uint8_t> read_all(OHNativeWindow *win) {
  // The size is asked of the window on each call, so this also fits after a resize. Rows come back
  // packed at four bytes a pixel, with no padding.
  std::vector<uint8_t> px(size_t(native_window_width(win)) * native_window_height(win) * 4);
  EXPECT_EQ(native_window_read_pixels(win, px.data(), px.size()), 0);
  return px;
}

// --- formats and colours ---

// Saturated bars, 8 across: red, green, blue, cyan, magenta, yellow, white, black at
// 100% (BT.601 limited values; shown by whatever matrix and range the buffer says), in
// every format the window takes, 10-bit forms with the values shifted up.
Planes saturated_bars(int format, uint32_t w, uint32_t h) {
  static const unsigned kBars[8][3] = {{81, 90, 240},   {145, 54, 34},  {41, 240, 110},  {170, 166, 16},
                                       {106, 202, 222}, {210, 16, 146}, {235, 128, 128}, {16, 128, 128}};
  Planes p;
  p.buf.format = format;
  p.buf.width = w;
  p.buf.height = h;
  const bool deep = format == NATIVE_WINDOW_FORMAT_YUV420P10 || format == NATIVE_WINDOW_FORMAT_P010 ||
                    format == NATIVE_WINDOW_FORMAT_YUV422P10 || format == NATIVE_WINDOW_FORMAT_YUV444P10;
  const bool semi = format == NATIVE_WINDOW_FORMAT_NV12 || format == NATIVE_WINDOW_FORMAT_P010;
  // 4:4:4 keeps chroma at full size both ways, 4:2:2 halves only its width, and the rest halve
  // both. For 64x32 the chroma is 64x32, 32x32 or 32x16. A format not named in these tests would
  // be laid out as 8-bit planar 4:2:0, so a new one has to be added here as well as to kFormats.
  const bool full_w = format == NATIVE_WINDOW_FORMAT_YUV444P || format == NATIVE_WINDOW_FORMAT_YUV444P10;
  const bool full_h = full_w || format == NATIVE_WINDOW_FORMAT_YUV422P || format == NATIVE_WINDOW_FORMAT_YUV422P10;
  const uint32_t cw = full_w ? w : (w + 1) / 2, ch = full_h ? h : (h + 1) / 2;
  const size_t sample = deep ? 2 : 1;
  const int planes = semi ? 2 : 3;
  p.bytes.resize(planes);
  for (int i = 0; i < planes; i++) {
    const uint32_t pw = i == 0 ? w : cw, rows = i == 0 ? h : ch;
    const size_t row = size_t(semi && i == 1 ? 2 * pw : pw) * sample + 8;
    p.bytes[i].assign(row * rows, 0xab);
    for (uint32_t r = 0; r < rows; r++) {
      for (uint32_t x = 0; x < pw; x++) {
        // A chroma column is first scaled back to its luma column, so both pick the same bar. At
        // width 64, chroma column 5 of 32 stands for luma column 10, and 10 * 8 / 64 gives bar 1.
        const unsigned *bar = kBars[(i == 0 ? x : x * w / pw) * 8 / w];
        for (int c = 0; c < (semi && i == 1 ? 2 : 1); c++) {
          // In the semi-planar forms the index comes to c + i: 0 for luma, then 1 (U) and 2 (V)
          // within plane 1. In planar forms the plane number is the component.
          const unsigned v = bar[semi ? 1 + c + i - 1 : i];
          // Offsets are in bytes. In the interleaved plane each x covers two samples: in P010, V
          // at x = 3 is sample 7, so byte 14 of its row.
          uint8_t *at = p.bytes[i].data() + r * row + (semi && i == 1 ? 2 * x + c : x) * sample;
          if (!deep)
            *at = uint8_t(v);
          else
            put16(at, format == NATIVE_WINDOW_FORMAT_P010 ? (v << 2) << 6 : v << 2);
        }
      }
    }
    p.buf.planes[i] = p.bytes[i].data();
    p.buf.strides[i] = row;
  }
  return p;
}

struct Format {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char *name;
  int format;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter; without
// it the struct would show as raw bytes.
void PrintTo(const Format &f, std::ostream *os) { *os << f.name; }

const Format kFormats[] = {
    {"yuv420p", NATIVE_WINDOW_FORMAT_YUV420P},     {"nv12", NATIVE_WINDOW_FORMAT_NV12},
    {"yuv420p10", NATIVE_WINDOW_FORMAT_YUV420P10}, {"p010", NATIVE_WINDOW_FORMAT_P010},
    {"yuv422p", NATIVE_WINDOW_FORMAT_YUV422P},     {"yuv444p", NATIVE_WINDOW_FORMAT_YUV444P},
    {"yuv422p10", NATIVE_WINDOW_FORMAT_YUV422P10}, {"yuv444p10", NATIVE_WINDOW_FORMAT_YUV444P10},
};

class ColourTest : public testing::TestWithParam<Format> {};

// Every matrix and range, one after another on the same window (each picture by its own
// description, whatever came before), at the picture's size and scaled, against
// libswscale's conversion of the same planes.
TEST_P(ColourTest, ShowsAsItsMatrixAndRangeSay) {
  const Format &f = GetParam();
  const int kMatrices[] = {NATIVE_WINDOW_MATRIX_BT601, NATIVE_WINDOW_MATRIX_BT709, NATIVE_WINDOW_MATRIX_BT2020_NCL};
  // The first window shows the 64x32 picture pixel for pixel, the second scales it by 5/8 both
  // ways. With three matrices and two ranges, each format is checked on 12 pictures.
  const struct { uint32_t w, h; } kWindows[] = {{64, 32}, {40, 20}};
  for (const auto &win_size : kWindows) {
    OHNativeWindow *win = native_window_create(win_size.w, win_size.h);
    for (int matrix : kMatrices) {
      for (int full_range : {0, 1}) {
        // The bars' values stay the same for both ranges; only the description changes. Black's
        // luma of 16 therefore means black in limited range but a dark grey in full range, and the
        // reference is made from the same description.
        Planes p = saturated_bars(f.format, 64, 32);
        p.buf.matrix = matrix;
        p.buf.full_range = full_range;
        p.buf.fit = NATIVE_WINDOW_FIT_STRETCH;
        ASSERT_EQ(native_window_post_buffer(win, &p.buf), 0);
        dax::test::Rgba shown{win_size.w, win_size.h, read_all(win)};
        const dax::test::Rgba want = dax::test::sws_reference(p.buf, win_size.w, win_size.h);
        // By the usual 8-bit definition, 50 dB is a mean squared error of about 0.65, so rounding
        // and dither pass while a wrong matrix or range does not.
        EXPECT_GE(dax::test::psnr(shown, want), 50.0)
            << "matrix " << matrix << ", full range " << full_range << ", window " << win_size.w << "x" << win_size.h;
        EXPECT_EQ(dax::test::see_through(shown), 0u);
      }
    }
    native_window_destroy(win);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ColourTest, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<Format> &i) { return std::string(i.param.name); });

// A mirrored picture is its upright one mirrored: no column shifted, none left
// transparent at either edge, at the picture's size and scaled.
TEST(NativeWindow, MirroredPictureIsWholeToItsEdges) {
  for (int rgba : {0, 1}) {
    for (uint32_t win_w : {64u, 40u}) {
      OHNativeWindow *win = native_window_create(win_w, 32);
      Planes p = rgba ? cornered_rgba(64, 32) : saturated_bars(NATIVE_WINDOW_FORMAT_YUV444P, 64, 32);
      p.buf.fit = NATIVE_WINDOW_FIT_STRETCH;
      // Taken before hflip is set: the expected picture is the upright conversion mirrored
      // afterwards, so it does not depend on how the reference would treat the flag.
      const dax::test::Rgba upright = dax::test::sws_reference(p.buf, win_w, 32);
      p.buf.hflip = 1;
      ASSERT_EQ(native_window_post_buffer(win, &p.buf), 0);
      dax::test::Rgba shown{win_w, 32, read_all(win)};
      EXPECT_EQ(dax::test::see_through(shown), 0u) << (rgba ? "rgba" : "yuv444p") << ", window " << win_w;
      EXPECT_GE(dax::test::psnr(shown, dax::test::mirrored(upright)), 50.0)
          << (rgba ? "rgba" : "yuv444p") << ", window " << win_w;
      native_window_destroy(win);
    }
  }
}

// --- turn, mirror, fit ---

enum Corner { kTopLeft, kTopRight, kBottomRight, kBottomLeft };

struct Shown {
  const char *name;
  // The table leaves the sample aspect ratio at 0/0 for square samples. Rotation is in degrees
  // clockwise, applied after the mirroring.
  uint32_t src_w, src_h, sar_num, sar_den, rotation;
  int hflip, fit;
  uint32_t win_w, win_h;
  // Worked out by hand from the shape after ratio and turn. 40x20 at 2:1 is shown 80x20, so an
  // 80x80 window leaves (80 - 20) / 2 = 30 rows above it; turned, it is 20x80 and starts at x =
  // 30.
  int x, y, w, h;  // the picture's place
  // Corner's values run clockwise from the top left, in the order of qx and qy in the test, so
  // this compares directly with the quarter's index. Mirroring and then turning by 90 takes red to
  // the top right, then to the bottom right.
  Corner red;      // where the stored top-left quarter shows
};

void PrintTo(const Shown &s, std::ostream *os) { *os << s.name; }

const Shown kShown[] = {
    {"upright", 40, 20, 0, 0, 0, 0, 0, 40, 20, 0, 0, 40, 20, kTopLeft},
    {"turned_90", 40, 20, 0, 0, 90, 0, 0, 20, 40, 0, 0, 20, 40, kTopRight},
    {"turned_180", 40, 20, 0, 0, 180, 0, 0, 40, 20, 0, 0, 40, 20, kBottomRight},
    {"turned_270", 40, 20, 0, 0, 270, 0, 0, 20, 40, 0, 0, 20, 40, kBottomLeft},
    {"mirrored", 40, 20, 0, 0, 0, 1, 0, 40, 20, 0, 0, 40, 20, kTopRight},
    {"mirrored_then_turned_90", 40, 20, 0, 0, 90, 1, 0, 20, 40, 0, 0, 20, 40, kBottomRight},
    {"mirrored_then_turned_180", 40, 20, 0, 0, 180, 1, 0, 40, 20, 0, 0, 40, 20, kBottomLeft},
    {"mirrored_then_turned_270", 40, 20, 0, 0, 270, 1, 0, 20, 40, 0, 0, 20, 40, kTopLeft},
    {"turned_90_between_side_bars", 40, 20, 0, 0, 90, 0, 0, 80, 40, 30, 0, 20, 40, kTopRight},
    {"sample_aspect_ratio_letterboxed", 40, 20, 2, 1, 0, 0, 0, 80, 80, 0, 30, 80, 20, kTopLeft},
    {"sample_aspect_ratio_turned", 40, 20, 2, 1, 90, 0, 0, 80, 80, 30, 0, 20, 80, kTopRight},
    {"stretched_still_turned", 40, 20, 0, 0, 90, 0, NATIVE_WINDOW_FIT_STRETCH, 64, 16, 0, 0, 64, 16, kTopRight},
};

class ShownTest : public testing::TestWithParam<Shown> {};

TEST_P(ShownTest, TurnedMirroredAndFitted) {
  const Shown &s = GetParam();
  OHNativeWindow *win = native_window_create(s.win_w, s.win_h);
  Planes p = cornered_rgba(s.src_w, s.src_h);
  p.buf.sar_num = s.sar_num;
  p.buf.sar_den = s.sar_den;
  p.buf.rotation = s.rotation;
  p.buf.hflip = s.hflip;
  p.buf.fit = s.fit;
  ASSERT_EQ(native_window_post_buffer(win, &p.buf), 0);
  std::vector<uint8_t> px = read_all(win);
  auto at = [&](int x, int y) { return &px[(size_t(y) * s.win_w + x) * 4]; };
  int lit_bars = 0;
  for (int y = 0; y < int(s.win_h); y++)
    for (int x = 0; x < int(s.win_w); x++)
      if (x < s.x || x >= s.x + s.w || y < s.y || y >= s.y + s.h) {
        const uint8_t *q = at(x, y);
        // Alpha counts too: a bar left unwritten could be black yet transparent, as the window is
        // before its first picture.
        lit_bars += (q[0] | q[1] | q[2]) != 0 || q[3] != 255;
      }
  EXPECT_EQ(lit_bars, 0) << "the bars are opaque black";
  // The middle of each quarter of the picture, clockwise from the top left.
  const int qx[4] = {s.x + s.w / 4, s.x + 3 * s.w / 4, s.x + 3 * s.w / 4, s.x + s.w / 4};
  // Quarter centres keep clear of the edges, where scaling blends red with grey. In the
  // letterboxed case they fall at x 20 and 60, y 35 and 45.
  const int qy[4] = {s.y + s.h / 4, s.y + s.h / 4, s.y + 3 * s.h / 4, s.y + 3 * s.h / 4};
  for (int c = 0; c < 4; c++) {
    const uint8_t *q = at(qx[c], qy[c]);
    if (c == s.red)
      EXPECT_TRUE(q[0] > 230 && q[1] < 25) << "red expected in quarter " << c;
    else
      EXPECT_TRUE(q[0] > 110 && q[0] < 146 && q[1] > 110) << "grey expected in quarter " << c;
  }
  native_window_destroy(win);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ShownTest, testing::ValuesIn(kShown),
                         [](const testing::TestParamInfo<Shown> &i) { return std::string(i.param.name); });

// --- what it refuses, and when it shows nothing ---

TEST(NativeWindow, RefusesWhatItCannotShowAndKeepsTheLastPicture) {
  OHNativeWindow *win = native_window_create(8, 8);
  std::vector<uint8_t> before = read_all(win);
  for (uint8_t b : before) ASSERT_EQ(b, 0) << "transparent before the first picture";
  // The accepted picture is red and the spoiled ones below are blue, so any part of a refused
  // picture that got through would show in the final pixels.
  Planes good = solid_yuv(NATIVE_WINDOW_FORMAT_YUV420P, 8, 8, 81, 90, 240);
  ASSERT_EQ(native_window_post_buffer(win, &good.buf), 0);
  struct Bad {
    const char *why;
    void (*spoil)(NativeWindowBuffer *);
  };
  // Each entry spoils one field of an otherwise valid 8x8 picture, so the refusal can only come
  // from that field. The chroma rows are 4 bytes wide, which makes a stride of 3 one byte too
  // short.
  const Bad kBad[] = {
      {"unknown format", [](NativeWindowBuffer *b) { b->format = 99; }},
      {"no width", [](NativeWindowBuffer *b) { b->width = 0; }},
      {"a chroma stride shorter than its row", [](NativeWindowBuffer *b) { b->strides[1] = 3; }},
      {"a missing plane", [](NativeWindowBuffer *b) { b->planes[2] = nullptr; }},
      {"a turn that is not a quarter", [](NativeWindowBuffer *b) { b->rotation = 45; }},
  };
  for (const Bad &bad : kBad) {
    Planes p = solid_yuv(NATIVE_WINDOW_FORMAT_YUV420P, 8, 8, 41, 240, 110);
    bad.spoil(&p.buf);
    EXPECT_EQ(native_window_post_buffer(win, &p.buf), -1) << bad.why;
  }
  EXPECT_EQ(native_window_post_buffer(win, nullptr), -1);
  EXPECT_EQ(native_window_post_buffer(nullptr, &good.buf), -1);
  // Only the accepted post is counted; the seven refused ones leave the count alone.
  EXPECT_EQ(native_window_frame_count(win), 1u);
  std::vector<uint8_t> px = read_all(win);
  EXPECT_GT(px[0], 230) << "still the red picture";
  EXPECT_LT(px[2], 25);
  native_window_resize(win, 4, 4);
  for (uint8_t b : read_all(win)) ASSERT_EQ(b, 0) << "a resize drops the picture";
  native_window_destroy(win);
}

TEST(NativeWindow, ALaterPictureOfAnotherShapeLeavesNoTrace) {
  OHNativeWindow *win = native_window_create(40, 40);
  Planes wide = cornered_rgba(40, 20);
  // This picture covers rows 10 to 29 across the full width. Reading it before the next post makes
  // the window compose it, so leftovers in the side columns could show up later.
  ASSERT_EQ(native_window_post_buffer(win, &wide.buf), 0);
  (void)read_all(win);
  Planes tall = cornered_rgba(40, 20);
  tall.buf.rotation = 90;  // 20 wide, 40 high: bars left and right
  ASSERT_EQ(native_window_post_buffer(win, &tall.buf), 0);
  std::vector<uint8_t> px = read_all(win);
  // The turned picture covers columns 10 to 29. The columns tested include 9 and 30, right beside
  // it, and red or green is non-zero for both the grey and the red of the earlier picture.
  int lit = 0;
  for (int y = 0; y < 40; y++)
    for (int x : {0, 5, 9, 30, 34, 39}) lit += (px[(size_t(y) * 40 + x) * 4] | px[(size_t(y) * 40 + x) * 4 + 1]) != 0;
  EXPECT_EQ(lit, 0) << "the bars beside the portrait picture are black";
  native_window_destroy(win);
}

// --- planes the window keeps instead of copying ---

void count_release(void *count) { ++*static_cast<int *>(count); }

TEST(NativeWindow, KeptPlanesShowAsTheirCopyWould) {
  OHNativeWindow *copied = native_window_create(20, 14);
  OHNativeWindow *kept = native_window_create(20, 14);
  Planes p = solid_yuv(NATIVE_WINDOW_FORMAT_NV12, 16, 12, 81, 90, 240);  // rows padded past the width
  // Turned, the picture is 12x16 and too tall for the 14 rows, so the comparison covers scaling
  // and side bars as well as the padded rows.
  p.buf.rotation = 90;
  int released = 0;
  ASSERT_EQ(native_window_post_buffer(copied, &p.buf), 0);
  // The window now reads p's own bytes and will write to released when it lets go, so both must
  // outlive it.
  ASSERT_EQ(native_window_post_counted(kept, &p.buf, count_release, &released), 0);
  EXPECT_EQ(read_all(kept), read_all(copied));
  EXPECT_EQ(released, 0) << "kept while shown";
  native_window_destroy(kept);
  EXPECT_EQ(released, 1) << "let go with the window";
  native_window_destroy(copied);
}

// Whatever ends a kept picture's time in the window, it is let go exactly once, and a
// post the window refuses lets go before it returns.
TEST(NativeWindow, KeptPlanesAreLetGoOnceWhenTheirTimeEnds) {
  struct End {
    const char *what;
    // Takes the address of the caller's pointer so that an ending that destroys the window can
    // clear it.
    void (*end)(OHNativeWindow **win);
  };
  const End kEnds[] = {
      {"a copied picture replaces it",
       [](OHNativeWindow **win) {
         // A local is enough here, since this post copies the planes before the lambda returns.
         Planes next = solid_yuv(NATIVE_WINDOW_FORMAT_YUV420P, 8, 8, 41, 240, 110);
         ASSERT_EQ(native_window_post_buffer(*win, &next.buf), 0);
       }},
      {"a kept picture replaces it",
       [](OHNativeWindow **win) {
         // Static because the window still points at these planes, and at the counter below, after
         // the lambda has returned; they are let go only when the loop destroys the window.
         static Planes next = solid_yuv(NATIVE_WINDOW_FORMAT_YUV420P, 8, 8, 41, 240, 110);
         static int next_released = 0;
         ASSERT_EQ(native_window_post_counted(*win, &next.buf, count_release, &next_released), 0);
       }},
      {"a resize", [](OHNativeWindow **win) { native_window_resize(*win, 4, 4); }},
      {"the window goes",
       [](OHNativeWindow **win) {
         // Clearing the caller's pointer turns the loop's closing destroy into a call with null
         // rather than a second destroy of the same window.
         native_window_destroy(*win);
         *win = nullptr;
       }},
  };
  for (const End &e : kEnds) {
    OHNativeWindow *win = native_window_create(8, 8);
    Planes p = solid_yuv(NATIVE_WINDOW_FORMAT_YUV420P, 8, 8, 81, 90, 240);
    int released = 0;
    ASSERT_EQ(native_window_post_counted(win, &p.buf, count_release, &released), 0) << e.what;
    (void)read_all(win);
    // Composing the picture for a reader must not end the window's hold on it; the count may
    // change only in the ending that follows.
    EXPECT_EQ(released, 0) << e.what;
    e.end(&win);
    EXPECT_EQ(released, 1) << e.what;
    native_window_destroy(win);
    // Catches a second release: a window that let the picture go earlier but still remembered it
    // would raise the count to 2 here.
    EXPECT_EQ(released, 1) << e.what << ", then the window goes";
  }

  OHNativeWindow *win = native_window_create(8, 8);
  Planes bad = solid_yuv(NATIVE_WINDOW_FORMAT_YUV420P, 8, 8, 81, 90, 240);
  bad.buf.planes[2] = nullptr;
  int released = 0;
  // Handing over the planes passes on the duty to release them even when the post fails, so a
  // caller that gets -1 must not release them again. The counter adds up over both refusals, 1 and
  // then 2.
  EXPECT_EQ(native_window_post_counted(win, &bad.buf, count_release, &released), -1);
  EXPECT_EQ(released, 1) << "a refused picture";
  EXPECT_EQ(native_window_post_counted(nullptr, &bad.buf, count_release, &released), -1);
  EXPECT_EQ(released, 2) << "no window";
  EXPECT_EQ(native_window_frame_count(win), 0u);
  native_window_destroy(win);
}

}  // namespace
