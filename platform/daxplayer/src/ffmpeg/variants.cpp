// Variants, their choice and the byte meter; see ffmpeg/variants.h.
#include "ffmpeg/variants.h"

#include <algorithm>
#include <cstdlib>

namespace dax::ff {
namespace {

// The automatic choice keeps this share of the throughput for what the measure misses
// (requests, playlist reloads, a network that varies).
constexpr int64_t kHeadroomPercent = 80;

}  // namespace

// Keeps the first video and first audio stream of each program that states a bitrate; programs
// with neither kind are dropped. Text that is no number counts as 0. Equal bitrates keep the
// demuxer's order.
std::vector<Variant> find_variants(const AVFormatContext *fmt) {
  std::vector<Variant> out;
  for (unsigned p = 0; p < fmt->nb_programs; p++) {
    const AVProgram *prog = fmt->programs[p];
    const AVDictionaryEntry *e = av_dict_get(prog->metadata, "variant_bitrate", nullptr, 0);
    if (e == nullptr) continue;
    Variant v;
    v.bitrate = std::max<int64_t>(0, std::strtoll(e->value, nullptr, 10));
    for (unsigned i = 0; i < prog->nb_stream_indexes; i++) {
      int idx = int(prog->stream_index[i]);
      AVMediaType type = fmt->streams[idx]->codecpar->codec_type;
      if (type == AVMEDIA_TYPE_VIDEO && v.video < 0) v.video = idx;
      if (type == AVMEDIA_TYPE_AUDIO && v.audio < 0) v.audio = idx;
    }
    if (v.video >= 0 || v.audio >= 0) out.push_back(v);
  }
  if (out.size() < 2) return {};
  std::stable_sort(out.begin(), out.end(), [](const Variant &a, const Variant &b) { return a.bitrate < b.bitrate; });
  return out;
}

// Relies on the rising order find_variants gives: the last variant within the limit is the
// highest. With a throughput of 5,000,000 the limit is 4,000,000, so of 1,500,000, 3,000,000 and
// 6,000,000 it returns index 1. Index 0 also comes back for an empty list.
size_t pick_variant(const std::vector<Variant> &variants, int64_t wanted, int64_t throughput) {
  int64_t limit = wanted > 0 ? wanted : throughput > 0 ? throughput / 100 * kHeadroomPercent : 0;
  size_t best = 0;
  for (size_t i = 0; i < variants.size(); i++)
    if (variants[i].bitrate <= limit) best = i;
  return best;
}

// `fmt` keeps a bare pointer to this meter, which must outlive its use. It must not carry the
// hooks already, or open_ would be the hook itself and call itself without end. closed_bytes_ is
// not reset.
void ByteMeter::attach(AVFormatContext *fmt) {
  // A demuxer opened again: the last one's inputs are closed, its own without the hook.
  open_pbs_.clear();
  open_ = fmt->io_open;
  close_ = fmt->io_close2;
  fmt->opaque = this;
  fmt->io_open = open;
  fmt->io_close2 = close;
}

int64_t ByteMeter::bytes() const {
  int64_t n = closed_bytes_;
  for (const AVIOContext *pb : open_pbs_) n += pb->bytes_read;
  return n;
}

int ByteMeter::open(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options) {
  ByteMeter *m = static_cast<ByteMeter *>(s->opaque);
  // The demuxer's own callback does the opening; only an input that opened is counted.
  int r = m->open_(s, pb, url, flags, options);
  if (m->failure_ != nullptr) m->failure_->opened(r, url, r >= 0 ? *pb : nullptr);
  if (r >= 0 && *pb != nullptr) m->open_pbs_.push_back(*pb);
  return r;
}

int ByteMeter::close(AVFormatContext *s, AVIOContext *pb) {
  ByteMeter *m = static_cast<ByteMeter *>(s->opaque);
  // Told before close_ runs, while `pb` is still valid.
  if (m->failure_ != nullptr) m->failure_->closing(pb);
  auto it = std::find(m->open_pbs_.begin(), m->open_pbs_.end(), pb);
  if (it != m->open_pbs_.end()) {
    // The count moves into closed_bytes_ now, since close_ frees `pb`. An input that is not in the
    // list is closed without being counted.
    m->closed_bytes_ += pb->bytes_read;
    m->open_pbs_.erase(it);
  }
  return m->close_(s, pb);
}

}  // namespace dax::ff
