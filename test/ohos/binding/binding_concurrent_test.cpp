// Script threads at once, natively so that ThreadSanitizer sees every access: each thread
// attaches XComponents of its own and of one id they all share, fires their surface
// callbacks, resolves receivers to ids and sets up players on its own bindings.
//
// The engine is a stand-in of a few lines: a call's receiver, the property under it and
// the wrapped XComponent are all the XComponent's pointer, so the id lookup takes the
// path a script call on an attached object takes. Each test thread plays one script
// thread.
#include <ace/xcomponent/xcomponent_host.h>
#include <gtest/gtest.h>
#include <hilog/log_capture.h>
#include <node_api.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "daxplayer_control.h"
#include "davarozod_napi.h"
#include "davarozod_napi_manager.h"
#include "davarozod_napi_proxy.h"

extern "C" {

void napi_module_register(napi_module *) {}

napi_status napi_get_cb_info(napi_env, napi_callback_info info, size_t *, napi_value *, napi_value *this_arg, void **) {
  *this_arg = reinterpret_cast<napi_value>(info);
  return napi_ok;
}

napi_status napi_get_named_property(napi_env, napi_value object, const char *, napi_value *result) {
  *result = object;
  return napi_ok;
}

napi_status napi_unwrap(napi_env, napi_value object, void **result) {
  *result = object;
  return object == nullptr ? napi_invalid_arg : napi_ok;
}

// Contexts are XComponents here: linking one to its binding keeps nothing.
napi_status napi_wrap(napi_env, napi_value, void *, napi_finalize, void *, napi_ref *) { return napi_ok; }

napi_status napi_remove_wrap(napi_env, napi_value, void **result) {
  *result = nullptr;
  return napi_ok;
}

napi_status napi_typeof(napi_env, napi_value, napi_valuetype *result) {
  *result = napi_object;
  return napi_ok;
}

napi_status napi_get_and_clear_last_exception(napi_env, napi_value *result) {
  *result = nullptr;
  return napi_ok;
}

napi_status napi_get_last_error_info(napi_env, const napi_extended_error_info **result) {
  *result = nullptr;
  return napi_ok;
}

napi_status napi_is_exception_pending(napi_env, bool *result) {
  *result = false;
  return napi_ok;
}

napi_status napi_throw_error(napi_env, const char *, const char *) { return napi_ok; }

}  // extern "C"

// The method table is not under test; attaching only needs its result.
napi_value DAVArozodNapi::Export(napi_env, napi_value exports) { return exports; }

namespace {

napi_value asValue(OH_NativeXComponent *xc) { return reinterpret_cast<napi_value>(xc); }

// Lets the proxy's player go as a further set-up would, so that the core frees it and its
// message thread ends.
void retireProxyPlayer(DAVArozodNapiProxy *proxy) {
  TavMediaPlayer *mp = proxy->tavMediaPlayer;
  proxy->tavMediaPlayer = nullptr;
  retirePlayer(mp);
}

std::string idOfReceiver(OH_NativeXComponent *xc) {
  return DAVArozodNapi::getXComponentId(nullptr, reinterpret_cast<napi_callback_info>(xc));
}

// The id of the binding a script method on xc reaches.
std::string bindingIdOfCall(OH_NativeXComponent *xc) {
  return DAVArozodNapi::bindingOfCall(nullptr, reinterpret_cast<napi_callback_info>(xc))->id_;
}

// Lets every binding go, as teardown does, so that the leak checker sees only what the
// code under test leaves behind.
void releaseBindings() {
  std::vector<DAVArozodNapi *> bindings;
  {
    std::lock_guard<std::mutex> lock(DAVArozodNapi::registryLock_);
    for (auto &entry : DAVArozodNapi::davArozodNapi_) bindings.push_back(entry.second);
  }
  DAVArozodNapiManager::getInstance()->pluginDavArozodNapiMap_.clear();
  for (DAVArozodNapi *binding : bindings) delete binding;
}

// What one thread saw go wrong.
struct Faults {
  int wrongId = 0;
  int wrongWindow = 0;
  int keptWindow = 0;
};

void scriptThread(int k, int rounds, std::atomic<bool> *go, Faults *faults) {
  while (!go->load(std::memory_order_acquire)) std::this_thread::yield();
  for (int i = 0; i < rounds; i++) {
    const bool shared = i % 4 == 0;
    std::string id = shared ? "shared" : "t" + std::to_string(k) + "-" + std::to_string(i);
    OH_NativeXComponent *xc = xcomponent_host_create(id.c_str(), 4, 4);
    void *window = xcomponent_host_window(xc);
    if (!DAVArozodNapiManager::getInstance()->initXComponent(nullptr, asValue(xc))) faults->wrongId++;
    if (idOfReceiver(xc) != id) faults->wrongId++;
    (void)xcomponent_host_surface_created(xc);
    if (idOfReceiver(xc) != id) faults->wrongId++;
    if (bindingIdOfCall(xc) != id) faults->wrongId++;
    DAVArozodNapi *binding = DAVArozodNapi::getInstance(id);
    if (binding->id_ != id) faults->wrongId++;
    if (!shared) {
      // The binding is this thread's alone: its pair and its player are as set here.
      if (binding->getNativeWindow(id) != window) faults->wrongWindow++;
      binding->davArozodNapiProxy_->TavMediaPlayer_native_setup(xc, binding->getNativeWindow(id));
    } else {
      // Another thread's XComponent may hold the shared pair by now; either is sound.
      (void)binding->getXComponent(id);
    }
    (void)xcomponent_host_surface_destroyed(xc);
    if (!shared) {
      if (binding->getNativeWindow(id) != nullptr) faults->keptWindow++;
      retireProxyPlayer(binding->davArozodNapiProxy_);
    }
    xcomponent_host_destroy(xc);
  }
}

TEST(BindingConcurrent, ScriptThreadsAttachResolveAndSetUpAtOnce) {
  ohos_log_set_mode(OHOS_LOG_MODE_DROP);
  ASSERT_EQ(daxctl_set_default_engine("scripted"), 0);
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<bool> go{false};
  std::vector<Faults> faults(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; k++) threads.emplace_back(scriptThread, k, kRounds, &go, &faults[k]);
  go.store(true, std::memory_order_release);
  for (std::thread &t : threads) t.join();
  // Every player freed, so no message thread outlives the test.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (daxctl_player_count() > 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(daxctl_player_count(), 0u);
  // The module keeps its bindings for the process; the test lets them go.
  releaseBindings();
  for (int k = 0; k < kThreads; k++) {
    EXPECT_EQ(faults[k].wrongId, 0) << "thread " << k;
    EXPECT_EQ(faults[k].wrongWindow, 0) << "thread " << k;
    EXPECT_EQ(faults[k].keptWindow, 0) << "thread " << k;
  }
  ohos_log_set_mode(OHOS_LOG_MODE_CAPTURE);
}

// More XComponents alive at once than the attached table keeps in its slots (the rest go
// to its locked map), attached while other threads resolve theirs: every call, whichever
// part holds its XComponent, reaches the binding of its own id.
TEST(BindingConcurrent, ManyLiveXComponentsEachReachTheirBinding) {
  ohos_log_set_mode(OHOS_LOG_MODE_DROP);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 160;
  std::atomic<bool> go{false};
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::vector<OH_NativeXComponent *>> made(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; k++) {
    threads.emplace_back([k, &go, &wrong, &made] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (int i = 0; i < kPerThread; i++) {
        std::string id = "many" + std::to_string(k) + "-" + std::to_string(i);
        OH_NativeXComponent *xc = xcomponent_host_create(id.c_str(), 4, 4);
        made[k].push_back(xc);
        if (!DAVArozodNapiManager::getInstance()->initXComponent(nullptr, asValue(xc))) wrong[k]++;
        if (i % 2 == 0) (void)xcomponent_host_surface_created(xc);
        // Every one made so far, so that lookups run while other threads attach.
        for (int j = 0; j <= i; j++) {
          std::string expected = "many" + std::to_string(k) + "-" + std::to_string(j);
          if (bindingIdOfCall(made[k][j]) != expected) wrong[k]++;
        }
      }
    });
  }
  go.store(true, std::memory_order_release);
  for (std::thread &t : threads) t.join();
  for (int k = 0; k < kThreads; k++) {
    EXPECT_EQ(wrong[k], 0) << "thread " << k;
    for (size_t i = 0; i < made[k].size(); i++) {
      if (i % 2 == 0) (void)xcomponent_host_surface_destroyed(made[k][i]);
      xcomponent_host_destroy(made[k][i]);
    }
  }
  releaseBindings();
  ohos_log_set_mode(OHOS_LOG_MODE_CAPTURE);
}

}  // namespace
