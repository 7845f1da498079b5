// Argument and result helpers of the engine host (napi_args.h). Any script thread.
#include "napi_args.h"

#include <vector>

namespace host {
namespace {

// Turns the arguments of a script call into C++ values and C++ values back into script handles. A
// callback first builds an Args, which fetches the handles once; the getters then check its ok
// flag, test or coerce the handle and convert it, and the prop_ readers do the same for fields of
// an object, with defaults instead of type errors. HOST_CALL leaves the enclosing function when an
// engine call fails, so false from a getter or null from a maker means an exception is pending and
// the caller should return to script at once.
bool type_error(napi_env env, size_t i, const char *what) {
  const std::string msg = "argument " + std::to_string(i) + " must be " + what;
  HOST_CALL(env, napi_throw_type_error(env, nullptr, msg.c_str()));
  return false;
}

// The type of v; an absent argument (null handle) is undefined.
bool type_of(napi_env env, napi_value v, napi_valuetype *t) {
  *t = napi_undefined;
  if (v != nullptr) HOST_CALL(env, napi_typeof(env, v, t));
  return true;
}

// *matched tells whether v was a number or a BigInt at all.
bool to_int64(napi_env env, napi_value v, int64_t *out, bool *matched) {
  napi_valuetype t = napi_undefined;
  if (!type_of(env, v, &t)) return false;
  *matched = t == napi_number || t == napi_bigint;
  if (t == napi_number) HOST_CALL(env, napi_get_value_int64(env, v, out));
  if (t == napi_bigint) {
    bool lossless = false;
    // A BigInt beyond 64 bits is no error here: its low 64 bits are kept, so 2^64 + 5 reads as 5,
    // and lossless is not passed on.
    HOST_CALL(env, napi_get_value_bigint_int64(env, v, out, &lossless));
  }
  return true;
}

// True when argument i has type want; otherwise the TypeError for what is thrown.
bool expect(const Args &a, size_t i, napi_valuetype want, const char *what) {
  napi_valuetype t = napi_undefined;
  if (!type_of(a.env, a.argv[i], &t)) return false;
  // A missing argument has type undefined, so it fails here like any other mismatch. Indexes in
  // the message count from 0.
  return t == want || type_error(a.env, i, what);
}

bool to_bool(napi_env env, napi_value v, bool *out) {
  napi_value b = nullptr;
  HOST_CALL(env, napi_coerce_to_bool(env, v, &b));
  HOST_CALL(env, napi_get_value_bool(env, b, out));
  return true;
}

// obj[name], or null with an error pending.
napi_value get_named(napi_env env, napi_value obj, const char *name) {
  napi_value v = nullptr;
  HOST_CALL(env, napi_get_named_property(env, obj, name, &v));
  return v;
}

}  // namespace

Args::Args(napi_env e, napi_callback_info info) : env(e) {
  // HOST_CALL returns a value on failure, which a constructor cannot do; the lambda takes that
  // return and turns it into ok.
  const auto read = [&]() -> bool {
    HOST_CALL(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
    return true;
  };
  ok = read();
  // argc goes in as the capacity and comes back as the number the script passed. A call with 10
  // arguments stores 8 and reports 10; the clamp keeps has() inside argv.
  if (argc > kMax) argc = kMax;
}

// An explicit null counts as present. The argc test comes before argv is indexed, so i may be
// anything here, whereas the getters index argv directly and need i below kMax.
bool Args::has(size_t i) const {
  napi_valuetype t = napi_undefined;
  return ok && i < argc && type_of(env, argv[i], &t) && t != napi_undefined;
}

bool get_int32(const Args &a, size_t i, int32_t *out) {
  if (!a.ok || !expect(a, i, napi_number, "a number")) return false;
  // The engine converts rather than rejects: 1.9 gives 1, NaN gives 0, and 4294967297 wraps to 1.
  HOST_CALL(a.env, napi_get_value_int32(a.env, a.argv[i], out));
  return true;
}

bool get_int64(const Args &a, size_t i, int64_t *out) {
  bool matched = false;
  if (!a.ok || !to_int64(a.env, a.argv[i], out, &matched)) return false;
  // to_int64 succeeds without writing out when the type is neither of the two; matched is what
  // tells that case apart and raises the TypeError.
  return matched || type_error(a.env, i, "a number or a BigInt");
}

bool get_double(const Args &a, size_t i, double *out) {
  if (!a.ok || !expect(a, i, napi_number, "a number")) return false;
  HOST_CALL(a.env, napi_get_value_double(a.env, a.argv[i], out));
  return true;
}

// Takes a value of any type by script truthiness, so "" and 0 give false and no TypeError is
// raised. A null handle is replaced by undefined, which reads as false.
bool get_bool(const Args &a, size_t i, bool *out) {
  if (!a.ok) return false;
  napi_value v = a.argv[i] != nullptr ? a.argv[i] : undefined(a.env);
  return v != nullptr && to_bool(a.env, v, out);
}

bool get_string(const Args &a, size_t i, std::string *out) {
  if (!a.ok || !expect(a, i, napi_string, "a string")) return false;
  size_t len = 0;
  // With a null buffer the engine reports only the length in bytes, without the terminator. "é"
  // gives 2, so the buffer needs 3, or the second call would cut the text short.
  HOST_CALL(a.env, napi_get_value_string_utf8(a.env, a.argv[i], nullptr, 0, &len));
  std::vector<char> buf(len + 1);
  HOST_CALL(a.env, napi_get_value_string_utf8(a.env, a.argv[i], buf.data(), buf.size(), &len));
  // Assigning by length keeps zero bytes inside the text.
  out->assign(buf.data(), len);
  return true;
}

bool get_opt_string(const Args &a, size_t i, std::string *out, bool *present) {
  napi_valuetype t = napi_undefined;
  if (!a.ok || !type_of(a.env, a.argv[i], &t)) return false;
  *present = !(t == napi_undefined || t == napi_null);
  // When absent, out is left untouched. A value of another type, such as 5, sets present to true
  // and then fails in get_string with the TypeError.
  return !*present || get_string(a, i, out);
}

napi_value make_int32(napi_env env, int32_t v) {
  napi_value r = nullptr;
  HOST_CALL(env, napi_create_int32(env, v, &r));
  return r;
}

napi_value make_double(napi_env env, double v) {
  napi_value r = nullptr;
  HOST_CALL(env, napi_create_double(env, v, &r));
  return r;
}

napi_value make_bool(napi_env env, bool v) {
  napi_value r = nullptr;
  HOST_CALL(env, napi_get_boolean(env, v, &r));
  return r;
}

napi_value make_string(napi_env env, const std::string &v) {
  napi_value r = nullptr;
  HOST_CALL(env, napi_create_string_utf8(env, v.data(), v.size(), &r));
  return r;
}

// Unsigned, unlike the int64 readers: 2^64 - 1 made here reads back through get_int64 as -1.
napi_value make_bigint(napi_env env, uint64_t v) {
  napi_value r = nullptr;
  HOST_CALL(env, napi_create_bigint_uint64(env, v, &r));
  return r;
}

napi_value make_object(napi_env env) {
  napi_value r = nullptr;
  HOST_CALL(env, napi_create_object(env, &r));
  return r;
}

napi_value make_array(napi_env env) {
  napi_value r = nullptr;
  HOST_CALL(env, napi_create_array(env, &r));
  return r;
}

napi_value undefined(napi_env env) {
  napi_value r = nullptr;
  HOST_CALL(env, napi_get_undefined(env, &r));
  return r;
}

napi_value null_value(napi_env env) {
  napi_value r = nullptr;
  HOST_CALL(env, napi_get_null(env, &r));
  return r;
}

// Returns null whether or not the throw succeeds, so a callback can end with return
// throw_error(...).
napi_value throw_error(napi_env env, const char *message) {
  HOST_CALL(env, napi_throw_error(env, nullptr, message));
  return nullptr;
}

// The null checks let a maker's result be passed straight in, without a test between the two
// calls.
bool set_named(napi_env env, napi_value obj, const char *name, napi_value value) {
  if (obj == nullptr || value == nullptr) return false;  // its maker has thrown
  HOST_CALL(env, napi_set_named_property(env, obj, name, value));
  return true;
}

bool set_element(napi_env env, napi_value arr, uint32_t i, napi_value value) {
  if (arr == nullptr || value == nullptr) return false;  // its maker has thrown
  HOST_CALL(env, napi_set_element(env, arr, i, value));
  return true;
}

bool prop_number(napi_env env, napi_value obj, const char *name, double *out) {
  *out = 0;
  napi_value v = get_named(env, obj, name);
  napi_valuetype t = napi_undefined;
  if (v == nullptr || !type_of(env, v, &t)) return false;
  // A field of another type keeps the 0 and still succeeds: "5" is not parsed. False is left for a
  // failed engine call, such as a getter that throws.
  if (t == napi_number) HOST_CALL(env, napi_get_value_double(env, v, out));
  return true;
}

bool prop_int64(napi_env env, napi_value obj, const char *name, int64_t *out) {
  *out = 0;
  bool matched = false;
  napi_value v = get_named(env, obj, name);
  // matched is ignored, so a missing field or one of another type yields 0 and true.
  return v != nullptr && to_int64(env, v, out, &matched);
}

bool prop_bool(napi_env env, napi_value obj, const char *name, bool *out) {
  *out = false;
  napi_value v = get_named(env, obj, name);
  return v != nullptr && to_bool(env, v, out);
}

// Gathers the descriptors so that one engine call defines them all. The attributes are spelled out
// because the default ones would make the methods read-only and hidden from enumeration.
bool define_methods(napi_env env, napi_value obj, const Method *methods, size_t count) {
  std::vector<napi_property_descriptor> props;
  for (size_t i = 0; i < count; i++)
    props.push_back({methods[i].name, nullptr, methods[i].fn, nullptr, nullptr, nullptr,
                     static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable),
                     nullptr});
  HOST_CALL(env, napi_define_properties(env, obj, props.size(), props.data()));
  return true;
}

}  // namespace host
