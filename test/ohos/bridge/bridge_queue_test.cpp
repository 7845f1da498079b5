// The hand-off's bookkeeping on one thread: what each call queues, rings and releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "davarozod_napi_bridge_queue.h"

namespace {

using dax_bridge::Item;
using dax_bridge::Queue;

struct Recorder {
  int rings = 0;
  bool ring_ok = true;
  std::vector<std::pair<void *, void *>> released;  // (env, ref)
};

Recorder *g_rec = nullptr;

bool ring(void *signal) {
  EXPECT_EQ(signal, static_cast<void *>(g_rec));
  g_rec->rings++;
  return g_rec->ring_ok;
}
void release(void *env, void *ref) { g_rec->released.emplace_back(env, ref); }
const dax_bridge::Hooks kHooks{ring, release};

void *env_a = reinterpret_cast<void *>(0xA0);
void *env_b = reinterpret_cast<void *>(0xB0);
void *ref1 = reinterpret_cast<void *>(0x11);
void *ref2 = reinterpret_cast<void *>(0x12);
void *ref3 = reinterpret_cast<void *>(0x13);

class BridgeQueue : public ::testing::Test {
 protected:
  void SetUp() override { g_rec = &rec_; }
  void TearDown() override {
    for (Queue *q : queues_) {
      finish_all(dax_bridge::queue_end(q));
      dax_bridge::queue_free(q);
    }
    g_rec = nullptr;
  }
  // A queue for the script thread of `key`; the tests mostly give each thread one
  // environment and key its queue by it.
  Queue *make(void *key) {
    Queue *q = dax_bridge::queue_create(key, &kHooks);
    dax_bridge::queue_set_signal(q, &rec_);
    queues_.push_back(q);
    return q;
  }
  void end(Queue *q, std::vector<int> *drained = nullptr) {
    Item *items = dax_bridge::queue_end(q);
    if (drained != nullptr) *drained = events_of(items);
    finish_all(items);
    dax_bridge::queue_free(q);
    queues_.erase(std::find(queues_.begin(), queues_.end(), q));
  }
  // Queues event n (its payload is n itself); true when accepted.
  bool post(int n) {
    Item *item = new Item{nullptr, nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(n))};
    if (dax_bridge::push(item)) return true;
    delete item;
    return false;
  }
  static std::vector<int> events_of(Item *items) {
    std::vector<int> out;
    for (Item *i = items; i != nullptr; i = i->next) {
      out.push_back(i->event == nullptr ? -1 : static_cast<int>(reinterpret_cast<intptr_t>(i->event)));
    }
    return out;
  }
  // Hands each item over as the bridge does: an event is freed, a marker released.
  static void finish_all(Item *items) {
    while (items != nullptr) {
      Item *next = items->next;
      if (items->event == nullptr) {
        dax_bridge::release_marker(items);
      } else {
        delete items;
      }
      items = next;
    }
  }
  Recorder rec_;
  std::vector<Queue *> queues_;
};

}  // namespace

TEST_F(BridgeQueue, PushWithoutRegistrationIsRefusedAndLeavesTheItemToTheCaller) {
  make(env_a);
  Item item{nullptr, nullptr, nullptr};
  EXPECT_FALSE(dax_bridge::push(&item));
  EXPECT_EQ(item.reg, nullptr);
  EXPECT_EQ(rec_.rings, 0);
}

TEST_F(BridgeQueue, KeepsQueueingOrderAcrossAChangeOfRegistration) {
  Queue *q = make(env_a);
  ASSERT_TRUE(dax_bridge::registration_replace(q, env_a, ref1));
  ASSERT_TRUE(post(1));
  ASSERT_TRUE(post(2));
  ASSERT_TRUE(dax_bridge::registration_replace(q, env_a, ref2));
  ASSERT_TRUE(post(3));

  // The replaced registration's marker sits behind its last item.
  Item *items = dax_bridge::take(q);
  EXPECT_EQ(events_of(items), (std::vector<int>{1, 2, -1, 3}));
  std::vector<void *> refs;
  for (Item *i = items; i != nullptr; i = i->next) refs.push_back(dax_bridge::registration_ref(i->reg));
  EXPECT_EQ(refs, (std::vector<void *>{ref1, ref1, ref1, ref2}));
  EXPECT_EQ(dax_bridge::registration_env(items->reg), env_a);
  EXPECT_EQ(dax_bridge::take(q), nullptr);
  finish_all(items);
}

TEST_F(BridgeQueue, RingsOncePerIdleQueueAndRetriesAfterAFailedRing) {
  Queue *q = make(env_a);
  ASSERT_TRUE(dax_bridge::registration_replace(q, env_a, ref1));
  post(1);
  post(2);
  EXPECT_EQ(rec_.rings, 1);
  finish_all(dax_bridge::take(q));
  // Taken but not yet found empty: the script thread comes back, so no ring.
  post(3);
  EXPECT_EQ(rec_.rings, 1);
  Item *items = dax_bridge::take(q);
  EXPECT_EQ(events_of(items), (std::vector<int>{3}));
  finish_all(items);
  EXPECT_EQ(dax_bridge::take(q), nullptr);
  post(4);
  EXPECT_EQ(rec_.rings, 2);
  finish_all(dax_bridge::take(q));

  // A turn ended after a take rings for the next one, and a later push does not.
  dax_bridge::ring_again(q);
  EXPECT_EQ(rec_.rings, 3);
  post(5);
  EXPECT_EQ(rec_.rings, 3);
  finish_all(dax_bridge::take(q));
  EXPECT_EQ(dax_bridge::take(q), nullptr);

  rec_.ring_ok = false;
  post(6);
  rec_.ring_ok = true;
  post(7);  // the failed ring left no signal outstanding
  EXPECT_EQ(rec_.rings, 5);
  items = dax_bridge::take(q);
  EXPECT_EQ(events_of(items), (std::vector<int>{6, 7}));
  finish_all(items);
}

TEST_F(BridgeQueue, ReplacedRegistrationIsReleasedOnceAfterItsLastItem) {
  Queue *q = make(env_a);
  ASSERT_TRUE(dax_bridge::registration_replace(q, env_a, ref1));
  post(1);
  post(2);
  ASSERT_TRUE(dax_bridge::registration_replace(q, env_a, ref2));
  EXPECT_TRUE(rec_.released.empty()) << "released with items still queued";

  Item *items = dax_bridge::take(q);
  ASSERT_EQ(events_of(items), (std::vector<int>{1, 2, -1}));
  Item *marker = items->next->next;
  delete items->next;
  delete items;
  EXPECT_TRUE(rec_.released.empty());
  dax_bridge::release_marker(marker);
  ASSERT_EQ(rec_.released.size(), 1u);
  EXPECT_EQ(rec_.released[0], std::make_pair(env_a, ref1));

  // Idle: the marker alone is queued, and rings. A refused (null) reference is never
  // handed to the release hook.
  EXPECT_EQ(dax_bridge::take(q), nullptr);
  int rings = rec_.rings;
  ASSERT_TRUE(dax_bridge::registration_replace(q, env_a, nullptr));
  EXPECT_EQ(rec_.rings, rings + 1);
  items = dax_bridge::take(q);
  EXPECT_EQ(events_of(items), (std::vector<int>{-1}));
  finish_all(items);
  ASSERT_EQ(rec_.released.size(), 2u);
  EXPECT_EQ(rec_.released[1].second, ref2);
  ASSERT_TRUE(dax_bridge::registration_replace(q, env_a, ref3));
  finish_all(dax_bridge::take(q));
  EXPECT_EQ(rec_.released.size(), 2u);
}

TEST_F(BridgeQueue, RegistrationReplacedFromAnotherThreadIsReleasedOnItsOwn) {
  Queue *qa = make(env_a);
  Queue *qb = make(env_b);
  ASSERT_TRUE(dax_bridge::registration_replace(qa, env_a, ref1));
  post(1);
  ASSERT_TRUE(dax_bridge::registration_replace(qb, env_b, ref2));
  EXPECT_TRUE(rec_.released.empty());
  EXPECT_EQ(rec_.rings, 1);

  EXPECT_EQ(dax_bridge::take(qb), nullptr) << "the marker went to the wrong script thread";
  Item *items = dax_bridge::take(qa);
  EXPECT_EQ(events_of(items), (std::vector<int>{1, -1}));
  finish_all(items);
  ASSERT_EQ(rec_.released.size(), 1u);
  EXPECT_EQ(rec_.released[0], std::make_pair(env_a, ref1));

  post(7);
  EXPECT_EQ(dax_bridge::take(qa), nullptr);
  finish_all(dax_bridge::take(qb));
}

TEST_F(BridgeQueue, EndedEnvironmentDrainsItsQueueAndDropsLaterEvents) {
  Queue *qa = make(env_a);
  Queue *qb = make(env_b);
  ASSERT_TRUE(dax_bridge::registration_replace(qb, env_b, ref1));
  post(1);
  ASSERT_TRUE(dax_bridge::registration_replace(qb, env_b, ref2));
  post(2);
  EXPECT_EQ(dax_bridge::queue_find(env_b), qb);
  int rings = rec_.rings;

  // The current registration's marker goes last, behind its items, without a ring.
  std::vector<int> drained;
  end(qb, &drained);
  EXPECT_EQ(drained, (std::vector<int>{1, -1, 2, -1}));
  EXPECT_EQ(rec_.rings, rings);
  EXPECT_EQ(dax_bridge::queue_find(env_b), nullptr);
  EXPECT_EQ(dax_bridge::queue_find(env_a), qa);
  ASSERT_EQ(rec_.released.size(), 2u);
  EXPECT_EQ(rec_.released[0].second, ref1);
  EXPECT_EQ(rec_.released[1].second, ref2);

  EXPECT_FALSE(dax_bridge::registered());
  EXPECT_FALSE(post(3));
  ASSERT_TRUE(dax_bridge::registration_replace(qa, env_a, ref3));
  EXPECT_TRUE(post(4));
  Item *items = dax_bridge::take(qa);
  EXPECT_EQ(events_of(items), (std::vector<int>{4}));
  finish_all(items);
}

TEST_F(BridgeQueue, EndingAnotherEnvironmentLeavesTheRegistration) {
  Queue *qa = make(env_a);
  Queue *qb = make(env_b);
  ASSERT_TRUE(dax_bridge::registration_replace(qa, env_a, ref1));
  end(qb);
  EXPECT_TRUE(rec_.released.empty());
  EXPECT_TRUE(post(1));
  finish_all(dax_bridge::take(qa));
}

// A registration that cannot be made ends the current one: later events are refused, and
// the ended registration still goes on its own script thread, after its last item.
TEST_F(BridgeQueue, ClearedRegistrationRefusesLaterEventsAndIsReleasedOnItsOwn) {
  Queue *qa = make(env_a);
  EXPECT_FALSE(dax_bridge::registered());
  ASSERT_TRUE(dax_bridge::registration_replace(qa, env_a, ref1));
  EXPECT_TRUE(dax_bridge::registered());
  ASSERT_TRUE(post(1));
  dax_bridge::registration_clear();
  EXPECT_FALSE(dax_bridge::registered());
  EXPECT_FALSE(post(2));
  EXPECT_TRUE(rec_.released.empty()) << "released with an item still queued";
  Item *items = dax_bridge::take(qa);
  EXPECT_EQ(events_of(items), (std::vector<int>{1, -1}));
  finish_all(items);
  ASSERT_EQ(rec_.released.size(), 1u);
  EXPECT_EQ(rec_.released[0], std::make_pair(env_a, ref1));

  dax_bridge::registration_clear();  // nothing registered: nothing happens
  EXPECT_EQ(dax_bridge::take(qa), nullptr);
  ASSERT_TRUE(dax_bridge::registration_replace(qa, env_a, ref3));
  EXPECT_TRUE(post(3));
  finish_all(dax_bridge::take(qa));
}

// Environments of one script thread (each XComponent's load may have its own) share the
// thread's queue: registrations alternating between them keep the queueing order, and
// each listener is released in the environment it was registered in.
TEST_F(BridgeQueue, EnvironmentsOfOneThreadShareItsQueueAndItsOrder) {
  void *loop = reinterpret_cast<void *>(0x100);
  Queue *q = make(loop);
  EXPECT_EQ(dax_bridge::queue_find(loop), q);
  ASSERT_TRUE(dax_bridge::registration_replace(q, env_a, ref1));
  post(1);
  ASSERT_TRUE(dax_bridge::registration_replace(q, env_b, ref2));
  post(2);
  post(3);
  ASSERT_TRUE(dax_bridge::registration_replace(q, env_a, ref3));
  post(4);
  EXPECT_EQ(rec_.rings, 1);

  Item *items = dax_bridge::take(q);
  EXPECT_EQ(events_of(items), (std::vector<int>{1, -1, 2, 3, -1, 4}));
  std::vector<void *> envs;
  for (Item *i = items; i != nullptr; i = i->next) envs.push_back(dax_bridge::registration_env(i->reg));
  EXPECT_EQ(envs, (std::vector<void *>{env_a, env_a, env_b, env_b, env_b, env_a}));
  finish_all(items);
  ASSERT_EQ(rec_.released.size(), 2u);
  EXPECT_EQ(rec_.released[0], std::make_pair(env_a, ref1));
  EXPECT_EQ(rec_.released[1], std::make_pair(env_b, ref2));
}

// Ending a queue twice (a clean-up hook, then the doorbell's finalizer) hands its items
// over once.
TEST_F(BridgeQueue, SecondEndOfAQueueHandsNothingOver) {
  Queue *q = make(env_a);
  ASSERT_TRUE(dax_bridge::registration_replace(q, env_a, ref1));
  post(1);
  Item *items = dax_bridge::queue_end(q);
  EXPECT_EQ(events_of(items), (std::vector<int>{1, -1}));
  finish_all(items);
  EXPECT_EQ(dax_bridge::queue_end(q), nullptr);
  EXPECT_EQ(rec_.released.size(), 1u);
  EXPECT_FALSE(dax_bridge::registered());
}
