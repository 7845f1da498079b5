// The engine host's groups of functions, each defined on an object of its own. Each
// returns false with a script error pending when the engine refuses a definition.
#pragma once

#include <node_api.h>

namespace host {

bool define_xcomponent(napi_env env, napi_value obj);
bool define_log(napi_env env, napi_value obj);
bool define_core(napi_env env, napi_value obj);
bool define_module(napi_env env, napi_value obj);
bool define_av(napi_env env, napi_value obj);
bool define_jpeg(napi_env env, napi_value obj);

}  // namespace host
