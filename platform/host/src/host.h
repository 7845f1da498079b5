// The engine host's groups of functions, each defined on an object of its own.
#pragma once

#include <node_api.h>

namespace host {

void define_xcomponent(napi_env env, napi_value obj);
void define_log(napi_env env, napi_value obj);
void define_core(napi_env env, napi_value obj);
void define_module(napi_env env, napi_value obj);

}  // namespace host
