// An opened input with one decoder per kind of stream it plays (video, audio), read as
// one stream of decoded frames in time order across the kinds. Owns the demuxer, the
// decoders, the read-ahead that demuxes on a thread of its own once started
// (ffmpeg/reader.h), and the packets taken for one kind while another's decoder fills up.
// Used by the engine's thread only, but for cached_ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "ffmpeg/av.h"
#include "ffmpeg/fd_input.h"
#include "ffmpeg/master_open.h"
#include "ffmpeg/open_guard.h"
#include "ffmpeg/options.h"
#include "ffmpeg/reader.h"
#include "ffmpeg/threads.h"
#include "ffmpeg/variants.h"

namespace dax::ff {

enum Kind { kVideo = 0, kAudio = 1, kKinds = 2 };

// Takes the packets read of the streams no lane plays (subtitles), on the engine's thread.
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  virtual void take(const AVPacket *pkt) = 0;
};

class Input {
 public:
  // `abort` is polled while FFmpeg blocks and must outlive the input.
  explicit Input(const std::atomic<bool> *abort);
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;
  ~Input() { stop_reading(); }

  // The steps of opening, in order; each returns 0 or an AVERROR code.
  // `options` are FFmpeg's own input options; those it does not know are ignored; `tls`
  // the TLS options every open, nested ones too, carries (tls_options()).
  // An HLS master playlist of variants is read by the engine and handed to the demuxer
  // with one variant (ffmpeg/master_open.h): the one of `bitrate` (as pick_variant takes
  // it), or for 0 the highest, the one a fast network keeps; own_variants() tells them. A
  // live one is handed whole, that variant first.
  int open(const std::string &url, const Options &options, const Options &tls = {}, int64_t bitrate = 0);
  // The variants of the master the engine read, by rising bitrate (empty for any other
  // input), and the entry (Variant::entry) of the one the demuxer plays: -1 for the whole
  // master, whose variants the demuxer then finds itself (find_variants).
  const std::vector<Variant> &own_variants() const { return own_variants_; }
  int own_entry() const { return own_entry_; }
  // Opens the input again on the master's variant `entry` (-1: the whole master), as
  // opening did, without fetching the master again: the demuxer, its streams, a decoder
  // (by `options`) for each kind that had one, and the reader when it was reading, which
  // starts at the media's start. Failing leaves the input closed.
  int reopen(int entry, const Options &options);
  // What made opening or reading fail, by the engine's checks of each open (the error
  // to report instead of FFmpeg's, when set, and its text).
  OpenGuard::Failure failure() const { return guard_.failure(); }
  // Whether that failure stopped the input (the error reading then meets is its code).
  bool refused() { return guard_.tripped(); }
  int find_stream_info();
  // The best stream of the kind, with its decoder open with FFmpeg's decoder `options`
  // (unknown ones ignored). Failing leaves the kind unused.
  int open_decoder(Kind kind, const Options &options);
  // Plays stream `index` for the kind from the next packet read (its decoder opened with
  // `options`), or no stream of the kind for -1. Failing leaves the kind as it was.
  int select_stream(Kind kind, int index, const Options &options);

  bool has(Kind kind) const { return lane_[kind].codec != nullptr; }
  AVFormatContext *format() const { return fmt_.get(); }
  AVStream *stream(Kind kind) const { return has(kind) ? fmt_->streams[lane_[kind].index] : nullptr; }
  int stream_index(Kind kind) const { return has(kind) ? lane_[kind].index : -1; }
  // Milliseconds; -1 when unknown.
  int64_t duration_ms() const;
  // Whether the duration is but an estimate (from the bitrate and the size), which the
  // media may outlast.
  bool duration_estimated() const;
  // Without a duration and without a place to seek to: a live HLS playlist, an endless
  // stream.
  bool unbounded() const;
  // Whether the input can say where it ends: a playlist does (HLS's EXT-X-ENDLIST, which a
  // live one gains when its event is over); an endless stream only stops.
  bool declares_end() const;
  // Where the input's times start (AV_TIME_BASE): frame_ms counts from there.
  int64_t start_us() const { return start_us_; }
  // Where the packets of the streams no lane plays go (subtitles; none: dropped). Set
  // before reading starts; `sink` outlives the reading.
  void set_packet_sink(PacketSink *sink) { sink_ = sink; }
  // Bytes the demuxer's nested inputs (an HLS playlist's segments) read so far; before
  // reading starts only.
  int64_t nested_bytes() const { return meter_.bytes(); }
  // Sets which streams the demuxer reads (discard[i] true: stream i is dropped): directly
  // before reading starts, and once it started by the reader, which then re-reads from `ms`
  // with the decoders emptied, as seek() does.
  void discard_streams(const std::vector<bool> &discard);
  void switch_streams(std::vector<bool> discard, int64_t ms);
  // For an input that cannot re-read from a position (a live stream): the kind takes
  // stream `index` (its decoder opened with `options`) where the reader got to. The stream
  // it replaces plays for as long as it brings packets; the one taken is decoded from its
  // latest key frame at or before where that one got, and shown from there (see
  // take_packet). `change_discard` has the reader fetch by `discard` from its next read on,
  // keeping what it read. Returns 0 or an AVERROR code.
  int switch_at_read_point(Kind kind, int index, const Options &options);
  void change_discard(std::vector<bool> discard) { reader_.change_discard(std::move(discard)); }
  // Whether the input can re-read from a position; known once reading started.
  bool seekable() const { return seekable_; }
  // The stream the kind plays, or the one it takes at the read point; -1 for none.
  int target_index(Kind kind) const {
    return has(kind) && lane_[kind].switch_to >= 0 ? lane_[kind].switch_to : stream_index(kind);
  }

  // Once the decoders are open: the demuxer is the reader's from here on (see Reader::start).
  void start_reading(const ReadAhead &config, Control *io, const std::atomic<int64_t> *position);
  // Joins the reader and frees what it read. Idempotent.
  void stop_reading() { reader_.stop(); }
  // Waits up to `wait` until `queued_ms` of media is read and not yet decoded, or the
  // input ended or failed; true when so.
  bool wait_input(int64_t queued_ms, std::chrono::milliseconds wait) { return reader_.wait(queued_ms, wait); }
  // Media read ahead of the position, and of that what is not decoded yet, in ms.
  // Thread-safe.
  int64_t cached_ms() const { return reader_.cached_ms(); }
  int64_t queued_ms() const { return reader_.queued_ms(); }

  // The next decoded frame into `frame`: of the kinds' next frames, the earliest. A
  // decoder that holds frames back (frame threads) thus cannot let the other kind run
  // ahead. Returns 0 with `*kind` set, AVERROR_EOF once input and decoders are drained
  // (also after the input failed: see error()),
  // kInputStarved while a kind waits for a packet the reader has not read yet (call again
  // later: nothing is lost), or another AVERROR. With `only`, the next frame of that kind
  // alone: AVERROR_EOF then means that kind has drained (lane_open turns false), and the
  // other kinds' packets wait in their lanes.
  int next_frame(AVFrame *frame, Kind *kind, const Kind *only = nullptr);
  // Once next_frame gave AVERROR_EOF: 0 when the input ended, or the AVERROR it failed
  // with (until the next seek).
  int error() const { return input_error_; }
  // The source whose failure failed the input (without credentials), or "".
  std::string failed_url() const { return failure_.code() < 0 ? failure_.url() : std::string(); }
  // Whether the kind's decoder may still give frames.
  bool lane_open(Kind kind) const { return has(kind) && !lane_[kind].drained; }
  // The frame's time from the input's start, in milliseconds.
  int64_t frame_ms(const AVFrame *frame, Kind kind) const;
  // Duration of an audio frame in milliseconds (0 for video).
  static int64_t frame_span_ms(const AVFrame *frame, Kind kind);
  // Moves to the key frame at or before `ms` and empties the decoders. The video
  // pictures before `ms` that no other picture refers to are not decoded: whoever seeks
  // here drops every picture before `ms` (the next seek ends that).
  int seek(int64_t ms);
  // Moves to the key frame of the video at or before `ms` (`after`: at or after it, or
  // the last one when none follows) and empties the decoders; `*key_ms` receives that key
  // frame's time, or `ms` when the input has no video that plays or does not tell.
  int seek_key(int64_t ms, bool after, int64_t *key_ms);
  // Joins the reader, then frees the decoders (and their threads), the packets and the
  // demuxer; the input has no stream after it.
  void close();

 private:
  // One kind's decoder, the packets read for it and not yet decoded, and its next frame.
  struct Lane {
    CodecPtr codec;
    int index = -1;
    std::deque<PacketPtr> packets;
    FramePtr next;
    bool has_next = false;
    bool flushed = false;  // the end-of-input packet has gone in
    bool drained = false;
    AVDiscard skip = AVDISCARD_DEFAULT;  // what the decoder skips as it was opened
    // A switch at the read point: the stream taken, and its packets from the point where
    // its decoding starts (see take_packet).
    int switch_to = -1;
    std::deque<PacketPtr> incoming;
    int64_t read_end_ms = -1;     // the end of the latest packet read of the stream that plays
    int64_t drop_before_ms = -1;  // switched: frames before it were played by the stream given up
  };

  static int interrupted(void *opaque);
  friend OpenGuard *guard_of(AVFormatContext *fmt);
  friend MasterOpen *master_open_of(AVFormatContext *fmt);
  // Opens the demuxer on `url_`: with `entry` for a master read (-2: the variant of
  // `bitrate`, see open).
  int open_demuxer(int entry, int64_t bitrate);
  // What close() frees, the player's share of the cores kept.
  void close_demuxer();
  int seek_to(int64_t ms);
  // Sends the lane's next packet to its decoder.
  void send_packet(Kind kind);
  int open_lane(Kind kind, int index, const Options &options);
  // Queues a packet read into its lane, or into the stream its lane switches to; false
  // when no lane takes it.
  bool take_packet(PacketPtr &pkt);
  // Once the stream given up is drained: the stream switched to plays from its packets.
  int take_incoming(Kind kind);
  bool switch_due(const Lane &lane) const;
  // Decodes the lane's next frame; AVERROR(EAGAIN) when that would read too far ahead.
  int fill(Kind kind);
  // Takes the reader's next packet into the queue of its lane.
  int read_packet();
  int read_packet_waiting();
  bool queue_full() const;
  // The time of a video packet from the input's start in milliseconds, or -1.
  int64_t packet_ms(const AVPacket *pkt) const;
  // Its time plus its duration, when it has one.
  int64_t packet_end_ms(const AVPacket *pkt) const;
  // Reads on until the video lane starts with a key frame at or after `min_ms`, dropping
  // the video packets before it; its time, or -1 when none comes within the queues' room.
  int64_t first_key_from(int64_t min_ms);
  // Reads on past the last key frame at or before `max_ms` and drops the video packets
  // before it; its time, or -1 when the lane holds none.
  int64_t last_key_up_to(int64_t max_ms);
  void flush_all();

  const std::atomic<bool> *abort_;
  LivePlayer live_;        // the player's part in the count its decoders' threads are chosen by
  FdIoPtr fd_io_;          // an fd:// source's reader; outlives the demuxer that reads through it
  SourceFailure failure_;  // fed by the meter's hooks; outlives both
  OpenGuard guard_;        // hooked on the demuxer under the meter; outlives it, as the meter does
  ByteMeter meter_;        // hooked on the demuxer; outlives it, which calls it as it closes
  MasterOpen master_;      // hooked over the meter; outlives the demuxer too
  // What the input was opened with, for a reopen.
  std::string url_;
  Options options_, tls_;
  std::vector<Variant> own_variants_;
  int own_entry_ = -1;
  // How reading was started, for a reopen; reading_ while it is.
  bool reading_ = false;
  ReadAhead read_config_;
  Control *read_io_ = nullptr;
  const std::atomic<int64_t> *read_position_ = nullptr;
  FormatPtr fmt_;
  Lane lane_[kKinds];
  bool input_eof_ = false;
  int input_error_ = 0;  // why the input ended, when it failed
  int64_t start_us_ = 0;
  int64_t skip_before_ms_ = -1;  // video packets stamped before it need not be shown
  bool seekable_ = true;
  Options switch_options_;  // the decoder options of the streams switched to at the read point
  PacketSink *sink_ = nullptr;
  Reader reader_;  // last: it stops before what it reads is freed
};

}  // namespace dax::ff
