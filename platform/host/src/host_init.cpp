// The engine host add-on: registered context-aware, so it loads in worker threads too.
#include "host.h"

namespace {

napi_value group(napi_env env, napi_value exports, const char *name, void (*define)(napi_env, napi_value)) {
  napi_value obj = nullptr;
  napi_create_object(env, &obj);
  define(env, obj);
  napi_set_named_property(env, exports, name, obj);
  return obj;
}

}  // namespace

NAPI_MODULE_INIT() {
  group(env, exports, "xcomponent", host::define_xcomponent);
  group(env, exports, "log", host::define_log);
  group(env, exports, "core", host::define_core);
  group(env, exports, "module", host::define_module);
  return exports;
}
