// The engine's subtitle texts and cue lists without a clip: what an ASS event shows once
// its override tags and escapes are taken out, and which cues show at a time (overlapping
// cues, a cue without an end, a cue read twice across a seek).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ffmpeg/cues.h"
#include "ffmpeg/subtitle_text.h"

namespace dax::test {
namespace {

// One ASS event text and the plain text expected of it. The doubled backslashes are C++ escapes,
// so the parser receives a single one, as in \N.
struct TextCase {
  const char *ass;
  const char *shown;
};

// Only a closed brace pair is taken out as tags: an unclosed brace, an escaped one and a \q2
// outside braces all stay as text. Breaks inside the text become newlines, those at its end are
// dropped, and an event of tags alone gives an empty string.
const TextCase kTexts[] = {
    {"{\\i1}first{\\i0} line", "first line"},
    {"{\\pos(10,20)\\b1}two\\Nlines", "two\nlines"},
    {"soft\\nbreak and\\hspace", "soft\nbreak and space"},
    {"braces \\{kept\\} and a \\\\ backslash", "braces {kept} and a \\ backslash"},
    {"unclosed {brace stays", "unclosed {brace stays"},
    {"a \\q2 tag-like text stays", "a \\q2 tag-like text stays"},
    {"trailing breaks\\N\\N", "trailing breaks"},
    {"{\\an8}", ""},
};

TEST(SubtitleText, AssEventsShowTheirTextWithoutTags) {
  for (const TextCase &c : kTexts) EXPECT_EQ(ff::ass_plain_text(c.ass), c.shown) << c.ass;
}

TEST(SubtitleText, MessagesPutTheTimesBeforeTheText) {
  // After the track come the time and how long the cue shows, so 1400 600 runs to 2000. The end is
  // then posted at 2000 with length 0 and no text, the newline still there.
  EXPECT_EQ(ff::cue_message(2, 1400, 600, "two\nlines"), "cue 2 1400 600\ntwo\nlines");
  EXPECT_EQ(ff::cue_message(2, 2000, 0, ""), "cue 2 2000 0\n");
  EXPECT_EQ(ff::added_message(1, 3), "added 1 3\n");
  EXPECT_EQ(ff::failed_message(2, -1094995529), "failed 2 -1094995529\n");
}

// Copies the texts out in the order the list gives them, so the comparisons below check order as
// well as content.
std::vector<std::string> showing(const ff::CueList &list, int64_t ms) {
  std::vector<const ff::Cue *> cues;
  list.showing_at(ms, &cues);
  std::vector<std::string> texts;
  for (const ff::Cue *c : cues) texts.push_back(c->text);
  return texts;
}

ff::Cue cue(int64_t start, int64_t end, const char *text) {
  ff::Cue c;
  c.start_ms = start;
  c.end_ms = end;
  c.text = text;
  return c;
}

// A cue shows from its start up to but not including its end, and counts as a duplicate only when
// start, end and text all match. Cues showing together come by start time: at 2200 "long" (1000)
// precedes the two from 2000, which keep the order they were added in.
TEST(CueList, AnswersTheCuesThatShowAtATime) {
  ff::CueList list;
  EXPECT_TRUE(list.add(cue(1000, 9000, "long")));
  EXPECT_TRUE(list.add(cue(2000, 2500, "short")));
  EXPECT_TRUE(list.add(cue(500, 800, "early")));  // read out of order
  EXPECT_FALSE(list.add(cue(2000, 2500, "short"))) << "read again after a seek";
  EXPECT_TRUE(list.add(cue(2000, 2500, "other"))) << "the same times, another text";
  EXPECT_EQ(list.size(), 4u);
  struct {
    int64_t ms;
    std::vector<std::string> shown;
  } const kAt[] = {
      {499, {}},
      {500, {"early"}},
      {800, {}},  // the end is not shown
      {2200, {"long", "short", "other"}},
      {8999, {"long"}},
      {9000, {}},
  };
  for (const auto &c : kAt) EXPECT_EQ(showing(list, c.ms), c.shown) << c.ms;
}

TEST(CueList, ACueWithoutAnEndShowsUntilTheNext) {
  ff::CueList list;
  EXPECT_TRUE(list.add(cue(1000, ff::kCueOpenEnd, "open")));
  EXPECT_EQ(showing(list, 100000), std::vector<std::string>{"open"}) << "nothing after it yet";
  EXPECT_TRUE(list.add(cue(3000, 3500, "next")));
  EXPECT_EQ(showing(list, 2999), std::vector<std::string>{"open"});
  EXPECT_EQ(showing(list, 3000), std::vector<std::string>{"next"});
}

// The "a" in both lists is kept once, so 2 + 3 cues make 4. The open "c" from one list must end at
// 4000, where "d" from the other starts.
TEST(CueList, MergingKeepsOneOfEachCueInOrder) {
  ff::CueList read, whole;
  EXPECT_TRUE(read.add(cue(1000, 2000, "a")));
  EXPECT_TRUE(read.add(cue(3000, ff::kCueOpenEnd, "c")));
  EXPECT_TRUE(whole.add(cue(1000, 2000, "a")));
  EXPECT_TRUE(whole.add(cue(2000, 2500, "b")));
  EXPECT_TRUE(whole.add(cue(4000, 4500, "d")));
  read.merge(std::move(whole));
  EXPECT_EQ(read.size(), 4u);
  EXPECT_EQ(showing(read, 1500), std::vector<std::string>{"a"});
  EXPECT_EQ(showing(read, 2200), std::vector<std::string>{"b"});
  EXPECT_EQ(showing(read, 3900), std::vector<std::string>{"c"}) << "open until the next";
  EXPECT_EQ(showing(read, 4000), std::vector<std::string>{"d"});
}

}  // namespace
}  // namespace dax::test
