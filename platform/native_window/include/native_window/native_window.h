/*
 * A native window: an RGBA surface that a player core draws whole frames into and that
 * tests read back. Thread-safe: the core's render thread writes while the script thread
 * reads.
 */
#ifndef PLATFORM_NATIVE_WINDOW_H
#define PLATFORM_NATIVE_WINDOW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NativeWindow OHNativeWindow;

OHNativeWindow *native_window_create(uint32_t width, uint32_t height);
void native_window_destroy(OHNativeWindow *window);

uint32_t native_window_width(const OHNativeWindow *window);
uint32_t native_window_height(const OHNativeWindow *window);
/* Resizes the surface and clears it to transparent black. */
void native_window_resize(OHNativeWindow *window, uint32_t width, uint32_t height);

/* Copies one frame of exactly width x height RGBA pixels, `stride` bytes a row, into the
 * surface and counts it. Returns 0, or -1 when the size does not match the surface. */
int native_window_post_frame(OHNativeWindow *window, const uint8_t *rgba, size_t stride, uint32_t width,
                             uint32_t height);
/* Frames posted since creation. */
uint64_t native_window_frame_count(const OHNativeWindow *window);
/* Copies the surface, width*height*4 bytes, into `out` of `size` bytes. Returns 0 or -1. */
int native_window_read_pixels(const OHNativeWindow *window, uint8_t *out, size_t size);
/* Like native_window_read_pixels, and tells which frame it copied and when that frame was
 * posted (monotonic nanoseconds, CLOCK_MONOTONIC; 0 before the first). A null `out`
 * copies nothing and still tells both, so a viewer copies only new frames. */
int native_window_read_frame(const OHNativeWindow *window, uint8_t *out, size_t size, uint64_t *frame_count,
                             int64_t *posted_ns);

#ifdef __cplusplus
}
#endif

#endif
