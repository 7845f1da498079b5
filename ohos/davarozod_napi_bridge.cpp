/*
 * The engine side of the event bridge: the listener registration, the sink the message
 * loops call, and the delivery step on the script thread.
 *
 * Threads: setMessageListener, the delivery step and the environments' clean-up run on
 * script threads (the main one, each worker's); post_event and messageCallBack run on
 * core message threads, several at once. The registration pair below is guarded by
 * registrationLock_; what message threads share with script threads is the hand-off
 * (davarozod_napi_bridge_queue.h), under its own lock.
 *
 * One ordered queue per script thread, keyed by the thread's event loop: each
 * XComponent's load may get an environment of its own, and registrations made through
 * several of them on one thread must still hand events over in queueing order. Each
 * queue has one thread-safe function, made in the environment that first registers on
 * its thread and used only as its doorbell: producers append under the hand-off's lock
 * and ring when the queue was idle; the delivery step takes the whole queue at once and
 * calls each event's listener in its registration's environment. Node drains each
 * thread-safe function in batches of its own, so the events themselves never travel in
 * it. The function is unreferenced, so the bridge never keeps the event loop alive, and
 * it is never released: the engine finalizes it when its environment ends.
 *
 * Every registering environment also gets a clean-up hook. The engine runs those hooks
 * in reverse order of their adding, so the first to run on a thread comes before any
 * registering environment of that thread has gone: it ends the thread's queue while
 * every listener reference on it can still be released in its own environment.
 */
#include <node_api.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "davarozod_napi.h"
#include "davarozod_napi_bridge_queue.h"
#include "davarozod_napi_bridge_sink.h"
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

/* The one allocation of a queued event: its place in the hand-off, its record, and the
 * record's copy of the text right behind them. Made on the message thread, freed by the
 * delivery step (or the drop) on the script thread. */
struct QueuedEvent {
  dax_bridge::Item item;
  CallbackContext context;
};

constexpr size_t ARGC_WITHOUT_TEXT = 3;
constexpr size_t ARGC_WITH_TEXT = 4;

/* An environment that has a clean-up hook; the list is guarded by registrationLock_. */
struct HookedEnv {
  napi_env env;
  void *loop;
  HookedEnv *next;
};

/* The registration being made, as one pair, and the environments with a clean-up hook.
 * Every script thread may register at once, so the pair is written and published under
 * registrationLock_; message threads take the registration from the hand-off, never from
 * these. The hand-off owns the published reference from then on: the pair only records
 * the last registration. */
std::mutex registrationLock_;
napi_env envMessage_ = nullptr;
napi_ref callBackRefMessage_ = nullptr;
HookedEnv *hookedEnvs_ = nullptr;

/* Null when out of memory. `obj` may be null (no text); an empty text is a text. */
QueuedEvent *newEvent(int32_t what, int32_t arg1, int32_t arg2, const char *obj) {
  size_t text_size = obj != nullptr ? strlen(obj) + 1 : 0;
  void *block = malloc(sizeof(QueuedEvent) + text_size);
  if (block == nullptr) return nullptr;
  QueuedEvent *event = new (block) QueuedEvent();
  event->item = dax_bridge::Item{nullptr, nullptr, &event->context};
  event->context.what = what;
  event->context.arg1 = arg1;
  event->context.arg2 = arg2;
  if (obj != nullptr) {
    event->context.obj = reinterpret_cast<char *>(event + 1);
    memcpy(event->context.obj, obj, text_size);
  }
  return event;
}

static_assert(std::is_trivially_destructible<QueuedEvent>::value, "freeing the block ends the event");

void freeEvent(QueuedEvent *event) { free(event); }

QueuedEvent *eventOf(dax_bridge::Item *item) {
  return reinterpret_cast<QueuedEvent *>(reinterpret_cast<char *>(item) - offsetof(QueuedEvent, item));
}

bool ringQueue(void *signal) {
  return napi_call_threadsafe_function(static_cast<napi_threadsafe_function>(signal), nullptr, napi_tsfn_nonblocking) ==
         napi_ok;
}

void releaseListener(void *env, void *ref) {
  (void)napi_delete_reference(static_cast<napi_env>(env), static_cast<napi_ref>(ref));
}

const dax_bridge::Hooks kBridgeHooks{ringQueue, releaseListener};

/* An error thrown by the listener becomes the engine's uncaught exception, as one from
 * any event callback would; left pending it would only be reported and dropped. */
void raisePendingException(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) return;
  napi_value error = nullptr;
  if (napi_get_and_clear_last_exception(env, &error) == napi_ok && error != nullptr) {
    (void)napi_fatal_exception(env, error);
  }
}

/* Script thread. Calls the listener of the record's registration, if it is a function,
 * in the registration's environment. */
void callListener(const CallbackContext *context) {
  napi_env env = context->env;
  napi_handle_scope scope = nullptr;
  if (napi_open_handle_scope(env, &scope) != napi_ok) return;
  napi_value listener = nullptr;
  if (context->callbackRef != nullptr) (void)napi_get_reference_value(env, context->callbackRef, &listener);
  napi_valuetype type = napi_undefined;
  if (listener != nullptr) (void)napi_typeof(env, listener, &type);
  if (type == napi_function) {
    napi_value argv[ARGC_WITH_TEXT] = {nullptr, nullptr, nullptr, nullptr};
    (void)napi_create_int32(env, context->what, &argv[0]);
    (void)napi_create_int32(env, context->arg1, &argv[1]);
    (void)napi_create_int32(env, context->arg2, &argv[2]);
    size_t argc = ARGC_WITHOUT_TEXT;
    if (context->obj != nullptr) {
      (void)napi_create_string_utf8(env, context->obj, NAPI_AUTO_LENGTH, &argv[3]);
      argc = ARGC_WITH_TEXT;
    }
    napi_value receiver = nullptr;
    (void)napi_get_undefined(env, &receiver);
    napi_value result = nullptr;
    (void)napi_call_function(env, receiver, listener, argc, argv, &result);
    raisePendingException(env);
  }
  (void)napi_close_handle_scope(env, scope);
}

/* The delivery step of one event. Script thread of its registration. */
void deliver(QueuedEvent *event) {
  // The first design's hop names this pair; no uv_queue_work is made, the trace keeps it.
  LOGI("napi-->uv_queue_work");
  CallbackContext &context = event->context;
  context.env = static_cast<napi_env>(dax_bridge::registration_env(event->item.reg));
  context.callbackRef = static_cast<napi_ref>(dax_bridge::registration_ref(event->item.reg));
  callListener(&context);
  freeEvent(event);
  LOGI("napi-->uv_queue_work end");
}

/* Script thread. Delivers (or, when `drop`, frees unseen) each of the taken items,
 * oldest first; a release marker releases its registration, whose last event has just
 * gone before it. */
void handOver(dax_bridge::Item *items, bool drop) {
  while (items != nullptr) {
    dax_bridge::Item *next = items->next;
    if (items->event == nullptr) {
      dax_bridge::release_marker(items);
    } else if (drop) {
      freeEvent(eventOf(items));
    } else {
      deliver(eventOf(items));
    }
    items = next;
  }
}

/* Batches one ring may deliver before the loop gets its turn again. */
constexpr int TAKES_PER_RING = 8;

/* The doorbell's js call. Events queued while a batch is delivered are taken right after
 * it, without another ring (and wake-up) per batch. A null env means the function is
 * being torn down: the queue has already been ended and what it held dropped. */
void onQueueRung(napi_env env, napi_value, void *context, void *) {
  if (env == nullptr) return;
  dax_bridge::Queue *queue = static_cast<dax_bridge::Queue *>(context);
  for (int round = 0; round < TAKES_PER_RING; round++) {
    dax_bridge::Item *items = dax_bridge::take(queue);
    if (items == nullptr) return;
    handOver(items, false);
  }
  dax_bridge::ring_again(queue);
}

/* The doorbell's environment is ending: the queue has normally been ended by a clean-up
 * hook already; no message thread may ring this function any more. */
void onQueueFinalized(napi_env, void *data, void *) {
  dax_bridge::Queue *queue = static_cast<dax_bridge::Queue *>(data);
  handOver(dax_bridge::queue_end(queue), true);
  dax_bridge::queue_free(queue);
}

/* An environment of a script thread is ending, and with it the thread's engine: the
 * events still queued on the thread are dropped and its registration, if current, is
 * cleared. */
void onEnvCleanup(void *arg) {
  HookedEnv *hooked = static_cast<HookedEnv *>(arg);
  dax_bridge::Queue *queue = nullptr;
  {
    std::lock_guard<std::mutex> guard(registrationLock_);
    for (HookedEnv **link = &hookedEnvs_; *link != nullptr; link = &(*link)->next) {
      if (*link == hooked) {
        *link = hooked->next;
        break;
      }
    }
    queue = dax_bridge::queue_find(hooked->loop);
  }
  if (queue != nullptr) handOver(dax_bridge::queue_end(queue), true);
  delete hooked;
}

/* Caller must hold registrationLock_. Whether env has its clean-up hook, adding it on
 * first use; false when the engine refuses one. */
bool hookEnv(napi_env env, void *loop) {
  for (HookedEnv *h = hookedEnvs_; h != nullptr; h = h->next) {
    if (h->env == env) return true;
  }
  HookedEnv *hooked = new (std::nothrow) HookedEnv{env, loop, hookedEnvs_};
  if (hooked == nullptr) return false;
  if (napi_add_env_cleanup_hook(env, onEnvCleanup, hooked) != napi_ok) {
    delete hooked;
    return false;
  }
  hookedEnvs_ = hooked;
  return true;
}

/* Caller must hold registrationLock_. The queue of env's script thread, set up with its
 * doorbell on first use; null when env has no event loop or the engine refuses what the
 * queue needs. */
dax_bridge::Queue *queueOf(napi_env env) {
  uv_loop_s *loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok || loop == nullptr) return nullptr;
  if (!hookEnv(env, loop)) return nullptr;
  dax_bridge::Queue *queue = dax_bridge::queue_find(loop);
  if (queue != nullptr) return queue;
  queue = dax_bridge::queue_create(loop, &kBridgeHooks);
  if (queue == nullptr) return nullptr;
  napi_value name = nullptr;
  napi_threadsafe_function doorbell = nullptr;
  if (napi_create_string_utf8(env, "daxplayer_napi.events", NAPI_AUTO_LENGTH, &name) != napi_ok ||
      napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, queue, onQueueFinalized, queue, onQueueRung,
                                      &doorbell) != napi_ok) {
    (void)dax_bridge::queue_end(queue);
    dax_bridge::queue_free(queue);
    return nullptr;
  }
  (void)napi_unref_threadsafe_function(env, doorbell);
  dax_bridge::queue_set_signal(queue, doorbell);
  return queue;
}

/* Caller must hold registrationLock_. */
void setCallBackRefMessage(const napi_ref &ref) { callBackRefMessage_ = ref; }

/* Caller must hold registrationLock_. */
void setEnvMessage(const napi_env &env) { envMessage_ = env; }

/*
 * Caller must hold registrationLock_. Hands the stored pair to the hand-off as the
 * registration of every later event. When its environment can get no queue, the pair
 * still replaces the earlier one: its events are dropped, as for an environment without
 * an event loop, rather than reaching the listener the script has just replaced.
 */
void publishRegistration() {
  dax_bridge::Queue *queue = queueOf(envMessage_);
  if (queue == nullptr || !dax_bridge::registration_replace(queue, envMessage_, callBackRefMessage_)) {
    if (callBackRefMessage_ != nullptr) (void)napi_delete_reference(envMessage_, callBackRefMessage_);
    dax_bridge::registration_clear();
  }
}

/* Message thread. Never waits for delivery or for room. */
void messageCallBack(int32_t what, int32_t arg1, int32_t arg2, char *obj) {
  LOGI("napi-->messageCallBack");
  /* push() decides for good, under the hand-off's lock; this early look spares the
   * allocation and keeps the failure lines in their order (no registration before no
   * work request). */
  if (!dax_bridge::registered()) {
    // Named after the first design's event loop pointer; it means: no registration.
    LOGI("napi-->loopMessage null");
    return;
  }
  QueuedEvent *event = newEvent(what, arg1, arg2, obj);
  if (event == nullptr) {
    // Named after the first design's work request; it means: the event's allocation.
    LOGI("napi-->work null");
    return;
  }
  if (!dax_bridge::push(&event->item)) {
    // No registration by the time the hand-off decided; the same line as above.
    LOGI("napi-->loopMessage null");
    freeEvent(event);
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
  (void)napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
  napi_ref ref = nullptr;
  if (napi_create_reference(env, args[INDEX_0], 1, &ref) != napi_ok) ref = nullptr;
  {
    std::lock_guard<std::mutex> guard(registrationLock_);
    setCallBackRefMessage(ref);
    setEnvMessage(env);
    publishRegistration();
  }

  DAVArozodNapiProxy *proxy = bindingOfCall(env, info)->davArozodNapiProxy_;
  if (proxy != nullptr) proxy->message_loop_callback(post_event);
  return nullptr;
}
