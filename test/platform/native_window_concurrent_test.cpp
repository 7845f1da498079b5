// A window queued into by one thread while others read it: every read is one whole
// picture (never parts of two), its frame count never goes back, and a reader composing
// holds up neither the poster nor the other readers for good.
#include <gtest/gtest.h>
#include <native_window/native_window.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(NativeWindowConcurrent, ReadersSeeWholePictures) {
  constexpr uint32_t kW = 64, kH = 48;
  OHNativeWindow *win = native_window_create(kW, kH);
  // Two solid pictures, red and blue, of a size other than the window's.
  std::vector<uint8_t> y(96 * 72), u(48 * 36), v(48 * 36);
  NativeWindowBuffer b{};
  b.format = NATIVE_WINDOW_FORMAT_YUV420P;
  b.width = 96;
  b.height = 72;
  b.planes[0] = y.data();
  b.planes[1] = u.data();
  b.planes[2] = v.data();
  b.strides[0] = 96;
  b.strides[1] = b.strides[2] = 48;
  b.fit = NATIVE_WINDOW_FIT_STRETCH;
  const struct { uint8_t y, u, v; } kColours[2] = {{81, 90, 240}, {41, 240, 110}};

  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (int i = 0; i < 400; i++) {
      const auto &c = kColours[i % 2];
      std::fill(y.begin(), y.end(), c.y);
      std::fill(u.begin(), u.end(), c.u);
      std::fill(v.begin(), v.end(), c.v);
      EXPECT_EQ(native_window_post_buffer(win, &b), 0);
    }
    done.store(true);
  });
  std::atomic<int> torn{0}, backwards{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; r++) {
    readers.emplace_back([&] {
      std::vector<uint8_t> px(size_t(kW) * kH * 4);
      uint64_t last = 0;
      while (!done.load() || reads.load() < 20) {
        uint64_t count = 0;
        ASSERT_EQ(native_window_read_frame(win, px.data(), px.size(), &count, nullptr), 0);
        reads.fetch_add(1);
        if (count < last) backwards.fetch_add(1);
        last = count;
        if (count == 0) continue;
        // Red or blue, within the scaler's dither; one of them all over.
        auto red = [&](size_t i) { return px[i] > 200 && px[i + 2] < 60; };
        auto blue = [&](size_t i) { return px[i] < 60 && px[i + 2] > 200; };
        const bool first_red = red(0);
        for (size_t i = 0; i < px.size(); i += 4)
          if (first_red ? !red(i) : !blue(i)) {
            torn.fetch_add(1);
            break;
          }
      }
    });
  }
  poster.join();
  for (auto &t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(backwards.load(), 0);
  EXPECT_EQ(native_window_frame_count(win), 400u);
  native_window_destroy(win);
}

}  // namespace
