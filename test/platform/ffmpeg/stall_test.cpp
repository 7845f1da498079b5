// Sources that never answer: a pipe nobody writes, a pipe whose writer stays silent, a
// server that accepts and says nothing. Prepare's time-out reports each once and lets go
// of the source, FFmpeg's own time-out options are honoured, and shutdown returns at
// once, the thread still stuck. The silent server's thread and the test's meet in atomics.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fake_player.h"
#include "messages.h"

extern "C" {
#include <libavutil/error.h>
}

namespace dax::test {
namespace {

using namespace std::chrono_literals;

enum class Source { kFifoNoWriter, kFifoSilentWriter, kSilentServer };

struct Option {
  int category;
  const char *name, *value;
};

struct Stall {
  const char *name;
  Source source;
  std::vector<Option> options;
  int code;  // the error expected; 0: any negative code; 1: none, shut down while stalled
};

void PrintTo(const Stall &s, std::ostream *os) { *os << s.name; }

// The stalled source behind a url, and what lets its stuck reader go at the end.
class StalledSource {
 public:
  explicit StalledSource(Source kind) : kind_(kind) {
    if (kind == Source::kSilentServer) {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof addr;
      // The kernel completes connections into the backlog; nobody ever accepts them.
      if (bind(fd_, reinterpret_cast<sockaddr *>(&addr), len) == 0 && listen(fd_, 8) == 0 &&
          getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/clip.mp4";
      }
      return;
    }
    path_ = testing::TempDir() + "stalled_fifo_" + std::to_string(getpid()) + "_" + std::to_string(counter_++);
    unlink(path_.c_str());
    if (mkfifo(path_.c_str(), 0600) != 0) return;
    // A reader and writer end of our own keeps a writer there that never writes.
    if (kind == Source::kFifoSilentWriter) fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK);
    url_ = path_;
  }
  ~StalledSource() {
    if (kind_ == Source::kFifoNoWriter && !path_.empty()) {
      int w = open(path_.c_str(), O_WRONLY | O_NONBLOCK);  // the blocked open returns, then reads the end
      if (w >= 0) close(w);
    }
    if (fd_ >= 0) close(fd_);
    std::this_thread::sleep_for(50ms);  // the abandoned thread ends before the next case
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string &url() const { return url_; }

 private:
  static inline int counter_ = 0;
  Source kind_;
  int fd_ = -1;
  std::string path_, url_;
};

class StallTest : public testing::TestWithParam<Stall> {};

TEST_P(StallTest, ReportsOnceAndShutsDownAtOnce) {
  const Stall &s = GetParam();
  StalledSource source(s.source);
  ASSERT_FALSE(source.url().empty());
  auto rig = std::make_unique<Rig>();
  for (const Option &o : s.options) rig->engine->set_option(o.category, o.name, o.value);
  ASSERT_EQ(rig->engine->set_data_source(source.url().c_str()), 0);
  ASSERT_EQ(rig->engine->prepare_async(), 0);
  if (s.code == 1) {
    std::this_thread::sleep_for(100ms);
  } else {
    ASSERT_TRUE(rig->player.wait_for(kError));
    int got = rig->player.messages().back().arg1;
    if (s.code == 0) {
      EXPECT_LT(got, 0);
    } else {
      EXPECT_EQ(got, s.code);
    }
    std::this_thread::sleep_for(100ms);  // nothing more may follow
    EXPECT_EQ(rig->player.count(kError), 1);
  }
  EXPECT_EQ(rig->player.count(kPrepared), 0);
  EXPECT_FALSE(rig->engine->is_playing());
  // A shutdown that waited for the stuck thread would wait until the source goes, after
  // this; any bound short of that tells.
  auto released = std::async(std::launch::async, [&] { rig->engine.reset(); });
  EXPECT_EQ(released.wait_for(30s), std::future_status::ready) << "shutdown blocked";
  released.wait();
}

const Stall kStalls[] = {
    {"fifo_nobody_writes", Source::kFifoNoWriter, {{kPlayer, "prepare_timeout", "300"}}, AVERROR(ETIMEDOUT)},
    {"fifo_writer_stays_silent", Source::kFifoSilentWriter, {{kPlayer, "prepare_timeout", "300"}}, AVERROR(ETIMEDOUT)},
    {"server_never_answers", Source::kSilentServer, {{kPlayer, "prepare_timeout", "300"}}, AVERROR(ETIMEDOUT)},
    {"server_under_ffmpegs_rw_timeout",
     Source::kSilentServer,
     {{kPlayer, "prepare_timeout", "0"}, {kFormat, "rw_timeout", "200000"}},
     0},
    {"fifo_shut_down_while_opening", Source::kFifoNoWriter, {}, 1},
    {"fifo_shut_down_while_reading", Source::kFifoSilentWriter, {}, 1},
};

INSTANTIATE_TEST_SUITE_P(Sources, StallTest, testing::ValuesIn(kStalls),
                         [](const testing::TestParamInfo<Stall> &i) { return std::string(i.param.name); });

// A server on 127.0.0.1 that accepts one connection, reads the request and never answers;
// it tells whether the request came and whether the client has closed its end since.
class SilentServer {
 public:
  SilentServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(listen_, 1) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
      return;
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/clip.mp4";
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
  }
  const std::string &url() const { return url_; }
  bool requested() const { return requested_.load(); }
  bool closed() const { return closed_.load(); }

 private:
  void serve() {
    int conn = -1;
    while (!stop_.load() && !closed_.load()) {
      pollfd p{conn < 0 ? listen_ : conn, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      if (conn < 0) {
        conn = accept(listen_, nullptr, nullptr);
        continue;
      }
      char buf[4096];
      ssize_t n = recv(conn, buf, sizeof buf, 0);
      if (n > 0) requested_.store(true);
      if (n == 0 || (n < 0 && errno != EINTR)) closed_.store(true);
    }
    if (conn >= 0) close(conn);
  }

  int listen_ = -1;
  std::string url_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, requested_{false}, closed_{false};
};

// The time-out of prepare lets go of the source at once: the server sees the connection
// closed while the player lives on, not only at release. A machine too busy to send the
// request within the time-out proves nothing, so the time-out grows until the request came
// first. The read time-out is off: FFmpeg's own would close the silent connection too,
// only later, and the bound below could not tell.
TEST(PrepareTimeout, ClosesTheConnectionBeforeRelease) {
  for (int timeout_ms = 500;; timeout_ms *= 4) {
    SilentServer server;
    ASSERT_FALSE(server.url().empty());
    Rig rig;
    rig.engine->set_option(kPlayer, "prepare_timeout", std::to_string(timeout_ms).c_str());
    rig.engine->set_option(kPlayer, "read_timeout", "0");
    ASSERT_EQ(rig.engine->set_data_source(server.url().c_str()), 0);
    ASSERT_EQ(rig.engine->prepare_async(), 0);
    ASSERT_TRUE(rig.player.wait_for(kError));
    EXPECT_EQ(rig.player.messages().back().arg1, AVERROR(ETIMEDOUT));
    if (!server.requested() && timeout_ms < 32000) continue;
    ASSERT_TRUE(server.requested()) << "no request within " << timeout_ms << " ms";
    EXPECT_TRUE(eventually([&] { return server.closed(); }, 30s)) << "the connection stayed open until release";
    EXPECT_EQ(rig.player.count(kError), 1);
    return;
  }
}

}  // namespace
}  // namespace dax::test
