/*
 * Where a text carries credentials that must not reach a log: the password of every url
 * in it, the values of the Authorization, Proxy-Authorization, Cookie and Set-Cookie
 * headers (any letter case), and the whole value of an option that is a credential
 * itself (the cookies of an HTTP input). Callers write the text with each span found
 * replaced by "***". Pure functions over the caller's text, any thread; no heap.
 *
 * A small static library of its own (dax_text), so that the module and the stand-in core,
 * which echoes its calls, mask by the same rules.
 */
#ifndef OHOS_UTILS_TEXT_SECRET_MASK_H
#define OHOS_UTILS_TEXT_SECRET_MASK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* DAX_SECRET_URL: the text is a url; the passwords of its user-info and of every url
 * nested in it (a query's "next=rtsp://u:p@h/") are secrets.
 * DAX_SECRET_LINE: the text is a log line or a list of headers: every url in it (whose
 * authority also ends at white space), and the value of every Authorization or Cookie
 * header (one that starts the text or a line, is quoted, or ends a longer name such as
 * Proxy-Authorization or Set-Cookie) up to its line end or closing quote; an
 * Authorization value keeps its scheme word ("Basic ***").
 * DAX_SECRET_WHOLE: the whole text is a secret (when it is not empty). */
enum { DAX_SECRET_URL = 0, DAX_SECRET_LINE = 1, DAX_SECRET_WHOLE = 2 };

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

/* The mode in which the value of the player option `name` is masked: DAX_SECRET_WHOLE
 * for an option that is a credential as a whole ("cookies"), DAX_SECRET_LINE for any
 * other (a proxy url, a list of headers). */
int dax_secret_option_mode(const char *name);

/* Writes text[0, len) with every secret replaced by "***" into out, as snprintf writes:
 * at most size - 1 bytes and a terminating NUL (nothing when size is 0). Returns the
 * length of the whole masked text, so that a caller can size its buffer first. */
size_t dax_secret_mask(const char *text, size_t len, int mode, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
