// Argument and result helpers of the engine host. Each getter throws a script TypeError
// and returns false when the argument has the wrong type; a failed engine call throws
// through HOST_CALL. Either way the caller then returns null. Any script thread.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string>

#include "host_call.h"

namespace host {

struct Args {
  static constexpr size_t kMax = 8;
  napi_env env;
  size_t argc = kMax;
  napi_value argv[kMax] = {};
  bool ok = false;  // false when the arguments could not be read (an error is pending)
  Args(napi_env e, napi_callback_info info);
  bool has(size_t i) const;  // present and not undefined (false too when its type cannot be read)
};

bool get_int32(const Args &a, size_t i, int32_t *out);
bool get_int64(const Args &a, size_t i, int64_t *out);  // number or BigInt
bool get_double(const Args &a, size_t i, double *out);
bool get_bool(const Args &a, size_t i, bool *out);
bool get_string(const Args &a, size_t i, std::string *out);
// A string, or null/undefined for no text.
bool get_opt_string(const Args &a, size_t i, std::string *out, bool *present);

napi_value make_int32(napi_env env, int32_t v);
napi_value make_double(napi_env env, double v);
napi_value make_bool(napi_env env, bool v);
napi_value make_string(napi_env env, const std::string &v);
napi_value make_bigint(napi_env env, uint64_t v);
napi_value make_object(napi_env env);
napi_value make_array(napi_env env);
napi_value undefined(napi_env env);
napi_value null_value(napi_env env);
napi_value throw_error(napi_env env, const char *message);
// Sets obj[name] = value; false (an error pending) when value is null or the set fails.
bool set_named(napi_env env, napi_value obj, const char *name, napi_value value);
bool set_element(napi_env env, napi_value arr, uint32_t i, napi_value value);

// Reads a named property as a number (0 when absent), for records like touch events.
bool prop_number(napi_env env, napi_value obj, const char *name, double *out);
bool prop_int64(napi_env env, napi_value obj, const char *name, int64_t *out);  // number or BigInt
bool prop_bool(napi_env env, napi_value obj, const char *name, bool *out);

struct Method {
  const char *name;
  napi_callback fn;
};
// Defines the methods on obj as plain writable, enumerable functions.
bool define_methods(napi_env env, napi_value obj, const Method *methods, size_t count);

}  // namespace host
