// A player's message queue: any thread posts, the message thread takes. A wake-up is an
// entry of its own, so it keeps its place among the messages.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "ff_ffmsg_queue.h"

namespace dax {

class MsgQueue {
 public:
  MsgQueue() = default;
  MsgQueue(const MsgQueue &) = delete;
  MsgQueue &operator=(const MsgQueue &) = delete;
  ~MsgQueue();

  // Takes ownership of obj (released with free_l). After shutdown the message is freed at
  // once and dropped.
  void post(int what, int arg1, int arg2, void *obj, void (*free_l)(void *));
  void post_wakeup();
  // Above 0: *msg filled (its obj now the caller's); 0: a wake-up, or nothing queued
  // without block; -1: shut down.
  int get(AVMessage *msg, bool block);
  // Frees every queued message and makes every get return -1, at once and from now on.
  void shutdown();

 private:
  struct Entry {
    AVMessage msg;
    bool wakeup;
  };
  void drop_all();  // caller must hold lock_

  std::mutex lock_;  // guards the fields below
  std::condition_variable cv_;
  std::deque<Entry> entries_;
  bool shut_ = false;
};

}  // namespace dax
