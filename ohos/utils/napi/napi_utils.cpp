/* NapiUtil's conversions. Stateless; those taking an env run on the script thread. */
#include "utils/napi/napi_utils.h"

#include <cstdlib>
#include <cstring>

#include "utils/ohoslog/ohos_log.h"

void NapiUtil::JsValueToString(const napi_env &env, const napi_value &value, const int32_t bufLen,
                               std::string &target) {
  if (bufLen <= 0 || bufLen > MAX_STR_LENGTH) {
    // The first design's line: nothing is allocated now; the length is out of range.
    LOGI("%s string too long malloc failed", __func__);
    return;
  }
  // On the stack: at most MAX_STR_LENGTH bytes, and nothing to fail or to release.
  char buf[MAX_STR_LENGTH];
  JsValueToText(env, value, buf, static_cast<size_t>(bufLen));
  target = buf;
}

void NapiUtil::JsValueToText(const napi_env &env, const napi_value &value, char *buf, size_t bufLen) {
  // The engine writes a terminated text or, for a value that is not a string, nothing:
  // then this empty text stands. Filling the rest would change nothing.
  buf[0] = '\0';
  size_t result = 0;
  (void)napi_get_value_string_utf8(env, value, buf, bufLen, &result);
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

int32_t NapiUtil::StringToInt(std::string value) { return StringToInt(value.c_str()); }

int32_t NapiUtil::StringToInt(const char *value) {
  // atoi's overflow is undefined; strtol saturates, then the value is clamped to 32 bits.
  long v = std::strtol(value, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int64_t NapiUtil::StringToLong(std::string value) { return StringToLong(value.c_str()); }

int64_t NapiUtil::StringToLong(const char *value) { return static_cast<int64_t>(std::strtoll(value, nullptr, 10)); }

float NapiUtil::StringToFloat(std::string value) { return StringToFloat(value.c_str()); }

float NapiUtil::StringToFloat(const char *value) { return std::strtof(value, nullptr); }

bool NapiUtil::StringToBool(std::string value) { return StringToBool(value.c_str()); }

bool NapiUtil::StringToBool(const char *value) { return std::strcmp(value, "true") == 0; }
