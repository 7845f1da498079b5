/* The floor under a script method: fetch the arguments, read a string argument into the
 * same 2048-byte buffer, convert it, answer. No receiver lookup, no player, no log. */
#include "bare_methods.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t kTextBuffer = 2048;

std::atomic<int64_t> g_position{1500};
std::string g_meta_text;

napi_value isPlaying(napi_env env, napi_callback_info) {
  napi_value result = nullptr;
  napi_get_boolean(env, false, &result);
  return result;
}

napi_value getCurrentPosition(napi_env env, napi_callback_info) {
  napi_value result = nullptr;
  napi_create_int32(env, static_cast<int32_t>(g_position.load(std::memory_order_relaxed)), &result);
  return result;
}

napi_value seekTo(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  char text[kTextBuffer] = {0};
  size_t length = 0;
  napi_get_value_string_utf8(env, argv[0], text, sizeof text, &length);
  g_position.store(std::strtol(text, nullptr, 10), std::memory_order_relaxed);
  return nullptr;
}

/* The report text the module would build, set once so getMediaMeta only answers it. */
napi_value setMetaText(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  size_t length = 0;
  if (napi_get_value_string_utf8(env, argv[0], nullptr, 0, &length) != napi_ok) return nullptr;
  g_meta_text.assign(length, '\0');
  napi_get_value_string_utf8(env, argv[0], &g_meta_text[0], length + 1, &length);
  return nullptr;
}

napi_value getMediaMeta(napi_env env, napi_callback_info) {
  napi_value result = nullptr;
  napi_create_string_utf8(env, g_meta_text.c_str(), NAPI_AUTO_LENGTH, &result);
  return result;
}

}  // namespace

napi_status bare_define_methods(napi_env env, napi_value exports) {
  const napi_property_descriptor methods[] = {
      {"isPlaying", nullptr, isPlaying, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"getCurrentPosition", nullptr, getCurrentPosition, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"seekTo", nullptr, seekTo, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"setMetaText", nullptr, setMetaText, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"getMediaMeta", nullptr, getMediaMeta, nullptr, nullptr, nullptr, napi_default, nullptr},
  };
  return napi_define_properties(env, exports, sizeof methods / sizeof methods[0], methods);
}
