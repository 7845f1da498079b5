/* Attaches XComponents to their bindings. One instance, used by every script thread. */
#ifndef OHOS_DAVAROZOD_NAPI_MANAGER_H
#define OHOS_DAVAROZOD_NAPI_MANAGER_H

#include <node_api.h>

#include <string>
#include <unordered_map>

class DAVArozodNapi;

class DAVArozodNapiManager {
 public:
  /* Never null; never creates anything. */
  static DAVArozodNapiManager *getInstance();
  /* Attaches the XComponent that exports carries and defines the methods on exports;
   * false when the XComponent or its id cannot be read. */
  bool initXComponent(napi_env env, napi_value exports);
  /* The binding for id: taken once from the registry, then remembered here. */
  DAVArozodNapi *getDavArozodNapi(std::string &id);

  /* Defined in the init unit, after the binding registry, so that it is built after the
   * registry and destroyed before it. */
  static DAVArozodNapiManager davArozodNapiManager_;
  /* id -> binding, not owned. Gains an entry per attached id and never loses one.
   * Guarded by DAVArozodNapi::registryLock_. */
  std::unordered_map<std::string, DAVArozodNapi *> pluginDavArozodNapiMap_;
};

#endif
