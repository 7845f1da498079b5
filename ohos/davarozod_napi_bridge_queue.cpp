/* The engine-free hand-off of the event bridge: per-script-thread FIFO queues, the
 * registration, and the release markers that time a replaced listener's release. Any
 * thread queues; each queue's own script thread takes, releases and ends it. */
#include "davarozod_napi_bridge_queue.h"

#include <pthread.h>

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

/* Written once before it is published; only read while it is current, so producers
 * share its line without writing it. */
struct Registration {
  Queue *queue;
  void *env;
  void *ref;
  /* Queued once, when it stops being current: behind its last item, on its own queue. */
  Item marker;
};

namespace {

/* glibc's default mutex sleeps in the kernel at the first contention; the hand-off's
 * critical sections are a few stores long, so spinning briefly first (as musl's mutex
 * does on its own) spares most sleeps and wake-ups when many message threads queue. */
class Lock {
 public:
  void lock() { (void)pthread_mutex_lock(&mutex_); }
  void unlock() { (void)pthread_mutex_unlock(&mutex_); }

 private:
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
  pthread_mutex_t mutex_ = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
#else
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
#endif
};

struct State {
  Lock lock;
  Registration *current = nullptr;
  Queue *live = nullptr;
  /* Whether current is set: written under the lock, read without it by registered() on
   * every event. A line of its own, so those reads do not contend with the lock's. */
  alignas(64) std::atomic<bool> has_current{false};
  char pad[64 - sizeof(std::atomic<bool>)];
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

/* Caller must hold the lock. Makes `next` (may be null) the current registration; the
 * old one, if any, queues its marker behind its last item. */
void retire_locked(State &s, Registration *next) {
  Registration *old = s.current;
  set_current_locked(s, next);
  if (old != nullptr) append_locked(old->queue, &old->marker);
}

}  // namespace

Queue *queue_find(void *key) {
  State &s = state();
  std::lock_guard<Lock> guard(s.lock);
  for (Queue *q = s.live; q != nullptr; q = q->next_live) {
    if (q->key == key) return q;
  }
  return nullptr;
}

Queue *queue_create(void *key, const Hooks *hooks) {
  Queue *queue = new (std::nothrow) Queue{key, hooks, nullptr, nullptr, nullptr, false, false, nullptr};
  if (queue == nullptr) return nullptr;
  State &s = state();
  std::lock_guard<Lock> guard(s.lock);
  queue->next_live = s.live;
  s.live = queue;
  return queue;
}

void queue_set_signal(Queue *queue, void *signal) {
  std::lock_guard<Lock> guard(state().lock);
  queue->signal = signal;
}

bool registration_replace(Queue *queue, void *env, void *ref) {
  Registration *reg = new (std::nothrow) Registration{queue, env, ref, Item{nullptr, nullptr, nullptr}};
  if (reg == nullptr) return false;
  reg->marker.reg = reg;
  State &s = state();
  std::lock_guard<Lock> guard(s.lock);
  retire_locked(s, reg);
  return true;
}

void registration_clear() {
  State &s = state();
  std::lock_guard<Lock> guard(s.lock);
  retire_locked(s, nullptr);
}

bool registered() { return state().has_current.load(std::memory_order_acquire); }

bool push(Item *item) {
  State &s = state();
  std::lock_guard<Lock> guard(s.lock);
  Registration *reg = s.current;
  if (reg == nullptr) return false;
  item->reg = reg;
  append_locked(reg->queue, item);
  return true;
}

Item *take(Queue *queue) {
  std::lock_guard<Lock> guard(state().lock);
  Item *items = queue->head;
  queue->head = nullptr;
  queue->tail = nullptr;
  if (items == nullptr && !queue->ended) queue->signalled = false;
  return items;
}

void ring_again(Queue *queue) {
  std::lock_guard<Lock> guard(state().lock);
  if (queue->ended) return;
  queue->signalled = queue->hooks->ring(queue->signal);
}

void release_marker(Item *marker) {
  Registration *reg = marker->reg;
  if (reg->ref != nullptr) reg->queue->hooks->release(reg->env, reg->ref);
  delete reg;
}

Item *queue_end(Queue *queue) {
  State &s = state();
  std::lock_guard<Lock> guard(s.lock);
  if (queue->ended) return nullptr;
  queue->ended = true;
  for (Queue **link = &s.live; *link != nullptr; link = &(*link)->next_live) {
    if (*link == queue) {
      *link = queue->next_live;
      break;
    }
  }
  /* Nothing can be queued here any more; never ring the dead signal. */
  queue->signalled = true;
  if (s.current != nullptr && s.current->queue == queue) retire_locked(s, nullptr);
  Item *items = queue->head;
  queue->head = nullptr;
  queue->tail = nullptr;
  return items;
}

void queue_free(Queue *queue) { delete queue; }

void *registration_ref(const Registration *reg) { return reg->ref; }
void *registration_env(const Registration *reg) { return reg->env; }

}  // namespace dax_bridge
