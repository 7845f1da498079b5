/* The player core's message record. */
#ifndef DAXPLAYER_FF_FFMSG_QUEUE_H
#define DAXPLAYER_FF_FFMSG_QUEUE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AVMessage {
  int what;
  int arg1;
  int arg2;
  void *obj;                 /* a text for some codes, or null; owned by the message */
  void (*free_l)(void *obj); /* frees obj */
  struct AVMessage *next;
} AVMessage;

/* Frees the message's obj through its free_l. A record with an obj but no free_l breaks
 * the core's contract; its obj is left alone. */
inline static void msg_free_res(AVMessage *msg) {
  if (msg == NULL || msg->obj == NULL) return;
  if (msg->free_l == NULL) return;
  msg->free_l(msg->obj);
  msg->obj = NULL;
}

#ifdef __cplusplus
}
#endif

#endif
