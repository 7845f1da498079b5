// The reset of the stand-in core for tests that script its answers: the core's own reset
// brings back the engine that really plays, so these tests ask for the scripted one again.
// Script thread of the test only; call it where no player is being created.
#ifndef DAX_TEST_SCRIPTED_CORE_H
#define DAX_TEST_SCRIPTED_CORE_H

#include "daxplayer_control.h"

inline void scripted_core_reset() {
  daxctl_reset();
  (void)daxctl_set_default_engine("scripted");
}

#endif
