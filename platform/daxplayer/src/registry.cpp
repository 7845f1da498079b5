// The core's player registry and test settings: live players with their counts, the
// place of the one active player, the create-failure switch and the engine new players
// get. Any thread: every field is locked or atomic.
#include "registry.h"

#include <algorithm>
#include <mutex>

namespace dax {
namespace {

struct Registry {
  std::mutex lock;  // guards players, claim_holder, closed_claims and created/destroyed
  std::vector<TavMediaPlayer *> players;
  // The player holding the place, or null; always a live one (removal frees it).
  TavMediaPlayer *claim_holder = nullptr;
  // Live players that were shut down and may no longer claim.
  std::vector<TavMediaPlayer *> closed_claims;
  uint64_t created = 0;
  uint64_t destroyed = 0;
};

Registry &registry() {
  static Registry *r = new Registry();  // never destroyed: players may outlive exit
  return *r;
}

std::atomic<int> g_next_id{1};
std::atomic<int> g_fail_creates{0};
// An application script plays without knowing the core's test options: new players get
// the engine that really plays, and tests that script the core ask for the other one.
constexpr EngineKind kDefaultEngine = EngineKind::kFfmpeg;
std::atomic<EngineKind> g_default_engine{kDefaultEngine};

}  // namespace

int registry_next_id() { return g_next_id.fetch_add(1); }

void registry_add(TavMediaPlayer *mp) {
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.lock);
  r.players.push_back(mp);
  r.created++;
}

void registry_remove(TavMediaPlayer *mp) {
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.lock);
  auto it = std::find(r.players.begin(), r.players.end(), mp);
  if (it == r.players.end()) return;
  r.players.erase(it);
  if (r.claim_holder == mp) r.claim_holder = nullptr;
  r.closed_claims.erase(std::remove(r.closed_claims.begin(), r.closed_claims.end(), mp), r.closed_claims.end());
  r.destroyed++;
}

bool registry_claim(TavMediaPlayer *mp) {
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.lock);
  auto live = [&](const std::vector<TavMediaPlayer *> &v) { return std::find(v.begin(), v.end(), mp) != v.end(); };
  if (!live(r.players) || live(r.closed_claims)) return false;
  if (r.claim_holder != nullptr && r.claim_holder != mp) return false;
  r.claim_holder = mp;
  return true;
}

void registry_unclaim(TavMediaPlayer *mp) {
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.lock);
  if (r.claim_holder == mp) r.claim_holder = nullptr;
}

bool registry_holds_claim(TavMediaPlayer *mp) {
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.lock);
  return mp != nullptr && r.claim_holder == mp;
}

void registry_close_claim(TavMediaPlayer *mp) {
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.lock);
  if (r.claim_holder == mp) r.claim_holder = nullptr;
  if (std::find(r.players.begin(), r.players.end(), mp) == r.players.end()) return;
  if (std::find(r.closed_claims.begin(), r.closed_claims.end(), mp) == r.closed_claims.end())
    r.closed_claims.push_back(mp);
}

TavMediaPlayer *registry_acquire(TavMediaPlayer *mp) {
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.lock);
  if (std::find(r.players.begin(), r.players.end(), mp) == r.players.end()) return nullptr;
  // A player whose count already reached 0 is on its way out.
  int n = mp->refs.load();
  while (n > 0 && !mp->refs.compare_exchange_weak(n, n + 1)) {
  }
  return n > 0 ? mp : nullptr;
}

std::vector<TavMediaPlayer *> registry_players() {
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.lock);
  return r.players;
}

int registry_ref_count(TavMediaPlayer *mp) {
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.lock);
  if (std::find(r.players.begin(), r.players.end(), mp) == r.players.end()) return 0;
  return mp->refs.load();
}

uint64_t registry_created_total() {
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.lock);
  return r.created;
}

uint64_t registry_destroyed_total() {
  Registry &r = registry();
  std::lock_guard<std::mutex> lk(r.lock);
  return r.destroyed;
}

bool registry_take_create_failure() {
  int n = g_fail_creates.load();
  while (n > 0 && !g_fail_creates.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0;
}

void registry_fail_next_create(int n) { g_fail_creates.store(n > 0 ? n : 0); }

EngineKind registry_default_engine() { return g_default_engine.load(); }
void registry_set_default_engine(EngineKind kind) { g_default_engine.store(kind); }

void registry_reset_settings() {
  {
    // A test that left a player behind must not keep the next one from claiming.
    Registry &r = registry();
    std::lock_guard<std::mutex> lk(r.lock);
    r.claim_holder = nullptr;
  }
  g_fail_creates.store(0);
  g_default_engine.store(kDefaultEngine);
}

}  // namespace dax
