/*
 * The event bridge's hand-off, free of the script engine: one FIFO queue per script
 * environment, the process-wide listener registration, and the count of events in flight
 * per registration that decides when a replaced listener may be released.
 *
 * Producers (core message threads) call push() from any thread; it never blocks on
 * delivery or on room. Everything else runs on the script thread that owns the queue:
 * the thread that created it and that the queue's signal wakes. One lock guards the
 * registration, every queue and every count; ring and release hooks are told whether
 * they run under it.
 *
 * Order: an item lands in its queue in the order push() took the lock, and take() hands
 * the queue over whole, so one environment sees its items in queueing order whatever
 * registration each carries.
 */
#ifndef OHOS_DAVAROZOD_NAPI_BRIDGE_QUEUE_H
#define OHOS_DAVAROZOD_NAPI_BRIDGE_QUEUE_H

#include <cstdint>

namespace dax_bridge {

struct Queue;
struct Registration;

struct Item {
  Item *next;
  /* The registration current when the item was queued; set by push(). */
  Registration *reg;
  /* The engine's record of the event; null for the bridge's own release marker. */
  void *event;
};

struct Hooks {
  /* Wakes the queue's script thread, which then calls take(). Called from any thread with
   * the lock held: must not block and must not call back into the bridge. False when the
   * signal cannot be raised; a later push() tries again. */
  bool (*ring)(void *signal);
  /* Releases a listener reference (never null) on the script thread of `env`, without the
   * lock held. */
  void (*release)(void *env, void *ref);
};

/* Script thread. The queue of `env`, or null when it has none (or it has ended). */
Queue *queue_find(void *env);

/* Script thread. A new queue for `env`, linked so that queue_find() finds it; null when
 * out of memory. `hooks` must outlive the queue. It has no signal until queue_set_signal(),
 * which must come before the first registration on it. */
Queue *queue_create(void *env, const Hooks *hooks);
void queue_set_signal(Queue *queue, void *signal);

/*
 * Script thread of the queue. Makes (env of queue, ref) the registration that every
 * later push() takes; `ref` may be null (a listener the engine refused to reference).
 * The registration it replaces is released once its last queued item is finished, on its
 * own environment's script thread. False when out of memory: nothing changed and the
 * caller still owns `ref`.
 */
bool registration_replace(Queue *queue, void *ref);

/*
 * Script thread. Ends the current registration, if any, without a new one: later push()
 * fails until the next registration_replace(). Used when a registration cannot be made
 * on the caller's environment; the caller must have no queue of its own, so the ended
 * registration is released on its own script thread, after its last item. Allocates
 * nothing.
 */
void registration_clear();

/* Any thread. Whether push() would find a registration now. */
bool registered();

/* Any thread. An unqueued item for `event` (may be null only inside the bridge); null
 * when out of memory. */
Item *item_new(void *event);
/* Any thread. Frees an item that push() refused. */
void item_free(Item *item);

/*
 * Any thread. Queues `item` under the current registration and wakes its queue when that
 * was idle. False when there is no registration or its environment has ended: the item
 * stays the caller's.
 */
bool push(Item *item);

/* Script thread of the queue. Every item queued so far, oldest first, linked by next;
 * null when empty. The caller finishes each one. */
Item *take(Queue *queue);

/* Script thread of the item's queue, after its delivery (or drop): counts it off its
 * registration, releases the registration when it was replaced and this was its last
 * item, and frees the item. */
void finish(Item *item);

/*
 * Script thread, when the environment ends. Clears the registration if it belongs to this
 * queue (later push() fails), unlinks the queue and returns the items still queued, which
 * the caller finishes as for take() before it calls queue_free().
 */
Item *queue_end(Queue *queue);
void queue_free(Queue *queue);

/* The registration's listener reference and environment. */
void *registration_ref(const Registration *reg);
void *registration_env(const Registration *reg);

}  // namespace dax_bridge

#endif
