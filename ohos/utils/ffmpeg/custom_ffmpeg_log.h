/*
 * Redirection of FFmpeg's log into the platform log: one platform line per FFmpeg log
 * call, headed "[FFmpeg] " and the names and addresses of the logging context and its
 * parent.
 */
#ifndef OHOS_UTILS_FFMPEG_CUSTOM_FFMPEG_LOG_H
#define OHOS_UTILS_FFMPEG_CUSTOM_FFMPEG_LOG_H

#include <stdarg.h>

#include "utils/dax_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Raises FFmpeg's log level to debug and installs av_log_callback, process-wide and for
 * good. Calling it again changes nothing. */
DAX_SUPPORT_EXPORT void open_custom_ffmpeg_log_print(void);

/* FFmpeg's log callback. Safe for concurrent callers. */
DAX_SUPPORT_EXPORT void av_log_callback(void *ptr, int level, const char *fmt, va_list vl);

#ifdef __cplusplus
}
#endif

#endif
