// The read-ahead thread and its queue; see ffmpeg_reader.h for who calls what.
#include "ffmpeg_reader.h"

#include <algorithm>
#include <climits>

#include "ffmpeg_control.h"

namespace dax::ff {
namespace {

using Clock = std::chrono::steady_clock;

// A resting reader looks again this often: the position moves on without telling it.
constexpr std::chrono::milliseconds kRestRecheck{20};
// What a packet costs beyond its payload, so that a stream of tiny packets is bounded too.
constexpr size_t kPacketOverhead = sizeof(AVPacket) + 64;

size_t cost(const AVPacket *pkt) { return size_t(std::max(pkt->size, 0)) + kPacketOverhead; }

}  // namespace

void Reader::start(AVFormatContext *fmt, std::vector<int> streams, int64_t start_us, const ReadAhead &config,
                   Control *io, const std::atomic<int64_t> *position) {
  stop();
  fmt_ = fmt;
  io_ = io;
  position_ = position;
  config_ = config;
  start_us_ = start_us;
  {
    std::lock_guard<std::mutex> lk(mu_);
    kept_.clear();
    for (int index : streams)
      if (index >= 0) kept_.push_back(Kept{index});
    stop_ = ended_ = seek_pending_ = false;
    error_ = 0;
  }
  thread_ = std::thread([this] { run(); });
}

void Reader::stop() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    stop_ = true;
    cv_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lk(mu_);
  clear_locked();
}

int Reader::pop(PacketPtr *pkt) {
  std::lock_guard<std::mutex> lk(mu_);
  if (queue_.empty()) {
    if (seek_pending_) return kInputStarved;
    if (error_ < 0) return error_;
    return ended_ ? AVERROR_EOF : kInputStarved;
  }
  *pkt = std::move(queue_.front());
  queue_.pop_front();
  bytes_ -= cost(pkt->get());
  cv_.notify_all();  // room for the reader
  return 0;
}

void Reader::seek(int64_t min_us, int64_t ts_us, int64_t max_us) {
  std::lock_guard<std::mutex> lk(mu_);
  clear_locked();
  seek_pending_ = true;
  seek_min_ = min_us;
  seek_ts_ = ts_us;
  seek_max_ = max_us;
  serial_++;
  cv_.notify_all();
}

bool Reader::wait(int64_t ahead_ms, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, wait, [&] {
    return stop_ ||
           (!seek_pending_ &&
            (ended_locked() || (!queue_.empty() && (cached_locked() >= ahead_ms || bytes_ >= config_.max_bytes))));
  });
}

int64_t Reader::cached_ms() const {
  std::lock_guard<std::mutex> lk(mu_);
  return cached_locked();
}

int64_t Reader::cached_locked() const {
  if (seek_pending_) return 0;
  int64_t front = INT64_MIN;
  for (const Kept &k : kept_)
    if (k.seen) front = std::max(front, k.end_ms);
  if (front == INT64_MIN) return 0;
  int64_t ahead = front;
  // Once the input ended, everything of every stream is read.
  if (!ended_locked()) {
    for (const Kept &k : kept_)
      if (k.seen && front - k.end_ms <= kGapMs) ahead = std::min(ahead, k.end_ms);
  }
  int64_t pos = position_ != nullptr ? position_->load() : 0;
  return std::max<int64_t>(0, ahead - pos);
}

bool Reader::full_locked() const {
  return bytes_ >= config_.max_bytes || (!queue_.empty() && cached_locked() >= config_.high_ms);
}

void Reader::clear_locked() {
  queue_.clear();
  bytes_ = 0;
  for (Kept &k : kept_) k.seen = false;
  ended_ = false;
  error_ = 0;
}

Reader::Kept *Reader::kept(int index) {
  for (Kept &k : kept_)
    if (k.index == index) return &k;
  return nullptr;
}

// A read that failed: the input's own I/O error when it has one (a connection cut and not
// resumed is that, whatever the demuxer made of the missing bytes), and a time-out when
// the input stayed silent for the read time-out; the demuxer's code otherwise.
int Reader::classify_error(int r, Clock::duration silent_for) const {
  int io = fmt_->pb != nullptr ? fmt_->pb->error : 0;
  if (io == AVERROR_EOF || io == AVERROR_EXIT) io = 0;
  if (io == 0 && r != AVERROR(ETIMEDOUT)) return r;
  bool silent = config_.read_timeout_ms > 0 && silent_for >= std::chrono::milliseconds(config_.read_timeout_ms);
  return silent || r == AVERROR(ETIMEDOUT) || io == AVERROR(ETIMEDOUT) ? AVERROR(ETIMEDOUT) : io;
}

void Reader::run() {
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    cv_.wait_for(lk, kRestRecheck, [&] { return stop_ || seek_pending_ || (!ended_locked() && !full_locked()); });
    if (stop_) return;
    if (!seek_pending_ && (ended_locked() || full_locked())) continue;
    const uint64_t serial = serial_;
    const bool seeking = seek_pending_;
    const int64_t min = seek_min_, ts = seek_ts_, max = seek_max_;
    lk.unlock();

    int r = AVERROR_EXIT;
    PacketPtr pkt;
    const Clock::time_point began = Clock::now();
    if (io_->enter_io()) {
      if (seeking) {
        r = avformat_seek_file(fmt_, -1, min, ts, max, 0);
        if (r < 0) r = av_seek_frame(fmt_, -1, ts, AVSEEK_FLAG_BACKWARD);
      } else {
        pkt.reset(av_packet_alloc());
        r = pkt != nullptr ? av_read_frame(fmt_, pkt.get()) : AVERROR(ENOMEM);
      }
      io_->leave_io();
    }
    const bool interrupted = io_->interrupted();
    // A seek that reopened a failed connection has mended it; one that failed reads on
    // from where the input is.
    if (seeking && fmt_->pb != nullptr && r >= 0) fmt_->pb->error = 0;
    int error = 0;
    bool ended = false;
    if (!seeking && r < 0 && r != AVERROR(EAGAIN)) {
      int io = fmt_->pb != nullptr ? fmt_->pb->error : 0;
      if (interrupted) {
        error = AVERROR_EXIT;
      } else if ((r == AVERROR_EOF || (fmt_->pb != nullptr && avio_feof(fmt_->pb))) && (io == 0 || io == AVERROR_EOF)) {
        ended = true;
      } else {
        // The call waited for the input all along: a silent source shows as a long one.
        error = classify_error(r, Clock::now() - began);
      }
    }

    lk.lock();
    if (r == AVERROR(EAGAIN)) cv_.wait_for(lk, kRestRecheck, [&] { return stop_ || seek_pending_; });
    if (serial != serial_) continue;  // a seek came while reading: what was read is before it
    if (seeking) {
      seek_pending_ = false;
    } else if (error < 0) {
      error_ = error;
    } else if (ended) {
      ended_ = true;
    } else if (r >= 0) {
      Kept *k = kept(pkt->stream_index);
      if (k != nullptr) {
        int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (t != AV_NOPTS_VALUE) {
          AVRational tb = fmt_->streams[pkt->stream_index]->time_base;
          int64_t end_us = av_rescale_q(t + std::max<int64_t>(pkt->duration, 0), tb, AVRational{1, AV_TIME_BASE});
          int64_t end_ms = (end_us - start_us_) / 1000;
          k->end_ms = k->seen ? std::max(k->end_ms, end_ms) : end_ms;
          k->seen = true;
        }
        bytes_ += cost(pkt.get());
        queue_.push_back(std::move(pkt));
      }
    }
    cv_.notify_all();
    if (error_ == AVERROR_EXIT) return;
  }
}

}  // namespace dax::ff
