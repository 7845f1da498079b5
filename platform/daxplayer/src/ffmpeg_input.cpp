// Opening, decoding and seeking an input; see ffmpeg_input.h. The engine's thread only;
// the demuxer's reads and seeks run on the reader's thread once it started.
#include "ffmpeg_input.h"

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

// FFmpeg's interrupt: the engine's abort, or a read of the reader's that the input left
// silent for too long.
int Input::interrupted(void *opaque) {
  const Input *in = static_cast<const Input *>(opaque);
  return in->abort_->load() || in->reader_.overdue() ? 1 : 0;
}

int Input::open(const std::string &url, const Options &options) {
  AVDictionary *dict = nullptr;
  int r = to_dict(options, &dict);
  AVFormatContext *fmt = r < 0 ? nullptr : avformat_alloc_context();
  if (fmt == nullptr) {
    av_dict_free(&dict);
    return r < 0 ? r : AVERROR(ENOMEM);
  }
  fmt->interrupt_callback.callback = interrupted;
  fmt->interrupt_callback.opaque = this;
  // On failure avformat_open_input frees the context itself; what it leaves in the
  // dictionary are options nobody knew.
  r = avformat_open_input(&fmt, url.c_str(), nullptr, &dict);
  av_dict_free(&dict);
  if (r < 0) return r;
  fmt_.reset(fmt);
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
  CodecPtr ctx(avcodec_alloc_context3(dec));
  if (ctx == nullptr) return AVERROR(ENOMEM);
  AVStream *st = fmt_->streams[idx];
  int r = avcodec_parameters_to_context(ctx.get(), st->codecpar);
  if (r < 0) return r;
  ctx->pkt_timebase = st->time_base;
  // Frame and slice threads, as many as the machine has: a stream of one slice per
  // picture only speeds up with frame threads. They hold a few frames back, which the
  // drain at the end of input and the flush at a seek give back.
  ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  ctx->thread_count = 0;
  AVDictionary *dict = nullptr;
  if ((r = to_dict(options, &dict)) >= 0) r = avcodec_open2(ctx.get(), dec, &dict);
  av_dict_free(&dict);
  if (r < 0) return r;
  FramePtr next(av_frame_alloc());
  if (next == nullptr) return AVERROR(ENOMEM);
  lane_[kind].next = std::move(next);
  lane_[kind].codec = std::move(ctx);
  lane_[kind].index = idx;
  return 0;
}

int64_t Input::duration_ms() const {
  if (fmt_ == nullptr || fmt_->duration == AV_NOPTS_VALUE || fmt_->duration < 0) return -1;
  return fmt_->duration / 1000;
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

int Input::next_frame(AVFrame *frame, Kind *kind) {
  for (;;) {
    int best = -1;
    int64_t best_ms = 0;
    bool waiting = false;  // a lane could not decode without reading too far ahead
    for (int k = 0; k < kKinds; k++) {
      Lane &lane = lane_[k];
      if (!has(Kind(k)) || lane.drained || !lane.enabled.load()) continue;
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
    if (r == 0) {
      lane.has_next = true;
      return 0;
    }
    if (r == AVERROR_EOF) {
      lane.drained = true;
      return r;
    }
    if (r != AVERROR(EAGAIN)) return r;
    if (!lane.packets.empty()) {
      // Damaged packets are skipped; the decoder resynchronises on the next ones.
      (void)avcodec_send_packet(lane.codec.get(), lane.packets.front().get());
      lane.packets.pop_front();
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
  std::vector<int> streams;
  for (const Lane &lane : lane_)
    if (lane.codec != nullptr) streams.push_back(lane.index);
  reader_.start(fmt_.get(), std::move(streams), start_us_, config, io, position);
}

int Input::read_packet() {
  if (input_eof_) return AVERROR_EOF;
  PacketPtr pkt;
  int r = reader_.pop(&pkt);
  if (r == AVERROR_EOF) input_eof_ = true;
  if (r < 0) return r;
  for (Lane &lane : lane_) {
    if (lane.codec != nullptr && pkt->stream_index == lane.index && lane.enabled.load()) {
      lane.packets.push_back(std::move(pkt));
      break;
    }
  }
  return 0;
}

bool Input::queue_full() const {
  for (const Lane &lane : lane_)
    if (lane.packets.size() >= kMaxQueuedPackets) return true;
  return false;
}

void Input::flush_all() {
  for (Lane &lane : lane_) {
    if (lane.codec != nullptr) avcodec_flush_buffers(lane.codec.get());
    if (lane.next != nullptr) av_frame_unref(lane.next.get());
    lane.packets.clear();
    lane.has_next = lane.flushed = lane.drained = false;
  }
  input_eof_ = false;
}

int Input::seek(int64_t ms) {
  int64_t ts = av_rescale(ms, AV_TIME_BASE, 1000) + start_us_;
  reader_.seek(INT64_MIN, ts, ts);  // carried out on the reader's thread, before it reads on
  flush_all();
  return 0;
}

}  // namespace dax::ff
