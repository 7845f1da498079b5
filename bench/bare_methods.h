/* The bare add-on's methods: the same arguments and results as the module's script
 * methods, with nothing behind them. */
#ifndef BENCH_BARE_METHODS_H
#define BENCH_BARE_METHODS_H

#include <node_api.h>

/* Defines isPlaying, getCurrentPosition, seekTo, setMetaText and getMediaMeta on exports. */
napi_status bare_define_methods(napi_env env, napi_value exports);

#endif
