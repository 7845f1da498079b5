// Reading an external subtitle file; see ffmpeg/subtitle_file.h. The loader's thread only.
#include "ffmpeg/subtitle_file.h"

#include "ffmpeg/fd_input.h"

namespace dax::ff {
namespace {

int interrupted(void *opaque) { return static_cast<const StopFlags *>(opaque)->raised() ? 1 : 0; }

int open_input(const std::string &url, const Options &options, const StopFlags *stop, FdIoPtr *fd_io, FormatPtr *out) {
  AVFormatContext *fmt = avformat_alloc_context();
  if (fmt == nullptr) return AVERROR(ENOMEM);
  fmt->interrupt_callback.callback = interrupted;
  fmt->interrupt_callback.opaque = const_cast<StopFlags *>(stop);
  int r = 0;
  if (is_fd_url(url)) {
    if ((r = open_fd_io(url, fd_io)) < 0) {
      avformat_free_context(fmt);
      return r;
    }
    fmt->pb = fd_io->get();
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  AVDictionary *dict = nullptr;
  for (const auto &opt : options)
    if ((r = av_dict_set(&dict, opt.first.c_str(), opt.second.c_str(), 0)) < 0) break;
  // On failure avformat_open_input frees the context itself.
  if (r >= 0) {
    r = avformat_open_input(&fmt, url.c_str(), nullptr, &dict);
  } else {
    avformat_free_context(fmt);
  }
  av_dict_free(&dict);
  if (r < 0) return r;
  out->reset(fmt);
  return 0;
}

}  // namespace

int load_subtitle_file(const std::string &url, const Options &options, const StopFlags *stop, SubtitleFile *out) {
  FdIoPtr fd_io;  // outlives the demuxer that reads through it
  FormatPtr fmt;
  int r = open_input(url, options, stop, &fd_io, &fmt);
  if (r < 0) return r;
  // A subtitle file holds one stream of text cues; a clip or a picture format is no such file.
  if (fmt->nb_streams != 1 || !is_text_subtitle(fmt->streams[0]->codecpar->codec_id)) return AVERROR_INVALIDDATA;
  AVStream *st = fmt->streams[0];
  CueDecoder decoder;
  if ((r = decoder.open(st->codecpar, st->time_base)) < 0) return r;
  out->codec = pack_ascii(avcodec_get_name(st->codecpar->codec_id));
  const AVDictionaryEntry *lang = av_dict_get(st->metadata, "language", nullptr, 0);
  out->language = lang != nullptr ? pack_ascii(lang->value) : 0;
  PacketPtr pkt(av_packet_alloc());
  if (pkt == nullptr) return AVERROR(ENOMEM);
  for (;;) {
    r = av_read_frame(fmt.get(), pkt.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) return r;
    // A cue the decoder refuses is left out; the others still show.
    (void)decoder.decode(pkt.get(), 0, &out->cues);
    av_packet_unref(pkt.get());
    if (out->cues.size() >= CueList::kMaxCues || out->cues.bytes() >= CueList::kMaxBytes) return AVERROR(E2BIG);
  }
  return out->cues.size() > 0 ? 0 : AVERROR_INVALIDDATA;
}

int read_subtitle_streams(const std::string &url, const Options &options, const StopFlags *stop, int64_t zero_us,
                          std::vector<CueList> *out) {
  FdIoPtr fd_io;
  FormatPtr fmt;
  int r = open_input(url, options, stop, &fd_io, &fmt);
  if (r < 0) return r;
  std::vector<CueDecoder> decoders(fmt->nb_streams);
  out->assign(fmt->nb_streams, CueList());
  bool any = false;
  for (unsigned i = 0; i < fmt->nb_streams; i++) {
    AVStream *st = fmt->streams[i];
    // A stream that is not a text subtitle is dropped by the demuxer.
    bool text = st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE && decoders[i].open(st->codecpar, st->time_base) == 0;
    st->discard = text ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    any = any || text;
  }
  if (!any) return 0;
  PacketPtr pkt(av_packet_alloc());
  if (pkt == nullptr) return AVERROR(ENOMEM);
  for (;;) {
    r = av_read_frame(fmt.get(), pkt.get());
    if (r == AVERROR_EOF) return 0;
    if (r < 0) return r;
    unsigned i = unsigned(pkt->stream_index);
    // A cue the decoder refuses is left out, as on the playing path.
    if (i < decoders.size() && decoders[i].is_open()) (void)decoders[i].decode(pkt.get(), zero_us, &(*out)[i]);
    av_packet_unref(pkt.get());
  }
}

bool is_local_url(const std::string &url) {
  return url.find("://") == std::string::npos || url.rfind("file:", 0) == 0 || is_fd_url(url);
}

}  // namespace dax::ff
