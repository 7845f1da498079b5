// The subtitles of one playback: a track per text subtitle stream of the input and per
// external file added, their cues, which track shows, and the timed-text messages that
// tell the player what shows as the position moves (daxplayer_msg.h states their text).
//
// Every text subtitle stream's packets are decoded as the input is read (they are small),
// so a switch of track shows the new track's cue at once and a seek back finds its cues
// again. A seek forward into a cue that began before the key frame it lands on needs that
// cue's packet, which MP4's demuxer reads again there but Matroska's only at times (not in
// WebM): a local file's subtitle streams are therefore also read whole, on the loader's
// thread. A network source's shows such a cue only where its demuxer reads it again.
//
// Threads: open, take, show and close run on the engine's thread; request, add_file and
// the queries on script threads; external files load on a thread of the subtitles' own,
// started at open and joined at close. The tracks, their cues, the files waiting and what
// shows are under mu_; the stream counts and the selection are atomics as well, for the
// queries.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../engine.h"
#include "ffmpeg/cues.h"
#include "ffmpeg/input.h"
#include "ffmpeg/options.h"

namespace dax::ff {

class Subtitles final : public PacketSink {
 public:
  // `abort` is polled while a file loads; `wake` has the engine's thread take a selection
  // made off it (an added file's).
  Subtitles(PlayerServices &player, const std::atomic<bool> *abort, std::function<void()> wake);
  Subtitles(const Subtitles &) = delete;
  Subtitles &operator=(const Subtitles &) = delete;
  ~Subtitles() override { close(); }

  // --- the engine's thread ---
  // Once the input's streams are known: a decoder per text subtitle stream, the first one
  // marked default selected, and the loader started with the files added so far. Times
  // count from `start_us` of the input; files open with FFmpeg's input `options`.
  // A local file's text subtitle streams are also read whole on the loader's thread, so
  // that a seek shows the cue it lands in whatever the demuxer re-reads there.
  void open(const std::string &url, const AVFormatContext *fmt, int64_t start_us, const Options &options);
  // A packet of a stream no lane plays: a subtitle stream's becomes cues.
  void take(const AVPacket *pkt) override;
  // Takes the selection asked for and posts what shows at `position_ms` where it changed.
  void show(int64_t position_ms);
  // Joins the loader and frees the decoders; the tracks' descriptions stay for the queries.
  void close();

  // --- any thread ---
  // Asks for subtitle track `stream` to show in place of the one showing, or for none
  // (only if `stream` is the one asked for last). 0, AVERROR(EINVAL) before open,
  // AVERROR_STREAM_NOT_FOUND past the last track, AVERROR(ENOSYS) for a stream that is not
  // a subtitle of text (pictures, another type).
  int request(int stream, bool selected);
  // Loads an external file as a track of its own once opened (in order of adding), which
  // then shows; posts its outcome under the serial it gets here (1 for the first).
  void add_file(std::string url);
  // The track that shows, -1 for none.
  int selected() const { return selected_.load(); }
  // Tracks of added files (numbered after the input's streams) and their descriptions;
  // false past the last.
  int external_count() const { return external_count_.load(); }
  bool external_info(int index, int64_t *language, int64_t *codec) const;

 private:
  struct Track {
    int stream = -1;
    int64_t language = 0, codec = 0;
    CueDecoder decoder;  // embedded streams only
    CueList cues;
  };
  struct Job {
    int serial;  // 0: the input's own subtitle streams, read whole
    std::string url;
  };

  void load_files();
  void load_file(const Job &job);
  void read_streams(const Job &job);
  Track *track_locked(int stream);

  PlayerServices &player_;
  const std::atomic<bool> *abort_;
  const std::function<void()> wake_;

  std::atomic<bool> closed_{false};    // stops the loader's reads, with abort_
  std::atomic<int> stream_count_{-1};  // the input's streams; -1 before open
  std::atomic<int> external_count_{0};
  std::atomic<int> requested_{-1};
  std::atomic<int> selected_{-1};

  mutable std::mutex mu_;
  std::condition_variable cv_;  // a file to load, or the close
  std::vector<std::unique_ptr<Track>> tracks_;
  std::deque<Job> jobs_;
  int next_serial_ = 1;
  bool closing_ = false;
  Options options_;
  int64_t start_us_ = 0;
  std::thread loader_;
  // What shows, as the last message told it: the cues' ids and their track.
  std::vector<uint64_t> shown_;
  int shown_stream_ = -1;
  int64_t shown_end_ms_ = 0;
  int64_t shown_at_ms_ = 0;           // the position show() last had
  std::vector<const Cue *> scratch_;  // show()'s, kept to spare an allocation a frame
};

}  // namespace dax::ff
