// The variants of a playback (an HLS master playlist's bitrates): the first choice, made
// by the throughput measured while opening; a switch asked for by bitrate or made
// automatically when buffering repeats; and the variant properties.
//
// Threads: set_bitrate and variant_property run on the script thread and touch only the
// published record and the atomics wanted_bitrate_ and variant_; everything else runs on
// the engine's thread. A switch has the reader (which owns the demuxer once reading
// started) drop the streams of the variant given up and keep those of the one taken, and
// re-read from the position, so that the new variant plays from where playing was: the
// demuxer fetches from the segment that holds the position on, and no longer fetches the
// variant given up. The lanes then take the new variant's streams as a stream selection
// does.
#include "ffmpeg/playback.h"
#include "daxplayer_props.h"

namespace dax::ff {
namespace {

// Buffering pauses, since the variant last changed, after which the automatic choice
// steps down one variant.
constexpr int kPausesBeforeStepDown = 2;

}  // namespace

void Playback::set_bitrate(int64_t bitrate) {
  wanted_bitrate_.store(bitrate < 0 ? 0 : bitrate);
  control_->reselect();
}

bool Playback::variant_property(int id, int cursor, int64_t *value) const {
  const Published *pub = published_.load();
  const std::vector<Variant> *vs = pub != nullptr ? &pub->variants : nullptr;
  switch (id) {
    case DAXP_PROP_BITRATE:
      *value = wanted_bitrate_.load();
      return true;
    case DAXP_PROP_VARIANT_COUNT:
      *value = vs == nullptr ? 0 : int64_t(vs->size());
      return true;
    case DAXP_PROP_VARIANT_BITRATE:
      *value = vs != nullptr && cursor >= 0 && size_t(cursor) < vs->size() ? (*vs)[cursor].bitrate : 0;
      return true;
    case DAXP_PROP_CURRENT_BITRATE: {
      int v = variant_.load();
      *value = vs != nullptr && v >= 0 && size_t(v) < vs->size() ? (*vs)[v].bitrate : 0;
      return true;
    }
    default:
      return false;
  }
}

// Before reading starts, on the decoders just opened: the variant asked for, or the one the
// throughput (bits per second, 0 unknown) carries; its streams play, the others' are
// dropped so that the demuxer does not fetch them.
void Playback::choose_first_variant(int64_t throughput) {
  variants_ = find_variants(input_.format());
  if (variants_.empty()) return;
  auto_variant_ = int(pick_variant(variants_, 0, throughput));
  int64_t wanted = wanted_bitrate_.load();
  const size_t pick = wanted > 0 ? pick_variant(variants_, wanted, 0) : size_t(auto_variant_);
  const Variant &v = variants_[pick];
  const int want[kKinds] = {v.video, v.audio};
  for (int k = 0; k < kKinds; k++) {
    if (!input_.has(Kind(k)) || want[k] < 0 || want[k] == input_.stream_index(Kind(k))) continue;
    // A decoder that cannot open leaves the stream FFmpeg found best.
    if (input_.select_stream(Kind(k), want[k], codec_options_) < 0) continue;
  }
  std::vector<bool> discard(input_.format()->nb_streams, true);
  for (int k = 0; k < kKinds; k++)
    if (input_.has(Kind(k))) discard[size_t(input_.stream_index(Kind(k)))] = false;
  input_.discard_streams(discard);
  variant_.store(int(pick));
}

// On a reselect: when the variant asked for (or the automatic one) is not the one that
// plays, asks for its streams in place of the playing ones and prepares the streams the
// switch drops; true when so, and apply_selection then switches.
bool Playback::take_variant() {
  if (variants_.empty()) return false;
  int64_t wanted = wanted_bitrate_.load();
  const int pick = wanted > 0 ? int(pick_variant(variants_, wanted, 0)) : auto_variant_;
  if (pick == variant_.load()) return false;
  const Variant &v = variants_[size_t(pick)];
  const int want[kKinds] = {v.video, v.audio};
  // The streams known when prepared: the demuxer is the reader's now, not to be looked at.
  std::vector<bool> discard(published_.load()->streams.size(), true);
  for (int k = 0; k < kKinds; k++) {
    if (requested_[k].load() >= 0 && want[k] >= 0) requested_[k].store(want[k]);
    int keep = requested_[k].load();
    if (keep >= 0) discard[size_t(keep)] = false;
  }
  switch_discard_ = std::move(discard);
  variant_.store(pick);
  pauses_since_switch_ = 0;
  return true;
}

// A buffering pause began: repeated, the automatic choice steps down a variant.
void Playback::note_buffering_start() {
  if (variants_.empty() || wanted_bitrate_.load() > 0) return;
  if (++pauses_since_switch_ < kPausesBeforeStepDown || auto_variant_ == 0) return;
  auto_variant_ = std::min(auto_variant_, variant_.load()) - 1;
  if (auto_variant_ < 0) auto_variant_ = 0;
  control_->reselect();
}

}  // namespace dax::ff
