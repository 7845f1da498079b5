// The string hash map: bucket layout, growth and shrinking, member dispatch, and a
// randomized run against a model of the bucket structure.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hashmap_model.h"
#include "utils/hashmap/data_struct.h"

namespace dax_test {
// Must sit in the namespace of Visit, because gtest finds PrintTo through the argument's
// namespace. With it, a failed comparison of two walks shows keys, values and buckets as text.
void PrintTo(const Visit &v, std::ostream *os) { *os << "{" << v.key << "=" << v.value << " @" << v.bucket << "}"; }
}  // namespace dax_test

namespace {

using dax_test::Model;
using dax_test::Visit;
using dax_test::walk;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The map functions take plain void pointers, hence the const_cast. The pointer lives only as long
// as the string: a temporary passed here lasts until the end of the full expression, which is
// enough for a put because the map keeps its own copies.
void *text(const std::string &s) { return const_cast<char *>(s.c_str()); }

std::vector<std::string> keys(HashMap map) {
  std::vector<std::string> out;
  for (const Visit &v : walk(map)) out.push_back(v.key);
  return out;
}

// Goes through the map's put member, not hashmap_put, so a replaced member would be the one
// called.
void put(HashMap map, const std::string &k, const std::string &v) { map->put(map, text(k), text(v)); }

// Empty buckets must carry no stray value or chain.
void expect_empty_buckets_clean(HashMap map) {
  for (int i = 0; i < map->listSize; i++) {
    // A null key is what marks a bucket as empty. The empty string is a real key and counts as
    // occupied.
    if (map->list[i].key != nullptr) continue;
    EXPECT_EQ(map->list[i].value, nullptr) << "bucket " << i;
    EXPECT_EQ(map->list[i].next, nullptr) << "bucket " << i;
  }
}

class HashMapTest : public testing::Test {
 protected:
  void SetUp() override {
    map_ = hashmap_create();
    // A fatal failure in SetUp keeps the test body from running, so no test works on a null map.
    ASSERT_NE(map_, nullptr);
  }
  void TearDown() override { hashmap_delete(map_); }
  HashMap map_ = nullptr;
};

TEST_F(HashMapTest, NewMapIsEmptyWithItsOwnOperations) {
  EXPECT_EQ(map_->listSize, 8);
  EXPECT_EQ(map_->size, 0);
  EXPECT_EQ(map_->hashCode, &default_HashCode);
  EXPECT_EQ(map_->equal, &hashmap_equal);
  EXPECT_EQ(map_->put, &hashmap_put);
  EXPECT_EQ(map_->get, &hashmap_get);
  EXPECT_EQ(map_->remove, &hashmap_remove);
  EXPECT_EQ(map_->clear, &hashmap_clear);
  EXPECT_EQ(map_->exists, &hashmap_exists);
  expect_empty_buckets_clean(map_);

  // On an empty map the iterator starts before the first bucket, at hashCode -1. A surplus next
  // must hand back the same iterator with no entry and leave its position and count alone. The
  // iterator is the caller's to free.
  HashMapIterator it = hashmap_iterator(map_);
  EXPECT_EQ(hashmap_hasNext(it), False);
  EXPECT_EQ(hashmap_next(it), it);
  EXPECT_EQ(it->entry, nullptr);
  EXPECT_EQ(it->hashCode, -1);
  EXPECT_EQ(it->count, 0);
  free(it);
}

TEST_F(HashMapTest, NullKeysAndValuesChangeNothingAndPrintNothing) {
  // One real entry makes "changes nothing" visible: the size must stay 1, not merely 0.
  put(map_, "k", "v");
  CaptureStdout();
  hashmap_put(map_, nullptr, text("v"));
  hashmap_put(map_, text("x"), nullptr);
  // A null key is silent here, unlike a key that is merely absent, for which hashmap_get prints a
  // message.
  EXPECT_EQ(hashmap_get(map_, nullptr), nullptr);
  EXPECT_EQ(hashmap_remove(map_, nullptr), False);
  EXPECT_EQ(hashmap_exists(map_, nullptr), False);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(map_->size, 1);
  EXPECT_EQ(map_->listSize, 8);
  EXPECT_EQ(keys(map_), std::vector<std::string>{"k"});
}

TEST_F(HashMapTest, KeepsPrivateCopies) {
  char key[] = "key", value[] = "value";
  hashmap_put(map_, key, value);
  // Overwrites the caller's buffers in place with text of the same length. Had the map kept the
  // pointers, its stored key would now read "KEY" and the lookup of "key" would miss.
  std::strcpy(key, "KEY");
  std::strcpy(value, "VALUE");
  EXPECT_STREQ(static_cast<char *>(hashmap_get(map_, text("key"))), "value");
  EXPECT_NE(hashmap_get(map_, text("key")), static_cast<void *>(value));
}

// One expected placement: in a map of that many buckets the key must land at index. For example
// "a" is the single byte 97, so it goes to 97 % 8 = 1 or 97 % 10 = 7.
struct BucketCase {
  const char *key;
  int buckets;
  int index;
};

class BucketIndexTest : public testing::TestWithParam<BucketCase> {};

// The index is (h & 0x7fffffff) % buckets with bytes read as 0..255: "codec_name" hashes
// above 2^31 and "\xC3\xA9" has bytes over 127, so both catch a wrong order or sign.
TEST_P(BucketIndexTest, KeyLandsInItsBucket) {
  const BucketCase &c = GetParam();
  HashMap map = hashmap_create();
  // Growth from 8 only doubles, so a count of 10 has to come from a reset, done while there is
  // nothing to re-insert. Ten matters because % 8 looks at the low three bits alone and would hide
  // a mistake in the high ones.
  if (c.buckets != 8) hashmap_reset(map, c.buckets);
  ASSERT_EQ(map->listSize, c.buckets);
  EXPECT_EQ(default_HashCode(map, text(c.key)), c.index);
  put(map, c.key, "v");
  EXPECT_EQ(walk(map), (std::vector<Visit>{{c.key, "v", c.index}}));
  hashmap_delete(map);
}

// "a", "i" and "q" are 97, 105 and 113, which all leave 1 modulo 8; the other tests build their
// chains from them. For "\xC3\xA9" the hash is 195 * 131 + 169 = 25714, so index 4 of 10; read as
// signed bytes it would come out as 0.
INSTANTIATE_TEST_SUITE_P(Keys, BucketIndexTest,
                         testing::Values(BucketCase{"a", 8, 1}, BucketCase{"i", 8, 1}, BucketCase{"q", 8, 1},
                                         BucketCase{"", 8, 0}, BucketCase{"codec_name", 10, 4}, BucketCase{"a", 10, 7},
                                         BucketCase{"\xC3\xA9", 10, 4}));

// All three keys belong to bucket 1. The first takes the array entry and each later one is linked
// directly behind it, so putting a, i, q iterates as a, q, i.
TEST_F(HashMapTest, ChainRunsNewestFirstBehindTheArrayEntry) {
  put(map_, "a", "1");
  put(map_, "i", "2");
  put(map_, "q", "3");
  EXPECT_EQ(walk(map_), (std::vector<Visit>{{"a", "1", 1}, {"q", "3", 1}, {"i", "2", 1}}));
  EXPECT_EQ(map_->size, 3);

  // Removing the array entry pulls the newest chain node into the array.
  EXPECT_EQ(hashmap_remove(map_, text("a")), True);
  EXPECT_STREQ(static_cast<char *>(map_->list[1].key), "q");
  EXPECT_EQ(walk(map_), (std::vector<Visit>{{"q", "3", 1}, {"i", "2", 1}}));
  EXPECT_EQ(map_->size, 2);
}

// "y" is 121, so it joins the others in bucket 1. The removals leave fewer than four of eight
// buckets used, but a shrink to four is refused, so no rebuild disturbs the order being checked.
TEST_F(HashMapTest, RemovesFromTheChainAndTheLastOfABucket) {
  for (const char *k : {"a", "i", "q", "y"}) put(map_, k, k);  // chain: a, y, q, i
  EXPECT_EQ(hashmap_remove(map_, text("q")), True);            // inside the chain
  EXPECT_EQ(keys(map_), (std::vector<std::string>{"a", "y", "i"}));
  EXPECT_EQ(hashmap_remove(map_, text("i")), True);  // chain tail
  // The repeated removal must fail without lowering the size again, or the final count would not
  // be 0.
  EXPECT_EQ(hashmap_remove(map_, text("i")), False);
  EXPECT_EQ(hashmap_remove(map_, text("b")), False);  // empty bucket
  EXPECT_EQ(hashmap_remove(map_, text("y")), True);
  EXPECT_EQ(hashmap_remove(map_, text("a")), True);  // last of its bucket
  EXPECT_EQ(map_->size, 0);
  expect_empty_buckets_clean(map_);
  // The emptied bucket has to take a new key in its array entry, as in a fresh map.
  put(map_, "i", "again");
  EXPECT_EQ(walk(map_), (std::vector<Visit>{{"i", "again", 1}}));
}

// Covers a replacement inside the chain and one in the array entry. Both must change the value
// where it stands: unlinking and re-adding "i" would move it ahead of "q".
TEST_F(HashMapTest, ReplacingAChainedKeyKeepsItsNeighbours) {
  put(map_, "a", "1");
  put(map_, "i", "2");
  put(map_, "q", "3");
  put(map_, "i", "two");
  put(map_, "a", "one");
  EXPECT_EQ(map_->size, 3);
  EXPECT_EQ(walk(map_), (std::vector<Visit>{{"a", "one", 1}, {"q", "3", 1}, {"i", "two", 1}}));
}

// "i" shares bucket 1 with "a", while the bucket of "b" is empty, so both ways of missing are
// covered. Only hashmap_get reports a miss on stdout; exists and remove stay silent.
TEST_F(HashMapTest, AbsentKeyInAnOccupiedBucket) {
  put(map_, "a", "1");
  CaptureStdout();
  EXPECT_EQ(hashmap_get(map_, text("i")), nullptr);
  EXPECT_EQ(hashmap_get(map_, text("b")), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "This key i does not exist.\nThis key b does not exist.\n");
  CaptureStdout();
  EXPECT_EQ(hashmap_exists(map_, text("i")), False);
  EXPECT_EQ(hashmap_remove(map_, text("i")), False);
  EXPECT_EQ(hashmap_exists(map_, text("a")), True);
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(HashMapTest, GrowsBeforeTheLookup) {
  const std::vector<std::string> eight = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"};
  // The check runs before the insertion, so the eighth put sees 7 of 8 and does not grow the map.
  for (const std::string &k : eight) put(map_, k, "v");
  EXPECT_EQ(map_->listSize, 8);
  EXPECT_EQ(map_->size, 8);

  // A full map doubles even when the put only replaces a value.
  put(map_, "k3", "new");
  EXPECT_EQ(map_->listSize, 16);
  EXPECT_EQ(map_->size, 8);
  EXPECT_STREQ(static_cast<char *>(hashmap_get(map_, text("k3"))), "new");

  // The put of k15 still sees 15 of 16. The put of k16 sees 16 of 16 and doubles the map to 32
  // before adding the seventeenth key.
  for (int i = 8; i < 16; i++) put(map_, "k" + std::to_string(i), "v");
  EXPECT_EQ(map_->listSize, 16);
  put(map_, "k16", "v");
  EXPECT_EQ(map_->listSize, 32);
  EXPECT_EQ(map_->size, 17);
  // After a rebuild each entry must sit at the index computed for the new bucket count; one left
  // at its old index could not be found by a lookup.
  for (const Visit &v : walk(map_)) EXPECT_EQ(v.bucket, default_HashCode(map_, text(v.key))) << v.key;
}

TEST_F(HashMapTest, ShrinksByHalfButNeverBelowEight) {
  // The ninth put finds 8 of 8 and doubles the map to 16.
  for (int i = 0; i < 9; i++) put(map_, "k" + std::to_string(i), "v");
  ASSERT_EQ(map_->listSize, 16);
  EXPECT_EQ(hashmap_remove(map_, text("k8")), True);  // 8 of 16: not below half
  EXPECT_EQ(map_->listSize, 16);
  // Now 7 entries are left, which is below 16 / 2, so the map halves to 8.
  EXPECT_EQ(hashmap_remove(map_, text("k7")), True);
  EXPECT_EQ(map_->listSize, 8);
  EXPECT_EQ(map_->size, 7);
  for (const Visit &v : walk(map_)) EXPECT_EQ(v.bucket, default_HashCode(map_, text(v.key))) << v.key;

  // Once fewer than four entries are left the shrink check asks for 4 buckets. That is under the
  // minimum, so the count stays at 8 down to the empty map.
  for (int i = 0; i < 7; i++) EXPECT_EQ(hashmap_remove(map_, text("k" + std::to_string(i))), True);
  EXPECT_EQ(map_->listSize, 8);
  EXPECT_EQ(map_->size, 0);
  expect_empty_buckets_clean(map_);
}

// A miss in an occupied bucket still ends with the shrink check; a miss in an empty
// bucket ends at once. "\xA1" (161) shares the bucket of "a" (97) at 64, 32, 16 and 8
// buckets; "b" (98) lies alone.
TEST_F(HashMapTest, MissInAnOccupiedBucketStillShrinks) {
  put(map_, "a", "1");
  hashmap_reset(map_, 64);
  ASSERT_EQ(map_->listSize, 64);
  EXPECT_EQ(hashmap_remove(map_, text("b")), False);
  EXPECT_EQ(map_->listSize, 64) << "empty bucket";
  // With one entry the map halves while 1 is below half the count: 64 to 32, 32 to 16, 16 to 8.
  // The fourth miss would ask for 4, which is refused, so 8 comes twice.
  for (int want : {32, 16, 8, 8}) {
    EXPECT_EQ(hashmap_remove(map_, text("\xA1")), False);
    EXPECT_EQ(map_->listSize, want);
  }
  EXPECT_EQ(walk(map_), (std::vector<Visit>{{"a", "1", 1}}));
}

TEST_F(HashMapTest, ResetRebuildsWithAnyCountFromEight) {
  for (const char *k : {"a", "i", "q", "codec_name"}) put(map_, k, k);
  const std::vector<Visit> before = walk(map_);
  // A refused count must leave the map before anything is rebuilt. Rebuilding at 8 would turn the
  // chain a, q, i into a, i, q and fail the comparison of the walks.
  for (int n : {7, 1, 0, -8}) {
    hashmap_reset(map_, n);
    EXPECT_EQ(map_->listSize, 8) << n;
    EXPECT_EQ(walk(map_), before) << n;
  }
  // At 10 buckets the shared chain falls apart: "q" goes to 113 % 10 = 3, "i" to 5 and "a" to 7.
  hashmap_reset(map_, 10);
  EXPECT_EQ(map_->listSize, 10);
  EXPECT_EQ(map_->size, 4);
  EXPECT_EQ(walk(map_),
            (std::vector<Visit>{{"q", "q", 3}, {"codec_name", "codec_name", 4}, {"i", "i", 5}, {"a", "a", 7}}));
}

// Re-insertion follows the old iteration order, so rebuilding a chain in place turns it
// around: a, y, q, i goes back in as a, then y, q, i each linked right behind a.
TEST_F(HashMapTest, ResetReinsertsInIterationOrder) {
  for (const char *k : {"a", "i", "q", "y"}) put(map_, k, k);
  ASSERT_EQ(keys(map_), (std::vector<std::string>{"a", "y", "q", "i"}));
  // The same count still rebuilds. The chain grows as a, then a, y, then a, q, y, then a, i, q, y.
  hashmap_reset(map_, 8);
  EXPECT_EQ(keys(map_), (std::vector<std::string>{"a", "i", "q", "y"}));
  EXPECT_EQ(map_->size, 4);
}

TEST_F(HashMapTest, ResetBelowTheSizeGrowsAgainWhileReinserting) {
  for (int i = 0; i < 12; i++) put(map_, "k" + std::to_string(i), "v");
  hashmap_reset(map_, 64);
  ASSERT_EQ(map_->listSize, 64);
  // Nine keys fit back in; the put of the tenth finds 9 of 9 and doubles the map to 18, which
  // holds all twelve. The requested count is therefore a starting point, not a promise.
  hashmap_reset(map_, 9);
  EXPECT_EQ(map_->listSize, 18);
  EXPECT_EQ(map_->size, 12);
  for (const Visit &v : walk(map_)) EXPECT_EQ(v.bucket, default_HashCode(map_, text(v.key))) << v.key;
}

TEST_F(HashMapTest, ClearReturnsAGrownMapToEightEmptyBuckets) {
  // The 9th, 17th and 33rd puts double the map, giving 16, 32 and then 64 buckets.
  for (int i = 0; i < 40; i++) put(map_, "k" + std::to_string(i), "v");
  ASSERT_EQ(map_->listSize, 64);
  map_->clear(map_);
  EXPECT_EQ(map_->listSize, 8);
  EXPECT_EQ(map_->size, 0);
  for (int i = 0; i < 8; i++) EXPECT_EQ(map_->list[i].key, nullptr);
  expect_empty_buckets_clean(map_);
  EXPECT_TRUE(walk(map_).empty());
  // Two keys of one bucket show that both the array entry and its chain work again after a clear.
  put(map_, "a", "1");
  put(map_, "i", "2");
  EXPECT_EQ(walk(map_), (std::vector<Visit>{{"a", "1", 1}, {"i", "2", 1}}));
}

// The metadata report fills a map with these puts (a video stream, then an audio
// stream); its text lists the keys in the map's order, so that order is fixed.
TEST_F(HashMapTest, MetadataKeysIterateInTheReportedOrder) {
  const std::vector<std::string> typed = {"codec_name",         "codec_profile", "codec_level",     "codec_long_name",
                                          "codec_pixel_format", "bitrate",       "codec_profile_id"};
  const std::vector<std::string> video = {"width", "height", "fps_num", "tbr_num", "tbr_den", "sar_num", "sar_den"};
  // The first stream brings 2 + 7 + 7 = 16 distinct keys. The second "type", at index 16, only
  // replaces a value but finds 16 of 16 and doubles the map to 32. The last two keys are new,
  // which makes 18.
  std::vector<std::string> puts = {"type", "language"};
  puts.insert(puts.end(), typed.begin(), typed.end());
  puts.insert(puts.end(), video.begin(), video.end());
  puts.push_back("type");
  puts.push_back("language");
  puts.insert(puts.end(), typed.begin(), typed.end());
  puts.push_back("sample_rate");
  puts.push_back("channel_layout");

  for (size_t i = 0; i < puts.size(); i++) {
    put(map_, puts[i], "v" + std::to_string(i));
    if (i == 8) {
      EXPECT_EQ(map_->listSize, 16) << "the video stream's ninth key doubles the map";
    }
  }
  EXPECT_EQ(map_->listSize, 32);
  EXPECT_EQ(map_->size, 18);
  EXPECT_EQ(keys(map_), (std::vector<std::string>{"bitrate", "width", "codec_pixel_format", "sar_den", "channel_layout",
                                                  "height", "codec_level", "sar_num", "type", "codec_profile_id",
                                                  "tbr_den", "codec_profile", "sample_rate", "language", "codec_name",
                                                  "fps_num", "tbr_num", "codec_long_name"}));
  // "type" is put at indexes 0 and 16, so the later value must win and survive the rebuild that
  // the same put sets off.
  EXPECT_STREQ(static_cast<char *>(hashmap_get(map_, text("type"))), "v16");
}

// Replaced operations: the map must dispatch through its own members.
HashMap g_map = nullptr;
// Counts puts that arrive through the map's put member; a direct call of hashmap_put does not pass
// through counting_put.
int g_puts = 0;
std::vector<std::pair<bool, bool>> g_equal_args;  // (first is stored, second is stored)

// Compares addresses, not texts, so it tells the map's own copy of a key from a caller's buffer
// with the same text. It reads g_map, which must be set before recording_equal is installed. An
// empty array entry has a null key and ends the inner loop at once.
bool stored(void *p) {
  for (int i = 0; i < g_map->listSize; i++)
    for (HashEntry e = &g_map->list[i]; e != nullptr && e->key != nullptr; e = e->next)
      if (e->key == p) return true;
  return false;
}

// Puts each key in one chain, so that operations must compare keys. Index 0 is valid for whatever
// bucket count the map has.
int bucket_zero(HashMap, void *) { return 0; }
// Notes which argument is the stored key and then leaves the verdict to hashmap_equal, so the map
// behaves as usual while the argument order is recorded.
Bool recording_equal(void *a, void *b) {
  g_equal_args.emplace_back(stored(a), stored(b));
  return hashmap_equal(a, b);
}
void counting_put(HashMap map, void *k, void *v) {
  g_puts++;
  hashmap_put(map, k, v);
}

TEST_F(HashMapTest, OperationsDispatchThroughTheMembers) {
  g_map = map_;
  g_puts = 0;
  map_->hashCode = bucket_zero;
  map_->equal = recording_equal;
  map_->put = counting_put;

  for (const char *k : {"x", "y", "z"}) hashmap_put(map_, text(k), text(k));
  EXPECT_EQ(walk(map_), (std::vector<Visit>{{"x", "x", 0}, {"z", "z", 0}, {"y", "y", 0}}));
  // Without this the loop below would pass on an empty record, that is, if the equal member had
  // not been called at all.
  ASSERT_FALSE(g_equal_args.empty());
  for (auto &args : g_equal_args) EXPECT_EQ(args, std::make_pair(false, true)) << "put: new key, then stored";

  g_equal_args.clear();
  // A buffer of the test's own: its text equals the stored key but its address differs, which is
  // what stored() relies on.
  std::string y = "y";
  EXPECT_NE(hashmap_get(map_, text(y)), nullptr);
  EXPECT_EQ(hashmap_exists(map_, text(y)), True);
  ASSERT_FALSE(g_equal_args.empty());
  for (auto &args : g_equal_args) EXPECT_EQ(args, std::make_pair(true, false)) << "lookup: stored, then sought";

  g_equal_args.clear();
  EXPECT_EQ(hashmap_remove(map_, text(y)), True);
  ASSERT_FALSE(g_equal_args.empty());
  for (auto &args : g_equal_args) EXPECT_EQ(args, std::make_pair(true, false)) << "remove: stored, then sought";

  // The three puts above called hashmap_put directly, and the removal left 2 of 8 without a
  // rebuild, so nothing has gone through the member yet.
  EXPECT_EQ(g_puts, 0);
  hashmap_reset(map_, 12);
  EXPECT_EQ(g_puts, 2);  // the rebuild re-inserts through the member
  EXPECT_EQ(keys(map_), (std::vector<std::string>{"x", "z"}));
  g_equal_args.clear();
}

// The parameter is the seed of the random run. The output of mt19937 is fixed by the C++ standard,
// so a failing seed and step can be repeated.
class HashMapModelTest : public testing::TestWithParam<unsigned> {};

TEST_P(HashMapModelTest, MatchesTheModelAfterEveryStep) {
  std::mt19937 rng(GetParam());
  // Few distinct keys so that chains, replacements and removals are frequent; some with
  // bytes over 127 and the empty key.
  std::vector<std::string> pool = {"", "a", "i", "q", "y", "\xC3\xA9", "\xFF", "\x80\x01", "codec_name"};
  for (int i = 0; i < 40; i++) pool.push_back("k" + std::to_string(i));
  auto pick = [&] { return pool[rng() % pool.size()]; };

  HashMap map = hashmap_create();
  Model model;
  for (int step = 0; step < 3000; step++) {
    // Out of 100 draws about 50 are puts, 35 removals, 10 lookups, 4 resets and 1 a clear.
    unsigned op = rng() % 100;
    std::string what;
    if (op < 50) {
      std::string k = pick(), v = "v" + std::to_string(step);
      what = "put " + k;
      hashmap_put(map, text(k), text(v));
      model.put(k, v);
    } else if (op < 85) {
      std::string k = pick();
      what = "remove " + k;
      // Both sides run on a miss too, because a miss in an occupied bucket may still shrink the
      // map and the model has to follow.
      ASSERT_EQ(hashmap_remove(map, text(k)) == True, model.remove(k)) << what;
    } else if (op < 95) {
      std::string k = pick();
      what = "lookup " + k;
      const std::string *want = model.find(k);
      ASSERT_EQ(hashmap_exists(map, text(k)) == True, want != nullptr) << what;
      // Only keys that are present are fetched, since hashmap_get prints a line for each absent
      // one.
      if (want != nullptr) {
        ASSERT_STREQ(static_cast<char *>(hashmap_get(map, text(k))), want->c_str()) << what;
      }
    } else if (op < 99) {
      // Draws 0 to 47. Counts below 8 must be ignored by both sides, and counts below the current
      // size make the re-insertion grow again.
      int n = static_cast<int>(rng() % 48);
      what = "reset " + std::to_string(n);
      hashmap_reset(map, n);
      model.rebuild(n);
    } else {
      what = "clear";
      hashmap_clear(map);
      model.clear();
    }
    // Stops at the first step where the two differ, as later differences would only follow from
    // it. The bucket count is compared first because the positions in the walk depend on it.
    ASSERT_EQ(map->listSize, model.buckets()) << "step " << step << ": " << what;
    ASSERT_EQ(map->size, model.size()) << "step " << step << ": " << what;
    ASSERT_EQ(walk(map), model.visits()) << "step " << step << ": " << what;
  }
  hashmap_delete(map);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HashMapModelTest, testing::Values(1u, 2u, 3u, 20240601u));

}  // namespace
