/* The message loop through the core: the core runs it on the player's own thread after
 * native setup, and the test controls post the messages. */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "davarozod_napi_proxy_loop.h"
#include "proxy_test_support.h"
#include "scripted_core.h"

using proxytest::Event;
using proxytest::eventually;
using proxytest::logLines;
using proxytest::Recorder;
using proxytest::translationLogLines;

namespace {

using Names = std::vector<std::string>;

// One recorder serves all tests here, because the sink is a plain function with no context
// argument. Each test has to clear it first, which LoopTest does in SetUp and the MessageLoop test
// does by hand.
Recorder recorder;

void recordingSink(void *weak, int32_t what, int32_t arg1, int32_t arg2, char *obj) {
  recorder.record(weak, what, arg1, arg2, obj);
}

/* Code 502 writes no line: a marker that every message posted before it was handled. */
constexpr int MARK_CODE = 502;
// The two negative arguments tell the marker apart from the BufferingUpdate row, which posts the
// same code 502 but with 40 and 60.
constexpr int32_t MARK_ARG1 = -77;
constexpr int32_t MARK_ARG2 = -88;

class LoopTest : public ::testing::Test {
 protected:
  // The sink goes in before native setup starts the loop, so no message can be handled without it.
  // The address of weak_ given to the setup is the one that event() expects back in the forwarded
  // events.
  void SetUp() override {
    scripted_core_reset();
    ohos_log_clear();
    recorder.clear();
    proxy_.message_loop_callback(recordingSink);
    proxy_.TavMediaPlayer_native_setup(&weak_, nullptr);
    mp_ = proxy_.tavMediaPlayer;
    ASSERT_NE(mp_, nullptr);
    /* Its start-up lines are not the rows' concern. */
    ASSERT_TRUE(eventually([&] { return hasLine("napi_proxy-->message_loop_n-->go"); }));
    // By now the first pass has written its "go" line. Clearing the log here means a test's log
    // begins with the line of its own first message.
    ohos_log_clear();
  }

  void TearDown() override {
    // A test that stops early after taking the sink away would otherwise leave null behind.
    proxy_.message_loop_callback(recordingSink);
    retirePlayer(mp_);
    EXPECT_TRUE(proxytest::allPlayersGone());
  }

  static bool hasLine(const std::string &text) {
    for (const std::string &line : logLines()) {
      if (line == text) return true;
    }
    return false;
  }

  /* Posts the marker, waits for it and returns the events before it. */
  std::vector<Event> settle() {
    // Dropped messages produce no event to wait for, so only a later message that does arrive can
    // show that they were handled. The marker carries no text, so it leaves the count of freed
    // texts unchanged as well.
    EXPECT_EQ(daxctl_post(mp_, MARK_CODE, MARK_ARG1, MARK_ARG2, nullptr), 0);
    EXPECT_TRUE(
        recorder.waitUntil([](const std::vector<Event> &events) { return !events.empty() && isMark(events.back()); }));
    std::vector<Event> events = recorder.events();
    // If the wait failed, the last event may be a genuine one, so it is removed only when it is
    // the marker.
    if (!events.empty() && isMark(events.back())) events.pop_back();
    return events;
  }

  // The sink sees the translated code, so this looks for 3 and not for the posted 502.
  static bool isMark(const Event &e) {
    return e.what == MEDIA_BUFFERING_UPDATE_CODE && e.arg1 == MARK_ARG1 && e.arg2 == MARK_ARG2;
  }

  // The flag keeps a missing text apart from an empty one. The obj address stays null and the free
  // count 0 in an expected event; tests that care about either check that field directly.
  Event event(int32_t what, int32_t arg1, int32_t arg2, const char *text = nullptr) {
    return Event{&weak_, what, arg1, arg2, nullptr, text != nullptr, text != nullptr ? text : "", 0};
  }

  static constexpr int32_t MEDIA_BUFFERING_UPDATE_CODE = 3;

  // Must stay declared before proxy_, which is initialised from it: members are initialised in the
  // order of their declaration.
  std::string id_ = "xcomponent-loop";
  DAVArozodNapiProxy proxy_{id_};
  TavMediaPlayer *mp_ = nullptr;
  int weak_ = 0;
};

/* One core message and what the loop makes of it. */
struct RowCase {
  const char *label;
  int code;
  int arg1;
  int arg2;
  const char *text; /* posted with a counted free_l; null posts no obj */
  const char *line; /* the row's own log line, null for none */
  // When false, the three numbers and the text below are not read, and the test expects no event
  // before the marker.
  bool forwards;
  int32_t what;
  int32_t evArg1;
  int32_t evArg2;
  const char *evText; /* the text the sink receives, null for none */
};

// The fillers 11 and 12 differ so that a passed-on argument shows: Prepared posts both and must
// forward 0 and 0, while BufferingEnd must forward 11 as its second argument. Error posts -5 as
// arg1 and expects it as arg2, behind -10000. The text "x" is posted even where none is forwarded,
// so that freeing it is checked there too.
const RowCase ROW_CASES[] = {
    {"Flush", 0, 11, 12, "x", "FFP_MSG_FLUSH:\n", true, 0, 0, 0, nullptr},
    {"Error", 100, -5, 12, "x", "FFP_MSG_ERROR: -5\n", true, 100, -10000, -5, nullptr},
    {"Prepared", 200, 11, 12, "x", "FFP_MSG_PREPARED:\n", true, 1, 0, 0, nullptr},
    {"Completed", 300, 11, 12, "x", "FFP_MSG_COMPLETED:\n", true, 2, 0, 0, nullptr},
    {"VideoSize", 400, 1920, 1080, "x", "FFP_MSG_VIDEO_SIZE_CHANGED: 1920, 1080\n", true, 5, 1920, 1080, nullptr},
    {"Sar", 401, 16, 9, "x", "FFP_MSG_SAR_CHANGED: 16, 9\n", true, 10001, 16, 9, nullptr},
    {"VideoRenderingStart", 402, 11, 12, "x", "FFP_MSG_VIDEO_RENDERING_START:\n", true, 200, 3, 0, nullptr},
    {"AudioRenderingStart", 403, 11, 12, "x", "FFP_MSG_AUDIO_RENDERING_START:\n", true, 200, 10002, 0, nullptr},
    {"Rotation", 404, 90, 12, "x", "FFP_MSG_VIDEO_ROTATION_CHANGED: 90\n", true, 200, 10001, 90, nullptr},
    {"AudioDecodedStart", 405, 11, 12, "x", "FFP_MSG_AUDIO_DECODED_START:\n", true, 200, 10003, 0, nullptr},
    {"VideoDecodedStart", 406, 11, 12, "x", "FFP_MSG_VIDEO_DECODED_START:\n", true, 200, 10004, 0, nullptr},
    {"OpenInput", 407, 11, 12, "x", "FFP_MSG_OPEN_INPUT:\n", true, 200, 10005, 0, nullptr},
    {"FindStreamInfo", 408, 11, 12, "x", "FFP_MSG_FIND_STREAM_INFO:\n", true, 200, 10006, 0, nullptr},
    {"ComponentOpen", 409, 11, 12, "x", "FFP_MSG_COMPONENT_OPEN:\n", true, 200, 10007, 0, nullptr},
    {"VideoSeekRenderingStart", 410, 11, 12, "x", "FFP_MSG_VIDEO_SEEK_RENDERING_START:\n", true, 200, 10008, 11,
     nullptr},
    {"AudioSeekRenderingStart", 411, 11, 12, "x", "FFP_MSG_AUDIO_SEEK_RENDERING_START:\n", true, 200, 10009, 11,
     nullptr},
    {"BufferingStart", 500, 37, 12, "x", "FFP_MSG_BUFFERING_START:\n", true, 200, 701, 37, nullptr},
    {"BufferingEnd", 501, 11, 12, "x", "FFP_MSG_BUFFERING_END:\n", true, 200, 702, 11, nullptr},
    {"BufferingUpdate", 502, 40, 60, "x", nullptr, true, 3, 40, 60, nullptr},
    {"Dropped503", 503, 11, 12, "x", nullptr, false, 0, 0, 0, nullptr},
    {"Dropped504", 504, 11, 12, "x", nullptr, false, 0, 0, 0, nullptr},
    {"SeekComplete", 600, 11, 12, "x", "FFP_MSG_SEEK_COMPLETE:\n", true, 4, 0, 0, nullptr},
    {"Dropped700", 700, 11, 12, "x", nullptr, false, 0, 0, 0, nullptr},
    {"TimedText", 800, 11, 12, "a subtitle", nullptr, true, 99, 0, 0, "a subtitle"},
    {"TimedTextWithoutText", 800, 11, 12, nullptr, nullptr, true, 99, 0, 0, nullptr},
    {"AccurateSeekComplete", 900, 11, 12, "x", "FFP_MSG_ACCURATE_SEEK_COMPLETE:\n", true, 200, 10100, 11, nullptr},
    {"ImageState", 1000, 11, 12, "state", nullptr, true, 6, 11, 12, "state"},
    {"ImageStateWithoutText", 1000, 11, 12, nullptr, nullptr, true, 6, 11, 12, nullptr},
    {"Unknown450", 450, 11, 12, "x", "unknown FFP_MSG_xxx(450)\n", false, 0, 0, 0, nullptr},
    {"UnknownNegative", -3, 11, 12, "x", "unknown FFP_MSG_xxx(-3)\n", false, 0, 0, 0, nullptr},
    {"UnknownBetweenRows", 1001, 11, 12, nullptr, "unknown FFP_MSG_xxx(1001)\n", false, 0, 0, 0, nullptr},
};

// Found by googletest through the argument's type; a failure then prints the label instead of the
// struct's raw bytes.
void PrintTo(const RowCase &c, std::ostream *os) { *os << c.label; }

class Translation : public LoopTest, public ::testing::WithParamInterface<RowCase> {};

// For VideoSize, 400 with 1920 and 1080 must give one log line and the event 5, 1920, 1080.
// Dropped503 must give neither, yet its text must still be freed once.
TEST_P(Translation, LogsForwardsAndFreesTheText) {
  const RowCase &c = GetParam();
  ASSERT_EQ(daxctl_post(mp_, c.code, c.arg1, c.arg2, c.text), 0);
  std::vector<Event> events = settle();

  std::vector<Event> expected;
  if (c.forwards) expected.push_back(event(c.what, c.evArg1, c.evArg2, c.evText));
  EXPECT_EQ(events, expected);

  Names lines;
  if (c.line != nullptr) lines.push_back(c.line);
  EXPECT_EQ(translationLogLines(), lines);

  /* The text lives until the sink returns and is freed before the next message. */
  EXPECT_EQ(daxctl_text_frees(), c.text != nullptr ? 1u : 0u);
  // Rows that forward nothing have no event to look at. For the others, a count of 0 during the
  // sink's call and 1 afterwards places the free after the sink's return.
  if (!events.empty()) {
    EXPECT_EQ(events[0].freesAtCall, 0u);
  }
}

// The labels become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, Translation, ::testing::ValuesIn(ROW_CASES),
                         [](const ::testing::TestParamInfo<RowCase> &info) { return info.param.label; });

TEST_F(LoopTest, EveryPassLogsBeforeItWaits) {
  ASSERT_EQ(daxctl_post(mp_, 200, 0, 0, nullptr), 0);
  settle();
  /* The pass that took the message, the one that took the marker, and the one now waiting. */
  ASSERT_TRUE(eventually([&] { return logLines().size() >= 3; }));
  // The "go" line of the pass that took message 200 was cleared in SetUp, so the list starts with
  // that message's own line. The marker adds no line between the two passes that follow.
  EXPECT_EQ(logLines(),
            (Names{"FFP_MSG_PREPARED:\n", "napi_proxy-->message_loop_n-->go", "napi_proxy-->message_loop_n-->go"}));
}

TEST_F(LoopTest, ObjWithoutFreeIsLeftAlone) {
  // Static, because the player is retired in TearDown, after the locals of the test body are gone,
  // and a message still queued could point here.
  static char mine[] = "caller's own";
  ASSERT_EQ(daxctl_post_obj(mp_, 800, 0, 0, mine), 0);
  // Code 402 forwards no text, so this covers an obj that the loop neither hands on nor frees.
  ASSERT_EQ(daxctl_post_obj(mp_, 402, 0, 0, mine), 0);
  std::vector<Event> events = settle();

  ASSERT_EQ(events.size(), 2u);
  // Comparing addresses shows that the sink gets the posted pointer itself and not a copy.
  EXPECT_EQ(events[0].obj, mine);
  EXPECT_EQ(events[0].text, "caller's own");
  EXPECT_EQ(events[1], event(200, 3, 0));
  EXPECT_EQ(daxctl_text_frees(), 0u);
  EXPECT_STREQ(mine, "caller's own");
}

TEST_F(LoopTest, WakeUpTranslatesAndFreesNothing) {
  ASSERT_EQ(daxctl_post(mp_, 800, 0, 0, "once"), 0);
  // The text must have been handled before the wake-up is posted, or there would be no earlier
  // message to repeat. A repeat would show below as a second event or a second free.
  ASSERT_TRUE(recorder.waitFor(1));
  /* The record still holds the message above: a wake-up must not hand it on again. */
  ASSERT_EQ(daxctl_post_wakeup(mp_), 0);
  std::vector<Event> events = settle();

  EXPECT_EQ(events, (std::vector<Event>{event(99, 0, 0, "once")}));
  EXPECT_EQ(daxctl_text_frees(), 1u);
  EXPECT_EQ(translationLogLines(), Names{});
}

TEST_F(LoopTest, WithoutSinkTheLineIsWrittenAndTheEventDropped) {
  proxy_.message_loop_callback(nullptr);
  ASSERT_EQ(daxctl_post(mp_, 400, 1, 2, "dropped"), 0);
  // With no sink there is no event to wait for, so the free serves as the sign that the message is
  // done. The log is read only after it.
  ASSERT_TRUE(eventually([] { return daxctl_text_frees() == 1; }));
  EXPECT_EQ(translationLogLines(), (Names{"FFP_MSG_VIDEO_SIZE_CHANGED: 1, 2\n"}));

  // settle() waits for its marker to reach the sink, so the sink must be back before it is called.
  proxy_.message_loop_callback(recordingSink);
  EXPECT_EQ(settle(), std::vector<Event>{});
}

TEST_F(LoopTest, ShutdownEndsTheLoopWithoutAFurtherLine) {
  proxy_.TavMediaPlayer_release();
  /* The message thread gives its reference back once message_loop has returned. */
  ASSERT_TRUE(eventually([&] { return daxctl_ref_count(mp_) == 2; }));
  // The only line comes from the release call itself. A further pass of the loop would have added
  // another "go".
  EXPECT_EQ(logLines(), (Names{"napi_proxy-->get_media_player"}));
  EXPECT_EQ(recorder.events().size(), 0u);
}

// Leaves the queue of the player untouched, so that the test's own call of message_loop gets the
// messages.
int idleLoop(void *) { return 0; }

/* message_loop run by hand on a player whose own thread function returned at once. */
TEST(MessageLoop, ReturnsZeroOnceTheMessagesEnd) {
  scripted_core_reset();
  recorder.clear();
  int weak = 0;
  TavMediaPlayer *mp = tavmp_ohos_create(idleLoop);
  ASSERT_NE(mp, nullptr);
  tavmp_set_weak_thiz(mp, &weak);
  post_event.store(recordingSink);
  // Queued before any loop runs; the loop must find it on its first pass.
  ASSERT_EQ(daxctl_post(mp, 400, 3, 4, nullptr), 0);
  ohos_log_clear();

  // Shared with the detached thread, which may still set the result after a failed assertion has
  // ended the test. Detaching also avoids a join that would hang if the loop never returned.
  auto result = std::make_shared<std::promise<int>>();
  std::future<int> done = result->get_future();
  std::thread([mp, result] { result->set_value(message_loop(mp)); }).detach();
  // The first event proves that the loop has read its weak pointer, so clearing it next cannot
  // come too early. The second event must still carry &weak.
  ASSERT_TRUE(recorder.waitFor(1));
  /* As a reset does: the loop keeps the pointer it read at its start. */
  tavmp_set_weak_thiz(mp, nullptr);
  ASSERT_EQ(daxctl_post(mp, 300, 0, 0, nullptr), 0);
  ASSERT_TRUE(recorder.waitFor(2));
  tavmp_shutdown(mp);
  // A bounded wait, since get() alone would block forever on a loop that does not end.
  ASSERT_EQ(done.wait_for(proxytest::WAIT_LIMIT), std::future_status::ready);
  EXPECT_EQ(done.get(), 0);

  std::vector<Event> events = recorder.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].weak, &weak);
  EXPECT_EQ(events[0].what, 5);
  EXPECT_EQ(events[1].weak, &weak);
  EXPECT_EQ(events[1].what, 2);
  // Three passes write "go": one for each of the two messages, and a last one that waits until the
  // shutdown ends it.
  EXPECT_EQ(logLines(),
            (Names{"napi_proxy-->message_loop", "napi_proxy-->message_loop_n", "napi_proxy-->message_loop_n-->go",
                   "FFP_MSG_VIDEO_SIZE_CHANGED: 3, 4\n", "napi_proxy-->message_loop_n-->go", "FFP_MSG_COMPLETED:\n",
                   "napi_proxy-->message_loop_n-->go"}));
  tavmp_dec_ref_p(&mp);
  EXPECT_TRUE(proxytest::allPlayersGone());
}

}  // namespace
