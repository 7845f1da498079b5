/* The bare add-on's methods: the same arguments and results as the module's script
 * methods, with nothing behind them (bare) or with only what the module's contract makes
 * them do (floor). Script thread only. */
#ifndef BENCH_BARE_METHODS_H
#define BENCH_BARE_METHODS_H

#include <node_api.h>

/* Defines on exports the bare isPlaying, getCurrentPosition, seekTo, setMetaText and
 * getMediaMeta, and the floors floorIsPlaying, floorGetCurrentPosition, floorSeekTo,
 * floorGetMediaMeta, the same with the core calls floorCoreIsPlaying,
 * floorCoreGetCurrentPosition, floorCoreSeekTo (methods for a receiver that carries an
 * XComponent), and setFloorPlayer(player id), the player they query. */
napi_status bare_define_methods(napi_env env, napi_value exports);

#endif
