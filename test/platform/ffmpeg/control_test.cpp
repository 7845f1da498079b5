// The playback thread's wait for its next command (Control::next) against what the
// script thread asks meanwhile: a pause that comes while the output still plays is taken
// at once, and with nothing to do the thread waits until something comes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "ffmpeg/control.h"

namespace dax::test {
namespace {

using ff::Command;
using ff::Control;
using namespace std::chrono_literals;

// A bound only a fault reaches, however busy the machine.
constexpr auto kHang = 60s;

// The next command, taken on a thread of its own, so that a wait that never ends fails
// the test instead of hanging it: the control is aborted then, which ends any wait.
struct NextCall {
  NextCall(Control &c, bool busy, bool playing)
      : result(std::async(std::launch::async, [&c, busy, playing] {
          Command cmd;
          bool taken = c.next(&cmd, busy, playing);
          return std::pair<bool, Command>(taken, cmd);
        })) {}
  std::future<std::pair<bool, Command>> result;
};

TEST(Control, APauseWhileTheOutputStillPlaysIsTakenAtOnce) {
  // The pause lands after the thread last looked (it had wanted to play) and before it
  // waits: the wait must not outlast it with the sound running.
  Control c;
  ASSERT_TRUE(c.play());
  c.pause();
  NextCall next(c, /*busy=*/false, /*playing=*/true);
  if (next.result.wait_for(kHang) != std::future_status::ready) c.abort();
  auto [taken, cmd] = next.result.get();
  EXPECT_TRUE(taken);
  EXPECT_FALSE(cmd.play);
}

TEST(Control, WithTheOutputPausedTheThreadWaitsForTheNextCommand) {
  Control c;
  NextCall next(c, /*busy=*/false, /*playing=*/false);
  // Still waiting a while later: nothing asked for anything.
  EXPECT_EQ(next.result.wait_for(50ms), std::future_status::timeout);
  ASSERT_TRUE(c.play());
  if (next.result.wait_for(kHang) != std::future_status::ready) c.abort();
  auto [taken, cmd] = next.result.get();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(cmd.play);
}

}  // namespace
}  // namespace dax::test
