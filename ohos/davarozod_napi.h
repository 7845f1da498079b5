/* The player binding: one per XComponent id, owning its proxy and its XComponent
 * callback record, and the 28 script methods that reach it. Every script thread (the main
 * one and each worker's) calls in; the registry, the attached XComponents and what a
 * binding keeps of its XComponents are shared between them under registryLock_ (the
 * attached XComponents are also read without it, through atomics). The players' message
 * threads never come here. */
#ifndef OHOS_DAVAROZOD_NAPI_H
#define OHOS_DAVAROZOD_NAPI_H

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include <ace/xcomponent/native_interface_xcomponent.h>

class DAVArozodNapiProxy;

/* Buffer length for every argument text: at most STR_DEFAULT_SIZE - 1 bytes arrive. */
constexpr int32_t STR_DEFAULT_SIZE = 2048;
constexpr size_t PARAM_COUNT_1 = 1;
constexpr size_t PARAM_COUNT_2 = 2;
constexpr size_t PARAM_COUNT_3 = 3;
constexpr size_t INDEX_0 = 0;
constexpr size_t INDEX_1 = 1;
constexpr size_t INDEX_2 = 2;

class DAVArozodNapi {
 public:
  /* Only getInstance constructs a binding, holding registryLock_. */
  explicit DAVArozodNapi(std::string &id);
  ~DAVArozodNapi();

  /* The binding registered under id, created on a miss; never null. */
  static DAVArozodNapi *getInstance(std::string &id);

  /* Script methods, in the order of the method table. */
  static napi_value setDataSource(napi_env env, napi_callback_info info);
  static napi_value setOption(napi_env env, napi_callback_info info);
  static napi_value setOptionLong(napi_env env, napi_callback_info info);
  static napi_value prepareAsync(napi_env env, napi_callback_info info);
  static napi_value start(napi_env env, napi_callback_info info);
  static napi_value stop(napi_env env, napi_callback_info info);
  static napi_value pause(napi_env env, napi_callback_info info);
  static napi_value reset(napi_env env, napi_callback_info info);
  static napi_value release(napi_env env, napi_callback_info info);
  static napi_value seekTo(napi_env env, napi_callback_info info);
  static napi_value isPlaying(napi_env env, napi_callback_info info);
  static napi_value setMessageListener(napi_env env, napi_callback_info info);
  static napi_value getDuration(napi_env env, napi_callback_info info);
  static napi_value getCurrentPosition(napi_env env, napi_callback_info info);
  static napi_value setPropertyFloat(napi_env env, napi_callback_info info);
  static napi_value getPropertyFloat(napi_env env, napi_callback_info info);
  static napi_value setPropertyLong(napi_env env, napi_callback_info info);
  static napi_value getPropertyLong(napi_env env, napi_callback_info info);
  static napi_value getAudioSessionId(napi_env env, napi_callback_info info);
  static napi_value setVolume(napi_env env, napi_callback_info info);
  static napi_value setLoopCount(napi_env env, napi_callback_info info);
  static napi_value getLoopCount(napi_env env, napi_callback_info info);
  static napi_value getVideoCodecInfo(napi_env env, napi_callback_info info);
  static napi_value getAudioCodecInfo(napi_env env, napi_callback_info info);
  static napi_value setStreamSelected(napi_env env, napi_callback_info info);
  static napi_value getMediaMeta(napi_env env, napi_callback_info info);
  static napi_value nativeOpenlog(napi_env env, napi_callback_info info);
  static napi_value native_setup(napi_env env, napi_callback_info info);

  /* The XComponent id of the call's receiver; the empty text on any failure, or when the
   * receiver carries no XComponent that the engine attached, unless the receiver is itself
   * a context the engine attached (its XComponent gone since): then its binding's id. */
  static std::string getXComponentId(napi_env env, napi_callback_info info);
  /* getXComponentId, then getInstance on its id, with the lines of both; never null. An
   * attached XComponent's binding is known from its attachment, so the common call needs
   * neither the id as a string nor the registry. */
  static DAVArozodNapi *bindingOfCall(napi_env env, napi_callback_info info);

  /* Links an attached context (the exports object) to this binding, so that its calls
   * reach it also once its XComponent is gone; a context linked before moves here. */
  void linkContext(napi_env env, napi_value context);

  OH_NativeXComponent_Callback *getNXComponentCallback();
  void setNativeXComponent(OH_NativeXComponent *component);
  void onSurfaceCreated(OH_NativeXComponent *component, void *window);
  void onSurfaceChanged(OH_NativeXComponent *component, void *window);
  void onSurfaceDestroyed(OH_NativeXComponent *component, void *window);
  void dispatchTouchEvent(OH_NativeXComponent *component, void *window);
  void setXComponentAndNativeWindow(std::string &id, OH_NativeXComponent *component, void *window);
  OH_NativeXComponent *getXComponent(std::string &id);
  void *getNativeWindow(std::string &id);
  /* Defines the method table on exports; exports, or null with a script error pending. */
  napi_value Export(napi_env env, napi_value exports);

  DAVArozodNapiProxy *davArozodNapiProxy_;
  /* The binding registry. Entries are not owned. Defined in the init unit so that it is
   * constructed before the manager and destroyed after it. */
  static std::unordered_map<std::string, DAVArozodNapi *> davArozodNapi_;
  /* Guards the registry, the manager's map, what every binding keeps of its XComponents
   * (component_, _nativeXComponent, _nativeWindow, width_, height_, touchEvent_), the
   * bindings linked to contexts and every change to the attached XComponents (which
   * script methods read through atomics). Held briefly, never across an engine, platform
   * or core call. Defined in the init unit. */
  static std::mutex registryLock_;
  OH_NativeXComponent *_nativeXComponent;
  void *_nativeWindow;
  OH_NativeXComponent_Callback *callback_;
  OH_NativeXComponent *component_;
  std::string id_;
  uint64_t width_;
  uint64_t height_;
  OH_NativeXComponent_TouchEvent touchEvent_;
};

/* The XComponent's callbacks: each finds its binding by the component's id. */
void onSurfaceCreatedCB(OH_NativeXComponent *component, void *window);
void onSurfaceChangedCB(OH_NativeXComponent *component, void *window);
void onSurfaceDestroyedCB(OH_NativeXComponent *component, void *window);
void dispatchTouchEventCB(OH_NativeXComponent *component, void *window);

/* The id of component into id, read into a zero-filled buffer of
 * OH_XCOMPONENT_ID_LEN_MAX + 1 bytes; the platform's status, and id untouched unless it is
 * OH_NATIVEXCOMPONENT_RESULT_SUCCESS. */
int32_t readXComponentId(OH_NativeXComponent *component, std::string &id);

/* After a failed engine call: throws the engine's last error message (or "empty error
 * message") as a script error, unless an exception is already pending. */
void napiThrowLastError(napi_env env);

#endif
