// The player core's test controls, by player id. Any script thread; the controls lock on
// their own.
#include <daxplayer_control.h>

#include <vector>

#include "host.h"
#include "napi_args.h"

namespace host {
namespace {

// Stands in for a message's non-text obj: the receiver must leave it alone.
char g_foreign_obj[] = "foreign";

// The live player with this id, or null (the controls then report "not live").
TavMediaPlayer *player_by_id(int32_t id) {
  // Each control locks only for its own call, so the list may change between the count and the
  // lookups on another thread's account. The null check covers an index that yields no player by
  // then.
  const size_t n = daxctl_player_count();
  for (size_t i = 0; i < n; i++) {
    TavMediaPlayer *mp = daxctl_player(i);
    if (mp != nullptr && daxctl_player_id(mp) == id) return mp;
  }
  return nullptr;
}

// Reads the player id of argument 0.
bool get_player(const Args &a, TavMediaPlayer **mp) {
  int32_t id = 0;
  if (!get_int32(a, 0, &id)) return false;
  *mp = player_by_id(id);
  // An id that matches no player still counts as read: the result is true with *mp null, and the
  // null goes on to the control. False means only that argument 0 could not be read, and the
  // callers then return nullptr.
  return true;
}

napi_value reset(napi_env env, napi_callback_info) {
  daxctl_reset();
  return undefined(env);
}

// Unlike the post functions, which hand the control's number to the script, a nonzero result here
// becomes a script error.
napi_value set_default_engine(napi_env env, napi_callback_info info) {
  Args a(env, info);
  std::string name;
  if (!get_string(a, 0, &name)) return nullptr;
  if (daxctl_set_default_engine(name.c_str()) != 0) return throw_error(env, "unknown engine");
  return undefined(env);
}

// The ids of the players in list order. An id of 0 is left out, and k moves on only for an id that
// is kept, so the array has no holes: ids 7, 0, 9 give [7, 9].
napi_value players(napi_env env, napi_callback_info) {
  napi_value arr = make_array(env);
  uint32_t k = 0;
  const size_t n = daxctl_player_count();
  for (size_t i = 0; i < n; i++) {
    const int id = daxctl_player_id(daxctl_player(i));
    if (id != 0 && !set_element(env, arr, k++, make_int32(env, id))) return nullptr;
  }
  return arr;
}

// An id that matches no player gives 0 rather than an error, so a script can ask about a player
// that may be gone already.
napi_value ref_count(napi_env env, napi_callback_info info) {
  Args a(env, info);
  TavMediaPlayer *mp = nullptr;
  if (!get_player(a, &mp)) return nullptr;
  return make_int32(env, mp == nullptr ? 0 : daxctl_ref_count(mp));
}

// The four counters go to the script as doubles, which hold whole numbers exactly up to 2^53, far
// beyond what an int32 result could carry.
napi_value created_total(napi_env env, napi_callback_info) { return make_double(env, double(daxctl_created_total())); }
napi_value destroyed_total(napi_env env, napi_callback_info) {
  return make_double(env, double(daxctl_destroyed_total()));
}
napi_value text_frees(napi_env env, napi_callback_info) { return make_double(env, double(daxctl_text_frees())); }
napi_value texts_posted(napi_env env, napi_callback_info) { return make_double(env, double(daxctl_texts_posted())); }

napi_value fail_next_create(napi_env env, napi_callback_info info) {
  Args a(env, info);
  int32_t n = 0;
  if (!get_int32(a, 0, &n)) return nullptr;
  daxctl_fail_next_create(n);
  return undefined(env);
}

// Reads (id, what, arg1, arg2) of the two post functions.
bool get_message(const Args &a, TavMediaPlayer **mp, int32_t *what, int32_t *arg1, int32_t *arg2) {
  // The chain stops at the first argument that cannot be read, so no later read runs after a
  // failure. Arguments 0 to 3 are taken here, which is why post looks for its text at index 4.
  return get_player(a, mp) && get_int32(a, 1, what) && get_int32(a, 2, arg1) && get_int32(a, 3, arg2);
}

// has_text keeps a text that was not given apart from an empty one: the first posts a null
// pointer, the second posts "". The control's own result is the script's return value.
napi_value post(napi_env env, napi_callback_info info) {
  Args a(env, info);
  TavMediaPlayer *mp = nullptr;
  int32_t what = 0, arg1 = 0, arg2 = 0;
  std::string text;
  bool has_text = false;
  if (!get_message(a, &mp, &what, &arg1, &arg2) || !get_opt_string(a, 4, &text, &has_text)) return nullptr;
  return make_int32(env, daxctl_post(mp, what, arg1, arg2, has_text ? text.c_str() : nullptr));
}

// The obj is a static array, not a local or a heap block, so its address stays valid however long
// the message waits, and it must never be freed.
napi_value post_obj(napi_env env, napi_callback_info info) {
  Args a(env, info);
  TavMediaPlayer *mp = nullptr;
  int32_t what = 0, arg1 = 0, arg2 = 0;
  if (!get_message(a, &mp, &what, &arg1, &arg2)) return nullptr;
  return make_int32(env, daxctl_post_obj(mp, what, arg1, arg2, g_foreign_obj));
}

napi_value wakeup(napi_env env, napi_callback_info info) {
  Args a(env, info);
  TavMediaPlayer *mp = nullptr;
  if (!get_player(a, &mp)) return nullptr;
  return make_int32(env, daxctl_post_wakeup(mp));
}

napi_value burst(napi_env env, napi_callback_info info) {
  Args a(env, info);
  TavMediaPlayer *mp = nullptr;
  int64_t count = 0;
  if (!get_player(a, &mp) || !get_int64(a, 1, &count)) return nullptr;
  // The count is read as int64 because the upper half of the uint32 range, 3000000000 for example,
  // does not fit an int32. The check must come before the cast below, which would turn -1 into
  // 4294967295 and 4294967296 into 0.
  if (count < 0 || count > int64_t(UINT32_MAX)) return throw_error(env, "count out of range");
  return make_int32(env, daxctl_burst_start(mp, uint32_t(count)));
}

napi_value burst_join(napi_env env, napi_callback_info) {
  daxctl_burst_join();
  return undefined(env);
}

// Nothing of the control's outcome reaches the script: it gets undefined even when the id matched
// no player.
napi_value set_playing(napi_env env, napi_callback_info info) {
  Args a(env, info);
  TavMediaPlayer *mp = nullptr;
  bool b = false;
  if (!get_player(a, &mp) || !get_bool(a, 1, &b)) return nullptr;
  daxctl_set_playing(mp, b);
  return undefined(env);
}

// The controls that set one int64 of a player.
template <void (*Set)(TavMediaPlayer *, int64_t)>
napi_value set_int64(napi_env env, napi_callback_info info) {
  Args a(env, info);
  TavMediaPlayer *mp = nullptr;
  int64_t v = 0;
  if (!get_player(a, &mp) || !get_int64(a, 1, &v)) return nullptr;
  // Set is a template argument, so every instance is a plain callback that fits kMethods as it is,
  // with no data pointer to tell the setters apart.
  Set(mp, v);
  return undefined(env);
}

// The controls that set one int of a player.
template <void (*Set)(TavMediaPlayer *, int)>
napi_value set_int(napi_env env, napi_callback_info info) {
  Args a(env, info);
  TavMediaPlayer *mp = nullptr;
  int32_t v = 0;
  if (!get_player(a, &mp) || !get_int32(a, 1, &v)) return nullptr;
  Set(mp, v);
  return undefined(env);
}

napi_value set_codec_info(napi_env env, napi_callback_info info) {
  Args a(env, info);
  TavMediaPlayer *mp = nullptr;
  std::string video, audio;
  bool has_video = false, has_audio = false;
  if (!get_player(a, &mp) || !get_opt_string(a, 1, &video, &has_video) || !get_opt_string(a, 2, &audio, &has_audio))
    return nullptr;
  // Both codecs go in one call. One that the script left out is passed as null, so it is not
  // simply skipped.
  daxctl_set_codec_info(mp, has_video ? video.c_str() : nullptr, has_audio ? audio.c_str() : nullptr);
  return undefined(env);
}

napi_value set_property_float(napi_env env, napi_callback_info info) {
  Args a(env, info);
  TavMediaPlayer *mp = nullptr;
  int32_t pid = 0;
  double v = 0;
  if (!get_player(a, &mp) || !get_int32(a, 1, &pid) || !get_double(a, 2, &v)) return nullptr;
  // The script's double is narrowed to float here, so 0.1 arrives as about 0.10000000149; a test
  // that compares the value must allow for that.
  daxctl_set_property_float(mp, pid, float(v));
  return undefined(env);
}

napi_value set_property_int64(napi_env env, napi_callback_info info) {
  Args a(env, info);
  TavMediaPlayer *mp = nullptr;
  int32_t pid = 0;
  int64_t v = 0;
  if (!get_player(a, &mp) || !get_int32(a, 1, &pid) || !get_int64(a, 2, &v)) return nullptr;
  daxctl_set_property_int64(mp, pid, v);
  return undefined(env);
}

napi_value set_meta(napi_env env, napi_callback_info info) {
  Args a(env, info);
  TavMediaPlayer *mp = nullptr;
  std::string tree_text;
  bool has_text = false;
  if (!get_player(a, &mp) || !get_opt_string(a, 1, &tree_text, &has_text)) return nullptr;
  return make_int32(env, daxctl_set_meta(mp, has_text ? tree_text.c_str() : nullptr));
}

// The recorded calls in index order, each as {player, name, args}. One heap buffer of 64 KiB
// serves the args of all entries, since each text becomes a script string before the next round
// overwrites it.
napi_value calls(napi_env env, napi_callback_info) {
  napi_value arr = make_array(env);
  std::vector<char> args(64 * 1024);
  char name[128];
  const size_t n = daxctl_call_count();
  for (size_t i = 0; i < n; i++) {
    int player = 0;
    // A failed read ends the list instead of throwing, so if the record shrinks after the count
    // was taken, the script gets a shorter array.
    if (daxctl_call_get(i, &player, name, sizeof name, args.data(), args.size()) != 0) break;
    napi_value c = make_object(env);
    if (!set_named(env, c, "player", make_int32(env, player)) || !set_named(env, c, "name", make_string(env, name)) ||
        !set_named(env, c, "args", make_string(env, args.data())) || !set_element(env, arr, uint32_t(i), c))
      return nullptr;
  }
  return arr;
}

// The names scripts call. The set_int64 and set_int entries differ only in the control they are
// instantiated with, so another setter of that shape needs just a line here.
const Method kMethods[] = {
    {"reset", reset},
    {"setDefaultEngine", set_default_engine},
    {"players", players},
    {"refCount", ref_count},
    {"createdTotal", created_total},
    {"destroyedTotal", destroyed_total},
    {"failNextCreate", fail_next_create},
    {"post", post},
    {"postObj", post_obj},
    {"wakeup", wakeup},
    {"textFrees", text_frees},
    {"textsPosted", texts_posted},
    {"burst", burst},
    {"burstJoin", burst_join},
    {"setPlaying", set_playing},
    {"setPosition", set_int64<daxctl_set_position>},
    {"setDuration", set_int64<daxctl_set_duration>},
    {"setAudioSessionId", set_int<daxctl_set_audio_session_id>},
    {"setCodecInfo", set_codec_info},
    {"setStreamSelectResult", set_int<daxctl_set_stream_select_result>},
    {"setPropertyFloat", set_property_float},
    {"setPropertyInt64", set_property_int64},
    {"setMeta", set_meta},
    {"calls", calls},
};

}  // namespace

bool define_core(napi_env env, napi_value obj) {
  return define_methods(env, obj, kMethods, sizeof kMethods / sizeof kMethods[0]);
}

}  // namespace host
