/*
 * The event bridge's hand-off, free of the script engine: one FIFO queue per script
 * thread (keyed by its event loop, whatever environment registers on it), the
 * process-wide listener registration, and the release markers that decide when a
 * replaced listener may be released.
 *
 * Producers (core message threads) call registered() and push() from any thread; push()
 * never blocks on delivery or on room. Everything else runs on the script thread that
 * owns the queue: the thread that created it and that the queue's signal wakes. One lock
 * guards the registration and every queue; registered() reads a copy of "is there a
 * registration" published under it. Ring and release hooks are told whether they run
 * under the lock.
 *
 * Order: an item lands in its queue in the order push() took the lock, and take() hands
 * the queue over whole, so one script thread sees its items in queueing order whatever
 * registration (and environment) each carries. A replaced registration queues its
 * release marker behind its last item, so it is released once that item is handed over.
 */
#ifndef OHOS_DAVAROZOD_NAPI_BRIDGE_QUEUE_H
#define OHOS_DAVAROZOD_NAPI_BRIDGE_QUEUE_H

#include <cstdint>

namespace dax_bridge {

struct Queue;
struct Registration;

/* The caller's memory, from push() until it has been taken and handed over; except
 * release markers (event null), which belong to their registration and go with it. */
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
  /* Releases a listener reference (never null) of environment `env` on its script
   * thread, without the lock held. */
  void (*release)(void *env, void *ref);
};

/* Script thread. The queue of the thread whose key (its event loop) is `key`, or null
 * when it has none (or it has ended). */
Queue *queue_find(void *key);

/* Script thread. A new queue for the thread of `key`, linked so that queue_find() finds
 * it; null when out of memory. `hooks` must outlive the queue. It has no signal until
 * queue_set_signal(), which must come before the first registration on it. */
Queue *queue_create(void *key, const Hooks *hooks);
void queue_set_signal(Queue *queue, void *signal);

/*
 * Script thread of the queue. Makes (env, ref) the registration that every later push()
 * takes; `env` is an environment of the queue's thread, `ref` may be null (a listener the
 * engine refused to reference). The registration it replaces queues its release marker
 * behind its last item, on its own script thread's queue. False when out of memory:
 * nothing changed and the caller still owns `ref`.
 */
bool registration_replace(Queue *queue, void *env, void *ref);

/*
 * Script thread. Ends the current registration, if any, without a new one: later push()
 * fails until the next registration_replace(). Used when a registration cannot be made
 * on the caller's thread; the ended registration queues its release marker as a replaced
 * one does. Allocates nothing.
 */
void registration_clear();

/* Any thread, without the lock. Whether push() would find a registration now; push()
 * decides for good. */
bool registered();

/*
 * Any thread. Queues `item` under the current registration and wakes its queue when that
 * was idle. False when there is no registration or its thread has ended: the item stays
 * the caller's.
 */
bool push(Item *item);

/*
 * Script thread of the queue. Every item queued so far, oldest first, linked by next;
 * null when empty. The caller hands over each one in order: an event it delivers (or
 * drops) and frees; a release marker it passes to release_marker(). While take() hands
 * items over the queue stays signalled, so producers queue behind them without ringing:
 * the caller takes again until it gets null, which ends the signal, or ends its turn
 * with ring_again().
 */
Item *take(Queue *queue);

/* Script thread of the queue, ending a turn whose last take() handed items over: rings,
 * so that the next take() comes after the loop's other work. */
void ring_again(Queue *queue);

/* Script thread of the marker's queue, once every item before it has been handed over:
 * releases the marker's registration (its reference through the release hook) and with
 * it the marker. Takes no lock. */
void release_marker(Item *marker);

/*
 * Script thread, when its environments end. Clears the registration if it belongs to
 * this queue (later push() fails; its release marker goes last), unlinks the queue and
 * returns the items still queued, which the caller hands over as for take() before it
 * calls queue_free(). A second call returns null.
 */
Item *queue_end(Queue *queue);
void queue_free(Queue *queue);

/* The registration's listener reference and environment. */
void *registration_ref(const Registration *reg);
void *registration_env(const Registration *reg);

}  // namespace dax_bridge

#endif
