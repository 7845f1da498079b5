/* Attachment of the XComponents the engine hands to Init, on any script thread; the map
 * is shared between them under the binding registry's lock. */
#include "davarozod_napi_manager.h"

#include <mutex>

#include <ace/xcomponent/native_interface_xcomponent.h>

#include "davarozod_napi.h"
#include "utils/ohoslog/ohos_log.h"

DAVArozodNapiManager *DAVArozodNapiManager::getInstance() { return &DAVArozodNapiManager::davArozodNapiManager_; }

bool DAVArozodNapiManager::initXComponent(napi_env env, napi_value exports) {
  LOGI("napi-->initXComponent");
  napi_value exportInstance = nullptr;
  if (napi_get_named_property(env, exports, OH_NATIVE_XCOMPONENT_OBJ, &exportInstance) != napi_ok) {
    return false;
  }
  LOGI("napi-->initXComponent napi_get_named_property");
  OH_NativeXComponent *nativeXComponent = nullptr;
  if (napi_unwrap(env, exportInstance, reinterpret_cast<void **>(&nativeXComponent)) != napi_ok) {
    return false;
  }
  LOGI("napi-->initXComponent napi_unwrap");
  std::string id;
  const int32_t status = readXComponentId(nativeXComponent, id);
  if (status != OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
    // What the property wraps may be another add-on's object, which only the platform can
    // tell from an XComponent; it refuses both that and an id it cannot give.
    LOGI("napi-->initXComponent OH_NativeXComponent_GetXComponentId failed:%d%s, no methods defined", status,
         status == OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER ? " (not an XComponent)" : "");
    return false;
  }
  LOGI("napi-->initXComponent OH_NativeXComponent_GetXComponentId:%s", id.c_str());
  DAVArozodNapi *binding = getDavArozodNapi(id);
  binding->setNativeXComponent(nativeXComponent);
  // Before the methods: a failed definition leaves an exception pending.
  binding->linkContext(env, exports);
  (void)binding->Export(env, exports);
  LOGI("napi-->initXComponent-->end");
  return true;
}

DAVArozodNapi *DAVArozodNapiManager::getDavArozodNapi(std::string &id) {
  {
    std::lock_guard<std::mutex> lock(DAVArozodNapi::registryLock_);
    auto it = pluginDavArozodNapiMap_.find(id);
    if (it != pluginDavArozodNapiMap_.end()) {
      return it->second;
    }
  }
  // The registry takes the lock itself. Two threads that both miss here get the same
  // binding from it, so whichever stores first stores the one answer.
  DAVArozodNapi *binding = DAVArozodNapi::getInstance(id);
  std::lock_guard<std::mutex> lock(DAVArozodNapi::registryLock_);
  pluginDavArozodNapiMap_.emplace(id, binding);
  return binding;
}
