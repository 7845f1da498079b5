// The streams of a playback: what each one is (described once, before prepared, for the
// stream properties and the codec texts), which of them play, and switching them.
//
// Threads: set_stream_selected and the queries run on the script thread and read only the
// published record and the atomics requested_/selected_; apply_selection runs on the
// engine's thread, woken by the controls, and is the only one to change the input's
// streams. A switch re-reads the input from the position, so that the stream taken plays
// in step with the others from where playing was.
#include <cmath>

#include "ffmpeg/cues.h"
#include "ffmpeg/meta.h"
#include "ffmpeg/playback.h"
#include "daxplayer_props.h"

namespace dax::ff {
namespace {

int type_of(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return DAXP_MEDIA_TYPE_VID;
    case AVMEDIA_TYPE_AUDIO:
      return DAXP_MEDIA_TYPE_AUD;
    case AVMEDIA_TYPE_SUBTITLE:
      return DAXP_MEDIA_TYPE_SUBTITLE;
    default:
      return -1;
  }
}

// The kind of stream the engine plays for a type, or -1: subtitles have tracks of their
// own (ffmpeg/subtitles.h).
int kind_of(int type) { return type == DAXP_MEDIA_TYPE_VID ? kVideo : type == DAXP_MEDIA_TYPE_AUD ? kAudio : -1; }

// The tag's first 8 bytes, the first in the lowest byte; stops at a byte outside ASCII.
int64_t language_of(const AVStream *st) {
  const AVDictionaryEntry *e = av_dict_get(st->metadata, "language", nullptr, 0);
  uint64_t packed = 0;
  for (int i = 0; e != nullptr && i < 8 && e->value[i] > 0 && e->value[i] < 0x7f; i++)
    packed |= uint64_t(uint8_t(e->value[i])) << (8 * i);
  return int64_t(packed);
}

int64_t frame_rate_of(const AVStream *st) {
  AVRational r = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
  if (r.num <= 0 || r.den <= 0) return 0;
  return int64_t(std::llround(1000.0 * r.num / r.den));
}

}  // namespace

bool is_cover(const AVStream *st) { return st != nullptr && (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

StreamInfo describe_stream(const AVStream *st) {
  const AVCodecParameters *par = st->codecpar;
  StreamInfo s;
  s.type = type_of(par->codec_type);
  s.bitrate = std::max<int64_t>(0, par->bit_rate);
  s.language = language_of(st);
  s.codec = pack_ascii(avcodec_get_name(par->codec_id));
  if (s.type == DAXP_MEDIA_TYPE_VID) {
    s.width = std::max(0, par->width);
    s.height = std::max(0, par->height);
    s.frame_rate = frame_rate_of(st);
    s.codec_info = video_codec_info(st);
    // A cover (an MP3's APIC, an M4A's covr) is one still, no moving picture: it says so,
    // and has no rate.
    if (is_cover(st)) {
      s.frame_rate = 0;
      s.codec_info += s.codec_info.empty() ? "cover picture" : ", cover picture";
    }
  } else if (s.type == DAXP_MEDIA_TYPE_AUD) {
    s.sample_rate = std::max(0, par->sample_rate);
    s.channels = std::max(0, par->ch_layout.nb_channels);
    s.codec_info = audio_codec_info(st);
  }
  return s;
}

int Playback::set_stream_selected(int stream, bool selected) {
  const Published *pub = published_.load();
  if (pub == nullptr || stream < 0) return AVERROR(EINVAL);
  // Subtitle tracks: the input's and the external files' (numbered after the streams).
  if (size_t(stream) >= pub->streams.size() || pub->streams[stream].type == DAXP_MEDIA_TYPE_SUBTITLE) {
    int r = subs_.request(stream, selected);
    if (r == 0) control_->reselect();
    return r;
  }
  int kind = kind_of(pub->streams[stream].type);
  if (kind < 0) return AVERROR(ENOSYS);
  if (selected) {
    requested_[kind].store(stream);
  } else {
    // Only the stream asked for is given up: deselecting the one a switch replaces is done.
    int expected = stream;
    (void)requested_[kind].compare_exchange_strong(expected, -1);  // another asked for stays
  }
  control_->reselect();
  return 0;
}

void Playback::apply_selection() {
  subs_.show(position_ms_.load());      // the subtitle track asked for, from where playing is
  const bool variant = take_variant();  // a new variant asks for its streams
  // A variant of the engine's own master: the input opens on it anew, and plays from the
  // position as after a seek.
  const bool reopen = variant && switch_entry_ >= 0;
  if (reopen && reopen_variant(switch_entry_) < 0) return;
  // A live input cannot re-read from the position: the new variant's streams take over
  // where the reader got to, and playing goes on through what was read of the old one.
  const bool at_read_point = variant && !reopen && !input_.seekable();
  bool changed = variant;
  for (int k = 0; k < kKinds; k++) {
    Kind kind = Kind(k);
    int want = requested_[k].load();
    if (want == input_.target_index(kind)) continue;
    // A decoder that cannot open leaves the stream that plays, which selected_ goes on telling.
    int r = at_read_point ? input_.switch_at_read_point(kind, want, codec_options_)
                          : input_.select_stream(kind, want, codec_options_);
    if (r < 0) continue;
    changed = true;
    selected_[k].store(input_.target_index(kind));
  }
  if (at_read_point) {
    input_.change_discard(std::move(switch_discard_));
    return;
  }
  if (!changed) return;
  fetched_.clear();
  audio_out_.flush();  // the audio of the stream given up
  // A seek's first frames still to show are those of the kinds that still play.
  const bool plays[kKinds] = {input_.has(kVideo), input_.has(kAudio)};
  if (!seek_.keep_kinds(plays)) complete_seek();
  if (!variant || reopen) {
    restart(position_ms_.load());
    return;
  }
  held_.clear();
  input_.switch_streams(std::move(switch_discard_), position_ms_.load());
  resume_at(position_ms_.load());
}

bool Playback::stream_property(int id, int cursor, int64_t *value) const {
  const Published *pub = published_.load();
  switch (id) {
    case DAXP_PROP_STREAM_COUNT:
      *value = pub == nullptr ? 0 : int64_t(pub->streams.size()) + subs_.external_count();
      return true;
    case DAXP_PROP_SELECTED_VIDEO:
      *value = pub == nullptr ? -1 : selected_[kVideo].load();
      return true;
    case DAXP_PROP_SELECTED_AUDIO:
      *value = pub == nullptr ? -1 : selected_[kAudio].load();
      return true;
    case DAXP_PROP_SELECTED_SUBTITLE:
      *value = pub == nullptr ? -1 : subs_.selected();
      return true;
    default:
      break;
  }
  // The per-stream properties: with no stream at the cursor, type -1 and 0 for the rest.
  static const struct {
    int id;
    int64_t StreamInfo::*field;
  } kPerStream[] = {
      {DAXP_PROP_STREAM_WIDTH, &StreamInfo::width},
      {DAXP_PROP_STREAM_HEIGHT, &StreamInfo::height},
      {DAXP_PROP_STREAM_SAMPLE_RATE, &StreamInfo::sample_rate},
      {DAXP_PROP_STREAM_CHANNELS, &StreamInfo::channels},
      {DAXP_PROP_STREAM_BITRATE, &StreamInfo::bitrate},
      {DAXP_PROP_STREAM_FRAME_RATE, &StreamInfo::frame_rate},
      {DAXP_PROP_STREAM_LANGUAGE, &StreamInfo::language},
      {DAXP_PROP_STREAM_CODEC, &StreamInfo::codec},
  };
  // Past the input's streams, the external subtitle files' tracks.
  StreamInfo external;
  if (pub != nullptr && cursor >= 0 && size_t(cursor) >= pub->streams.size() &&
      subs_.external_info(cursor - int(pub->streams.size()), &external.language, &external.codec))
    external.type = DAXP_MEDIA_TYPE_SUBTITLE;
  const StreamInfo *s = pub != nullptr && cursor >= 0 && size_t(cursor) < pub->streams.size() ? &pub->streams[cursor]
                        : external.type == DAXP_MEDIA_TYPE_SUBTITLE                           ? &external
                                                                                              : nullptr;
  if (id == DAXP_PROP_STREAM_TYPE) {
    *value = s == nullptr ? -1 : s->type;
    return true;
  }
  for (const auto &p : kPerStream) {
    if (p.id != id) continue;
    *value = s == nullptr ? 0 : s->*p.field;
    return true;
  }
  return false;
}

const char *Playback::codec_info(Kind kind, int cursor) const {
  const Published *pub = published_.load();
  if (pub == nullptr) return nullptr;
  int index = cursor >= 0 ? cursor : selected_[kind].load();
  if (index < 0 || size_t(index) >= pub->streams.size()) return nullptr;
  const StreamInfo &s = pub->streams[index];
  if (kind_of(s.type) != kind || s.codec_info.empty()) return nullptr;
  return s.codec_info.c_str();
}

}  // namespace dax::ff
