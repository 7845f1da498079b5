/* The platform log, as the device offers it to native code. */
#ifndef PLATFORM_HILOG_LOG_H
#define PLATFORM_HILOG_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes one log record. Returns the number of bytes of the formatted text, or -1. */
int __ohos_log_print(int prio, const char *tag, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif
