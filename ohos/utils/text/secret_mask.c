/* The rules of what is a credential in a logged text; see secret_mask.h. No state; any
 * thread: the module's script threads and FFmpeg's logging threads, and the stand-in
 * core's callers. */
#include "utils/text/secret_mask.h"

#include <string.h>
#include <strings.h>

/* The headers whose values are credentials, with the last letter of their names first
 * checked, and whether the value's first word (an authentication scheme) stays. */
typedef struct {
  const char *name;
  size_t len;
  int keeps_scheme;
} SecretHeader;

static const SecretHeader HEADERS[] = {
    {"authorization", sizeof "authorization" - 1, 1},
    {"cookie", sizeof "cookie" - 1, 0},
};
#define HEADER_COUNT (sizeof HEADERS / sizeof HEADERS[0])

/* The options whose values are credentials as a whole. */
static const char *const WHOLE_OPTIONS[] = {"cookies"};
#define WHOLE_OPTION_COUNT (sizeof WHOLE_OPTIONS / sizeof WHOLE_OPTIONS[0])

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

static int is_name_char(char c) {
  return c == '-' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

/* Whether the header name that ends with the one at `name` begins a header: at the
 * text's start, after a line end, or inside quotes (a header quoted in a line), the whole
 * name counted (Proxy-Authorization, Set-Cookie); or behind a '-' anywhere. Prose that
 * says "authorization:" after a word is no header. Gives the closing quote the value
 * also ends at, or 0. */
static int header_start(const char *text, size_t name, char *quote) {
  *quote = 0;
  size_t whole = name;
  while (whole > 0 && is_name_char(text[whole - 1])) whole--;
  if (whole == 0) return 1;
  char before = text[whole - 1];
  if (before == '\'' || before == '"') *quote = before;
  return is_line_end(before) || *quote != 0 || (name > 0 && text[name - 1] == '-');
}

/* The header of HEADERS whose name ends at `colon`, or null. */
static const SecretHeader *header_before(const char *text, size_t colon) {
  if (colon == 0) return NULL;
  const char last = (char)(text[colon - 1] | 0x20);
  for (size_t i = 0; i < HEADER_COUNT; i++) {
    const SecretHeader *h = &HEADERS[i];
    if (colon >= h->len && h->name[h->len - 1] == last && strncasecmp(text + colon - h->len, h->name, h->len) == 0)
      return h;
  }
  return NULL;
}

/* The credentials of the header h whose name ends at `colon`: the value up to the line
 * end (or the closing quote), less its scheme word when it keeps one ("Basic ***"). */
static int header_value(const char *text, size_t len, size_t colon, const SecretHeader *h, DaxSecretSpan *span) {
  char quote;
  if (!header_start(text, colon - h->len, &quote)) return 0;
  size_t v = colon + 1;
  while (v < len && is_blank(text[v])) v++;
  size_t end = v;
  while (end < len && !is_line_end(text[end]) && (quote == 0 || text[end] != quote)) end++;
  if (end == v) return 0;
  span->start = v;
  span->end = end;
  if (!h->keeps_scheme) return 1;
  size_t word = v;
  while (word < end && !is_blank(text[word])) word++;
  size_t rest = word;
  while (rest < end && is_blank(text[rest])) rest++;
  if (rest < end) span->start = rest;
  return 1;
}

int dax_secret_next(const char *text, size_t len, size_t from, int mode, DaxSecretSpan *span) {
  if (mode == DAX_SECRET_WHOLE) {
    if (from != 0 || len == 0) return 0;
    span->start = 0;
    span->end = len;
    return 1;
  }
  /* Both kinds of secret follow a ':', which ordinary lines hold few of; a header name's
   * last letter is looked at before the whole name. */
  for (size_t at = from; at < len;) {
    const char *found = memchr(text + at, ':', len - at);
    if (found == NULL) return 0;
    size_t colon = (size_t)(found - text);
    at = colon + 1;
    if (colon + 2 < len && text[colon + 1] == '/' && text[colon + 2] == '/') {
      if (url_password(text, len, colon, mode, span)) return 1;
    } else if (mode == DAX_SECRET_LINE) {
      const SecretHeader *h = header_before(text, colon);
      if (h != NULL && header_value(text, len, colon, h, span)) return 1;
    }
  }
  return 0;
}

int dax_secret_option_mode(const char *name) {
  if (name == NULL) return DAX_SECRET_LINE;
  for (size_t i = 0; i < WHOLE_OPTION_COUNT; i++)
    if (strcmp(name, WHOLE_OPTIONS[i]) == 0) return DAX_SECRET_WHOLE;
  return DAX_SECRET_LINE;
}

/* Appends text[0, n) to out at *pos, within size - 1 bytes; *pos counts it all. */
static void put(char *out, size_t size, size_t *pos, const char *text, size_t n) {
  if (*pos + 1 < size) {
    size_t room = size - 1 - *pos;
    memcpy(out + *pos, text, n < room ? n : room);
  }
  *pos += n;
}

size_t dax_secret_mask(const char *text, size_t len, int mode, char *out, size_t size) {
  size_t pos = 0;
  size_t done = 0;
  DaxSecretSpan span;
  while (dax_secret_next(text, len, done, mode, &span)) {
    put(out, size, &pos, text + done, span.start - done);
    put(out, size, &pos, DAX_SECRET_MASK, sizeof DAX_SECRET_MASK - 1);
    done = span.end;
  }
  put(out, size, &pos, text + done, len - done);
  if (size > 0) out[pos < size ? pos : size - 1] = '\0';
  return pos;
}
