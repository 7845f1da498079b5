/* The proxy against the scripted core: forwarding, the no-player defaults, native setup,
 * reset and release, stream selection and the log switch. */
#include <gtest/gtest.h>
#include <native_window/native_window.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <memory>

#include "davarozod_napi_proxy_loop.h"
#include "proxy_test_support.h"
#include "scripted_core.h"

using proxytest::Call;
using proxytest::callNames;
using proxytest::callsSince;
using proxytest::eventually;
using proxytest::ptrText;
using proxytest::scriptLogLines;

namespace {

using Names = std::vector<std::string>;

// One window for the whole run, made on first use and kept. Every caller gets the same address, so
// a test can compare the proxy's stored window and the core's recorded argument with a fresh call
// here.
OHNativeWindow *testWindow() {
  static OHNativeWindow *window = native_window_create(16, 16);
  return window;
}

// These overloads turn what a getter returned into a string, so that one table of C strings can
// hold the expected result of operations with different return types.
std::string text(bool v) { return v ? "true" : "false"; }
std::string text(int64_t v) { return std::to_string(v); }
std::string text(int32_t v) { return std::to_string(v); }
// Nine significant digits are enough to tell any two floats apart, and exact binary fractions
// still print short: 0.5 gives "0.5" and 2.25 gives "2.25".
std::string text(float v) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%.9g", v);
  return buf;
}
// Needed for the codec getters: without it a char pointer would convert to bool and print as
// "true". Null gets a text of its own, so it cannot pass for an empty string.
std::string text(const char *v) { return v != nullptr ? v : "(null)"; }

// The field is cleared after the player is given back, so that a later call through the proxy
// takes the no-player path instead of using a stale pointer.
void retire(DAVArozodNapiProxy &proxy) {
  retirePlayer(proxy.tavMediaPlayer);
  proxy.tavMediaPlayer = nullptr;
}

size_t countOf(const std::vector<Call> &calls, const std::string &name) {
  return std::count_if(calls.begin(), calls.end(), [&](const Call &c) { return c.name == name; });
}

// Holds two proxies, so that what belongs to one proxy can be told from what is shared. Each test
// starts on an empty call record and log, which makes callsSince(0) mean everything the test
// itself caused.
class ProxyTest : public ::testing::Test {
 protected:
  // The fixture's members are constructed before SetUp runs, so the clearing here also drops
  // whatever the proxies' constructors logged.
  void SetUp() override {
    scripted_core_reset();
    ohos_log_clear();
  }
  // Both proxies are retired whether or not the test gave them a player. The check afterwards
  // makes each test a leak test too: a reference that the proxy failed to give back keeps a player
  // alive and fails here.
  void TearDown() override {
    retire(proxy_);
    retire(other_);
    EXPECT_TRUE(proxytest::allPlayersGone());
  }

  /* Sets the proxy up and waits for the player's message thread to hold its reference:
   * the creation's, the proxy's own and the thread's. */
  TavMediaPlayer *setUpPlayer(DAVArozodNapiProxy &proxy) {
    proxy.TavMediaPlayer_native_setup(&weak_, testWindow());
    TavMediaPlayer *mp = proxy.tavMediaPlayer;
    EXPECT_NE(mp, nullptr);
    // The count is polled because the message thread takes its reference in its own time. Read at
    // once it could be 2, and a test that compares the count before and after a call would then
    // see it change for no fault of the call.
    EXPECT_TRUE(eventually([&] { return daxctl_ref_count(mp) == 3; })) << daxctl_ref_count(mp);
    return mp;
  }

  // The ids are declared ahead of the proxies because members are initialised in declaration
  // order, and each proxy's constructor is given its id.
  std::string id_ = "xcomponent-a";
  std::string otherId_ = "xcomponent-b";
  DAVArozodNapiProxy proxy_{id_};
  DAVArozodNapiProxy other_{otherId_};
  // Only the address matters: it is the opaque pointer handed to native setup and looked for in
  // the recorded arguments.
  int weak_ = 0;
};

/* One forwarding operation: what the core is made to answer, the call, and what comes back
 * with a player and without one. */
struct ForwardCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits or underscores, as GoogleTest demands.
  const char *label;
  // Primes the scripted core before the operation; null when there is nothing to prime. It is
  // skipped in the run without a player, since it needs one.
  void (*arrange)(TavMediaPlayer *mp);
  // A plain function pointer, so the lambdas in the table cannot capture and reach their arguments
  // as namespace-scope variables or literals. Operations that return nothing give back an empty
  // string.
  std::string (*act)(DAVArozodNapiProxy &p);
  // The one core function expected between taking the reference and giving it back.
  const char *call;
  const char *args; /* null: the address of a local, checked only to be a pointer */
  const char *result;
  const char *noPlayerResult;
};

// Writable arrays, which convert to char * where a string literal does not.
char url[] = "http://example.org/a.mp4";
char optName[] = "framedrop";
char optValue[] = "5";

// Each row runs twice, with a player and without. Values are picked so that a mix-up shows. The
// position is primed with (3 << 32) | 7 and must come back as 7, and the duration's low half
// 0xFFFFFFFE as -2: the proxy hands on the low 32 bits, read as signed. The codec rows prime both
// texts, so a getter that asked for the wrong one would return the other.
const ForwardCase FORWARD_CASES[] = {
    {"setDataSource", nullptr,
     [](DAVArozodNapiProxy &p) {
       p.TavMediaPlayer_setDataSource(url);
       return std::string();
     },
     "tavmp_set_data_source", "http://example.org/a.mp4", "", ""},
    {"setOption", nullptr,
     [](DAVArozodNapiProxy &p) {
       p.TavMediaPlayer_setOption(4, optName, optValue);
       return std::string();
     },
     "tavmp_set_option", "4,framedrop,5", "", ""},
    {"setOptionLong", nullptr,
     [](DAVArozodNapiProxy &p) {
       // 1 << 40 is 1099511627776; cut to 32 bits it would be 0, so the recorded argument proves
       // that the full width arrives.
       p.TavMediaPlayer_setOptionLong(1, optName, int64_t{1} << 40);
       return std::string();
     },
     "tavmp_set_option_int", "1,framedrop,1099511627776", "", ""},
    {"prepareAsync", nullptr,
     [](DAVArozodNapiProxy &p) {
       p.TavMediaPlayer_prepareAsync();
       return std::string();
     },
     "tavmp_prepare_async", "", "", ""},
    {"start", nullptr,
     [](DAVArozodNapiProxy &p) {
       p.TavMediaPlayer_start();
       return std::string();
     },
     "tavmp_start", "", "", ""},
    {"stop", nullptr,
     [](DAVArozodNapiProxy &p) {
       p.TavMediaPlayer_stop();
       return std::string();
     },
     "tavmp_stop", "", "", ""},
    {"pause", nullptr,
     [](DAVArozodNapiProxy &p) {
       p.TavMediaPlayer_pause();
       return std::string();
     },
     "tavmp_pause", "", "", ""},
    {"seekTo", nullptr,
     [](DAVArozodNapiProxy &p) {
       // 1 << 33 is 8589934592, which also becomes 0 if narrowed: unlike the position read back,
       // the seek target keeps its 64 bits.
       p.TavMediaPlayer_seekTo(int64_t{1} << 33);
       return std::string();
     },
     "tavmp_seek_to", "8589934592", "", ""},
    {"isPlaying", [](TavMediaPlayer *mp) { daxctl_set_playing(mp, true); },
     [](DAVArozodNapiProxy &p) { return text(p.TavMediaPlayer_isPlaying()); }, "tavmp_is_playing", "", "true", "false"},
    {"getCurrentPosition", [](TavMediaPlayer *mp) { daxctl_set_position(mp, (int64_t{3} << 32) | 7); },
     [](DAVArozodNapiProxy &p) { return text(p.TavMediaPlayer_getCurrentPosition()); }, "tavmp_get_current_position",
     "", "7", "0"},
    {"getDurationLowBitsSigned", [](TavMediaPlayer *mp) { daxctl_set_duration(mp, (int64_t{5} << 32) | 0xFFFFFFFE); },
     [](DAVArozodNapiProxy &p) { return text(p.TavMediaPlayer_getDuration()); }, "tavmp_get_duration", "", "-2", "0"},
    {"setVolume", nullptr,
     [](DAVArozodNapiProxy &p) {
       // The two volumes differ, so swapped channels would show, and both are exact in binary, so
       // they are recorded without rounding.
       p.TavMediaPlayer_setVolume(0.25f, 0.75f);
       return std::string();
     },
     "tavmp_ohos_set_volume", "0.25,0.75", "", ""},
    {"setPropertyFloat", nullptr,
     [](DAVArozodNapiProxy &p) {
       p.tavMediaPlayer_setPropertyFloat(10003, 1.5f);
       return std::string();
     },
     "tavmp_set_property_float", "10003,1.5", "", ""},
    {"getPropertyFloat", [](TavMediaPlayer *mp) { daxctl_set_property_float(mp, 10004, 0.5f); },
     [](DAVArozodNapiProxy &p) { return text(p.tavMediaPlayer_getPropertyFloat(10004, 2.25f)); },
     "tavmp_get_property_float", "10004,2.25", "0.5", "2.25"},
    {"setPropertyLong", nullptr,
     [](DAVArozodNapiProxy &p) {
       // Below the smallest 32-bit integer, about -2.1 billion, so both the sign and the width are
       // checked.
       p.tavMediaPlayer_setPropertyLong(20001, -9000000000);
       return std::string();
     },
     "tavmp_set_property_int64", "20001,-9000000000", "", ""},
    {"getPropertyLong", [](TavMediaPlayer *mp) { daxctl_set_property_int64(mp, 20002, int64_t{1} << 35); },
     [](DAVArozodNapiProxy &p) { return text(p.tavMediaPlayer_getPropertyLong(20002, 7)); }, "tavmp_get_property_int64",
     "20002,7", "34359738368", "7"},
    {"getAudioSessionId", [](TavMediaPlayer *mp) { daxctl_set_audio_session_id(mp, 42); },
     [](DAVArozodNapiProxy &p) { return text(p.TavMediaPlayer_getAudioSessionId()); },
     "tavmp_ohos_get_audio_session_id", "", "42", "0"},
    {"setLoopCount", nullptr,
     [](DAVArozodNapiProxy &p) {
       p.TavMediaPlayer_setLoopCount(3);
       return std::string();
     },
     "tavmp_set_loop", "3", "", ""},
    {"getLoopCount", [](TavMediaPlayer *mp) { tavmp_set_loop(mp, 5); },
     [](DAVArozodNapiProxy &p) { return text(p.TavMediaPlayer_getLoopCount()); }, "tavmp_get_loop", "", "5", "0"},
    {"getVideoCodecInfo", [](TavMediaPlayer *mp) { daxctl_set_codec_info(mp, "h264 main", "aac lc"); },
     [](DAVArozodNapiProxy &p) { return text(p.TavMediaPlayer_getVideoCodecInfo()); }, "tavmp_get_video_codec_info",
     nullptr, "h264 main", "(null)"},
    {"getAudioCodecInfo", [](TavMediaPlayer *mp) { daxctl_set_codec_info(mp, "h264 main", "aac lc"); },
     [](DAVArozodNapiProxy &p) { return text(p.TavMediaPlayer_getAudioCodecInfo()); }, "tavmp_get_audio_codec_info",
     nullptr, "aac lc", "(null)"},
    {"getVideoCodecInfoWithoutText", [](TavMediaPlayer *mp) { daxctl_set_codec_info(mp, nullptr, nullptr); },
     [](DAVArozodNapiProxy &p) { return text(p.TavMediaPlayer_getVideoCodecInfo()); }, "tavmp_get_video_codec_info",
     nullptr, "(null)", "(null)"},
    {"setStreamSelected", nullptr,
     [](DAVArozodNapiProxy &p) {
       p.tavMediaPlayer_setStreamSelected(2, true);
       return std::string();
     },
     "tavmp_set_stream_selected", "2,true", "", ""},
    {"setStreamDeselected", nullptr,
     [](DAVArozodNapiProxy &p) {
       p.tavMediaPlayer_setStreamSelected(5, false);
       return std::string();
     },
     "tavmp_set_stream_selected", "5,false", "", ""},
};

// GoogleTest finds this by the argument's namespace and prints the label in failure messages;
// without it a row would show as raw bytes.
void PrintTo(const ForwardCase &c, std::ostream *os) { *os << c.label; }

class Forwarding : public ProxyTest, public ::testing::WithParamInterface<ForwardCase> {};

// With a player, an operation must be exactly three core calls: take a reference, do the work,
// give the reference back. The reference keeps the player alive for the length of the call, even
// if the proxy's own were dropped meanwhile.
TEST_P(Forwarding, OneCoreCallUnderAReferenceGivenBack) {
  const ForwardCase &c = GetParam();
  TavMediaPlayer *mp = setUpPlayer(proxy_);
  int id = daxctl_player_id(mp);
  if (c.arrange != nullptr) c.arrange(mp);
  // Taken after the arranging step, because that may call the core itself: the getLoopCount row
  // primes its value with tavmp_set_loop, which would otherwise be counted as the operation's.
  size_t base = daxctl_call_count();
  int refs = daxctl_ref_count(mp);

  EXPECT_EQ(c.act(proxy_), c.result);

  std::vector<Call> calls = callsSince(base);
  // An assertion that stops the test, since the checks below index calls[1] and rely on there
  // being three entries.
  ASSERT_EQ(callNames(calls), (Names{"tavmp_inc_ref", c.call, "tavmp_dec_ref_p"}));
  for (const Call &call : calls) EXPECT_EQ(call.player, id) << call.name;
  if (c.args != nullptr) {
    EXPECT_EQ(calls[1].args, c.args);
  } else {
    // The codec getters pass the address of a local, which cannot be known beforehand, so it is
    // enough that something other than null was recorded.
    EXPECT_NE(calls[1].args, "null");
    EXPECT_FALSE(calls[1].args.empty());
  }
  // The count is back where it was and the proxy still holds the same player: giving back the
  // call's reference did not touch the proxy's handle.
  EXPECT_EQ(daxctl_ref_count(mp), refs);
  EXPECT_EQ(proxy_.tavMediaPlayer, mp);
}

// No setup has run, so the record since the reset must stay empty: the default comes from the
// proxy, which must not pass a null player on. For the two property getters the default is the
// caller's own fallback, 2.25 and 7.
TEST_P(Forwarding, WithoutPlayerNoCoreCallAndTheDefault) {
  const ForwardCase &c = GetParam();
  EXPECT_EQ(c.act(proxy_), c.noPlayerResult);
  EXPECT_EQ(callsSince(0).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Operations, Forwarding, ::testing::ValuesIn(FORWARD_CASES),
                         [](const ::testing::TestParamInfo<ForwardCase> &info) { return info.param.label; });

// The audio getter logs its own name, with a newline, ahead of the lookup line; the video getter
// logs the lookup alone. The difference is pinned here so that tidying one to match the other is
// noticed.
TEST_F(ProxyTest, AudioCodecInfoLogsItsNameBeforeTakingTheReference) {
  setUpPlayer(proxy_);
  ohos_log_clear();
  proxy_.TavMediaPlayer_getAudioCodecInfo();
  EXPECT_EQ(scriptLogLines(), (Names{"TavMediaPlayer_getAudioCodecInfo\n", "napi_proxy-->get_media_player"}));

  ohos_log_clear();
  proxy_.TavMediaPlayer_getVideoCodecInfo();
  EXPECT_EQ(scriptLogLines(), (Names{"napi_proxy-->get_media_player"}));
}

// Each call looks the player up once and stops there, hence two lookup lines. With a player, reset
// logs a second lookup and then its own name.
TEST_F(ProxyTest, WithoutPlayerReleaseAndResetReturnAtOnce) {
  EXPECT_EQ(proxy_.id_, id_);
  EXPECT_EQ(proxy_.GLOBAL_NATIVE_WINDOW, nullptr);
  EXPECT_FALSE(proxy_.TAVMP_GLOABL_INIT);
  proxy_.TavMediaPlayer_release();
  proxy_.TavMediaPlayer_reset();
  EXPECT_EQ(callsSince(0).size(), 0u);
  EXPECT_EQ(scriptLogLines(), (Names{"napi_proxy-->get_media_player", "napi_proxy-->get_media_player"}));
}

TEST_F(ProxyTest, NativeSetupCallsTheCoreInOrder) {
  TavMediaPlayer *mp = setUpPlayer(proxy_);
  int id = daxctl_player_id(mp);
  std::string weak = ptrText(&weak_);

  std::vector<Call> calls = callsSince(0);
  // The order is the contract: global init comes before creation, and the weak pointer is stored
  // before it is read back, once for each of the two inject calls. The single tavmp_inc_ref is the
  // proxy's own reference; the creation's and the message thread's add no entry to the record.
  ASSERT_EQ(callNames(calls),
            (Names{"tavmp_global_init", "tavmp_ohos_create", "tavmp_inc_ref", "tavmp_ohos_set_surface",
                   "tavmp_set_weak_thiz", "tavmp_get_weak_thiz", "tavmp_set_inject_opaque", "tavmp_get_weak_thiz",
                   "tavmp_set_tavio_inject_opaque"}));
  EXPECT_EQ(calls[1].args, ptrText(reinterpret_cast<void *>(message_loop)));
  EXPECT_EQ(calls[3].args, ptrText(testWindow()));
  EXPECT_EQ(calls[4].args, weak);
  EXPECT_EQ(calls[6].args, weak);
  EXPECT_EQ(calls[8].args, weak);
  // Starts at 2 because global init and creation are made before there is a player to attribute
  // them to.
  for (size_t i = 2; i < calls.size(); ++i) EXPECT_EQ(calls[i].player, id) << calls[i].name;

  EXPECT_EQ(scriptLogLines(), (Names{"napi_proxy-->TavMediaPlayer_native_setup", "napi_proxy-->set_media_player"}));
  EXPECT_TRUE(proxy_.TAVMP_GLOABL_INIT);
  EXPECT_EQ(proxy_.GLOBAL_NATIVE_WINDOW, testWindow());
}

// Null is forwarded, not skipped: the same nine calls are made as in the test above, so the same
// indices apply. The proxy is set up directly because setUpPlayer passes a real window and weak
// pointer.
TEST_F(ProxyTest, NativeSetupHandsNullWindowAndWeakPointerOn) {
  proxy_.TavMediaPlayer_native_setup(nullptr, nullptr);
  ASSERT_NE(proxy_.tavMediaPlayer, nullptr);
  std::vector<Call> calls = callsSince(0);
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_EQ(calls[3].name, "tavmp_ohos_set_surface");
  EXPECT_EQ(calls[3].args, "null");
  EXPECT_EQ(calls[4].name, "tavmp_set_weak_thiz");
  EXPECT_EQ(calls[4].args, "null");
  EXPECT_EQ(calls[6].args, "null");
  EXPECT_EQ(calls[8].args, "null");
}

// The guard against repeated initialisation is per proxy, not per process: two setups on one proxy
// initialise once, and the first setup on the other adds a second.
TEST_F(ProxyTest, GlobalInitOncePerProxy) {
  setUpPlayer(proxy_);
  setUpPlayer(proxy_);
  EXPECT_EQ(countOf(callsSince(0), "tavmp_global_init"), 1u);
  EXPECT_EQ(countOf(callsSince(0), "tavmp_ohos_create"), 2u);

  setUpPlayer(other_);
  EXPECT_EQ(countOf(callsSince(0), "tavmp_global_init"), 2u);
  EXPECT_EQ(countOf(callsSince(0), "tavmp_ohos_create"), 3u);
}

TEST_F(ProxyTest, SecondSetupShutsTheFirstPlayerDownAndGivesItBack) {
  TavMediaPlayer *first = setUpPlayer(proxy_);
  int firstId = daxctl_player_id(first);
  uint64_t destroyed = daxctl_destroyed_total();
  size_t base = daxctl_call_count();

  TavMediaPlayer *second = setUpPlayer(proxy_);

  /* Ids, not addresses: the first player may be freed before the second is made, and
   * malloc may hand the second its block. */
  EXPECT_NE(daxctl_player_id(second), firstId);
  EXPECT_EQ(proxy_.tavMediaPlayer, second);
  std::vector<Call> calls = callsSince(base);
  ASSERT_GE(calls.size(), 4u);
  /* Retired before the new player is created. */
  EXPECT_EQ(callNames({calls.begin(), calls.begin() + 4}),
            (Names{"tavmp_shutdown", "tavmp_dec_ref_p", "tavmp_dec_ref_p", "tavmp_ohos_create"}));
  // The shutdown and both releases belong to the first player: one release is for the creation's
  // reference, the other for the proxy's own.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(calls[i].player, firstId) << calls[i].name;
  // The last reference is the message thread's, dropped when that thread ends, so the destruction
  // has to be waited for.
  EXPECT_TRUE(eventually([&] { return daxctl_destroyed_total() == destroyed + 1; }));
  for (size_t i = 0; i < daxctl_player_count(); ++i) EXPECT_NE(daxctl_player_id(daxctl_player(i)), firstId);
  EXPECT_EQ(daxctl_ref_count(second), 3);
}

// Global init and the window are stored before creation is tried, so they stay set after it fails,
// while the handle becomes null and later calls fall back to the no-player defaults.
TEST_F(ProxyTest, CreationReturningNullStopsAfterStoringTheNull) {
  daxctl_fail_next_create(1);
  proxy_.TavMediaPlayer_native_setup(&weak_, testWindow());

  EXPECT_EQ(callNames(callsSince(0)), (Names{"tavmp_global_init", "tavmp_ohos_create"}));
  EXPECT_EQ(scriptLogLines(), (Names{"napi_proxy-->TavMediaPlayer_native_setup", "napi_proxy-->set_media_player"}));
  EXPECT_EQ(proxy_.tavMediaPlayer, nullptr);
  EXPECT_TRUE(proxy_.TAVMP_GLOABL_INIT);
  EXPECT_EQ(proxy_.GLOBAL_NATIVE_WINDOW, testWindow());
  EXPECT_EQ(proxy_.TavMediaPlayer_getDuration(), 0);
  // The failed setup made two core calls, so counting from 2 shows that asking for the duration
  // added none.
  EXPECT_EQ(callsSince(2).size(), 0u);
}

TEST_F(ProxyTest, CreationFailingAfterAPlayerStillRetiresThatPlayer) {
  TavMediaPlayer *first = setUpPlayer(proxy_);
  uint64_t destroyed = daxctl_destroyed_total();
  // Armed after the first setup, or that setup's creation would be the one to fail.
  daxctl_fail_next_create(1);
  proxy_.TavMediaPlayer_native_setup(&weak_, testWindow());

  EXPECT_EQ(proxy_.tavMediaPlayer, nullptr);
  EXPECT_TRUE(eventually([&] { return daxctl_destroyed_total() == destroyed + 1; }));
  EXPECT_EQ(daxctl_ref_count(first), 0);
}

/* An owner's end (its script environment's) retires only the player set up for it: the
 * player is shut down and given back, and the proxy has none; another owner's stays. */
TEST_F(ProxyTest, RetiringAnOwnersPlayerLeavesOthersAlone) {
  // Owners are told apart by address; the values play no part.
  int ownerA = 0;
  int ownerB = 0;
  proxy_.TavMediaPlayer_native_setup(&weak_, testWindow(), &ownerA);
  TavMediaPlayer *mp = proxy_.tavMediaPlayer;
  ASSERT_NE(mp, nullptr);
  const int id = daxctl_player_id(mp);
  const uint64_t destroyed = daxctl_destroyed_total();
  size_t base = daxctl_call_count();
  // Neither another owner nor a null one matches a player set up for ownerA, so both calls must
  // leave the handle and the core alone.
  for (const void *other : {static_cast<const void *>(&ownerB), static_cast<const void *>(nullptr)}) {
    proxy_.TavMediaPlayer_retireOwnedBy(other);
    EXPECT_EQ(proxy_.tavMediaPlayer, mp);
  }
  EXPECT_EQ(callsSince(base).size(), 0u) << "nothing reached the core";

  proxy_.TavMediaPlayer_retireOwnedBy(&ownerA);
  std::vector<Call> calls = callsSince(base);
  ASSERT_EQ(callNames(calls), (Names{"tavmp_shutdown", "tavmp_dec_ref_p", "tavmp_dec_ref_p"}));
  for (const Call &call : calls) EXPECT_EQ(call.player, id) << call.name;
  EXPECT_EQ(proxy_.tavMediaPlayer, nullptr);
  EXPECT_TRUE(eventually([&] { return daxctl_destroyed_total() == destroyed + 1; }));
  // A second end of the same owner finds no player and does nothing, so repeating it is harmless.
  base = daxctl_call_count();
  proxy_.TavMediaPlayer_retireOwnedBy(&ownerA);
  EXPECT_FALSE(proxy_.TavMediaPlayer_isPlaying());
  EXPECT_EQ(callsSince(base).size(), 0u) << "no player left to call";

  /* A set-up for another owner since: the first owner's end no longer reaches it. */
  proxy_.TavMediaPlayer_native_setup(&weak_, testWindow(), &ownerA);
  // This setup retires ownerA's player as any repeated setup does, and ownership moves to ownerB
  // along with the new player.
  proxy_.TavMediaPlayer_native_setup(&weak_, testWindow(), &ownerB);
  TavMediaPlayer *second = proxy_.tavMediaPlayer;
  proxy_.TavMediaPlayer_retireOwnedBy(&ownerA);
  EXPECT_EQ(proxy_.tavMediaPlayer, second);
}

TEST_F(ProxyTest, ResetDetachesClearsShutsDownThenLogs) {
  TavMediaPlayer *mp = setUpPlayer(proxy_);
  int id = daxctl_player_id(mp);
  size_t base = daxctl_call_count();
  ohos_log_clear();

  proxy_.TavMediaPlayer_reset();

  std::vector<Call> calls = callsSince(base);
  // The last five calls enclose the same three that a release makes: reference, shutdown, give
  // back. Reset holds its own reference around them, which explains the two lookups in the log.
  // Surface and weak pointer are cleared first, while the player is still running.
  ASSERT_EQ(callNames(calls), (Names{"tavmp_inc_ref", "tavmp_ohos_set_surface", "tavmp_set_weak_thiz", "tavmp_inc_ref",
                                     "tavmp_shutdown", "tavmp_dec_ref_p", "tavmp_dec_ref_p"}));
  EXPECT_EQ(calls[1].args, "null");
  EXPECT_EQ(calls[2].args, "null");
  for (const Call &call : calls) EXPECT_EQ(call.player, id) << call.name;
  EXPECT_EQ(scriptLogLines(), (Names{"napi_proxy-->get_media_player", "napi_proxy-->get_media_player",
                                     "napi_proxy-->TavMediaPlayer_reset"}));

  /* The message thread lets go; the proxy keeps its two. */
  EXPECT_TRUE(eventually([&] { return daxctl_ref_count(mp) == 2; }));
  EXPECT_EQ(proxy_.tavMediaPlayer, mp);
  // Reset does not empty the proxy: a later call still goes to the shut-down player, not to the
  // no-player default, though both answer false here.
  base = daxctl_call_count();
  EXPECT_FALSE(proxy_.TavMediaPlayer_isPlaying());
  std::vector<Call> after = callsSince(base);
  ASSERT_EQ(callNames(after), (Names{"tavmp_inc_ref", "tavmp_is_playing", "tavmp_dec_ref_p"}));
  EXPECT_EQ(after[1].player, id);
}

// Release shuts the player down without giving up the proxy's two references. The count falls from
// 3 to 2 as the message thread ends, and the player lives on until it is retired.
TEST_F(ProxyTest, ReleaseShutsDownAndKeepsTheHandle) {
  TavMediaPlayer *mp = setUpPlayer(proxy_);
  int id = daxctl_player_id(mp);
  size_t base = daxctl_call_count();

  proxy_.TavMediaPlayer_release();

  std::vector<Call> calls = callsSince(base);
  ASSERT_EQ(callNames(calls), (Names{"tavmp_inc_ref", "tavmp_shutdown", "tavmp_dec_ref_p"}));
  for (const Call &call : calls) EXPECT_EQ(call.player, id) << call.name;
  EXPECT_TRUE(eventually([&] { return daxctl_ref_count(mp) == 2; }));
  EXPECT_EQ(proxy_.tavMediaPlayer, mp);

  /* Calls after release still reach the shut-down player, which accepts them. */
  base = daxctl_call_count();
  proxy_.TavMediaPlayer_release();
  proxy_.TavMediaPlayer_start();
  std::vector<Call> later = callsSince(base);
  EXPECT_EQ(countOf(later, "tavmp_shutdown"), 1u);
  EXPECT_EQ(countOf(later, "tavmp_start"), 1u);
  EXPECT_EQ(daxctl_ref_count(mp), 2);
}

// Destroying a proxy makes no core call and leaves all three references in place, so whoever
// destroys it must first retire the player or keep the handle, as this test does with mp.
TEST_F(ProxyTest, DestructorLeavesThePlayerAlone) {
  std::string id = "xcomponent-gone";
  auto proxy = std::make_unique<DAVArozodNapiProxy>(id);
  TavMediaPlayer *mp = setUpPlayer(*proxy);
  size_t base = daxctl_call_count();
  ohos_log_clear();

  proxy.reset();

  EXPECT_EQ(callsSince(base).size(), 0u);
  EXPECT_EQ(scriptLogLines(), (Names{"DAVArozodNapiProxy-->~DAVArozodNapiProxy"}));
  EXPECT_EQ(daxctl_ref_count(mp), 3);
  proxy_.tavMediaPlayer = mp; /* hand it to the fixture's clean-up */
}

struct SelectCase {
  int32_t stream;
  bool selected;
  // What the core answers to the selection; a value below zero counts as failure.
  int coreResult;
  const char *line; /* null: nothing logged */
};

void PrintTo(const SelectCase &c, std::ostream *os) {
  *os << c.stream << (c.selected ? " selected" : " deselected") << ", core " << c.coreResult;
}

class StreamSelection : public ProxyTest, public ::testing::WithParamInterface<SelectCase> {};

// Zero and positive results are both treated as success, so the row answering 7 logs nothing more
// than the lookup. The lookup line comes first in each case, and a failure adds one line that
// names the direction and the stream.
TEST_P(StreamSelection, LogsOnlyANegativeResult) {
  const SelectCase &c = GetParam();
  TavMediaPlayer *mp = setUpPlayer(proxy_);
  daxctl_set_stream_select_result(mp, c.coreResult);
  ohos_log_clear();

  proxy_.tavMediaPlayer_setStreamSelected(c.stream, c.selected);

  Names expected{"napi_proxy-->get_media_player"};
  if (c.line != nullptr) expected.push_back(c.line);
  EXPECT_EQ(scriptLogLines(), expected);
}

INSTANTIATE_TEST_SUITE_P(Results, StreamSelection,
                         ::testing::Values(SelectCase{3, true, -1, "failed to select 3"},
                                           SelectCase{2, false, -5, "failed to deselect 2"},
                                           SelectCase{4, true, 0, nullptr}, SelectCase{1, false, 7, nullptr}));

TEST_F(ProxyTest, OpenlogSetsTheCoreFlagAndRedirectsFfmpegWithoutAPlayer) {
  // Starts from 0, so that the 1 read below can only come from the call.
  OHOS_LOG_ON = 0;
  proxy_.TavMediaPlayer_native_openlog();
  EXPECT_EQ(OHOS_LOG_ON, 1);
  EXPECT_EQ(callsSince(0).size(), 0u);
  EXPECT_EQ(scriptLogLines().size(), 0u);

  // Sent through FFmpeg's own logger to show that its output now lands in the captured log, with a
  // prefix added and the message's newline kept.
  av_log(nullptr, AV_LOG_INFO, "probe %d\n", 5);
  EXPECT_EQ(scriptLogLines(), (Names{"[FFmpeg] probe 5\n"}));
  /* The core's own lines would mix into later tests' captures. */
  OHOS_LOG_ON = 0;
}

}  // namespace
