/*
 * The audio output: a stream a player core opens with a sample format, rate and channel
 * count and writes interleaved PCM into. A consumer thread of the output's own stands in
 * for the device: it pulls one period of frames at a time on a clock of its own, at the
 * rate real time times the stream's speed asks, and renders silence where the writer
 * fell behind. What it rendered is kept in a bounded capture, with a record of each
 * period (when it was due, when it was taken, how much of it was silence), so tests and
 * viewers can read back what was heard and how late; readers may follow it live.
 *
 * Threads: any. The writer, the consumer and any number of readers meet under one lock
 * per stream. An output stays allocated while anyone holds a reference: the opener's,
 * and those taken with dax_audio_find, so a reader can keep reading a stream another
 * thread closes. Nothing here blocks for longer than a period, except dax_audio_wait,
 * which returns when its timeout passes or the stream closes.
 */
#ifndef PLATFORM_DAX_AUDIO_OUT_H
#define PLATFORM_DAX_AUDIO_OUT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DaxAudioOut DaxAudioOut;

typedef enum {
  DAX_AUDIO_S16 = 1, /* signed 16-bit, interleaved */
  DAX_AUDIO_F32 = 2, /* 32-bit float in [-1, 1], interleaved */
} DaxAudioFormat;

typedef struct {
  uint32_t format;         /* a DaxAudioFormat; any other value is refused */
  uint32_t rate;           /* frames per second, 8000 to 192000 */
  uint32_t channels;       /* 1 to 8 */
  uint32_t period_frames;  /* frames the consumer pulls at once; 0: rate / 100 (10 ms) */
  uint32_t queue_frames;   /* room for written frames not yet rendered; 0: rate / 5 (200 ms) */
  uint32_t capture_frames; /* rendered frames kept for readers; 0: 60 s worth */
} DaxAudioConfig;

/* A snapshot of a stream's counters, all taken at one instant. */
typedef struct {
  uint64_t written;   /* frames accepted by dax_audio_write since open */
  uint64_t played;    /* written frames rendered; the stream's clock */
  int64_t played_ns;  /* when the frame at index `played` is heard (dax_audio_now_ns clock);
                         after a dry spell, no earlier than the write that ended it */
  uint32_t queued;    /* frames written and not yet rendered */
  uint32_t room;      /* frames dax_audio_write accepts now */
  uint64_t flushed;   /* written frames dropped by dax_audio_flush */
  uint64_t periods;   /* periods rendered with data in them */
  uint64_t underruns; /* times the queue ran dry while rendering */
  uint64_t overruns;  /* writes that did not fit whole */
  uint64_t dropped;   /* frames those writes left out */
  uint64_t late;      /* periods the consumer took more than one period after they were due */
  uint64_t captured;  /* frames in the capture since open (the next frame's index) */
  float speed;        /* rendering pace; 0: as fast as frames arrive */
  float volume_left;  /* gains applied while rendering */
  float volume_right;
  int started; /* 1 while rendering, 0 while paused or closed */
  int closed;
} DaxAudioState;

/* One rendered period, as the capture records it. */
typedef struct {
  uint64_t seq;     /* index of the record since open */
  uint64_t frame;   /* capture index of the period's first frame */
  uint32_t frames;  /* frames in the period, silence included */
  uint32_t silent;  /* frames at its end rendered as silence for want of data */
  int64_t due_ns;   /* when the device clock wanted it */
  int64_t taken_ns; /* when the consumer took it; taken_ns - due_ns is its lateness */
  uint64_t played;  /* the stream's `played` before this period */
  float speed;
} DaxAudioPeriod;

/* Monotonic nanoseconds, the clock every time above is on (CLOCK_MONOTONIC). */
int64_t dax_audio_now_ns(void);

/* Opens a paused stream, or returns NULL when the configuration is out of range. */
DaxAudioOut *dax_audio_open(const DaxAudioConfig *config);
/* Stops rendering, wakes every waiter and gives up the opener's reference. Returns once
 * the consumer thread has ended, within a period. NULL is ignored. */
void dax_audio_close(DaxAudioOut *out);

/* A stream's id, unique in the process, never 0. */
uint32_t dax_audio_id(const DaxAudioOut *out);
/* Ids of the streams open now, oldest first; returns how many there are, of which at
 * most `max` are stored. */
size_t dax_audio_list(uint32_t *ids, size_t max);
/* A new reference to an open stream, or NULL; give it back with dax_audio_release. */
DaxAudioOut *dax_audio_find(uint32_t id);
void dax_audio_release(DaxAudioOut *out);

DaxAudioFormat dax_audio_format(const DaxAudioOut *out);
uint32_t dax_audio_rate(const DaxAudioOut *out);
uint32_t dax_audio_channels(const DaxAudioOut *out);
uint32_t dax_audio_period_frames(const DaxAudioOut *out);
size_t dax_audio_frame_bytes(const DaxAudioOut *out);

/* Rendering on and off. Paused, the clock stands; started again, it goes on from there. */
int dax_audio_start(DaxAudioOut *out);
int dax_audio_pause(DaxAudioOut *out);
/* Drops the frames written and not yet rendered (a seek). */
int dax_audio_flush(DaxAudioOut *out);
/* Says no frames follow those written (the end of the media): the queue running dry after
 * them is no underrun. The next write takes it back. */
int dax_audio_drain(DaxAudioOut *out);
/* Rendering pace: 1 is real time, 2 renders a second of frames in half a second (its
 * pitch rises with it). A speed that is not a positive finite number renders frames as
 * soon as they are written, without a clock. A device has a fastest pace, at which a
 * period lasts 20 microseconds; a speed beyond it renders at it, and the state and the
 * period records say so. */
int dax_audio_set_speed(DaxAudioOut *out, float speed);
/* Gains for the left (even) and right (odd) channels, clamped to [0, 1]; channels of a
 * mono stream get their mean. Applied while rendering, so a change is heard at once. */
int dax_audio_set_volume(DaxAudioOut *out, float left, float right);

/* Queues up to `frames` frames and returns how many it took, or -1 once closed. What
 * does not fit is left out and counted as an overrun. */
long dax_audio_write(DaxAudioOut *out, const void *data, size_t frames);

int dax_audio_get_state(const DaxAudioOut *out, DaxAudioState *state);

/* Copies captured frames from capture index `from` on, at most `max` frames, into `dst`.
 * Frames that fell out of the bounded capture are skipped: `*first` tells the index of
 * the first frame copied. Returns the frames copied (0 when none are there yet), or -1. */
long dax_audio_read(const DaxAudioOut *out, uint64_t from, void *dst, size_t max, uint64_t *first);
/* Copies period records from `seq` on, like dax_audio_read. The capture keeps the most
 * recent 16384 records. */
long dax_audio_read_periods(const DaxAudioOut *out, uint64_t seq, DaxAudioPeriod *dst, size_t max);
/* Waits until the capture holds a frame at index `from` or later, the stream closes, or
 * `timeout_ms` passes. Returns 1, 0 on a timeout, -1 once closed with nothing more. */
int dax_audio_wait(const DaxAudioOut *out, uint64_t from, int timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
