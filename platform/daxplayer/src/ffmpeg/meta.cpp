// Each key of a stream's node comes from one getter; the table says which streams have it.
// Runs on the engine's thread while preparing; see ffmpeg/meta.h.
#include "ffmpeg/meta.h"

#include <string>
#include <vector>

namespace dax::ff {
namespace {

// Turns what FFmpeg knows of an opened input into a tree of text values, and a stream's codec into
// one line of text. A getter reads one property from a Source and returns false for an unknown
// one, leaving its output untouched. build_meta runs the table of getters over each stream, so an
// unknown property leaves no key in the node. The two codec texts call some of the same getters
// directly, turn a false into an empty part and let join drop it. Nothing is kept between calls.
struct Source {
  AVFormatContext *fmt;
  AVStream *st;
  const AVCodecParameters *par() const { return st->codecpar; }
};

// Returns false when the stream has no value for the key.
using Getter = bool (*)(const Source &s, std::string *out);

bool put_text(const char *text, std::string *out) {
  if (text == nullptr || text[0] == '\0') return false;
  *out = text;
  return true;
}

bool put_positive(int64_t v, std::string *out) {
  // Zero is how FFmpeg leaves a bit rate, size or sample rate it does not know, so it counts as no
  // value instead of being shown as "0".
  if (v <= 0) return false;
  *out = std::to_string(v);
  return true;
}

bool get_type(const Source &s, std::string *out) {
  return put_text(av_get_media_type_string(s.par()->codec_type), out);
}
bool get_language(const Source &s, std::string *out) {
  const AVDictionaryEntry *e = av_dict_get(s.st->metadata, "language", nullptr, 0);
  return e != nullptr && put_text(e->value, out);
}
bool get_codec_name(const Source &s, std::string *out) {
  // avcodec_get_name never returns null: for this id it gives the text "none", which would pass
  // put_text as a real codec name.
  if (s.par()->codec_id == AV_CODEC_ID_NONE) return false;
  return put_text(avcodec_get_name(s.par()->codec_id), out);
}
bool get_codec_long_name(const Source &s, std::string *out) {
  const AVCodecDescriptor *d = avcodec_descriptor_get(s.par()->codec_id);
  return d != nullptr && put_text(d->long_name, out);
}
bool get_profile(const Source &s, std::string *out) {
  // The name is null when the codec has no name for its profile number; the number itself may
  // still come out through get_profile_id.
  return put_text(avcodec_profile_name(s.par()->codec_id, s.par()->profile), out);
}
bool get_profile_id(const Source &s, std::string *out) {
  // Tested against the marker and not for being positive, since 0 is a real profile number for
  // some codecs.
  if (s.par()->profile == FF_PROFILE_UNKNOWN) return false;
  *out = std::to_string(s.par()->profile);
  return true;
}
bool get_level(const Source &s, std::string *out) {
  if (s.par()->level == FF_LEVEL_UNKNOWN) return false;
  *out = std::to_string(s.par()->level);
  return true;
}
// `format` holds a pixel format for video and a sample format for audio, so this getter and
// get_sample_format make sense only on a stream of their own type. The table's `only` column sees
// to that; a direct caller must do so itself.
bool get_pixel_format(const Source &s, std::string *out) {
  return put_text(av_get_pix_fmt_name(static_cast<AVPixelFormat>(s.par()->format)), out);
}
bool get_sample_format(const Source &s, std::string *out) {
  return put_text(av_get_sample_fmt_name(static_cast<AVSampleFormat>(s.par()->format)), out);
}
bool get_bitrate(const Source &s, std::string *out) { return put_positive(s.par()->bit_rate, out); }
bool get_width(const Source &s, std::string *out) { return put_positive(s.par()->width, out); }
bool get_height(const Source &s, std::string *out) { return put_positive(s.par()->height, out); }

// A rational is known when both parts are positive; num and den are put together.
bool rational_part(AVRational r, bool num, std::string *out) {
  // 30000/1001 gives "30000" and "1001"; 0/1, FFmpeg's usual unknown, gives neither, so a node
  // never holds one half of a ratio.
  if (r.num <= 0 || r.den <= 0) return false;
  *out = std::to_string(num ? r.num : r.den);
  return true;
}
bool get_fps_num(const Source &s, std::string *out) { return rational_part(s.st->avg_frame_rate, true, out); }
bool get_fps_den(const Source &s, std::string *out) { return rational_part(s.st->avg_frame_rate, false, out); }
bool get_tbr_num(const Source &s, std::string *out) { return rational_part(s.st->r_frame_rate, true, out); }
bool get_tbr_den(const Source &s, std::string *out) { return rational_part(s.st->r_frame_rate, false, out); }
// The guess weighs the stream's own ratio against that of its codec parameters; with neither known
// it is 0/1, which rational_part turns down.
AVRational sar_of(const Source &s) { return av_guess_sample_aspect_ratio(s.fmt, s.st, nullptr); }
bool get_sar_num(const Source &s, std::string *out) { return rational_part(sar_of(s), true, out); }
bool get_sar_den(const Source &s, std::string *out) { return rational_part(sar_of(s), false, out); }
bool get_sample_rate(const Source &s, std::string *out) { return put_positive(s.par()->sample_rate, out); }
bool get_channels(const Source &s, std::string *out) { return put_positive(s.par()->ch_layout.nb_channels, out); }
bool get_channel_layout(const Source &s, std::string *out) {
  if (s.par()->ch_layout.nb_channels <= 0) return false;
  char buf[128];
  // The result is the length the full text needs, or a negative error. A description too long for
  // the buffer is cut but still terminated, and is used as cut.
  if (av_channel_layout_describe(&s.par()->ch_layout, buf, sizeof buf) <= 0) return false;
  return put_text(buf, out);
}

// AVMEDIA_TYPE_UNKNOWN in `only`: every stream.
struct KeyRow {
  const char *key;
  AVMediaType only;
  Getter get;
};

// A new key needs a getter and a row here; build_meta picks it up without a change.
constexpr KeyRow kStreamKeys[] = {
    {"type", AVMEDIA_TYPE_UNKNOWN, get_type},
    {"language", AVMEDIA_TYPE_UNKNOWN, get_language},
    {"codec_name", AVMEDIA_TYPE_UNKNOWN, get_codec_name},
    {"codec_profile", AVMEDIA_TYPE_UNKNOWN, get_profile},
    {"codec_level", AVMEDIA_TYPE_UNKNOWN, get_level},
    {"codec_long_name", AVMEDIA_TYPE_UNKNOWN, get_codec_long_name},
    {"codec_pixel_format", AVMEDIA_TYPE_VIDEO, get_pixel_format},
    {"bitrate", AVMEDIA_TYPE_UNKNOWN, get_bitrate},
    {"codec_profile_id", AVMEDIA_TYPE_UNKNOWN, get_profile_id},
    {"width", AVMEDIA_TYPE_VIDEO, get_width},
    {"height", AVMEDIA_TYPE_VIDEO, get_height},
    {"fps_num", AVMEDIA_TYPE_VIDEO, get_fps_num},
    {"fps_den", AVMEDIA_TYPE_VIDEO, get_fps_den},
    {"tbr_num", AVMEDIA_TYPE_VIDEO, get_tbr_num},
    {"tbr_den", AVMEDIA_TYPE_VIDEO, get_tbr_den},
    {"sar_num", AVMEDIA_TYPE_VIDEO, get_sar_num},
    {"sar_den", AVMEDIA_TYPE_VIDEO, get_sar_den},
    {"sample_rate", AVMEDIA_TYPE_AUDIO, get_sample_rate},
    {"channel_layout", AVMEDIA_TYPE_AUDIO, get_channel_layout},
    {"channels", AVMEDIA_TYPE_AUDIO, get_channels},
    {"sample_format", AVMEDIA_TYPE_AUDIO, get_sample_format},
};

std::string join(const std::vector<std::string> &parts) {
  std::string s;
  for (const std::string &p : parts) {
    // Skipped before the separator is added: "h264", "" and "yuv420p" give "h264, yuv420p", with
    // no doubled comma.
    if (p.empty()) continue;
    if (!s.empty()) s += ", ";
    s += p;
  }
  return s;
}

std::string value_or_empty(Getter get, const Source &s) {
  std::string v;
  return get(s, &v) ? v : std::string();
}

}  // namespace

std::unique_ptr<TavMediaMeta> build_meta(AVFormatContext *fmt) {
  auto root = std::make_unique<TavMediaMeta>();
  if (fmt->iformat != nullptr && fmt->iformat->name != nullptr) root->values["format"] = fmt->iformat->name;
  // FFmpeg counts the duration in microseconds; the division drops the remainder, so 1500999
  // becomes "1500".
  if (fmt->duration != AV_NOPTS_VALUE) root->values["duration_ms"] = std::to_string(fmt->duration / 1000);
  if (fmt->bit_rate > 0) root->values["bitrate"] = std::to_string(fmt->bit_rate);
  for (unsigned i = 0; i < fmt->nb_streams; i++) {
    Source s{fmt, fmt->streams[i]};
    auto node = std::make_unique<TavMediaMeta>();
    for (const KeyRow &row : kStreamKeys) {
      if (row.only != AVMEDIA_TYPE_UNKNOWN && row.only != s.par()->codec_type) continue;
      std::string v;
      if (row.get(s, &v)) node->values[row.key] = v;
    }
    // Added even when no getter had a value, as child i must stay stream i.
    root->children.push_back(std::move(node));
  }
  return root;
}

std::string video_codec_info(const AVStream *st) {
  // There is no format context here, so a getter that reads `fmt`, as those of the sample aspect
  // ratio do through sar_of, does not belong in this list. The cast only fits Source's field: the
  // getters used write nothing to the stream.
  Source s{nullptr, const_cast<AVStream *>(st)};
  return join({value_or_empty(get_codec_name, s), value_or_empty(get_profile, s), value_or_empty(get_pixel_format, s)});
}

std::string audio_codec_info(const AVStream *st) {
  Source s{nullptr, const_cast<AVStream *>(st)};
  std::string rate = value_or_empty(get_sample_rate, s);
  // The unit is added only to a known rate; otherwise a lone " Hz" would count as a part in join.
  if (!rate.empty()) rate += " Hz";
  return join(
      {value_or_empty(get_codec_name, s), value_or_empty(get_profile, s), rate, value_or_empty(get_channel_layout, s)});
}

}  // namespace dax::ff
