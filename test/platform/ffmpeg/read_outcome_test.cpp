// What the read-ahead makes of one read: the demuxer's return with what is seen of the
// input around it lands on one row of the table, which decides whether a packet is queued,
// the read asked again, the input ended, or which error the playback gets. The cases are
// the reads the suite's clips and servers produce, and the orders between rows that decide
// (a shutdown before a time-out, the input's own error before the demuxer's end).
#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <set>
#include <string>

#include "ffmpeg/read_outcome.h"

namespace dax::ff {
namespace {

struct ReadCase {
  const char *name;
  ReadSeen seen;
  ReadMeans means;
  int error;  // what reading ends with, 0 for none
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

// A read that returned `r` with the input's error `io`, and the flags given set.
ReadSeen seen(int r, int io = 0, std::initializer_list<bool ReadSeen::*> flags = {}) {
  ReadSeen s;
  s.r = r;
  s.io = io;
  for (bool ReadSeen::*flag : flags) s.*flag = true;
  return s;
}

// A read after a source of the input failed with ENOENT (a segment not found).
ReadSeen after_failure(int r, bool resumed) {
  ReadSeen s = seen(r);
  s.failed = AVERROR(ENOENT);
  s.resumed = resumed;
  return s;
}

constexpr int kReset = AVERROR(ECONNRESET);
constexpr int kTimedOut = AVERROR(ETIMEDOUT);
constexpr auto kInterrupted = &ReadSeen::interrupted;
constexpr auto kGaveUp = &ReadSeen::gave_up;
constexpr auto kSilent = &ReadSeen::silent;
constexpr auto kEof = &ReadSeen::eof;

const ReadCase kCases[] = {
    {"packet", seen(0), ReadMeans::kPacket, 0},
    {"packet_while_shutting_down", seen(0, kReset, {kInterrupted}), ReadMeans::kPacket, 0},
    {"packet_at_the_bytes_end", seen(0, AVERROR_EOF, {kEof}), ReadMeans::kPacket, 0},
    {"packet_of_a_cut_connection", seen(0, kReset), ReadMeans::kInputFailed, kReset},
    {"packet_of_a_silent_connection", seen(0, kReset, {kSilent}), ReadMeans::kTimeOut, kTimedOut},
    {"packet_of_a_timed_out_connection", seen(0, kTimedOut), ReadMeans::kTimeOut, kTimedOut},
    {"packet_given_up", seen(0, 0, {kGaveUp}), ReadMeans::kTimeOut, kTimedOut},
    {"packet_before_the_source_failed", after_failure(0, false), ReadMeans::kPacket, 0},
    {"packet_past_the_source_failed", after_failure(0, true), ReadMeans::kSourceFailed, AVERROR(ENOENT)},
    {"nothing_yet", seen(AVERROR(EAGAIN)), ReadMeans::kAgain, 0},
    {"nothing_yet_and_given_up", seen(AVERROR(EAGAIN), 0, {kGaveUp}), ReadMeans::kTimeOut, kTimedOut},
    {"nothing_yet_past_the_source_failed", after_failure(AVERROR(EAGAIN), true), ReadMeans::kSourceFailed,
     AVERROR(ENOENT)},
    {"end", seen(AVERROR_EOF), ReadMeans::kEnd, 0},
    {"end_of_the_bytes", seen(AVERROR_INVALIDDATA, AVERROR_EOF, {kEof}), ReadMeans::kEnd, 0},
    {"end_after_the_source_failed", after_failure(AVERROR_EOF, false), ReadMeans::kSourceFailed, AVERROR(ENOENT)},
    {"end_while_shutting_down", seen(AVERROR_EOF, 0, {kInterrupted, kGaveUp}), ReadMeans::kAbort, AVERROR_EXIT},
    {"end_given_up", seen(AVERROR_EOF, 0, {kGaveUp}), ReadMeans::kTimeOut, kTimedOut},
    {"end_of_a_cut_connection", seen(AVERROR_EOF, kReset, {kEof}), ReadMeans::kInputFailed, kReset},
    {"end_of_an_aborted_input", seen(AVERROR_EOF, AVERROR_EXIT), ReadMeans::kDemuxFailed, AVERROR_EOF},
    {"shut_down", seen(AVERROR_EXIT, 0, {kInterrupted}), ReadMeans::kAbort, AVERROR_EXIT},
    {"timed_out", seen(kTimedOut), ReadMeans::kTimeOut, kTimedOut},
    {"timed_out_at_the_bytes_end", seen(kTimedOut, 0, {kEof}), ReadMeans::kEnd, 0},
    {"damaged", seen(AVERROR_INVALIDDATA, 0, {kSilent}), ReadMeans::kDemuxFailed, AVERROR_INVALIDDATA},
    {"damaged_by_a_cut_connection", seen(AVERROR_INVALIDDATA, kReset), ReadMeans::kInputFailed, kReset},
    {"damaged_by_a_silent_connection", seen(AVERROR_INVALIDDATA, kReset, {kSilent}), ReadMeans::kTimeOut, kTimedOut},
    {"damaged_by_a_timed_out_connection", seen(AVERROR_INVALIDDATA, kTimedOut), ReadMeans::kTimeOut, kTimedOut},
};

class ReadOutcomeTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadOutcomeTest, LandsOnItsRow) {
  const ReadCase &c = GetParam();
  const size_t row = read_row(c.seen);
  EXPECT_EQ(int(kReadRows[row].means), int(c.means)) << "row " << row;
  EXPECT_EQ(read_error(read_means(c.seen), c.seen), c.error) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadOutcomeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReadCase> &i) { return std::string(i.param.name); });

// A row no read lands on is shadowed by one above it (or its case is missing here).
TEST(ReadOutcome, EveryRowIsSomeReadsFirstFit) {
  std::set<size_t> used;
  for (const ReadCase &c : kCases) used.insert(read_row(c.seen));
  for (size_t row = 0; row < std::size(kReadRows); row++) EXPECT_EQ(used.count(row), 1u) << "row " << row;
}

}  // namespace
}  // namespace dax::ff
