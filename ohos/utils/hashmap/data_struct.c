/*
 * Keeps a text-to-text map in a bucket array with chains, and a doubly linked list of texts. A
 * lookup hashes the key to a bucket, then compares along its chain. Growing and shrinking share
 * one rebuild, which collects the pairs with the iterator, swaps the array and puts the pairs back
 * through the map's own put. The map owns copies of its texts, while the list holds the caller's
 * pointers and never frees them.
 */
#include "utils/hashmap/data_struct.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The floor also ends shrinking: at 8 buckets a removal can only ask for 4, which hashmap_reset
   refuses. */
#define HASHMAP_MIN_BUCKETS 8

_Static_assert(sizeof(Bool) == 4, "Bool is a 32-bit truth value");

char *string_copy(const char *str) {
  size_t n = strlen(str) + 1;
  char *copy = malloc(n);
  if (copy != NULL) memcpy(copy, str, n);
  return copy;
}

/* Null when out of memory. Every entry comes out empty. */
static HashEntry buckets_new(int count) { return calloc((size_t)count, sizeof(struct hashentry)); }

HashMap hashmap_create(void) {
  HashMap map = malloc(sizeof(struct hashmap));
  if (map == NULL) return NULL;
  map->list = buckets_new(HASHMAP_MIN_BUCKETS);
  if (map->list == NULL) {
    free(map);
    return NULL;
  }
  map->listSize = HASHMAP_MIN_BUCKETS;
  map->size = 0;
  /* Lookups call these two through the map, so replacing them once keys are stored would search by
     other rules than those that placed the keys. */
  map->hashCode = default_HashCode;
  map->equal = hashmap_equal;
  map->put = hashmap_put;
  map->get = hashmap_get;
  map->remove = hashmap_remove;
  map->clear = hashmap_clear;
  map->exists = hashmap_exists;
  return map;
}

int default_HashCode(HashMap hashMap, void *key) {
  /* Bytes count as 0..255 whatever the signedness of plain char. */
  const unsigned char *p = key;
  /* Unsigned, so overflow wraps. For "ab" h becomes 97, then 97 * 131 + 98 = 12805, which is index
     5 with 8 buckets. */
  unsigned int h = 0;
  while (*p != '\0') h = h * 131u + *p++;
  return (int)((h & 0x7fffffffu) % (unsigned int)hashMap->listSize);
}

Bool hashmap_equal(void *key1, void *key2) { return strcmp(key1, key2) == 0 ? True : False; }

void hashmap_put(HashMap hashMap, void *key, void *value) {
  if (hashMap == NULL || key == NULL || value == NULL) return;
  /* Both copies are made before the map changes, so failing here leaves it as it was. */
  char *k = string_copy(key);
  char *v = string_copy(value);
  if (k == NULL || v == NULL) {
    free(k);
    free(v);
    return;
  }
  /* Grows before the lookup, so replacing a key in a full map grows it too. If the
   * rebuild fails the map keeps its buckets and still takes the pair. */
  if (hashMap->size >= hashMap->listSize && hashMap->listSize <= INT_MAX / 2) {
    /* With 8 buckets the ninth key finds size 8 and doubles the array to 16 before it goes in. */
    hashmap_reset(hashMap, hashMap->listSize * 2);
  }
  /* Indexed only after a possible rebuild, which replaces both the array and the length the index
     depends on. */
  HashEntry entry = &hashMap->list[hashMap->hashCode(hashMap, k)];
  if (entry->key == NULL) {
    entry->key = k;
    entry->value = v;
    hashMap->size++;
    return;
  }
  for (HashEntry e = entry; e != NULL; e = e->next) {
    if (hashMap->equal(k, e->key)) {
      /* A pointer hashmap_get returned earlier for this key dies here. The stored key stays and
         the new key copy is dropped. */
      free(e->value);
      e->value = v;
      free(k);
      return;
    }
  }
  HashEntry node = malloc(sizeof(struct hashentry));
  if (node == NULL) {
    free(k);
    free(v);
    return;
  }
  node->key = k;
  node->value = v;
  node->next = entry->next;
  entry->next = node;
  hashMap->size++;
}

/* The entry of `key` in its bucket, or null. */
static HashEntry hashmap_find(HashMap hashMap, void *key) {
  HashEntry entry = &hashMap->list[hashMap->hashCode(hashMap, key)];
  if (entry->key == NULL) return NULL;
  for (HashEntry e = entry; e != NULL; e = e->next) {
    if (hashMap->equal(e->key, key)) return e;
  }
  return NULL;
}

void *hashmap_get(HashMap hashMap, void *key) {
  if (hashMap == NULL || key == NULL) return NULL;
  HashEntry e = hashmap_find(hashMap, key);
  if (e == NULL) {
    printf("This key %s does not exist.\n", (const char *)key);
    return NULL;
  }
  return e->value;
}

Bool hashmap_exists(HashMap hashMap, void *key) {
  if (hashMap == NULL || key == NULL) return False;
  return hashmap_find(hashMap, key) != NULL ? True : False;
}

Bool hashmap_remove(HashMap hashMap, void *key) {
  if (hashMap == NULL || key == NULL) return False;
  HashEntry entry = &hashMap->list[hashMap->hashCode(hashMap, key)];
  if (entry->key == NULL) return False;
  Bool removed = False;
  if (hashMap->equal(entry->key, key)) {
    free(entry->key);
    free(entry->value);
    /* An array entry can't be freed on its own, so the first chain node moves up into it and only
       the emptied node is freed. Leaving a null key here instead would hide the rest of the chain,
       since lookups stop at it. */
    HashEntry first = entry->next;
    if (first != NULL) {
      entry->key = first->key;
      entry->value = first->value;
      entry->next = first->next;
      free(first);
    } else {
      entry->key = NULL;
      entry->value = NULL;
    }
    removed = True;
  } else {
    for (HashEntry prev = entry, e = entry->next; e != NULL; prev = e, e = e->next) {
      if (hashMap->equal(e->key, key)) {
        prev->next = e->next;
        hashmap_delete_entry(e);
        removed = True;
        break;
      }
    }
  }
  /* Counted before the shrink test: with 16 buckets, going from 9 keys to 8 keeps the array, and
     only 7 < 8 halves it. Adding and removing one key at the growth edge therefore doesn't rebuild
     each time. */
  if (removed) hashMap->size--;
  /* Also after a miss: a map rebuilt wide by hashmap_reset() shrinks on the next removal
   * that searched an occupied bucket. Only an empty bucket returns without this. */
  if (hashMap->size < hashMap->listSize / 2) hashmap_reset(hashMap, hashMap->listSize / 2);
  return removed;
}

/* Releases every chain node, and with `texts` every key and value too; leaves every
 * array entry empty and `size` 0. */
static void hashmap_empty(HashMap hashMap, int texts) {
  for (int i = 0; i < hashMap->listSize; i++) {
    HashEntry entry = &hashMap->list[i];
    HashEntry e = entry->next;
    while (e != NULL) {
      HashEntry next = e->next;
      if (texts) {
        hashmap_delete_entry(e);
      } else {
        free(e);
      }
      e = next;
    }
    if (texts) {
      free(entry->key);
      free(entry->value);
    }
    entry->key = NULL;
    entry->value = NULL;
    entry->next = NULL;
  }
  hashMap->size = 0;
}

void hashmap_clear(HashMap hashMap) {
  if (hashMap == NULL) return;
  /* Allocated first: if that fails the old array stays, emptied, with its own length. */
  HashEntry fresh = buckets_new(HASHMAP_MIN_BUCKETS);
  hashmap_empty(hashMap, 1);
  if (fresh == NULL) return;
  free(hashMap->list);
  hashMap->list = fresh;
  hashMap->listSize = HASHMAP_MIN_BUCKETS;
}

void hashmap_delete(HashMap hashMap) {
  if (hashMap == NULL) return;
  /* Releases nodes and texts; the array left in the map, fresh or old, is freed next. */
  hashmap_clear(hashMap);
  free(hashMap->list);
  free(hashMap);
}

void hashmap_delete_entry(HashEntry entry) {
  if (entry == NULL) return;
  free(entry->key);
  free(entry->value);
  free(entry);
}

HashMapIterator hashmap_iterator(HashMap hashMap) {
  HashMapIterator it = malloc(sizeof(struct hashmapiterator));
  if (it == NULL) return NULL;
  it->hashMap = hashMap;
  it->entry = NULL;
  /* One before the first bucket, because hashmap_next increments before it looks. */
  it->hashCode = -1;
  it->count = 0;
  return it;
}

Bool hashmap_hasNext(HashMapIterator iterator) {
  if (iterator == NULL || iterator->hashMap == NULL) return False;
  return iterator->count < iterator->hashMap->size ? True : False;
}

/* Advances the iterator in place, along the current chain first and then to the next occupied
   bucket. At the end it stays on the last entry, so ask hashmap_hasNext before each call. */
HashMapIterator hashmap_next(HashMapIterator iterator) {
  if (!hashmap_hasNext(iterator)) return iterator;
  HashMap map = iterator->hashMap;
  if (iterator->entry != NULL && iterator->entry->next != NULL) {
    iterator->entry = iterator->entry->next;
    iterator->count++;
    return iterator;
  }
  while (++iterator->hashCode < map->listSize) {
    HashEntry entry = &map->list[iterator->hashCode];
    if (entry->key != NULL) {
      iterator->entry = entry;
      iterator->count++;
      return iterator;
    }
  }
  /* Only a map changed under the iterator gets here: end the walk rather than loop. */
  iterator->entry = NULL;
  iterator->count = map->size;
  return iterator;
}

typedef struct {
  void *key;
  void *value;
} hashmap_pair;

/* The size is a starting point, since the puts below can grow the array again: 20 keys rebuilt
   with 8 buckets end in 32, doubling at the ninth and seventeenth put. */
void hashmap_reset(HashMap hashMap, int listSize) {
  if (hashMap == NULL || listSize < HASHMAP_MIN_BUCKETS) return;
  /* Everything that can fail is allocated before the map is touched. */
  int count = hashMap->size;
  hashmap_pair *pairs = NULL;
  if (count > 0) {
    pairs = malloc((size_t)count * sizeof(hashmap_pair));
    if (pairs == NULL) return;
  }
  HashEntry fresh = buckets_new(listSize);
  if (fresh == NULL) {
    free(pairs);
    return;
  }
  HashMapIterator it = hashmap_iterator(hashMap);
  if (it == NULL) {
    free(fresh);
    free(pairs);
    return;
  }
  int n = 0;
  while (n < count && hashmap_hasNext(it)) {
    hashmap_next(it);
    if (it->entry == NULL) break;
    pairs[n].key = it->entry->key;
    pairs[n].value = it->entry->value;
    n++;
  }
  free(it);

  hashmap_empty(hashMap, 0); /* the texts now belong to `pairs` */
  free(hashMap->list);
  hashMap->list = fresh;
  hashMap->listSize = listSize;
  for (int i = 0; i < n; i++) {
    /* The put stores its own copies, so the collected originals are freed right after. */
    hashMap->put(hashMap, pairs[i].key, pairs[i].value);
    free(pairs[i].key);
    free(pairs[i].value);
  }
  free(pairs);
}

List list_create(char *value) {
  List node = malloc(sizeof(struct list));
  if (node == NULL) return NULL;
  node->value = value;
  node->last = NULL;
  node->next = NULL;
  return node;
}

/* `last` links to the previous node, not to the end, so following it leads to the head. */
List list_head(List list) {
  if (list == NULL) return NULL;
  while (list->last != NULL) list = list->last;
  return list;
}

List list_tail(List list) {
  if (list == NULL) return NULL;
  while (list->next != NULL) list = list->next;
  return list;
}

/* Counts from the given node, not the head. From the first of three nodes, 2 gives the third and 3
   runs off the end; zero or less gives the node itself. */
List list_index(List list, int index) {
  List node = list;
  for (int steps = 0; steps < index && node != NULL; steps++) node = node->next;
  if (node == NULL) {
    printf("Index Out Of Bounds\n");
    return NULL;
  }
  return node;
}

/* Accepts any node of the list and returns that same node, even when allocation failed, so the
   result doesn't tell whether the text was added. */
List list_append(List list, char *value) {
  if (list == NULL) return NULL;
  List node = list_create(value);
  if (node == NULL) return list;
  List tail = list_tail(list);
  node->last = tail;
  tail->next = node;
  return list;
}

/* Drops the first match counted from the head. The caller must go on with the returned head,
   because the old one may be the node just freed; it is null once the list is empty. */
List list_remove(List list, char *value) {
  List head = list_head(list);
  if (head == NULL || value == NULL) return head;
  List node = head;
  while (node != NULL && strcmp(node->value, value) != 0) node = node->next;
  if (node == NULL) {
    printf("node %s is not exist\n", value);
    return head;
  }
  if (node->last != NULL) {
    node->last->next = node->next;
  } else {
    head = node->next;
  }
  if (node->next != NULL) node->next->last = node->last;
  free(node);
  return head;
}

/* Starts from the head, so any node of the list will do. */
void list_delete(List list) {
  List node = list_head(list);
  while (node != NULL) {
    List next = node->next;
    free(node);
    node = next;
  }
}
