// The error a failed engine call throws (host_call.h). Any script thread.
#include "host_call.h"

#include <cstring>
#include <string>

namespace host {

void throw_call_error(napi_env env, const char *call, napi_status status) {
  // The engine's message first: any further call replaces its last error.
  const napi_extended_error_info *info = nullptr;
  std::string reason;
  if (napi_get_last_error_info(env, &info) == napi_ok && info != nullptr && info->error_message != nullptr)
    reason = info->error_message;
  else
    reason = "status " + std::to_string(int(status));
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || pending) return;
  const char *open = std::strchr(call, '(');
  const std::string name = open == nullptr ? std::string(call) : std::string(call, size_t(open - call));
  (void)napi_throw_error(env, nullptr, (name + " failed: " + reason).c_str());
}

}  // namespace host
