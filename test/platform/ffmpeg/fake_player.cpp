/*
 * Stands in for a player so that a test can watch an engine and stop it at a known step. post()
 * appends to msgs_ and draw_picture() hands pictures to the window; either then parks the engine's
 * thread on cv_ if a matching hold was armed beforehand. The test learns of this through
 * wait_for_held(), inspects the player, and lets the thread go with release(). Rig ties a player
 * to an engine and drives it up to prepared.
 */
#include "fake_player.h"
#include "messages.h"

#include <cstring>
#include <thread>

namespace dax::test {

FakePlayer::FakePlayer(uint32_t width, uint32_t height)
    : w_(width), h_(height), window_(native_window_create(width, height)) {}

FakePlayer::~FakePlayer() {
  dax_audio_release(audio_);
  native_window_destroy(window_);
}

void FakePlayer::watch_audio(uint32_t id) {
  std::lock_guard<std::mutex> lk(mu_);
  dax_audio_release(audio_);
  audio_ = dax_audio_find(id);
}

std::vector<uint64_t> FakePlayer::audio_played_at_draws() const {
  std::lock_guard<std::mutex> lk(mu_);
  return played_at_draws_;
}

void FakePlayer::post(int what, int arg1, int arg2, const char *text) {
  std::unique_lock<std::mutex> lk(mu_);
  // The probe runs with mu_ held, so it must not call the player's locking methods: std::mutex is
  // not recursive and the thread would block on itself.
  msgs_.push_back({what, arg1, arg2, text != nullptr ? text : "", probe_ ? probe_() : -1});
  cv_.notify_all();
  if (hold_what_ == 0 || what != hold_what_) return;
  // Disarmed before parking, which makes the hold fire once: a second post of the same code passes
  // straight through.
  hold_what_ = 0;
  holding_ = true;
  cv_.notify_all();
  // Waiting gives up mu_, so the test thread can read messages and call release() while this
  // thread stands here.
  cv_.wait(lk, [&] { return !holding_; });
}

void FakePlayer::probe_position(std::function<int64_t()> probe) {
  std::lock_guard<std::mutex> lk(mu_);
  probe_ = std::move(probe);
}

void FakePlayer::hold_at(int what) {
  std::lock_guard<std::mutex> lk(mu_);
  hold_what_ = what;
}

void FakePlayer::hold_at_picture(uint64_t n) {
  std::lock_guard<std::mutex> lk(mu_);
  hold_picture_ = n;
}

bool FakePlayer::wait_for_held(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, timeout, [&] { return holding_; });
}

void FakePlayer::release() {
  std::lock_guard<std::mutex> lk(mu_);
  // Armed holds are cleared too, so a release() that comes before the engine reaches its step
  // cancels the hold.
  hold_what_ = 0;
  hold_picture_ = 0;
  holding_ = false;
  cv_.notify_all();
}

int FakePlayer::draw_picture(const NativeWindowBuffer &picture, void (*release)(void *opaque), void *opaque) {
  std::unique_lock<std::mutex> lk(mu_);
  if (w_ == 0 || h_ == 0) {
    if (release != nullptr) release(opaque);
    return -1;
  }
  int r = release == nullptr ? native_window_post_buffer(window_, &picture)
                             : native_window_post_counted(window_, &picture, release, opaque);
  if (r != 0) return -1;
  frames_++;
  last_ = picture;
  for (int i = 0; i < 3; i++) last_.planes[i] = nullptr;
  // Entry i belongs to picture i only if watch_audio() came before the first picture and each
  // state read succeeded.
  if (audio_ != nullptr) {
    DaxAudioState s{};
    if (dax_audio_get_state(audio_, &s) == 0) played_at_draws_.push_back(s.played);
  }
  // frames_ counts posted pictures only and is compared for equality: a hold armed for picture 3
  // once 3 are drawn never fires.
  if (hold_picture_ != 0 && frames_ == hold_picture_) {
    hold_picture_ = 0;
    holding_ = true;
    cv_.notify_all();
    cv_.wait(lk, [&] { return !holding_; });
  }
  return 0;
}

void FakePlayer::surface_size(uint32_t *width, uint32_t *height) {
  std::lock_guard<std::mutex> lk(mu_);
  *width = w_;
  *height = h_;
}

void FakePlayer::set_surface(uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lk(mu_);
  w_ = width;
  h_ = height;
  native_window_resize(window_, width, height);
}

std::vector<Msg> FakePlayer::messages() const {
  std::lock_guard<std::mutex> lk(mu_);
  return msgs_;
}

std::vector<int> FakePlayer::codes() const {
  std::vector<int> out;
  for (const Msg &m : messages()) out.push_back(m.what);
  return out;
}

int FakePlayer::count(int what) const {
  int n = 0;
  for (const Msg &m : messages()) n += m.what == what;
  return n;
}

bool FakePlayer::wait_for(int what, int n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lk(mu_);
  // Messages posted before the call count too. The loop reads msgs_ itself because count() would
  // lock mu_ again.
  return cv_.wait_for(lk, timeout, [&] {
    int seen = 0;
    for (const Msg &m : msgs_) seen += m.what == what;
    return seen >= n;
  });
}

uint64_t FakePlayer::frames_drawn() const {
  std::lock_guard<std::mutex> lk(mu_);
  return frames_;
}

NativeWindowBuffer FakePlayer::last_picture() const {
  std::lock_guard<std::mutex> lk(mu_);
  return last_;
}

std::vector<uint8_t> FakePlayer::pixels() const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<uint8_t> px(size_t(w_) * h_ * 4);
  if (!px.empty() && native_window_read_pixels(window_, px.data(), px.size()) != 0) px.clear();
  return px;
}

std::vector<uint8_t> FakePlayer::pixel(uint32_t x, uint32_t y) const {
  std::vector<uint8_t> px = pixels();
  const uint32_t w = width(), h = height();
  // The three calls above lock separately, so a resize between them is caught here before
  // indexing. In a window 64 wide, (3, 2) starts at byte (2 * 64 + 3) * 4 = 524.
  if (x >= w || y >= h || px.size() != size_t(w) * h * 4) return {};
  const uint8_t *p = &px[(size_t(y) * w + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

uint32_t FakePlayer::width() const {
  std::lock_guard<std::mutex> lk(mu_);
  return w_;
}

uint32_t FakePlayer::height() const {
  std::lock_guard<std::mutex> lk(mu_);
  return h_;
}

Rig::Rig(uint32_t width, uint32_t height) : player(width, height), engine(make_ffmpeg_engine(player)) {}

Rig::~Rig() { engine.reset(); }

bool Rig::prepare(const std::string &url) {
  engine->set_data_source(url.c_str());
  engine->prepare_async();
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    if (player.count(kPrepared) > 0) return true;
    if (player.count(kError) > 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

std::string media(const char *name) { return std::string(DAX_MEDIA_DIR) + "/" + name; }

bool eventually(const std::function<bool()> &pred, std::chrono::milliseconds timeout) {
  auto give_up = std::chrono::steady_clock::now() + timeout;
  // The predicate is tested before the clock, so it runs at least once and a success during the
  // last sleep still counts.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace dax::test
