/* The engine-free hand-off of the event bridge: per-script-thread FIFO queues, the
 * registration, and the in-flight counts that time a replaced listener's release. Any
 * thread queues; each queue's own script thread takes, settles and ends it. */
#include "davarozod_napi_bridge_queue.h"

#include <atomic>
#include <mutex>
#include <new>

namespace dax_bridge {

struct Queue {
  void *key;
  const Hooks *hooks;
  void *signal;
  Item *head; /* under the lock, as are all fields below */
  Item *tail;
  /* A ring is outstanding: the script thread has not yet taken since the last one. */
  bool signalled;
  bool ended;
  Queue *next_live;
};

struct Registration {
  Queue *queue;
  void *env;
  void *ref;
  /* Items queued with it and not yet settled, the release marker included. */
  uint64_t in_flight;
  /* Still the registration push() takes. */
  bool current;
  /* Queued at most once: when it is replaced from another thread with nothing in
   * flight, so that its release still happens on its own script thread. */
  Item marker;
};

namespace {

struct State {
  std::mutex lock;
  Registration *current = nullptr;
  /* Whether current is set: written under the lock, read without it by registered(). */
  std::atomic<bool> has_current{false};
  Queue *live = nullptr;
};

/* Never destroyed: message threads of players that were never released may still post
 * while the process runs its static destructors. */
State &state() {
  alignas(State) static unsigned char storage[sizeof(State)];
  static State *s = new (storage) State();
  return *s;
}

/* Caller must hold the lock. */
void set_current_locked(State &s, Registration *reg) {
  s.current = reg;
  s.has_current.store(reg != nullptr, std::memory_order_release);
}

/* Caller must hold the lock. */
void append_locked(Queue *queue, Item *item) {
  item->next = nullptr;
  if (queue->tail != nullptr) {
    queue->tail->next = item;
  } else {
    queue->head = item;
  }
  queue->tail = item;
  if (!queue->signalled) {
    queue->signalled = true;
    if (!queue->hooks->ring(queue->signal)) queue->signalled = false;
  }
}

/* Caller must hold the lock. Makes `next` (may be null) the current registration and
 * retires the old one: returns it when it is to be released now, on the calling script
 * thread of `caller`; otherwise it goes when its last item is settled, or, when idle on
 * another thread, when the release marker queued there reaches its own thread. */
Registration *retire_locked(State &s, Registration *next, const Queue *caller) {
  Registration *old = s.current;
  set_current_locked(s, next);
  if (old == nullptr) return nullptr;
  old->current = false;
  if (old->in_flight != 0) return nullptr;
  if (old->queue == caller) return old;
  old->in_flight = 1;
  append_locked(old->queue, &old->marker);
  return nullptr;
}

/* Caller must not hold the lock; runs on the registration's script thread. */
void release_registration(Registration *reg) {
  if (reg->ref != nullptr) reg->queue->hooks->release(reg->env, reg->ref);
  delete reg;
}

}  // namespace

Queue *queue_find(void *key) {
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  for (Queue *q = s.live; q != nullptr; q = q->next_live) {
    if (q->key == key) return q;
  }
  return nullptr;
}

Queue *queue_create(void *key, const Hooks *hooks) {
  Queue *queue = new (std::nothrow) Queue{key, hooks, nullptr, nullptr, nullptr, false, false, nullptr};
  if (queue == nullptr) return nullptr;
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  queue->next_live = s.live;
  s.live = queue;
  return queue;
}

void queue_set_signal(Queue *queue, void *signal) {
  std::lock_guard<std::mutex> guard(state().lock);
  queue->signal = signal;
}

bool registration_replace(Queue *queue, void *env, void *ref) {
  Registration *reg = new (std::nothrow) Registration{queue, env, ref, 0, true, Item{nullptr, nullptr, nullptr}};
  if (reg == nullptr) return false;
  reg->marker.reg = reg;

  Registration *release_now = nullptr;
  {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    release_now = retire_locked(s, reg, queue);
  }
  if (release_now != nullptr) release_registration(release_now);
  return true;
}

void registration_clear() {
  Registration *release_now = nullptr;
  {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    release_now = retire_locked(s, nullptr, nullptr);
  }
  if (release_now != nullptr) release_registration(release_now);
}

bool registered() { return state().has_current.load(std::memory_order_acquire); }

bool push(Item *item) {
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  Registration *reg = s.current;
  if (reg == nullptr) return false;
  item->reg = reg;
  reg->in_flight++;
  append_locked(reg->queue, item);
  return true;
}

Item *take(Queue *queue) {
  std::lock_guard<std::mutex> guard(state().lock);
  Item *items = queue->head;
  queue->head = nullptr;
  queue->tail = nullptr;
  if (!queue->ended) queue->signalled = false;
  return items;
}

void settle(Registration *reg, uint64_t count) {
  bool release = false;
  {
    std::lock_guard<std::mutex> guard(state().lock);
    reg->in_flight -= count;
    release = reg->in_flight == 0 && !reg->current;
  }
  if (release) release_registration(reg);
}

Item *queue_end(Queue *queue) {
  Registration *release_now = nullptr;
  Item *items = nullptr;
  {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (queue->ended) return nullptr;
    queue->ended = true;
    for (Queue **link = &s.live; *link != nullptr; link = &(*link)->next_live) {
      if (*link == queue) {
        *link = queue->next_live;
        break;
      }
    }
    Registration *cur = s.current;
    if (cur != nullptr && cur->queue == queue) {
      set_current_locked(s, nullptr);
      cur->current = false;
      if (cur->in_flight == 0) release_now = cur;
    }
    items = queue->head;
    queue->head = nullptr;
    queue->tail = nullptr;
    /* Nothing can be queued here any more; never ring the dead signal. */
    queue->signalled = true;
  }
  if (release_now != nullptr) release_registration(release_now);
  return items;
}

void queue_free(Queue *queue) { delete queue; }

void *registration_ref(const Registration *reg) { return reg->ref; }
void *registration_env(const Registration *reg) { return reg->env; }

}  // namespace dax_bridge
