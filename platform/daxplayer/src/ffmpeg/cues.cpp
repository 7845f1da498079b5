// Cue lists and the cue decoder; see ffmpeg/cues.h. Whoever holds them, one thread at a time.
#include "ffmpeg/cues.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "ffmpeg/subtitle_text.h"

namespace dax::ff {
namespace {

// Cue ids are unique across lists, so that one taken over from another never passes for
// one shown before.
std::atomic<uint64_t> next_cue_id{1};

bool same(const Cue &a, const Cue &b) { return a.start_ms == b.start_ms && a.end_ms == b.end_ms && a.text == b.text; }

}  // namespace

bool CueList::add(Cue cue) {
  if (cues_.size() >= kMaxCues || bytes_ + cue.text.size() > kMaxBytes) return false;
  auto at = std::upper_bound(cues_.begin(), cues_.end(), cue.start_ms,
                             [](int64_t ms, const Cue &c) { return ms < c.start_ms; });
  for (auto it = at; it != cues_.begin() && std::prev(it)->start_ms == cue.start_ms; --it)
    if (same(*std::prev(it), cue)) return false;
  // A cue that did not say its end shows until the next one starts.
  if (at != cues_.begin() && std::prev(at)->end_ms == kCueOpenEnd && std::prev(at)->start_ms < cue.start_ms) {
    Cue &open = *std::prev(at);
    open.end_ms = cue.start_ms;
    longest_ms_ = std::max(longest_ms_, open.end_ms - open.start_ms);
  }
  if (cue.end_ms == kCueOpenEnd && at != cues_.end()) cue.end_ms = at->start_ms;
  if (cue.end_ms != kCueOpenEnd) longest_ms_ = std::max(longest_ms_, cue.end_ms - cue.start_ms);
  cue.id = next_cue_id.fetch_add(1, std::memory_order_relaxed);
  bytes_ += cue.text.size();
  cues_.insert(at, std::move(cue));
  return true;
}

void CueList::showing_at(int64_t ms, std::vector<const Cue *> *out) const {
  out->clear();
  auto end = std::upper_bound(cues_.begin(), cues_.end(), ms, [](int64_t t, const Cue &c) { return t < c.start_ms; });
  // Only cues that started within the longest closed one's span can still show, and the
  // last cue when it is open (a cue with one after it is closed by it).
  auto it = end;
  if (it == cues_.end() && it != cues_.begin() && cues_.back().end_ms == kCueOpenEnd) {
    out->push_back(&cues_.back());
    --it;
  }
  for (; it != cues_.begin(); --it) {
    const Cue &c = *std::prev(it);
    if (ms - c.start_ms > longest_ms_) break;
    if (c.end_ms > ms) out->push_back(&c);
  }
  std::reverse(out->begin(), out->end());
}

// In one pass over both, as the list is read while it merges (under its holder's lock).
void CueList::merge(CueList &&other) {
  std::vector<Cue> both;
  both.reserve(cues_.size() + other.cues_.size());
  std::merge(std::make_move_iterator(cues_.begin()), std::make_move_iterator(cues_.end()),
             std::make_move_iterator(other.cues_.begin()), std::make_move_iterator(other.cues_.end()),
             std::back_inserter(both), [](const Cue &a, const Cue &b) { return a.start_ms < b.start_ms; });
  cues_.clear();
  bytes_ = 0;
  longest_ms_ = 0;
  for (Cue &c : both) {
    // Copies share their start: the run of cues of that start holds them.
    bool copy = false;
    for (auto it = cues_.rbegin(); !copy && it != cues_.rend() && it->start_ms == c.start_ms; ++it) copy = same(*it, c);
    if (copy || cues_.size() >= kMaxCues || bytes_ + c.text.size() > kMaxBytes) continue;
    if (!cues_.empty() && cues_.back().end_ms == kCueOpenEnd && cues_.back().start_ms < c.start_ms)
      cues_.back().end_ms = c.start_ms;  // an open cue ends where the next starts
    if (!cues_.empty() && cues_.back().end_ms != kCueOpenEnd)
      longest_ms_ = std::max(longest_ms_, cues_.back().end_ms - cues_.back().start_ms);
    bytes_ += c.text.size();
    cues_.push_back(std::move(c));
  }
  if (!cues_.empty() && cues_.back().end_ms != kCueOpenEnd)
    longest_ms_ = std::max(longest_ms_, cues_.back().end_ms - cues_.back().start_ms);
  other.cues_.clear();
}

void CueList::forget_before(int64_t ms) {
  auto gone = std::remove_if(cues_.begin(), cues_.end(), [&](const Cue &c) { return c.end_ms <= ms; });
  for (auto it = gone; it != cues_.end(); ++it) bytes_ -= it->text.size();
  cues_.erase(gone, cues_.end());
}

bool is_text_subtitle(AVCodecID id) {
  const AVCodecDescriptor *d = avcodec_descriptor_get(id);
  return d != nullptr && d->type == AVMEDIA_TYPE_SUBTITLE && (d->props & AV_CODEC_PROP_TEXT_SUB) != 0;
}

int64_t pack_ascii(const char *text) {
  uint64_t packed = 0;
  for (int i = 0; text != nullptr && i < 8 && text[i] > 0 && text[i] < 0x7f; i++)
    packed |= uint64_t(uint8_t(text[i])) << (8 * i);
  return int64_t(packed);
}

int CueDecoder::open(const AVCodecParameters *par, AVRational time_base) {
  if (!is_text_subtitle(par->codec_id)) return AVERROR(ENOSYS);
  const AVCodec *dec = avcodec_find_decoder(par->codec_id);
  if (dec == nullptr) return AVERROR_DECODER_NOT_FOUND;
  CodecPtr ctx(avcodec_alloc_context3(dec));
  if (ctx == nullptr) return AVERROR(ENOMEM);
  int r = avcodec_parameters_to_context(ctx.get(), par);
  if (r < 0) return r;
  // Cues without a duration of their own take the packet's.
  ctx->pkt_timebase = time_base;
  if ((r = avcodec_open2(ctx.get(), dec, nullptr)) < 0) return r;
  codec_ = std::move(ctx);
  time_base_ = time_base;
  return 0;
}

int CueDecoder::decode(const AVPacket *pkt, int64_t zero_us, CueList *list) {
  if (codec_ == nullptr || pkt->pts == AV_NOPTS_VALUE) return 0;  // a cue without a time shows nowhere
  AVSubtitle sub{};
  int got = 0;
  // The decoder takes a packet it may not change; FFmpeg's signature lacks the const.
  int r = avcodec_decode_subtitle2(codec_.get(), &sub, &got, const_cast<AVPacket *>(pkt));
  if (r < 0 || !got) return r < 0 ? r : 0;
  Cue cue;
  cue.text = subtitle_text(sub);
  int64_t at_us = av_rescale_q(pkt->pts, time_base_, AVRational{1, AV_TIME_BASE}) - zero_us;
  cue.start_ms = at_us / 1000 + int64_t(sub.start_display_time);
  if (sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX)
    cue.end_ms = at_us / 1000 + int64_t(sub.end_display_time);
  avsubtitle_free(&sub);
  if (!cue.text.empty()) (void)list->add(std::move(cue));  // a copy or a full list keeps what it has
  return 0;
}

}  // namespace dax::ff
