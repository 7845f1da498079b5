/* Conversions between script values and native texts, numbers and booleans. Stateless;
 * the operations taking an env run on the script thread only. */
#ifndef OHOS_UTILS_NAPI_NAPI_UTILS_H
#define OHOS_UTILS_NAPI_NAPI_UTILS_H

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <string>

class NapiUtil {
 public:
  /* Largest buffer JsValueToString accepts, terminating NUL included. */
  static const int MAX_STR_LENGTH = 2048;

  /* Replaces target with the string's first bufLen - 1 bytes (up to a NUL); a value that
   * is not a string gives the empty text. bufLen outside 1..MAX_STR_LENGTH leaves target
   * as it was. */
  static void JsValueToString(const napi_env &env, const napi_value &value, const int32_t bufLen, std::string &target);
  /* The same reading into the caller's buffer of bufLen bytes (1..MAX_STR_LENGTH, which the
   * caller guarantees): the text up to a NUL, at most bufLen - 1 bytes. No heap. */
  static void JsValueToText(const napi_env &env, const napi_value &value, char *buf, size_t bufLen);
  /* Null when the engine cannot create the value. */
  static napi_value SetNapiCallInt32(const napi_env &env, const int32_t intValue);
  static napi_value SetNapiCallBool(napi_env env, bool value);

  /* atoi, atol and strtof semantics; they never fail. The text forms take a NUL-ended
   * text, so an argument read with JsValueToText converts without a copy. */
  static int32_t StringToInt(std::string value);
  static int32_t StringToInt(const char *value);
  static int64_t StringToLong(std::string value);
  static int64_t StringToLong(const char *value);
  static float StringToFloat(std::string value);
  static float StringToFloat(const char *value);
  /* True exactly for the text "true". */
  static bool StringToBool(std::string value);
  static bool StringToBool(const char *value);

  NapiUtil() = delete;
};

#endif
