/* The core message loop: pulls each message of one player, translates it into a media
 * event through the table below and hands it to the sink. Runs on the player's message
 * thread; shares only the sink pointer with the script thread. */
#include "davarozod_napi_proxy_loop.h"

#include <stddef.h>

#include "davarozod_core_msg.h"
#include "davarozod_ohos_def.h"
#include "ff_ffmsg_queue.h"
#include "utils/ohoslog/ohos_log.h"

std::atomic<post_event_fn> post_event{nullptr};

namespace {

/* Where one field of the event comes from. */
enum class Src { ZERO, ARG1, ARG2, CONST, OBJ };

struct Field {
  Src src;
  int32_t value; /* used for Src::CONST only */
};

constexpr Field ZERO{Src::ZERO, 0};
constexpr Field ARG1{Src::ARG1, 0};
constexpr Field ARG2{Src::ARG2, 0};
constexpr Field OBJ{Src::OBJ, 0};
constexpr Field konst(int32_t v) { return Field{Src::CONST, v}; }

/* One core code. `log` is null for rows without a line of their own; every format reads
 * at most arg1 then arg2, in that order. `forward` is false for codes dropped silently. */
struct Row {
  int code;
  const char *log;
  bool forward;
  int32_t what;
  Field arg1;
  Field arg2;
  Field obj; /* ZERO or OBJ */
};

constexpr Row DROP(int code) { return Row{code, nullptr, false, 0, ZERO, ZERO, ZERO}; }

constexpr int32_t INFO = MEDIA_INFO;

/* A core code by its name in davarozod_core_msg.h. */
#define MSG(name) DAVAROZOD_CORE_MSG_##name

const Row ROWS[] = {
    {MSG(FLUSH), "FFP_MSG_FLUSH:\n", true, MEDIA_NOP, ZERO, ZERO, ZERO},
    {MSG(ERROR), "FFP_MSG_ERROR: %d\n", true, MEDIA_ERROR, konst(MEDIA_ERROR_TAV_PLAYER), ARG1, ZERO},
    {MSG(PREPARED), "FFP_MSG_PREPARED:\n", true, MEDIA_PREPARED, ZERO, ZERO, ZERO},
    {MSG(COMPLETED), "FFP_MSG_COMPLETED:\n", true, MEDIA_PLAYBACK_COMPLETE, ZERO, ZERO, ZERO},
    {MSG(VIDEO_SIZE_CHANGED), "FFP_MSG_VIDEO_SIZE_CHANGED: %d, %d\n", true, MEDIA_SET_VIDEO_SIZE, ARG1, ARG2, ZERO},
    {MSG(SAR_CHANGED), "FFP_MSG_SAR_CHANGED: %d, %d\n", true, MEDIA_SET_VIDEO_SAR, ARG1, ARG2, ZERO},
    {MSG(VIDEO_RENDERING_START), "FFP_MSG_VIDEO_RENDERING_START:\n", true, INFO,
     konst(MEDIA_INFO_VIDEO_RENDERING_START), ZERO, ZERO},
    {MSG(AUDIO_RENDERING_START), "FFP_MSG_AUDIO_RENDERING_START:\n", true, INFO,
     konst(MEDIA_INFO_AUDIO_RENDERING_START), ZERO, ZERO},
    {MSG(VIDEO_ROTATION_CHANGED), "FFP_MSG_VIDEO_ROTATION_CHANGED: %d\n", true, INFO,
     konst(MEDIA_INFO_VIDEO_ROTATION_CHANGED), ARG1, ZERO},
    {MSG(AUDIO_DECODED_START), "FFP_MSG_AUDIO_DECODED_START:\n", true, INFO, konst(MEDIA_INFO_AUDIO_DECODED_START),
     ZERO, ZERO},
    {MSG(VIDEO_DECODED_START), "FFP_MSG_VIDEO_DECODED_START:\n", true, INFO, konst(MEDIA_INFO_VIDEO_DECODED_START),
     ZERO, ZERO},
    {MSG(OPEN_INPUT), "FFP_MSG_OPEN_INPUT:\n", true, INFO, konst(MEDIA_INFO_OPEN_INPUT), ZERO, ZERO},
    {MSG(FIND_STREAM_INFO), "FFP_MSG_FIND_STREAM_INFO:\n", true, INFO, konst(MEDIA_INFO_FIND_STREAM_INFO), ZERO, ZERO},
    {MSG(COMPONENT_OPEN), "FFP_MSG_COMPONENT_OPEN:\n", true, INFO, konst(MEDIA_INFO_COMPONENT_OPEN), ZERO, ZERO},
    {MSG(VIDEO_SEEK_RENDERING_START), "FFP_MSG_VIDEO_SEEK_RENDERING_START:\n", true, INFO,
     konst(MEDIA_INFO_VIDEO_SEEK_RENDERING_START), ARG1, ZERO},
    {MSG(AUDIO_SEEK_RENDERING_START), "FFP_MSG_AUDIO_SEEK_RENDERING_START:\n", true, INFO,
     konst(MEDIA_INFO_AUDIO_SEEK_RENDERING_START), ARG1, ZERO},
    {MSG(BUFFERING_START), "FFP_MSG_BUFFERING_START:\n", true, INFO, konst(MEDIA_INFO_BUFFERING_START), ARG1, ZERO},
    {MSG(BUFFERING_END), "FFP_MSG_BUFFERING_END:\n", true, INFO, konst(MEDIA_INFO_BUFFERING_END), ARG1, ZERO},
    {MSG(BUFFERING_UPDATE), nullptr, true, MEDIA_BUFFERING_UPDATE, ARG1, ARG2, ZERO},
    DROP(MSG(BUFFERING_BYTES_UPDATE)),
    DROP(MSG(BUFFERING_TIME_UPDATE)),
    {MSG(SEEK_COMPLETE), "FFP_MSG_SEEK_COMPLETE:\n", true, MEDIA_SEEK_COMPLETE, ZERO, ZERO, ZERO},
    DROP(MSG(PLAYBACK_STATE_CHANGED)),
    {MSG(TIMED_TEXT), nullptr, true, MEDIA_TIMED_TEXT, ZERO, ZERO, OBJ},
    {MSG(ACCURATE_SEEK_COMPLETE), "FFP_MSG_ACCURATE_SEEK_COMPLETE:\n", true, INFO,
     konst(MEDIA_INFO_MEDIA_ACCURATE_SEEK_COMPLETE), ARG1, ZERO},
    {MSG(GET_IMG_STATE), nullptr, true, MEDIA_GET_IMG_STATE, ARG1, ARG2, OBJ},
};

#undef MSG

const char UNKNOWN_LOG[] = "unknown FFP_MSG_xxx(%d)\n";

const Row *findRow(int code) {
  for (const Row &row : ROWS) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

int32_t take(const Field &field, const AVMessage &msg) {
  switch (field.src) {
    case Src::ARG1:
      return msg.arg1;
    case Src::ARG2:
      return msg.arg2;
    case Src::CONST:
      return field.value;
    default:
      return 0;
  }
}

/* Logs and forwards one message; leaves its obj to the caller. */
void translate(void *weak_this, const AVMessage &msg) {
  const Row *row = findRow(msg.what);
  if (row == nullptr) {
    LOGI(UNKNOWN_LOG, msg.what);
    return;
  }
  if (row->log != nullptr) LOGI(row->log, msg.arg1, msg.arg2);
  if (!row->forward) return;
  post_event_fn sink = post_event.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  char *obj = row->obj.src == Src::OBJ ? static_cast<char *>(msg.obj) : nullptr;
  sink(weak_this, row->what, take(row->arg1, msg), take(row->arg2, msg), obj);
}

}  // namespace

void message_loop_n(TavMediaPlayer *mp) {
  LOGI("napi_proxy-->message_loop_n");
  void *weak_this = tavmp_get_weak_thiz(mp);
  AVMessage msg = {};
  for (;;) {
    LOGI("napi_proxy-->message_loop_n-->go");
    int r = tavmp_get_msg(mp, &msg, 1);
    if (r < 0) break;
    /* A wake-up without a message: nothing was filled in, so nothing is freed. */
    if (r == 0) continue;
    translate(weak_this, msg);
    msg_free_res(&msg);
  }
}

int message_loop(void *arg) {
  LOGI("napi_proxy-->message_loop");
  message_loop_n(static_cast<TavMediaPlayer *>(arg));
  return 0;
}
