// Bounded waiting and message collection for the core's native tests.
#pragma once

#include <daxplayer_control.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace coretest {

// Polls pred until it holds or a minute passes (a busy machine, never a pass, waits that
// long); the result tells which.
template <typename P>
bool eventually(P pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Msg {
  int what, arg1, arg2;
  std::string text;  // "" when the message had none
  bool has_text;
};

// What every message loop of the tests received, by player id, and how many results of 0.
struct Inbox {
  std::mutex lock;
  std::map<int, std::vector<Msg>> msgs;
  std::map<int, int> wakeups;
  std::map<int, bool> ended;

  static Inbox &get() {
    static Inbox inbox;
    return inbox;
  }
  std::vector<Msg> of(int id) {
    std::lock_guard<std::mutex> lk(lock);
    return msgs[id];
  }
  size_t count(int id) {
    std::lock_guard<std::mutex> lk(lock);
    return msgs[id].size();
  }
  bool has_ended(int id) {
    std::lock_guard<std::mutex> lk(lock);
    return ended[id];
  }
};

// A message loop as the module runs one: waits, takes, frees each message's text.
inline int collecting_loop(void *arg) {
  auto *mp = static_cast<TavMediaPlayer *>(arg);
  const int id = daxctl_player_id(mp);
  Inbox &in = Inbox::get();
  for (;;) {
    AVMessage m{};
    const int r = tavmp_get_msg(mp, &m, 1);
    if (r < 0) break;
    std::lock_guard<std::mutex> lk(in.lock);
    if (r == 0) {
      in.wakeups[id]++;
      continue;
    }
    const bool has_text = m.obj != nullptr && m.free_l != nullptr;
    in.msgs[id].push_back({m.what, m.arg1, m.arg2, has_text ? static_cast<const char *>(m.obj) : "", has_text});
    msg_free_res(&m);
  }
  std::lock_guard<std::mutex> lk(in.lock);
  in.ended[id] = true;
  return 0;
}

// Shuts the player down, waits for its loop to give its reference back and drops the
// caller's; true when the player is gone.
inline bool shut_and_release(TavMediaPlayer *mp) {
  tavmp_shutdown(mp);
  if (!eventually([&] { return daxctl_ref_count(mp) == 1; })) return false;
  tavmp_dec_ref_p(&mp);
  return mp == nullptr;
}

}  // namespace coretest
