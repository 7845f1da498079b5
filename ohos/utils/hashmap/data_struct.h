/*
 * A string hash map with separate chaining and a reproducible iteration order, and a
 * doubly linked list of caller-owned texts. Both are exported under plain C names so
 * that other libraries of the process can call them.
 */
#ifndef OHOS_UTILS_HASHMAP_DATA_STRUCT_H
#define OHOS_UTILS_HASHMAP_DATA_STRUCT_H

#include "utils/dax_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum _Boolean { False = 0, True = 1 } Bool;

/*
 * The first entry of a bucket lives in the bucket array itself; a null `key` there marks
 * the bucket empty (and then `value` and `next` are null too). Later entries are chain
 * nodes linked behind it, newest first.
 */
typedef struct hashentry {
  void *key;
  void *value;
  struct hashentry *next;
} * HashEntry;

typedef struct hashmap *HashMap;

/* Must return an index from 0 to listSize - 1. */
typedef int (*HashCode)(HashMap hashMap, void *key);
typedef Bool (*HashEqual)(void *key1, void *key2);
typedef void (*HashPut)(HashMap hashMap, void *key, void *value);
typedef void *(*HashGet)(HashMap hashMap, void *key);
typedef Bool (*HashRemove)(HashMap hashMap, void *key);
typedef void (*HashClear)(HashMap hashMap);
typedef Bool (*HashExists)(HashMap hashMap, void *key);

/*
 * Invariants: `listSize` is the real length of `list` and never below 8; `size` is the
 * number of keys held; keys are pairwise unequal under `equal`; every key and value is
 * the map's own copy.
 */
struct hashmap {
  HashEntry list;
  int listSize;
  int size;
  HashCode hashCode;
  HashEqual equal;
  HashPut put;
  HashGet get;
  HashRemove remove;
  HashClear clear;
  HashExists exists;
};

/* Valid only while the map is unchanged. The caller releases it with free(). */
typedef struct hashmapiterator {
  HashMap hashMap;
  HashEntry entry;
  int hashCode;
  int count;
} * HashMapIterator;

/* A fresh malloc() copy of `str` (non-null); null when out of memory. */
DAX_SUPPORT_EXPORT char *string_copy(const char *str);

/* Null when out of memory. */
DAX_SUPPORT_EXPORT HashMap hashmap_create(void);
DAX_SUPPORT_EXPORT int default_HashCode(HashMap hashMap, void *key);
DAX_SUPPORT_EXPORT Bool hashmap_equal(void *key1, void *key2);
/* A null key or value is ignored. Growing rebuilds the map: earlier get() results and
 * iterators become invalid. */
DAX_SUPPORT_EXPORT void hashmap_put(HashMap hashMap, void *key, void *value);
/* Prints a message for an absent key; a null key gives null silently. */
DAX_SUPPORT_EXPORT void *hashmap_get(HashMap hashMap, void *key);
DAX_SUPPORT_EXPORT Bool hashmap_remove(HashMap hashMap, void *key);
DAX_SUPPORT_EXPORT void hashmap_clear(HashMap hashMap);
DAX_SUPPORT_EXPORT Bool hashmap_exists(HashMap hashMap, void *key);
DAX_SUPPORT_EXPORT HashMapIterator hashmap_iterator(HashMap hashMap);
DAX_SUPPORT_EXPORT Bool hashmap_hasNext(HashMapIterator iterator);
DAX_SUPPORT_EXPORT HashMapIterator hashmap_next(HashMapIterator iterator);
/* Rebuilds with `listSize` buckets; below 8 nothing happens. */
DAX_SUPPORT_EXPORT void hashmap_reset(HashMap hashMap, int listSize);
DAX_SUPPORT_EXPORT void hashmap_delete(HashMap hashMap);
/* Only for chain nodes, never for an entry of the bucket array. */
DAX_SUPPORT_EXPORT void hashmap_delete_entry(HashEntry entry);

/* One node of a list of texts; the texts stay the caller's. */
typedef struct list {
  char *value;
  struct list *last;
  struct list *next;
} * List;

/* Given a null list these return null or do nothing; list_index also prints its message. */
DAX_SUPPORT_EXPORT List list_create(char *value);
DAX_SUPPORT_EXPORT List list_head(List list);
DAX_SUPPORT_EXPORT List list_tail(List list);
DAX_SUPPORT_EXPORT List list_index(List list, int index);
DAX_SUPPORT_EXPORT List list_append(List list, char *value);
DAX_SUPPORT_EXPORT List list_remove(List list, char *value);
DAX_SUPPORT_EXPORT void list_delete(List list);

#ifdef __cplusplus
}
#endif

#endif
