/* The metadata map builder: one fixed set of keys per stream of the core's tree, all
 * streams putting under the same keys, so the last stream with a value wins. */
#include <string.h>

#include "davarozod_napi_proxy.h"

namespace {

/* Which streams a group of keys is put for. */
enum class For { EVERY_STREAM, TYPED_STREAM, TYPE_IS };

struct KeyGroup {
  For when;
  const char *type; /* for TYPE_IS */
  const char *const *keys;
};

/* Each list ends with a null. */
const char *const EVERY_KEYS[] = {"type", "language", nullptr};
const char *const TYPED_KEYS[] = {"codec_name",         "codec_profile", "codec_level",      "codec_long_name",
                                  "codec_pixel_format", "bitrate",       "codec_profile_id", nullptr};
const char *const VIDEO_KEYS[] = {"width", "height", "fps_num", "tbr_num", "tbr_den", "sar_num", "sar_den", nullptr};
const char *const AUDIO_KEYS[] = {"sample_rate", "channel_layout", nullptr};

/* In the order they are put; a stream's type matches at most one TYPE_IS group. */
const KeyGroup GROUPS[] = {
    {For::EVERY_STREAM, nullptr, EVERY_KEYS},
    {For::TYPED_STREAM, nullptr, TYPED_KEYS},
    {For::TYPE_IS, "video", VIDEO_KEYS},
    {For::TYPE_IS, "audio", AUDIO_KEYS},
};

bool applies(const KeyGroup &group, const char *type) {
  switch (group.when) {
    case For::EVERY_STREAM:
      return true;
    case For::TYPED_STREAM:
      return type != nullptr;
    case For::TYPE_IS:
      return type != nullptr && strcmp(type, group.type) == 0;
  }
  return false;
}

void putGroup(HashMap map, TavMediaMeta *child, const KeyGroup &group) {
  for (const char *const *key = group.keys; *key != nullptr; ++key) {
    /* The map copies both texts and ignores a null value. */
    map->put(map, const_cast<char *>(*key), const_cast<char *>(getFromMediaMetaByKey(child, *key)));
  }
}

/* The type is asked for after the every-stream group is in. */
void putStream(HashMap map, TavMediaMeta *child) {
  putGroup(map, child, GROUPS[0]);
  const char *type = tavmeta_get_string_l(child, "type");
  if (type == nullptr) return;
  for (size_t g = 1; g < sizeof(GROUPS) / sizeof(GROUPS[0]); ++g) {
    if (applies(GROUPS[g], type)) putGroup(map, child, GROUPS[g]);
  }
}

}  // namespace

extern "C" const char *getFromMediaMetaByKey(TavMediaMeta *meta, const char *key) {
  return tavmeta_get_string_l(meta, key);
}

HashMap DAVArozodNapiProxy::TavMediaPlayer_getMediaMeta() {
  TavMediaPlayer *mp = get_media_player();
  if (mp == nullptr) return hashmap_create();
  TavMediaMeta *meta = tavmp_get_meta_l(mp);
  size_t count = meta != nullptr ? tavmeta_get_children_count_l(meta) : 0;
  HashMap map = hashmap_create();
  /* Without a map (out of memory) there is nothing to put into. */
  for (size_t i = 0; map != nullptr && i < count; ++i) {
    TavMediaMeta *child = tavmeta_get_child_l(meta, i);
    if (child != nullptr) putStream(map, child);
  }
  tavmp_dec_ref_p(&mp);
  return map;
}
