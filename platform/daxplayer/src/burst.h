// Bursts: threads of the core's own that post messages as fast as they can.
#pragma once

#include <cstdint>

#include "player.h"

namespace dax {

// The caller holds a reference to mp; the burst takes one of its own.
void burst_start(TavMediaPlayer *mp, uint32_t count);
void burst_join_all();

}  // namespace dax
