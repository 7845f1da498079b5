/*
 * Runs each burst on its own thread, which posts numbered messages to the player's queue and then
 * gives back the reference taken for it, while a process-wide list keeps the threads until they
 * are joined.
 */
#include "burst.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call_record.h"
#include "counted_text.h"
#include "daxplayer_msg.h"

namespace dax {
namespace {

struct Bursts {
  std::mutex lock;  // guards threads
  std::vector<std::thread> threads;
};

Bursts &bursts() {
  static Bursts *b = new Bursts();  // never destroyed: threads may run at exit
  return *b;
}

void run(TavMediaPlayer *mp, uint32_t count) {
  mark_core_thread();
  const int id = mp->id;
  for (uint32_t i = 0; i < count; i++) {
    if (i % 2 == 0) {
      const std::string text = std::to_string(id) + ":" + std::to_string(i);
      char *copy = counted_text_new(text.c_str());
      mp->queue.post(DAXP_MSG_TIMED_TEXT, 0, 0, copy, copy != nullptr ? counted_text_free : nullptr);
    } else {
      mp->queue.post(DAXP_MSG_BUFFERING_UPDATE, id, static_cast<int>(i), nullptr, nullptr);
    }
  }
  mp->dec_ref();
}

}  // namespace

void burst_start(TavMediaPlayer *mp, uint32_t count) {
  // Taken before the thread exists, so the player cannot be destroyed between the start and the
  // thread's first use of it.
  mp->inc_ref();
  Bursts &b = bursts();
  std::lock_guard<std::mutex> lk(b.lock);
  b.threads.emplace_back(run, mp, count);
}

void burst_join_all() {
  Bursts &b = bursts();
  // Joins outside the lock, so bursts can start meanwhile; the next round picks those up.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lk(b.lock);
      threads.swap(b.threads);
    }
    if (threads.empty()) return;
    for (std::thread &t : threads) t.join();
  }
}

}  // namespace dax
