/* The module's logging: every line goes to the platform log, priority 4, tag "davarozod". */
#ifndef OHOS_UTILS_OHOS_LOG_H
#define OHOS_UTILS_OHOS_LOG_H

#include <hilog/log.h>

#define OHOS_LOG_PRIORITY 4
#define OHOS_LOG_TAG "davarozod"

#define LOGI(...) __ohos_log_print(OHOS_LOG_PRIORITY, OHOS_LOG_TAG, __VA_ARGS__)

#endif
