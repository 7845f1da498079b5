// The subtitles of one playback; see ffmpeg/subtitles.h for who calls what on which thread.
#include "ffmpeg/subtitles.h"

#include <algorithm>
#include <utility>

#include "daxplayer_msg.h"
#include "daxplayer_props.h"
#include "ffmpeg/subtitle_file.h"
#include "ffmpeg/subtitle_text.h"

namespace dax::ff {

Subtitles::Subtitles(PlayerServices &player, const std::atomic<bool> *abort, std::function<void()> wake)
    : player_(player), abort_(abort), wake_(std::move(wake)) {}

void Subtitles::open(const std::string &url, const AVFormatContext *fmt, int64_t start_us, const Options &options) {
  std::lock_guard<std::mutex> lk(mu_);
  if (closing_ || stream_count_.load() >= 0) return;
  start_us_ = start_us;
  options_ = options;
  int chosen = -1;
  for (unsigned i = 0; i < fmt->nb_streams; i++) {
    const AVStream *st = fmt->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
    auto t = std::make_unique<Track>();
    // A stream of pictures, or one without a decoder, is listed but never shows.
    if (t->decoder.open(st->codecpar, st->time_base) < 0) continue;
    t->stream = int(i);
    if (chosen < 0 && (st->disposition & AV_DISPOSITION_DEFAULT)) chosen = int(i);
    tracks_.push_back(std::move(t));
  }
  if (!tracks_.empty() && is_local_url(url)) jobs_.push_front(Job{0, url});
  requested_.store(chosen);
  selected_.store(chosen);
  stream_count_.store(int(fmt->nb_streams));
  loader_ = std::thread([this] { load_files(); });
}

Subtitles::Track *Subtitles::track_locked(int stream) {
  for (auto &t : tracks_)
    if (t->stream == stream) return t.get();
  return nullptr;
}

void Subtitles::take(const AVPacket *pkt) {
  std::lock_guard<std::mutex> lk(mu_);
  Track *t = track_locked(pkt->stream_index);
  if (t == nullptr || !t->decoder.is_open()) return;
  // A full track keeps what is still to come.
  if (t->cues.size() >= CueList::kMaxCues || t->cues.bytes() >= CueList::kMaxBytes) t->cues.forget_before(shown_at_ms_);
  // A damaged packet shows nothing; the cues around it still do.
  (void)t->decoder.decode(pkt, start_us_, &t->cues);
}

void Subtitles::show(int64_t position_ms) {
  std::string msg;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (stream_count_.load() < 0) return;
    shown_at_ms_ = position_ms;
    const int stream = requested_.load();
    selected_.store(stream);  // the selection asked for is the one shown from here
    Track *t = stream >= 0 ? track_locked(stream) : nullptr;
    scratch_.clear();
    if (t != nullptr) t->cues.showing_at(position_ms, &scratch_);
    bool same = stream == shown_stream_ && scratch_.size() == shown_.size();
    for (size_t i = 0; same && i < scratch_.size(); i++) same = scratch_[i]->id == shown_[i];
    if (same) return;
    if (scratch_.empty() && shown_.empty()) {
      shown_stream_ = stream;
      return;  // nothing showed and nothing shows
    }
    if (scratch_.empty()) {
      // Ended: at its end when it ran out, else where a seek or a switch took it away.
      msg = cue_message(shown_stream_, std::min(position_ms, shown_end_ms_), 0, "");
    } else {
      // What shows together: from the latest start, until the first of them ends.
      int64_t start = 0, end = kCueOpenEnd;
      std::string text;
      for (const Cue *c : scratch_) {
        start = std::max(start, c->start_ms);
        end = std::min(end, c->end_ms);
        if (!text.empty()) text += '\n';
        text += c->text;
      }
      msg = cue_message(stream, start, end == kCueOpenEnd ? -1 : end - start, text);
      shown_end_ms_ = end;
    }
    shown_.clear();
    for (const Cue *c : scratch_) shown_.push_back(c->id);
    shown_stream_ = stream;
  }
  player_.post(kMsgTimedText, 0, 0, msg.c_str());
}

void Subtitles::close() {
  closed_.store(true);
  {
    std::lock_guard<std::mutex> lk(mu_);
    closing_ = true;
    cv_.notify_all();
  }
  if (loader_.joinable()) loader_.join();
  std::lock_guard<std::mutex> lk(mu_);
  jobs_.clear();
  for (auto &t : tracks_) {
    t->decoder = CueDecoder();
    t->cues = CueList();
  }
}

int Subtitles::request(int stream, bool selected) {
  const int count = stream_count_.load();
  if (count < 0 || stream < 0) return AVERROR(EINVAL);
  std::lock_guard<std::mutex> lk(mu_);
  if (track_locked(stream) == nullptr)
    return stream >= count + external_count_.load() ? AVERROR_STREAM_NOT_FOUND : AVERROR(ENOSYS);
  if (selected) {
    requested_.store(stream);
  } else {
    int expected = stream;
    (void)requested_.compare_exchange_strong(expected, -1);  // another asked for stays
  }
  return 0;
}

void Subtitles::add_file(std::string url) {
  std::lock_guard<std::mutex> lk(mu_);
  jobs_.push_back(Job{next_serial_++, std::move(url)});
  cv_.notify_all();
}

bool Subtitles::external_info(int index, int64_t *language, int64_t *codec) const {
  std::lock_guard<std::mutex> lk(mu_);
  const int stream = stream_count_.load() + index;
  for (const auto &t : tracks_) {
    if (index < 0 || t->stream != stream || stream < 0) continue;
    *language = t->language;
    *codec = t->codec;
    return true;
  }
  return false;
}

void Subtitles::load_files() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lk(mu_);
      cv_.wait(lk, [&] { return closing_ || !jobs_.empty(); });
      if (closing_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (job.serial == 0) {
      read_streams(job);
    } else {
      load_file(job);
    }
  }
}

// options_ and start_us_ are set once, before the loader's thread starts.
void Subtitles::read_streams(const Job &job) {
  std::vector<CueList> lists;
  // A file that cannot be read again keeps the cues the playing finds: nothing is lost.
  const StopFlags stop{abort_, &closed_};
  if (read_subtitle_streams(job.url, options_, &stop, start_us_, &lists) < 0) return;
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (auto &t : tracks_)
      if (t->stream >= 0 && size_t(t->stream) < lists.size()) t->cues.merge(std::move(lists[t->stream]));
  }
  wake_();  // what shows where playing stands may be among them
}

void Subtitles::load_file(const Job &job) {
  SubtitleFile file;
  const StopFlags stop{abort_, &closed_};
  int r = load_subtitle_file(job.url, options_, &stop, &file);
  int stream = -1;
  if (r >= 0) {
    std::lock_guard<std::mutex> lk(mu_);
    if (closing_) return;
    auto t = std::make_unique<Track>();
    t->stream = stream = stream_count_.load() + external_count_.load();
    t->language = file.language;
    t->codec = file.codec;
    t->cues = std::move(file.cues);
    tracks_.push_back(std::move(t));
    // An added file shows: chosen here, so that whoever sees the track finds it selected
    // (the count goes up last); the engine's thread posts its cue on its next turn.
    requested_.store(stream);
    selected_.store(stream);
    external_count_.fetch_add(1);
  }
  player_.post(kMsgTimedText, 0, 0,
               (r >= 0 ? added_message(job.serial, stream) : failed_message(job.serial, r)).c_str());
  if (r >= 0) wake_();
}

}  // namespace dax::ff
