// The platform log from scripts: its capture read back, and records written as native code
// writes them. Any script thread; the capture locks on its own.
#include <hilog/log.h>
#include <hilog/log_capture.h>

#include <cstring>
#include <vector>

#include "host.h"
#include "napi_args.h"

namespace host {
namespace {

// Calls f(prio, tag, text) for every record held; false as soon as f fails.
template <typename F>
bool each_record(F f) {
  std::vector<char> text(4096);
  char tag[64];
  for (size_t i = 0;; i++) {
    int prio = 0;
    size_t len = 0;
    if (ohos_log_get(i, &prio, tag, sizeof tag, text.data(), text.size(), &len) != 0) return true;
    if (len >= text.size()) {
      text.resize(len + 1);
      if (ohos_log_get(i, &prio, tag, sizeof tag, text.data(), text.size(), &len) != 0) return true;
    }
    if (!f(prio, tag, std::string(text.data(), len))) return false;
  }
}

napi_value records(napi_env env, napi_callback_info) {
  napi_value arr = make_array(env);
  uint32_t n = 0;
  const bool ok = arr != nullptr && each_record([&](int prio, const char *tag, const std::string &text) {
                    napi_value r = make_object(env);
                    return set_named(env, r, "prio", make_int32(env, prio)) &&
                           set_named(env, r, "tag", make_string(env, tag)) &&
                           set_named(env, r, "text", make_string(env, text)) && set_element(env, arr, n++, r);
                  });
  return ok ? arr : nullptr;
}

napi_value texts(napi_env env, napi_callback_info) {
  napi_value arr = make_array(env);
  uint32_t n = 0;
  const bool ok = arr != nullptr && each_record([&](int, const char *, const std::string &text) {
                    return set_element(env, arr, n++, make_string(env, text));
                  });
  return ok ? arr : nullptr;
}

napi_value clear(napi_env env, napi_callback_info) {
  ohos_log_clear();
  return undefined(env);
}

napi_value count(napi_env env, napi_callback_info) { return make_double(env, double(ohos_log_count())); }

napi_value total(napi_env env, napi_callback_info) { return make_double(env, double(ohos_log_total())); }

napi_value set_mode(napi_env env, napi_callback_info info) {
  Args a(env, info);
  std::string mode;
  if (!get_string(a, 0, &mode)) return nullptr;
  if (mode == "capture")
    ohos_log_set_mode(OHOS_LOG_MODE_CAPTURE);
  else if (mode == "drop")
    ohos_log_set_mode(OHOS_LOG_MODE_DROP);
  else
    return throw_error(env, "log mode must be 'capture' or 'drop'");
  return undefined(env);
}

napi_value set_capacity(napi_env env, napi_callback_info info) {
  Args a(env, info);
  double n = 0;
  if (!get_double(a, 0, &n)) return nullptr;
  if (!(n >= 0)) return throw_error(env, "capacity must not be negative");
  ohos_log_set_capacity(size_t(n));
  return undefined(env);
}

// Writes one record as native code does (prio, tag, text): how the stand-in of the
// device's script log API (@ohos.hilog, scripts/ets/ohos_hilog.js) reaches the log.
napi_value print(napi_env env, napi_callback_info info) {
  Args a(env, info);
  int32_t prio = 0;
  std::string tag, text;
  if (!get_int32(a, 0, &prio) || !get_string(a, 1, &tag) || !get_string(a, 2, &text)) return nullptr;
  // The log's own failure (-1) has nowhere to go but the result.
  return make_int32(env, __ohos_log_print(prio, tag.c_str(), "%s", text.c_str()));
}

const Method kMethods[] = {
    {"records", records},
    {"texts", texts},
    {"clear", clear},
    {"count", count},
    {"total", total},
    {"setMode", set_mode},
    {"setCapacity", set_capacity},
    {"print", print},
};

}  // namespace

bool define_log(napi_env env, napi_value obj) {
  return define_methods(env, obj, kMethods, sizeof kMethods / sizeof kMethods[0]);
}

}  // namespace host
