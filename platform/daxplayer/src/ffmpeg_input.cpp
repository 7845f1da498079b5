// Opening, reading and seeking an input; see ffmpeg_input.h. The engine's thread only.
#include "ffmpeg_input.h"

namespace dax::ff {

namespace {
constexpr AVMediaType kMediaType[kKinds] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO};
}

Input::Input(const std::atomic<bool> *abort) : abort_(abort), pkt_(av_packet_alloc()) {}

int Input::interrupted(void *opaque) { return static_cast<const std::atomic<bool> *>(opaque)->load() ? 1 : 0; }

int Input::open(const std::string &url) {
  if (pkt_ == nullptr) return AVERROR(ENOMEM);
  AVFormatContext *fmt = avformat_alloc_context();
  if (fmt == nullptr) return AVERROR(ENOMEM);
  fmt->interrupt_callback.callback = interrupted;
  fmt->interrupt_callback.opaque = const_cast<std::atomic<bool> *>(abort_);
  // On failure avformat_open_input frees the context itself.
  int r = avformat_open_input(&fmt, url.c_str(), nullptr, nullptr);
  if (r < 0) return r;
  fmt_.reset(fmt);
  return 0;
}

int Input::find_stream_info() {
  int r = avformat_find_stream_info(fmt_.get(), nullptr);
  if (r < 0) return r;
  start_us_ = fmt_->start_time != AV_NOPTS_VALUE ? fmt_->start_time : 0;
  return 0;
}

int Input::open_decoder(Kind kind) {
  const AVCodec *dec = nullptr;
  int related = kind == kAudio ? index_[kVideo] : -1;
  int idx = av_find_best_stream(fmt_.get(), kMediaType[kind], -1, related, &dec, 0);
  if (idx < 0) return idx;
  CodecPtr ctx(avcodec_alloc_context3(dec));
  if (ctx == nullptr) return AVERROR(ENOMEM);
  AVStream *st = fmt_->streams[idx];
  int r = avcodec_parameters_to_context(ctx.get(), st->codecpar);
  if (r < 0) return r;
  ctx->pkt_timebase = st->time_base;
  // Slice threads only: frame threads would hold frames back and blur seek starts.
  ctx->thread_type = FF_THREAD_SLICE;
  ctx->thread_count = 0;
  if ((r = avcodec_open2(ctx.get(), dec, nullptr)) < 0) return r;
  codec_[kind] = std::move(ctx);
  index_[kind] = idx;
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

int Input::next_frame(AVFrame *frame, Kind *kind) {
  for (;;) {
    bool all_drained = true;
    for (int k = 0; k < kKinds; k++) {
      if (!has(static_cast<Kind>(k)) || drained_[k]) continue;
      int r = avcodec_receive_frame(codec_[k].get(), frame);
      if (r == 0) {
        *kind = static_cast<Kind>(k);
        return 0;
      }
      if (r == AVERROR_EOF) {
        drained_[k] = true;
        continue;
      }
      all_drained = false;
      if (r != AVERROR(EAGAIN)) return r;
    }
    if (all_drained) return AVERROR_EOF;
    if (input_eof_) return AVERROR_EOF;  // every decoder had its flush; nothing else can come

    int r = av_read_frame(fmt_.get(), pkt_.get());
    if (r == AVERROR(EAGAIN)) continue;
    if (r == AVERROR_EOF || (r < 0 && !abort_->load() && avio_feof(fmt_->pb))) {
      input_eof_ = true;
      for (int k = 0; k < kKinds; k++)
        if (has(static_cast<Kind>(k))) avcodec_send_packet(codec_[k].get(), nullptr);
      continue;
    }
    if (r < 0) return r;
    for (int k = 0; k < kKinds; k++) {
      if (has(static_cast<Kind>(k)) && pkt_->stream_index == index_[k] && enabled_[k].load()) {
        // Damaged packets are skipped; the decoder resynchronises on the next ones.
        avcodec_send_packet(codec_[k].get(), pkt_.get());
      }
    }
    av_packet_unref(pkt_.get());
  }
}

void Input::flush_all() {
  for (int k = 0; k < kKinds; k++) {
    if (has(static_cast<Kind>(k))) avcodec_flush_buffers(codec_[k].get());
    drained_[k] = false;
  }
  input_eof_ = false;
}

int Input::seek(int64_t ms) {
  int64_t ts = av_rescale(ms, AV_TIME_BASE, 1000) + start_us_;
  int r = avformat_seek_file(fmt_.get(), -1, INT64_MIN, ts, ts, 0);
  if (r < 0) r = av_seek_frame(fmt_.get(), -1, ts, AVSEEK_FLAG_BACKWARD);
  flush_all();
  return r < 0 ? r : 0;
}

}  // namespace dax::ff
