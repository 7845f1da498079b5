/*
 * The bare hand-off the module's event path is measured against: the same mechanism as
 * the module's bridge (one unreferenced thread-safe function per environment, used only
 * as a doorbell for one locked FIFO queue that the script thread takes whole), with the
 * event carried in the queue item itself, no log line and no registration bookkeeping.
 *
 * Feeds: burst(k, n) starts k native threads pushing n events each, the same events a
 * core burst delivers; burstHop(k, n) does the same through a core-style hop (each
 * producer posts into a locked queue with a condition variable, and a message thread of
 * its own takes each message and pushes it, as a player's message thread does); post()
 * hands one event to a feeder thread that pushes it, as the core's message thread does
 * for a posted message. One environment only.
 */
#include <node_api.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bare_methods.h"
#include "utils/napi/napi_method_row.h"

namespace {

constexpr int32_t kTimedText = 99;
constexpr int32_t kBufferingUpdate = 3;
constexpr size_t kArgcWithText = 4;
constexpr size_t kArgcWithoutText = 3;

struct Item {
  Item *next;
  int32_t what;
  int32_t arg1;
  int32_t arg2;
  char *text; /* own copy, or null */
};

struct Posted {
  int32_t what;
  int32_t arg1;
  int32_t arg2;
  bool has_text;
  std::string text;
};

/* One producer's core-style hop: what its producer posted and its message thread has not
 * yet taken. The text is the message's own heap copy, freed once it has been pushed, as a
 * core frees its message's text after the sink returns. */
struct Hop {
  struct Msg {
    int32_t what;
    int32_t arg1;
    int32_t arg2;
    char *text;
  };
  std::mutex lock; /* guards msgs and done */
  std::condition_variable cv;
  std::deque<Msg> msgs;
  bool done = false;
  std::thread producer;
  std::thread message;
};

/* Never destroyed: producer threads may outlive static destruction. */
struct State {
  std::mutex lock; /* guards head, tail, signalled and doorbell */
  Item *head = nullptr;
  Item *tail = nullptr;
  bool signalled = false;
  napi_threadsafe_function doorbell = nullptr;
  napi_ref listener = nullptr; /* script thread only */

  std::vector<std::thread> bursts;        /* script thread only */
  std::vector<std::unique_ptr<Hop>> hops; /* script thread only */

  std::mutex feed_lock; /* guards feed and feed_stop */
  std::condition_variable feed_cv;
  std::deque<Posted> feed;
  bool feed_stop = false;
  std::thread feeder; /* script thread only */
};

State &state() {
  static State *s = new State();
  return *s;
}

/* Any thread. Copies the text; drops the event when out of memory. */
void push(int32_t what, int32_t arg1, int32_t arg2, const char *text) {
  Item *item = new (std::nothrow) Item{nullptr, what, arg1, arg2, nullptr};
  if (item == nullptr) return;
  if (text != nullptr) {
    size_t size = strlen(text) + 1;
    item->text = static_cast<char *>(malloc(size));
    if (item->text == nullptr) {
      delete item;
      return;
    }
    memcpy(item->text, text, size);
  }
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.doorbell == nullptr) {
    free(item->text);
    delete item;
    return;
  }
  if (s.tail != nullptr) {
    s.tail->next = item;
  } else {
    s.head = item;
  }
  s.tail = item;
  if (!s.signalled) {
    s.signalled = napi_call_threadsafe_function(s.doorbell, nullptr, napi_tsfn_nonblocking) == napi_ok;
  }
}

void raisePendingException(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) return;
  napi_value error = nullptr;
  if (napi_get_and_clear_last_exception(env, &error) == napi_ok && error != nullptr) napi_fatal_exception(env, error);
}

void deliver(napi_env env, napi_ref ref, const Item *item) {
  napi_handle_scope scope = nullptr;
  if (napi_open_handle_scope(env, &scope) != napi_ok) return;
  napi_value listener = nullptr;
  if (ref != nullptr) napi_get_reference_value(env, ref, &listener);
  napi_valuetype type = napi_undefined;
  if (listener != nullptr) napi_typeof(env, listener, &type);
  if (type == napi_function) {
    napi_value argv[kArgcWithText] = {nullptr, nullptr, nullptr, nullptr};
    napi_create_int32(env, item->what, &argv[0]);
    napi_create_int32(env, item->arg1, &argv[1]);
    napi_create_int32(env, item->arg2, &argv[2]);
    size_t argc = kArgcWithoutText;
    if (item->text != nullptr) {
      napi_create_string_utf8(env, item->text, NAPI_AUTO_LENGTH, &argv[3]);
      argc = kArgcWithText;
    }
    napi_value receiver = nullptr;
    napi_get_undefined(env, &receiver);
    napi_value result = nullptr;
    napi_call_function(env, receiver, listener, argc, argv, &result);
    raisePendingException(env);
  }
  napi_close_handle_scope(env, scope);
}

void onRung(napi_env env, napi_value, void *, void *) {
  if (env == nullptr) return;
  State &s = state();
  Item *items = nullptr;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    items = s.head;
    s.head = s.tail = nullptr;
    s.signalled = false;
  }
  while (items != nullptr) {
    Item *next = items->next;
    deliver(env, s.listener, items);
    free(items->text);
    delete items;
    items = next;
  }
}

void onFinalized(napi_env, void *, void *) {
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.doorbell = nullptr;
  s.signalled = true;
  while (s.head != nullptr) {
    Item *next = s.head->next;
    free(s.head->text);
    delete s.head;
    s.head = next;
  }
  s.tail = nullptr;
}

template <size_t N>
void args(napi_env env, napi_callback_info info, napi_value (&argv)[N]) {
  size_t argc = N;
  for (napi_value &v : argv) v = nullptr;
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
}

int32_t int_arg(napi_env env, napi_value v) {
  int32_t out = 0;
  if (v != nullptr) napi_get_value_int32(env, v, &out);
  return out;
}

/* setListener(fn): the one listener; the doorbell is made on first use. */
napi_value setListener(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  args(env, info, argv);
  State &s = state();
  if (s.listener != nullptr) napi_delete_reference(env, s.listener);
  s.listener = nullptr;
  napi_create_reference(env, argv[0], 1, &s.listener);
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.doorbell == nullptr) {
    napi_value name = nullptr;
    napi_create_string_utf8(env, "bare_bridge.events", NAPI_AUTO_LENGTH, &name);
    if (napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, nullptr, onFinalized, nullptr, onRung,
                                        &s.doorbell) == napi_ok) {
      napi_unref_threadsafe_function(env, s.doorbell);
    } else {
      s.doorbell = nullptr;
    }
  }
  return nullptr;
}

/* burst(k, n): k threads, producer p (1..k) pushing what a core burst of n delivers. */
napi_value burst(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  args(env, info, argv);
  int32_t k = int_arg(env, argv[0]);
  int32_t n = int_arg(env, argv[1]);
  State &s = state();
  for (int32_t p = 1; p <= k; p++) {
    s.bursts.emplace_back([p, n] {
      char text[32];
      for (int32_t i = 0; i < n; i++) {
        if (i % 2 == 0) {
          snprintf(text, sizeof text, "%d:%d", p, i);
          push(kTimedText, 0, 0, text);
        } else {
          push(kBufferingUpdate, p, i, nullptr);
        }
      }
    });
  }
  return nullptr;
}

void hopPost(Hop *hop, Hop::Msg msg) {
  std::lock_guard<std::mutex> guard(hop->lock);
  hop->msgs.push_back(msg);
  hop->cv.notify_one();
}

void hopProduce(Hop *hop, int32_t p, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    if (i % 2 == 0) {
      const std::string text = std::to_string(p) + ":" + std::to_string(i);
      char *copy = static_cast<char *>(malloc(text.size() + 1));
      if (copy != nullptr) memcpy(copy, text.c_str(), text.size() + 1);
      hopPost(hop, Hop::Msg{kTimedText, 0, 0, copy});
    } else {
      hopPost(hop, Hop::Msg{kBufferingUpdate, p, i, nullptr});
    }
  }
  std::lock_guard<std::mutex> guard(hop->lock);
  hop->done = true;
  hop->cv.notify_one();
}

void hopDeliver(Hop *hop) {
  std::unique_lock<std::mutex> guard(hop->lock);
  for (;;) {
    hop->cv.wait(guard, [hop] { return hop->done || !hop->msgs.empty(); });
    if (hop->msgs.empty()) return;
    Hop::Msg msg = hop->msgs.front();
    hop->msgs.pop_front();
    guard.unlock();
    push(msg.what, msg.arg1, msg.arg2, msg.text);
    free(msg.text);
    guard.lock();
  }
}

/* burstHop(k, n): as burst(k, n), each producer's events through a hop of its own. */
napi_value burstHop(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  args(env, info, argv);
  int32_t k = int_arg(env, argv[0]);
  int32_t n = int_arg(env, argv[1]);
  State &s = state();
  for (int32_t p = 1; p <= k; p++) {
    std::unique_ptr<Hop> hop(new Hop());
    Hop *h = hop.get();
    h->message = std::thread(hopDeliver, h);
    h->producer = std::thread(hopProduce, h, p, n);
    s.hops.push_back(std::move(hop));
  }
  return nullptr;
}

/* burstJoin(): waits for every burst and hop started so far. */
napi_value burstJoin(napi_env, napi_callback_info) {
  State &s = state();
  for (std::thread &t : s.bursts) t.join();
  s.bursts.clear();
  for (std::unique_ptr<Hop> &hop : s.hops) {
    hop->producer.join();
    hop->message.join();
  }
  s.hops.clear();
  return nullptr;
}

void feedLoop() {
  State &s = state();
  std::unique_lock<std::mutex> guard(s.feed_lock);
  for (;;) {
    s.feed_cv.wait(guard, [&s] { return s.feed_stop || !s.feed.empty(); });
    if (s.feed.empty()) return;
    Posted p = std::move(s.feed.front());
    s.feed.pop_front();
    guard.unlock();
    push(p.what, p.arg1, p.arg2, p.has_text ? p.text.c_str() : nullptr);
    guard.lock();
  }
}

/* post(what, arg1, arg2[, text]): queued for the feeder thread, like a core post. */
napi_value post(napi_env env, napi_callback_info info) {
  napi_value argv[4];
  args(env, info, argv);
  Posted p{int_arg(env, argv[0]), int_arg(env, argv[1]), int_arg(env, argv[2]), false, std::string()};
  napi_valuetype type = napi_undefined;
  if (argv[3] != nullptr) napi_typeof(env, argv[3], &type);
  if (type == napi_string) {
    size_t length = 0;
    napi_get_value_string_utf8(env, argv[3], nullptr, 0, &length);
    p.text.assign(length, '\0');
    napi_get_value_string_utf8(env, argv[3], &p.text[0], length + 1, &length);
    p.has_text = true;
  }
  State &s = state();
  {
    std::lock_guard<std::mutex> guard(s.feed_lock);
    if (!s.feeder.joinable()) {
      s.feed_stop = false;
      s.feeder = std::thread(feedLoop);
    }
    s.feed.push_back(std::move(p));
  }
  s.feed_cv.notify_one();
  return nullptr;
}

/* close(): stops the feeder once it has pushed everything posted. */
napi_value close(napi_env, napi_callback_info) {
  State &s = state();
  {
    std::lock_guard<std::mutex> guard(s.feed_lock);
    s.feed_stop = true;
  }
  s.feed_cv.notify_one();
  if (s.feeder.joinable()) s.feeder.join();
  return nullptr;
}

napi_value Init(napi_env env, napi_value exports) {
  const napi_property_descriptor methods[] = {
      DAX_NAPI_METHOD("setListener", setListener),
      DAX_NAPI_METHOD("burst", burst),
      DAX_NAPI_METHOD("burstHop", burstHop),
      DAX_NAPI_METHOD("burstJoin", burstJoin),
      DAX_NAPI_METHOD("post", post),
      DAX_NAPI_METHOD("close", close),
  };
  if (napi_define_properties(env, exports, sizeof methods / sizeof methods[0], methods) != napi_ok) return nullptr;
  if (bare_define_methods(env, exports) != napi_ok) return nullptr;
  return exports;
}

}  // namespace

NAPI_MODULE_INIT() { return Init(env, exports); }
