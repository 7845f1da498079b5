/* The binding: its registry, the XComponent id lookup, the surface callbacks and the
 * last-error report. Script thread only: nothing here is locked. */
#include "davarozod_napi.h"

#include <cstring>
#include <new>
#include <unordered_set>

#include "davarozod_napi_proxy.h"
#include "utils/ohoslog/ohos_log.h"

namespace {

// The XComponents the engine handed over at attachment. A script can put any object that
// some add-on wrapped under a receiver's "__NATIVE_XCOMPONENT_OBJ__"; only these pointers
// may reach the platform as XComponents. Script thread only; kept until the process ends,
// like the bindings.
std::unordered_set<OH_NativeXComponent *> &attachedXComponents() {
  static std::unordered_set<OH_NativeXComponent *> attached;
  return attached;
}

}  // namespace

bool readXComponentId(OH_NativeXComponent *component, std::string &id) {
  char idStr[OH_XCOMPONENT_ID_LEN_MAX + 1] = {};
  uint64_t idSize = OH_XCOMPONENT_ID_LEN_MAX + 1;
  if (OH_NativeXComponent_GetXComponentId(component, idStr, &idSize) != OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
    return false;
  }
  // The size that comes back is not used: the id ends at its terminating zero.
  id = idStr;
  return true;
}

DAVArozodNapi::DAVArozodNapi(std::string &id)
    : davArozodNapiProxy_(nullptr),
      _nativeXComponent(nullptr),
      _nativeWindow(nullptr),
      callback_(nullptr),
      component_(nullptr),
      id_(id),
      width_(0),
      height_(0),
      touchEvent_() {
  LOGI("DAVArozodNapi::DAVArozodNapi");
  davArozodNapi_[id] = this;
  davArozodNapiProxy_ = new (std::nothrow) DAVArozodNapiProxy(id);
  OH_NativeXComponent_Callback *callback = getNXComponentCallback();
  if (callback != nullptr) {
    callback->OnSurfaceCreated = onSurfaceCreatedCB;
    callback->OnSurfaceChanged = onSurfaceChangedCB;
    callback->OnSurfaceDestroyed = onSurfaceDestroyedCB;
    callback->DispatchTouchEvent = dispatchTouchEventCB;
  }
}

DAVArozodNapi::~DAVArozodNapi() {
  LOGI("DAVArozodNapi::~DAVArozodNapi");
  _nativeXComponent = nullptr;
  _nativeWindow = nullptr;
  delete callback_;
  callback_ = nullptr;
  delete davArozodNapiProxy_;
  davArozodNapiProxy_ = nullptr;
  davArozodNapi_.erase(id_);
}

DAVArozodNapi *DAVArozodNapi::getInstance(std::string &id) {
  LOGI("napi-->DAVArozodNapi::getInstance");
  auto it = davArozodNapi_.find(id);
  if (it != davArozodNapi_.end()) {
    LOGI("napi-->DAVArozodNapi::getInstance return");
    return it->second;
  }
  LOGI("napi-->DAVArozodNapi::getInstance create object");
  DAVArozodNapi *binding = new DAVArozodNapi(id);
  davArozodNapi_[id] = binding;
  return binding;
}

std::string DAVArozodNapi::getXComponentId(napi_env env, napi_callback_info info) {
  LOGI("napi-->DAVArozodNapi::getInstance_()->getXComponentId");
  napi_value thisArg = nullptr;
  if (napi_get_cb_info(env, info, nullptr, nullptr, &thisArg, nullptr) != napi_ok) {
    napiThrowLastError(env);
    return std::string();
  }
  // The engine would box any other receiver but throws on these two: a detached call
  // must fail quietly like a receiver without the property.
  napi_valuetype receiverType = napi_undefined;
  if (napi_typeof(env, thisArg, &receiverType) != napi_ok || receiverType == napi_undefined ||
      receiverType == napi_null) {
    return std::string();
  }
  napi_value exportInstance = nullptr;
  if (napi_get_named_property(env, thisArg, OH_NATIVE_XCOMPONENT_OBJ, &exportInstance) != napi_ok) {
    return std::string();
  }
  OH_NativeXComponent *nativeXComponent = nullptr;
  if (napi_unwrap(env, exportInstance, reinterpret_cast<void **>(&nativeXComponent)) != napi_ok) {
    return std::string();
  }
  if (attachedXComponents().count(nativeXComponent) == 0) {
    return std::string();
  }
  std::string id;
  if (!readXComponentId(nativeXComponent, id)) {
    return std::string();
  }
  LOGI("napi-->DAVArozodNapi::getInstance_()->getXComponentId id:%s", id.c_str());
  return id;
}

OH_NativeXComponent_Callback *DAVArozodNapi::getNXComponentCallback() {
  LOGI("DAVArozodNapi::getNXComponentCallback");
  if (callback_ == nullptr) {
    callback_ = new (std::nothrow) OH_NativeXComponent_Callback();
  }
  return callback_;
}

void DAVArozodNapi::setNativeXComponent(OH_NativeXComponent *component) {
  LOGI("DAVArozodNapi::setNativeXComponent");
  component_ = component;
  attachedXComponents().insert(component);
  (void)OH_NativeXComponent_RegisterCallback(component_, getNXComponentCallback());
}

void DAVArozodNapi::onSurfaceCreated(OH_NativeXComponent *component, void *window) {
  LOGI("napi-->OnSurfaceCreated");
  if (OH_NativeXComponent_GetXComponentSize(component, window, &width_, &height_) ==
      OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
    LOGI("napi-->OnSurfaceCreated-->success");
  }
}

void DAVArozodNapi::onSurfaceChanged(OH_NativeXComponent *component, void *window) {
  (void)component;
  (void)window;
  LOGI("napi-->OnSurfaceChanged");
}

void DAVArozodNapi::onSurfaceDestroyed(OH_NativeXComponent *component, void *window) {
  (void)component;
  (void)window;
  LOGI("napi-->OnSurfaceDestroyed");
}

void DAVArozodNapi::dispatchTouchEvent(OH_NativeXComponent *component, void *window) {
  LOGI("napi-->DispatchTouchEvent");
  if (OH_NativeXComponent_GetTouchEvent(component, window, &touchEvent_) == OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
    LOGI("napi-->DispatchTouchEvent-->success");
  }
}

void DAVArozodNapi::setXComponentAndNativeWindow(std::string &id, OH_NativeXComponent *component, void *window) {
  (void)id;
  LOGI("napi-->DAVArozodNapi::SetXComponentAndNativeWindow");
  _nativeXComponent = component;
  _nativeWindow = window;
}

OH_NativeXComponent *DAVArozodNapi::getXComponent(std::string &id) {
  (void)id;
  LOGI("napi-->DAVArozodNapi::getXComponent");
  return _nativeXComponent;
}

void *DAVArozodNapi::getNativeWindow(std::string &id) {
  (void)id;
  LOGI("napi-->DAVArozodNapi::getNativeWindow");
  return _nativeWindow;
}

void onSurfaceCreatedCB(OH_NativeXComponent *component, void *window) {
  LOGI("napi-->OnSurfaceCreatedCB");
  std::string id;
  if (!readXComponentId(component, id)) {
    return;
  }
  LOGI("napi-->OnSurfaceCreatedCB-->success");
  DAVArozodNapi *binding = DAVArozodNapi::getInstance(id);
  binding->onSurfaceCreated(component, window);
  // Stored whatever the size query gave.
  binding->setXComponentAndNativeWindow(id, component, window);
}

void onSurfaceChangedCB(OH_NativeXComponent *component, void *window) {
  LOGI("napi-->OnSurfaceChangedCB");
  std::string id;
  if (!readXComponentId(component, id)) {
    return;
  }
  DAVArozodNapi::getInstance(id)->onSurfaceChanged(component, window);
}

void onSurfaceDestroyedCB(OH_NativeXComponent *component, void *window) {
  LOGI("napi-->OnSurfaceDestroyedCB");
  std::string id;
  if (!readXComponentId(component, id)) {
    return;
  }
  DAVArozodNapi::getInstance(id)->onSurfaceDestroyed(component, window);
}

void dispatchTouchEventCB(OH_NativeXComponent *component, void *window) {
  LOGI("napi-->DispatchTouchEventCB");
  std::string id;
  if (!readXComponentId(component, id)) {
    return;
  }
  DAVArozodNapi::getInstance(id)->dispatchTouchEvent(component, window);
}

void napiThrowLastError(napi_env env) {
  const napi_extended_error_info *errorInfo = nullptr;
  bool isPending = false;
  (void)napi_get_last_error_info(env, &errorInfo);
  // The record is the engine's and the next engine call clears it: take the message first.
  const char *message = nullptr;
  if (errorInfo != nullptr) {
    message = errorInfo->error_message != nullptr ? errorInfo->error_message : "empty error message";
  }
  (void)napi_is_exception_pending(env, &isPending);
  if (!isPending && message != nullptr) {
    (void)napi_throw_error(env, nullptr, message);
  }
}
