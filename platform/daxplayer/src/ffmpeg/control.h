// The controls of one FFmpeg engine: what the script thread asks for (play or pause, stop,
// seek, speed, volume, loop count, abort) and the playback's thread takes as its next command.
//
// Written by the engine's control calls on the script thread; read and acknowledged by the
// playback's thread, which also waits here for a command or for a frame's due time. Every
// field is guarded by mu_, but for the atomics that queries and FFmpeg's interrupt
// callback read without it. Shared by the engine and its playback: a thread left to
// finish keeps it alive.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "daxplayer_props.h"

namespace dax::ff {

// One turn of the playback loop: what to do before fetching the next frame.
struct Command {
  bool play = false;                  // frames are due at their pace
  bool rewind = false;                // back to the start, unannounced (stop, start after the end)
  int64_t seek = -1;                  // an announced seek to this many milliseconds
  int seek_mode = DAXP_SEEK_CLOSEST;  // how it lands
  bool reselect = false;              // the streams asked for changed
};

class Control {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // --- the script thread ---
  // Each returns false once aborted.
  bool play();
  void pause();
  void stop();  // pauses and rewinds; the next play starts from the beginning
  // A later seek before the playback takes this one replaces it, mode and all.
  bool seek(int64_t ms, int mode);
  // Wakes the playback to take the streams asked for.
  void reselect();
  // Stores the pace (already normalised) and wakes a frame waiting at the old one.
  void set_speed(float speed);
  void set_loop(int loop) { loop_.store(loop); }
  // Gains the playback applies to its audio output on its next turn.
  void set_volume(float left, float right) {
    volume_left_.store(left);
    volume_right_.store(right);
  }
  // Ends every wait for good and raises the interrupt FFmpeg polls. Returns true when the
  // playback's thread is inside a call that may block on its input for good (a pipe
  // nobody writes, a name lookup): no interrupt reaches it there, so nobody should wait.
  bool abort();
  // The script's wish to play, not yet fulfilled by an end of media.
  bool wants_play();
  bool aborted();
  // Waits up to `wait` for the playback's thread to finish; true when it has.
  bool wait_finished(std::chrono::milliseconds wait);

  // --- the time-out watch of prepare ---
  // Waits until prepare ends or `deadline` passes, whichever comes first. True when the
  // deadline won: prepare's end is claimed for the time-out, and FFmpeg is interrupted.
  bool wait_prepare(Time deadline);

  // --- any thread ---
  float speed() const { return speed_.load(); }
  int loop() const { return loop_.load(); }
  float volume_left() const { return volume_left_.load(); }
  float volume_right() const { return volume_right_.load(); }
  const std::atomic<bool> *interrupt_flag() const { return &interrupt_; }
  bool interrupted() const { return interrupt_.load(); }
  // A seek is waiting to be taken: a hint, read without the lock, for work that a newer
  // seek makes pointless (the frames decoded on the way to the target of an older one).
  bool seek_waiting() const { return seek_waiting_.load(); }

  // --- the playback's thread ---
  // Waits for something to do; false once aborted. `busy`: the thread has work of its own
  // (a seek's first frames to show) and only takes what is there. `playing`: its output
  // still plays, so a pause is something to do, even one that came after it last looked.
  bool next(Command *cmd, bool busy, bool playing);
  // Waits until `due`; true when the wait ran out, false when a command came first (or
  // the speed changed, which makes the frame due anew).
  bool wait_due(Time due, float speed);
  // Claims the end of prepare for the thread's own outcome (prepared or an error); false
  // when the time-out or the shutdown came first, and the thread must post nothing more.
  bool claim_prepare_end();
  // Bracket a call into FFmpeg that may block on the input; enter_io() is false (and
  // brackets nothing) once interrupted.
  // The engine's thread and the read-ahead's may each be inside one.
  bool enter_io();
  void leave_io() { in_io_.fetch_sub(1); }
  // The media ended or failed while playing: the script's play is fulfilled, so no frame
  // is due until a seek, a stop or the next play() (which then starts from the beginning).
  // The playback goes on and answers commands.
  void complete();
  // The playback thread has ended for good and let go of the input and the outputs;
  // wakes wait_finished(). Nothing is asked of the controls after it.
  void finish();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool abort_ = false;
  bool want_play_ = false;
  bool rewind_ = false;
  bool completed_ = false;
  bool finished_ = false;
  bool prepare_ended_ = false;
  bool reselect_ = false;
  int64_t seek_target_ = -1;
  int seek_mode_ = 2;
  std::atomic<bool> interrupt_{false};     // abort_ or a time-out, for FFmpeg
  std::atomic<bool> seek_waiting_{false};  // seek_target_ >= 0, written under mu_
  std::atomic<int> in_io_{0};              // threads inside a call that may block on the input
  std::atomic<float> speed_{1.0f};
  std::atomic<int> loop_{1};
  std::atomic<float> volume_left_{1.0f};
  std::atomic<float> volume_right_{1.0f};
};

}  // namespace dax::ff
