/* The metadata map builder against trees set on the scripted core. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "proxy_test_support.h"
#include "scripted_core.h"

using proxytest::Call;
using proxytest::callNames;
using proxytest::callsSince;

namespace {

using Names = std::vector<std::string>;

struct Entry {
  std::string key;
  std::string value;
  int bucket; /* -1: not checked */

  // Leaves the bucket out, so that expected entries with -1 sort into the same places as the
  // entries read from the map.
  bool operator<(const Entry &o) const { return std::tie(key, value) < std::tie(o.key, o.value); }
};

void PrintTo(const Entry &e, std::ostream *os) { *os << e.key << "=" << e.value << "@" << e.bucket; }

// A bucket of -1 on either side matches any bucket: language=eng@-1 equals language=eng@6, but
// width=1920@2 does not equal width=1920@3.
bool sameEntry(const Entry &a, const Entry &b) {
  return a.key == b.key && a.value == b.value && (a.bucket < 0 || b.bucket < 0 || a.bucket == b.bucket);
}

/* The map's entries in its iteration order; deletes the map. */
std::vector<Entry> drain(HashMap map, int *buckets = nullptr) {
  std::vector<Entry> entries;
  // A null map gives no entries and leaves *buckets as the caller set it.
  if (map == nullptr) return entries;
  if (buckets != nullptr) *buckets = map->listSize;
  HashMapIterator it = hashmap_iterator(map);
  while (hashmap_hasNext(it)) {
    hashmap_next(it);
    // Key and value are copied into strings here because the map is deleted before the entries are
    // returned. Neither may be null, as a std::string cannot be built from a null pointer.
    entries.push_back({static_cast<char *>(it->entry->key), static_cast<char *>(it->entry->value), it->hashCode});
  }
  // The iterator is an allocation of its own, released apart from the map.
  free(it);
  hashmap_delete(map);
  return entries;
}

class MetaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted_core_reset();
    ohos_log_clear();
  }
  void TearDown() override {
    retirePlayer(proxy_.tavMediaPlayer);
    EXPECT_TRUE(proxytest::allPlayersGone());
  }

  TavMediaPlayer *setUpPlayer() {
    proxy_.TavMediaPlayer_native_setup(nullptr, nullptr);
    // EXPECT and not ASSERT, since the fatal form returns without a value and so compiles only in
    // functions returning void.
    EXPECT_NE(proxy_.tavMediaPlayer, nullptr);
    return proxy_.tavMediaPlayer;
  }

  std::string id_ = "xcomponent-meta";
  DAVArozodNapiProxy proxy_{id_};
};

TEST_F(MetaTest, WithoutPlayerAnEmptyMapAndNoCoreCall) {
  EXPECT_EQ(drain(proxy_.TavMediaPlayer_getMediaMeta()).size(), 0u);
  // Counted from the reset in SetUp, so not even a reference may be taken when there is no player.
  EXPECT_EQ(callsSince(0).size(), 0u);
}

struct EmptyCase {
  const char *label;
  const char *tree_text; /* null: no tree */
  // The exact calls in their order, so an extra request to the tree fails the test as much as a
  // missing one.
  Names calls;
};

void PrintTo(const EmptyCase &c, std::ostream *os) { *os << c.label; }

class EmptyTree : public MetaTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyTree, EmptyMapAndNoFurtherTreeCall) {
  TavMediaPlayer *mp = setUpPlayer();
  ASSERT_EQ(daxctl_set_meta(mp, GetParam().tree_text), 0);
  // Taken after the tree is set, so that the calls of the set-up do not count. The reference count
  // is noted as well: the builder must give back the reference it takes, also when it leaves
  // early.
  size_t base = daxctl_call_count();
  int refs = daxctl_ref_count(mp);

  EXPECT_EQ(drain(proxy_.TavMediaPlayer_getMediaMeta()).size(), 0u);
  EXPECT_EQ(callNames(callsSince(base)), GetParam().calls);
  EXPECT_EQ(daxctl_ref_count(mp), refs);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, EmptyTree,
    ::testing::Values(
        EmptyCase{"NoTree", nullptr, {"tavmp_inc_ref", "tavmp_get_meta_l", "tavmp_dec_ref_p"}},
        EmptyCase{
            "NoStreams", "", {"tavmp_inc_ref", "tavmp_get_meta_l", "tavmeta_get_children_count_l", "tavmp_dec_ref_p"}}),
    [](const ::testing::TestParamInfo<EmptyCase> &info) { return info.param.label; });

/* A tree and the map it gives. Where the order is known the entries are compared in
 * iteration order; otherwise as sets. */
struct TreeCase {
  const char *label;
  const char *tree_text;
  // When false, both sides are sorted before they are compared, so only the contents matter.
  bool ordered;
  int buckets; /* 0: not checked */
  std::vector<Entry> entries;
};

// The groups decide which keys a stream can give: EVERY applies to all streams, TYPED to those
// with a type, VIDEO and AUDIO only to streams of that type. Together they hold 2 + 7 + 7 + 2 = 18
// different keys, the number the growth case expects.
const std::vector<std::string> EVERY = {"type", "language"};
const std::vector<std::string> TYPED = {"codec_name",         "codec_profile", "codec_level",     "codec_long_name",
                                        "codec_pixel_format", "bitrate",       "codec_profile_id"};
const std::vector<std::string> VIDEO = {"width", "height", "fps_num", "tbr_num", "tbr_den", "sar_num", "sar_den"};
const std::vector<std::string> AUDIO = {"sample_rate", "channel_layout"};

/* A stream with a value for every key of its groups: prefix + key, the type excepted. */
std::string fullStream(const std::string &type, const std::string &prefix,
                       const std::vector<std::vector<std::string>> &groups) {
  std::string tree_text = "type=" + type;
  for (const auto &group : groups) {
    for (const std::string &key : group) {
      // The type is already written at the front with its real value. A full audio stream
      // therefore begins "type=audio;language=a_language;codec_name=a_codec_name".
      if (key != "type") tree_text += ";" + key + "=" + prefix + key;
    }
  }
  return tree_text;
}

// Has to stand below the key groups it is built from and above TREE_CASES, which keeps a pointer
// into it: within one source file these are initialised from top to bottom.
const std::string FULL_TREE =
    fullStream("video", "v_", {EVERY, TYPED, VIDEO}) + "|" + fullStream("audio", "a_", {EVERY, TYPED, AUDIO});

std::vector<Entry> fullTreeEntries() {
  // The order in which a map of 32 buckets is walked, not the order in which the keys are
  // inserted.
  const Names order = {"bitrate",          "width",          "codec_pixel_format",
                       "sar_den",          "channel_layout", "height",
                       "codec_level",      "sar_num",        "type",
                       "codec_profile_id", "tbr_den",        "codec_profile",
                       "sample_rate",      "language",       "codec_name",
                       "fps_num",          "tbr_num",        "codec_long_name"};
  std::vector<Entry> entries;
  for (const std::string &key : order) {
    // The audio stream comes second and overwrites the keys both streams have, so codec_name ends
    // as a_codec_name. It has no video keys, so width stays v_width.
    bool video = std::find(VIDEO.begin(), VIDEO.end(), key) != VIDEO.end();
    std::string value = key == "type" ? "audio" : (video ? "v_" : "a_") + key;
    entries.push_back({key, value, -1});
  }
  return entries;
}

// In the trees, "|" separates streams, ";" separates a stream's values and "!" stands for a null
// child. In VideoThenAudio the second stream turns h264 into aac and video into audio, while width
// and height stay. There type and width share bucket 2, with type walked first.
const TreeCase TREE_CASES[] = {
    {"VideoThenAudio",
     "type=video;codec_name=h264;width=1920;height=1080|type=audio;codec_name=aac;sample_rate=44100",
     true,
     8,
     {{"codec_name", "aac", 0},
      {"type", "audio", 2},
      {"width", "1920", 2},
      {"height", "1080", 3},
      {"sample_rate", "44100", 5}}},
    {"SecondVideoReplacesEveryValue",
     "type=video;codec_name=h264;width=1920;height=1080|type=video;codec_name=hevc;width=1280;height=720",
     true,
     8,
     {{"codec_name", "hevc", 0}, {"type", "video", 2}, {"width", "1280", 2}, {"height", "720", 3}}},
    {"StreamWithoutTypeGivesOnlyItsLanguage",
     "language=eng;codec_name=h264;bitrate=900;width=1920;sample_rate=8000",
     false,
     0,
     {{"language", "eng", -1}}},
    {"SubtitleGetsNoVideoOrAudioKeys",
     "type=subtitle;language=fra;codec_name=ass;bitrate=100;width=640;height=480;sample_rate=8000",
     false,
     0,
     {{"type", "subtitle", -1}, {"language", "fra", -1}, {"codec_name", "ass", -1}, {"bitrate", "100", -1}}},
    {"NullChildIsSkipped", "!|type=audio;codec_name=aac", false, 0, {{"type", "audio", -1}, {"codec_name", "aac", -1}}},
    {"AbsentValueKeepsTheEarlierStreams",
     "type=video;language=eng;width=1920|type=audio;sample_rate=48000",
     false,
     0,
     {{"type", "audio", -1}, {"language", "eng", -1}, {"width", "1920", -1}, {"sample_rate", "48000", -1}}},
    {"EighteenKeysAfterGrowth", FULL_TREE.c_str(), true, 32, fullTreeEntries()},
};

void PrintTo(const TreeCase &c, std::ostream *os) { *os << c.label; }

class Tree : public MetaTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(Tree, MapHoldsTheLastValueOfEachKey) {
  const TreeCase &c = GetParam();
  TavMediaPlayer *mp = setUpPlayer();
  ASSERT_EQ(daxctl_set_meta(mp, c.tree_text), 0);
  // Compared again at the end: building the map must not leave a reference to the player behind,
  // whatever the tree holds.
  int refs = daxctl_ref_count(mp);

  int buckets = 0;
  std::vector<Entry> got = drain(proxy_.TavMediaPlayer_getMediaMeta(), &buckets);
  std::vector<Entry> want = c.entries;
  if (!c.ordered) {
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
  }
  // Fatal, because the loop below indexes both lists by the size of the first.
  ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(sameEntry(got[i], want[i]))
        << i << ": " << ::testing::PrintToString(got[i]) << " vs " << ::testing::PrintToString(want[i]);
  }
  if (c.buckets != 0) {
    EXPECT_EQ(buckets, c.buckets);
  }
  EXPECT_EQ(daxctl_ref_count(mp), refs);
}

INSTANTIATE_TEST_SUITE_P(Trees, Tree, ::testing::ValuesIn(TREE_CASES),
                         [](const ::testing::TestParamInfo<TreeCase> &info) { return info.param.label; });

// The tree has no type, so the builder asks for "type" and "language" as for any stream, asks for
// the type once more to choose the further groups, and stops there. A third key after that would
// show up as an extra string.
TEST_F(MetaTest, TypeIsAskedForAfterTheEveryStreamKeys) {
  TavMediaPlayer *mp = setUpPlayer();
  ASSERT_EQ(daxctl_set_meta(mp, "language=eng"), 0);
  size_t base = daxctl_call_count();
  drain(proxy_.TavMediaPlayer_getMediaMeta());

  std::vector<Call> calls = callsSince(base);
  Names strings;
  for (const Call &call : calls) {
    // The key is the last argument of the call, so the text after the last comma is kept:
    // arguments ending in ",language" give "language".
    if (call.name == "tavmeta_get_string_l") strings.push_back(call.args.substr(call.args.rfind(',') + 1));
  }
  EXPECT_EQ(strings, (Names{"type", "language", "type"}));
}

}  // namespace
