// The engine host add-on: registered context-aware, so it loads in worker threads too.
// Runs on the script thread that loads it.
#include "host.h"
#include "napi_args.h"

namespace {

bool group(napi_env env, napi_value exports, const char *name, bool (*define)(napi_env, napi_value)) {
  napi_value obj = host::make_object(env);
  return obj != nullptr && define(env, obj) && host::set_named(env, exports, name, obj);
}

}  // namespace

NAPI_MODULE_INIT() {
  const bool ok = group(env, exports, "xcomponent", host::define_xcomponent) &&
                  group(env, exports, "log", host::define_log) && group(env, exports, "core", host::define_core) &&
                  group(env, exports, "module", host::define_module) && group(env, exports, "av", host::define_av) &&
                  group(env, exports, "jpeg", host::define_jpeg);
  return ok ? exports : nullptr;
}
