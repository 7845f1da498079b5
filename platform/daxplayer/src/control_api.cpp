// The test controls. Every per-player control works on a reference taken from the
// registry, so a player being destroyed meanwhile simply counts as not live.
#include <string>

#include "burst.h"
#include "call_record.h"
#include "counted_text.h"
#include "daxplayer_control.h"
#include "export.h"
#include "meta_text.h"
#include "player.h"
#include "registry.h"

namespace {

// Runs f with a reference to mp held; -1 when mp is not live.
template <typename F>
int with_live(TavMediaPlayer *mp, F f) {
  // The reference taken here keeps the player in being while f runs, so no path after the null
  // check may leave before dec_ref. Whatever f returns is dropped: a control that needs a result
  // carries it out through a capture, as daxctl_player_id does.
  TavMediaPlayer *p = dax::registry_acquire(mp);
  if (p == nullptr) return -1;
  f(*p);
  p->dec_ref();
  return 0;
}

}  // namespace

extern "C" {

// Three stores are cleared one after another, not in one step. A text posted before the reset and
// freed after it adds to the frees alone: one posted, reset, one freed reads as 0 posted and 1
// freed.
DAX_EXPORT void daxctl_reset(void) {
  dax::call_reset();
  dax::counted_text_reset();
  dax::registry_reset_settings();
}

// The default is read when a player is created, so a change here leaves existing players with the
// engine they have. An unknown name returns -1 and keeps the current default.
DAX_EXPORT int daxctl_set_default_engine(const char *name) {
  const dax::EngineKind *kind = dax::engine_kind_by_name(name);
  if (kind == nullptr) return -1;
  dax::registry_set_default_engine(*kind);
  return 0;
}

DAX_EXPORT size_t daxctl_player_count(void) { return dax::registry_players().size(); }

DAX_EXPORT TavMediaPlayer *daxctl_player(size_t index) {
  // A snapshot of its own, separate from the one daxctl_player_count took, so an index can be past
  // the end by now and then gives null. The handle is returned without a reference.
  const auto players = dax::registry_players();
  return index < players.size() ? players[index] : nullptr;
}

DAX_EXPORT int daxctl_player_id(TavMediaPlayer *mp) {
  int id = 0;
  with_live(mp, [&](TavMediaPlayer &p) { id = p.id; });
  return id;
}

DAX_EXPORT int daxctl_ref_count(TavMediaPlayer *mp) { return dax::registry_ref_count(mp); }

DAX_EXPORT uint64_t daxctl_created_total(void) { return dax::registry_created_total(); }
DAX_EXPORT uint64_t daxctl_destroyed_total(void) { return dax::registry_destroyed_total(); }

DAX_EXPORT void daxctl_fail_next_create(int n) { dax::registry_fail_next_create(n); }

DAX_EXPORT int daxctl_post(TavMediaPlayer *mp, int what, int arg1, int arg2, const char *text) {
  // The copy is made only once the player is known to be live, since no message would carry it to
  // its release otherwise. A null text, or a copy that failed, is posted as null with no free
  // function.
  return with_live(mp, [&](TavMediaPlayer &p) {
    char *copy = dax::counted_text_new(text);
    p.queue.post(what, arg1, arg2, copy, copy != nullptr ? dax::counted_text_free : nullptr);
  });
}

DAX_EXPORT int daxctl_post_obj(TavMediaPlayer *mp, int what, int arg1, int arg2, void *obj) {
  // With no free function the object stays the caller's, who must keep it valid for as long as the
  // message may be read.
  return with_live(mp, [&](TavMediaPlayer &p) { p.queue.post(what, arg1, arg2, obj, nullptr); });
}

DAX_EXPORT int daxctl_post_wakeup(TavMediaPlayer *mp) {
  return with_live(mp, [](TavMediaPlayer &p) { p.queue.post_wakeup(); });
}

DAX_EXPORT uint64_t daxctl_text_frees(void) { return dax::counted_text_frees(); }
DAX_EXPORT uint64_t daxctl_texts_posted(void) { return dax::counted_texts_posted(); }

DAX_EXPORT int daxctl_burst_start(TavMediaPlayer *mp, uint32_t count) {
  return with_live(mp, [count](TavMediaPlayer &p) { dax::burst_start(&p, count); });
}

DAX_EXPORT void daxctl_burst_join(void) { dax::burst_join_all(); }

DAX_EXPORT void daxctl_set_playing(TavMediaPlayer *mp, bool playing) {
  // The setters write to the scripted engine's settings directly, without with_engine, whichever
  // engine the player has selected. Those returning void drop the -1, so a player no longer live
  // is passed over silently.
  with_live(mp, [=](TavMediaPlayer &p) { p.scripted.set_playing(playing); });
}

DAX_EXPORT void daxctl_set_position(TavMediaPlayer *mp, int64_t msec) {
  with_live(mp, [=](TavMediaPlayer &p) { p.scripted.set_position(msec); });
}

DAX_EXPORT void daxctl_set_duration(TavMediaPlayer *mp, int64_t msec) {
  with_live(mp, [=](TavMediaPlayer &p) { p.scripted.set_duration(msec); });
}

DAX_EXPORT void daxctl_set_audio_session_id(TavMediaPlayer *mp, int id) {
  with_live(mp, [=](TavMediaPlayer &p) { p.scripted.set_audio_session_id(id); });
}

DAX_EXPORT void daxctl_set_codec_info(TavMediaPlayer *mp, const char *video, const char *audio) {
  with_live(mp, [=](TavMediaPlayer &p) { p.scripted.set_codec_info(video, audio); });
}

DAX_EXPORT void daxctl_set_stream_select_result(TavMediaPlayer *mp, int result) {
  with_live(mp, [=](TavMediaPlayer &p) { p.scripted.set_stream_select_result(result); });
}

DAX_EXPORT void daxctl_set_property_float(TavMediaPlayer *mp, int id, float value) {
  with_live(mp, [=](TavMediaPlayer &p) { p.scripted.set_property_float(id, value); });
}

DAX_EXPORT void daxctl_set_property_int64(TavMediaPlayer *mp, int id, int64_t value) {
  with_live(mp, [=](TavMediaPlayer &p) { p.scripted.set_property_int64(id, value); });
}

DAX_EXPORT int daxctl_set_meta(TavMediaPlayer *mp, const char *tree_text) {
  // The result 0 says that the player was live, not that the text parsed well.
  return with_live(mp, [=](TavMediaPlayer &p) { p.scripted.set_meta(dax::parse_meta_text(tree_text)); });
}

DAX_EXPORT size_t daxctl_call_count(void) { return dax::call_count(); }

DAX_EXPORT int daxctl_call_get(size_t index, int *player_id, char *name, size_t name_size, char *args,
                               size_t args_size) {
  return dax::call_get(index, player_id, name, name_size, args, args_size);
}

}  // extern "C"
