// The XComponent stand-in: the id buffer rules, the failure switches and the callbacks
// the host fires with the XComponent's own window.
#include <ace/xcomponent/native_interface_xcomponent.h>
#include <ace/xcomponent/xcomponent_host.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct IdCase {
  const char *label;
  std::string id;
  uint64_t buffer;  // *size on entry
  int32_t result;
  std::string kept;  // the id as copied out, on success
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IdCase. Without it a failing case would be shown as raw bytes instead of its label.
void PrintTo(const IdCase &c, std::ostream *os) { *os << c.label; }

class XComponentId : public ::testing::TestWithParam<IdCase> {};

TEST_P(XComponentId, CopiesTheIdAndItsNulWhenTheyFit) {
  const IdCase &c = GetParam();
  OH_NativeXComponent *xc = xcomponent_host_create(c.id.c_str(), 4, 4);
  // The '#' filling makes a stray write visible. The 8 spare bytes keep index kept.size() + 1
  // inside the vector even for the longest id, so the check past the NUL never reads outside it.
  std::vector<char> buf(OH_XCOMPONENT_ID_LEN_MAX + 8, '#');
  uint64_t size = c.buffer;
  EXPECT_EQ(OH_NativeXComponent_GetXComponentId(xc, buf.data(), &size), c.result);
  if (c.result == OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
    // On success size changes from the room available to the length without the NUL: "video" with
    // 129 on entry comes back as 5.
    EXPECT_EQ(size, c.kept.size());
    EXPECT_EQ(std::string(buf.data(), c.kept.size()), c.kept);
    EXPECT_EQ(buf[c.kept.size()], '\0');
    // For "video" the NUL is byte 5, so byte 6 must still hold the filling.
    EXPECT_EQ(buf[c.kept.size() + 1], '#') << "nothing written past the NUL";
  } else {
    // A refusal leaves both size and buffer as they were, so a caller cannot learn the needed
    // length from size.
    EXPECT_EQ(size, c.buffer);
    EXPECT_EQ(buf[0], '#');
  }
  xcomponent_host_destroy(xc);
}

// The longest id that is copied whole. It needs a size of 129 to hold its NUL, and an id two
// characters longer comes back cut to exactly this string.
const std::string k128(128, 'x');

// The rows sit on both sides of the rule that size must be at least the length plus one: "video"
// passes with 6 and fails with 5, the empty id passes with 1 and fails with 0. Labels become test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    XComponent, XComponentId,
    ::testing::Values(IdCase{"short", "video", 129, OH_NATIVEXCOMPONENT_RESULT_SUCCESS, "video"},
                      IdCase{"exact_fit", "video", 6, OH_NATIVEXCOMPONENT_RESULT_SUCCESS, "video"},
                      IdCase{"no_room_for_nul", "video", 5, OH_NATIVEXCOMPONENT_RESULT_FAILED, ""},
                      IdCase{"empty", "", 1, OH_NATIVEXCOMPONENT_RESULT_SUCCESS, ""},
                      IdCase{"empty_no_room", "", 0, OH_NATIVEXCOMPONENT_RESULT_FAILED, ""},
                      IdCase{"max_length", k128, 129, OH_NATIVEXCOMPONENT_RESULT_SUCCESS, k128},
                      IdCase{"max_length_short_buffer", k128, 128, OH_NATIVEXCOMPONENT_RESULT_FAILED, ""},
                      IdCase{"longer_than_max_is_cut", k128 + "yz", 129, OH_NATIVEXCOMPONENT_RESULT_SUCCESS, k128}),
    [](const ::testing::TestParamInfo<IdCase> &info) { return std::string(info.param.label); });

// Each refused query has exactly one null argument and is otherwise valid, so the refusal can only
// come from that argument.
TEST(XComponent, QueriesRejectMissingArguments) {
  OH_NativeXComponent *xc = xcomponent_host_create("a", 2, 2);
  char id[8];
  uint64_t size = sizeof id, w = 0, h = 0;
  OH_NativeXComponent_TouchEvent ev;
  void *win = xcomponent_host_window(xc);
  EXPECT_EQ(OH_NativeXComponent_GetXComponentId(nullptr, id, &size), OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER);
  EXPECT_EQ(OH_NativeXComponent_GetXComponentId(xc, nullptr, &size), OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER);
  EXPECT_EQ(OH_NativeXComponent_GetXComponentId(xc, id, nullptr), OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER);
  EXPECT_EQ(OH_NativeXComponent_GetXComponentSize(xc, win, nullptr, &h), OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER);
  EXPECT_EQ(OH_NativeXComponent_GetTouchEvent(nullptr, win, &ev), OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER);
  EXPECT_EQ(OH_NativeXComponent_RegisterCallback(xc, nullptr), OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER);
  // A refused registration is not counted and leaves no record behind, which is why firing the
  // created event next reports -1.
  EXPECT_EQ(xcomponent_host_register_count(xc), 0u);
  EXPECT_EQ(xcomponent_host_surface_created(xc), -1) << "nothing registered";
  (void)w;
  xcomponent_host_destroy(xc);
}

// A pointer that is no live XComponent (freed, or another add-on's object) is refused by
// every query and never read: under ASan a read of the freed one would be reported.
TEST(XComponent, QueriesRefuseWhatIsNoLiveXComponent) {
  OH_NativeXComponent *gone = xcomponent_host_create("gone", 2, 2);
  xcomponent_host_destroy(gone);
  struct Foreign {
    void *first = nullptr;
    uint64_t huge = ~uint64_t{0};
  } foreign;
  OH_NativeXComponent_Callback record{};
  // The outputs are preloaded with known values in each round, so a call that returns the right
  // code but still writes something is caught as well.
  for (OH_NativeXComponent *stranger : {gone, reinterpret_cast<OH_NativeXComponent *>(&foreign)}) {
    char id[8] = "kept";
    uint64_t size = sizeof id, w = 7, h = 7;
    OH_NativeXComponent_TouchEvent ev{};
    ev.id = 9;
    const char win = 0;  // any window: the component is refused first
    EXPECT_EQ(OH_NativeXComponent_GetXComponentId(stranger, id, &size), OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER);
    EXPECT_EQ(OH_NativeXComponent_GetXComponentSize(stranger, &win, &w, &h), OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER);
    EXPECT_EQ(OH_NativeXComponent_GetTouchEvent(stranger, &win, &ev), OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER);
    EXPECT_EQ(OH_NativeXComponent_RegisterCallback(stranger, &record), OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER);
    EXPECT_STREQ(id, "kept");
    EXPECT_EQ(size, sizeof id);
    // Both started at 7, so 14 shows that neither was written.
    EXPECT_EQ(w + h, 14u);
    EXPECT_EQ(ev.id, 9);
  }
  // Registering has a record to store, so this checks that its pointer was not put into the
  // foreign object.
  EXPECT_EQ(foreign.first, nullptr);
}

// Each switch makes its one query fail and leaves the others alone.
struct SwitchCase {
  const char *label;
  // Called with 1 to make the query fail and with 0 to restore it.
  void (*set)(OH_NativeXComponent *, int);
  int which;  // 0 id, 1 size, 2 touch
};

void PrintTo(const SwitchCase &c, std::ostream *os) { *os << c.label; }

class XComponentSwitch : public ::testing::TestWithParam<SwitchCase> {};

// Passes only valid arguments, so a failure seen by the switch test comes from the switch and not
// from a bad parameter.
int32_t query(OH_NativeXComponent *xc, int which) {
  char id[16];
  uint64_t size = sizeof id, w = 0, h = 0;
  OH_NativeXComponent_TouchEvent ev;
  void *win = xcomponent_host_window(xc);
  switch (which) {
    case 0:
      return OH_NativeXComponent_GetXComponentId(xc, id, &size);
    case 1:
      return OH_NativeXComponent_GetXComponentSize(xc, win, &w, &h);
    // Any number other than 0 and 1 lands here, so a further query needs its own case as well as a
    // higher loop bound in the test below.
    default:
      return OH_NativeXComponent_GetTouchEvent(xc, win, &ev);
  }
}

// For the "size" row, query 1 must fail while 0 and 2 still succeed. The touch query is expected
// to succeed although no touch has been dispatched.
TEST_P(XComponentSwitch, FailsItsQueryUntilSwitchedBack) {
  OH_NativeXComponent *xc = xcomponent_host_create("s", 3, 2);
  GetParam().set(xc, 1);
  for (int q = 0; q < 3; q++) {
    if (q == GetParam().which)
      EXPECT_NE(query(xc, q), OH_NATIVEXCOMPONENT_RESULT_SUCCESS) << "query " << q;
    else
      EXPECT_EQ(query(xc, q), OH_NATIVEXCOMPONENT_RESULT_SUCCESS) << "query " << q;
  }
  GetParam().set(xc, 0);
  EXPECT_EQ(query(xc, GetParam().which), OH_NATIVEXCOMPONENT_RESULT_SUCCESS);
  xcomponent_host_destroy(xc);
}

INSTANTIATE_TEST_SUITE_P(XComponent, XComponentSwitch,
                         ::testing::Values(SwitchCase{"id", xcomponent_host_fail_id, 0},
                                           SwitchCase{"size", xcomponent_host_fail_size, 1},
                                           SwitchCase{"touch", xcomponent_host_fail_touch, 2}),
                         [](const ::testing::TestParamInfo<SwitchCase> &info) {
                           return std::string(info.param.label);
                         });

// What the callbacks saw, in order.
struct Seen {
  char what;  // C created, H changed, D destroyed, T touch
  OH_NativeXComponent *component;
  void *window;
};
std::vector<Seen> g_seen;

// The callback signature has no room for a tag, so the letter is a template argument. Each letter
// yields its own function, whose address can be put into a callback record.
template <char What>
void note(OH_NativeXComponent *c, void *w) {
  g_seen.push_back({What, c, w});
}

TEST(XComponent, HostFiresTheRegisteredRecordWithTheWindow) {
  g_seen.clear();
  OH_NativeXComponent *xc = xcomponent_host_create("cb", 64, 48);
  OHNativeWindow *win = xcomponent_host_window(xc);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(native_window_width(win), 64u);
  EXPECT_EQ(native_window_height(win), 48u);

  // If the replaced record were still called, an 'X' would turn up in g_seen and break the order
  // check at the end.
  OH_NativeXComponent_Callback first{note<'X'>, note<'X'>, note<'X'>, note<'X'>};
  OH_NativeXComponent_Callback record{note<'C'>, note<'H'>, note<'D'>, note<'T'>};
  EXPECT_EQ(OH_NativeXComponent_RegisterCallback(xc, &first), OH_NATIVEXCOMPONENT_RESULT_SUCCESS);
  EXPECT_EQ(OH_NativeXComponent_RegisterCallback(xc, &record), OH_NATIVEXCOMPONENT_RESULT_SUCCESS);
  // Counts successful registrations, not records in force: the second replaces the first, yet the
  // count is 2.
  EXPECT_EQ(xcomponent_host_register_count(xc), 2u);
  EXPECT_EQ(xcomponent_host_callback(xc), &record) << "the last registration wins";

  EXPECT_EQ(xcomponent_host_surface_created(xc), 0);
  uint64_t w = 0, h = 0;
  ASSERT_EQ(OH_NativeXComponent_GetXComponentSize(xc, win, &w, &h), OH_NATIVEXCOMPONENT_RESULT_SUCCESS);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 48u);

  EXPECT_EQ(xcomponent_host_surface_changed(xc, 32, 16), 0);
  EXPECT_EQ(native_window_width(win), 32u) << "the window takes the new size";
  ASSERT_EQ(OH_NativeXComponent_GetXComponentSize(xc, win, &w, &h), OH_NATIVEXCOMPONENT_RESULT_SUCCESS);
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(h, 16u);

  // The values are picked to show losses: 1LL << 40 would become 0 if cut to 32 bits, and 10.5 is
  // exact in a float.
  OH_NativeXComponent_TouchEvent ev{};
  ev.id = 3;
  ev.x = 10.5f;
  ev.deviceId = 1LL << 40;
  ev.numPoints = 1;
  ev.touchPoints[0].isPressed = true;
  // The callback receives only the component and window, so the event's contents have to be
  // fetched with GetTouchEvent.
  EXPECT_EQ(xcomponent_host_dispatch_touch(xc, &ev), 0);
  OH_NativeXComponent_TouchEvent got{};
  ASSERT_EQ(OH_NativeXComponent_GetTouchEvent(xc, win, &got), OH_NATIVEXCOMPONENT_RESULT_SUCCESS);
  EXPECT_EQ(got.id, 3);
  EXPECT_FLOAT_EQ(got.x, 10.5f);
  EXPECT_EQ(got.deviceId, 1LL << 40);
  EXPECT_EQ(got.numPoints, 1u);
  EXPECT_TRUE(got.touchPoints[0].isPressed);

  EXPECT_EQ(xcomponent_host_surface_destroyed(xc), 0);
  ASSERT_EQ(g_seen.size(), 4u);
  const char order[] = {'C', 'H', 'T', 'D'};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(g_seen[i].what, order[i]);
    EXPECT_EQ(g_seen[i].component, xc);
    // The same window pointer is expected in each event, including those after the resize.
    EXPECT_EQ(g_seen[i].window, static_cast<void *>(win));
  }
  xcomponent_host_destroy(xc);
}

// Taking an XComponent down ends its live surface first, while the XComponent and its
// window can still be used by the callback; a surface already ended is not ended twice.
struct TeardownCase {
  const char *label;
  std::string steps;  // C created, D destroyed, fired before the teardown
  size_t destroyedOnTeardown;
};

void PrintTo(const TeardownCase &c, std::ostream *os) { *os << c.label; }

class XComponentTeardown : public ::testing::TestWithParam<TeardownCase> {};

uint32_t g_width_at_destroy;
char g_id_at_destroy[16];

void noteDestroyed(OH_NativeXComponent *c, void *w) {
  g_seen.push_back({'D', c, w});
  // Both must still be alive here: the module takes its window back in this callback.
  g_width_at_destroy = native_window_width(static_cast<OHNativeWindow *>(w));
  // The 16 bytes leave ample room for "down" and its NUL. On return size holds the id's length.
  uint64_t size = sizeof g_id_at_destroy;
  EXPECT_EQ(OH_NativeXComponent_GetXComponentId(c, g_id_at_destroy, &size), OH_NATIVEXCOMPONENT_RESULT_SUCCESS);
}

TEST_P(XComponentTeardown, EndsALiveSurfaceBeforeFreeingAnything) {
  g_seen.clear();
  // Cleared so that a width left by an earlier row cannot pass for the 7 expected below.
  g_width_at_destroy = 0;
  OH_NativeXComponent *xc = xcomponent_host_create("down", 7, 5);
  // Teardown may still call into this record, so it has to outlive xcomponent_host_destroy.
  OH_NativeXComponent_Callback record{note<'C'>, note<'H'>, noteDestroyed, note<'T'>};
  ASSERT_EQ(OH_NativeXComponent_RegisterCallback(xc, &record), OH_NATIVEXCOMPONENT_RESULT_SUCCESS);
  for (char step : GetParam().steps) {
    if (step == 'C') xcomponent_host_surface_created(xc);
    if (step == 'D') xcomponent_host_surface_destroyed(xc);
  }
  // Events fired by the steps are subtracted out. For "CDC" there are 3 before and 4 after the
  // teardown, giving 1; for "CD" it stays at 2, giving 0.
  const size_t before = g_seen.size();
  xcomponent_host_destroy(xc);
  ASSERT_EQ(g_seen.size() - before, GetParam().destroyedOnTeardown);
  if (GetParam().destroyedOnTeardown == 1) {
    EXPECT_EQ(g_seen.back().what, 'D');
    EXPECT_EQ(g_width_at_destroy, 7u);
    EXPECT_STREQ(g_id_at_destroy, "down");
  }
}

INSTANTIATE_TEST_SUITE_P(XComponent, XComponentTeardown,
                         ::testing::Values(TeardownCase{"never_created", "", 0}, TeardownCase{"live", "C", 1},
                                           TeardownCase{"already_destroyed", "CD", 0},
                                           TeardownCase{"created_again", "CDC", 1}),
                         [](const ::testing::TestParamInfo<TeardownCase> &info) {
                           return std::string(info.param.label);
                         });

TEST(XComponent, WindowCountsAndKeepsWholeFrames) {
  OHNativeWindow *win = native_window_create(2, 1);
  // A row of 2 RGBA pixels takes 8 bytes; the two 0xee bytes are padding that must not reach the
  // pixels read back.
  const uint8_t frame[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xee, 0xee};  // 2 pixels, stride 10
  EXPECT_EQ(native_window_post_frame(win, frame, 10, 2, 1), 0);
  EXPECT_EQ(native_window_post_frame(win, frame, 10, 1, 1), -1) << "size must match";
  EXPECT_EQ(native_window_post_frame(win, frame, 4, 2, 1), -1) << "stride shorter than a row";
  // Of the three posts only the first was accepted, and refused ones do not count.
  EXPECT_EQ(native_window_frame_count(win), 1u);
  uint8_t out[8];
  // The picture needs 2 * 1 * 4 = 8 bytes, so 7 is refused rather than filled in part.
  EXPECT_EQ(native_window_read_pixels(win, out, 7), -1);
  ASSERT_EQ(native_window_read_pixels(win, out, sizeof out), 0);
  EXPECT_EQ(std::memcmp(out, frame, 8), 0);
  uint64_t count = 0;
  int64_t posted = 0;
  ASSERT_EQ(native_window_read_frame(win, nullptr, 0, &count, &posted), 0) << "no copy, still the count";
  EXPECT_EQ(count, 1u);
  EXPECT_GT(posted, 0);
  EXPECT_EQ(native_window_read_frame(nullptr, out, sizeof out, &count, &posted), -1);
  native_window_resize(win, 1, 1);
  // After the resize a 1 x 1 picture needs only 4 bytes.
  ASSERT_EQ(native_window_read_pixels(win, out, 4), 0);
  EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0) << "a resize clears";
  native_window_destroy(win);
}

}  // namespace
