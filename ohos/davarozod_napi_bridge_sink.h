/* The event sink's function type: what the proxy stores and every message loop calls,
 * and what the bridge provides. Called on a core message thread. */
#ifndef OHOS_DAVAROZOD_NAPI_BRIDGE_SINK_H
#define OHOS_DAVAROZOD_NAPI_BRIDGE_SINK_H

#include <stdint.h>

/* `obj` is the caller's and valid only during the call. */
typedef void (*post_event_fn)(void *weak_this, int32_t what, int32_t arg1, int32_t arg2, char *obj);

#endif
