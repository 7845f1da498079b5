// Opening, decoding and seeking an input; see ffmpeg/input.h. The engine's thread only;
// the demuxer's reads and seeks run on the reader's thread once it started.
#include "ffmpeg/input.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace dax::ff {

namespace {
constexpr AVMediaType kMediaType[kKinds] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO};

// The options as FFmpeg takes them; the caller frees the dictionary, also on failure.
int to_dict(const Options &options, AVDictionary **dict) {
  for (const auto &opt : options) {
    int r = av_dict_set(dict, opt.first.c_str(), opt.second.c_str(), 0);
    if (r < 0) return r;
  }
  return 0;
}
}  // namespace

Input::Input(const std::atomic<bool> *abort) : abort_(abort) {}

// FFmpeg's interrupt: the engine's abort, a read of the reader's that the input left
// silent for too long, or a fault the open guard found.
int Input::interrupted(void *opaque) {
  Input *in = static_cast<Input *>(opaque);
  return in->abort_->load() || in->reader_.overdue() || in->guard_.tripped() ? 1 : 0;
}

namespace {
// The hls demuxer's own option: whether it opens a playlist's next segment while it reads
// the current one (-1: when the server keeps connections).
constexpr const char *kHlsPrefetch = "http_multiple";
}  // namespace

OpenGuard *guard_of(AVFormatContext *fmt) { return &static_cast<Input *>(fmt->interrupt_callback.opaque)->guard_; }

MasterOpen *master_open_of(AVFormatContext *fmt) {
  return &static_cast<Input *>(fmt->interrupt_callback.opaque)->master_;
}

int Input::open(const std::string &url, const Options &options, const Options &tls, int64_t bitrate) {
  url_ = url;
  options_ = options;
  tls_ = tls;
  int r = open_demuxer(-2, bitrate);
  // A variant that does not open (its playlist gone) leaves the others, as the demuxer
  // passes over a variant it cannot open: the whole master then, unless opening was
  // refused or given up.
  if (r < 0 && !own_variants_.empty() && !guard_.tripped() && !abort_->load()) r = open_demuxer(-1, 0);
  return r;
}

int Input::open_demuxer(int entry, int64_t bitrate) {
  AVDictionary *dict = nullptr;
  int r = to_dict(options_, &dict);
  // Opening a master playlist reads the first segment of every variant, and with the next
  // segment opened ahead, the second too; the variants not chosen then read on to the end
  // of the segment they are in, opening the next one ahead again. Without the prefetch only
  // the first segment of each is fetched, which also brings the first picture sooner over
  // a long round trip; the option an app sets stays as set.
  if (r >= 0 && av_dict_get(dict, kHlsPrefetch, nullptr, 0) == nullptr) r = av_dict_set(&dict, kHlsPrefetch, "0", 0);
  AVFormatContext *fmt = r < 0 ? nullptr : avformat_alloc_context();
  if (fmt == nullptr) {
    av_dict_free(&dict);
    return r < 0 ? r : AVERROR(ENOMEM);
  }
  fmt->interrupt_callback.callback = interrupted;
  fmt->interrupt_callback.opaque = this;
  guard_.attach(fmt, tls_);
  meter_.attach(fmt);
  meter_.watch(&failure_);
  master_.attach(fmt);
  if (is_fd_url(url_)) {
    if ((r = open_fd_io(url_, &fd_io_)) >= 0) {
      fmt->pb = fd_io_.get();
      fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
  } else if (entry == -2 && MasterOpen::fits(url_)) {
    r = master_.fetch(fmt, url_, dict);
  }
  const MasterPlaylist *master = master_.master();
  own_variants_ = master != nullptr ? master->variants() : std::vector<Variant>{};
  // Of a master read, the variant first handed: the one of `bitrate`, or the highest. It
  // plays alone when on demand; a live one from the whole master, named first.
  int first = -1;
  if (r >= 0 && master != nullptr && entry == -2) {
    const std::vector<Variant> &vs = master->variants();
    first = entry = vs[bitrate > 0 ? pick_variant(vs, bitrate, 0) : vs.size() - 1].entry;
    r = master_.fetch_variant(fmt, entry);
    if (!master_.variant_ends()) entry = -1;
  }
  if (r < 0) {
    master_.drop_pending(fmt);
    avformat_free_context(fmt);
    av_dict_free(&dict);
    return r;
  }
  // A playlist the engine read: the demuxer reads it from memory, by the url it came from.
  const std::string &url = master_.fetched() ? master_.location() : url_;
  const AVInputFormat *format = master_.fetched() ? av_find_input_format("hls") : nullptr;
  if (master_.fetched())
    master_.serve(master == nullptr ? master_.text()
                  : entry >= 0      ? master->one_variant(entry)
                  : first >= 0      ? master->variant_first(first)
                                    : master_.text());
  own_entry_ = master != nullptr ? entry : -1;
  // On failure avformat_open_input frees the context itself; what it leaves in the
  // dictionary are options nobody knew.
  r = avformat_open_input(&fmt, url.c_str(), format, &dict);
  av_dict_free(&dict);
  master_.drop_pending(r < 0 ? nullptr : fmt);
  if (r < 0) return r;
  fmt_.reset(fmt);
  return 0;
}

int Input::reopen(int entry, const Options &options) {
  const bool kinds[kKinds] = {has(kVideo), has(kAudio)};
  const bool reading = reading_;
  close_demuxer();  // the player plays on: it keeps its share of the cores
  int r = open_demuxer(entry, 0);
  if (r >= 0) r = find_stream_info();
  for (int k = 0; r >= 0 && k < kKinds; k++)
    if (kinds[k]) (void)open_decoder(Kind(k), options);  // a kind whose decoder fails is not played
  if (r >= 0 && !has(kVideo) && !has(kAudio)) r = AVERROR_STREAM_NOT_FOUND;
  if (r < 0) {
    close_demuxer();
    return r;
  }
  if (reading) start_reading(read_config_, read_io_, read_position_);
  return 0;
}

int Input::find_stream_info() {
  int r = avformat_find_stream_info(fmt_.get(), nullptr);
  // An input cut short fails with its I/O error, not with what the demuxer made of it.
  const AVIOContext *pb = fmt_->pb;
  if (r < 0 && pb != nullptr && pb->error < 0 && pb->error != AVERROR_EOF && pb->error != AVERROR_EXIT) r = pb->error;
  if (r < 0) return r;
  start_us_ = fmt_->start_time != AV_NOPTS_VALUE ? fmt_->start_time : 0;
  return 0;
}

int Input::open_decoder(Kind kind, const Options &options) {
  const AVCodec *dec = nullptr;
  int related = kind == kAudio ? lane_[kVideo].index : -1;
  int idx = av_find_best_stream(fmt_.get(), kMediaType[kind], -1, related, &dec, 0);
  if (idx < 0) return idx;
  return open_lane(kind, idx, options);
}

int Input::select_stream(Kind kind, int index, const Options &options) {
  Lane &lane = lane_[kind];
  if (index >= 0) return open_lane(kind, index, options);
  lane.codec.reset();
  lane.next.reset();
  lane.index = -1;
  lane.packets.clear();
  lane.switch_to = -1;
  lane.incoming.clear();
  lane.has_next = lane.flushed = lane.drained = false;
  return 0;
}

int Input::switch_at_read_point(Kind kind, int index, const Options &options) {
  if (!has(kind) || index < 0) return select_stream(kind, index, options);
  if (index >= int(fmt_->nb_streams) || fmt_->streams[index]->codecpar->codec_type != kMediaType[kind])
    return AVERROR_STREAM_NOT_FOUND;
  Lane &lane = lane_[kind];
  lane.switch_to = index;
  lane.incoming.clear();
  switch_options_ = options;
  return 0;
}

// The stream given up plays for as long as it brings packets: it stops once the demuxer
// no longer fetches it, which shows when the input ends or the stream taken has brought a
// stretch past it that no interleaving would hold back.
bool Input::switch_due(const Lane &lane) const {
  if (lane.incoming.empty()) return false;
  return input_eof_ || packet_ms(lane.incoming.back().get()) - lane.read_end_ms >= Reader::kGapMs;
}

int Input::take_incoming(Kind kind) {
  Lane &lane = lane_[kind];
  std::deque<PacketPtr> incoming = std::move(lane.incoming);
  const int index = lane.switch_to;
  const int64_t played_to = lane.read_end_ms;
  int r = open_lane(kind, index, switch_options_);
  if (r < 0) return r;  // the decoder given up is drained: the kind has nothing more to play
  lane.packets = std::move(incoming);
  lane.drop_before_ms = played_to;  // the stream given up showed those
  return 0;
}

int Input::open_lane(Kind kind, int idx, const Options &options) {
  if (idx >= int(fmt_->nb_streams) || fmt_->streams[idx]->codecpar->codec_type != kMediaType[kind])
    return AVERROR_STREAM_NOT_FOUND;
  const AVCodec *dec = avcodec_find_decoder(fmt_->streams[idx]->codecpar->codec_id);
  if (dec == nullptr) return AVERROR_DECODER_NOT_FOUND;
  CodecPtr ctx(avcodec_alloc_context3(dec));
  if (ctx == nullptr) return AVERROR(ENOMEM);
  AVStream *st = fmt_->streams[idx];
  int r = avcodec_parameters_to_context(ctx.get(), st->codecpar);
  if (r < 0) return r;
  ctx->pkt_timebase = st->time_base;
  // Frame and slice threads, by picture size and this player's share of the cores (a
  // `threads` decoder option wins): a stream of one slice per picture only speeds up with
  // frame threads. They hold a few frames back, which the drain at the end of input and
  // the flush at a seek give back.
  ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  ctx->thread_count = decoder_threads(st->codecpar->width, st->codecpar->height, process_cores(), LivePlayer::count());
  AVDictionary *dict = nullptr;
  if ((r = to_dict(options, &dict)) >= 0) r = avcodec_open2(ctx.get(), dec, &dict);
  av_dict_free(&dict);
  if (r < 0) return r;
  FramePtr next(av_frame_alloc());
  if (next == nullptr) return AVERROR(ENOMEM);
  Lane &lane = lane_[kind];
  lane.skip = ctx->skip_frame;
  lane.next = std::move(next);
  lane.codec = std::move(ctx);
  lane.index = idx;
  lane.packets.clear();  // another stream's
  lane.switch_to = -1;
  lane.incoming.clear();
  lane.read_end_ms = lane.drop_before_ms = -1;
  lane.has_next = lane.flushed = lane.drained = false;
  return 0;
}

int64_t Input::duration_ms() const {
  if (fmt_ == nullptr || fmt_->duration == AV_NOPTS_VALUE || fmt_->duration < 0) return -1;
  return fmt_->duration / 1000;
}

bool Input::duration_estimated() const {
  return fmt_ != nullptr && duration_ms() >= 0 && fmt_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

bool Input::unbounded() const {
  if (fmt_ == nullptr || duration_ms() >= 0) return false;
  if (fmt_->ctx_flags & AVFMTCTX_UNSEEKABLE) return true;
  return fmt_->pb == nullptr || !(fmt_->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

bool Input::declares_end() const {
  static constexpr const char *kPlaylists[] = {"hls", "dash"};
  if (fmt_ == nullptr || fmt_->iformat == nullptr) return false;
  for (const char *name : kPlaylists)
    if (std::strcmp(fmt_->iformat->name, name) == 0) return true;
  return false;
}

int64_t Input::frame_ms(const AVFrame *frame, Kind kind) const {
  int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
  if (pts == AV_NOPTS_VALUE) return -1;
  int64_t us = av_rescale_q(pts, stream(kind)->time_base, AVRational{1, 1000000}) - start_us_;
  return us / 1000;
}

int64_t Input::frame_span_ms(const AVFrame *frame, Kind kind) {
  if (kind != kAudio || frame->sample_rate <= 0) return 0;
  return static_cast<int64_t>(frame->nb_samples) * 1000 / frame->sample_rate;
}

namespace {
// Packets one lane may hold while another's decoder is being filled: far more than any
// interleaving or decoder delay needs, and a bound when one kind's stream stops.
constexpr size_t kMaxQueuedPackets = 512;
}  // namespace

int Input::next_frame(AVFrame *frame, Kind *kind, const Kind *only) {
  for (;;) {
    int best = -1;
    int64_t best_ms = 0;
    bool waiting = false;  // a lane could not decode without reading too far ahead
    for (int k = 0; k < kKinds; k++) {
      Lane &lane = lane_[k];
      if (!has(Kind(k)) || lane.drained || (only != nullptr && *only != Kind(k))) continue;
      if (!lane.has_next) {
        int r = fill(Kind(k));
        if (r == AVERROR(EAGAIN)) waiting = true;
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) continue;
        if (r < 0) return r;
      }
      int64_t ms = frame_ms(lane.next.get(), Kind(k));
      if (best < 0 || ms < best_ms) {
        best = k;
        best_ms = ms;
      }
    }
    if (best >= 0) {
      av_frame_move_ref(frame, lane_[best].next.get());
      lane_[best].has_next = false;
      *kind = Kind(best);
      return 0;
    }
    if (!waiting) return AVERROR_EOF;
    // Every lane with frames to come waits for packets that only reading on would bring.
    int r = read_packet();
    if (r < 0 && r != AVERROR_EOF) return r;
  }
}

int Input::fill(Kind kind) {
  Lane &lane = lane_[kind];
  for (;;) {
    int r = avcodec_receive_frame(lane.codec.get(), lane.next.get());
    if (r == 0 && lane.drop_before_ms >= 0) {
      // A stream switched to is decoded from a point at or before where the stream given
      // up got to: what comes before that was played already.
      const int64_t ms = frame_ms(lane.next.get(), kind);
      const bool before =
          kind == kVideo ? ms < lane.drop_before_ms : ms + frame_span_ms(lane.next.get(), kind) <= lane.drop_before_ms;
      if (ms >= 0 && before) {
        av_frame_unref(lane.next.get());
        continue;
      }
      lane.drop_before_ms = -1;
    }
    if (r == 0) {
      lane.has_next = true;
      return 0;
    }
    if (r == AVERROR_EOF && switch_due(lane)) {
      if ((r = take_incoming(kind)) < 0) return r;
      continue;
    }
    if (r == AVERROR_EOF) {
      lane.drained = true;
      return r;
    }
    if (r != AVERROR(EAGAIN)) return r;
    if (!lane.packets.empty()) {
      send_packet(kind);
    } else if (switch_due(lane)) {
      // The stream given up has stopped: its decoder gives back what it holds.
      if (lane.flushed) {
        if ((r = take_incoming(kind)) < 0) return r;
      } else {
        (void)avcodec_send_packet(lane.codec.get(), nullptr);
        lane.flushed = true;
      }
    } else if (input_eof_) {
      if (lane.flushed) return AVERROR_EOF;  // a decoder that never drains ends here
      (void)avcodec_send_packet(lane.codec.get(), nullptr);
      lane.flushed = true;
    } else if (queue_full()) {
      return AVERROR(EAGAIN);
    } else if ((r = read_packet()) < 0 && r != AVERROR_EOF) {
      return r;
    }
  }
}

void Input::start_reading(const ReadAhead &config, Control *io, const std::atomic<int64_t> *position) {
  // Every video and audio stream is read, so that another one selected later has its
  // packets from where the playback is; the lanes keep those of the streams that play.
  // Subtitle packets go to the sink, which keeps every subtitle stream's cues.
  std::vector<int> streams, sparse;
  for (unsigned i = 0; i < fmt_->nb_streams; i++) {
    AVMediaType type = fmt_->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) streams.push_back(int(i));
    if (type == AVMEDIA_TYPE_SUBTITLE && sink_ != nullptr) sparse.push_back(int(i));
  }
  seekable_ = (fmt_->ctx_flags & AVFMTCTX_UNSEEKABLE) == 0;
  // From here on a source that fails fails the playing (ffmpeg/source_failure.h).
  failure_.arm(fmt_->pb);
  ReadAhead watched = config;
  watched.failure = &failure_;
  reading_ = true;
  read_config_ = config;
  read_io_ = io;
  read_position_ = position;
  reader_.start(fmt_.get(), std::move(streams), start_us_, watched, io, position, sparse);
}

void Input::send_packet(Kind kind) {
  Lane &lane = lane_[kind];
  const AVPacket *pkt = lane.packets.front().get();
  if (kind == kVideo) {
    // A picture before the target of a seek that no other picture refers to would be
    // decoded only to be dropped. Only a presentation stamp tells (a decode stamp comes
    // earlier); the decoder takes the setting with the packet, also on frame threads.
    bool before = skip_before_ms_ >= 0 && pkt->pts != AV_NOPTS_VALUE && packet_ms(pkt) < skip_before_ms_;
    lane.codec->skip_frame = before ? std::max(lane.skip, AVDISCARD_NONREF) : lane.skip;
  }
  // Damaged packets are skipped; the decoder resynchronises on the next ones.
  (void)avcodec_send_packet(lane.codec.get(), pkt);
  lane.packets.pop_front();
}

int Input::read_packet() {
  if (input_eof_) return AVERROR_EOF;
  PacketPtr pkt;
  int r = reader_.pop(&pkt);
  // A fault the open guard found stopped the input: what the demuxer made of that (an end,
  // an exit) is the guard's error.
  if (r < 0 && r != kInputStarved && guard_.tripped()) return guard_.failure().code;
  // An input that failed ends here: what was read before it is decoded to the end, and
  // error() tells why it ended.
  if (r < 0 && r != kInputStarved && r != AVERROR_EOF && r != AVERROR_EXIT) {
    input_error_ = r;
    r = AVERROR_EOF;
  }
  if (r == AVERROR_EOF) input_eof_ = true;
  if (r < 0) return r;
  // A packet of a stream that does not play goes to the sink (subtitles), else is dropped.
  if (!take_packet(pkt) && sink_ != nullptr) sink_->take(pkt.get());
  return 0;
}

bool Input::take_packet(PacketPtr &pkt) {
  for (int k = 0; k < kKinds; k++) {
    Lane &lane = lane_[k];
    if (lane.codec == nullptr) continue;
    if (pkt->stream_index == lane.switch_to) {
      // The stream taken may start further back than the one given up was read (an HLS
      // variant from the segment the demuxer was in) or further on; pictures cannot be
      // decoded before a key frame. Its decoding starts at its latest point that decodes
      // on its own at or before where the stream given up got to, or at its first one
      // after, so that it takes over there without a hole.
      const bool sync = k != kVideo || (pkt->flags & AV_PKT_FLAG_KEY) != 0;
      if (sync && packet_ms(pkt.get()) <= lane.read_end_ms) lane.incoming.clear();
      if (lane.incoming.empty() && !sync) return false;
      lane.incoming.push_back(std::move(pkt));
      return true;
    }
    if (pkt->stream_index == lane.index) {
      lane.read_end_ms = std::max(lane.read_end_ms, packet_end_ms(pkt.get()));
      lane.packets.push_back(std::move(pkt));
      return true;
    }
  }
  return false;
}

// A key frame's search reads on through what the reader has not read yet: it waits
// for it, as a seek waits for its input, until the input ends, fails or is aborted.
int Input::read_packet_waiting() {
  for (;;) {
    int r = read_packet();
    if (r != kInputStarved) return r;
    if (abort_->load()) return AVERROR_EXIT;
    (void)reader_.wait(1, std::chrono::milliseconds(50));
  }
}

bool Input::queue_full() const {
  for (const Lane &lane : lane_)
    if (lane.packets.size() >= kMaxQueuedPackets) return true;
  return false;
}

void Input::flush_all() {
  // A switch at the read point still to come: after a jump the stream taken plays from
  // the landing on.
  for (int k = 0; k < kKinds; k++) {
    Lane &lane = lane_[k];
    if (lane.codec == nullptr || lane.switch_to < 0) continue;
    const int to = std::exchange(lane.switch_to, -1);
    lane.incoming.clear();
    (void)open_lane(Kind(k), to, switch_options_);  // failing, the stream that played stays
  }
  for (Lane &lane : lane_) {
    if (lane.codec != nullptr) avcodec_flush_buffers(lane.codec.get());
    if (lane.next != nullptr) av_frame_unref(lane.next.get());
    lane.packets.clear();
    lane.read_end_ms = lane.drop_before_ms = -1;
    lane.has_next = lane.flushed = lane.drained = false;
  }
  input_eof_ = false;
  input_error_ = 0;
}

void Input::close() {
  close_demuxer();
  live_.leave();  // a handle kept after shutdown takes no share of the cores
}

void Input::close_demuxer() {
  stop_reading();  // the demuxer is the reader's until it is joined
  reading_ = false;
  failure_.release();
  for (Lane &lane : lane_) {
    lane.packets.clear();
    lane.incoming.clear();
    lane.switch_to = -1;
    lane.next.reset();
    lane.codec.reset();
    lane.index = -1;
    lane.has_next = false;
  }
  fmt_.reset();
  input_eof_ = false;
  input_error_ = 0;
}

void Input::discard_streams(const std::vector<bool> &discard) {
  for (size_t i = 0; i < discard.size() && i < fmt_->nb_streams; i++)
    fmt_->streams[i]->discard = discard[i] ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
}

void Input::switch_streams(std::vector<bool> discard, int64_t ms) {
  int64_t ts = av_rescale(ms, AV_TIME_BASE, 1000) + start_us_;
  reader_.switch_streams(std::move(discard), ts);  // carried out on the reader's thread
  flush_all();
}

int Input::seek(int64_t ms) {
  int r = seek_to(ms);
  skip_before_ms_ = ms;
  return r;
}

int Input::seek_to(int64_t ms) {
  int64_t ts = av_rescale(ms, AV_TIME_BASE, 1000) + start_us_;
  reader_.seek(INT64_MIN, ts, ts);  // carried out on the reader's thread, before it reads on
  flush_all();
  return 0;
}

// A demuxer with an index of key frames (MP4, MKV) lands on one; one without (MPEG-TS)
// lands near the target, maybe inside a group of pictures, so the key frame is found in
// the packets read from there, and for one before the target from further back if need be.
int Input::seek_key(int64_t ms, bool after, int64_t *key_ms) {
  *key_ms = ms;
  skip_before_ms_ = -1;  // every picture from the key frame on is shown
  if (after && has(kVideo)) {
    int64_t ts = av_rescale(ms, AV_TIME_BASE, 1000) + start_us_;
    reader_.seek(ts, ts, INT64_MAX);  // carried out on the reader's thread, before it reads on
    flush_all();
    int64_t key = first_key_from(ms);
    if (key >= 0) {
      *key_ms = key;
      return 0;
    }
    // No key frame follows: the last one before.
  }
  for (int64_t back = 0;; back = back == 0 ? 1000 : back * 2) {
    int64_t from = std::max<int64_t>(0, ms - back);
    int r = seek_to(from);
    if (r < 0 || !has(kVideo)) return r;
    int64_t key = last_key_up_to(ms);
    if (key >= 0) {
      *key_ms = key;
      return 0;
    }
    if (from == 0) break;
  }
  // A demuxer without an index may land past the first key frame even for the start:
  // the start of the file is the start of the media.
  if (!(fmt_->iformat->flags & AVFMT_NO_BYTE_SEEK)) {
    reader_.seek_to_byte(0);
    flush_all();
    int64_t key = last_key_up_to(ms);
    if (key >= 0) *key_ms = key;
  }
  return 0;  // without a key frame before the target: from where the input is, exactly
}

int64_t Input::packet_ms(const AVPacket *pkt) const {
  int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  if (ts == AV_NOPTS_VALUE) return -1;
  return (av_rescale_q(ts, fmt_->streams[pkt->stream_index]->time_base, AVRational{1, 1000000}) - start_us_) / 1000;
}

int64_t Input::packet_end_ms(const AVPacket *pkt) const {
  int64_t ms = packet_ms(pkt);
  if (ms < 0 || pkt->duration <= 0) return ms;
  return ms + av_rescale_q(pkt->duration, fmt_->streams[pkt->stream_index]->time_base, AVRational{1, 1000});
}

int64_t Input::first_key_from(int64_t min_ms) {
  Lane &v = lane_[kVideo];
  for (;;) {
    while (!v.packets.empty()) {
      const AVPacket *p = v.packets.front().get();
      if ((p->flags & AV_PKT_FLAG_KEY) && packet_ms(p) >= min_ms) return packet_ms(p);
      v.packets.pop_front();
    }
    if (queue_full() || read_packet_waiting() < 0) return -1;
  }
}

int64_t Input::last_key_up_to(int64_t max_ms) {
  Lane &v = lane_[kVideo];
  int64_t best = -1;
  size_t best_at = 0;
  // Packet i of the lane, read on for as far as the queues have room; null past that.
  auto packet = [&](size_t i) -> const AVPacket * {
    while (i >= v.packets.size())
      if (queue_full() || read_packet_waiting() < 0) return nullptr;
    return v.packets[i].get();
  };
  for (size_t i = 0; const AVPacket *p = packet(i); i++) {
    if (!(p->flags & AV_PKT_FLAG_KEY)) continue;
    int64_t t = packet_ms(p);
    if (t > max_ms) break;
    if (t >= 0) {
      best = t;
      best_at = i;
    }
  }
  if (best >= 0) v.packets.erase(v.packets.begin(), v.packets.begin() + std::ptrdiff_t(best_at));
  return best;
}

}  // namespace dax::ff
