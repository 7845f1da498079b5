/* The players of a script environment end with it: a worker thread that ends while its
 * player plays would otherwise leave it playing for nobody, holding the core's one-player
 * place for the rest of the process. Script threads call in; each environment's clean-up
 * hook runs on its own script thread. */
#ifndef OHOS_DAVAROZOD_NAPI_ENV_PLAYERS_H
#define OHOS_DAVAROZOD_NAPI_ENV_PLAYERS_H

#include <node_api.h>

/* Makes env's end retire every player set up for it (a proxy's set-up with env as its
 * owner), adding env's clean-up hook on first use; false when the engine refuses one. */
bool retirePlayersWithEnv(napi_env env);

#endif
