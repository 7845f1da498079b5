/*
 * Test side of the log stand-in: every __ohos_log_print call becomes one record in a
 * bounded, thread-safe capture. When the capture is full the oldest records go first and
 * are counted in `dropped`.
 *
 * Setting OHOS_LOG_STDERR=1 in the environment echoes every record to stderr.
 */
#ifndef PLATFORM_HILOG_LOG_CAPTURE_H
#define PLATFORM_HILOG_LOG_CAPTURE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  OHOS_LOG_MODE_CAPTURE = 0, /* default: format and keep every record */
  OHOS_LOG_MODE_DROP = 1     /* return at once, formatting nothing (benchmarks) */
} ohos_log_mode;

void ohos_log_set_mode(ohos_log_mode mode);
ohos_log_mode ohos_log_get_mode(void);

/* Records kept at most; older ones are discarded first. Clears the capture. */
void ohos_log_set_capacity(size_t records);

void ohos_log_clear(void);
/* Records currently held. */
size_t ohos_log_count(void);
/* Records written since the last clear, including those discarded for space. */
uint64_t ohos_log_total(void);

/*
 * Copies record `index` (0 = oldest held). Returns 0 on success, -1 when out of range.
 * `text` receives at most `text_size` - 1 bytes and a NUL; `text_len`, when not null,
 * the full length. `tag` receives at most `tag_size` - 1 bytes and a NUL.
 */
int ohos_log_get(size_t index, int *prio, char *tag, size_t tag_size, char *text, size_t text_size, size_t *text_len);

#ifdef __cplusplus
}
#endif

#endif
