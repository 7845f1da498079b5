// Temporary: registers nothing until the event bridge lands.
#include "davarozod_napi.h"
#include "utils/ohoslog/ohos_log.h"

napi_value DAVArozodNapi::setMessageListener(napi_env env, napi_callback_info info) {
  (void)env;
  (void)info;
  LOGI("napi-->msg----setMessageListener");
  return nullptr;
}
