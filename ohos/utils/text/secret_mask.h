/*
 * Where a text carries credentials that must not reach a log: the password of a url's
 * user-info and the value of an Authorization (or Proxy-Authorization) header. Callers
 * write the text with each span found replaced by "***". Pure functions over the caller's
 * text, any thread; no heap.
 */
#ifndef OHOS_UTILS_TEXT_SECRET_MASK_H
#define OHOS_UTILS_TEXT_SECRET_MASK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* DAX_SECRET_URL: the text is one url; only the password of its user-info is a secret.
 * DAX_SECRET_LINE: the text is a log line: every url in it (whose authority also ends at
 * white space), and the value of every Authorization header (one that starts the text or
 * a line, is quoted, or ends a longer name such as Proxy-Authorization) up to its line end
 * or closing quote. */
enum { DAX_SECRET_URL = 0, DAX_SECRET_LINE = 1 };

/* What "***" replaces: text[start, end). */
typedef struct {
  size_t start;
  size_t end;
} DaxSecretSpan;

#define DAX_SECRET_MASK "***"

/* Finds the first secret that starts at or after `from` in text[0, len). Returns 1 and
 * fills `span`, or 0 when there is none. Spans come out in order and never overlap, so a
 * caller goes on from span->end. */
int dax_secret_next(const char *text, size_t len, size_t from, int mode, DaxSecretSpan *span);

#ifdef __cplusplus
}
#endif

#endif
