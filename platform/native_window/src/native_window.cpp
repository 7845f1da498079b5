// Native window stand-in: the latest queued picture, kept whole with how it is meant to
// be seen, and composed into RGBA at the window's size when read, as a device's
// compositor shows it (compose.h). A poster fills a picture of its own outside the lock
// and swaps it in under it, so a reader never sees half of one and a long composition
// never holds up the player's thread. A poster may instead hand over planes it keeps
// unchanged (a decoder's counted picture): the window shows them without a copy and lets
// them go once no reader has them.
//
// Threads: the core's render thread posts; any thread reads. `lock` guards the window's
// fields; `compose_lock` (taken before `lock`, never after) guards the compositor and the
// last composed frame, so readers compose one at a time. Every call first reads the
// window's tag, outside the locks: a window used after it was freed shows as a read of
// freed memory under AddressSanitizer there, instead of a thread stuck on a lock whose
// memory the allocator has reused.
#include <native_window/native_window.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "compose.h"

#define NW_EXPORT __attribute__((visibility("default")))

constexpr uint32_t kWindowTag = 0x4e57494eu;

struct NativeWindow {
  uint32_t tag = kWindowTag;  // written only at creation and destruction
  mutable std::mutex lock;    // guards the fields up to compose_lock
  uint32_t width = 0;
  uint32_t height = 0;
  std::shared_ptr<const nw::Picture> current;  // null: nothing shown (transparent black)
  std::shared_ptr<nw::Picture> spare;          // the picture replaced last, for the next post to refill
  uint64_t frames = 0;
  uint64_t generation = 0;  // changes with every post and resize: what a composed frame is of
  int64_t posted_ns = 0;    // when the latest frame came, for viewers and sync checks

  mutable std::mutex compose_lock;  // guards the fields below
  mutable nw::Compositor compositor;
  mutable std::vector<uint8_t> shown;                // the last composition...
  mutable uint64_t shown_generation = ~uint64_t(0);  // ... of this generation
};

namespace {

// False for null and for a window already destroyed (when its memory still says so).
bool live(const NativeWindow *w) { return w != nullptr && w->tag == kWindowTag; }

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A picture the caller alone holds: the window's spare when no reader still has it.
std::shared_ptr<nw::Picture> take_spare(NativeWindow *w) {
  std::lock_guard<std::mutex> lk(w->lock);
  std::shared_ptr<nw::Picture> p = std::move(w->spare);
  // Readers take references only to `current` and take and drop them only under the
  // lock, so a count of one seen here cannot grow, and their reads came before.
  if (p != nullptr && p.use_count() == 1) return p;
  return std::make_shared<nw::Picture>();
}

// The bytes of a row and the rows of each plane of `b`; false for what the window cannot
// take.
bool shape(const NativeWindowBuffer &b, size_t rows_bytes[3], uint32_t rows[3]) {
  const int planes = nw::plane_count(b.format);
  if (planes == 0 || b.width == 0 || b.height == 0 || b.width > 16384 || b.height > 16384) return false;
  if (b.rotation != 0 && b.rotation != 90 && b.rotation != 180 && b.rotation != 270) return false;
  for (int i = 0; i < planes; i++) {
    if (b.planes[i] == nullptr || !nw::plane_shape(b.format, b.width, b.height, i, &rows_bytes[i], &rows[i]) ||
        b.strides[i] < rows_bytes[i])
      return false;
  }
  return true;
}

// How `b` is meant to be seen, into `p`.
void describe(nw::Picture *p, const NativeWindowBuffer &b) {
  p->format = b.format;
  p->width = b.width;
  p->height = b.height;
  p->sar_num = b.sar_num;
  p->sar_den = b.sar_den;
  p->rotation = b.rotation;
  p->hflip = b.hflip != 0;
  p->fit = b.fit;
  p->matrix = b.matrix;
  p->full_range = b.full_range != 0;
  p->primaries = b.primaries;
  p->transfer = b.transfer;
  p->chroma_location = b.chroma_location;
  p->hdr = b.hdr;
}

// Copies the planes of `b` into `p`, rows aligned as the readers' vector code likes them
// (as a decoder's are); false for what the window cannot take.
bool fill(nw::Picture *p, const NativeWindowBuffer &b) {
  constexpr size_t kAlign = 64;
  size_t rows_bytes[3] = {0, 0, 0};
  uint32_t rows[3] = {0, 0, 0};
  if (!shape(b, rows_bytes, rows)) return false;
  const int planes = nw::plane_count(b.format);
  size_t total = 0;
  for (int i = 0; i < planes; i++) {
    p->offsets[i] = total;
    p->strides[i] = (rows_bytes[i] + kAlign - 1) / kAlign * kAlign;
    total += p->strides[i] * rows[i];
  }
  p->bytes.resize(total + kAlign);
  const size_t base = (kAlign - reinterpret_cast<uintptr_t>(p->bytes.data()) % kAlign) % kAlign;
  for (int i = 0; i < planes; i++) {
    uint8_t *dst = p->bytes.data() + base + p->offsets[i];
    p->planes[i] = dst;
    if (b.strides[i] == p->strides[i]) {
      std::memcpy(dst, b.planes[i], p->strides[i] * (rows[i] - 1) + rows_bytes[i]);
    } else {
      for (uint32_t y = 0; y < rows[i]; y++)
        std::memcpy(dst + y * p->strides[i], b.planes[i] + y * b.strides[i], rows_bytes[i]);
    }
  }
  describe(p, b);
  return true;
}

// Points `p` at the planes of `b`, which `kept` holds for it; false for what the window
// cannot take.
bool keep(nw::Picture *p, const NativeWindowBuffer &b, std::shared_ptr<void> kept) {
  size_t rows_bytes[3] = {0, 0, 0};
  uint32_t rows[3] = {0, 0, 0};
  if (!shape(b, rows_bytes, rows)) return false;
  for (int i = 0; i < nw::plane_count(b.format); i++) {
    p->planes[i] = b.planes[i];
    p->strides[i] = b.strides[i];
  }
  p->kept = std::move(kept);
  describe(p, b);
  return true;
}

// Shows `p`; when `exact` the window must have the picture's size (a frame shown as is).
// A copy the window made is kept as the next post's spare; kept planes are let go.
int show(NativeWindow *w, std::shared_ptr<nw::Picture> p, bool exact) {
  std::shared_ptr<const nw::Picture> replaced;  // let go after the lock, when not the spare
  std::lock_guard<std::mutex> lk(w->lock);
  if (exact && (p->width != w->width || p->height != w->height)) return -1;
  replaced = std::move(w->current);
  if (replaced != nullptr && replaced->kept == nullptr)
    w->spare = std::const_pointer_cast<nw::Picture>(std::move(replaced));
  w->current = std::move(p);
  w->frames++;
  w->generation++;
  w->posted_ns = now_ns();
  return 0;
}

// Queues a copy of `b`; when `exact` the window must have the picture's size.
int post(NativeWindow *w, const NativeWindowBuffer &b, bool exact) {
  std::shared_ptr<nw::Picture> p = take_spare(w);
  if (!fill(p.get(), b)) return -1;
  return show(w, std::move(p), exact);
}

}  // namespace

extern "C" {

NW_EXPORT OHNativeWindow *native_window_create(uint32_t width, uint32_t height) {
  auto *w = new NativeWindow();
  w->width = width;
  w->height = height;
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
  window->width = width;
  window->height = height;
  window->current.reset();
  window->generation++;
}

NW_EXPORT int native_window_post_buffer(OHNativeWindow *window, const NativeWindowBuffer *buffer) {
  if (!live(window) || buffer == nullptr) return -1;
  return post(window, *buffer, false);
}

NW_EXPORT int native_window_post_counted(OHNativeWindow *window, const NativeWindowBuffer *buffer,
                                         void (*release)(void *opaque), void *opaque) {
  if (release == nullptr) return -1;
  // Owned from here: every way out below lets go of it, the failures at once.
  std::shared_ptr<void> kept(opaque, release);
  if (!live(window) || buffer == nullptr) return -1;
  auto p = std::make_shared<nw::Picture>();
  if (!keep(p.get(), *buffer, std::move(kept))) return -1;
  return show(window, std::move(p), false);
}

NW_EXPORT int native_window_post_frame(OHNativeWindow *window, const uint8_t *rgba, size_t stride, uint32_t width,
                                       uint32_t height) {
  if (!live(window) || rgba == nullptr) return -1;
  NativeWindowBuffer b{};
  b.format = NATIVE_WINDOW_FORMAT_RGBA;
  b.width = width;
  b.height = height;
  b.planes[0] = rgba;
  b.strides[0] = stride;
  b.fit = NATIVE_WINDOW_FIT_STRETCH;
  return post(window, b, true);
}

NW_EXPORT uint64_t native_window_frame_count(const OHNativeWindow *window) {
  if (!live(window)) return 0;
  std::lock_guard<std::mutex> lk(window->lock);
  return window->frames;
}

NW_EXPORT int native_window_read_frame(const OHNativeWindow *window, uint8_t *out, size_t size, uint64_t *frame_count,
                                       int64_t *posted_ns) {
  if (!live(window)) return -1;
  if (out == nullptr) {  // the count and time alone: no wait for a reader composing
    std::lock_guard<std::mutex> lk(window->lock);
    if (frame_count != nullptr) *frame_count = window->frames;
    if (posted_ns != nullptr) *posted_ns = window->posted_ns;
    return 0;
  }
  std::lock_guard<std::mutex> ck(window->compose_lock);
  std::shared_ptr<const nw::Picture> pic;
  uint32_t w = 0, h = 0;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lk(window->lock);
    if (frame_count != nullptr) *frame_count = window->frames;
    if (posted_ns != nullptr) *posted_ns = window->posted_ns;
    pic = window->current;
    w = window->width;
    h = window->height;
    generation = window->generation;
  }
  const size_t bytes = size_t(w) * h * 4;
  // Let go under the lock, so that a poster that finds the picture unshared (and refills
  // it) comes after this reader's last look at it.
  auto let_go = [&] {
    std::lock_guard<std::mutex> lk(window->lock);
    pic.reset();
  };
  if (size < bytes) {
    let_go();
    return -1;
  }
  const size_t spare = nw::Compositor::compose_spare(w);
  if (window->shown_generation != generation || window->shown.size() != bytes + spare) {
    window->shown.resize(bytes + spare);
    // Without a picture the window is transparent black; a picture it cannot compose
    // shows as black. Composing writes every pixel.
    if (pic == nullptr)
      std::fill(window->shown.begin(), window->shown.begin() + ptrdiff_t(bytes), uint8_t(0));
    else
      (void)window->compositor.compose(*pic, w, h, window->shown.data());
    window->shown_generation = generation;
  }
  let_go();
  if (bytes != 0) std::memcpy(out, window->shown.data(), bytes);
  return 0;
}

NW_EXPORT int native_window_read_pixels(const OHNativeWindow *window, uint8_t *out, size_t size) {
  if (out == nullptr) return -1;  // here a copy is the point
  return native_window_read_frame(window, out, size, nullptr, nullptr);
}

}  // extern "C"
