#include "utils/text/secret_mask.h"

#include <string.h>
#include <strings.h>

static const char HEADER[] = "authorization";
#define HEADER_LEN (sizeof HEADER - 1)

static int is_blank(char c) { return c == ' ' || c == '\t'; }
static int is_line_end(char c) { return c == '\r' || c == '\n'; }

/* Where the authority that starts at `at` ends: at the path, query or fragment, and in a
 * log line also at white space, which no authority holds but the text around it does. */
static size_t authority_end(const char *text, size_t len, size_t at, int mode) {
  for (; at < len; at++) {
    char c = text[at];
    if (c == '/' || c == '?' || c == '#') break;
    if (mode == DAX_SECRET_LINE && (is_blank(c) || is_line_end(c) || c == '\v' || c == '\f')) break;
  }
  return at;
}

/* The password of the url whose "://" sits at `colon`: between the first ':' of the
 * authority and its last '@'. */
static int url_password(const char *text, size_t len, size_t colon, int mode, DaxSecretSpan *span) {
  size_t start = colon + 3;
  size_t end = authority_end(text, len, start, mode);
  size_t at = end;
  while (at > start && text[at - 1] != '@') at--;
  if (at == start) return 0;
  const char *sep = memchr(text + start, ':', at - 1 - start);
  if (sep == NULL) return 0;
  span->start = (size_t)(sep - text) + 1;
  span->end = at - 1;
  return 1;
}

/* Whether the header name that starts at `name` begins a header: at the text's start,
 * after a line end, inside quotes (a header quoted in a line), or behind a '-' (Proxy-).
 * Prose that says "authorization:" after a word is no header. Gives the closing quote
 * the value also ends at, or 0. */
static int header_start(const char *text, size_t name, char *quote) {
  *quote = 0;
  if (name == 0) return 1;
  char before = text[name - 1];
  if (before == '\'' || before == '"') *quote = before;
  return is_line_end(before) || before == '-' || *quote != 0;
}

/* The credentials of the header whose name ends at `colon`: the value up to the line
 * end (or the closing quote), less its scheme word when one comes first ("Basic ***"). */
static int header_value(const char *text, size_t len, size_t colon, DaxSecretSpan *span) {
  char quote;
  if (!header_start(text, colon - HEADER_LEN, &quote)) return 0;
  size_t v = colon + 1;
  while (v < len && is_blank(text[v])) v++;
  size_t end = v;
  while (end < len && !is_line_end(text[end]) && (quote == 0 || text[end] != quote)) end++;
  if (end == v) return 0;
  size_t word = v;
  while (word < end && !is_blank(text[word])) word++;
  size_t rest = word;
  while (rest < end && is_blank(text[rest])) rest++;
  span->start = rest < end ? rest : v;
  span->end = end;
  return 1;
}

int dax_secret_next(const char *text, size_t len, size_t from, int mode, DaxSecretSpan *span) {
  /* Both kinds of secret follow a ':', which ordinary lines hold few of; a header name's
   * last letter is looked at before the whole name. */
  for (size_t at = from; at < len;) {
    const char *found = memchr(text + at, ':', len - at);
    if (found == NULL) return 0;
    size_t colon = (size_t)(found - text);
    at = colon + 1;
    if (colon + 2 < len && text[colon + 1] == '/' && text[colon + 2] == '/') {
      if (url_password(text, len, colon, mode, span)) return 1;
      if (mode == DAX_SECRET_URL) return 0;
    } else if (mode == DAX_SECRET_LINE && colon >= HEADER_LEN && (text[colon - 1] | 0x20) == 'n' &&
               strncasecmp(text + colon - HEADER_LEN, HEADER, HEADER_LEN) == 0) {
      if (header_value(text, len, colon, span)) return 1;
    }
  }
  return 0;
}
