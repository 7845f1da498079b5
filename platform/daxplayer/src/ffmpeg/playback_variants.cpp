// The variants of a playback (an HLS master playlist's bitrates): the first choice, made
// by the throughput measured while opening; a switch asked for by bitrate or made
// automatically when buffering repeats; and the variant properties. A master on demand the
// engine read itself (ffmpeg/master_open.h) is played one variant at a time: a switch opens
// the input again on the new variant and plays it from the position as a seek does.
//
// Threads: set_bitrate and variant_property run on the script thread and touch only the
// published record and the atomics wanted_bitrate_ and variant_; everything else runs on
// the engine's thread. Of a master the demuxer read whole, a switch has the reader (which owns the demuxer once reading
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
// throughput (bits per second, 0 unknown) carries. Of the engine's own master the demuxer
// was handed the variant asked for or else the highest (no throughput is known before a
// segment came; a fast network keeps it, and the measure of its opening makes the choice):
// another choice opens the input again on that one. A live one was handed the whole master
// (ffmpeg/master_open.h), where a switch takes the new variant at the read point. Of a
// master the demuxer read, the variant's streams play and the others' are dropped, so that
// the demuxer does not fetch them.
int Playback::choose_first_variant(int64_t throughput) {
  const bool own = input_.own_entry() >= 0;
  variants_ = own ? input_.own_variants() : find_variants(input_.format());
  if (variants_.empty()) return 0;
  auto_variant_ = int(pick_variant(variants_, 0, throughput));
  const int64_t wanted = wanted_bitrate_.load();
  const size_t pick = wanted > 0 ? pick_variant(variants_, wanted, 0) : size_t(auto_variant_);
  variant_.store(int(pick));
  const Variant &v = variants_[pick];
  if (own) return v.entry == input_.own_entry() ? 0 : reopen_variant(v.entry);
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
  return 0;
}

// On a reselect: when the variant asked for (or the automatic one) is not the one that
// plays, asks for it: of the engine's own master, the input opened on it (switch_entry_);
// else its streams in place of the playing ones, with the streams the switch drops. True
// when so, and apply_selection then switches.
bool Playback::take_variant() {
  if (variants_.empty()) return false;
  int64_t wanted = wanted_bitrate_.load();
  const int pick = wanted > 0 ? int(pick_variant(variants_, wanted, 0)) : auto_variant_;
  if (pick == variant_.load()) return false;
  const Variant &v = variants_[size_t(pick)];
  variant_.store(pick);
  pauses_since_switch_ = 0;
  if (input_.own_entry() >= 0) {
    switch_entry_ = v.entry;
    return true;
  }
  const int want[kKinds] = {v.video, v.audio};
  // The streams known when prepared: the demuxer is the reader's now, not to be looked at.
  std::vector<bool> discard(published_.load()->streams.size(), true);
  for (int k = 0; k < kKinds; k++) {
    if (requested_[k].load() >= 0 && want[k] >= 0) requested_[k].store(want[k]);
    int keep = requested_[k].load();
    if (keep >= 0) discard[size_t(keep)] = false;
  }
  switch_discard_ = std::move(discard);
  return true;
}

// The input opened again on the variant of `entry` (-1: the whole master), its decoders
// and, once it read, its reader; its streams are the ones that play. Failing is the
// playing's error once prepared (prepare fails otherwise, by the code returned).
int Playback::reopen_variant(int entry) {
  switch_entry_ = -1;
  const int r = io([&] { return input_.reopen(entry, codec_options_); });
  if (r < 0) {
    if (prepared_.load()) fail_playback(r);
    return r;
  }
  for (int k = 0; k < kKinds; k++) {
    requested_[k].store(input_.stream_index(Kind(k)));
    selected_[k].store(input_.stream_index(Kind(k)));
  }
  return 0;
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
