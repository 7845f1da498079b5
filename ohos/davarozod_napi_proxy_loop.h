/* The core message thread's side of the proxy: the sink pointer and the thread function
 * handed to the core. Internal to the proxy's unit and its tests. */
#ifndef OHOS_DAVAROZOD_NAPI_PROXY_LOOP_H
#define OHOS_DAVAROZOD_NAPI_PROXY_LOOP_H

#include <atomic>

#include "davarozod.h"
#include "davarozod_napi_bridge_sink.h"

/* The module's one sink, shared by every proxy. Stored with release order on the script
 * thread, loaded with acquire order once per event on the message threads. */
extern std::atomic<post_event_fn> post_event;

/* The core's thread function: arg is the player's handle. Returns 0 once the player's
 * messages have ended. */
int message_loop(void *arg);
void message_loop_n(TavMediaPlayer *mp);

#endif
