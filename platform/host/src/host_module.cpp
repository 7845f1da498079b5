// Which library the registration helper (host_reregister.c) registers again: the host
// hands a failed load over to it only when the failing file is that very library.
// Script threads only.
#include <dlfcn.h>

#include <string>

#include "host.h"
#include "napi_args.h"

namespace host {
namespace {

// isRegistrable(file): file is mapped already, is the library loaded under the module's
// name, and exports the module's registration function.
napi_value is_registrable(napi_env env, napi_callback_info info) {
  Args a(env, info);
  std::string file;
  if (!get_string(a, 0, &file)) return nullptr;
  void *loaded = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  void *by_name = dlopen(DAX_HOST_MODULE_NAME, RTLD_LAZY | RTLD_NOLOAD);
  const bool registrable = loaded != nullptr && loaded == by_name && dlsym(loaded, "RegisterModule") != nullptr;
  // Only the counts just taken are dropped: the module is never unmapped (nodelete).
  if (loaded != nullptr) (void)dlclose(loaded);
  if (by_name != nullptr) (void)dlclose(by_name);
  return make_bool(env, registrable);
}

const Method kMethods[] = {
    {"isRegistrable", is_registrable},
};

}  // namespace

bool define_module(napi_env env, napi_value obj) {
  return define_methods(env, obj, kMethods, sizeof kMethods / sizeof kMethods[0]);
}

}  // namespace host
