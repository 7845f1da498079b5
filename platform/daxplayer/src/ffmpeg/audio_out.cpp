// The engine's audio: libswresample into the audio output, and the media clock read back
// from the output's played position. The engine's thread only.
#include "ffmpeg/audio_out.h"

#include "ffmpeg/clock.h"

#include <algorithm>
#include <cmath>

namespace dax::ff {

namespace {

// Nanoseconds `frames` frames take to render at `speed`; a clockless stream takes frames
// as they come, so a short nap does.
AudioOut::Nanos render_time(double frames, float speed) {
  if (frames <= 0) return AudioOut::Nanos(0);
  if (!paced(speed)) return std::chrono::milliseconds(1);
  return PaceClock::wait_of(frames * 1000.0 / (AudioOut::kRate * double(speed)));
}

}  // namespace

AudioOut::~AudioOut() { close(); }

void AudioOut::close() {
  dax_audio_close(out_);
  out_ = nullptr;
  swr_free(&swr_);
  av_channel_layout_uninit(&in_layout_);
  std::vector<int16_t>().swap(pending_);
  std::vector<int16_t>().swap(scratch_);
  pending_pos_ = 0;
  anchored_ = false;
  anchor_pending_ = true;
  play_ = started_ = ended_ = false;
}

int AudioOut::open() {
  if (out_ != nullptr) return 0;
  DaxAudioConfig c{};
  c.format = DAX_AUDIO_S16;
  c.rate = kRate;
  c.channels = kChannels;
  c.queue_frames = kQueueFrames;
  out_ = dax_audio_open(&c);
  if (out_ == nullptr) return AVERROR(ENOMEM);
  (void)dax_audio_set_speed(out_, speed_);
  (void)dax_audio_set_volume(out_, left_, right_);
  return 0;
}

int AudioOut::convert(const AVFrame *frame, int64_t pts_ms) {
  if (out_ == nullptr) return AVERROR(EINVAL);
  bool same = swr_ != nullptr && frame->sample_rate == in_rate_ && frame->format == in_format_ &&
              av_channel_layout_compare(&frame->ch_layout, &in_layout_) == 0;
  if (!same) {
    swr_free(&swr_);
    av_channel_layout_uninit(&in_layout_);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // FFmpeg 5.1 takes the layouts as non-const; it only reads them.
    int r =
        swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_S16, kRate, const_cast<AVChannelLayout *>(&frame->ch_layout),
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    if (r < 0) return r;
    if ((r = swr_init(swr_)) < 0 || (r = av_channel_layout_copy(&in_layout_, &frame->ch_layout)) < 0) {
      swr_free(&swr_);
      return r;
    }
    in_rate_ = frame->sample_rate;
    in_format_ = frame->format;
  }
  int cap = swr_get_out_samples(swr_, frame->nb_samples);
  if (cap < 0) return cap;
  scratch_.resize(size_t(cap) * kChannels);
  uint8_t *dst[1] = {reinterpret_cast<uint8_t *>(scratch_.data())};
  int n = swr_convert(swr_, dst, cap, const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
  if (n < 0) return n;
  if (anchor_pending_) {
    DaxAudioState s = state();
    anchor_index_ = s.written - s.flushed + pending_frames();
    anchor_ms_ = double(pts_ms);
    anchored_ = true;
    anchor_pending_ = false;
  }
  if (pending_pos_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(pending_pos_ * kChannels));
    pending_pos_ = 0;
  }
  pending_.insert(pending_.end(), scratch_.begin(), scratch_.begin() + std::ptrdiff_t(size_t(n) * kChannels));
  return 0;
}

bool AudioOut::write() {
  if (out_ == nullptr) {
    pending_.clear();
    pending_pos_ = 0;
    return true;
  }
  size_t want = pending_frames();
  if (want > 0) {
    long n = dax_audio_write(out_, pending_.data() + pending_pos_ * kChannels, want);
    if (n > 0) {
      pending_pos_ += size_t(n);
      ended_ = false;  // a write takes the end back
    }
  }
  start_when_filled();
  if (pending_frames() == 0) {
    pending_.clear();
    pending_pos_ = 0;
    return true;
  }
  return false;
}

AudioOut::Nanos AudioOut::time_to_room(size_t more) const {
  DaxAudioState s = state();
  // More than the stream holds never finds room at once: it goes in parts once the stream
  // is empty, so waiting for that much is waiting for an empty stream.
  double wanted = std::min(double(pending_frames() + more), double(kQueueFrames));
  return render_time(wanted - double(s.room), s.speed);
}

AudioOut::Nanos AudioOut::time_to_drain() const {
  DaxAudioState s = state();
  return render_time(double(s.queued) + double(pending_frames()), s.speed);
}

bool AudioOut::drained() const { return pending_frames() == 0 && state().queued == 0; }

void AudioOut::play(bool on) {
  play_ = on;
  if (out_ == nullptr) return;
  if (on) {
    start_when_filled();
  } else if (started_) {
    (void)dax_audio_pause(out_);
    started_ = false;
  }
}

void AudioOut::start_when_filled() {
  if (out_ == nullptr || !play_ || started_) return;
  DaxAudioState s = state();
  if (s.queued < dax_audio_period_frames(out_) && !ended_) return;
  started_ = dax_audio_start(out_) == 0;
}

void AudioOut::end_of_stream() {
  if (out_ == nullptr) return;
  (void)dax_audio_drain(out_);
  ended_ = true;
  start_when_filled();
}

void AudioOut::flush() {
  pending_.clear();
  pending_pos_ = 0;
  swr_free(&swr_);  // its delayed samples belong to the media before the jump
  ended_ = false;
  if (out_ != nullptr) (void)dax_audio_flush(out_);
  // Playing on, the emptied stream waits for a period again before it renders.
  if (out_ != nullptr && started_) {
    (void)dax_audio_pause(out_);
    started_ = false;
  }
  anchored_ = false;
  anchor_pending_ = true;
}

void AudioOut::set_speed(float speed) {
  if (speed == speed_) return;
  speed_ = speed;
  if (out_ != nullptr) (void)dax_audio_set_speed(out_, speed);
}

void AudioOut::set_volume(float left, float right) {
  if (left == left_ && right == right_) return;
  left_ = left;
  right_ = right;
  if (out_ != nullptr) (void)dax_audio_set_volume(out_, left, right);
}

bool AudioOut::clock_ms(double *ms) const {
  if (!in_stretch()) return false;
  DaxAudioState s = state();
  double index = double(s.played);
  if (s.started && paced(s.speed)) {
    // Past the frame last rendered, only frames still queued can be heard: a stream run
    // dry (the writer behind, or the end) holds the clock where its audio stopped.
    double since = double(dax_audio_now_ns() - s.played_ns);
    index += std::min(since * kRate * double(s.speed) / 1e9, double(s.queued));
  }
  *ms = anchor_ms_ + (index - double(anchor_index_)) * 1000.0 / kRate;
  return true;
}

bool AudioOut::ran_dry(double *end_ms, int64_t *at_ns) const {
  if (!in_stretch() || pending_frames() > 0) return false;
  DaxAudioState s = state();
  if (s.queued > 0) return false;
  *end_ms = anchor_ms_ + (double(s.played) - double(anchor_index_)) * 1000.0 / kRate;
  *at_ns = s.played_ns;
  return true;
}

bool AudioOut::converted_end_ms(double *ms) const {
  if (!in_stretch()) return false;
  DaxAudioState s = state();
  double index = double(s.written - s.flushed + pending_frames());
  *ms = anchor_ms_ + (index - double(anchor_index_)) * 1000.0 / kRate;
  return true;
}

DaxAudioState AudioOut::state() const {
  DaxAudioState s{};
  if (out_ != nullptr) (void)dax_audio_get_state(out_, &s);
  return s;
}

}  // namespace dax::ff
