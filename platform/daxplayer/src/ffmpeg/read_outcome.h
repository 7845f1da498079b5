// What one read of the input means for the read-ahead (ffmpeg/reader.h): a packet, a read
// to ask again, the end of the input, or reading done with an error, and which. The
// demuxer's return alone does not tell: a connection cut and not resumed shows as the end
// of the media or as damaged data, a silent source as any error, a segment that failed
// as a skip or an end. One table decides, read from the top, the first row that fits.
//
// Threads: none of its own, no state; the reader's thread asks it after each read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ffmpeg/av.h"

namespace dax::ff {

// What is seen of one read (av_read_frame) once it returned.
struct ReadSeen {
  int r = 0;                 // what the demuxer returned
  int io = 0;                // the input's own error (its AVIOContext's), 0 for none
  bool eof = false;          // the input's bytes reached their end (avio_feof)
  bool interrupted = false;  // the playback is being shut down
  bool gave_up = false;      // the read was given up, silent past the silence limit
  int failed = 0;            // a source of the input failed with this (0: none)
  bool resumed = false;      // ... and the demuxer reads on from past it (asked only when r is no error)
  bool silent = false;       // the read waited the read time-out or longer
};

// The facts of a read that the rows ask about, one bit each.
struct ReadFact {
  enum : uint16_t {
    kGot = 1 << 0,           // a packet came (r is 0 or more)
    kAgain = 1 << 1,         // nothing yet: AVERROR(EAGAIN)
    kLost = 1 << 2,          // any other error
    kReadTimedOut = 1 << 3,  // ... AVERROR(ETIMEDOUT) itself
    kAtEnd = 1 << 4,         // AVERROR_EOF, or the bytes' end, with no input error but the end
    kIoFailed = 1 << 5,      // an input error other than its end (AVERROR_EOF) or an abort (AVERROR_EXIT)
    kIoTimedOut = 1 << 6,    // ... AVERROR(ETIMEDOUT) itself
    kSilent = 1 << 7,        // ReadSeen::silent
    kGaveUp = 1 << 8,        // ReadSeen::gave_up
    kSourceFailed = 1 << 9,  // ReadSeen::failed
    kResumed = 1 << 10,      // ReadSeen::resumed
    kInterrupted = 1 << 11,  // ReadSeen::interrupted
  };
};

enum class ReadMeans : uint8_t {
  kPacket,        // queue it
  kAgain,         // nothing to take: read again
  kEnd,           // the input ended (or failed with AVERROR(EIO) where one cut short fails)
  kAbort,         // shutdown: AVERROR_EXIT
  kTimeOut,       // AVERROR(ETIMEDOUT)
  kSourceFailed,  // the code of the source that failed
  kInputFailed,   // the input's own error
  kDemuxFailed,   // the demuxer's return
};

// A row fits a read that has every fact of `all` and none of `none`.
struct ReadRow {
  uint16_t all;
  uint16_t none;
  ReadMeans means;
};

inline constexpr ReadRow kReadRows[] = {
    // An input whose bytes stopped (a connection cut or silent past its reconnects) is done
    // even when the demuxer made a packet of what it had: reading on would only try the
    // dead connection again, a read time-out at a time.
    {ReadFact::kGaveUp, ReadFact::kInterrupted, ReadMeans::kTimeOut},
    // A source that failed (a segment not fetched, a seek's request refused) is done once
    // what the demuxer had before it is read, whatever the demuxer makes of the rest: a
    // skip to the next segment that opens, an end, damaged data.
    {ReadFact::kSourceFailed | ReadFact::kLost, ReadFact::kInterrupted, ReadMeans::kSourceFailed},
    {ReadFact::kSourceFailed | ReadFact::kResumed, ReadFact::kInterrupted, ReadMeans::kSourceFailed},
    // A packet made while the input's bytes failed: the input's error, a time-out when it
    // is one or the input stayed silent for the read time-out.
    {ReadFact::kGot | ReadFact::kIoTimedOut, ReadFact::kInterrupted, ReadMeans::kTimeOut},
    {ReadFact::kGot | ReadFact::kIoFailed | ReadFact::kSilent, ReadFact::kInterrupted, ReadMeans::kTimeOut},
    {ReadFact::kGot | ReadFact::kIoFailed, ReadFact::kInterrupted, ReadMeans::kInputFailed},
    {ReadFact::kGot, 0, ReadMeans::kPacket},
    {ReadFact::kAgain, 0, ReadMeans::kAgain},
    // The rest failed to read.
    {ReadFact::kLost | ReadFact::kInterrupted, 0, ReadMeans::kAbort},
    {ReadFact::kLost | ReadFact::kAtEnd, 0, ReadMeans::kEnd},
    // A read that timed out is a time-out; one with no input error (but its end or an
    // abort), the demuxer's code; any other, the input's own error (a connection cut and
    // not resumed is that, whatever the demuxer made of the missing bytes), a time-out when
    // it is one or the call waited for the input the read time-out all along (a silent
    // source shows as a long one).
    {ReadFact::kLost | ReadFact::kReadTimedOut, 0, ReadMeans::kTimeOut},
    {ReadFact::kLost, ReadFact::kIoFailed, ReadMeans::kDemuxFailed},
    {ReadFact::kLost | ReadFact::kIoTimedOut, 0, ReadMeans::kTimeOut},
    {ReadFact::kLost | ReadFact::kSilent, 0, ReadMeans::kTimeOut},
    {0, 0, ReadMeans::kInputFailed},
};

// The facts of `seen` (ReadFact bits).
uint16_t read_facts(const ReadSeen &seen);
// The index in kReadRows of the first row that fits `seen`.
size_t read_row(const ReadSeen &seen);
inline ReadMeans read_means(const ReadSeen &seen) { return kReadRows[read_row(seen)].means; }
// The error reading ends with where it `means` one, else 0 (AVERROR(EIO) for an input
// cut short is the reader's to tell).
int read_error(ReadMeans means, const ReadSeen &seen);

}  // namespace dax::ff
