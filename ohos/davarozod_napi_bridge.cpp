/*
 * The engine side of the event bridge: the listener registration, the sink the message
 * loops call, and the delivery step on the script thread.
 *
 * Each registering environment gets one thread-safe function, used only as a doorbell
 * for that environment's FIFO queue (davarozod_napi_bridge_queue.h): producers append
 * under the hand-off's lock and ring when the queue was idle; the delivery step takes the
 * whole queue at once. Node drains each thread-safe function in batches of its own, so
 * the events themselves never travel in it: that keeps the queueing order across a
 * change of listener. The function is unreferenced, so the bridge never keeps the event
 * loop alive, and it is never released: the engine finalizes it when its environment
 * ends, and the finalizer ends the queue under the same lock the producers take.
 */
#include <node_api.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "davarozod_napi.h"
#include "davarozod_napi_bridge_queue.h"
#include "davarozod_napi_proxy.h"
#include "utils/ohoslog/ohos_log.h"

namespace {

/* One queued event. Owns its copy of the text from queueing to delivery. */
struct CallbackContext {
  napi_env env = nullptr;
  napi_ref callbackRef = nullptr;
  int32_t what = 0;
  int32_t arg1 = 0;
  int32_t arg2 = 0;
  char *obj = nullptr;
};

constexpr size_t ARGC_WITHOUT_TEXT = 3;
constexpr size_t ARGC_WITH_TEXT = 4;

/* The registration being made, as one pair. Every script thread (the main one and each
 * worker's) may register at once, so the pair is written and published under
 * registrationLock_; message threads take the registration from the hand-off, under its
 * own lock, never from these. */
std::mutex registrationLock_;
napi_env envMessage_ = nullptr;
napi_ref callBackRefMessage_ = nullptr;

void freeContext(CallbackContext *context) {
  free(context->obj);
  delete context;
}

bool ringQueue(void *signal) {
  return napi_call_threadsafe_function(static_cast<napi_threadsafe_function>(signal), nullptr, napi_tsfn_nonblocking) ==
         napi_ok;
}

void releaseListener(void *env, void *ref) {
  napi_delete_reference(static_cast<napi_env>(env), static_cast<napi_ref>(ref));
}

const dax_bridge::Hooks kBridgeHooks{ringQueue, releaseListener};

/* An error thrown by the listener becomes the engine's uncaught exception, as one from
 * any event callback would; left pending it would only be reported and dropped. */
void raisePendingException(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) return;
  napi_value error = nullptr;
  if (napi_get_and_clear_last_exception(env, &error) == napi_ok && error != nullptr) {
    napi_fatal_exception(env, error);
  }
}

/* Script thread. Calls the listener of the record's registration, if it is a function. */
void callListener(napi_env env, CallbackContext *context) {
  napi_handle_scope scope = nullptr;
  if (napi_open_handle_scope(env, &scope) != napi_ok) return;
  napi_value listener = nullptr;
  if (context->callbackRef != nullptr) napi_get_reference_value(env, context->callbackRef, &listener);
  napi_valuetype type = napi_undefined;
  if (listener != nullptr) napi_typeof(env, listener, &type);
  if (type == napi_function) {
    napi_value argv[ARGC_WITH_TEXT] = {nullptr, nullptr, nullptr, nullptr};
    napi_create_int32(env, context->what, &argv[0]);
    napi_create_int32(env, context->arg1, &argv[1]);
    napi_create_int32(env, context->arg2, &argv[2]);
    size_t argc = ARGC_WITHOUT_TEXT;
    if (context->obj != nullptr) {
      napi_create_string_utf8(env, context->obj, NAPI_AUTO_LENGTH, &argv[3]);
      argc = ARGC_WITH_TEXT;
    }
    napi_value receiver = nullptr;
    napi_get_undefined(env, &receiver);
    napi_value result = nullptr;
    napi_call_function(env, receiver, listener, argc, argv, &result);
    raisePendingException(env);
  }
  napi_close_handle_scope(env, scope);
}

/* The delivery step. Script thread of env; takes the item over. */
void deliver(napi_env env, dax_bridge::Item *item) {
  CallbackContext *context = static_cast<CallbackContext *>(item->event);
  if (context == nullptr) {  // a replaced registration's release marker
    dax_bridge::finish(item);
    return;
  }
  LOGI("napi-->uv_queue_work");
  context->env = static_cast<napi_env>(dax_bridge::registration_env(item->reg));
  context->callbackRef = static_cast<napi_ref>(dax_bridge::registration_ref(item->reg));
  callListener(env, context);
  dax_bridge::finish(item);
  freeContext(context);
  LOGI("napi-->uv_queue_work end");
}

/* The doorbell's js call. A null env means the function is being torn down: the finalizer
 * has already ended the queue (context is gone) and freed what it held. */
void onQueueRung(napi_env env, napi_value, void *context, void *) {
  if (env == nullptr) return;
  dax_bridge::Item *items = dax_bridge::take(static_cast<dax_bridge::Queue *>(context));
  while (items != nullptr) {
    dax_bridge::Item *next = items->next;
    deliver(env, items);
    items = next;
  }
}

/* The environment is ending: no message thread may ring this function any more, and the
 * events still queued are dropped here. */
void onQueueFinalized(napi_env, void *data, void *) {
  dax_bridge::Queue *queue = static_cast<dax_bridge::Queue *>(data);
  dax_bridge::Item *items = dax_bridge::queue_end(queue);
  while (items != nullptr) {
    dax_bridge::Item *next = items->next;
    if (items->event != nullptr) freeContext(static_cast<CallbackContext *>(items->event));
    dax_bridge::finish(items);
    items = next;
  }
  dax_bridge::queue_free(queue);
}

/* Script thread. The queue of env, set up with its doorbell on first use; null when the
 * engine refuses one. */
dax_bridge::Queue *queueOf(napi_env env) {
  dax_bridge::Queue *queue = dax_bridge::queue_find(env);
  if (queue != nullptr) return queue;
  queue = dax_bridge::queue_create(env, &kBridgeHooks);
  if (queue == nullptr) return nullptr;
  napi_value name = nullptr;
  napi_threadsafe_function doorbell = nullptr;
  if (napi_create_string_utf8(env, "daxplayer_napi.events", NAPI_AUTO_LENGTH, &name) != napi_ok ||
      napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, queue, onQueueFinalized, queue, onQueueRung,
                                      &doorbell) != napi_ok) {
    dax_bridge::queue_end(queue);
    dax_bridge::queue_free(queue);
    return nullptr;
  }
  napi_unref_threadsafe_function(env, doorbell);
  dax_bridge::queue_set_signal(queue, doorbell);
  return queue;
}

/* Caller must hold registrationLock_. */
void setCallBackRefMessage(const napi_ref &ref) { callBackRefMessage_ = ref; }

/*
 * Caller must hold registrationLock_. Completes the pair with the reference stored before
 * and publishes it to the hand-off. When env can get no queue, the pair still replaces the
 * earlier one: its events are dropped, as for an environment without an event loop,
 * rather than reaching the listener the script has just replaced.
 */
void setEnvMessage(const napi_env &env) {
  envMessage_ = env;
  dax_bridge::Queue *queue = queueOf(envMessage_);
  if (queue == nullptr || !dax_bridge::registration_replace(queue, callBackRefMessage_)) {
    if (callBackRefMessage_ != nullptr) napi_delete_reference(envMessage_, callBackRefMessage_);
    dax_bridge::registration_clear();
  }
  callBackRefMessage_ = nullptr;
}

/* Message thread. Never waits for delivery or for room. */
void messageCallBack(int32_t what, int32_t arg1, int32_t arg2, char *obj) {
  LOGI("napi-->messageCallBack");
  CallbackContext *context = new (std::nothrow) CallbackContext();
  if (context == nullptr) return;
  /* push() decides for good, under the hand-off's lock; this early look only keeps the
   * failure lines in their order (no registration before no work request). */
  if (!dax_bridge::registered()) {
    LOGI("napi-->loopMessage null");
    freeContext(context);
    return;
  }
  dax_bridge::Item *item = dax_bridge::item_new(context);
  if (item == nullptr) {
    LOGI("napi-->work null");
    freeContext(context);
    return;
  }
  context->what = what;
  context->arg1 = arg1;
  context->arg2 = arg2;
  if (obj != nullptr) {
    size_t size = strlen(obj) + 1;
    context->obj = static_cast<char *>(malloc(size));
    if (context->obj == nullptr) {
      dax_bridge::item_free(item);
      freeContext(context);
      return;
    }
    memcpy(context->obj, obj, size);
  }
  if (!dax_bridge::push(item)) {
    LOGI("napi-->loopMessage null");
    dax_bridge::item_free(item);
    freeContext(context);
  }
}

/* The event sink of every player's message loop; obj is the caller's and valid only
 * during the call. */
void post_event(void *weak_this, int32_t what, int32_t arg1, int32_t arg2, char *obj) {
  (void)weak_this;
  LOGI("napi-->post_event-->what:%d", what);
  messageCallBack(what, arg1, arg2, obj);
}

}  // namespace

napi_value DAVArozodNapi::setMessageListener(napi_env env, napi_callback_info info) {
  LOGI("napi-->msg----setMessageListener");
  size_t argc = PARAM_COUNT_1;
  napi_value args[PARAM_COUNT_1] = {nullptr};
  napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
  napi_ref ref = nullptr;
  if (napi_create_reference(env, args[INDEX_0], 1, &ref) != napi_ok) ref = nullptr;
  {
    std::lock_guard<std::mutex> guard(registrationLock_);
    setCallBackRefMessage(ref);
    setEnvMessage(env);
  }

  std::string id = getXComponentId(env, info);
  DAVArozodNapiProxy *proxy = getInstance(id)->davArozodNapiProxy_;
  if (proxy != nullptr) proxy->message_loop_callback(post_event);
  return nullptr;
}
