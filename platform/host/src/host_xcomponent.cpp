// XComponents as the device's UI holds them: each has the exports object the module gets,
// a wrapped native object under "__NATIVE_XCOMPONENT_OBJ__", and a ref'd thread-safe
// function that keeps the event loop running until destroy, as the device's UI keeps its
// engine running while a page shows the XComponent. The script thread that created it.
#include <ace/xcomponent/xcomponent_host.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "host.h"
#include "napi_args.h"

namespace host {
namespace {

// While live, all three fields are set; destroy nulls them but leaves the struct, so a handle used
// later still finds valid memory and is told it was destroyed. During create a unique_ptr owns the
// struct, afterwards the handle's finalizer does.
struct XComp {
  OH_NativeXComponent *component = nullptr;  // null once destroyed
  napi_ref native_obj = nullptr;             // the object wrapping component
  napi_threadsafe_function keep_alive = nullptr;
};

// The loop-holding function is never called; only its existence matters.
void never_called(napi_env, napi_value, void *, void *) {}

// Runs when the engine finalizes the handle object, and is the one place that frees the struct
// after a successful create; destroy never does.
void finalize_handle(napi_env, void *data, void *) {
  auto *x = static_cast<XComp *>(data);
  // A live XComponent may still be held by the module; it stays.
  if (x->component == nullptr) delete x;
}

// The live XComponent behind argument 0, or null with a script error thrown. An object
// that is not a handle fails to unwrap: that is the script's mistake, said as such.
XComp *live(const Args &a) {
  void *data = nullptr;
  // Nothing is thrown for a failed Args: the error is pending already, as this function's contract
  // requires.
  if (!a.ok) return nullptr;
  if (a.argc < 1 || napi_unwrap(a.env, a.argv[0], &data) != napi_ok || data == nullptr) {
    throw_error(a.env, "not an XComponent handle");
    return nullptr;
  }
  auto *x = static_cast<XComp *>(data);
  // Checked on every use, since unwrapping still succeeds after destroy: only the null component
  // tells a destroyed handle from a live one. A second destroy ends here too.
  if (x->component == nullptr) {
    throw_error(a.env, "XComponent destroyed");
    return nullptr;
  }
  return x;
}

// Builds the pair of objects: native_obj, which wraps the component for the module, and the
// returned handle, which wraps the XComp for the script. The size is checked before the casts to
// uint32_t, where -1 would become 4294967295.
napi_value create(napi_env env, napi_callback_info info) {
  Args a(env, info);
  std::string id;
  int32_t w = 0, h = 0;
  if (!get_string(a, 0, &id) || !get_int32(a, 1, &w) || !get_int32(a, 2, &h)) return nullptr;
  if (w < 0 || h < 0) return throw_error(env, "size must not be negative");

  // Every step before the handle owns x can fail; x then goes with the failure.
  auto x = std::make_unique<XComp>();
  // These are made before the component, so a failure here has nothing but x to give up.
  napi_value native_obj = make_object(env), handle = make_object(env), name = make_string(env, "xcomponent");
  if (native_obj == nullptr || handle == nullptr || name == nullptr) return nullptr;
  x->component = xcomponent_host_create(id.c_str(), uint32_t(w), uint32_t(h));
  // Wrapped without a finalizer: the component's life ends in destroy, not when this object is
  // collected.
  HOST_CALL(env, napi_wrap(env, native_obj, x->component, nullptr, nullptr, nullptr));
  // A count of 1 makes the reference strong, so the object lives until destroy even if no script
  // keeps it.
  HOST_CALL(env, napi_create_reference(env, native_obj, 1, &x->native_obj));
  // A new thread-safe function holds the event loop open by default, which is all that is wanted
  // of it. With no script function given, Node-API requires a native callback, hence never_called.
  // The 0 means an unlimited queue, the 1 a single owner, whose release in destroy closes it.
  HOST_CALL(env, napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, nullptr, nullptr, nullptr,
                                                 never_called, &x->keep_alive));
  // Passes x.get(), not x.release(): if the wrap fails, HOST_CALL returns and the unique_ptr must
  // still own the struct.
  HOST_CALL(env, napi_wrap(env, handle, x.get(), finalize_handle, nullptr, nullptr));
  (void)x.release();  // the handle's finalizer owns it now
  return handle;
}

// The strong reference makes this give the same object on each call until destroy.
napi_value native_object(napi_env env, napi_callback_info info) {
  Args a(env, info);
  XComp *x = live(a);
  if (x == nullptr) return nullptr;
  napi_value obj = nullptr;
  HOST_CALL(env, napi_get_reference_value(env, x->native_obj, &obj));
  return obj;
}

// The order matters: the wrap is removed while the reference can still reach the object, and the
// component goes last, once the object no longer points to it. Each HOST_CALL returns on failure,
// so component is nulled only after every earlier step has succeeded.
napi_value destroy(napi_env env, napi_callback_info info) {
  Args a(env, info);
  XComp *x = live(a);
  if (x == nullptr) return nullptr;
  // Unwrapped, the module's later lookups through a kept exports object fail cleanly.
  napi_value obj = nullptr;
  // Receives the pointer the wrap held, which is x->component; it is destroyed through that field
  // below, so this copy is ignored.
  void *unused = nullptr;
  HOST_CALL(env, napi_get_reference_value(env, x->native_obj, &obj));
  if (obj != nullptr) HOST_CALL(env, napi_remove_wrap(env, obj, &unused));
  HOST_CALL(env, napi_delete_reference(env, x->native_obj));
  x->native_obj = nullptr;
  // Gives up the only hold on the function, so it closes and no longer keeps the event loop
  // running.
  HOST_CALL(env, napi_release_threadsafe_function(x->keep_alive, napi_tsfn_release));
  x->keep_alive = nullptr;
  xcomponent_host_destroy(x->component);
  x->component = nullptr;
  return undefined(env);
}

// The script plays the part of the device's UI in the three surface calls, and gets the number
// each one returns without any reading of it here.
napi_value surface_created(napi_env env, napi_callback_info info) {
  Args a(env, info);
  XComp *x = live(a);
  return x == nullptr ? nullptr : make_int32(env, xcomponent_host_surface_created(x->component));
}

napi_value surface_changed(napi_env env, napi_callback_info info) {
  Args a(env, info);
  XComp *x = live(a);
  int32_t w = 0, h = 0;
  // The handle is tested first, so no argument is read once live has thrown.
  if (x == nullptr || !get_int32(a, 1, &w) || !get_int32(a, 2, &h)) return nullptr;
  if (w < 0 || h < 0) return throw_error(env, "size must not be negative");
  return make_int32(env, xcomponent_host_surface_changed(x->component, uint32_t(w), uint32_t(h)));
}

napi_value surface_destroyed(napi_env env, napi_callback_info info) {
  Args a(env, info);
  XComp *x = live(a);
  return x == nullptr ? nullptr : make_int32(env, xcomponent_host_surface_destroyed(x->component));
}

// Copies the fields a touch point and a touch event share; false with an error pending.
template <typename T>
bool read_point(napi_env env, napi_value o, T *p) {
  // Values are read into locals and stored only after every read has succeeded. timeStamp is
  // written straight into p, but as the last read of the chain, so an earlier failure leaves p
  // untouched.
  double id = 0, screen_x = 0, screen_y = 0, x = 0, y = 0, type = 0, size = 0, force = 0;
  if (!prop_number(env, o, "id", &id) || !prop_number(env, o, "screenX", &screen_x) ||
      !prop_number(env, o, "screenY", &screen_y) || !prop_number(env, o, "x", &x) || !prop_number(env, o, "y", &y) ||
      !prop_number(env, o, "type", &type) || !prop_number(env, o, "size", &size) ||
      !prop_number(env, o, "force", &force) || !prop_int64(env, o, "timeStamp", &p->timeStamp))
    return false;
  p->id = int32_t(id);
  p->screenX = float(screen_x);
  p->screenY = float(screen_y);
  p->x = float(x);
  p->y = float(y);
  // Goes through int, so a fraction is cut off: 1.9 becomes 1.
  p->type = OH_NativeXComponent_TouchEventType(int(type));
  p->size = size;
  p->force = float(force);
  return true;
}

napi_value touch(napi_env env, napi_callback_info info) {
  Args a(env, info);
  XComp *x = live(a);
  if (x == nullptr) return nullptr;
  // Stays undefined when the argument is missing, so a missing event, null and a number all end in
  // the same error.
  napi_valuetype t = napi_undefined;
  if (a.argc >= 2) HOST_CALL(env, napi_typeof(env, a.argv[1], &t));
  if (t != napi_object) return throw_error(env, "touch needs an event object");
  // Zeroed, so an event without a points array is sent with numPoints 0, and the unused
  // touchPoints entries hold no leftovers.
  OH_NativeXComponent_TouchEvent ev{};
  int64_t device_id = 0;
  if (!read_point(env, a.argv[1], &ev) || !prop_int64(env, a.argv[1], "deviceId", &device_id)) return nullptr;
  ev.deviceId = device_id;
  napi_value points = nullptr;
  bool is_array = false;
  // A missing property reads as undefined, which is not a failure; is_array is then false and the
  // event goes out without points.
  HOST_CALL(env, napi_get_named_property(env, a.argv[1], "points", &points));
  HOST_CALL(env, napi_is_array(env, points, &is_array));
  if (is_array) {
    uint32_t n = 0;
    HOST_CALL(env, napi_get_array_length(env, points, &n));
    // The event's point array has a fixed size, so points beyond the limit are dropped without an
    // error, and the loop is bounded by the clamped number, not by n.
    ev.numPoints = std::min<uint32_t>(n, OH_MAX_TOUCH_POINTS_NUMBER);
    for (uint32_t i = 0; i < ev.numPoints; i++) {
      napi_value p = nullptr;
      bool pressed = false;
      HOST_CALL(env, napi_get_element(env, points, i, &p));
      if (!read_point(env, p, &ev.touchPoints[i]) || !prop_bool(env, p, "isPressed", &pressed)) return nullptr;
      ev.touchPoints[i].isPressed = pressed;
    }
  }
  return make_int32(env, xcomponent_host_dispatch_touch(x->component, &ev));
}

// The three failure switches share one shape.
template <void (*Set)(OH_NativeXComponent *, int)>
napi_value fail_switch(napi_env env, napi_callback_info info) {
  Args a(env, info);
  XComp *x = live(a);
  bool on = false;
  if (x == nullptr || !get_bool(a, 1, &on)) return nullptr;
  // The switches take an int, so the script's boolean is handed over as exactly 1 or 0.
  Set(x->component, on ? 1 : 0);
  return undefined(env);
}

napi_value register_count(napi_env env, napi_callback_info info) {
  Args a(env, info);
  XComp *x = live(a);
  return x == nullptr ? nullptr : make_double(env, xcomponent_host_register_count(x->component));
}

napi_value window_size(napi_env env, napi_callback_info info) {
  Args a(env, info);
  XComp *x = live(a);
  if (x == nullptr) return nullptr;
  // The size comes from the native window itself, not from what the script last passed to create
  // or surfaceChanged.
  OHNativeWindow *w = xcomponent_host_window(x->component);
  napi_value r = make_object(env);
  const bool ok = set_named(env, r, "width", make_double(env, native_window_width(w))) &&
                  set_named(env, r, "height", make_double(env, native_window_height(w)));
  return ok ? r : nullptr;
}

napi_value pixels(napi_env env, napi_callback_info info) {
  Args a(env, info);
  XComp *x = live(a);
  if (x == nullptr) return nullptr;
  OHNativeWindow *w = xcomponent_host_window(x->component);
  // Four bytes per pixel: 1920 x 1080 needs 8294400. The cast comes first so that the product is
  // computed in size_t. The vector starts zeroed, so bytes the read does not fill are 0.
  std::vector<uint8_t> buf(size_t(native_window_width(w)) * native_window_height(w) * 4);
  native_window_read_pixels(w, buf.data(), buf.size());
  napi_value r = nullptr;
  // The script gets its own copy, so the picture does not change with later frames, and buf can go
  // when this returns.
  HOST_CALL(env, napi_create_buffer_copy(env, buf.size(), buf.data(), nullptr, &r));
  return r;
}

napi_value frame_count(napi_env env, napi_callback_info info) {
  Args a(env, info);
  XComp *x = live(a);
  return x == nullptr ? nullptr
                      : make_double(env, double(native_window_frame_count(xcomponent_host_window(x->component))));
}

// An address may need all 64 bits, and a script number is exact only up to 2^53, so it is returned
// as a BigInt.
napi_value handle_value(napi_env env, napi_callback_info info) {
  Args a(env, info);
  XComp *x = live(a);
  return x == nullptr ? nullptr : make_bigint(env, uint64_t(uintptr_t(x->component)));
}

napi_value window_handle(napi_env env, napi_callback_info info) {
  Args a(env, info);
  XComp *x = live(a);
  return x == nullptr ? nullptr : make_bigint(env, uint64_t(uintptr_t(xcomponent_host_window(x->component))));
}

// create makes the handle; every other entry takes it as argument 0 and goes through live first.
const Method kMethods[] = {
    {"create", create},
    {"nativeObject", native_object},
    {"destroy", destroy},
    {"surfaceCreated", surface_created},
    {"surfaceChanged", surface_changed},
    {"surfaceDestroyed", surface_destroyed},
    {"touch", touch},
    {"failId", fail_switch<xcomponent_host_fail_id>},
    {"failSize", fail_switch<xcomponent_host_fail_size>},
    {"failTouch", fail_switch<xcomponent_host_fail_touch>},
    {"registerCount", register_count},
    {"windowSize", window_size},
    {"pixels", pixels},
    {"frameCount", frame_count},
    {"handle", handle_value},
    {"windowHandle", window_handle},
};

}  // namespace

bool define_xcomponent(napi_env env, napi_value obj) {
  return define_methods(env, obj, kMethods, sizeof kMethods / sizeof kMethods[0]);
}

}  // namespace host
