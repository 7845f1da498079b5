/* Retiring the players of a script environment that ends. Any script thread adds its
 * environments here (under envHooksLock_); the engine runs each environment's clean-up
 * hook on that environment's own thread, before the environment is gone.
 *
 * The hook looks for the players among every binding's proxy: the module destroys no
 * binding, so the proxies it finds in the registry stay valid, and a proxy retires only a
 * player that this environment set up (one set up since by another stays). While the hook
 * shuts a player down, its message thread may still call the sink; the bridge drops those
 * events once the environment's registration has gone, whichever of the two hooks runs
 * first. */
#include "davarozod_napi_env_players.h"

#include <mutex>
#include <unordered_set>
#include <vector>

#include "davarozod_napi.h"
#include "davarozod_napi_proxy.h"
#include "utils/ohoslog/ohos_log.h"

namespace {

std::mutex envHooksLock_;

/* The environments that have their clean-up hook; under envHooksLock_. */
std::unordered_set<napi_env> &hookedEnvs() {
  static std::unordered_set<napi_env> hooked;
  return hooked;
}

void onEnvCleanup(void *arg) {
  napi_env env = static_cast<napi_env>(arg);
  {
    // Gone before anything else: an environment made later at this address hooks afresh.
    std::lock_guard<std::mutex> lock(envHooksLock_);
    (void)hookedEnvs().erase(env);
  }
  std::vector<DAVArozodNapiProxy *> proxies;
  {
    std::lock_guard<std::mutex> lock(DAVArozodNapi::registryLock_);
    proxies.reserve(DAVArozodNapi::davArozodNapi_.size());
    for (const auto &entry : DAVArozodNapi::davArozodNapi_) {
      if (entry.second->davArozodNapiProxy_ != nullptr) proxies.push_back(entry.second->davArozodNapiProxy_);
    }
  }
  // Outside the registry's lock: a shutdown joins the player's threads.
  for (DAVArozodNapiProxy *proxy : proxies) proxy->TavMediaPlayer_retireOwnedBy(env);
  LOGI("napi-->environment ended: its players retired");
}

}  // namespace

bool retirePlayersWithEnv(napi_env env) {
  std::lock_guard<std::mutex> lock(envHooksLock_);
  if (hookedEnvs().count(env) != 0) return true;
  if (napi_add_env_cleanup_hook(env, onEnvCleanup, env) != napi_ok) return false;
  (void)hookedEnvs().insert(env);
  return true;
}
