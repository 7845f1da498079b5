/* The binding: its registry, the attached XComponents and contexts, the XComponent id
 * lookup, the surface callbacks and the last-error report. Any script thread calls in;
 * what they share (the registry, the attached XComponents, the linked bindings, what each
 * binding keeps of its XComponents) is changed under DAVArozodNapi::registryLock_, and no
 * engine, platform or core call is made while it is held. The attached XComponents alone
 * are also read without it, through atomics, since every script method reads them. */
#include "davarozod_napi.h"

#include <atomic>
#include <cstring>
#include <new>
#include <unordered_set>

#include "davarozod_napi_proxy.h"
#include "utils/ohoslog/ohos_log.h"

namespace {

/*
 * What the module knows of an XComponent the engine handed over at attachment. A script
 * can put any object that some add-on wrapped under a receiver's
 * "__NATIVE_XCOMPONENT_OBJ__", so only these pointers are taken for XComponents.
 *
 * The platform keeps an XComponent alive while its surface lives; once the surface is
 * destroyed it may free the XComponent at any moment (taking a page down destroys the
 * surface, then the XComponent), and the freed address may come back for anything. So the
 * platform is asked about an XComponent only while its surface lives (kSurfaceLive); at
 * any other time the id is the one its binding was created under, read when the engine
 * handed the XComponent over, and the platform is not called.
 *
 * An entry is one word: the binding's address with that flag in its lowest bit (free,
 * since a binding is aligned), so a reader gets both as one consistent pair.
 */
constexpr uintptr_t kSurfaceLive = 1;
static_assert(alignof(DAVArozodNapi) > kSurfaceLive, "a binding's lowest address bit is free");

/*
 * The attached XComponents. Every script method reads this, from any script thread, so
 * the common read takes no lock: a fixed table of slots, each claimed once for good by
 * one XComponent address (its key, published last with release order) and never freed,
 * so a reader that sees a key sees a slot that stays that key's. Writers (attachment and
 * the surface callbacks) hold DAVArozodNapi::registryLock_, so they are one at a time.
 * An entry is replaced when another XComponent is attached at the same address; until
 * then a freed XComponent's entry names its binding only, and its pointer never reaches
 * the platform again.
 *
 * Past three quarters of the slots, further addresses go to a map under the lock, so a
 * probe always meets an empty slot soon; the map is asked only when it holds anything.
 */
class AttachedXComponents {
 public:
  /* The entry of component into *state; false when it was never attached. */
  bool find(OH_NativeXComponent *component, uintptr_t *state) {
    for (size_t i = slotOf(component);; i = (i + 1) & (kSlots - 1)) {
      OH_NativeXComponent *key = slots_[i].key.load(std::memory_order_acquire);
      if (key == component) {
        *state = slots_[i].state.load(std::memory_order_acquire);
        return true;
      }
      if (key == nullptr) break;
    }
    if (!overflowUsed_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(DAVArozodNapi::registryLock_);
    auto it = overflow_.find(component);
    if (it == overflow_.end()) return false;
    *state = it->second;
    return true;
  }

  /* Attaches component to binding, keeping what its surface callbacks said when it is
   * known. The caller holds registryLock_. */
  void attach(OH_NativeXComponent *component, DAVArozodNapi *binding) {
    const uintptr_t bindingBits = reinterpret_cast<uintptr_t>(binding);
    std::atomic<uintptr_t> *state = entryOf(component);
    if (state != nullptr) {
      state->store(bindingBits | (state->load(std::memory_order_relaxed) & kSurfaceLive), std::memory_order_release);
      return;
    }
    auto known = overflow_.find(component);
    if (known != overflow_.end()) {
      known->second = bindingBits | (known->second & kSurfaceLive);
      return;
    }
    if (used_ < kSlots / 4 * 3) {
      size_t i = slotOf(component);
      while (slots_[i].key.load(std::memory_order_relaxed) != nullptr) i = (i + 1) & (kSlots - 1);
      slots_[i].state.store(bindingBits, std::memory_order_relaxed);
      slots_[i].key.store(component, std::memory_order_release);
      used_++;
      return;
    }
    overflow_.emplace(component, bindingBits);
    overflowUsed_.store(true, std::memory_order_release);
  }

  /* The caller holds registryLock_. Unknown XComponents are left alone. */
  void setSurfaceLive(OH_NativeXComponent *component, bool live) {
    std::atomic<uintptr_t> *state = entryOf(component);
    if (state != nullptr) {
      if (live) {
        (void)state->fetch_or(kSurfaceLive, std::memory_order_release);
      } else {
        (void)state->fetch_and(~kSurfaceLive, std::memory_order_release);
      }
      return;
    }
    auto known = overflow_.find(component);
    if (known != overflow_.end()) known->second = (known->second & ~kSurfaceLive) | (live ? kSurfaceLive : 0);
  }

 private:
  static constexpr unsigned kSlotBits = 10;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;

  struct Slot {
    std::atomic<OH_NativeXComponent *> key{nullptr};
    std::atomic<uintptr_t> state{0};
  };

  static size_t slotOf(OH_NativeXComponent *component) {
    // Fibonacci hashing of the address; its low bits are alignment.
    return static_cast<size_t>(((reinterpret_cast<uintptr_t>(component) >> 4) * 0x9E3779B97F4A7C15ull) >>
                               (64 - kSlotBits));
  }

  /* The slot state of component, or null; the caller holds registryLock_. */
  std::atomic<uintptr_t> *entryOf(OH_NativeXComponent *component) {
    for (size_t i = slotOf(component);; i = (i + 1) & (kSlots - 1)) {
      OH_NativeXComponent *key = slots_[i].key.load(std::memory_order_relaxed);
      if (key == component) return &slots_[i].state;
      if (key == nullptr) return nullptr;
    }
  }

  Slot slots_[kSlots];
  size_t used_ = 0;                                                // under registryLock_
  std::atomic<bool> overflowUsed_{false};                          // set once, under registryLock_
  std::unordered_map<OH_NativeXComponent *, uintptr_t> overflow_;  // under registryLock_
};

AttachedXComponents &attachedXComponents() {
  static AttachedXComponents attached;
  return attached;
}

void setSurfaceLive(OH_NativeXComponent *component, bool live) {
  std::lock_guard<std::mutex> lock(DAVArozodNapi::registryLock_);
  attachedXComponents().setSurfaceLive(component, live);
}

/*
 * The contexts the engine attached, each linked to its binding. The platform may take an
 * XComponent down (surface first) while its page's script still holds the context and has
 * yet to release its player; from then on the context carries no XComponent, yet its
 * calls must still reach its own player, or nothing can stop it. So attachment wraps the
 * context with its binding, which scripts can neither read nor set. The wrap may also be
 * another add-on's, so what an unwrap gives counts only when it is a binding linked here;
 * the module destroys no binding, and one destroyed all the same is unlinked first, so a
 * linked one never dangles.
 */
std::unordered_set<const DAVArozodNapi *> &linkedBindings() {  // under registryLock_
  static std::unordered_set<const DAVArozodNapi *> linked;
  return linked;
}

bool isLinked(void *data) {
  std::lock_guard<std::mutex> lock(DAVArozodNapi::registryLock_);
  return linkedBindings().count(static_cast<const DAVArozodNapi *>(data)) != 0;
}

/* The binding context was attached to; null for any other receiver. Failure path only:
 * a call whose XComponent is attached never gets here. */
DAVArozodNapi *linkedBindingOf(napi_env env, napi_value context) {
  void *data = nullptr;
  if (napi_unwrap(env, context, &data) != napi_ok || !isLinked(data)) return nullptr;
  return static_cast<DAVArozodNapi *>(data);
}

/* The engine throws when asked for a property of undefined or null; a method called
 * detached from its object must fail quietly like a receiver without the property. Any
 * other receiver's error (a getter that throws) stays for the script. Failure path only,
 * so a call that finds its XComponent never pays for the type check. */
void dropDetachedReceiverError(napi_env env, napi_value receiver) {
  napi_valuetype type = napi_object;
  if (napi_typeof(env, receiver, &type) != napi_ok || (type != napi_undefined && type != napi_null)) return;
  napi_value error = nullptr;
  (void)napi_get_and_clear_last_exception(env, &error);
}

/* The id text of a script call's receiver and the binding its XComponent was attached to
 * (null when it carries none the engine attached). The text is either the caller's buffer
 * or the binding's own id_, which is set at construction and never changes. */
struct ReceiverId {
  const char *id;
  DAVArozodNapi *attached;
};

/* A receiver that carries no XComponent the engine attached: its own binding when it is
 * an attached context (its XComponent gone since), else the empty id. */
ReceiverId withoutXComponent(napi_env env, napi_value receiver) {
  DAVArozodNapi *linked = linkedBindingOf(env, receiver);
  if (linked == nullptr) return ReceiverId{"", nullptr};
  LOGI("napi-->DAVArozodNapi::getInstance_()->getXComponentId id:%s", linked->id_.c_str());
  return ReceiverId{linked->id_.c_str(), linked};
}

/* The id lookup's steps and lines. idStr is read into only while the XComponent's surface
 * lives; on any failure the id is the empty text, but for a context the engine attached. */
ReceiverId lookUpReceiver(napi_env env, napi_callback_info info, char (&idStr)[OH_XCOMPONENT_ID_LEN_MAX + 1]) {
  // No getInstance_() exists: the text is the first design's, which the trace keeps.
  LOGI("napi-->DAVArozodNapi::getInstance_()->getXComponentId");
  const ReceiverId none{"", nullptr};
  napi_value thisArg = nullptr;
  if (napi_get_cb_info(env, info, nullptr, nullptr, &thisArg, nullptr) != napi_ok) {
    napiThrowLastError(env);
    return none;
  }
  napi_value exportInstance = nullptr;
  if (napi_get_named_property(env, thisArg, OH_NATIVE_XCOMPONENT_OBJ, &exportInstance) != napi_ok) {
    dropDetachedReceiverError(env, thisArg);
    return withoutXComponent(env, thisArg);
  }
  OH_NativeXComponent *nativeXComponent = nullptr;
  if (napi_unwrap(env, exportInstance, reinterpret_cast<void **>(&nativeXComponent)) != napi_ok) {
    return withoutXComponent(env, thisArg);
  }
  uintptr_t state = 0;
  if (!attachedXComponents().find(nativeXComponent, &state)) return withoutXComponent(env, thisArg);
  ReceiverId found{"", reinterpret_cast<DAVArozodNapi *>(state & ~kSurfaceLive)};
  if ((state & kSurfaceLive) != 0) {
    std::memset(idStr, 0, sizeof idStr);
    uint64_t idSize = sizeof idStr;
    if (OH_NativeXComponent_GetXComponentId(nativeXComponent, idStr, &idSize) != OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
      return none;
    }
    // The size that comes back is not used: the id ends at its terminating zero.
    found.id = idStr;
  } else {
    found.id = found.attached->id_.c_str();
  }
  LOGI("napi-->DAVArozodNapi::getInstance_()->getXComponentId id:%s", found.id);
  return found;
}

/* getInstance after its entry line: the registry's binding for id, made on a miss. */
DAVArozodNapi *registeredOrNew(std::string &id) {
  DAVArozodNapi *found = nullptr;
  {
    std::lock_guard<std::mutex> lock(DAVArozodNapi::registryLock_);
    auto it = DAVArozodNapi::davArozodNapi_.find(id);
    if (it == DAVArozodNapi::davArozodNapi_.end()) {
      // Created under the lock, so two threads asking for a new id at once get one binding.
      LOGI("napi-->DAVArozodNapi::getInstance create object");
      DAVArozodNapi *binding = new DAVArozodNapi(id);
      DAVArozodNapi::davArozodNapi_[id] = binding;
      return binding;
    }
    found = it->second;
  }
  LOGI("napi-->DAVArozodNapi::getInstance return");
  return found;
}

}  // namespace

int32_t readXComponentId(OH_NativeXComponent *component, std::string &id) {
  char idStr[OH_XCOMPONENT_ID_LEN_MAX + 1] = {};
  uint64_t idSize = OH_XCOMPONENT_ID_LEN_MAX + 1;
  const int32_t status = OH_NativeXComponent_GetXComponentId(component, idStr, &idSize);
  // The size that comes back is not used: the id ends at its terminating zero.
  if (status == OH_NATIVEXCOMPONENT_RESULT_SUCCESS) id = idStr;
  return status;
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
  davArozodNapi_[id] = this;  // getInstance holds registryLock_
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
  {
    // A context still wrapped with this address reaches nothing from here on.
    std::lock_guard<std::mutex> lock(registryLock_);
    (void)linkedBindings().erase(this);
  }
  _nativeXComponent = nullptr;
  _nativeWindow = nullptr;
  delete callback_;
  callback_ = nullptr;
  delete davArozodNapiProxy_;
  davArozodNapiProxy_ = nullptr;
  std::lock_guard<std::mutex> lock(registryLock_);
  davArozodNapi_.erase(id_);
}

DAVArozodNapi *DAVArozodNapi::getInstance(std::string &id) {
  LOGI("napi-->DAVArozodNapi::getInstance");
  return registeredOrNew(id);
}

std::string DAVArozodNapi::getXComponentId(napi_env env, napi_callback_info info) {
  char idStr[OH_XCOMPONENT_ID_LEN_MAX + 1];
  return std::string(lookUpReceiver(env, info, idStr).id);
}

DAVArozodNapi *DAVArozodNapi::bindingOfCall(napi_env env, napi_callback_info info) {
  char idStr[OH_XCOMPONENT_ID_LEN_MAX + 1];
  ReceiverId receiver = lookUpReceiver(env, info, idStr);
  // getInstance's lines, written also where the attachment answers without it.
  LOGI("napi-->DAVArozodNapi::getInstance");
  // The registry holds an attached binding under its own id_ (its constructor put it
  // there and the module destroys none), so when the id read is that one, the registry's
  // answer is already known.
  DAVArozodNapi *attached = receiver.attached;
  if (attached != nullptr &&
      (receiver.id == attached->id_.c_str() || std::strcmp(receiver.id, attached->id_.c_str()) == 0)) {
    LOGI("napi-->DAVArozodNapi::getInstance return");
    return attached;
  }
  std::string id(receiver.id);
  return registeredOrNew(id);
}

void DAVArozodNapi::linkContext(napi_env env, napi_value context) {
  {
    std::lock_guard<std::mutex> lock(registryLock_);
    (void)linkedBindings().insert(this);
  }
  void *data = nullptr;
  if (napi_unwrap(env, context, &data) == napi_ok) {
    if (data == this) return;  // attached again under the same id
    // Another binding's link moves to this one; another add-on's wrap stays theirs.
    if (!isLinked(data) || napi_remove_wrap(env, context, &data) != napi_ok) {
      LOGI("napi-->initXComponent context not linked: wrapped already");
      return;
    }
  }
  if (napi_wrap(env, context, this, nullptr, nullptr, nullptr) != napi_ok) {
    LOGI("napi-->initXComponent context not linked");
  }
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
  {
    std::lock_guard<std::mutex> lock(registryLock_);
    component_ = component;
    // A new XComponent at an address seen before replaces what was known of the old one;
    // attaching one already known keeps what its surface callbacks said.
    attachedXComponents().attach(component, this);
  }
  (void)OH_NativeXComponent_RegisterCallback(component, getNXComponentCallback());
}

void DAVArozodNapi::onSurfaceCreated(OH_NativeXComponent *component, void *window) {
  LOGI("napi-->OnSurfaceCreated");
  // Read outside the lock and stored under it: XComponents under one id may live on
  // different script threads.
  uint64_t width = 0;
  uint64_t height = 0;
  if (OH_NativeXComponent_GetXComponentSize(component, window, &width, &height) == OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
    {
      std::lock_guard<std::mutex> lock(registryLock_);
      width_ = width;
      height_ = height;
    }
    LOGI("napi-->OnSurfaceCreated-->success");
  }
}

void DAVArozodNapi::onSurfaceChanged(OH_NativeXComponent *component, void *window) {
  (void)component;
  (void)window;
  LOGI("napi-->OnSurfaceChanged");
}

void DAVArozodNapi::onSurfaceDestroyed(OH_NativeXComponent *component, void *window) {
  (void)window;
  LOGI("napi-->OnSurfaceDestroyed");
  // The window is freed once the platform takes the XComponent down: the player must let
  // go of it before this returns, and a later set-up must not be handed it. A surface of
  // another XComponent under this id, whose pair was replaced since, is not the player's.
  bool stored = false;
  {
    std::lock_guard<std::mutex> lock(registryLock_);
    stored = component == _nativeXComponent;
    if (stored) {
      _nativeXComponent = nullptr;
      _nativeWindow = nullptr;
    }
  }
  if (stored && davArozodNapiProxy_ != nullptr) davArozodNapiProxy_->TavMediaPlayer_setSurface(nullptr);
}

void DAVArozodNapi::dispatchTouchEvent(OH_NativeXComponent *component, void *window) {
  LOGI("napi-->DispatchTouchEvent");
  OH_NativeXComponent_TouchEvent event{};
  if (OH_NativeXComponent_GetTouchEvent(component, window, &event) == OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
    {
      std::lock_guard<std::mutex> lock(registryLock_);
      touchEvent_ = event;
    }
    LOGI("napi-->DispatchTouchEvent-->success");
  }
}

void DAVArozodNapi::setXComponentAndNativeWindow(std::string &id, OH_NativeXComponent *component, void *window) {
  (void)id;
  LOGI("napi-->DAVArozodNapi::SetXComponentAndNativeWindow");
  std::lock_guard<std::mutex> lock(registryLock_);
  _nativeXComponent = component;
  _nativeWindow = window;
}

OH_NativeXComponent *DAVArozodNapi::getXComponent(std::string &id) {
  (void)id;
  LOGI("napi-->DAVArozodNapi::getXComponent");
  std::lock_guard<std::mutex> lock(registryLock_);
  return _nativeXComponent;
}

void *DAVArozodNapi::getNativeWindow(std::string &id) {
  (void)id;
  LOGI("napi-->DAVArozodNapi::getNativeWindow");
  std::lock_guard<std::mutex> lock(registryLock_);
  return _nativeWindow;
}

void onSurfaceCreatedCB(OH_NativeXComponent *component, void *window) {
  LOGI("napi-->OnSurfaceCreatedCB");
  std::string id;
  if (readXComponentId(component, id) != OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
    return;
  }
  LOGI("napi-->OnSurfaceCreatedCB-->success");
  DAVArozodNapi *binding = DAVArozodNapi::getInstance(id);
  binding->onSurfaceCreated(component, window);
  // Stored whatever the size query gave.
  binding->setXComponentAndNativeWindow(id, component, window);
  setSurfaceLive(component, true);
  // A player that lost its surface, or was set up before this one existed, draws here.
  if (binding->davArozodNapiProxy_ != nullptr) binding->davArozodNapiProxy_->TavMediaPlayer_setSurface(window);
}

void onSurfaceChangedCB(OH_NativeXComponent *component, void *window) {
  LOGI("napi-->OnSurfaceChangedCB");
  std::string id;
  if (readXComponentId(component, id) != OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
    return;
  }
  DAVArozodNapi::getInstance(id)->onSurfaceChanged(component, window);
}

void onSurfaceDestroyedCB(OH_NativeXComponent *component, void *window) {
  LOGI("napi-->OnSurfaceDestroyedCB");
  // The platform's last word on a live XComponent: from here on it may be freed.
  setSurfaceLive(component, false);
  std::string id;
  if (readXComponentId(component, id) != OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
    return;
  }
  DAVArozodNapi::getInstance(id)->onSurfaceDestroyed(component, window);
}

void dispatchTouchEventCB(OH_NativeXComponent *component, void *window) {
  LOGI("napi-->DispatchTouchEventCB");
  std::string id;
  if (readXComponentId(component, id) != OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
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
