#include "fake_player.h"

#include <cstring>
#include <thread>

namespace dax::test {

FakePlayer::FakePlayer(uint32_t width, uint32_t height) : w_(width), h_(height), rgba_(size_t(width) * height * 4) {}

void FakePlayer::post(int what, int arg1, int arg2, const char *) {
  std::lock_guard<std::mutex> lk(mu_);
  msgs_.push_back({what, arg1, arg2});
  cv_.notify_all();
}

int FakePlayer::draw_frame(const uint8_t *rgba, size_t stride, uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lk(mu_);
  if (width != w_ || height != h_ || stride < size_t(width) * 4) return -1;
  for (uint32_t y = 0; y < height; y++)
    std::memcpy(&rgba_[size_t(y) * width * 4], rgba + y * stride, size_t(width) * 4);
  frames_++;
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
  rgba_.assign(size_t(width) * height * 4, 0);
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

std::vector<uint8_t> FakePlayer::pixel(uint32_t x, uint32_t y) const {
  std::lock_guard<std::mutex> lk(mu_);
  if (x >= w_ || y >= h_) return {};
  const uint8_t *p = &rgba_[(size_t(y) * w_ + x) * 4];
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
    if (player.count(200) > 0) return true;
    if (player.count(100) > 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

std::string media(const char *name) { return std::string(DAX_MEDIA_DIR) + "/" + name; }

bool eventually(const std::function<bool()> &pred, std::chrono::milliseconds timeout) {
  auto give_up = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace dax::test
