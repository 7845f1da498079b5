// Argument and result helpers of the engine host. Each getter throws a script TypeError
// and returns false when the argument has the wrong type; the caller then returns null.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string>

namespace host {

struct Args {
  static constexpr size_t kMax = 8;
  napi_env env;
  size_t argc = kMax;
  napi_value argv[kMax] = {};
  Args(napi_env e, napi_callback_info info);
  bool has(size_t i) const;  // present and not undefined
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
napi_value undefined(napi_env env);
napi_value throw_error(napi_env env, const char *message);

// Reads a named property as a number (0 when absent), for records like touch events.
double prop_number(napi_env env, napi_value obj, const char *name);
int64_t prop_int64(napi_env env, napi_value obj, const char *name);  // number or BigInt
bool prop_bool(napi_env env, napi_value obj, const char *name);

struct Method {
  const char *name;
  napi_callback fn;
};
// Defines the methods on obj as plain writable, enumerable functions.
void define_methods(napi_env env, napi_value obj, const Method *methods, size_t count);

}  // namespace host
