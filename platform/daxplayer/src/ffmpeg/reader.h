// The read-ahead of one input: a thread of its own demuxes the input into one queue of
// packets, in the order the input holds them, and rests once the queue holds a stretch
// of media time not yet taken for decoding (or a byte bound). It also carries out
// seeks, so that the demuxer is only ever touched by this thread once reading started,
// and it tells a read error of the input (a cut or silent connection) from the end of it
// (what each read comes to: ffmpeg/read_outcome.h).
//
// Threads: the reader's own thread reads and seeks; the engine's thread pops, asks for
// seeks, waits and starts and stops it; any thread reads cached_ms(). Everything shared
// is under mu_; the reader's thread alone calls into the demuxer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ffmpeg/av.h"
#include "ffmpeg/source_failure.h"

namespace dax::ff {

class Control;
struct ReadSeen;

// What pop() answers while the queue is empty and the input has neither ended nor failed:
// the stream's next packet has not been read yet, and playing must wait for the input.
constexpr int kInputStarved = FFERRTAG('W', 'A', 'I', 'T');

struct ReadAhead {
  // The reader rests once the queue holds this much media.
  int64_t high_ms = 5000;
  // A read error after this long without a byte from the input is reported as the time-out
  // it is (AVERROR(ETIMEDOUT)); 0: never.
  int64_t read_timeout_ms = 0;
  // A read the input leaves silent this long is given up, with AVERROR(ETIMEDOUT),
  // whatever reconnects the protocol still has in mind; 0: never.
  int64_t silence_limit_ms = 0;
  // However the streams' times read, the queue never holds more than this.
  size_t max_bytes = size_t(32) << 20;
  // The input's sources (a segment, a seek's request), whose first failure ends reading
  // with it; null: none watched. Outlives the reader.
  SourceFailure *failure = nullptr;
  // An input that ends before bytes its index names (a clip cut short) failed
  // (AVERROR(EIO)) rather than ended: over a network, where the bytes were lost on the way.
  bool cut_fails = false;
};

class Reader {
 public:
  Reader() = default;
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  ~Reader() { stop(); }

  // Starts reading `fmt`, keeping the packets of the `streams` given (indexes), times taken
  // from `start_us` on. `io` brackets each call that may block on the input (for
  // shutdown to know), and `position` is the playback position in ms, which cached_ms()
  // counts from. All outlive the reader, and the demuxer is the reader's alone until
  // stop().
  // Packets of the `sparse` streams (subtitles: a cue now and then) are kept too, but
  // their times bound nothing: neither the read-ahead nor the media read.
  void start(AVFormatContext *fmt, std::vector<int> streams, int64_t start_us, const ReadAhead &config, Control *io,
             const std::atomic<int64_t> *position, const std::vector<int> &sparse = {});
  // Ends the thread (its read returns through the input's interrupt) and frees the queue.
  void stop();
  bool running() const { return thread_.joinable(); }
  // For the input's interrupt callback, on the thread in FFmpeg's call: true once the
  // reader's current read got no byte for the silence limit.
  bool overdue() const;

  // The next packet: 0, AVERROR_EOF once the input ended and the queue is empty, the
  // input's error once it failed and the queue is empty, or kInputStarved.
  int pop(PacketPtr *pkt);
  // Empties the queue and has the reader seek to `ts_us` (AV_TIME_BASE) with
  // avformat_seek_file's `min_us`/`max_us` bounds before it reads on; packets read
  // before the seek never come out of pop(). A seek that fails reads on from where it is.
  void seek(int64_t min_us, int64_t ts_us, int64_t max_us);
  // The same to byte `pos` of the input, for a demuxer without an index whose time seeks
  // may land past the start.
  void seek_to_byte(int64_t pos);
  // Has the reader set which streams the demuxer reads (discard[i] true: stream i is
  // dropped, which an HLS demuxer honours by no longer fetching its variant), then seek to
  // `ts_us` as seek() does: the streams kept play from there.
  void switch_streams(std::vector<bool> discard, int64_t ts_us);
  // The same without the seek, for an input that cannot seek (a live stream): the streams
  // are set before the reader's next read, and what it read stays queued.
  void change_discard(std::vector<bool> discard);
  // Waits up to `wait` until the queue holds `queued_ms` of media, or the input ended or
  // failed. True when so.
  bool wait(int64_t queued_ms, std::chrono::milliseconds wait);
  // Milliseconds of media read ahead of the position, the shortest of the streams kept
  // (a stream that lags the others by more than kGapMs has a gap and is left out).
  int64_t cached_ms() const;
  // Milliseconds of media in the queue, not yet taken for decoding, measured alike.
  int64_t queued_ms() const;

  // A stream whose last packet lags the input's latest by more than this has a gap (or
  // has ended): the input delivers past it, so it does not bound the read-ahead.
  static constexpr int64_t kGapMs = 1000;

 private:
  struct Kept {
    int index;
    bool timed = true;  // false for a sparse stream
    bool seen = false;
    int64_t end_ms = 0;    // end of its latest packet read
    int64_t taken_ms = 0;  // end of its latest packet taken, or where its first read began
    // The timeline it is on (an index of timelines_) and its latest packet's decode stamp
    // and end on the one timeline the reader hands on (AV_TIME_BASE; INT64_MIN: none yet).
    size_t timeline = 0;
    int64_t last_us = INT64_MIN;
    int64_t last_end_us = INT64_MIN;
    bool joining = false;  // fetched again: no jump of its own until it caught up
  };
  struct Queued {
    PacketPtr pkt;
    Kept *kept;
    int64_t end_ms;  // INT64_MIN without a time
  };

  // What one turn of the reader's loop carries out, taken under mu_ as it begins.
  struct Turn {
    uint64_t serial = 0;  // seeks asked so far: a turn a newer seek overtook lands nothing
    bool seeking = false;
    bool bytes = false;  // the seek is to a byte position
    int64_t min = 0, ts = 0, max = 0;
    bool rediscard = false;  // set `discard` on the demuxer's streams first
    std::vector<bool> discard;
  };
  // What a turn's read came to, for land_locked().
  struct Outcome {
    int error = 0;       // reading failed with this
    bool ended = false;  // the input ended
    bool got = false;    // a packet to queue
  };

  // The loop: rest, take the turn, set the streams, seek or read, judge, land.
  void run();
  // Rests until there is work (a seek, streams to set, room to read ahead); false on stop.
  bool rest_locked(std::unique_lock<std::mutex> &lk);
  Turn take_turn_locked();
  // A stream fetched again comes back from wherever the demuxer resumes it: it joins the
  // timeline anew rather than jumping on its own.
  void rejoin_locked(const std::vector<bool> &discard);
  // The demuxer's streams are this thread's to change, before the seek that follows.
  void set_discard(const Turn &turn);
  // The turn's seek, or a read into `pkt`, bracketed for shutdown; AVERROR_EXIT once
  // interrupted.
  int call_input(const Turn &turn, PacketPtr *pkt);
  int seek_input(const Turn &turn);
  int read_packet(PacketPtr *pkt);
  // What is seen of the input once a call that began at `began` returned `r`.
  ReadSeen look(int r, std::chrono::steady_clock::time_point began) const;
  // What a read that `seen` describes comes to (ffmpeg/read_outcome.h).
  Outcome judge(const ReadSeen &seen) const;
  // An input that had nothing yet (EAGAIN) is asked again after a wait that a seek or the
  // stop cuts short.
  void wait_to_retry_locked(std::unique_lock<std::mutex> &lk);
  void land_locked(const Turn &turn, const Outcome &out, PacketPtr pkt);
  void queue_locked(PacketPtr pkt);
  // An input whose stamps may restart (HLS and MPEG-TS: a discontinuity, an ad break) is
  // handed on as one timeline: a stream whose decode stamps jump back, or far ahead, has
  // entered a new timeline, which continues where the streams got; the other streams
  // follow it onto that timeline at their own jump. Shifts the packet's stamps.
  void follow_timeline_locked(AVPacket *pkt, Kept *k);
  void restart_timelines_locked();
  // Whether a stream fetched again, at `us` on the timeline handed on, has caught up.
  bool caught_up_locked(const Kept &k, int64_t us) const;
  void ask_seek(int64_t min, int64_t ts, int64_t max, bool bytes);
  void ask_seek_locked(int64_t min, int64_t ts, int64_t max, bool bytes);
  bool full_locked() const;
  bool ended_locked() const { return ended_ || error_ < 0; }
  // The end of what is read, the shortest of the streams but those with a gap; false
  // before any packet with a time.
  bool read_end_locked(int64_t *end) const;
  int64_t cached_locked() const;
  int64_t queued_locked() const;
  bool ready_locked(int64_t queued_ms) const;
  void clear_locked();
  Kept *kept(int index);

  AVFormatContext *fmt_ = nullptr;
  Control *io_ = nullptr;
  const std::atomic<int64_t> *position_ = nullptr;
  ReadAhead config_;
  int64_t start_us_ = 0;
  std::thread thread_;

  mutable std::mutex mu_;
  std::condition_variable cv_;  // the queue changed, a seek or the stop came
  std::deque<Queued> queue_;
  size_t bytes_ = 0;
  std::vector<Kept> kept_;
  bool stop_ = false;
  bool ended_ = false;
  int error_ = 0;
  bool seek_pending_ = false;
  bool seek_bytes_ = false;  // seek_ts_ is a byte position
  int64_t seek_min_ = 0, seek_ts_ = 0, seek_max_ = 0;
  uint64_t serial_ = 0;                // counts seeks: a packet read across one is dropped
  bool ts_discont_ = false;            // the input's stamps may restart (AVFMT_TS_DISCONT)
  std::vector<int64_t> timelines_{0};  // each timeline's shift onto the one handed on, AV_TIME_BASE
  bool discard_pending_ = false;       // discard_ to be set on the streams before the next read or seek
  std::vector<bool> discard_;

  // The read in flight, for overdue(): when it began (0: none, or the bytes moved since)
  // and where the input's bytes stood. The reader's thread sets them around its reads;
  // the callback reads them on that same thread, or on the engine's before reading began.
  mutable std::atomic<int64_t> silent_since_ns_{0};
  mutable int64_t silent_pos_ = 0;
  mutable std::atomic<bool> gave_up_{false};
};

}  // namespace dax::ff
