// Every live player, in creation order, with the process totals and the settings that
// shape new players.
#pragma once

#include <cstdint>
#include <vector>

#include "player.h"

namespace dax {

// Assigns the player's id (1, 2, ...).
int registry_next_id();
void registry_add(TavMediaPlayer *mp);
void registry_remove(TavMediaPlayer *mp);
// A reference to mp if it is live, else null. The caller gives it back with dec_ref.
TavMediaPlayer *registry_acquire(TavMediaPlayer *mp);
std::vector<TavMediaPlayer *> registry_players();
int registry_ref_count(TavMediaPlayer *mp);

// The process-wide place of the one player whose events the one listener carries. A
// claim succeeds when no other live player holds the place (also when mp already holds
// it) and fails for a player that is not live or has been shut down.
bool registry_claim(TavMediaPlayer *mp);
// Gives the place up if mp holds it.
void registry_unclaim(TavMediaPlayer *mp);
bool registry_holds_claim(TavMediaPlayer *mp);
// Gives the place up for good: a shut-down player cannot claim again.
void registry_close_claim(TavMediaPlayer *mp);

uint64_t registry_created_total();
uint64_t registry_destroyed_total();

// True when this create must fail (consumes one of the pending failures).
bool registry_take_create_failure();
void registry_fail_next_create(int n);

EngineKind registry_default_engine();
void registry_set_default_engine(EngineKind kind);

// Drops the settings and frees the place; live players stay.
void registry_reset_settings();

}  // namespace dax
