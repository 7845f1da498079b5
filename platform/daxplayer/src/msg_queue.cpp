/*
 * A mutex-guarded deque whose entries own their obj until get() hands it to the caller or the
 * queue frees it. Shutdown is final: it empties the deque and wakes the waiting threads.
 */
#include "msg_queue.h"

namespace dax {
namespace {

void release(AVMessage *m) {
  if (m->obj != nullptr && m->free_l != nullptr) m->free_l(m->obj);
  m->obj = nullptr;
}

}  // namespace

MsgQueue::~MsgQueue() {
  std::lock_guard<std::mutex> lk(lock_);
  drop_all();
}

// Runs free_l with lock_ held, so a free function must not call back into this queue.
void MsgQueue::drop_all() {
  for (Entry &e : entries_) release(&e.msg);
  entries_.clear();
}

void MsgQueue::post(int what, int arg1, int arg2, void *obj, void (*free_l)(void *)) {
  AVMessage m{what, arg1, arg2, obj, free_l, nullptr};
  {
    std::lock_guard<std::mutex> lk(lock_);
    if (!shut_) {
      entries_.push_back({m, false});
      cv_.notify_one();
      return;
    }
  }
  // Reached only after shutdown, with the lock already let go.
  release(&m);
}

void MsgQueue::post_wakeup() {
  std::lock_guard<std::mutex> lk(lock_);
  if (shut_) return;
  entries_.push_back({AVMessage{}, true});
  cv_.notify_one();
}

int MsgQueue::get(AVMessage *msg, bool block) {
  std::unique_lock<std::mutex> lk(lock_);
  if (block) cv_.wait(lk, [this] { return shut_ || !entries_.empty(); });
  // Tested before the entries, so shutdown wins over anything queued.
  if (shut_) return -1;
  if (entries_.empty()) return 0;
  Entry e = entries_.front();
  entries_.pop_front();
  if (e.wakeup) return 0;
  if (msg != nullptr) {
    *msg = e.msg;
    msg->next = nullptr;
  } else {
    // A caller passing null still consumes the message, so its obj is freed here.
    release(&e.msg);
  }
  return 1;
}

void MsgQueue::shutdown() {
  std::lock_guard<std::mutex> lk(lock_);
  shut_ = true;
  drop_all();
  cv_.notify_all();
}

}  // namespace dax
