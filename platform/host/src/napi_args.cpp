#include "napi_args.h"

#include <vector>

namespace host {
namespace {

bool type_error(napi_env env, size_t i, const char *what) {
  const std::string msg = "argument " + std::to_string(i) + " must be " + what;
  napi_throw_type_error(env, nullptr, msg.c_str());
  return false;
}

napi_valuetype type_of(napi_env env, napi_value v) {
  napi_valuetype t = napi_undefined;
  if (v != nullptr) napi_typeof(env, v, &t);
  return t;
}

bool to_int64(napi_env env, napi_value v, int64_t *out) {
  const napi_valuetype t = type_of(env, v);
  if (t == napi_number) return napi_get_value_int64(env, v, out) == napi_ok;
  if (t == napi_bigint) {
    bool lossless = false;
    return napi_get_value_bigint_int64(env, v, out, &lossless) == napi_ok;
  }
  return false;
}

}  // namespace

Args::Args(napi_env e, napi_callback_info info) : env(e) {
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (argc > kMax) argc = kMax;
}

bool Args::has(size_t i) const { return i < argc && type_of(env, argv[i]) != napi_undefined; }

bool get_int32(const Args &a, size_t i, int32_t *out) {
  if (type_of(a.env, a.argv[i]) != napi_number) return type_error(a.env, i, "a number");
  return napi_get_value_int32(a.env, a.argv[i], out) == napi_ok;
}

bool get_int64(const Args &a, size_t i, int64_t *out) {
  if (!to_int64(a.env, a.argv[i], out)) return type_error(a.env, i, "a number or a BigInt");
  return true;
}

bool get_double(const Args &a, size_t i, double *out) {
  if (type_of(a.env, a.argv[i]) != napi_number) return type_error(a.env, i, "a number");
  return napi_get_value_double(a.env, a.argv[i], out) == napi_ok;
}

bool get_bool(const Args &a, size_t i, bool *out) {
  napi_value b = nullptr;
  if (napi_coerce_to_bool(a.env, a.argv[i] != nullptr ? a.argv[i] : undefined(a.env), &b) != napi_ok) return false;
  return napi_get_value_bool(a.env, b, out) == napi_ok;
}

bool get_string(const Args &a, size_t i, std::string *out) {
  if (type_of(a.env, a.argv[i]) != napi_string) return type_error(a.env, i, "a string");
  size_t len = 0;
  napi_get_value_string_utf8(a.env, a.argv[i], nullptr, 0, &len);
  std::vector<char> buf(len + 1);
  napi_get_value_string_utf8(a.env, a.argv[i], buf.data(), buf.size(), &len);
  out->assign(buf.data(), len);
  return true;
}

bool get_opt_string(const Args &a, size_t i, std::string *out, bool *present) {
  const napi_valuetype t = type_of(a.env, a.argv[i]);
  *present = !(t == napi_undefined || t == napi_null);
  return !*present || get_string(a, i, out);
}

napi_value make_int32(napi_env env, int32_t v) {
  napi_value r = nullptr;
  napi_create_int32(env, v, &r);
  return r;
}

napi_value make_double(napi_env env, double v) {
  napi_value r = nullptr;
  napi_create_double(env, v, &r);
  return r;
}

napi_value make_bool(napi_env env, bool v) {
  napi_value r = nullptr;
  napi_get_boolean(env, v, &r);
  return r;
}

napi_value make_string(napi_env env, const std::string &v) {
  napi_value r = nullptr;
  napi_create_string_utf8(env, v.data(), v.size(), &r);
  return r;
}

napi_value make_bigint(napi_env env, uint64_t v) {
  napi_value r = nullptr;
  napi_create_bigint_uint64(env, v, &r);
  return r;
}

napi_value undefined(napi_env env) {
  napi_value r = nullptr;
  napi_get_undefined(env, &r);
  return r;
}

napi_value throw_error(napi_env env, const char *message) {
  napi_throw_error(env, nullptr, message);
  return nullptr;
}

double prop_number(napi_env env, napi_value obj, const char *name) {
  napi_value v = nullptr;
  double d = 0;
  if (napi_get_named_property(env, obj, name, &v) == napi_ok && type_of(env, v) == napi_number)
    napi_get_value_double(env, v, &d);
  return d;
}

int64_t prop_int64(napi_env env, napi_value obj, const char *name) {
  napi_value v = nullptr;
  int64_t n = 0;
  if (napi_get_named_property(env, obj, name, &v) == napi_ok) to_int64(env, v, &n);
  return n;
}

bool prop_bool(napi_env env, napi_value obj, const char *name) {
  napi_value v = nullptr, b = nullptr;
  bool r = false;
  if (napi_get_named_property(env, obj, name, &v) == napi_ok && napi_coerce_to_bool(env, v, &b) == napi_ok)
    napi_get_value_bool(env, b, &r);
  return r;
}

void define_methods(napi_env env, napi_value obj, const Method *methods, size_t count) {
  std::vector<napi_property_descriptor> props;
  for (size_t i = 0; i < count; i++)
    props.push_back({methods[i].name, nullptr, methods[i].fn, nullptr, nullptr, nullptr,
                     static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable),
                     nullptr});
  napi_define_properties(env, obj, props.size(), props.data());
}

}  // namespace host
