// Many producer threads queue while script threads deliver and replace the registration,
// and environments may end midway: every accepted event is handed over exactly once, in
// each producer's order, and every registration is released once, on its own script
// thread, after its last item.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "davarozod_napi_bridge_queue.h"

namespace {

using dax_bridge::Item;
using dax_bridge::Queue;
using namespace std::chrono_literals;

struct Env;

struct Ref {
  Env *env;
  std::atomic<int> releases{0};
};

struct Event {
  int producer;
  int seq;
};

struct Counters {
  std::atomic<uint64_t> accepted{0};
  std::atomic<uint64_t> refused{0};
  std::atomic<uint64_t> handed{0};  // delivered or drained at an environment's end
  std::atomic<int> out_of_order{0};
  std::atomic<int> after_release{0};
  std::atomic<int> wrong_release_thread{0};
};

struct Env {
  int index = 0;
  Counters *counters = nullptr;
  std::vector<std::atomic<uint8_t>> *seen = nullptr;
  int per_producer = 0;
  std::thread::id tid;
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  bool rung = false;
  int replace_requests = 0;
  int replaces_done = 0;
  bool stop = false;
  bool end_now = false;  // ends at its next turn, its queue drained by the end
  std::atomic<bool> ended{false};
  bool ended_early = false;  // script thread, read after join
  std::mutex refs_m;
  std::deque<std::unique_ptr<Ref>> refs;
  std::vector<int> last;  // per producer; script thread only
  uint64_t handed = 0;
};

bool ring(void *signal) {
  Env *env = static_cast<Env *>(signal);
  {
    std::lock_guard<std::mutex> g(env->m);
    env->rung = true;
  }
  env->cv.notify_one();
  return true;
}

void release(void *env_key, void *ref_ptr) {
  Ref *ref = static_cast<Ref *>(ref_ptr);
  Env *env = static_cast<Env *>(env_key);
  if (ref->env != env || std::this_thread::get_id() != env->tid) env->counters->wrong_release_thread++;
  ref->releases++;
}

const dax_bridge::Hooks kHooks{ring, release};

void hand_over(Env *env, Item *items, bool delivered) {
  while (items != nullptr) {
    Item *next = items->next;
    if (items->event == nullptr) {
      dax_bridge::release_marker(items);
      items = next;
      continue;
    }
    Event *ev = static_cast<Event *>(items->event);
    Ref *ref = static_cast<Ref *>(dax_bridge::registration_ref(items->reg));
    if (ref->releases.load() != 0) env->counters->after_release++;
    if (delivered) {
      if (ev->seq <= env->last[ev->producer]) env->counters->out_of_order++;
      env->last[ev->producer] = ev->seq;
    }
    (*env->seen)[static_cast<size_t>(ev->producer) * env->per_producer + ev->seq]++;
    env->counters->handed++;
    env->handed++;
    delete ev;
    delete items;
    items = next;
  }
}

// As the bridge's doorbell does: takes until the queue is empty, or ends the turn with a
// ring of its own after a few batches (kept small here so that path runs often).
void take_turn(Env *env, Queue *queue) {
  constexpr int kTakesPerTurn = 2;
  for (int round = 0; round < kTakesPerTurn; round++) {
    Item *items = dax_bridge::take(queue);
    if (items == nullptr) return;
    hand_over(env, items, true);
  }
  dax_bridge::ring_again(queue);
}

void script_thread(Env *env, int producers) {
  env->tid = std::this_thread::get_id();
  env->last.assign(producers, -1);
  Queue *queue = dax_bridge::queue_create(env, &kHooks);
  dax_bridge::queue_set_signal(queue, env);
  for (;;) {
    bool rung = false, stop = false, end_now = false;
    int replaces = 0;
    {
      std::unique_lock<std::mutex> lk(env->m);
      env->cv.wait_for(lk, 50ms, [&] { return env->rung || env->replace_requests > 0 || env->stop || env->end_now; });
      rung = env->rung;
      env->rung = false;
      replaces = env->replace_requests;
      env->replace_requests = 0;
      stop = env->stop;
      end_now = env->end_now;
    }
    for (int i = 0; i < replaces; i++) {
      Ref *ref = nullptr;
      {
        std::lock_guard<std::mutex> g(env->refs_m);
        env->refs.push_back(std::make_unique<Ref>());
        ref = env->refs.back().get();
        ref->env = env;
      }
      EXPECT_TRUE(dax_bridge::registration_replace(queue, env, ref));
      std::lock_guard<std::mutex> g(env->m);
      env->replaces_done++;
    }
    env->cv.notify_all();
    if (rung) take_turn(env, queue);
    if (stop) break;
    if (end_now) {
      env->ended_early = true;
      break;
    }
  }
  env->ended = true;
  hand_over(env, dax_bridge::queue_end(queue), false);
  dax_bridge::queue_free(queue);
}

struct StressCase {
  const char *name;
  int producers;
  int per_producer;
  int envs;
  bool first_ends;  // the first environment ends midway, with events before and after
};

class BridgeStress : public ::testing::TestWithParam<StressCase> {};

void request_replace(Env *env, bool wait) {
  std::unique_lock<std::mutex> lk(env->m);
  int target = env->replaces_done + env->replace_requests + 1;
  env->replace_requests++;
  env->cv.notify_all();
  if (wait) {
    ASSERT_TRUE(env->cv.wait_for(lk, 60s, [&] { return env->replaces_done >= target; }));
  }
}

TEST_P(BridgeStress, EveryAcceptedEventHandedOverOnceInOrderAndEveryRegistrationReleasedOnce) {
  const StressCase &c = GetParam();
  Counters counters;
  std::vector<std::atomic<uint8_t>> seen(static_cast<size_t>(c.producers) * c.per_producer);
  std::vector<std::atomic<uint8_t>> accepted(seen.size());
  std::vector<std::unique_ptr<Env>> envs;
  for (int i = 0; i < c.envs; i++) {
    envs.push_back(std::make_unique<Env>());
    Env *e = envs.back().get();
    e->index = i;
    e->counters = &counters;
    e->seen = &seen;
    e->per_producer = c.per_producer;
    e->thread = std::thread(script_thread, e, c.producers);
  }
  request_replace(envs[0].get(), true);

  // With an environment ending midway, the producers wait halfway for it to have ended:
  // however the threads are scheduled, it ends with events queued before and pushed after.
  std::atomic<int> at_gate{0};
  std::atomic<bool> gate_open{!c.first_ends};
  std::atomic<int> producing{c.producers};
  std::vector<std::thread> producers;
  for (int p = 0; p < c.producers; p++) {
    producers.emplace_back([&, p] {
      for (int seq = 0; seq < c.per_producer; seq++) {
        if (seq == c.per_producer / 2 && !gate_open.load()) {
          at_gate++;
          while (!gate_open.load()) std::this_thread::sleep_for(100us);
        }
        Event *ev = new Event{p, seq};
        Item *item = new Item{nullptr, nullptr, ev};
        if (dax_bridge::push(item)) {
          accepted[static_cast<size_t>(p) * c.per_producer + seq] = 1;
          counters.accepted++;
        } else {
          counters.refused++;
          delete item;
          delete ev;
        }
      }
      producing--;
    });
  }

  // The registration moves between the environments while the producers run.
  for (size_t turn = 1; producing.load() > 0; turn++) {
    if (!gate_open.load() && at_gate.load() == c.producers) {
      {
        std::lock_guard<std::mutex> g(envs[0]->m);
        envs[0]->end_now = true;
      }
      envs[0]->cv.notify_all();
      auto bound = std::chrono::steady_clock::now() + 60s;
      while (!envs[0]->ended.load() && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(1ms);
      gate_open = true;
    }
    Env *e = envs[turn % envs.size()].get();
    if (!e->ended) request_replace(e, false);
    std::this_thread::sleep_for(200us);
  }
  for (auto &t : producers) t.join();

  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (counters.handed.load() < counters.accepted.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  for (auto &e : envs) {
    {
      std::lock_guard<std::mutex> g(e->m);
      e->stop = true;
    }
    e->cv.notify_all();
    e->thread.join();
  }

  EXPECT_EQ(counters.handed.load(), counters.accepted.load());
  size_t mismatched = 0;
  for (size_t i = 0; i < seen.size(); i++) mismatched += seen[i].load() != accepted[i].load();
  EXPECT_EQ(mismatched, 0u) << "events lost, duplicated or invented";
  EXPECT_EQ(counters.out_of_order.load(), 0);
  EXPECT_EQ(counters.after_release.load(), 0);
  EXPECT_EQ(counters.wrong_release_thread.load(), 0);
  if (!c.first_ends) {
    EXPECT_EQ(counters.refused.load(), 0u);
  } else {
    EXPECT_TRUE(envs[0]->ended_early) << "the environment never ended while events flowed";
  }

  size_t regs = 0, bad = 0;
  for (auto &e : envs) {
    for (auto &ref : e->refs) {
      regs++;
      bad += ref->releases.load() != 1;
    }
  }
  // The registration moved at least once, unless its only environment may have ended
  // before the replacing thread got a turn.
  if (c.envs > 1 || !c.first_ends) {
    EXPECT_GT(regs, 1u);
  }
  EXPECT_EQ(bad, 0u) << "registrations not released exactly once";
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeStress,
                         ::testing::Values(StressCase{"OneEnvironment", 8, 20000, 1, false},
                                           StressCase{"ThreeEnvironments", 8, 20000, 3, false},
                                           StressCase{"EnvironmentEndsMidway", 6, 20000, 2, true},
                                           StressCase{"OnlyEnvironmentEnds", 4, 20000, 1, true}),
                         [](const ::testing::TestParamInfo<StressCase> &info) { return info.param.name; });

}  // namespace
