#include "utils/napi/napi_utils.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "utils/ohoslog/ohos_log.h"

void NapiUtil::JsValueToString(const napi_env &env, const napi_value &value, const int32_t bufLen,
                               std::string &target) {
  if (bufLen <= 0 || bufLen > MAX_STR_LENGTH) {
    LOGI("%s string too long malloc failed", __func__);
    return;
  }
  // Zero-filled, so a value the engine refuses to write leaves the empty text.
  std::unique_ptr<char[]> buf(new (std::nothrow) char[bufLen]());
  if (buf == nullptr) {
    LOGI("%s nullptr js object to string malloc failed", __func__);
    return;
  }
  size_t result = 0;
  (void)napi_get_value_string_utf8(env, value, buf.get(), static_cast<size_t>(bufLen), &result);
  target = buf.get();
}

napi_value NapiUtil::SetNapiCallInt32(const napi_env &env, const int32_t intValue) {
  napi_value result = nullptr;
  (void)napi_create_int32(env, intValue, &result);
  return result;
}

napi_value NapiUtil::SetNapiCallBool(napi_env env, bool value) {
  napi_value number = nullptr;
  napi_value result = nullptr;
  (void)napi_create_int32(env, value ? 1 : 0, &number);
  (void)napi_coerce_to_bool(env, number, &result);
  return result;
}

int32_t NapiUtil::StringToInt(std::string value) {
  // atoi's overflow is undefined; strtol saturates, then the value is clamped to 32 bits.
  long v = std::strtol(value.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int64_t NapiUtil::StringToLong(std::string value) {
  return static_cast<int64_t>(std::strtoll(value.c_str(), nullptr, 10));
}

float NapiUtil::StringToFloat(std::string value) { return std::strtof(value.c_str(), nullptr); }

bool NapiUtil::StringToBool(std::string value) { return std::strcmp(value.c_str(), "true") == 0; }
