// The controls' waits and hand-overs; see ffmpeg/control.h for who calls what.
#include "ffmpeg/control.h"

#include <algorithm>
#include <utility>

namespace dax::ff {

bool Control::play() {
  std::lock_guard<std::mutex> lk(mu_);
  if (abort_) return false;
  // Playing again after the end also asks for a rewind, so the next command carries both and
  // playback restarts at the beginning.
  if (completed_) {
    completed_ = false;
    rewind_ = true;
  }
  want_play_ = true;
  cv_.notify_all();
  return true;
}

void Control::pause() {
  std::lock_guard<std::mutex> lk(mu_);
  want_play_ = false;
  cv_.notify_all();
}

void Control::stop() {
  std::lock_guard<std::mutex> lk(mu_);
  want_play_ = false;
  rewind_ = true;
  completed_ = false;
  cv_.notify_all();
}

bool Control::seek(int64_t ms, int mode) {
  std::lock_guard<std::mutex> lk(mu_);
  if (abort_) return false;
  // Clamped because a negative target means no seek is waiting: seek(-500) becomes a seek to 0.
  seek_target_ = std::max<int64_t>(0, ms);
  seek_mode_ = mode;
  seek_waiting_.store(true);
  cv_.notify_all();
  return true;
}

void Control::reselect() {
  std::lock_guard<std::mutex> lk(mu_);
  reselect_ = true;
  cv_.notify_all();
}

void Control::set_speed(float speed) {
  std::lock_guard<std::mutex> lk(mu_);
  // Stored under the lock although atomic, or a change between wait_due()'s check and its sleep
  // would miss the wake-up.
  speed_.store(speed);
  cv_.notify_all();
}

bool Control::abort() {
  std::lock_guard<std::mutex> lk(mu_);
  abort_ = true;
  interrupt_.store(true);
  cv_.notify_all();
  // Ordered after the store above: a thread entering a call now sees the interrupt, and
  // one already inside shows here.
  return in_io_.load() > 0;
}

bool Control::wait_prepare(Time deadline) {
  std::unique_lock<std::mutex> lk(mu_);
  // At the deadline the condition is checked once more, so a prepare that has just ended still
  // wins. The claim follows under the same lock, which lets only one side take the end.
  if (cv_.wait_until(lk, deadline, [&] { return prepare_ended_ || abort_; })) return false;
  prepare_ended_ = true;
  interrupt_.store(true);
  cv_.notify_all();
  return true;
}

bool Control::claim_prepare_end() {
  std::lock_guard<std::mutex> lk(mu_);
  if (prepare_ended_ || abort_) return false;
  prepare_ended_ = true;
  cv_.notify_all();
  return true;
}

bool Control::enter_io() {
  // Counted before the check: the other way round, abort() could read 0 just before this thread
  // blocks.
  in_io_.fetch_add(1);
  if (!interrupt_.load()) return true;
  in_io_.fetch_sub(1);
  return false;
}

bool Control::wants_play() {
  std::lock_guard<std::mutex> lk(mu_);
  return want_play_ && !completed_ && !abort_;
}

bool Control::aborted() {
  std::lock_guard<std::mutex> lk(mu_);
  return abort_;
}

bool Control::wait_finished(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, wait, [&] { return finished_; });
}

bool Control::next(Command *cmd, bool busy, bool playing) {
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait(lk, [&] {
    bool play = want_play_ && !completed_;
    return abort_ || seek_target_ >= 0 || rewind_ || reselect_ || play || busy || (playing && !play);
  });
  if (abort_) return false;
  // Requests are taken once, while the wish to play stays and is reported each turn.
  cmd->seek = std::exchange(seek_target_, -1);
  seek_waiting_.store(false);
  cmd->seek_mode = seek_mode_;
  cmd->reselect = std::exchange(reselect_, false);
  cmd->rewind = std::exchange(rewind_, false);
  // A seek after the end does not resume by itself, as complete() dropped the wish: seek(5000)
  // then yields seek 5000 with play false.
  if (cmd->seek >= 0 || cmd->rewind) completed_ = false;
  cmd->play = want_play_ && !completed_;
  return true;
}

bool Control::wait_due(Time due, float speed) {
  std::unique_lock<std::mutex> lk(mu_);
  // A due time already past does not sleep, yet a waiting command still wins over the frame.
  return !cv_.wait_until(lk, due, [&] {
    return abort_ || seek_target_ >= 0 || rewind_ || reselect_ || !want_play_ || speed_.load() != speed;
  });
}

void Control::complete() {
  std::lock_guard<std::mutex> lk(mu_);
  // Needs no wake-up, since waits on other threads do not test these fields.
  completed_ = true;
  want_play_ = false;
}

void Control::finish() {
  std::lock_guard<std::mutex> lk(mu_);
  finished_ = true;
  cv_.notify_all();
}

}  // namespace dax::ff
