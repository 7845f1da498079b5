// Handing pictures to the surface; see ffmpeg/video_out.h. The engine's thread only.
#include "ffmpeg/video_out.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace dax::ff {
namespace {

// A decoded format the window takes as it is: the window's format and the range its
// samples span.
struct Native {
  AVPixelFormat av;
  int window;
  bool full_range;
};
constexpr Native kNative[] = {
    {AV_PIX_FMT_YUV420P, NATIVE_WINDOW_FORMAT_YUV420P, false},
    {AV_PIX_FMT_YUVJ420P, NATIVE_WINDOW_FORMAT_YUV420P, true},
    {AV_PIX_FMT_NV12, NATIVE_WINDOW_FORMAT_NV12, false},
    {AV_PIX_FMT_YUV420P10LE, NATIVE_WINDOW_FORMAT_YUV420P10, false},
    {AV_PIX_FMT_P010LE, NATIVE_WINDOW_FORMAT_P010, false},
    {AV_PIX_FMT_YUV422P, NATIVE_WINDOW_FORMAT_YUV422P, false},
    {AV_PIX_FMT_YUVJ422P, NATIVE_WINDOW_FORMAT_YUV422P, true},
    {AV_PIX_FMT_YUV444P, NATIVE_WINDOW_FORMAT_YUV444P, false},
    {AV_PIX_FMT_YUVJ444P, NATIVE_WINDOW_FORMAT_YUV444P, true},
    {AV_PIX_FMT_YUV422P10LE, NATIVE_WINDOW_FORMAT_YUV422P10, false},
    {AV_PIX_FMT_YUV444P10LE, NATIVE_WINDOW_FORMAT_YUV444P10, false},
    {AV_PIX_FMT_RGBA, NATIVE_WINDOW_FORMAT_RGBA, true},
};

const Native *native(int format) {
  for (const Native &n : kNative)
    if (n.av == format) return &n;
  return nullptr;
}

// The window format nearest to `format`: RGBA for RGB, grey with alpha and paletted
// pictures; for YUV the planar form of its chroma (4:2:0, 4:2:2, else 4:4:4, which loses
// nothing of what is left), 10-bit for deeper samples; grey as 4:2:0.
AVPixelFormat nearest(int format) {
  const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  if (d == nullptr) return AV_PIX_FMT_NONE;
  if ((d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0) return AV_PIX_FMT_RGBA;
  const bool deep = d->comp[0].depth > 8;
  if (d->nb_components < 3 || (d->log2_chroma_w == 1 && d->log2_chroma_h == 1))
    return deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
  if (d->log2_chroma_w == 1 && d->log2_chroma_h == 0) return deep ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P;
  return deep ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P;
}

// Whether a format's samples span the full range by its name (FFmpeg's "J" formats).
bool full_range_format(int format) {
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
         format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

int window_matrix(const AVFrame *f) {
  switch (f->colorspace) {
    case AVCOL_SPC_BT709:
      return NATIVE_WINDOW_MATRIX_BT709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:  // shown by its non-constant-luminance sibling, as FFmpeg's scaler does
      return NATIVE_WINDOW_MATRIX_BT2020_NCL;
    case AVCOL_SPC_UNSPECIFIED:
      // Untagged HDR and wide-gamut streams are BT.2020 throughout; the rest, BT.601 as
      // FFmpeg's scaler takes them.
      if (f->color_primaries == AVCOL_PRI_BT2020 || f->color_trc == AVCOL_TRC_SMPTE2084 ||
          f->color_trc == AVCOL_TRC_ARIB_STD_B67)
        return NATIVE_WINDOW_MATRIX_BT2020_NCL;
      return NATIVE_WINDOW_MATRIX_BT601;
    default:
      return NATIVE_WINDOW_MATRIX_BT601;
  }
}

int window_primaries(const AVFrame *f) {
  switch (f->color_primaries) {
    case AVCOL_PRI_BT2020:
      return NATIVE_WINDOW_PRIMARIES_BT2020;
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_SMPTE240M:
      return NATIVE_WINDOW_PRIMARIES_BT601_525;
    case AVCOL_PRI_BT470BG:
      return NATIVE_WINDOW_PRIMARIES_BT601_625;
    case AVCOL_PRI_UNSPECIFIED:
      return window_matrix(f) == NATIVE_WINDOW_MATRIX_BT2020_NCL ? NATIVE_WINDOW_PRIMARIES_BT2020
                                                                 : NATIVE_WINDOW_PRIMARIES_BT709;
    default:
      return NATIVE_WINDOW_PRIMARIES_BT709;
  }
}

int window_transfer(const AVFrame *f) {
  if (f->color_trc == AVCOL_TRC_SMPTE2084) return NATIVE_WINDOW_TRANSFER_PQ;
  if (f->color_trc == AVCOL_TRC_ARIB_STD_B67) return NATIVE_WINDOW_TRANSFER_HLG;
  return NATIVE_WINDOW_TRANSFER_SDR;
}

float q(AVRational r) { return r.den != 0 ? float(av_q2d(r)) : 0.0f; }

// Light levels from FFmpeg's two side-data records; false when neither says anything.
bool read_hdr(const AVMasteringDisplayMetadata *md, const AVContentLightMetadata *cl, NativeWindowHdrMetadata *out) {
  bool any = false;
  if (md != nullptr && md->has_primaries) {
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 2; j++) out->display_primaries[i][j] = q(md->display_primaries[i][j]);
    out->white_point[0] = q(md->white_point[0]);
    out->white_point[1] = q(md->white_point[1]);
    any = true;
  }
  if (md != nullptr && md->has_luminance) {
    out->min_luminance = q(md->min_luminance);
    out->max_luminance = q(md->max_luminance);
    any = true;
  }
  if (cl != nullptr && (cl->MaxCLL > 0 || cl->MaxFALL > 0)) {
    out->max_cll = cl->MaxCLL;
    out->max_fall = cl->MaxFALL;
    any = true;
  }
  return any;
}

const uint8_t *stream_side_data(const AVStream *stream, AVPacketSideDataType type, size_t *size) {
#if LIBAVFORMAT_VERSION_MAJOR >= 61
  const AVPacketSideData *sd =
      av_packet_side_data_get(stream->codecpar->coded_side_data, stream->codecpar->nb_coded_side_data, type);
  if (sd == nullptr) return nullptr;
  *size = sd->size;
  return sd->data;
#else
  return av_stream_get_side_data(stream, type, size);
#endif
}

}  // namespace

void describe_colour(const AVFrame *frame, const NativeWindowHdrMetadata &fallback, NativeWindowBuffer *b) {
  b->matrix = window_matrix(frame);
  b->primaries = window_primaries(frame);
  b->transfer = window_transfer(frame);
  b->chroma_location = frame->chroma_location > AVCHROMA_LOC_UNSPECIFIED && frame->chroma_location < AVCHROMA_LOC_NB
                           ? int(frame->chroma_location) - 1
                           : NATIVE_WINDOW_CHROMA_LEFT;
  const AVFrameSideData *md = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
  const AVFrameSideData *cl = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
  NativeWindowHdrMetadata hdr{};
  if (read_hdr(md ? reinterpret_cast<const AVMasteringDisplayMetadata *>(md->data) : nullptr,
               cl ? reinterpret_cast<const AVContentLightMetadata *>(cl->data) : nullptr, &hdr))
    b->hdr = hdr;
  else
    b->hdr = fallback;
}

NativeWindowHdrMetadata hdr_of(const AVStream *stream) {
  NativeWindowHdrMetadata hdr{};
  if (stream == nullptr) return hdr;
  size_t md_size = 0, cl_size = 0;
  const uint8_t *md = stream_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &md_size);
  const uint8_t *cl = stream_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &cl_size);
  (void)read_hdr(md != nullptr && md_size >= sizeof(AVMasteringDisplayMetadata)
                     ? reinterpret_cast<const AVMasteringDisplayMetadata *>(md)
                     : nullptr,
                 cl != nullptr && cl_size >= sizeof(AVContentLightMetadata)
                     ? reinterpret_cast<const AVContentLightMetadata *>(cl)
                     : nullptr,
                 &hdr);
  return hdr;
}

// A mirror makes the matrix's determinant negative; taking it out first (negating its
// first row, the source's x: mirrored, then turned) leaves a turn, which FFmpeg reads as
// counterclockwise degrees: shown turned clockwise by their negation, as its own player
// and command line show it.
Orientation orientation_of_matrix(const int32_t matrix[9]) {
  int32_t m[9];
  std::memcpy(m, matrix, sizeof m);
  Orientation o;
  if (double(m[0]) * m[4] - double(m[1]) * m[3] < 0) {
    o.hflip = true;
    m[0] = -m[0];
    m[1] = -m[1];
  }
  const double ccw = av_display_rotation_get(m);
  if (std::isnan(ccw)) return o;  // degenerate: shown as stored
  long quarters = std::lround(-ccw / 90.0) % 4;
  if (quarters < 0) quarters += 4;
  o.rotation = static_cast<int>(quarters) * 90;
  return o;
}

Orientation orientation_of(const AVStream *stream) {
  size_t size = 0;
  const uint8_t *data = stream == nullptr ? nullptr : stream_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (data == nullptr || size < 9 * sizeof(int32_t)) return {};
  int32_t m[9];
  std::memcpy(m, data, sizeof m);
  return orientation_of_matrix(m);
}

VideoOut::VideoOut() : converted_(av_frame_alloc()) {}

VideoOut::~VideoOut() { sws_freeContext(sws_); }

void VideoOut::shown_size(int w, int h, int *shown_w, int *shown_h) const {
  *shown_w = orientation_.turned() ? h : w;
  *shown_h = orientation_.turned() ? w : h;
}

void VideoOut::release() {
  sws_freeContext(sws_);  // and its slice threads
  sws_ = nullptr;
  src_w_ = src_h_ = 0;
  src_format_ = dst_format_ = -1;
  av_frame_unref(converted_.get());
  hdr_ = NativeWindowHdrMetadata{};
}

int VideoOut::draw(const AVFrame *frame, AVRational sar, Fit fit, PlayerServices &player) {
  uint32_t w = 0, h = 0;
  player.surface_size(&w, &h);
  if (w == 0 || h == 0) return 1;
  if (frame->width <= 0 || frame->height <= 0) return AVERROR(EINVAL);
  const AVFrame *decoded = frame;
  const Native *n = native(frame->format);
  const bool decoders = n != nullptr;  // the decoder's own picture, not the converter's
  if (n == nullptr) {
    int err = 0;
    frame = convert(frame, nearest(frame->format), &err);
    if (frame == nullptr) return err;
    n = native(frame->format);
  }
  NativeWindowBuffer b{};
  b.format = n->window;
  b.width = static_cast<uint32_t>(frame->width);
  b.height = static_cast<uint32_t>(frame->height);
  for (int i = 0; i < 3; i++) {
    b.planes[i] = frame->data[i];
    b.strides[i] = frame->linesize[i] > 0 ? static_cast<size_t>(frame->linesize[i]) : 0;
  }
  if (sar.num > 0 && sar.den > 0) {
    b.sar_num = static_cast<uint32_t>(sar.num);
    b.sar_den = static_cast<uint32_t>(sar.den);
  }
  b.rotation = static_cast<uint32_t>(orientation_.rotation);
  b.hflip = orientation_.hflip ? 1 : 0;
  b.fit = fit == Fit::kStretch ? NATIVE_WINDOW_FIT_STRETCH : NATIVE_WINDOW_FIT_CONTAIN;
  describe_colour(decoded, hdr_, &b);
  hdr_ = b.hdr;  // a stream's light levels hold until it gives others
  b.full_range = n->full_range || frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
  // A surface gone or resized since surface_size() is still a place to queue into; a
  // refusal (no surface any more) drops this picture and the next one tries again.
  // The decoder's pictures are counted buffers it never writes while referenced: the
  // window keeps a reference in place of a copy. The converter's one picture is reused,
  // so the window copies it.
  AVFrame *kept = decoders && frame->buf[0] != nullptr ? av_frame_clone(frame) : nullptr;
  if (kept == nullptr) return player.draw_picture(b, nullptr, nullptr) == 0 ? 0 : 1;
  return player.draw_picture(b, release_picture, kept) == 0 ? 0 : 1;
}

void VideoOut::release_picture(void *frame) {
  auto *f = static_cast<AVFrame *>(frame);
  av_frame_free(&f);
}

// `frame` in the format `to`, at its own size; null (with the code in *err) when it
// cannot be converted.
const AVFrame *VideoOut::convert(const AVFrame *frame, AVPixelFormat to, int *err) {
  *err = AVERROR(ENOMEM);
  if (converted_ == nullptr) return nullptr;
  if (to == AV_PIX_FMT_NONE) {
    *err = AVERROR(EINVAL);
    return nullptr;
  }
  if (sws_ == nullptr || frame->width != src_w_ || frame->height != src_h_ || frame->format != src_format_ ||
      to != dst_format_) {
    sws_freeContext(sws_);
    sws_ = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                          frame->height, to, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) {
      *err = AVERROR(EINVAL);
      return nullptr;
    }
    src_w_ = frame->width;
    src_h_ = frame->height;
    src_format_ = frame->format;
    dst_format_ = to;
    av_frame_unref(converted_.get());
  }
  AVFrame *out = converted_.get();
  if (out->buf[0] == nullptr) {
    out->format = to;
    out->width = frame->width;
    out->height = frame->height;
    if ((*err = av_frame_get_buffer(out, 0)) < 0) return nullptr;
  }
  if ((*err = sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize)) < 0)
    return nullptr;
  // The range changes only where the scaler moves it: from a full-range format's name to
  // limited YUV, and to RGB. The rest of the description stays the decoder's frame's.
  out->color_range = full_range_format(frame->format) ? AVCOL_RANGE_MPEG : frame->color_range;
  if (to == AV_PIX_FMT_RGBA) out->color_range = AVCOL_RANGE_JPEG;
  return out;
}

}  // namespace dax::ff
