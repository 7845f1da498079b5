// fd:// sources of the FFmpeg engine: a clip bundled at an offset inside a bigger file
// plays and seeks through the caller's descriptor, which stays open and unmoved; urls
// whose descriptor or range is wrong fail prepare with FFmpeg's code for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_player.h"
#include "daxplayer_props.h"
#include "messages.h"

extern "C" {
#include <libavutil/error.h>
}

namespace dax::test {
namespace {

constexpr size_t kHead = 7777;  // junk before the clip
constexpr size_t kTail = 3333;  // and after it

// sample.mp4 between junk, in a file the test opens once.
class FdSource : public testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(media("sample.mp4"), std::ios::binary);
    // The extra parentheses keep this a variable; without them the line would declare a function.
    std::vector<char> clip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(clip.empty());
    clip_size_ = clip.size();
    path_ = testing::TempDir() + "bundle_" + std::to_string(getpid()) + ".bin";
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << std::string(kHead, 'x');
    out.write(clip.data(), std::streamsize(clip.size()));
    out << std::string(kTail, 'y');
    // Closing flushes the stream's buffer, so the descriptor opened next sees the tail as well.
    out.close();
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed SetUp, when fd_ may still be -1.
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  std::string url(const std::string &query) const { return "fd://" + std::to_string(fd_) + query; }
  std::string clip_url() const {
    return url("?offset=" + std::to_string(kHead) + "&length=" + std::to_string(clip_size_));
  }

  std::string path_;
  size_t clip_size_ = 0;
  int fd_ = -1;
};

TEST_F(FdSource, ClipAtAnOffsetPlaysAndSeeksAndTheDescriptorStaysTheCallers) {
  {
    // The rig lives in its own block so that the engine is destroyed before the descriptor is
    // checked, which catches a close during teardown too.
    Rig rig;
    ASSERT_TRUE(rig.prepare(clip_url()));
    EXPECT_EQ(rig.engine->duration(), 3000);
    rig.engine->seek_to(2000);
    ASSERT_TRUE(rig.player.wait_for(kSeekComplete));
    EXPECT_GE(rig.engine->current_position(), 2000);
    rig.engine->set_property_float(DAXP_PROP_SPEED, 0);
    rig.engine->start();
    ASSERT_TRUE(rig.player.wait_for(kCompleted));
    // Seeking to 2000 of 3000 ms leaves a third of the clip; at 25 pictures a second, playing it
    // all would draw about 75 and break the upper bound.
    int64_t drawn = rig.engine->get_property_int64(DAXP_PROP_VIDEO_FRAMES_DRAWN, 0);
    EXPECT_GE(drawn, 25);  // the last second
    EXPECT_LE(drawn, 27);
  }
  EXPECT_NE(fcntl(fd_, F_GETFD), -1) << "the engine closed the caller's descriptor";
  // A zero step from the current position only reports it; 0 is expected because SetUp opened the
  // file and read nothing through fd_.
  EXPECT_EQ(lseek(fd_, 0, SEEK_CUR), 0) << "the engine moved the descriptor's offset";
}

TEST_F(FdSource, QueryKeysComeInAnyOrder) {
  Rig rig;
  ASSERT_TRUE(rig.prepare(url("?length=" + std::to_string(clip_size_) + "&offset=" + std::to_string(kHead))));
  EXPECT_EQ(rig.engine->duration(), 3000);
}

// The query is a function because the clip's size is known only in SetUp, after this table is
// built; lambdas without captures convert to the plain function pointer.
struct BadFdUrl {
  const char *name;
  std::string (*query)(size_t clip_size);  // appended to "fd://N", or a whole url
  bool whole;
  int error;
};

// With a clip of n bytes the file holds 7777 + n + 3333, so offset n + 11111 lies one byte past
// its end, and so does the end of a range of n + 3334 from 7777. The last row names the whole
// file, a valid range, but it begins with 'x' junk, so the failure is about the data and not the
// url.
const BadFdUrl kBadUrls[] = {
    {"descriptor_not_open", [](size_t) { return std::string("fd://1000000"); }, true, AVERROR(EBADF)},
    {"not_a_number", [](size_t) { return std::string("fd://three"); }, true, AVERROR(EINVAL)},
    {"negative", [](size_t) { return std::string("fd://-1"); }, true, AVERROR(EINVAL)},
    {"a_directory",
     [](size_t) {
       static const int dir = open(testing::TempDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
       return "fd://" + std::to_string(dir);
     },
     true, AVERROR(EINVAL)},
    {"offset_past_the_end", [](size_t n) { return "?offset=" + std::to_string(kHead + n + kTail + 1); }, false,
     AVERROR(EINVAL)},
    {"length_past_the_end",
     [](size_t n) { return "?offset=" + std::to_string(kHead) + "&length=" + std::to_string(n + kTail + 1); }, false,
     AVERROR(EINVAL)},
    {"empty_range", [](size_t) { return std::string("?length=0"); }, false, AVERROR(EINVAL)},
    {"unknown_key", [](size_t) { return std::string("?offset=1&size=2"); }, false, AVERROR(EINVAL)},
    {"key_twice", [](size_t) { return std::string("?offset=1&offset=2"); }, false, AVERROR(EINVAL)},
    {"junk_at_the_start_is_no_clip", [](size_t) { return std::string(""); }, false, AVERROR_INVALIDDATA},
};

// FdSource is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class BadFdSource : public FdSource, public testing::WithParamInterface<BadFdUrl> {};

TEST_P(BadFdSource, FailsPrepareWithItsCode) {
  const BadFdUrl &c = GetParam();
  Rig rig;
  std::string u = c.whole ? c.query(clip_size_) : url(c.query(clip_size_));
  ASSERT_FALSE(rig.prepare(u)) << u;
  std::vector<Msg> msgs = rig.player.messages();
  // prepare() also returns false when it times out; one posted error shows that the engine itself
  // refused the url.
  ASSERT_EQ(rig.player.count(kError), 1);
  for (const Msg &m : msgs) {
    if (m.what == kError) {
      EXPECT_EQ(m.arg1, c.error) << u;
    }
  }
  EXPECT_NE(fcntl(fd_, F_GETFD), -1);
}

INSTANTIATE_TEST_SUITE_P(Urls, BadFdSource, testing::ValuesIn(kBadUrls),
                         [](const testing::TestParamInfo<BadFdUrl> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dax::test
