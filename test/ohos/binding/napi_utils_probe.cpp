// Test-only add-on: exposes NapiUtil to script so its conversions run against the engine.
#include <node_api.h>

#include <string>

#include "utils/napi/napi_method_row.h"
#include "utils/napi/napi_utils.h"

namespace {

// Wraps the NapiUtil conversions as script functions, so that script can pass in values and
// compare what comes back. Each wrapper reads its arguments with plain Node-API calls, runs one
// conversion and returns the result as a script value; Init puts the wrappers on the exports
// object when the module loads. Statuses of the Node-API calls are not checked, so the initial
// values of the locals decide what an argument of the wrong type becomes.
napi_value text(napi_env env, const std::string &s) {
  napi_value v = nullptr;
  napi_create_string_utf8(env, s.data(), s.size(), &v);
  return v;
}

// The whole string, independent of the code under test.
std::string readString(napi_env env, napi_value value) {
  size_t len = 0;
  // With a null buffer the call only reports the length, without the NUL. For "abc" that is 3, so
  // the buffer gets 4 bytes and is cut back to 3 afterwards.
  napi_get_value_string_utf8(env, value, nullptr, 0, &len);
  std::string s(len + 1, '\0');
  napi_get_value_string_utf8(env, value, &s[0], len + 1, &len);
  s.resize(len);
  return s;
}

// jsValueToString(value, bufLen, previous) -> the target's text afterwards.
napi_value jsValueToString(napi_env env, napi_callback_info info) {
  size_t argc = 3;
  napi_value args[3] = {nullptr};
  napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
  // Stays 0 when the second argument is not a number.
  int32_t bufLen = 0;
  napi_get_value_int32(env, args[1], &bufLen);
  // Seeding the target with the third argument lets script tell a replaced target from one left
  // untouched.
  std::string target = readString(env, args[2]);
  NapiUtil::JsValueToString(env, args[0], bufLen, target);
  return text(env, target);
}

// A missing or non-string argument comes out as an empty string, because the length in readString
// then stays 0.
std::string firstArg(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value arg = nullptr;
  napi_get_cb_info(env, info, &argc, &arg, nullptr, nullptr);
  return readString(env, arg);
}

napi_value stringToInt(napi_env env, napi_callback_info info) {
  napi_value v = nullptr;
  napi_create_int32(env, NapiUtil::StringToInt(firstArg(env, info)), &v);
  return v;
}

napi_value stringToLong(napi_env env, napi_callback_info info) {
  napi_value v = nullptr;
  // A BigInt carries all 64 bits; a script number would round integers beyond 2^53.
  napi_create_bigint_int64(env, NapiUtil::StringToLong(firstArg(env, info)), &v);
  return v;
}

napi_value stringToFloat(napi_env env, napi_callback_info info) {
  napi_value v = nullptr;
  napi_create_double(env, NapiUtil::StringToFloat(firstArg(env, info)), &v);
  return v;
}

napi_value stringToBool(napi_env env, napi_callback_info info) {
  napi_value v = nullptr;
  napi_get_boolean(env, NapiUtil::StringToBool(firstArg(env, info)), &v);
  return v;
}

napi_value setNapiCallBool(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value arg = nullptr;
  napi_get_cb_info(env, info, &argc, &arg, nullptr, nullptr);
  bool b = false;
  napi_get_value_bool(env, arg, &b);
  // The value is handed back as NapiUtil built it, so script checks that object directly.
  return NapiUtil::SetNapiCallBool(env, b);
}

napi_value setNapiCallInt32(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value arg = nullptr;
  napi_get_cb_info(env, info, &argc, &arg, nullptr, nullptr);
  int32_t i = 0;
  napi_get_value_int32(env, arg, &i);
  return NapiUtil::SetNapiCallInt32(env, i);
}

napi_value Init(napi_env env, napi_value exports) {
  const napi_property_descriptor props[] = {
      DAX_NAPI_METHOD("jsValueToString", jsValueToString),   DAX_NAPI_METHOD("stringToInt", stringToInt),
      DAX_NAPI_METHOD("stringToLong", stringToLong),         DAX_NAPI_METHOD("stringToFloat", stringToFloat),
      DAX_NAPI_METHOD("stringToBool", stringToBool),         DAX_NAPI_METHOD("setNapiCallBool", setNapiCallBool),
      DAX_NAPI_METHOD("setNapiCallInt32", setNapiCallInt32),
  };
  // The count follows from the array, so a new row needs no other change here.
  napi_define_properties(env, exports, sizeof(props) / sizeof(props[0]), props);
  return exports;
}

}  // namespace

NAPI_MODULE(NODE_GYP_MODULE_NAME, Init)
