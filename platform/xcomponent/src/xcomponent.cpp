// XComponent stand-in: the native interface the module calls and the host side that plays
// the device's UI. Each XComponent is used only on the script thread that created it, as
// on the device. The platform knows its live XComponents: the interface reads a pointer
// only while it is one of them, and answers any other (freed, or an object another add-on
// wrapped) with OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER, as a defensive platform does.
// That set is shared by every script thread and guarded by liveLock(); the interface's
// reads and the host's changes to what they read are made under it too, so no query meets
// an XComponent being taken down. The callbacks are fired outside it.
#include <ace/xcomponent/native_interface_xcomponent.h>
#include <ace/xcomponent/xcomponent_host.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

// Keeps one heap record per XComponent and serves it from two sides: host calls change the record
// and fire the registered callbacks synchronously, and the native queries read the same record
// back. State is updated before a callback fires, so a query made inside the callback sees the new
// values. Create comes first, and registration must precede any event that should reach the
// module. The size is read from the native window on each query instead of being stored here.
#define XC_EXPORT __attribute__((visibility("default")))

struct OH_NativeXComponent {
  std::string id;
  OHNativeWindow *window = nullptr;  // owned
  // Borrowed: it is read again on every event, including the surface-destroyed one that teardown
  // may fire, and is not freed here.
  OH_NativeXComponent_Callback *callback = nullptr;
  uint32_t register_count = 0;
  bool surface_live = false;  // between a surface-created and a surface-destroyed callback
  // Zeroed at creation, so a touch query before any dispatch succeeds and reports zero points.
  OH_NativeXComponent_TouchEvent touch{};
  // The three switches are tested after the null checks, so bad arguments still give BAD_PARAMETER
  // while a query is set to fail.
  bool fail_id = false;
  bool fail_size = false;
  bool fail_touch = false;
};

namespace {

using Entry = void (*)(OH_NativeXComponent *, void *);

std::mutex &liveLock() {
  static std::mutex lock;
  return lock;
}

// The XComponents created and not yet destroyed; under liveLock().
std::unordered_set<const OH_NativeXComponent *> &liveXComponents() {
  static std::unordered_set<const OH_NativeXComponent *> live;
  return live;
}

// The caller holds liveLock(). Compares the address only: it is never read unless live.
bool isLive(const OH_NativeXComponent *component) { return liveXComponents().count(component) != 0; }

// Fires one entry of the registered record; -1 without a record.
int fire(OH_NativeXComponent *c, Entry OH_NativeXComponent_Callback::*entry) {
  if (c == nullptr) return -1;
  Entry f = nullptr;
  {
    std::lock_guard<std::mutex> lock(liveLock());
    if (c->callback == nullptr) return -1;
    f = c->callback->*entry;
  }
  if (f != nullptr) f(c, c->window);
  return 0;
}

}  // namespace

extern "C" {

XC_EXPORT int32_t OH_NativeXComponent_GetXComponentId(OH_NativeXComponent *component, char *id, uint64_t *size) {
  std::lock_guard<std::mutex> lock(liveLock());
  if (!isLive(component) || id == nullptr || size == nullptr) return OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER;
  if (component->fail_id) return OH_NATIVEXCOMPONENT_RESULT_FAILED;
  const uint64_t len = component->id.size();
  if (*size < len + 1) return OH_NATIVEXCOMPONENT_RESULT_FAILED;
  std::memcpy(id, component->id.c_str(), len + 1);
  *size = len;
  return OH_NATIVEXCOMPONENT_RESULT_SUCCESS;
}

XC_EXPORT int32_t OH_NativeXComponent_RegisterCallback(OH_NativeXComponent *component,
                                                       OH_NativeXComponent_Callback *callback) {
  std::lock_guard<std::mutex> lock(liveLock());
  if (!isLive(component) || callback == nullptr) return OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER;
  component->callback = callback;
  component->register_count++;
  return OH_NATIVEXCOMPONENT_RESULT_SUCCESS;
}

XC_EXPORT int32_t OH_NativeXComponent_GetXComponentSize(OH_NativeXComponent *component, const void *window,
                                                        uint64_t *width, uint64_t *height) {
  std::lock_guard<std::mutex> lock(liveLock());
  if (!isLive(component) || window == nullptr || width == nullptr || height == nullptr)
    return OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER;
  if (component->fail_size) return OH_NATIVEXCOMPONENT_RESULT_FAILED;
  *width = native_window_width(component->window);
  *height = native_window_height(component->window);
  return OH_NATIVEXCOMPONENT_RESULT_SUCCESS;
}

XC_EXPORT int32_t OH_NativeXComponent_GetTouchEvent(OH_NativeXComponent *component, const void *window,
                                                    OH_NativeXComponent_TouchEvent *touchEvent) {
  std::lock_guard<std::mutex> lock(liveLock());
  if (!isLive(component) || window == nullptr || touchEvent == nullptr) return OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER;
  if (component->fail_touch) return OH_NATIVEXCOMPONENT_RESULT_FAILED;
  *touchEvent = component->touch;
  return OH_NATIVEXCOMPONENT_RESULT_SUCCESS;
}

XC_EXPORT OH_NativeXComponent *xcomponent_host_create(const char *id, uint32_t width, uint32_t height) {
  auto *c = new OH_NativeXComponent();
  if (id != nullptr) c->id.assign(id, strnlen(id, OH_XCOMPONENT_ID_LEN_MAX));
  c->window = native_window_create(width, height);
  std::lock_guard<std::mutex> lock(liveLock());
  (void)liveXComponents().insert(c);
  return c;
}

XC_EXPORT void xcomponent_host_destroy(OH_NativeXComponent *component) {
  if (component == nullptr) return;
  // As the device takes a page down: the live surface ends first, then the XComponent
  // goes, and its native window is freed last. Whoever still holds the window after the
  // surface-destroyed callback writes into freed memory.
  if (component->surface_live) (void)xcomponent_host_surface_destroyed(component);
  OHNativeWindow *window = component->window;
  {
    std::lock_guard<std::mutex> lock(liveLock());
    (void)liveXComponents().erase(component);
  }
  delete component;
  native_window_destroy(window);
}

XC_EXPORT OHNativeWindow *xcomponent_host_window(OH_NativeXComponent *component) {
  return component == nullptr ? nullptr : component->window;
}

XC_EXPORT OH_NativeXComponent_Callback *xcomponent_host_callback(OH_NativeXComponent *component) {
  if (component == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(liveLock());
  return component->callback;
}

XC_EXPORT uint32_t xcomponent_host_register_count(OH_NativeXComponent *component) {
  if (component == nullptr) return 0;
  std::lock_guard<std::mutex> lock(liveLock());
  return component->register_count;
}

XC_EXPORT int xcomponent_host_surface_created(OH_NativeXComponent *component) {
  // Set even when no record is registered; teardown then calls surface_destroyed, whose -1 it
  // ignores.
  if (component != nullptr) component->surface_live = true;
  return fire(component, &OH_NativeXComponent_Callback::OnSurfaceCreated);
}

XC_EXPORT int xcomponent_host_surface_changed(OH_NativeXComponent *component, uint32_t width, uint32_t height) {
  if (component == nullptr) return -1;
  // Resized before firing, so a size query inside OnSurfaceChanged already returns the new width
  // and height.
  native_window_resize(component->window, width, height);
  return fire(component, &OH_NativeXComponent_Callback::OnSurfaceChanged);
}

XC_EXPORT int xcomponent_host_surface_destroyed(OH_NativeXComponent *component) {
  // Cleared before firing, so a later destroy does not fire the callback a second time. The flag
  // is not tested here: a direct call fires whether or not a surface was live.
  if (component != nullptr) component->surface_live = false;
  return fire(component, &OH_NativeXComponent_Callback::OnSurfaceDestroyed);
}

XC_EXPORT int xcomponent_host_dispatch_touch(OH_NativeXComponent *component,
                                             const OH_NativeXComponent_TouchEvent *event) {
  if (component == nullptr) return -1;
  if (event != nullptr) {
    std::lock_guard<std::mutex> lock(liveLock());
    component->touch = *event;
  }
  return fire(component, &OH_NativeXComponent_Callback::DispatchTouchEvent);
}

XC_EXPORT void xcomponent_host_fail_id(OH_NativeXComponent *component, int fail) {
  if (component == nullptr) return;
  std::lock_guard<std::mutex> lock(liveLock());
  component->fail_id = fail != 0;
}

XC_EXPORT void xcomponent_host_fail_size(OH_NativeXComponent *component, int fail) {
  if (component == nullptr) return;
  std::lock_guard<std::mutex> lock(liveLock());
  component->fail_size = fail != 0;
}

XC_EXPORT void xcomponent_host_fail_touch(OH_NativeXComponent *component, int fail) {
  if (component == nullptr) return;
  std::lock_guard<std::mutex> lock(liveLock());
  component->fail_touch = fail != 0;
}

}  // extern "C"
