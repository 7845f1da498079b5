/* The player core's metadata tree: the root stands for the media, its children for the
 * streams; each node answers a text value for a key. Texts belong to the core. */
#ifndef DAXPLAYER_TAVMETA_H
#define DAXPLAYER_TAVMETA_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavMediaMeta TavMediaMeta;

size_t tavmeta_get_children_count_l(TavMediaMeta *meta);
TavMediaMeta *tavmeta_get_child_l(TavMediaMeta *meta, size_t index);
const char *tavmeta_get_string_l(TavMediaMeta *meta, const char *key);

#ifdef __cplusplus
}
#endif

#endif
