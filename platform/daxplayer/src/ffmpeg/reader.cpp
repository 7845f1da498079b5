// The read-ahead thread and its queue; see ffmpeg/reader.h for who calls what.
#include "ffmpeg/reader.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "ffmpeg/control.h"
#include "ffmpeg/read_outcome.h"

namespace dax::ff {
namespace {

using Clock = std::chrono::steady_clock;

// How long a reader waits before it asks again an input that had nothing yet (EAGAIN).
constexpr std::chrono::milliseconds kRetryWait{20};
// A decode stamp this far behind its stream's last, or this far ahead of it, starts a new
// timeline: no stream steps back in decode order, and FFmpeg's own tools take a jump of
// 10 s as a discontinuity. A shorter step ahead is a gap, which plays as one.
constexpr int64_t kBackUs = 100000;
constexpr int64_t kAheadUs = 10000000;
// What a packet costs beyond its payload, so that a stream of tiny packets is bounded too.
constexpr size_t kPacketOverhead = sizeof(AVPacket) + 64;

size_t cost(const AVPacket *pkt) { return size_t(std::max(pkt->size, 0)) + kPacketOverhead; }

// Whether the demuxer's index names bytes past the input's end: the clip was cut short.
bool cut_short(AVFormatContext *fmt) {
  int64_t size = fmt->pb != nullptr ? avio_size(fmt->pb) : -1;
  if (size <= 0) return false;
  for (unsigned i = 0; i < fmt->nb_streams; i++) {
    int n = avformat_index_get_entries_count(fmt->streams[i]);
    const AVIndexEntry *last = n > 0 ? avformat_index_get_entry(fmt->streams[i], n - 1) : nullptr;
    if (last != nullptr && last->pos + last->size > size) return true;
  }
  return false;
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The latest of the streams' first stamps, in AV_TIME_BASE; INT64_MIN when none tells.
int64_t latest_start_us(const AVFormatContext *fmt) {
  int64_t latest = INT64_MIN;
  for (unsigned i = 0; i < fmt->nb_streams; i++) {
    const AVStream *st = fmt->streams[i];
    if (st->start_time != AV_NOPTS_VALUE)
      latest = std::max(latest, av_rescale_q(st->start_time, st->time_base, AVRational{1, AV_TIME_BASE}));
  }
  return latest;
}

// A demuxer that counts its timeline from the first packet it read (HLS: that packet's
// decode stamp) refuses a target before that, such as the input's start when another
// stream starts earlier (an audio priming frame before the first picture): the start is
// meant, and every stream's first stamp is inside the timeline. A seek that still fails
// (a live stream) fails as asked.
int seek_from_first_stamp(AVFormatContext *fmt, int64_t min, int64_t ts, int64_t max) {
  const int64_t first = latest_start_us(fmt);
  if (first == INT64_MIN || ts >= first) return AVERROR(EINVAL);
  return avformat_seek_file(fmt, -1, min == INT64_MIN ? min : std::max(min, first), first, std::max(max, first), 0);
}

}  // namespace

void Reader::start(AVFormatContext *fmt, std::vector<int> streams, int64_t start_us, const ReadAhead &config,
                   Control *io, const std::atomic<int64_t> *position, const std::vector<int> &sparse) {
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
    for (int index : sparse)
      if (index >= 0) kept_.push_back(Kept{index, false});
    ts_discont_ = (fmt->iformat->flags & AVFMT_TS_DISCONT) != 0;
    restart_timelines_locked();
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

bool Reader::overdue() const {
  int64_t since = silent_since_ns_.load(std::memory_order_relaxed);
  if (since == 0 || config_.silence_limit_ms <= 0) return false;
  // Bytes that came in restart the wait: a slow source is no silent one.
  if (fmt_->pb != nullptr && fmt_->pb->pos != silent_pos_) {
    silent_pos_ = fmt_->pb->pos;
    silent_since_ns_.store(now_ns(), std::memory_order_relaxed);
    return false;
  }
  if (now_ns() - since < config_.silence_limit_ms * 1000000) return false;
  gave_up_.store(true, std::memory_order_relaxed);
  return true;
}

int Reader::pop(PacketPtr *pkt) {
  std::lock_guard<std::mutex> lk(mu_);
  if (queue_.empty()) {
    if (seek_pending_) return kInputStarved;
    if (error_ < 0) return error_;
    return ended_ ? AVERROR_EOF : kInputStarved;
  }
  Queued &q = queue_.front();
  if (q.end_ms != INT64_MIN) q.kept->taken_ms = std::max(q.kept->taken_ms, q.end_ms);
  *pkt = std::move(q.pkt);
  queue_.pop_front();
  bytes_ -= cost(pkt->get());
  cv_.notify_all();  // room for the reader
  return 0;
}

void Reader::seek_to_byte(int64_t pos) { ask_seek(pos, pos, pos, true); }

void Reader::seek(int64_t min_us, int64_t ts_us, int64_t max_us) { ask_seek(min_us, ts_us, max_us, false); }

void Reader::switch_streams(std::vector<bool> discard, int64_t ts_us) {
  std::lock_guard<std::mutex> lk(mu_);
  discard_ = std::move(discard);
  discard_pending_ = true;
  ask_seek_locked(INT64_MIN, ts_us, ts_us, false);
}

void Reader::change_discard(std::vector<bool> discard) {
  std::lock_guard<std::mutex> lk(mu_);
  discard_ = std::move(discard);
  discard_pending_ = true;
  cv_.notify_all();
}

void Reader::ask_seek(int64_t min, int64_t ts, int64_t max, bool bytes) {
  std::lock_guard<std::mutex> lk(mu_);
  ask_seek_locked(min, ts, max, bytes);
}

void Reader::ask_seek_locked(int64_t min, int64_t ts, int64_t max, bool bytes) {
  clear_locked();
  seek_pending_ = true;
  seek_bytes_ = bytes;
  seek_min_ = min;
  seek_ts_ = ts;
  seek_max_ = max;
  serial_++;
  cv_.notify_all();
}

bool Reader::wait(int64_t queued_ms, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, wait, [&] { return stop_ || ready_locked(queued_ms); });
}

int64_t Reader::cached_ms() const {
  std::lock_guard<std::mutex> lk(mu_);
  return cached_locked();
}

int64_t Reader::queued_ms() const {
  std::lock_guard<std::mutex> lk(mu_);
  return queued_locked();
}

bool Reader::read_end_locked(int64_t *end) const {
  int64_t front = INT64_MIN;
  for (const Kept &k : kept_)
    if (k.seen) front = std::max(front, k.end_ms);
  if (front == INT64_MIN) return false;
  *end = front;
  // Once the input ended, everything of every stream is read.
  if (!ended_locked()) {
    for (const Kept &k : kept_)
      if (k.seen && front - k.end_ms <= kGapMs) *end = std::min(*end, k.end_ms);
  }
  return true;
}

int64_t Reader::cached_locked() const {
  int64_t end = 0;
  if (seek_pending_ || !read_end_locked(&end)) return 0;
  int64_t pos = position_ != nullptr ? position_->load() : 0;
  return std::max<int64_t>(0, end - pos);
}

int64_t Reader::queued_locked() const {
  int64_t end = 0;
  if (seek_pending_ || queue_.empty() || !read_end_locked(&end)) return 0;
  // From the earliest of the streams' points taken, so that no stream is counted longer.
  int64_t taken = INT64_MAX;
  for (const Kept &k : kept_)
    if (k.seen && end - k.end_ms <= kGapMs) taken = std::min(taken, k.taken_ms);
  return taken == INT64_MAX ? 0 : std::max<int64_t>(0, end - taken);
}

bool Reader::ready_locked(int64_t queued_ms) const {
  if (seek_pending_) return false;
  if (ended_locked()) return true;
  return !queue_.empty() && (bytes_ >= config_.max_bytes || queued_locked() >= queued_ms);
}

bool Reader::full_locked() const {
  return bytes_ >= config_.max_bytes || (!queue_.empty() && queued_locked() >= config_.high_ms);
}

void Reader::clear_locked() {
  queue_.clear();
  bytes_ = 0;
  for (Kept &k : kept_) k.seen = false;
  ended_ = false;
  error_ = 0;
}

void Reader::restart_timelines_locked() {
  timelines_.assign(1, 0);
  for (Kept &k : kept_) {
    k.timeline = 0;
    k.last_us = k.last_end_us = INT64_MIN;
  }
}

bool Reader::caught_up_locked(const Kept &k, int64_t us) const {
  int64_t front = INT64_MIN;
  for (const Kept &o : kept_)
    if (!o.joining && o.last_us != INT64_MIN) front = std::max(front, o.last_us);
  // With no stream that kept playing, its first step forward tells.
  if (front == INT64_MIN) return k.last_us != INT64_MIN && us >= k.last_us;
  return us >= front - kBackUs;
}

void Reader::follow_timeline_locked(AVPacket *pkt, Kept *k) {
  const int64_t t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
  if (!ts_discont_ || t == AV_NOPTS_VALUE) return;
  const AVRational tb = fmt_->streams[pkt->stream_index]->time_base;
  const int64_t raw = av_rescale_q(t, tb, AVRational{1, AV_TIME_BASE});
  if (k->last_us == INT64_MIN) k->timeline = timelines_.size() - 1;  // a stream that joins: on the latest
  int64_t us = raw + timelines_[k->timeline];
  // A stream fetched again may first hand on what the demuxer held of it from before, and
  // then restart further back (an HLS variant from the segment the demuxer was in): it
  // takes no jump of its own until it has caught up with the streams that kept playing.
  if (k->joining) k->joining = !caught_up_locked(*k, us);
  if (!k->joining && k->last_us != INT64_MIN && (us < k->last_us - kBackUs || us > k->last_us + kAheadUs)) {
    if (k->timeline + 1 < timelines_.size()) {
      k->timeline++;  // another stream entered it first
    } else {
      int64_t end = k->last_end_us;
      for (const Kept &o : kept_) end = std::max(end, o.last_end_us);
      timelines_.push_back(end - raw);
      k->timeline = timelines_.size() - 1;
    }
    us = raw + timelines_[k->timeline];
  }
  k->last_us = us;
  k->last_end_us =
      std::max(k->last_end_us, us + av_rescale_q(std::max<int64_t>(pkt->duration, 0), tb, AVRational{1, AV_TIME_BASE}));
  const int64_t shift = av_rescale_q(timelines_[k->timeline], AVRational{1, AV_TIME_BASE}, tb);
  if (shift == 0) return;
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += shift;
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += shift;
}

Reader::Kept *Reader::kept(int index) {
  for (Kept &k : kept_)
    if (k.index == index) return &k;
  return nullptr;
}

void Reader::run() {
  std::unique_lock<std::mutex> lk(mu_);
  while (rest_locked(lk)) {
    const Turn turn = take_turn_locked();
    lk.unlock();
    set_discard(turn);
    PacketPtr pkt;
    const Clock::time_point began = Clock::now();
    const int r = call_input(turn, &pkt);
    const ReadSeen seen = look(r, began);
    const Outcome out = turn.seeking ? Outcome{} : judge(seen);
    lk.lock();
    if (r == AVERROR(EAGAIN)) wait_to_retry_locked(lk);
    if (turn.serial != serial_) continue;  // a seek came while reading: what was read is before it
    land_locked(turn, out, std::move(pkt));
    cv_.notify_all();
    if (error_ == AVERROR_EXIT) return;
  }
}

bool Reader::rest_locked(std::unique_lock<std::mutex> &lk) {
  // Every pop, seek and stop wakes it.
  cv_.wait(lk, [&] { return stop_ || seek_pending_ || discard_pending_ || (!ended_locked() && !full_locked()); });
  return !stop_;
}

Reader::Turn Reader::take_turn_locked() {
  Turn turn{serial_, seek_pending_, seek_bytes_, seek_min_, seek_ts_, seek_max_, std::exchange(discard_pending_, false),
            {}};
  if (turn.rediscard) {
    turn.discard.swap(discard_);
    rejoin_locked(turn.discard);
  }
  return turn;
}

void Reader::rejoin_locked(const std::vector<bool> &discard) {
  for (size_t i = 0; i < discard.size() && i < fmt_->nb_streams; i++) {
    Kept *k = kept(int(i));
    if (k != nullptr && !discard[i] && fmt_->streams[i]->discard == AVDISCARD_ALL) {
      k->last_us = k->last_end_us = INT64_MIN;
      k->joining = true;
    }
  }
}

void Reader::set_discard(const Turn &turn) {
  for (size_t i = 0; turn.rediscard && i < turn.discard.size() && i < fmt_->nb_streams; i++)
    fmt_->streams[i]->discard = turn.discard[i] ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
}

int Reader::call_input(const Turn &turn, PacketPtr *pkt) {
  if (!io_->enter_io()) return AVERROR_EXIT;
  const int r = turn.seeking ? seek_input(turn) : read_packet(pkt);
  io_->leave_io();
  return r;
}

int Reader::seek_input(const Turn &turn) {
  if (turn.bytes) return av_seek_frame(fmt_, -1, turn.ts, AVSEEK_FLAG_BYTE);
  int r = avformat_seek_file(fmt_, -1, turn.min, turn.ts, turn.max, 0);
  if (r < 0) r = av_seek_frame(fmt_, -1, turn.ts, AVSEEK_FLAG_BACKWARD);
  if (r < 0) r = seek_from_first_stamp(fmt_, turn.min, turn.ts, turn.max);
  return r;
}

int Reader::read_packet(PacketPtr *pkt) {
  pkt->reset(av_packet_alloc());
  silent_pos_ = fmt_->pb != nullptr ? fmt_->pb->pos : 0;
  gave_up_.store(false, std::memory_order_relaxed);
  silent_since_ns_.store(now_ns(), std::memory_order_relaxed);
  const int r = *pkt != nullptr ? av_read_frame(fmt_, pkt->get()) : AVERROR(ENOMEM);
  silent_since_ns_.store(0, std::memory_order_relaxed);
  return r;
}

ReadSeen Reader::look(int r, Clock::time_point began) const {
  ReadSeen seen;
  seen.r = r;
  seen.interrupted = io_->interrupted();
  seen.io = fmt_->pb != nullptr ? fmt_->pb->error : 0;
  seen.gave_up = gave_up_.load(std::memory_order_relaxed);
  // Taken in after every call, a seek's too: a nested input's read error counts from then.
  seen.failed = config_.failure != nullptr ? config_.failure->poll() : 0;
  seen.resumed = seen.failed < 0 && (r >= 0 || r == AVERROR(EAGAIN)) && config_.failure->resumed();
  seen.eof = fmt_->pb != nullptr && avio_feof(fmt_->pb);
  // The call waited for the input all along: a silent source shows as a long one.
  seen.silent =
      config_.read_timeout_ms > 0 && Clock::now() - began >= std::chrono::milliseconds(config_.read_timeout_ms);
  return seen;
}

Reader::Outcome Reader::judge(const ReadSeen &seen) const {
  const ReadMeans means = read_means(seen);
  if (means == ReadMeans::kPacket) return Outcome{0, false, true};
  if (means != ReadMeans::kEnd) return Outcome{read_error(means, seen)};
  if (config_.cut_fails && cut_short(fmt_)) return Outcome{AVERROR(EIO)};
  return Outcome{0, true};
}

void Reader::wait_to_retry_locked(std::unique_lock<std::mutex> &lk) {
  cv_.wait_for(lk, kRetryWait, [&] { return stop_ || seek_pending_; });
}

void Reader::land_locked(const Turn &turn, const Outcome &out, PacketPtr pkt) {
  if (turn.seeking) {
    seek_pending_ = false;
    restart_timelines_locked();  // the demuxer's own stamps from the landing on
  } else if (out.error < 0) {
    error_ = out.error;  // the packet read with it is damaged: dropped
  } else if (out.ended) {
    ended_ = true;
  } else if (out.got) {
    queue_locked(std::move(pkt));
  }
}

void Reader::queue_locked(PacketPtr pkt) {
  Kept *k = kept(pkt->stream_index);
  if (k == nullptr) return;
  // A sparse stream's gaps between cues are no jumps of the timeline.
  if (k->timed) follow_timeline_locked(pkt.get(), k);
  int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  int64_t end_ms = INT64_MIN;
  if (t != AV_NOPTS_VALUE && k->timed) {
    AVRational tb = fmt_->streams[pkt->stream_index]->time_base;
    auto ms = [&](int64_t ts) { return (av_rescale_q(ts, tb, AVRational{1, AV_TIME_BASE}) - start_us_) / 1000; };
    end_ms = ms(t + std::max<int64_t>(pkt->duration, 0));
    if (!k->seen) k->taken_ms = ms(t);
    k->end_ms = k->seen ? std::max(k->end_ms, end_ms) : end_ms;
    k->seen = true;
  }
  bytes_ += cost(pkt.get());
  queue_.push_back(Queued{std::move(pkt), k, end_ms});
}

}  // namespace dax::ff
