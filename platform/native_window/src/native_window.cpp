// Native window stand-in: one RGBA buffer under a mutex. Frames are copied in whole, so a
// reader never sees half of one. Every call first reads the window's tag, outside the
// lock: a window used after it was freed shows as a read of freed memory under
// AddressSanitizer there, instead of a thread stuck on a lock whose memory the allocator
// has reused.
#include <native_window/native_window.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#define NW_EXPORT __attribute__((visibility("default")))

constexpr uint32_t kWindowTag = 0x4e57494eu;

struct NativeWindow {
  uint32_t tag = kWindowTag;  // written only at creation and destruction
  mutable std::mutex lock;    // guards every field below
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  uint64_t frames = 0;
  int64_t posted_ns = 0;  // when the latest frame came, for viewers and sync checks
};

namespace {

// Caller must hold the lock.
void reshape(NativeWindow *w, uint32_t width, uint32_t height) {
  w->width = width;
  w->height = height;
  w->pixels.assign(size_t(width) * height * 4, 0);
}

// False for null and for a window already destroyed (when its memory still says so).
bool live(const NativeWindow *w) { return w != nullptr && w->tag == kWindowTag; }

}  // namespace

extern "C" {

NW_EXPORT OHNativeWindow *native_window_create(uint32_t width, uint32_t height) {
  auto *w = new NativeWindow();
  reshape(w, width, height);
  return w;
}

NW_EXPORT void native_window_destroy(OHNativeWindow *window) {
  if (!live(window)) return;
  window->tag = 0;
  delete window;
}

NW_EXPORT uint32_t native_window_width(const OHNativeWindow *window) {
  if (!live(window)) return 0;
  std::lock_guard<std::mutex> lk(window->lock);
  return window->width;
}

NW_EXPORT uint32_t native_window_height(const OHNativeWindow *window) {
  if (!live(window)) return 0;
  std::lock_guard<std::mutex> lk(window->lock);
  return window->height;
}

NW_EXPORT void native_window_resize(OHNativeWindow *window, uint32_t width, uint32_t height) {
  if (!live(window)) return;
  std::lock_guard<std::mutex> lk(window->lock);
  reshape(window, width, height);
}

NW_EXPORT int native_window_post_frame(OHNativeWindow *window, const uint8_t *rgba, size_t stride, uint32_t width,
                                       uint32_t height) {
  if (!live(window) || rgba == nullptr) return -1;
  const size_t row = size_t(width) * 4;
  if (stride < row) return -1;
  std::lock_guard<std::mutex> lk(window->lock);
  if (width != window->width || height != window->height) return -1;
  for (uint32_t y = 0; y < height; y++) std::memcpy(&window->pixels[y * row], rgba + y * stride, row);
  window->frames++;
  window->posted_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return 0;
}

NW_EXPORT uint64_t native_window_frame_count(const OHNativeWindow *window) {
  if (!live(window)) return 0;
  std::lock_guard<std::mutex> lk(window->lock);
  return window->frames;
}

NW_EXPORT int native_window_read_frame(const OHNativeWindow *window, uint8_t *out, size_t size, uint64_t *frame_count,
                                       int64_t *posted_ns) {
  if (!live(window)) return -1;
  std::lock_guard<std::mutex> lk(window->lock);
  if (frame_count != nullptr) *frame_count = window->frames;
  if (posted_ns != nullptr) *posted_ns = window->posted_ns;
  if (out == nullptr) return 0;
  if (size < window->pixels.size()) return -1;
  if (!window->pixels.empty()) std::memcpy(out, window->pixels.data(), window->pixels.size());
  return 0;
}

NW_EXPORT int native_window_read_pixels(const OHNativeWindow *window, uint8_t *out, size_t size) {
  if (out == nullptr) return -1;  // here a copy is the point
  return native_window_read_frame(window, out, size, nullptr, nullptr);
}

}  // extern "C"
