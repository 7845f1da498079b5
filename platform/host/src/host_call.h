// The engine host's one way of checking an engine call: the host is test infrastructure, so
// a failed Node-API call is never dropped but becomes a script error that names the call
// (and the engine's own message), unless an exception is pending already. The enclosing
// function then returns its empty value (null, false), which its callers pass up as a
// failure. Any script thread.
#pragma once

#include <node_api.h>

namespace host {

// Throws "<function> failed: <engine message>" for the call text, unless one is pending.
void throw_call_error(napi_env env, const char *call, napi_status status);

}  // namespace host

#define HOST_CALL(env, call)                                \
  do {                                                      \
    const napi_status host_status_ = (call);                \
    if (host_status_ != napi_ok) {                          \
      ::host::throw_call_error((env), #call, host_status_); \
      return {};                                            \
    }                                                       \
  } while (0)
