// A window queued into by one thread while others read it: every read is one whole
// picture (never parts of two), its frame count never goes back, and a reader composing
// holds up neither the poster nor the other readers for good. Alike for pictures the
// window copies and for planes it keeps, which it lets go of once each, whichever thread
// held them last.
#include <gtest/gtest.h>
#include <native_window/native_window.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// One solid picture of a size other than the window's, in planes of its own.
struct Solid {
  std::vector<uint8_t> y, u, v;
  NativeWindowBuffer b{};
  std::atomic<int> *released = nullptr;

  Solid(uint8_t cy, uint8_t cu, uint8_t cv) : y(96 * 72, cy), u(48 * 36, cu), v(48 * 36, cv) {
    b.format = NATIVE_WINDOW_FORMAT_YUV420P;
    b.width = 96;
    b.height = 72;
    b.planes[0] = y.data();
    b.planes[1] = u.data();
    b.planes[2] = v.data();
    b.strides[0] = 96;
    b.strides[1] = b.strides[2] = 48;
    b.fit = NATIVE_WINDOW_FIT_STRETCH;
  }
  static void release(void *solid) {
    auto *s = static_cast<Solid *>(solid);
    s->released->fetch_add(1);
    delete s;
  }
};

class NativeWindowConcurrent : public testing::TestWithParam<bool> {};

TEST_P(NativeWindowConcurrent, ReadersSeeWholePictures) {
  const bool kept = GetParam();
  constexpr uint32_t kW = 64, kH = 48;
  constexpr int kPosts = 400;
  OHNativeWindow *win = native_window_create(kW, kH);
  const struct { uint8_t y, u, v; } kColours[2] = {{81, 90, 240}, {41, 240, 110}};  // red, blue
  std::atomic<int> released{0};

  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (int i = 0; i < kPosts; i++) {
      const auto &c = kColours[i % 2];
      auto *s = new Solid(c.y, c.u, c.v);
      s->released = &released;
      if (kept) {
        EXPECT_EQ(native_window_post_counted(win, &s->b, Solid::release, s), 0);
      } else {
        EXPECT_EQ(native_window_post_buffer(win, &s->b), 0);
        delete s;
      }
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
  EXPECT_EQ(native_window_frame_count(win), unsigned(kPosts));
  native_window_destroy(win);
  EXPECT_EQ(released.load(), kept ? kPosts : 0);
}

INSTANTIATE_TEST_SUITE_P(Posts, NativeWindowConcurrent, testing::Bool(), [](const testing::TestParamInfo<bool> &info) {
  return std::string(info.param ? "KeptPlanes" : "Copied");
});

}  // namespace
