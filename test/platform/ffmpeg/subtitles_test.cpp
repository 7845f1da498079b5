// Subtitle tracks of the FFmpeg engine on a Matroska clip the test makes (pictures at
// 25 fps, a SubRip track in English and one in French): what the stream properties
// tell of them and what selecting answers; how late each cue comes against the media
// clock, the engine's position as it posts the cue; an external file's outcome.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "damaged_clip.h"
#include "fake_player.h"
#include "daxplayer_props.h"
#include "messages.h"

extern "C" {
#include <libavutil/error.h>
}

namespace dax::test {
namespace {

constexpr int64_t kFramePeriodMs = 40;

// Cues of 400 ms every 530 ms from 0.1 s (so at times between the pictures' of every phase), "cue N" in English,
// "repère N" in French.
std::string srt(const char *word) {
  std::string out;
  for (int i = 0; i < 5; i++) {
    int start = 100 + 530 * i;
    char line[160];
    std::snprintf(line, sizeof line, "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\n%s %d\n\n", i + 1, start / 1000,
                  start % 1000, (start + 400) / 1000, (start + 400) % 1000, word, i);
    out += line;
  }
  return out;
}

std::string write(const std::string &name, const std::string &text) {
  std::string path = testing::TempDir() + name + "_" + std::to_string(getpid());
  std::ofstream(path) << text;
  return path;
}

std::string make_languages_clip() {
  std::string eng = write("eng.srt", srt("cue"));
  std::string fra = write("fra.srt", srt("repère"));
  std::string clip = testing::TempDir() + "languages_" + std::to_string(getpid()) + ".mkv";
  // Pictures alone: each one shown moves the position a frame period on, so the bound on
  // the timing holds however busy the machine (sound moves it as the output plays, which
  // a stall lets jump).
  bool made = make_clip("-f lavfi -i testsrc=size=64x48:rate=25:duration=3 -i '" + eng + "' -i '" + fra +
                            "' -map 0 -map 1 -map 2 -c:v libx264 -g 25 -c:s srt "
                            "-metadata:s:s:0 language=eng -metadata:s:s:1 language=fra -disposition:s 0",
                        clip);
  return made ? clip : "";
}

int64_t prop(Rig &rig, int id) { return rig.engine->get_property_int64(id, -99); }

std::vector<Msg> cues(const Rig &rig) {
  std::vector<Msg> out;
  for (const Msg &m : rig.player.messages())
    if (m.what == kTimedText && m.text.rfind("cue ", 0) == 0) out.push_back(m);
  return out;
}

TEST(Subtitles, TracksAreDescribedAndSelectedLikeTheOthers) {
  std::string clip = make_languages_clip();
  ASSERT_FALSE(clip.empty());
  Rig rig;
  EXPECT_EQ(prop(rig, DAXP_PROP_TIMED_TEXT), 1);
  ASSERT_TRUE(rig.prepare(clip));
  EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_COUNT), 3);
  EXPECT_EQ(prop(rig, DAXP_PROP_SELECTED_SUBTITLE), -1) << "none marked default";
  rig.engine->set_property_int64(DAXP_PROP_STREAM_CURSOR, 2);
  EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_TYPE), DAXP_MEDIA_TYPE_SUBTITLE);
  EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_LANGUAGE), 0x617266) << "fra";
  EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_CODEC), 0x706972627573) << "subrip";
  rig.engine->set_property_int64(DAXP_PROP_STREAM_CURSOR, -1);
  EXPECT_EQ(rig.engine->set_stream_selected(3, true), AVERROR_STREAM_NOT_FOUND);
  EXPECT_EQ(rig.engine->set_stream_selected(2, true), 0);
  EXPECT_TRUE(eventually([&] { return prop(rig, DAXP_PROP_SELECTED_SUBTITLE) == 2; }));
  EXPECT_EQ(rig.engine->set_stream_selected(1, false), 0) << "not the one asked for: nothing changes";
  EXPECT_EQ(rig.engine->set_stream_selected(2, false), 0);
  EXPECT_TRUE(eventually([&] { return prop(rig, DAXP_PROP_SELECTED_SUBTITLE) == -1; }));
}

// The engine posts a cue's start and end as the position passes them: the position it
// has then is at most a frame period past the time (the pictures move it every 40 ms,
// the sound in between), and never before it.
TEST(Subtitles, CuesComeWithinAFramePeriodOfTheirTimeOnTheMediaClock) {
  std::string clip = make_languages_clip();
  ASSERT_FALSE(clip.empty());
  Rig rig;
  rig.player.probe_position([engine = rig.engine.get()] { return engine->current_position(); });
  ASSERT_TRUE(rig.prepare(clip));
  ASSERT_EQ(rig.engine->set_stream_selected(1, true), 0);
  ASSERT_EQ(rig.engine->start(), 0);
  ASSERT_TRUE(rig.player.wait_for(kCompleted));
  std::vector<Msg> got = cues(rig);
  ASSERT_EQ(got.size(), 10u) << "a start and an end for each of the five cues";
  std::vector<int64_t> late;
  for (size_t i = 0; i < got.size(); i++) {
    int64_t at = 100 + 530 * int64_t(i / 2) + (i % 2 == 0 ? 0 : 400);
    std::string want = i % 2 == 0 ? "cue 1 " + std::to_string(at) + " 400\ncue " + std::to_string(i / 2)
                                  : "cue 1 " + std::to_string(at) + " 0\n";
    EXPECT_EQ(got[i].text, want);
    late.push_back(got[i].position - at);
  }
  std::sort(late.begin(), late.end());
  EXPECT_GE(late.front(), 0);
  EXPECT_LE(late.back(), kFramePeriodMs);
  std::printf("cue timing against the media clock as posted (ms): median %lld, worst %lld\n",
              static_cast<long long>(late[late.size() / 2]), static_cast<long long>(late.back()));
}

TEST(Subtitles, AnExternalFileIsTheNextTrackOrItsErrorIsPosted) {
  std::string clip = make_languages_clip();
  ASSERT_FALSE(clip.empty());
  std::string good = write("added.srt", srt("added"));
  std::string bad = write("bad.srt", "no cue in here\n");
  Rig rig;
  rig.engine->set_option(kPlayer, "subtitle_url", good.c_str());  // before prepare: read once prepared
  ASSERT_TRUE(rig.prepare(clip));
  rig.engine->set_option(kPlayer, "subtitle_url", bad.c_str());
  ASSERT_TRUE(rig.player.wait_for(kTimedText, 2));
  std::vector<std::string> outcomes;
  for (const Msg &m : rig.player.messages())
    if (m.what == kTimedText && m.text.rfind("cue ", 0) != 0) outcomes.push_back(m.text);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0], "added 1 3\n");
  EXPECT_EQ(outcomes[1], "failed 2 " + std::to_string(AVERROR_INVALIDDATA) + "\n");
  EXPECT_EQ(prop(rig, DAXP_PROP_STREAM_COUNT), 4);
  EXPECT_EQ(prop(rig, DAXP_PROP_SELECTED_SUBTITLE), 3) << "an added file shows";
}

}  // namespace
}  // namespace dax::test
