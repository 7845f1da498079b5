/*
 * What the module's script methods are measured against, on the script thread:
 *
 * - bare methods: fetch the arguments, read a string argument into a 2048-byte buffer,
 *   convert it, answer. No receiver, no player, no log.
 * - floor methods: exactly the engine calls and log lines the module's method must make,
 *   and no core call: the entry line; the arguments read into stack buffers; the receiver,
 *   its "__NATIVE_XCOMPONENT_OBJ__" read and unwrapped, the XComponent's id queried into
 *   its zero-filled buffer, with the id lookup's, the binding lookup's and the proxy's
 *   lines; the result made as the module makes it (a boolean through an int32 coerced).
 *   The module adds to this only its own bookkeeping (which XComponents are attached,
 *   the registry, the proxy) and the core call.
 * - floor-with-core methods: the floor and the core calls the module's proxy makes (a
 *   counted reference around the query), to tell the module's own cost from the core's.
 * - the metadata floor: the same path, then the module's core queries for the report (a
 *   counted reference, the tree, every key the module asks of every stream), the support
 *   library's hash map filled with them, and the report text with its escaped values and
 *   its per-entry log lines, written out plainly.
 */
#include "bare_methods.h"

#include <ace/xcomponent/native_interface_xcomponent.h>
#include <daxplayer_control.h>
#include <hilog/log.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utils/hashmap/data_struct.h"
#include "utils/napi/napi_method_row.h"

namespace {

constexpr size_t kTextBuffer = 2048;

std::atomic<int64_t> g_position{1500};
std::string g_meta_text;

napi_value isPlaying(napi_env env, napi_callback_info) {
  napi_value result = nullptr;
  napi_get_boolean(env, false, &result);
  return result;
}

napi_value getCurrentPosition(napi_env env, napi_callback_info) {
  napi_value result = nullptr;
  napi_create_int32(env, static_cast<int32_t>(g_position.load(std::memory_order_relaxed)), &result);
  return result;
}

napi_value seekTo(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  char text[kTextBuffer] = {0};
  size_t length = 0;
  napi_get_value_string_utf8(env, argv[0], text, sizeof text, &length);
  g_position.store(std::strtol(text, nullptr, 10), std::memory_order_relaxed);
  return nullptr;
}

/* The report text the module would build, set once so getMediaMeta only answers it. */
napi_value setMetaText(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  size_t length = 0;
  if (napi_get_value_string_utf8(env, argv[0], nullptr, 0, &length) != napi_ok) return nullptr;
  g_meta_text.assign(length, '\0');
  napi_get_value_string_utf8(env, argv[0], &g_meta_text[0], length + 1, &length);
  return nullptr;
}

napi_value getMediaMeta(napi_env env, napi_callback_info) {
  napi_value result = nullptr;
  napi_create_string_utf8(env, g_meta_text.c_str(), NAPI_AUTO_LENGTH, &result);
  return result;
}

/* The player the module's proxy holds, for the floors that make its core calls too. */
TavMediaPlayer *g_player = nullptr;

#define FLOOR_LOG(...) __ohos_log_print(4, "davarozod", __VA_ARGS__)

/* The id lookup from the receiver and the binding lookup that finds the binding. */
void floorBinding(napi_env env, napi_callback_info info) {
  FLOOR_LOG("napi-->DAVArozodNapi::getInstance_()->getXComponentId");
  napi_value self = nullptr;
  napi_get_cb_info(env, info, nullptr, nullptr, &self, nullptr);
  napi_value wrapped = nullptr;
  napi_get_named_property(env, self, OH_NATIVE_XCOMPONENT_OBJ, &wrapped);
  OH_NativeXComponent *component = nullptr;
  napi_unwrap(env, wrapped, reinterpret_cast<void **>(&component));
  char id[OH_XCOMPONENT_ID_LEN_MAX + 1] = {};
  uint64_t size = sizeof id;
  OH_NativeXComponent_GetXComponentId(component, id, &size);
  FLOOR_LOG("napi-->DAVArozodNapi::getInstance_()->getXComponentId id:%s", id);
  FLOOR_LOG("napi-->DAVArozodNapi::getInstance");
  FLOOR_LOG("napi-->DAVArozodNapi::getInstance return");
}

/* The proxy's line as it takes its reference on the player. */
void floorPlayer() { FLOOR_LOG("napi_proxy-->get_media_player"); }

/* The floor with the core calls added that the proxy makes: a counted reference around
 * the query. What is left between these and the module is the module's own. */
template <typename R, typename Query>
R withCore(Query query) {
  TavMediaPlayer *mp = g_player;
  tavmp_inc_ref(mp);
  R result = query(mp);
  tavmp_dec_ref_p(&mp);
  return result;
}

napi_value floorCoreIsPlaying(napi_env env, napi_callback_info info) {
  FLOOR_LOG("napi-->isPlaying");
  floorBinding(env, info);
  floorPlayer();
  bool playing = withCore<bool>(tavmp_is_playing);
  napi_value number = nullptr;
  napi_value result = nullptr;
  napi_create_int32(env, playing ? 1 : 0, &number);
  napi_coerce_to_bool(env, number, &result);
  return result;
}

napi_value floorCoreGetCurrentPosition(napi_env env, napi_callback_info info) {
  FLOOR_LOG("napi-->getCurrentPosition");
  floorBinding(env, info);
  floorPlayer();
  napi_value result = nullptr;
  napi_create_int32(env, static_cast<int32_t>(withCore<int64_t>(tavmp_get_current_position)), &result);
  return result;
}

// What _seekTo must do before it looks for its player: its two log lines around reading
// its one text argument and converting it once, into a stack buffer as the module does.
int32_t floorSeekMsec(napi_env env, napi_callback_info info) {
  FLOOR_LOG("napi-->seekTo");
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  char text[kTextBuffer];
  text[0] = '\0';
  size_t length = 0;
  napi_get_value_string_utf8(env, argv[0], text, sizeof text, &length);
  long msec = std::strtol(text, nullptr, 10);
  int32_t clamped = msec > INT32_MAX ? INT32_MAX : msec < INT32_MIN ? INT32_MIN : static_cast<int32_t>(msec);
  FLOOR_LOG("napi-->seekTo-->msec:%d", clamped);
  return clamped;
}

napi_value floorCoreSeekTo(napi_env env, napi_callback_info info) {
  int32_t clamped = floorSeekMsec(env, info);
  floorBinding(env, info);
  floorPlayer();
  withCore<int>([clamped](TavMediaPlayer *mp) { return tavmp_seek_to(mp, clamped); });
  return nullptr;
}

napi_value floorIsPlaying(napi_env env, napi_callback_info info) {
  FLOOR_LOG("napi-->isPlaying");
  floorBinding(env, info);
  floorPlayer();
  napi_value number = nullptr;
  napi_value result = nullptr;
  napi_create_int32(env, 0, &number);
  napi_coerce_to_bool(env, number, &result);
  return result;
}

napi_value floorGetCurrentPosition(napi_env env, napi_callback_info info) {
  FLOOR_LOG("napi-->getCurrentPosition");
  floorBinding(env, info);
  floorPlayer();
  napi_value result = nullptr;
  napi_create_int32(env, static_cast<int32_t>(g_position.load(std::memory_order_relaxed)), &result);
  return result;
}

napi_value floorSeekTo(napi_env env, napi_callback_info info) {
  int32_t clamped = floorSeekMsec(env, info);
  floorBinding(env, info);
  floorPlayer();
  g_position.store(clamped, std::memory_order_relaxed);
  return nullptr;
}

napi_value setFloorPlayer(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  int32_t id = 0;
  napi_get_value_int32(env, argv[0], &id);
  g_player = nullptr;
  for (size_t i = 0; i < daxctl_player_count(); i++) {
    if (daxctl_player_id(daxctl_player(i)) == id) g_player = daxctl_player(i);
  }
  return nullptr;
}

const char *const kStreamKeys[] = {"type", "language"};
const char *const kTypedKeys[] = {"codec_name",         "codec_profile", "codec_level",     "codec_long_name",
                                  "codec_pixel_format", "bitrate",       "codec_profile_id"};
const char *const kVideoKeys[] = {"width", "height", "fps_num", "tbr_num", "tbr_den", "sar_num", "sar_den"};
const char *const kAudioKeys[] = {"sample_rate", "channel_layout"};

template <size_t N>
void putAll(HashMap map, TavMediaMeta *child, const char *const (&keys)[N]) {
  for (const char *key : keys) {
    map->put(map, const_cast<char *>(key), const_cast<char *>(tavmeta_get_string_l(child, key)));
  }
}

napi_value floorGetMediaMeta(napi_env env, napi_callback_info info) {
  FLOOR_LOG("napi-->getMediaMeta");
  floorBinding(env, info);
  floorPlayer();
  TavMediaPlayer *mp = g_player;
  tavmp_inc_ref(mp);
  TavMediaMeta *meta = tavmp_get_meta_l(mp);
  size_t count = tavmeta_get_children_count_l(meta);
  HashMap map = hashmap_create();
  for (size_t i = 0; i < count; i++) {
    TavMediaMeta *child = tavmeta_get_child_l(meta, i);
    if (child == nullptr) continue;
    putAll(map, child, kStreamKeys);
    const char *type = tavmeta_get_string_l(child, "type");
    if (type == nullptr) continue;
    putAll(map, child, kTypedKeys);
    if (std::strcmp(type, "video") == 0) {
      putAll(map, child, kVideoKeys);
    } else if (std::strcmp(type, "audio") == 0) {
      putAll(map, child, kAudioKeys);
    }
  }
  tavmp_dec_ref_p(&mp);
  std::string text;
  HashMapIterator it = hashmap_iterator(map);
  while (hashmap_hasNext(it)) {
    hashmap_next(it);
    const char *key = static_cast<const char *>(it->entry->key);
    const char *value = static_cast<const char *>(it->entry->value);
    FLOOR_LOG("napi-->getMediaMeta { key: %s, value: %s, hashcode: %d }\n", key, value, it->hashCode);
    text += "key:";
    text += key;
    text += ",value:";
    for (const char *c = value; *c != '\0'; c++) {
      if (*c == '%') {
        text += "%25";
      } else if (*c == ';') {
        text += "%3B";
      } else {
        text += *c;
      }
    }
    text += ';';
  }
  free(it);
  hashmap_delete(map);
  napi_value result = nullptr;
  napi_create_string_utf8(env, text.c_str(), NAPI_AUTO_LENGTH, &result);
  return result;
}

}  // namespace

napi_status bare_define_methods(napi_env env, napi_value exports) {
  const napi_property_descriptor methods[] = {
      DAX_NAPI_METHOD("isPlaying", isPlaying),
      DAX_NAPI_METHOD("getCurrentPosition", getCurrentPosition),
      DAX_NAPI_METHOD("seekTo", seekTo),
      DAX_NAPI_METHOD("setMetaText", setMetaText),
      DAX_NAPI_METHOD("getMediaMeta", getMediaMeta),
      DAX_NAPI_METHOD("floorIsPlaying", floorIsPlaying),
      DAX_NAPI_METHOD("floorGetCurrentPosition", floorGetCurrentPosition),
      DAX_NAPI_METHOD("floorSeekTo", floorSeekTo),
      DAX_NAPI_METHOD("floorCoreIsPlaying", floorCoreIsPlaying),
      DAX_NAPI_METHOD("floorCoreGetCurrentPosition", floorCoreGetCurrentPosition),
      DAX_NAPI_METHOD("floorCoreSeekTo", floorCoreSeekTo),
      DAX_NAPI_METHOD("setFloorPlayer", setFloorPlayer),
      DAX_NAPI_METHOD("floorGetMediaMeta", floorGetMediaMeta),
  };
  return napi_define_properties(env, exports, sizeof methods / sizeof methods[0], methods);
}
