// The core's device interface: each call is recorded, then handed to the player and its
// engine. A null handle does nothing and answers the call's neutral value.
#include <cstdio>

#include "call_record.h"
#include "davarozod.h"
#include "daxplayer_props.h"
#include "export.h"
#include "meta.h"
#include "player.h"
#include "registry.h"

using dax::CallArgs;
using dax::Engine;

namespace {

// The default argument builder of note. It is a plain function because a default template argument
// needs a type that can be named, here a function pointer.
CallArgs noArgs() { return CallArgs(); }

// Records the call and, with the core's logging on, echoes it to stderr, its credentials
// masked (stderr is a log). The argument text is built by `args` only when one of them
// wants it: a call costs nothing more where no one records (a bench run).
template <typename Args = CallArgs (*)()>
void note(int player_id, const char *name, Args args = noArgs) {
  // The flag is an exported byte that code outside the core can change while calls run, hence the
  // atomic read. Relaxed order is enough, as no other data depends on it.
  const bool echo = __atomic_load_n(&OHOS_LOG_ON, __ATOMIC_RELAXED) != 0;
  // The thread mark is a thread-local of a loaded library, dearer than these two.
  if ((!echo && !dax::call_record_on()) || dax::on_core_thread()) return;
  // Built once for both uses, and before note returns, which is why callers may capture their
  // parameters by reference. When only the echo is on, record_call itself leaves the call out of
  // the record.
  const CallArgs text = args();
  dax::record_call(player_id, name, text);
  if (echo) std::fprintf(stderr, "daxplayer: %s(%s)\n", name, text.echo_text().c_str());
}

// Calls without a player go under id 0. The id is read straight from the handle, so the caller
// must still hold its reference at this point. A literal 0 as first argument picks the int
// overload, being an exact match, and not this one.
template <typename Args = CallArgs (*)()>
void note(TavMediaPlayer *mp, const char *name, Args args = noArgs) {
  note(mp == nullptr ? 0 : mp->id, name, args);
}

// Runs f on the player's engine, if there is a player.
template <typename F>
void on_engine(TavMediaPlayer *mp, F f) {
  if (mp != nullptr) mp->with_engine(f);
}

// Runs f on the player's engine, or answers `none` without a player.
template <typename R, typename F>
R on_engine(TavMediaPlayer *mp, R none, F f) {
  // R comes from `none` alone, and the engine's answer is converted to it. That is why the getters
  // of times pass int64_t(0): a plain 0 would make R an int, and a position of 3000000000 ms would
  // not fit.
  if (mp == nullptr) return none;
  return mp->with_engine(f);
}

}  // namespace

extern "C" {

DAX_EXPORT uint8_t OHOS_LOG_ON = 0;

DAX_EXPORT void tavmp_global_init(void) { note(0, "tavmp_global_init"); }

// Unlike the other calls, this one is noted after its work, because the id exists only once the
// player does. A creation made to fail is noted under id 0 and returns null.
DAX_EXPORT TavMediaPlayer *tavmp_ohos_create(int (*msg_loop)(void *)) {
  TavMediaPlayer *mp = nullptr;
  if (!dax::registry_take_create_failure()) {
    mp = new TavMediaPlayer(dax::registry_next_id(), dax::registry_default_engine());
    // Registered before its loop starts, so that whatever the loop's first turn does with the
    // handle finds the player live.
    dax::registry_add(mp);
    if (msg_loop != nullptr) mp->start_loop(msg_loop);
  }
  note(mp, "tavmp_ohos_create", [&] { return CallArgs().p(reinterpret_cast<const void *>(msg_loop)); });
  return mp;
}

DAX_EXPORT void tavmp_inc_ref(TavMediaPlayer *mp) {
  note(mp, "tavmp_inc_ref");
  if (mp != nullptr) mp->inc_ref();
}

DAX_EXPORT void tavmp_dec_ref_p(TavMediaPlayer **mp) {
  TavMediaPlayer *p = mp == nullptr ? nullptr : *mp;
  // Noted before the release, since note reads the player's id and the player may be gone after
  // dec_ref.
  note(p, "tavmp_dec_ref_p");
  // A null mp and a null *mp both end here. The caller's variable is cleared before the reference
  // is dropped, so it never holds a handle that may already be destroyed, and a second call
  // through the same variable does nothing.
  if (p == nullptr) return;
  *mp = nullptr;
  p->dec_ref();
}

DAX_EXPORT void tavmp_shutdown(TavMediaPlayer *mp) {
  note(mp, "tavmp_shutdown");
  if (mp != nullptr) mp->shutdown();
}

DAX_EXPORT void tavmp_ohos_set_surface(TavMediaPlayer *mp, void *native_window) {
  note(mp, "tavmp_ohos_set_surface", [&] { return CallArgs().p(native_window); });
  if (mp != nullptr) mp->set_surface(static_cast<OHNativeWindow *>(native_window));
}

DAX_EXPORT void *tavmp_set_weak_thiz(TavMediaPlayer *mp, void *weak_thiz) {
  note(mp, "tavmp_set_weak_thiz", [&] { return CallArgs().p(weak_thiz); });
  return mp == nullptr ? nullptr : mp->set_opaque(&mp->weak_thiz, weak_thiz);
}

DAX_EXPORT void *tavmp_get_weak_thiz(TavMediaPlayer *mp) {
  note(mp, "tavmp_get_weak_thiz");
  return mp == nullptr ? nullptr : mp->get_opaque(&mp->weak_thiz);
}

DAX_EXPORT void *tavmp_set_inject_opaque(TavMediaPlayer *mp, void *opaque) {
  note(mp, "tavmp_set_inject_opaque", [&] { return CallArgs().p(opaque); });
  return mp == nullptr ? nullptr : mp->set_opaque(&mp->inject_opaque, opaque);
}

DAX_EXPORT void *tavmp_set_tavio_inject_opaque(TavMediaPlayer *mp, void *opaque) {
  note(mp, "tavmp_set_tavio_inject_opaque", [&] { return CallArgs().p(opaque); });
  return mp == nullptr ? nullptr : mp->set_opaque(&mp->tavio_inject_opaque, opaque);
}

DAX_EXPORT int tavmp_set_data_source(TavMediaPlayer *mp, const char *url) {
  note(mp, "tavmp_set_data_source", [&] { return CallArgs().url(url); });
  if (mp == nullptr) return -1;
  // Marked before the engine sees the url and whatever it answers, so a url the engine refuses
  // still counts as a source set.
  mp->mark_source_set();
  return mp->with_engine([url](Engine &e) { return e.set_data_source(url); });
}

DAX_EXPORT int tavmp_seek_to(TavMediaPlayer *mp, int64_t msec) {
  note(mp, "tavmp_seek_to", [&] { return CallArgs().i(msec); });
  return on_engine(mp, -1, [msec](Engine &e) { return e.seek_to(msec); });
}

DAX_EXPORT void tavmp_ohos_set_volume(TavMediaPlayer *mp, float left, float right) {
  note(mp, "tavmp_ohos_set_volume", [&] { return CallArgs().f(left).f(right); });
  on_engine(mp, [=](Engine &e) { e.set_volume(left, right); });
}

DAX_EXPORT void tavmp_set_option(TavMediaPlayer *mp, int opt_category, const char *name, const char *value) {
  // The value is added together with its name because the name helps decide whether the echo must
  // mask it. The engine receives the value unmasked.
  note(mp, "tavmp_set_option", [&] { return CallArgs().i(opt_category).s(name).option_value(name, value); });
  if (mp == nullptr) return;
  // "engine" is the core's own option: it matches in any category, selects the player's engine and
  // is never passed on to one. An unknown engine name changes nothing, and the caller gets no sign
  // of it. The null check must come first, as a std::string cannot be built from null.
  if (name != nullptr && std::string(name) == "engine") {
    if (const dax::EngineKind *kind = dax::engine_kind_by_name(value)) mp->select_engine(*kind);
    return;
  }
  mp->with_engine([=](Engine &e) { e.set_option(opt_category, name, value); });
}

DAX_EXPORT void tavmp_set_option_int(TavMediaPlayer *mp, int opt_category, const char *name, int64_t value) {
  note(mp, "tavmp_set_option_int", [&] { return CallArgs().i(opt_category).s(name).i(value); });
  on_engine(mp, [=](Engine &e) { e.set_option_int(opt_category, name, value); });
}

DAX_EXPORT int tavmp_prepare_async(TavMediaPlayer *mp) {
  note(mp, "tavmp_prepare_async");
  return on_engine(mp, -1, [](Engine &e) { return e.prepare_async(); });
}

DAX_EXPORT int tavmp_start(TavMediaPlayer *mp) {
  note(mp, "tavmp_start");
  return on_engine(mp, -1, [](Engine &e) { return e.start(); });
}

DAX_EXPORT int tavmp_pause(TavMediaPlayer *mp) {
  note(mp, "tavmp_pause");
  return on_engine(mp, -1, [](Engine &e) { return e.pause(); });
}

DAX_EXPORT int tavmp_stop(TavMediaPlayer *mp) {
  note(mp, "tavmp_stop");
  return on_engine(mp, -1, [](Engine &e) { return e.stop(); });
}

DAX_EXPORT bool tavmp_is_playing(TavMediaPlayer *mp) {
  note(mp, "tavmp_is_playing");
  return on_engine(mp, false, [](Engine &e) { return e.is_playing(); });
}

DAX_EXPORT int64_t tavmp_get_current_position(TavMediaPlayer *mp) {
  note(mp, "tavmp_get_current_position");
  return on_engine(mp, int64_t(0), [](Engine &e) { return e.current_position(); });
}

DAX_EXPORT int64_t tavmp_get_duration(TavMediaPlayer *mp) {
  note(mp, "tavmp_get_duration");
  return on_engine(mp, int64_t(0), [](Engine &e) { return e.duration(); });
}

DAX_EXPORT void tavmp_set_property_float(TavMediaPlayer *mp, int id, float value) {
  note(mp, "tavmp_set_property_float", [&] { return CallArgs().i(id).f(value); });
  on_engine(mp, [=](Engine &e) { e.set_property_float(id, value); });
}

DAX_EXPORT float tavmp_get_property_float(TavMediaPlayer *mp, int id, float default_value) {
  note(mp, "tavmp_get_property_float", [&] { return CallArgs().i(id).f(default_value); });
  // The default serves twice: it is the answer without a player, and the engine gets it as its own
  // fallback.
  return on_engine(mp, default_value, [=](Engine &e) { return e.get_property_float(id, default_value); });
}

// The active place is the core's, whatever the engine: 1 claims, 0 gives up, any other
// value is ignored.
DAX_EXPORT void tavmp_set_property_int64(TavMediaPlayer *mp, int id, int64_t value) {
  note(mp, "tavmp_set_property_int64", [&] { return CallArgs().i(id).i(value); });
  // Handled here for every value, so a 2 is dropped and does not reach the engine as an ordinary
  // property.
  if (mp != nullptr && id == DAXP_PROP_ACTIVE_CLAIM) {
    if (value == 1) (void)dax::registry_claim(mp);  // the caller reads back whether it won
    if (value == 0) dax::registry_unclaim(mp);
    return;
  }
  on_engine(mp, [=](Engine &e) { e.set_property_int64(id, value); });
}

DAX_EXPORT int64_t tavmp_get_property_int64(TavMediaPlayer *mp, int id, int64_t default_value) {
  note(mp, "tavmp_get_property_int64", [&] { return CallArgs().i(id).i(default_value); });
  // With a player the default is not used: the answer is 1 or 0. After setting 1, reading 1 means
  // the claim was won and 0 that it was not. Without a player the default comes back from
  // on_engine below.
  if (mp != nullptr && id == DAXP_PROP_ACTIVE_CLAIM) return dax::registry_holds_claim(mp) ? 1 : 0;
  return on_engine(mp, default_value, [=](Engine &e) { return e.get_property_int64(id, default_value); });
}

DAX_EXPORT void tavmp_set_loop(TavMediaPlayer *mp, int loop) {
  note(mp, "tavmp_set_loop", [&] { return CallArgs().i(loop); });
  on_engine(mp, [=](Engine &e) { e.set_loop(loop); });
}

DAX_EXPORT int tavmp_get_loop(TavMediaPlayer *mp) {
  note(mp, "tavmp_get_loop");
  return on_engine(mp, 0, [](Engine &e) { return e.get_loop(); });
}

DAX_EXPORT int tavmp_ohos_get_audio_session_id(TavMediaPlayer *mp) {
  note(mp, "tavmp_ohos_get_audio_session_id");
  return on_engine(mp, 0, [](Engine &e) { return e.audio_session_id(); });
}

DAX_EXPORT int tavmp_get_video_codec_info(TavMediaPlayer *mp, char **codec_info) {
  note(mp, "tavmp_get_video_codec_info", [&] { return CallArgs().p(codec_info); });
  // On -1 the caller's pointer is left as it was. On 0 it receives the engine's own text, which
  // may be null and must not be freed or written to; the cast only fits the signature. The text
  // lasts until the engine is destroyed, so selecting another engine may end it. The audio call
  // below keeps the same rules.
  if (mp == nullptr || codec_info == nullptr) return -1;
  *codec_info = const_cast<char *>(mp->with_engine([](Engine &e) { return e.video_codec_info(); }));
  return 0;
}

DAX_EXPORT int tavmp_get_audio_codec_info(TavMediaPlayer *mp, char **codec_info) {
  note(mp, "tavmp_get_audio_codec_info", [&] { return CallArgs().p(codec_info); });
  if (mp == nullptr || codec_info == nullptr) return -1;
  *codec_info = const_cast<char *>(mp->with_engine([](Engine &e) { return e.audio_codec_info(); }));
  return 0;
}

DAX_EXPORT int tavmp_set_stream_selected(TavMediaPlayer *mp, int stream, bool selected) {
  note(mp, "tavmp_set_stream_selected", [&] { return CallArgs().i(stream).b(selected); });
  return on_engine(mp, -1, [=](Engine &e) { return e.set_stream_selected(stream, selected); });
}

// Not recorded: a message loop polls it without end.
DAX_EXPORT int tavmp_get_msg(TavMediaPlayer *mp, AVMessage *msg, int block) {
  if (mp == nullptr) return -1;
  // Goes straight to the queue and not through with_engine, so a wait for a message involves no
  // engine. Any nonzero block asks to wait.
  return mp->queue.get(msg, block != 0);
}

DAX_EXPORT TavMediaMeta *tavmp_get_meta_l(TavMediaPlayer *mp) {
  note(mp, "tavmp_get_meta_l");
  // The tree stays the engine's, and the caller must not free it. It does not change once
  // published, which lets the tavmeta calls below read it without a lock.
  return on_engine(mp, static_cast<TavMediaMeta *>(nullptr), [](Engine &e) { return e.meta(); });
}

DAX_EXPORT size_t tavmeta_get_children_count_l(TavMediaMeta *meta) {
  // A tree node does not tell which player it belongs to, so the tavmeta calls are noted under id
  // 0.
  note(0, "tavmeta_get_children_count_l", [&] { return CallArgs().p(meta); });
  return meta == nullptr ? 0 : meta->children.size();
}

DAX_EXPORT TavMediaMeta *tavmeta_get_child_l(TavMediaMeta *meta, size_t index) {
  note(0, "tavmeta_get_child_l", [&] { return CallArgs().p(meta).i(static_cast<long long>(index)); });
  // With two children, indexes 0 and 1 are valid and 2 gives null. The child remains owned by its
  // parent.
  if (meta == nullptr || index >= meta->children.size()) return nullptr;
  return meta->children[index].get();
}

DAX_EXPORT const char *tavmeta_get_string_l(TavMediaMeta *meta, const char *key) {
  note(0, "tavmeta_get_string_l", [&] { return CallArgs().p(meta).s(key); });
  if (meta == nullptr || key == nullptr) return nullptr;
  auto it = meta->values.find(key);
  // A missing key gives null, while a key with an empty value gives an empty text. The pointer is
  // into the tree and lasts no longer than it does.
  return it == meta->values.end() ? nullptr : it->second.c_str();
}

}  // extern "C"
