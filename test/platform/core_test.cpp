// The stand-in player core: counted handles, the message queue, texts, the call record,
// the scripted engine's answers and the metadata tree.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core_wait.h"
#include "scripted_core.h"

using coretest::collecting_loop;
using coretest::eventually;
using coretest::Inbox;
using coretest::shut_and_release;

namespace {

// Drives the scripted player core from two sides: the tavmp_ calls of a client, and the daxctl_
// controls that post messages, set answers and read counters. Players from bare have no loop, so
// the test takes their messages itself with tavmp_get_msg and sees an exact order; players on
// collecting_loop deliver from another thread, and the tests wait for them with eventually. SetUp
// resets the core and notes how many players exist. TearDown shuts down and releases the players
// bare handed out, then waits until that number is reached again, so that one test's players don't
// reach into the next.
class Core : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted_core_reset();
    players_before_ = daxctl_player_count();
  }
  void TearDown() override {
    for (TavMediaPlayer *mp : owned_) {
      // A count of 0 means the player is already destroyed, so there is no reference left to give
      // back.
      if (daxctl_ref_count(mp) == 0) continue;
      tavmp_shutdown(mp);
      tavmp_dec_ref_p(&mp);
    }
    // A loop thread may give back the last reference a little after the shutdown, so the count is
    // waited for, not read once.
    EXPECT_TRUE(eventually([&] { return daxctl_player_count() == players_before_; }));
  }
  // A player without a message loop: the test takes its messages itself.
  TavMediaPlayer *bare() {
    TavMediaPlayer *mp = tavmp_ohos_create(nullptr);
    // The fixture owns this reference and gives it back in TearDown. A test that releases a player
    // itself creates it with tavmp_ohos_create instead.
    owned_.push_back(mp);
    return mp;
  }
  size_t players_before_ = 0;
  std::vector<TavMediaPlayer *> owned_;
};

TEST_F(Core, PlayerLivesUntilItsLastReference) {
  const uint64_t destroyed = daxctl_destroyed_total();
  TavMediaPlayer *mp = tavmp_ohos_create(collecting_loop);
  ASSERT_NE(mp, nullptr);
  const int id = daxctl_player_id(mp);
  EXPECT_GT(id, 0);
  EXPECT_EQ(daxctl_ref_count(mp), 2) << "the caller's reference and the running loop's";

  tavmp_inc_ref(mp);
  // The release clears the pointer it is given, so it gets a copy and mp stays usable for the
  // checks below.
  TavMediaPlayer *extra = mp;
  tavmp_dec_ref_p(&extra);
  EXPECT_EQ(extra, nullptr);
  EXPECT_EQ(daxctl_ref_count(mp), 2);

  tavmp_shutdown(mp);
  ASSERT_TRUE(eventually([&] { return daxctl_ref_count(mp) == 1; })) << "the loop gives its reference back";
  EXPECT_TRUE(Inbox::get().has_ended(id));
  EXPECT_EQ(daxctl_destroyed_total(), destroyed) << "destroyed before the last reference";
  tavmp_shutdown(mp);  // a second shutdown is harmless

  // This thread drops the last reference, so the player is destroyed before the call returns and
  // the totals can be read without waiting.
  tavmp_dec_ref_p(&mp);
  EXPECT_EQ(mp, nullptr);
  EXPECT_EQ(daxctl_destroyed_total(), destroyed + 1);
  EXPECT_EQ(daxctl_player_count(), players_before_);
}

TEST_F(Core, LoopThreadMayHoldTheLastReference) {
  const uint64_t destroyed = daxctl_destroyed_total();
  TavMediaPlayer *mp = tavmp_ohos_create(collecting_loop);
  // A plain copy of the pointer that holds no reference. Once mp is released, only the loop's
  // reference keeps the player alive.
  TavMediaPlayer *observed = mp;
  tavmp_dec_ref_p(&mp);
  EXPECT_EQ(daxctl_ref_count(observed), 1);
  tavmp_shutdown(observed);
  // The loop's thread destroys the player here, at a time this thread can't know, hence the wait.
  EXPECT_TRUE(eventually([&] { return daxctl_destroyed_total() == destroyed + 1; }));
  // The player is gone, and the controls still take its old handle: they answer 0 for its count
  // and id, and -1 for a post.
  EXPECT_EQ(daxctl_ref_count(observed), 0);
  EXPECT_EQ(daxctl_player_id(observed), 0);
  EXPECT_EQ(daxctl_post(observed, 200, 0, 0, nullptr), -1) << "controls refuse a destroyed player";
}

TEST_F(Core, PlayersAreListedInCreationOrderWithFreshIds) {
  TavMediaPlayer *a = bare();
  TavMediaPlayer *b = bare();
  ASSERT_EQ(daxctl_player_count(), players_before_ + 2);
  // Positions in the list are offset by the players that were alive before the test, so a and b
  // come right after those.
  EXPECT_EQ(daxctl_player(players_before_), a);
  EXPECT_EQ(daxctl_player(players_before_ + 1), b);
  EXPECT_EQ(daxctl_player(players_before_ + 2), nullptr);
  EXPECT_EQ(daxctl_player_id(b), daxctl_player_id(a) + 1);
}

TEST_F(Core, FailingCreatesReturnNullAndCountNothing) {
  const uint64_t created = daxctl_created_total();
  daxctl_fail_next_create(2);
  EXPECT_EQ(tavmp_ohos_create(collecting_loop), nullptr);
  EXPECT_EQ(tavmp_ohos_create(collecting_loop), nullptr);
  EXPECT_EQ(daxctl_created_total(), created);
  EXPECT_NE(bare(), nullptr) << "only the next two fail";
  EXPECT_EQ(daxctl_created_total(), created + 1);
}

TEST_F(Core, NullHandleIsHarmless) {
  TavMediaPlayer *none = nullptr;
  tavmp_inc_ref(nullptr);
  tavmp_dec_ref_p(&none);
  // Both forms of null are accepted: a pointer to a null handle, as above, and no pointer at all.
  tavmp_dec_ref_p(nullptr);
  tavmp_shutdown(nullptr);
  AVMessage m{};
  // Even with the blocking flag set, a null handle must return a negative result at once, or the
  // test would hang here.
  EXPECT_LT(tavmp_get_msg(nullptr, &m, 1), 0);
  EXPECT_FALSE(tavmp_is_playing(nullptr));
  EXPECT_EQ(tavmp_get_meta_l(nullptr), nullptr);
  EXPECT_EQ(daxctl_post(nullptr, 200, 0, 0, "x"), -1);
  EXPECT_EQ(daxctl_texts_posted(), 0u) << "nothing copied for a refused post";
}

// Queue

TEST_F(Core, MessagesComeInOrderWithTheirFields) {
  TavMediaPlayer *mp = bare();
  ASSERT_EQ(daxctl_post(mp, 400, 1920, 1080, nullptr), 0);
  ASSERT_EQ(daxctl_post(mp, 800, 0, 0, "sub"), 0);
  AVMessage m{};
  // The last argument chooses whether to wait: 1 blocks until something is queued, 0 returns at
  // once. The result is above 0 for a message, 0 for none and below 0 after shutdown.
  ASSERT_GT(tavmp_get_msg(mp, &m, 1), 0);
  EXPECT_EQ(m.what, 400);
  EXPECT_EQ(m.arg1, 1920);
  EXPECT_EQ(m.arg2, 1080);
  EXPECT_EQ(m.obj, nullptr);
  ASSERT_GT(tavmp_get_msg(mp, &m, 1), 0);
  EXPECT_EQ(m.what, 800);
  ASSERT_NE(m.obj, nullptr);
  EXPECT_STREQ(static_cast<char *>(m.obj), "sub");
  ASSERT_NE(m.free_l, nullptr);
  EXPECT_EQ(daxctl_text_frees(), 0u);
  // Taking a message hands its text to the receiver, which must free it. msg_free_res does so
  // through free_l and clears obj, so the text isn't left dangling.
  msg_free_res(&m);
  EXPECT_EQ(m.obj, nullptr);
  EXPECT_EQ(daxctl_text_frees(), 1u);
  EXPECT_EQ(tavmp_get_msg(mp, &m, 0), 0) << "empty queue, no wait";
}

TEST_F(Core, WakeupKeepsItsPlaceAndReturnsZeroOnce) {
  TavMediaPlayer *mp = bare();
  daxctl_post(mp, 200, 0, 0, nullptr);
  daxctl_post_wakeup(mp);
  daxctl_post(mp, 300, 0, 0, nullptr);
  AVMessage m{};
  ASSERT_GT(tavmp_get_msg(mp, &m, 1), 0);
  EXPECT_EQ(m.what, 200);
  // A wakeup makes even a blocking get return 0, so a loop must not read 0 as the end; only a
  // negative result means that. The wakeup is used up by this get, and the next one finds 300.
  EXPECT_EQ(tavmp_get_msg(mp, &m, 1), 0);
  ASSERT_GT(tavmp_get_msg(mp, &m, 1), 0);
  EXPECT_EQ(m.what, 300);
}

TEST_F(Core, BlockingGetWaitsForAPost) {
  TavMediaPlayer *mp = bare();
  int result = 0, what = 0;
  // The getter may reach the queue before or after the post. Both orders end with message 600, so
  // the test needs no sleep, and the join makes result and what readable here.
  std::thread getter([&] {
    AVMessage m{};
    result = tavmp_get_msg(mp, &m, 1);
    what = m.what;
  });
  daxctl_post(mp, 600, 0, 0, nullptr);
  getter.join();
  EXPECT_GT(result, 0);
  EXPECT_EQ(what, 600);
}

TEST_F(Core, ShutdownEndsAWaitingGetAndDropsQueuedTexts) {
  TavMediaPlayer *mp = bare();
  daxctl_post(mp, 800, 0, 0, "one");
  daxctl_post(mp, 800, 0, 0, "two");
  tavmp_shutdown(mp);
  EXPECT_EQ(daxctl_text_frees(), 2u) << "queued texts are freed at shutdown";
  AVMessage m{};
  EXPECT_LT(tavmp_get_msg(mp, &m, 1), 0);
  // Without waiting, a shut-down queue still answers below 0, which tells it apart from an open
  // queue that is merely empty.
  EXPECT_LT(tavmp_get_msg(mp, &m, 0), 0);
  // The post is accepted with 0 although nobody will read it; -1 is kept for null and destroyed
  // players. A caller can't learn of a shutdown from this result.
  EXPECT_EQ(daxctl_post(mp, 800, 0, 0, "late"), 0);
  EXPECT_EQ(daxctl_text_frees(), 3u) << "a post after shutdown is freed at once";
  EXPECT_LT(tavmp_get_msg(mp, &m, 1), 0);

  TavMediaPlayer *waiting = bare();
  int result = 0;
  // Whether the getter is already waiting or arrives after the shutdown, it must come back with a
  // negative result; otherwise the join would hang.
  std::thread getter([&] {
    AVMessage w{};
    result = tavmp_get_msg(waiting, &w, 1);
  });
  tavmp_shutdown(waiting);
  getter.join();
  EXPECT_LT(result, 0);
}

TEST_F(Core, DestroyingAPlayerFreesWhatItStillQueues) {
  TavMediaPlayer *mp = tavmp_ohos_create(nullptr);
  daxctl_post(mp, 800, 0, 0, "left behind");
  // A second message code with a text shows that freeing follows the text and not code 800.
  daxctl_post(mp, 1000, 1, 2, "and this");
  // This is the only reference and no shutdown came before it, so destruction alone has to empty
  // the queue.
  tavmp_dec_ref_p(&mp);
  EXPECT_EQ(daxctl_text_frees(), 2u);
  EXPECT_EQ(daxctl_texts_posted(), 2u);
}

TEST_F(Core, ForeignObjHasNoFreeAndIsLeftAlone) {
  TavMediaPlayer *mp = bare();
  static char foreign[] = "not the core's";
  // The pointer itself is queued, without a copy and without a free function. The array is static,
  // so it outlives the message.
  daxctl_post_obj(mp, 1000, 1, 2, foreign);
  AVMessage m{};
  ASSERT_GT(tavmp_get_msg(mp, &m, 1), 0);
  EXPECT_EQ(m.obj, foreign);
  EXPECT_EQ(m.free_l, nullptr);
  msg_free_res(&m);
  // Unlike a text of the core's own, obj isn't cleared, because msg_free_res had nothing to free.
  EXPECT_EQ(m.obj, foreign);
  EXPECT_EQ(daxctl_text_frees(), 0u);
}

TEST_F(Core, LoopReceivesEveryTextAndFreesEachOnce) {
  TavMediaPlayer *mp = tavmp_ohos_create(collecting_loop);
  const int id = daxctl_player_id(mp);
  // The temporary string dies at the end of this statement, so the texts arrive intact only
  // because the post copies them.
  for (int i = 0; i < 50; i++) daxctl_post(mp, 800, i, 0, ("t" + std::to_string(i)).c_str());
  ASSERT_TRUE(eventually([&] { return Inbox::get().count(id) == 50; }));
  const auto msgs = Inbox::get().of(id);
  for (int i = 0; i < 50; i++) EXPECT_EQ(msgs[i].text, "t" + std::to_string(i));
  // Read before the shutdown and after all 50 messages reached the inbox, so these are the loop's
  // frees and not those of a queue being emptied.
  EXPECT_EQ(daxctl_text_frees(), 50u);
  EXPECT_TRUE(shut_and_release(mp));
}

// The call record

struct RecordedCall {
  const char *label;
  std::function<void(TavMediaPlayer *)> call;
  const char *name;
  const char *args;  // null: the test checks only that args holds a pointer
};

// GoogleTest finds this overload by argument type and prints the label in its messages, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const RecordedCall &c, std::ostream *os) { *os << c.label; }

// Core already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CallRecord : public Core, public ::testing::WithParamInterface<RecordedCall> {};

TEST_P(CallRecord, NamesTheCallAndFormatsItsArguments) {
  TavMediaPlayer *mp = bare();
  const int id = daxctl_player_id(mp);
  // The reset comes after the player is created, so that the creation isn't recorded and the call
  // under test is entry 0. The player itself survives the reset.
  scripted_core_reset();
  GetParam().call(mp);
  ASSERT_EQ(daxctl_call_count(), 1u);
  int player = -1;
  char name[64], args[256];
  ASSERT_EQ(daxctl_call_get(0, &player, name, sizeof name, args, sizeof args), 0);
  EXPECT_EQ(player, id);
  EXPECT_STREQ(name, GetParam().name);
  if (GetParam().args != nullptr)
    EXPECT_STREQ(args, GetParam().args);
  else
    EXPECT_EQ(std::strncmp(args, "0x", 2), 0) << args;
}

// Only its address matters: it serves as a pointer that is certainly not null.
int g_anchor;

// Arguments are joined by commas, without spaces or quotes, and the player is left out because it
// is reported separately. Floats are written with up to nine significant digits, enough to tell
// any two apart: 0.1f gives 0.100000001 and 1.0f gives 1. The seek to 5000000000 and INT64_MIN
// would come out wrong if a value passed through 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Core, CallRecord,
    ::testing::Values(RecordedCall{"option", [](TavMediaPlayer *mp) { tavmp_set_option(mp, 4, "framedrop", "1"); },
                                   "tavmp_set_option", "4,framedrop,1"},
                      RecordedCall{"option_int",
                                   [](TavMediaPlayer *mp) { tavmp_set_option_int(mp, 1, "probesize", -4096); },
                                   "tavmp_set_option_int", "1,probesize,-4096"},
                      RecordedCall{"url", [](TavMediaPlayer *mp) { tavmp_set_data_source(mp, "file:///a b.mp4"); },
                                   "tavmp_set_data_source", "file:///a b.mp4"},
                      RecordedCall{"null_text", [](TavMediaPlayer *mp) { tavmp_set_data_source(mp, nullptr); },
                                   "tavmp_set_data_source", "null"},
                      RecordedCall{"seek", [](TavMediaPlayer *mp) { tavmp_seek_to(mp, 5000000000LL); }, "tavmp_seek_to",
                                   "5000000000"},
                      RecordedCall{"volume", [](TavMediaPlayer *mp) { tavmp_ohos_set_volume(mp, 0.1f, 1.0f); },
                                   "tavmp_ohos_set_volume", "0.100000001,1"},
                      RecordedCall{"float_get", [](TavMediaPlayer *mp) { tavmp_get_property_float(mp, 10003, 1.5f); },
                                   "tavmp_get_property_float", "10003,1.5"},
                      RecordedCall{"int64_set",
                                   [](TavMediaPlayer *mp) { tavmp_set_property_int64(mp, 20001, INT64_MIN); },
                                   "tavmp_set_property_int64", "20001,-9223372036854775808"},
                      RecordedCall{"bool", [](TavMediaPlayer *mp) { tavmp_set_stream_selected(mp, 2, false); },
                                   "tavmp_set_stream_selected", "2,false"},
                      RecordedCall{"null_pointer", [](TavMediaPlayer *mp) { tavmp_ohos_set_surface(mp, nullptr); },
                                   "tavmp_ohos_set_surface", "null"},
                      RecordedCall{"pointer", [](TavMediaPlayer *mp) { tavmp_set_weak_thiz(mp, &g_anchor); },
                                   "tavmp_set_weak_thiz", nullptr},
                      RecordedCall{"no_args", [](TavMediaPlayer *mp) { tavmp_start(mp); }, "tavmp_start", ""},

                      RecordedCall{"codec_out_param",
                                   [](TavMediaPlayer *mp) {
                                     // What gets recorded is the address of this variable, known
                                     // only at run time, so the case can check no more than the
                                     // "0x" in front.
                                     char *info;
                                     tavmp_get_audio_codec_info(mp, &info);
                                   },
                                   "tavmp_get_audio_codec_info", nullptr}),
    [](const ::testing::TestParamInfo<RecordedCall> &info) { return std::string(info.param.label); });

TEST_F(Core, RecordLeavesOutTheCoresThreadsAndGetMsg) {
  scripted_core_reset();
  tavmp_global_init();
  // A lambda without captures converts to the plain function pointer the core takes as its loop.
  TavMediaPlayer *mp = tavmp_ohos_create([](void *arg) {
    auto *p = static_cast<TavMediaPlayer *>(arg);
    tavmp_get_weak_thiz(p);  // on the core's thread: not recorded
    return collecting_loop(arg);
  });
  const int id = daxctl_player_id(mp);
  daxctl_post(mp, 200, 0, 0, nullptr);
  // The message is collected only after the lambda has made its tavmp_get_weak_thiz call, so that
  // call had its chance to be recorded before the record is read.
  ASSERT_TRUE(eventually([&] { return Inbox::get().count(id) == 1; }));
  ASSERT_TRUE(shut_and_release(mp));

  std::vector<std::pair<int, std::string>> calls;
  for (size_t i = 0; i < daxctl_call_count(); i++) {
    int player = -1;
    char name[64];
    ASSERT_EQ(daxctl_call_get(i, &player, name, sizeof name, nullptr, 0), 0);
    calls.emplace_back(player, name);
  }
  // A call without a player is listed under id 0. The post is missing because controls aren't
  // recorded, and the single tavmp_dec_ref_p is this thread's.
  const std::vector<std::pair<int, std::string>> expected = {
      {0, "tavmp_global_init"}, {id, "tavmp_ohos_create"}, {id, "tavmp_shutdown"}, {id, "tavmp_dec_ref_p"}};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(daxctl_call_get(calls.size(), nullptr, nullptr, 0, nullptr, 0), -1);

  // The failure is armed before the reset on purpose: if the reset kept it, the next bare would
  // return null.
  daxctl_fail_next_create(1);
  scripted_core_reset();
  EXPECT_EQ(daxctl_call_count(), 0u);
  EXPECT_NE(bare(), nullptr) << "reset drops pending create failures";
}

TEST_F(Core, RecordTruncatesIntoSmallBuffers) {
  TavMediaPlayer *mp = bare();
  scripted_core_reset();
  tavmp_set_data_source(mp, "http://example/long");
  // Each buffer keeps its last byte for the terminator, so six bytes hold "tavmp" and five hold
  // "http".
  char name[6], args[5];
  // A null player pointer means the caller doesn't want the id; the texts are still filled in.
  ASSERT_EQ(daxctl_call_get(0, nullptr, name, sizeof name, args, sizeof args), 0);
  EXPECT_STREQ(name, "tavmp");
  EXPECT_STREQ(args, "http");
}

// The scripted engine

TEST_F(Core, ScriptedEngineAnswersWhatTheControlsSet) {
  TavMediaPlayer *mp = bare();
  EXPECT_FALSE(tavmp_is_playing(mp));
  EXPECT_EQ(tavmp_get_duration(mp), 0);
  // Starting from a pointer that isn't null proves that the call writes null when no codec text is
  // set, instead of leaving the variable alone.
  char *info = reinterpret_cast<char *>(&g_anchor);
  EXPECT_EQ(tavmp_get_video_codec_info(mp, &info), 0);
  EXPECT_EQ(info, nullptr);

  daxctl_set_playing(mp, true);
  daxctl_set_position(mp, 1234);
  // This is 4294967301. Cut to 32 bits it would read 5, so the check below catches a narrowed
  // duration.
  daxctl_set_duration(mp, 0x1'0000'0005LL);
  daxctl_set_audio_session_id(mp, 77);
  daxctl_set_stream_select_result(mp, -3);
  daxctl_set_codec_info(mp, "h264, yuv420p", nullptr);
  EXPECT_TRUE(tavmp_is_playing(mp));
  EXPECT_EQ(tavmp_get_current_position(mp), 1234);
  EXPECT_EQ(tavmp_get_duration(mp), 0x1'0000'0005LL);
  EXPECT_EQ(tavmp_ohos_get_audio_session_id(mp), 77);
  EXPECT_EQ(tavmp_set_stream_selected(mp, 1, true), -3);
  tavmp_get_video_codec_info(mp, &info);
  ASSERT_NE(info, nullptr);
  const char *first = info;
  EXPECT_STREQ(info, "h264, yuv420p");
  // info still points at the video text here, so the null that follows shows the missing audio
  // text overwrites it.
  tavmp_get_audio_codec_info(mp, &info);
  EXPECT_EQ(info, nullptr);
  daxctl_set_codec_info(mp, "hevc", "aac");
  EXPECT_STREQ(first, "h264, yuv420p") << "a text handed out stays valid";
}

TEST_F(Core, ScriptedEngineStoresPropertiesAndLoop) {
  TavMediaPlayer *mp = bare();
  EXPECT_FLOAT_EQ(tavmp_get_property_float(mp, 4, 2.5f), 2.5f);
  EXPECT_EQ(tavmp_get_property_int64(mp, 4, -1), -1);
  tavmp_set_property_float(mp, 4, 0.75f);
  // The float and the integer under id 4 are separate values: storing one leaves the other as it
  // was. 1LL << 40 doesn't fit in 32 bits, so a narrowed value would show.
  tavmp_set_property_int64(mp, 4, 1LL << 40);
  EXPECT_FLOAT_EQ(tavmp_get_property_float(mp, 4, 2.5f), 0.75f);
  EXPECT_EQ(tavmp_get_property_int64(mp, 4, -1), 1LL << 40);
  EXPECT_FLOAT_EQ(tavmp_get_property_float(mp, 5, 9.0f), 9.0f) << "other ids keep their default";
  // The controls write to the same store that the client's getters read.
  daxctl_set_property_float(mp, 6, 3.0f);
  daxctl_set_property_int64(mp, 6, 42);
  EXPECT_FLOAT_EQ(tavmp_get_property_float(mp, 6, 0), 3.0f);
  EXPECT_EQ(tavmp_get_property_int64(mp, 6, 0), 42);
  tavmp_set_loop(mp, 0);
  EXPECT_EQ(tavmp_get_loop(mp), 0);
}

// The active place: one holder at a time; giving up, shutting down and destroying free
// it; a shut-down player cannot take it again. The core answers it whatever the engine.
TEST_F(Core, ActivePlaceHasOneHolderAtATime) {
  constexpr int kClaim = 10005;
  TavMediaPlayer *a = bare();
  TavMediaPlayer *b = bare();
  // Created without bare, because this test destroys c itself to see the place come free.
  TavMediaPlayer *c = tavmp_ohos_create(nullptr);
  // The core answers 1 for the holder and 0 for the others. The default of -7 would appear only if
  // the property went unanswered.
  auto holds = [](TavMediaPlayer *mp) { return tavmp_get_property_int64(mp, kClaim, -7); };
  EXPECT_EQ(holds(a), 0);
  tavmp_set_property_int64(a, kClaim, 1);
  tavmp_set_property_int64(b, kClaim, 1);
  EXPECT_EQ(holds(a), 1);
  EXPECT_EQ(holds(b), 0);
  tavmp_set_property_int64(a, kClaim, 1);  // claiming again keeps it
  tavmp_set_property_int64(a, kClaim, 2);  // neither claim nor give-up
  tavmp_set_property_int64(b, kClaim, 0);  // giving up what one does not hold changes nothing
  EXPECT_EQ(holds(a), 1);
  EXPECT_EQ(holds(b), 0);

  tavmp_set_property_int64(a, kClaim, 0);
  EXPECT_EQ(holds(a), 0);
  tavmp_set_property_int64(b, kClaim, 1);
  EXPECT_EQ(holds(b), 1);

  tavmp_shutdown(b);
  EXPECT_EQ(holds(b), 0);
  tavmp_set_property_int64(b, kClaim, 1);
  EXPECT_EQ(holds(b), 0);
  // c takes the place without b having given it up, so b's shutdown must have freed it.
  tavmp_set_property_int64(c, kClaim, 1);
  EXPECT_EQ(holds(c), 1);

  tavmp_dec_ref_p(&c);  // the last reference: destroyed with the place
  tavmp_set_property_int64(a, kClaim, 1);
  EXPECT_EQ(holds(a), 1);
  tavmp_set_property_int64(a, kClaim, 0);
}

TEST_F(Core, OpaquePointersAreStoredAndReturned) {
  TavMediaPlayer *mp = bare();
  int a = 0, b = 0;
  // Each setter returns the pointer it replaces: null the first time, then &a when &b is stored.
  EXPECT_EQ(tavmp_set_weak_thiz(mp, &a), nullptr);
  EXPECT_EQ(tavmp_set_weak_thiz(mp, &b), &a);
  EXPECT_EQ(tavmp_get_weak_thiz(mp), &b);
  EXPECT_EQ(tavmp_set_inject_opaque(mp, &a), nullptr);
  EXPECT_EQ(tavmp_set_tavio_inject_opaque(mp, &b), nullptr);
  EXPECT_EQ(tavmp_get_weak_thiz(mp), &b) << "the three are kept apart";
}

// True when the player switched to the FFmpeg engine; a core without one must instead
// have posted (100, -1) and kept answering from the scripted settings.
bool switched_to_ffmpeg(TavMediaPlayer *mp) {
  // The caller must have set the duration to 999 and left the queue empty, since both answers are
  // read from there. The message starts zeroed, so freeing it is harmless even when none was
  // waiting.
  AVMessage m{};
  const bool refused = tavmp_get_msg(mp, &m, 0) > 0 && m.what == 100 && m.arg1 == -1;
  msg_free_res(&m);
  // Only the scripted engine repeats the duration set by the control, so 999 shows which engine is
  // answering.
  const bool scripted = tavmp_get_duration(mp) == 999;
  EXPECT_EQ(refused, scripted) << "an error exactly when the scripted engine stays";
  return !scripted;
}

TEST_F(Core, EngineOptionIsTakenOnlyBeforeTheDataSource) {
  EXPECT_EQ(daxctl_set_default_engine("gstreamer"), -1);
  TavMediaPlayer *mp = bare();
  daxctl_set_duration(mp, 999);
  tavmp_set_option(mp, 1, "engine", "ffmpeg");
  const bool has_ffmpeg = switched_to_ffmpeg(mp);
  // The option is taken in category 4 as well as in category 1. With FFmpeg present, the 999 that
  // follows also shows that the scripted settings survived the switch away and back.
  tavmp_set_option(mp, 4, "engine", "scripted");
  EXPECT_EQ(tavmp_get_duration(mp), 999);
  // From this call on the engine is fixed, and a later engine option is ignored without an error
  // message.
  tavmp_set_data_source(mp, "none.mp4");
  tavmp_set_option(mp, 1, "engine", "ffmpeg");
  EXPECT_EQ(tavmp_get_duration(mp), 999) << "too late after the data source";
  AVMessage m{};
  EXPECT_EQ(tavmp_get_msg(mp, &m, 0), 0) << "and nothing posted for it";

  // The default applies to players created afterwards, so later is asked without setting any
  // option on it.
  ASSERT_EQ(daxctl_set_default_engine("ffmpeg"), 0);
  TavMediaPlayer *later = bare();
  daxctl_set_duration(later, 999);
  EXPECT_EQ(switched_to_ffmpeg(later), has_ffmpeg);
  ASSERT_EQ(daxctl_set_default_engine("scripted"), 0);
  // The default was just set to scripted, so the next player can act as it does under "ffmpeg"
  // only if the reset changed it back.
  daxctl_reset();
  TavMediaPlayer *after_reset = bare();
  daxctl_set_duration(after_reset, 999);
  EXPECT_EQ(switched_to_ffmpeg(after_reset), has_ffmpeg) << "reset brings back the engine that plays";
}

// The metadata tree

struct MetaCase {
  const char *label;
  // Streams are separated by '|' and their key=value pairs by ';'. A lone '!' stands for a null
  // child, and a null text means no tree at all.
  const char *tree_text;
  // When false, the root itself must be null and children isn't looked at.
  bool tree;
  // Per child: null for a null child, else "key=value" pairs it must hold, ';'-joined.
  std::vector<const char *> children;
};

void PrintTo(const MetaCase &c, std::ostream *os) { *os << c.label; }

class MetaText : public Core, public ::testing::WithParamInterface<MetaCase> {};

TEST_P(MetaText, BuildsTheTree) {
  TavMediaPlayer *mp = bare();
  // An earlier tree is set first, so each case also proves that the new text replaces it, and a
  // null text removes it.
  ASSERT_EQ(daxctl_set_meta(mp, "type=stale"), 0);
  ASSERT_EQ(daxctl_set_meta(mp, GetParam().tree_text), 0);
  TavMediaMeta *root = tavmp_get_meta_l(mp);
  if (!GetParam().tree) {
    EXPECT_EQ(root, nullptr);
    return;
  }
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(tavmeta_get_string_l(root, "type"), nullptr) << "the root holds no stream's values";
  const auto &children = GetParam().children;
  ASSERT_EQ(tavmeta_get_children_count_l(root), children.size());
  // The count is one past the last index, so asking for it must give null and not read beyond the
  // list.
  EXPECT_EQ(tavmeta_get_child_l(root, children.size()), nullptr);
  for (size_t i = 0; i < children.size(); i++) {
    TavMediaMeta *child = tavmeta_get_child_l(root, i);
    if (children[i] == nullptr) {
      EXPECT_EQ(child, nullptr) << "child " << i;
      // A null child still takes up its index: in "type=video|!|type=audio" the audio stream stays
      // child 2.
      continue;
    }
    ASSERT_NE(child, nullptr) << "child " << i;
    std::string pairs = children[i];
    size_t start = 0;
    while (start < pairs.size()) {
      // Splits the expected text at each ';'. In "type=video;codec_name=h264" the first pair ends
      // at 10 and the next starts at 11; the last pair has no ';' and runs to the end.
      size_t end = pairs.find(';', start);
      if (end == std::string::npos) end = pairs.size();
      const std::string pair = pairs.substr(start, end - start);
      // The first '=' separates key from value, so "codec_long_name=a=b" yields the value "a=b".
      const size_t eq = pair.find('=');
      const char *value = tavmeta_get_string_l(child, pair.substr(0, eq).c_str());
      ASSERT_NE(value, nullptr) << pair;
      // One side is a std::string, so this compares the characters and not two pointers.
      EXPECT_EQ(value, pair.substr(eq + 1)) << pair;
      // After the last pair this is one more than the size, which ends the loop.
      start = end + 1;
    }
    // A missing key gives null, while a key with nothing after its '=' gives an empty text, so
    // callers can tell the two apart.
    EXPECT_EQ(tavmeta_get_string_l(child, "absent"), nullptr);
  }
}

// The bar at the start of "|language=;type=timedtext" opens a stream without pairs, so that case
// has two children and the first holds nothing.
INSTANTIATE_TEST_SUITE_P(
    Core, MetaText,
    ::testing::Values(
        MetaCase{"no_tree", nullptr, false, {}}, MetaCase{"no_streams", "", true, {}},
        MetaCase{"two_streams",
                 "type=video;codec_name=h264;width=1920|type=audio;sample_rate=44100",
                 true,
                 {"type=video;codec_name=h264;width=1920", "type=audio;sample_rate=44100"}},
        MetaCase{"null_child", "type=video|!|type=audio", true, {"type=video", nullptr, "type=audio"}},
        MetaCase{"empty_stream_and_value", "|language=;type=timedtext", true, {"", "language=;type=timedtext"}},
        MetaCase{"value_with_equals", "codec_long_name=a=b", true, {"codec_long_name=a=b"}}),
    [](const ::testing::TestParamInfo<MetaCase> &info) { return std::string(info.param.label); });

TEST_F(Core, MetaOfNullNodesIsEmpty) {
  // A null node reads as an empty one, so the result of a failed lookup can be passed straight on
  // to the next call.
  EXPECT_EQ(tavmeta_get_children_count_l(nullptr), 0u);
  EXPECT_EQ(tavmeta_get_child_l(nullptr, 0), nullptr);
  EXPECT_EQ(tavmeta_get_string_l(nullptr, "type"), nullptr);
  EXPECT_EQ(daxctl_set_meta(nullptr, ""), -1);
}

}  // namespace
