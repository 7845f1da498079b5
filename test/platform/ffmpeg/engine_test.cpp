// The FFmpeg engine through the engine interface, on the clips made at build time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "damaged_clip.h"
#include "fake_player.h"
#include "ffmpeg/audio_out.h"
#include "daxplayer_props.h"
#include "ffprobe.h"
#include "messages.h"

extern "C" {
#include <libavutil/error.h>
}

namespace dax::test {
namespace {

using namespace std::chrono_literals;

// Drives the engine through its public calls and judges it by the messages the fake player
// records, by the engine's own properties and by the pictures that reach the player's surface.
// Each test builds a Rig, which joins one engine to one player, and waits for a message before it
// checks what that message promises. Messages pile up for the life of a Rig, so a test that
// repeats an action waits for a higher count instead of a fresh message. Speed 0 means unpaced
// play, used wherever timing is not the point. The parameterized tests take their expectations
// from tables such as kClips.
struct Clip {
  const char *file;
  bool video, audio;
  int width, height, sar_num, sar_den;
  int64_t duration_ms;
  int frames;  // video frames in one pass
  // Null where the clip has no such stream; the engine must then answer null too.
  const char *video_info, *audio_info;
  // In stream order. The metadata test requires as many entries here as ffprobe finds streams, and
  // indexes this by stream.
  std::vector<int> profile_ids;  // per stream
};

// Later tests also hard-code facts of these clips: sample.mp4 has 75 frames in 3000 ms, so 25 fps
// and 40 ms a frame, and video_only.mkv has 10 frames in 1000 ms, so 10 fps and 100 ms a frame. A
// re-encoded clip therefore needs more than its row here changed.
const Clip kClips[] = {
    {"sample.mp4", true, true, 320, 240, 1, 1, 3000, 75, "h264, High, yuv420p", "aac, LC, 44100 Hz, mono", {100, 1}},
    {"video_only.mkv", true, false, 160, 120, 2, 1, 1000, 10, "mpeg4, Simple Profile, yuv420p", nullptr, {0}},
    {"audio_only.m4a", false, true, 0, 0, 0, 0, 1000, 0, nullptr, "aac, LC, 48000 Hz, stereo", {1}},
};

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "sample.mp4"
// becomes "sample_mp4".
std::string clip_name(const testing::TestParamInfo<Clip> &info) {
  std::string s = info.param.file;
  std::replace(s.begin(), s.end(), '.', '_');
  return s;
}

// Position of the first occurrence, or -1. A missing code thus sorts before every present one, so
// an order check such as a < b does not by itself prove that a was posted; pair it with a count or
// a wait.
int index_of(const std::vector<int> &codes, int what) {
  auto it = std::find(codes.begin(), codes.end(), what);
  return it == codes.end() ? -1 : int(it - codes.begin());
}

class ClipTest : public testing::TestWithParam<Clip> {};

TEST_P(ClipTest, PreparePostsTheOpeningStepsInOrder) {
  const Clip &c = GetParam();
  Rig rig;
  ASSERT_TRUE(rig.prepare(media(c.file)));
  std::vector<Msg> got = rig.player.messages();
  std::vector<Msg> want = {{kOpenInput, 0, 0}, {kFindInfo, 0, 0}};
  int stream = 0;
  // The list grows with the streams: sample.mp4 expects 7 messages, video_only.mkv 6 and
  // audio_only.m4a 4, the last without any size or aspect message.
  if (c.video) want.push_back({kComponent, stream++, 0});
  if (c.audio) want.push_back({kComponent, stream++, 0});
  if (c.video) {
    want.push_back({kVideoSize, c.width, c.height});
    want.push_back({kSar, c.sar_num, c.sar_den});
  }
  want.push_back({kPrepared, 0, 0});
  // Fatal on a mismatch, because the loop below indexes both lists with one counter.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(got[i].what, want[i].what) << i;
    // A component message is matched by its code alone; its arguments are left out of the
    // comparison.
    if (want[i].what != kComponent) {
      EXPECT_EQ(got[i].arg1, want[i].arg1) << i;
      EXPECT_EQ(got[i].arg2, want[i].arg2) << i;
    }
  }
  EXPECT_EQ(rig.engine->duration(), c.duration_ms);
  EXPECT_EQ(rig.engine->current_position(), 0);
  EXPECT_FALSE(rig.engine->is_playing());
  // Building a std::string from a null pointer is undefined, so a null on either side is turned
  // into "(none)" before the two are compared.
  EXPECT_EQ(rig.engine->video_codec_info() ? std::string(rig.engine->video_codec_info()) : "(none)",
            c.video_info ? c.video_info : "(none)");
  EXPECT_EQ(rig.engine->audio_codec_info() ? std::string(rig.engine->audio_codec_info()) : "(none)",
            c.audio_info ? c.audio_info : "(none)");
}

TEST_P(ClipTest, PlaysToCompletionWithItsStartEventsOnce) {
  const Clip &c = GetParam();
  Rig rig(40, 30);
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  ASSERT_TRUE(rig.prepare(media(c.file)));
  rig.engine->start();
  EXPECT_TRUE(rig.engine->is_playing());
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  std::this_thread::sleep_for(50ms);  // nothing may follow the end
  std::vector<int> codes = rig.player.codes();
  EXPECT_EQ(codes.back(), kCompleted);
  EXPECT_EQ(rig.player.count(kCompleted), 1);
  EXPECT_EQ(rig.player.count(kError), 0);
  int prepared = index_of(codes, kPrepared);
  // Checks both kinds of stream with one body. A stream the clip lacks must post nothing at all,
  // while a present one must post exactly one "decoded" and then one "render", both after the
  // prepared message.
  for (auto [decoded, render, present] :
       {std::tuple{kVideoDecoded, kVideoRender, c.video}, std::tuple{kAudioDecoded, kAudioRender, c.audio}}) {
    EXPECT_EQ(rig.player.count(decoded), present ? 1 : 0) << decoded;
    EXPECT_EQ(rig.player.count(render), present ? 1 : 0) << render;
    if (!present) continue;
    EXPECT_LT(prepared, index_of(codes, decoded));
    EXPECT_LT(index_of(codes, decoded), index_of(codes, render));
  }
  EXPECT_FALSE(rig.engine->is_playing());
  EXPECT_EQ(rig.engine->current_position(), c.duration_ms);
  // The engine's counter and the player's own count must agree. The default of -1 keeps an
  // unanswered property apart from a true 0, which is what the audio-only clip expects.
  EXPECT_EQ(rig.engine->get_property_int64(DAXP_PROP_VIDEO_FRAMES_DRAWN, -1), c.frames);
  EXPECT_EQ(rig.player.frames_drawn(), uint64_t(c.frames));
}

TEST_P(ClipTest, MetadataAgreesWithFfprobe) {
  const Clip &c = GetParam();
  Rig rig;
  ASSERT_TRUE(rig.prepare(media(c.file)));
  TavMediaMeta *root = rig.engine->meta();
  ASSERT_NE(root, nullptr);
  std::vector<ProbeStream> probe = ffprobe_streams(media(c.file));
  ASSERT_EQ(root->children.size(), probe.size());
  // Guards the profile_ids[i] lookup at the end of the test, as the check before it guards
  // children[i].
  ASSERT_EQ(probe.size(), c.profile_ids.size());

  // meta key, ffprobe key, which part of an "a/b" or "a:b" value (0 whole, 1 num, 2 den)
  struct Row {
    const char *key, *probe;
    int part;
  };
  const Row rows[] = {
      {"type", "codec_type", 0},
      {"language", "tags.language", 0},
      {"codec_name", "codec_name", 0},
      {"codec_long_name", "codec_long_name", 0},
      {"codec_profile", "profile", 0},
      {"codec_level", "level", 0},
      {"codec_pixel_format", "pix_fmt", 0},
      {"bitrate", "bit_rate", 0},
      {"width", "width", 0},
      {"height", "height", 0},
      {"fps_num", "avg_frame_rate", 1},
      {"tbr_num", "r_frame_rate", 1},
      {"tbr_den", "r_frame_rate", 2},
      {"sar_num", "sample_aspect_ratio", 1},
      {"sar_den", "sample_aspect_ratio", 2},
      {"sample_rate", "sample_rate", 0},
      {"channel_layout", "channel_layout", 0},
  };
  // Turns an ffprobe value into what the tree should hold. Values by which ffprobe says "not
  // known" become "(absent)". Otherwise "25/1" gives "25" for part 1 and "1" for part 2, and "2:1"
  // splits the same way. Without a separator both parts yield the whole value, since npos + 1
  // wraps to 0.
  auto expected = [](const ProbeStream &p, const Row &row) -> std::string {
    auto it = p.find(row.probe);
    if (it == p.end()) return "(absent)";
    std::string v = it->second;
    if (v == "N/A" || v == "unknown" || v == "-99" || v == "0/0" || v == "0:1") return "(absent)";
    if (row.part == 0) return v;
    size_t sep = v.find_first_of("/:");
    return row.part == 1 ? v.substr(0, sep) : v.substr(sep + 1);
  };
  // Keys that ffprobe shows for streams where the tree has no such key.
  auto applies = [](const std::string &type, const Row &row) {
    std::string k = row.key;
    // rfind with position 0 can only match at the start, so it is a prefix test: "tbr" covers both
    // tbr_num and tbr_den.
    if (k == "codec_pixel_format" || k == "width" || k == "height" || k.rfind("fps", 0) == 0 ||
        k.rfind("tbr", 0) == 0 || k.rfind("sar", 0) == 0)
      return type == "video";
    if (k == "sample_rate" || k == "channel_layout") return type == "audio";
    return true;
  };
  for (size_t i = 0; i < probe.size(); i++) {
    const auto &values = root->children[i]->values;
    const std::string type = probe[i]["codec_type"];
    for (const Row &row : rows) {
      auto it = values.find(row.key);
      // With a missing key spelled "(absent)" on both sides, the comparison works in both
      // directions: a key the tree lacks fails, and so does one the tree has though ffprobe
      // reports no value for it.
      std::string got = it == values.end() ? "(absent)" : it->second;
      EXPECT_EQ(got, applies(type, row) ? expected(probe[i], row) : "(absent)") << "stream " << i << " " << row.key;
    }
    // The rows compare the profile by name; its number comes from the clip table.
    auto id = values.find("codec_profile_id");
    ASSERT_NE(id, values.end());
    EXPECT_EQ(id->second, std::to_string(c.profile_ids[i]));
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipTest, testing::ValuesIn(kClips), clip_name);

// One source that cannot be opened or understood. `name` becomes the test's suffix, and `code` is
// the exact error wanted where it is certain.
struct BadSource {
  const char *name;
  std::string url;
  int code;  // 0: any negative code
};

class BadSourceTest : public testing::TestWithParam<BadSource> {};

TEST_P(BadSourceTest, PostsTheFfmpegErrorAndNothingElse) {
  const BadSource &b = GetParam();
  Rig rig;
  // The text file is made here, when the test runs. The stream is a temporary, so it is flushed
  // and closed at the end of the statement, before prepare opens the same path.
  if (b.url.find("not_media") != std::string::npos) {
    std::ofstream(b.url) << "this is not a media file, only some text\n";
  }
  EXPECT_FALSE(rig.prepare(b.url));
  std::vector<Msg> got = rig.player.messages();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().what, kError);
  if (b.code != 0) {
    EXPECT_EQ(got.back().arg1, b.code);
  } else {
    EXPECT_LT(got.back().arg1, 0);
  }
  EXPECT_EQ(rig.player.count(kPrepared), 0);
  EXPECT_EQ(rig.player.count(kError), 1);
  EXPECT_EQ(rig.engine->meta(), nullptr);
  rig.engine->start();  // nothing to play; must neither crash nor post
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(rig.player.count(kError), 1);
  EXPECT_FALSE(rig.engine->is_playing());
}

// AVERROR negates an errno value, so ENOENT, 2 on Linux, is expected as -2. That leaves 0 free to
// mean "any negative code" for the sources whose exact error is not pinned down.
INSTANTIATE_TEST_SUITE_P(
    Sources, BadSourceTest,
    testing::Values(BadSource{"missing_file", "/nonexistent/dir/clip.mp4", AVERROR(ENOENT)},
                    BadSource{"text_file", testing::TempDir() + "not_media.mp4", AVERROR_INVALIDDATA},
                    BadSource{"empty_url", "", 0}, BadSource{"unknown_protocol", "nosuchproto://x/y.mp4", 0}),
    [](const testing::TestParamInfo<BadSource> &i) { return std::string(i.param.name); });

// The failure has to arrive as a message, since that is where a caller of an asynchronous prepare
// looks for it.
TEST(FfmpegEngine, PrepareWithoutDataSourcePostsAnError) {
  Rig rig;
  rig.engine->prepare_async();
  ASSERT_TRUE(rig.player.wait_for(kError));
  EXPECT_LT(rig.player.messages().back().arg1, 0);
}

// Seeks while paused show the frame at the target; the position follows the target.
TEST(FfmpegEngine, SeekWhilePausedPostsCompleteAndRenderingStartAtTheTarget) {
  Rig rig;
  ASSERT_TRUE(rig.prepare(media("sample.mp4")));
  for (int64_t target : {1500, 400, 2600}) {
    // Remembers how many messages came before this seek, so the order check below sees only this
    // round. The waits need the running total instead: the second target waits for the second
    // completion, and so on.
    size_t before = rig.player.messages().size();
    int n = rig.player.count(kSeekComplete) + 1;
    rig.engine->seek_to(target);
    ASSERT_TRUE(rig.player.wait_for(kSeekComplete, n));
    ASSERT_TRUE(rig.player.wait_for(kVideoSeekRender, n));
    ASSERT_TRUE(rig.player.wait_for(kAudioSeekRender, n));
    std::vector<Msg> got = rig.player.messages();
    got.erase(got.begin(), got.begin() + before);
    std::vector<int> codes;
    for (const Msg &m : got) codes.push_back(m.what);
    // Complete once the picture at the target is in the window.
    EXPECT_LT(index_of(codes, kVideoSeekRender), index_of(codes, kSeekComplete));
    for (const Msg &m : got) {
      if (m.what == kVideoSeekRender || m.what == kAudioSeekRender) {
        EXPECT_EQ(m.arg1, 1);
      }
    }
    int64_t pos = rig.engine->current_position();
    // The picture shown may lie a little after the target, but less than 100 ms, which is two and
    // a half frames of 40 ms. For 1500 the position must be in 1500..1599.
    EXPECT_GE(pos, target);
    EXPECT_LT(pos, target + 100);
    EXPECT_FALSE(rig.engine->is_playing());
  }
  // Resuming plays on from the last target to the end.
  uint64_t drawn = rig.player.frames_drawn();
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  uint64_t rest = rig.player.frames_drawn() - drawn;
  EXPECT_GE(rest, 8u);  // 2600 ms .. 3000 ms at 25 fps, less the frame already shown
  EXPECT_LE(rest, 11u);
}

// Runs at the default speed of 1, so the clip is still playing when the seek comes; waiting for
// the first render makes sure play is really under way.
TEST(FfmpegEngine, SeekWhilePlayingMovesThePositionAndPlaysOn) {
  Rig rig;
  ASSERT_TRUE(rig.prepare(media("sample.mp4")));
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kVideoRender));
  rig.engine->seek_to(2200);
  ASSERT_TRUE(rig.player.wait_for(kSeekComplete));
  ASSERT_TRUE(rig.player.wait_for(kVideoSeekRender));
  // Only a lower bound, because play goes on between the seek's completion and this read.
  EXPECT_GE(rig.engine->current_position(), 2200);
  EXPECT_TRUE(rig.engine->is_playing());
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  std::vector<int> codes = rig.player.codes();
  EXPECT_LT(index_of(codes, kVideoSeekRender), index_of(codes, kSeekComplete));
  EXPECT_LT(index_of(codes, kSeekComplete), index_of(codes, kCompleted));
}

TEST(FfmpegEngine, SeekPastTheEndStillReportsRenderingAndCompletes) {
  Rig rig;
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  ASSERT_TRUE(rig.prepare(media("sample.mp4")));
  rig.engine->seek_to(60000);
  ASSERT_TRUE(rig.player.wait_for(kVideoSeekRender));
  ASSERT_TRUE(rig.player.wait_for(kAudioSeekRender));
  ASSERT_TRUE(rig.player.wait_for(kSeekComplete));
  // The target is cut back to the clip's duration, so 60000 reads as 3000. Starting from there has
  // nothing left to show, yet must still complete.
  EXPECT_EQ(rig.engine->current_position(), 3000);
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
}

TEST(FfmpegEngine, PauseHoldsThePositionAndStartResumes) {
  Rig rig;
  ASSERT_TRUE(rig.prepare(media("sample.mp4")));
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kVideoRender));
  rig.engine->pause();
  EXPECT_FALSE(rig.engine->is_playing());
  // Read after pause() returned, so that the two differences below measure only what changes
  // during the 200 ms of waiting. Running on, the clip would have moved by about five frames; the
  // allowance is one frame, 40 ms.
  int64_t pos = rig.engine->current_position();
  uint64_t drawn = rig.player.frames_drawn();
  std::this_thread::sleep_for(200ms);
  // A frame already due when the pause came may still land, however late; none after it.
  EXPECT_LE(rig.player.frames_drawn() - drawn, 1u);
  EXPECT_LE(rig.engine->current_position() - pos, 40);
  EXPECT_LT(pos, 3000);
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  // Resuming is not a new start, so the render message is not repeated, and a total of exactly 75
  // shows that the pause neither dropped nor repeated a picture.
  EXPECT_EQ(rig.player.count(kVideoRender), 1);
  EXPECT_EQ(rig.player.frames_drawn(), 75u);
}

TEST(FfmpegEngine, StopRewindsAndStartAfterTheEndPlaysAgain) {
  Rig rig;
  ASSERT_TRUE(rig.prepare(media("video_only.mkv")));
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kVideoRender));
  rig.engine->stop();
  EXPECT_FALSE(rig.engine->is_playing());
  // Polled, not read once: stop() may return before the position is back at 0.
  EXPECT_TRUE(eventually([&] { return rig.engine->current_position() == 0; }))
      << "at " << rig.engine->current_position() << " ms";
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  int64_t drawn = rig.engine->get_property_int64(DAXP_PROP_VIDEO_FRAMES_DRAWN, 0);
  EXPECT_GE(drawn, 11);  // at least one before the stop, then the whole clip
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted, 2));
  // The counter runs on over replays and is not reset by start(), so one more pass of the clip
  // adds exactly 10.
  EXPECT_EQ(rig.engine->get_property_int64(DAXP_PROP_VIDEO_FRAMES_DRAWN, 0), drawn + 10);
  EXPECT_EQ(rig.player.count(kSeekComplete), 0);  // rewinds are not seeks
}

class LoopTest : public testing::TestWithParam<int> {};

// The loop count is the number of passes, not of repeats: 3 gives three plays and 30 pictures, but
// still one completion and one first render. The short sleep gives a surplus completion time to
// show up.
TEST_P(LoopTest, PlaysThatManyTimesAndCompletesOnce) {
  int loops = GetParam();
  Rig rig;
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  rig.engine->set_loop(loops);
  EXPECT_EQ(rig.engine->get_loop(), loops);
  ASSERT_TRUE(rig.prepare(media("video_only.mkv")));
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(rig.player.count(kCompleted), 1);
  EXPECT_EQ(rig.engine->get_property_int64(DAXP_PROP_PLAYS_COMPLETED, 0), loops);
  EXPECT_EQ(rig.engine->get_property_int64(DAXP_PROP_VIDEO_FRAMES_DRAWN, 0), 10 * loops);
  EXPECT_EQ(rig.player.count(kVideoRender), 1);
}

INSTANTIATE_TEST_SUITE_P(Counts, LoopTest, testing::Values(1, 2, 3));

// With audio the position follows the audio heard, which starts over with each pass too:
// in every pass the position comes back to the first half and goes on to the second.
TEST(FfmpegEngine, LoopWithAudioWrapsThePositionOnEachPass) {
  Rig rig(16, 12);
  // At speed 4 a pass of 3000 ms lasts about 750 ms, long enough for the 2 ms polling to catch
  // both halves; the 60 s limit only bounds a run that never wraps.
  rig.engine->set_property_float(DAXP_PROP_SPEED, 4);
  rig.engine->set_loop(0);
  ASSERT_TRUE(rig.prepare(media("sample.mp4")));
  int64_t half = rig.engine->duration() / 2;
  rig.engine->start();
  constexpr int64_t kPasses = 3;
  // Indexed by pass. The loop leaves as soon as the pass count reaches kPasses, before it writes,
  // so the index stays within 0..2.
  bool early[kPasses + 1] = {}, late[kPasses + 1] = {};
  auto give_up = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    // The pass count is read before and after the position. Only when both reads agree does the
    // position surely belong to that pass; otherwise the sample is dropped and the next one taken.
    int64_t pass = rig.engine->get_property_int64(DAXP_PROP_PLAYS_COMPLETED, 0);
    int64_t pos = rig.engine->current_position();
    if (pass >= kPasses || std::chrono::steady_clock::now() > give_up) break;
    if (pass == rig.engine->get_property_int64(DAXP_PROP_PLAYS_COMPLETED, 0)) {  // not read across a wrap
      (pos < half ? early : late)[pass] = true;
    }
    std::this_thread::sleep_for(2ms);
  }
  rig.engine->pause();
  ASSERT_EQ(rig.engine->get_property_int64(DAXP_PROP_PLAYS_COMPLETED, 0), kPasses);
  // Starts at 1 because pass 0 begins at position 0 anyway and so proves nothing about wrapping.
  for (int pass = 1; pass < kPasses; pass++) {
    EXPECT_TRUE(early[pass]) << "pass " << pass << " never showed a position in the first half";
    EXPECT_TRUE(late[pass]) << "pass " << pass << " never showed a position in the second half";
  }
}

TEST(FfmpegEngine, LoopZeroPlaysUntilPaused) {
  Rig rig;
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  rig.engine->set_loop(0);
  ASSERT_TRUE(rig.prepare(media("video_only.mkv")));
  rig.engine->start();
  // At least 4 and not exactly 4, since unpaced passes can end between two polls.
  EXPECT_TRUE(eventually([&] { return rig.engine->get_property_int64(DAXP_PROP_PLAYS_COMPLETED, 0) >= 4; }));
  EXPECT_TRUE(rig.engine->is_playing());
  rig.engine->pause();
  EXPECT_EQ(rig.player.count(kCompleted), 0);
}

TEST(FfmpegEngine, FramesAreScaledToTheSurfaceAndSkippedWithoutOne) {
  Rig rig(32, 24);
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  ASSERT_TRUE(rig.prepare(media("sample.mp4")));
  // A seek while paused already draws a picture, so the colours can be checked without racing
  // against playback.
  rig.engine->seek_to(100);
  ASSERT_TRUE(rig.player.wait_for(kVideoSeekRender));
  // SMPTE bars: 75% grey at the left, 75% blue at the right of the top band.
  std::vector<uint8_t> grey = rig.player.pixel(1, 2), blue = rig.player.pixel(30, 2);
  ASSERT_EQ(grey.size(), 4u);
  // 75% of 255 is about 191; the margin of 12 absorbs rounding in colour conversion and scaling.
  // Pixels are read as red, green, blue, alpha.
  for (int ch = 0; ch < 3; ch++) EXPECT_NEAR(grey[ch], 191, 12) << ch;
  EXPECT_LT(blue[0], 20);
  EXPECT_LT(blue[1], 20);
  EXPECT_NEAR(blue[2], 191, 12);
  EXPECT_EQ(grey[3], 255);

  // A surface of size 0 by 0 stands for no surface. Playback must still run to its end and report
  // its rendering start, while the count of drawn pictures stays where it was.
  rig.player.set_surface(0, 0);
  uint64_t drawn = rig.player.frames_drawn();
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  EXPECT_EQ(rig.player.frames_drawn(), drawn);
  EXPECT_EQ(rig.player.count(kVideoRender), 1);
}

TEST(FfmpegEngine, DeselectedAudioIsNotRendered) {
  Rig rig;
  rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
  // Selection works on open streams only. Once prepared, index 1 is the audio of sample.mp4, after
  // the video at 0, while index 7 does not exist and is refused.
  EXPECT_LT(rig.engine->set_stream_selected(1, false), 0);  // nothing open yet
  ASSERT_TRUE(rig.prepare(media("sample.mp4")));
  EXPECT_LT(rig.engine->set_stream_selected(7, false), 0);
  EXPECT_EQ(rig.engine->set_stream_selected(1, false), 0);
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  EXPECT_EQ(rig.player.count(kAudioRender), 0);
  EXPECT_EQ(rig.player.count(kVideoRender), 1);
}

TEST(FfmpegEngine, PropertiesAnswerTheirValueOrTheDefault) {
  Rig rig;
  EXPECT_EQ(rig.engine->get_property_float(DAXP_PROP_SPEED, 9), 1.0f);
  rig.engine->set_property_float(DAXP_PROP_SPEED, 2.5f);
  EXPECT_EQ(rig.engine->get_property_float(DAXP_PROP_SPEED, 9), 2.5f);
  EXPECT_EQ(rig.engine->get_property_float(4242, 9), 9.0f);
  // Negative, NaN and infinite speeds are all stored as 0, that is unpaced. The default of 9 shows
  // that the 0 is a real answer and not the fallback.
  for (float unpaced : {-1.0f, std::nanf(""), INFINITY}) {
    rig.engine->set_property_float(DAXP_PROP_SPEED, unpaced);
    EXPECT_EQ(rig.engine->get_property_float(DAXP_PROP_SPEED, 9), 0.0f) << unpaced;
  }
  EXPECT_EQ(rig.engine->get_property_int64(4242, -3), -3);
  rig.engine->set_property_int64(DAXP_PROP_VIDEO_FRAMES_DRAWN, 77);  // read-only
  // Reads 0, not 77, so the write had no effect; and not -1, so the property was answered.
  EXPECT_EQ(rig.engine->get_property_int64(DAXP_PROP_VIDEO_FRAMES_DRAWN, -1), 0);
}

TEST(FfmpegEngine, AnUnpacedSpeedSetMidwayStillPlaysToTheEnd) {
  Rig rig;
  ASSERT_TRUE(rig.prepare(media("video_only.mkv")));
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kVideoRender));
  rig.engine->set_property_float(DAXP_PROP_SPEED, std::nanf(""));
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  EXPECT_EQ(rig.player.frames_drawn(), 10u);
}

// Pictures waiting for the audio clock do not hold the audio back: the output's queue
// fills well ahead of them, as a device's renderer is kept fed, instead of holding only
// the audio up to the next picture.
TEST(FfmpegEngine, TheAudioOutputFillsAheadOfTheWaitingPictures) {
  Rig rig;
  ASSERT_TRUE(rig.prepare(media("sample.mp4")));
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for(kAudioRender));
  // The output is looked up by the id the engine publishes, and the handle obtained here is given
  // back with dax_audio_release once the polling is over.
  DaxAudioOut *out = dax_audio_find(uint32_t(rig.engine->get_property_int64(DAXP_PROP_AUDIO_OUTPUT, 0)));
  ASSERT_NE(out, nullptr);
  const uint32_t enough = ff::AudioOut::kQueueFrames * 3 / 5;
  uint32_t most = 0;
  // Ends when the queue is full enough or the clip has completed. An output that never fills
  // therefore fails with the highest level seen, instead of hanging the test.
  while (most < enough && rig.player.count(kCompleted) == 0) {
    DaxAudioState st{};
    if (dax_audio_get_state(out, &st) == 0) most = std::max(most, st.queued);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  dax_audio_release(out);
  EXPECT_GE(most, enough) << "the output held at most " << most * 1000 / ff::AudioOut::kRate << " ms";
}

// The engine's thread held in drawing a picture makes the picture after it late: on the
// pace clock for 300 ms (three frame periods); on the audio clock, which the output runs on
// from the half second it holds once the sound is under way (a stall that empties it stops
// the sound's clock with the pictures, which then stay with it); and at speed 2 for 125 ms,
// 75 ms late: more than the 50 ms a 10 fps frame period lasts at that speed, less than the
// 100 ms it lasts at 1. Unpaced play has no time to be late for.
struct LateCase {
  const char *name;
  const char *file;
  float speed;
  uint64_t picture;  // the one whose drawing is held
  int hold_ms;
  bool late;
};
class LateTest : public testing::TestWithParam<LateCase> {};

TEST_P(LateTest, CountsPicturesDrawnMoreThanAFramePeriodAfterTheirTime) {
  const LateCase &c = GetParam();
  Rig rig;
  ASSERT_TRUE(rig.prepare(media(c.file)));
  rig.engine->set_property_float(DAXP_PROP_SPEED, c.speed);
  // Must be set before start(), or the picture could already be drawn. The test then waits until
  // the drawing is really held, so hold_ms counts from that moment and not from the start of play.
  rig.player.hold_at_picture(c.picture);
  rig.engine->start();
  ASSERT_TRUE(rig.player.wait_for_held());
  std::this_thread::sleep_for(std::chrono::milliseconds(c.hold_ms));
  rig.player.release();
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  int64_t late = rig.engine->get_property_int64(DAXP_PROP_VIDEO_FRAMES_LATE, -1);
  if (c.late) {
    // How many pictures fall behind depends on how fast the engine catches up, so only one is
    // demanded. Late pictures are counted among the drawn ones, hence the upper bound below.
    EXPECT_GE(late, 1);
  } else {
    EXPECT_EQ(late, 0);
  }
  EXPECT_LE(late, int64_t(rig.player.frames_drawn()));
}

INSTANTIATE_TEST_SUITE_P(Clocks, LateTest,
                         testing::Values(LateCase{"PaceClock", "video_only.mkv", 1.0f, 5, 300, true},
                                         LateCase{"AudioClock", "sample.mp4", 1.0f, 40, 300, true},
                                         LateCase{"PeriodAtTheSpeed", "video_only.mkv", 2.0f, 5, 125, true},
                                         LateCase{"Unpaced", "video_only.mkv", 0.0f, 5, 300, false}),
                         [](const testing::TestParamInfo<LateCase> &info) { return std::string(info.param.name); });

// An MPEG-4 elementary stream tells no average frame rate, only the rate its stamps run
// at: that is the frame rate the stream reports.
TEST(FrameRate, FromTheStampsWhereNoAverageIsKnown) {
  // The process id keeps test processes that run side by side from overwriting each other's clip.
  const std::string clip = testing::TempDir() + "no_average_rate_" + std::to_string(getpid()) + ".m4v";
  ASSERT_TRUE(make_clip("-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -c:v mpeg4 -f m4v", clip));
  Rig rig;
  ASSERT_TRUE(rig.prepare(clip));
  // The cursor chooses the stream that the following stream property describes. The rate is given
  // in thousandths, so 25 fps reads as 25000.
  rig.engine->set_property_int64(DAXP_PROP_STREAM_CURSOR, 0);
  EXPECT_EQ(rig.engine->get_property_int64(DAXP_PROP_STREAM_FRAME_RATE, -1), 25000);
  std::remove(clip.c_str());
}

// Shutting down at each stage ends the thread at once; later calls are harmless.
class ShutdownTest : public testing::TestWithParam<int> {};

TEST_P(ShutdownTest, EndsPromptlyAndLaterCallsDoNothing) {
  int stage = GetParam();
  Rig rig;
  // The stages build on each other: stage 3 also does the work of 1 and 2. Stage 1 does not wait
  // after prepare_async, so the shutdown lands somewhere in the middle of opening.
  if (stage >= 1) {
    rig.engine->set_data_source(media("sample.mp4").c_str());
    rig.engine->prepare_async();
  }
  if (stage >= 2) {
    ASSERT_TRUE(rig.player.wait_for(kPrepared));
  }
  if (stage >= 3) {
    rig.engine->start();
    ASSERT_TRUE(rig.player.wait_for(kVideoRender));
  }
  rig.engine->shutdown();
  // Taken after the first shutdown, since messages may still arrive up to that point; from here on
  // the number must not change.
  size_t posted = rig.player.messages().size();
  Engine &e = *rig.engine;
  e.shutdown();
  EXPECT_LT(e.set_data_source("x"), 0);
  EXPECT_LT(e.prepare_async(), 0);
  EXPECT_LT(e.start(), 0);
  e.pause();
  e.stop();
  EXPECT_LT(e.seek_to(10), 0);
  EXPECT_FALSE(e.is_playing());
  e.current_position();
  e.duration();
  e.set_loop(3);
  e.set_property_float(DAXP_PROP_SPEED, 0);
  e.set_stream_selected(0, true);
  // In the "preparing" stage it depends on timing whether a tree exists yet. If there is one it
  // must be whole, with both streams of sample.mp4.
  if (e.meta() != nullptr) {
    EXPECT_EQ(e.meta()->children.size(), 2u);
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(rig.player.messages().size(), posted);
}

std::string stage_name(const testing::TestParamInfo<int> &i) {
  const char *names[] = {"fresh", "preparing", "prepared", "playing"};
  return names[i.param];
}

INSTANTIATE_TEST_SUITE_P(Stages, ShutdownTest, testing::Values(0, 1, 2, 3), stage_name);

// Opening a pipe nobody writes to blocks in open(2), where no interrupt reaches.
TEST(FfmpegEngine, ShutdownReturnsWhileTheThreadIsStuckInAnOpen) {
  std::string fifo = testing::TempDir() + "engine_fifo_" + std::to_string(getpid());
  // A pipe left by an earlier run with the same process id would make mkfifo fail.
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto rig = std::make_unique<Rig>();
  rig->engine->set_data_source(fifo.c_str());
  rig->engine->prepare_async();
  std::this_thread::sleep_for(50ms);
  // Destroying the Rig on another thread lets this one put a limit of 10 s on it. The lambda uses
  // `rig` by reference, so the test must wait for it before leaving the scope.
  auto done = std::async(std::launch::async, [&] { rig.reset(); });
  EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
  // Let the abandoned open return, so the thread ends before the process does.
  int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) close(fd);
  done.wait();
  std::this_thread::sleep_for(50ms);
  unlink(fifo.c_str());
}

// Under the asan preset: nothing of a player outlives it.
TEST(FfmpegEngine, ManyPlayersComeAndGo) {
  for (int round = 0; round < 3; round++) {
    std::vector<std::unique_ptr<Rig>> rigs;
    // Six players live at the same time and differ by index: some are started right after
    // prepare_async without waiting, some are never started. With the waits below, every mix of
    // started or not and prepared or not is torn down, for example 0 prepared but not started, and
    // 1 started but not waited for.
    for (int i = 0; i < 6; i++) {
      rigs.push_back(std::make_unique<Rig>(16, 12));
      Rig &r = *rigs.back();
      r.engine->set_property_float(DAXP_PROP_SPEED, 0);
      r.engine->set_data_source(media(i % 2 ? "sample.mp4" : "audio_only.m4a").c_str());
      r.engine->prepare_async();
      if (i % 3 != 0) r.engine->start();
    }
    for (size_t i = 0; i < rigs.size(); i++) {
      // Only the even ones are given time to prepare; the odd ones are destroyed at whatever point
      // they have reached.
      if (i % 2 == 0) rigs[i]->player.wait_for(kPrepared, 1, 5s);
      rigs[i].reset();
    }
  }
}

}  // namespace
}  // namespace dax::test
