/* Load-time registration of the module and the two process-wide maps.
 *
 * Order matters and is made explicit with priorities (lower runs first): the module
 * record is handed to the engine, then the binding registry is built, then the manager.
 * Exit handlers run in reverse, so the manager's map goes before the registry. Both maps
 * only exist once loading has finished, which is when the engine first calls Init. */
#include <node_api.h>

#include "davarozod_napi.h"
#include "davarozod_napi_manager.h"

static napi_value Init(napi_env env, napi_value exports) {
  (void)DAVArozodNapiManager::getInstance()->initXComponent(env, exports);
  return exports;
}

// nm_version, nm_flags, nm_filename, nm_register_func, nm_modname, nm_priv, reserved.
static napi_module davarozodModule = {
    1, 0, nullptr, Init, "daxplayer_napi", nullptr, {nullptr, nullptr, nullptr, nullptr}};

extern "C" __attribute__((constructor(101), visibility("default"))) void RegisterModule(void) {
  napi_module_register(&davarozodModule);
}

// Constant-initialised, so it exists before any constructor runs.
std::mutex DAVArozodNapi::registryLock_;

std::unordered_map<std::string, DAVArozodNapi *> DAVArozodNapi::davArozodNapi_ __attribute__((init_priority(102)));

DAVArozodNapiManager DAVArozodNapiManager::davArozodNapiManager_ __attribute__((init_priority(103)));
