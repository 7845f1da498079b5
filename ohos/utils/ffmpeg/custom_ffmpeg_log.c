#include "utils/ffmpeg/custom_ffmpeg_log.h"

#include <stdatomic.h>
#include <stdint.h>

#include <libavutil/bprint.h>
#include <libavutil/log.h>

#include "utils/ohoslog/ohos_log.h"
#include "utils/text/secret_mask.h"

/* The parts that need storage: parent prefix, context prefix, message. The level tag
 * between the prefixes and the message is always empty and takes none. */
#define LOG_PARTS 3
#define LOG_MESSAGE_PART 2
#define LOG_MESSAGE_MAX 65536

/* Set while the next message starts a new line; shared by every logging thread. A hint
 * between lines, not a hand-over of data, so relaxed order is enough. */
static atomic_int print_prefix = 1;

static int part_empty(const AVBPrint *part) { return part->str[0] == '\0'; }

/*
 * Fills the parts: parent prefix, context prefix and the message. The prefixes use only
 * their in-place storage; the message may grow on the heap, so the caller must finalize
 * it.
 */
static void format_line(void *ptr, const char *fmt, va_list vl, AVBPrint part[LOG_PARTS]) {
  const AVClass *avc = ptr != NULL ? *(const AVClass **)ptr : NULL;

  for (int i = 0; i < LOG_MESSAGE_PART; i++) av_bprint_init(&part[i], 0, AV_BPRINT_SIZE_AUTOMATIC);
  av_bprint_init(&part[LOG_MESSAGE_PART], 0, LOG_MESSAGE_MAX);

  if (atomic_load_explicit(&print_prefix, memory_order_relaxed) && avc != NULL) {
    if (avc->parent_log_context_offset != 0) {
      void *parent = *(void **)((uint8_t *)ptr + avc->parent_log_context_offset);
      if (parent != NULL) {
        const AVClass *pavc = *(const AVClass **)parent;
        if (pavc != NULL) av_bprintf(&part[0], "[%s @ %p] ", pavc->item_name(parent), parent);
      }
    }
    av_bprintf(&part[1], "[%s @ %p] ", avc->item_name(ptr), ptr);
  }

  AVBPrint *msg = &part[LOG_MESSAGE_PART];
  av_vbprintf(msg, fmt, vl);

  int any = 0;
  for (int i = 0; i < LOG_PARTS; i++) any |= !part_empty(&part[i]);
  if (any) {
    /* A cut message never counts as ending its line. */
    char last = msg->len > 0 && av_bprint_is_complete(msg) ? msg->str[msg->len - 1] : '\0';
    atomic_store_explicit(&print_prefix, last == '\n' || last == '\r', memory_order_relaxed);
  }
}

/*
 * The message as it may be logged: with credentials (urls' passwords, the values of
 * Authorization and Cookie headers) masked into `clean`, which the caller finalizes; the message itself,
 * untouched and without a copy, when it holds none.
 */
static const char *masked(const AVBPrint *msg, AVBPrint *clean) {
  size_t len = av_bprint_is_complete(msg) ? msg->len : msg->size - 1;
  DaxSecretSpan span;
  if (!dax_secret_next(msg->str, len, 0, DAX_SECRET_LINE, &span)) return msg->str;
  av_bprint_init(clean, 0, LOG_MESSAGE_MAX);
  size_t done = 0;
  do {
    av_bprint_append_data(clean, msg->str + done, (unsigned)(span.start - done));
    av_bprint_append_data(clean, DAX_SECRET_MASK, sizeof DAX_SECRET_MASK - 1);
    done = span.end;
  } while (dax_secret_next(msg->str, len, done, DAX_SECRET_LINE, &span));
  av_bprint_append_data(clean, msg->str + done, (unsigned)(len - done));
  return clean->str;
}

void av_log_callback(void *ptr, int level, const char *fmt, va_list vl) {
  (void)level; /* every level goes out with the one module priority */
  AVBPrint part[LOG_PARTS];
  format_line(ptr, fmt, vl, part);
  AVBPrint clean;
  const char *message = masked(&part[LOG_MESSAGE_PART], &clean);
  LOGI("[FFmpeg] %s%s%s%s", part[0].str, part[1].str, "", message);
  if (message != part[LOG_MESSAGE_PART].str) av_bprint_finalize(&clean, NULL);
  av_bprint_finalize(&part[LOG_MESSAGE_PART], NULL);
}

void open_custom_ffmpeg_log_print(void) {
  av_log_set_level(AV_LOG_DEBUG);
  av_log_set_callback(av_log_callback);
}
