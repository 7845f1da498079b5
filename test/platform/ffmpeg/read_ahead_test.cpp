// The read-ahead on its own, over a clip whose bytes the test hands out and can hold back:
// a queue that fills its byte bound counts as ready whatever media time it holds (else a
// high-bitrate stream would buffer for ever), and a packet whose read was under way when
// a seek came never comes out after the seek (it belongs to the place left). The test
// thread and the reader's thread meet in the held input's lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "fake_player.h"
#include "ffmpeg/control.h"
#include "ffmpeg/reader.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace dax::test {
namespace {

using namespace std::chrono_literals;

// A clip read from memory through an AVIO of small reads, each of which waits while the
// test holds the input.
class HeldInput {
 public:
  explicit HeldInput(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
  }
  ~HeldInput() {
    release();
    avformat_close_input(&fmt_);
    if (pb_ != nullptr) av_freep(&pb_->buffer);
    avio_context_free(&pb_);
  }
  HeldInput(const HeldInput &) = delete;
  HeldInput &operator=(const HeldInput &) = delete;

  // Opens the demuxer on the bytes; false when it cannot.
  bool open() {
    constexpr int kBuffer = 512;  // small, so that reading on needs reads of the input
    auto *buffer = static_cast<uint8_t *>(av_malloc(kBuffer));
    pb_ = buffer != nullptr ? avio_alloc_context(buffer, kBuffer, 0, this, &read, nullptr, &seek) : nullptr;
    if (pb_ == nullptr) {
      av_free(buffer);
      return false;
    }
    fmt_ = avformat_alloc_context();
    if (fmt_ == nullptr) return false;
    fmt_->pb = pb_;
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&fmt_, nullptr, nullptr, nullptr) < 0) return false;
    return avformat_find_stream_info(fmt_, nullptr) >= 0;
  }
  AVFormatContext *format() const { return fmt_; }
  std::vector<int> streams() const {
    std::vector<int> all;
    for (unsigned i = 0; fmt_ != nullptr && i < fmt_->nb_streams; i++) all.push_back(int(i));
    return all;
  }

  // From now on a read waits until release().
  void hold() {
    std::lock_guard<std::mutex> lk(mu_);
    held_ = true;
  }
  // Waits until a read is waiting on the hold; false after a bound only a fault reaches.
  bool wait_for_waiting_read() {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, 60s, [&] { return waiting_; });
  }
  void release() {
    std::lock_guard<std::mutex> lk(mu_);
    held_ = false;
    cv_.notify_all();
  }

 private:
  static int read(void *opaque, uint8_t *buf, int size) {
    auto *in = static_cast<HeldInput *>(opaque);
    std::unique_lock<std::mutex> lk(in->mu_);
    in->waiting_ = in->held_;
    in->cv_.notify_all();
    in->cv_.wait(lk, [&] { return !in->held_; });
    in->waiting_ = false;
    if (in->pos_ >= in->bytes_.size()) return AVERROR_EOF;
    size_t n = std::min(size_t(size), in->bytes_.size() - in->pos_);
    std::memcpy(buf, in->bytes_.data() + in->pos_, n);
    in->pos_ += n;
    return int(n);
  }
  static int64_t seek(void *opaque, int64_t offset, int whence) {
    auto *in = static_cast<HeldInput *>(opaque);
    std::lock_guard<std::mutex> lk(in->mu_);
    const int64_t size = int64_t(in->bytes_.size());
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return size;
      case SEEK_SET:
        break;
      case SEEK_CUR:
        offset += int64_t(in->pos_);
        break;
      case SEEK_END:
        offset += size;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (offset < 0 || offset > size) return AVERROR(EINVAL);
    in->pos_ = size_t(offset);
    return offset;
  }

  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
  AVIOContext *pb_ = nullptr;
  AVFormatContext *fmt_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  bool waiting_ = false;
};

int64_t packet_ms(const AVFormatContext *fmt, const AVPacket *pkt) {
  int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  return av_rescale_q(t, fmt->streams[pkt->stream_index]->time_base, AVRational{1, 1000});
}

// A stream of many bytes a second fills the queue's byte bound long before a high mark of
// minutes: the queue is ready then, and buffering ends, rather than waiting for media
// time the bound never lets in.
TEST(ReadAhead, AQueueAtItsByteBoundIsReady) {
  HeldInput input(media("sample.mp4"));
  ASSERT_TRUE(input.open());
  ff::Control io;
  std::atomic<int64_t> position{0};
  ff::ReadAhead config;
  config.high_ms = 600000;
  config.max_bytes = 4096;  // some 0.3 s of the 3 s clip
  ff::Reader reader;
  reader.start(input.format(), input.streams(), 0, config, &io, &position);
  EXPECT_TRUE(reader.wait(config.high_ms, 60s)) << "the full queue never counted as ready";
  EXPECT_LT(reader.queued_ms(), 3000) << "ready by its bytes, not by the input's end";
  reader.stop();
}

// The reader is inside a read of the clip's start when the seek to 2 s comes: what that
// read returns is of the place left, and the first packet out is of the target.
TEST(ReadAhead, APacketReadAcrossASeekIsDropped) {
  HeldInput input(media("tone_1k.m4a"));  // audio: every packet is a place to land
  ASSERT_TRUE(input.open());
  ff::Control io;
  std::atomic<int64_t> position{0};
  ff::Reader reader;
  input.hold();
  reader.start(input.format(), input.streams(), 0, ff::ReadAhead{}, &io, &position);
  ASSERT_TRUE(input.wait_for_waiting_read());
  reader.seek(INT64_MIN, 2000000, 2000000);
  input.release();
  ASSERT_TRUE(reader.wait(0, 60s));
  ff::PacketPtr pkt;
  ASSERT_EQ(reader.pop(&pkt), 0);
  EXPECT_GE(packet_ms(input.format(), pkt.get()), 1900) << "a packet of the place before the seek came out after it";
  reader.stop();
}

}  // namespace
}  // namespace dax::test
