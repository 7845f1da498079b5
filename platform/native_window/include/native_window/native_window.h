/*
 * A native window: a surface that a player core queues whole pictures into, in the
 * formats a device's native buffers carry (RGBA, YUV 4:2:0 planar and semi-planar, YUV
 * 4:2:2 and 4:4:4 planar, and their 10-bit forms), each with how it is meant to be seen
 * (sample aspect ratio, rotation, flip, fit) and its colour description (matrix, range,
 * primaries, transfer, chroma siting, HDR metadata). Readers get what a compositor shows
 * on an SDR screen: BT.709 RGBA at the window's size, the picture converted by its own
 * description (HDR tone-mapped), fitted, turned and letterboxed in opaque black.
 * Thread-safe: the core's render thread queues while any thread reads.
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
/* Resizes the surface and clears it to transparent black (the picture is dropped). */
void native_window_resize(OHNativeWindow *window, uint32_t width, uint32_t height);

/* Queues one frame of exactly width x height RGBA pixels, `stride` bytes a row, shown as
 * it is, and counts it. Returns 0, or -1 when the size does not match the surface. */
int native_window_post_frame(OHNativeWindow *window, const uint8_t *rgba, size_t stride, uint32_t width,
                             uint32_t height);

/* The pixel formats a window buffer takes. 10-bit forms hold each sample in 16 bits,
 * little-endian: planar ones in the low bits, semi-planar ones (P010) in the high bits. */
typedef enum {
  NATIVE_WINDOW_FORMAT_RGBA = 0,    /* one plane, 4 bytes a pixel */
  NATIVE_WINDOW_FORMAT_YUV420P = 1, /* Y, U, V planes; U and V at half width and height */
  NATIVE_WINDOW_FORMAT_NV12 = 2,    /* Y plane, then interleaved UV at half width and height */
  NATIVE_WINDOW_FORMAT_YUV420P10 = 3,
  NATIVE_WINDOW_FORMAT_P010 = 4,
  NATIVE_WINDOW_FORMAT_YUV422P = 5, /* Y, U, V planes; U and V at half width, full height */
  NATIVE_WINDOW_FORMAT_YUV444P = 6, /* Y, U, V planes, all at full size */
  NATIVE_WINDOW_FORMAT_YUV422P10 = 7,
  NATIVE_WINDOW_FORMAT_YUV444P10 = 8,
} NativeWindowFormat;

/* A picture's colour description, as its stream tags it; zero in each is the plain
 * default (BT.601 matrix, limited range, BT.709 primaries, SDR gamma, MPEG-2 siting). */
typedef enum {
  NATIVE_WINDOW_MATRIX_BT601 = 0,
  NATIVE_WINDOW_MATRIX_BT709 = 1,
  NATIVE_WINDOW_MATRIX_BT2020_NCL = 2, /* non-constant luminance */
} NativeWindowMatrix;

typedef enum {
  NATIVE_WINDOW_PRIMARIES_BT709 = 0, /* also sRGB */
  NATIVE_WINDOW_PRIMARIES_BT601_525 = 1,
  NATIVE_WINDOW_PRIMARIES_BT601_625 = 2,
  NATIVE_WINDOW_PRIMARIES_BT2020 = 3,
} NativeWindowPrimaries;

typedef enum {
  NATIVE_WINDOW_TRANSFER_SDR = 0, /* the BT.709 / BT.601 camera curve */
  NATIVE_WINDOW_TRANSFER_PQ = 1,  /* SMPTE ST 2084 (HDR10) */
  NATIVE_WINDOW_TRANSFER_HLG = 2, /* ARIB STD-B67 */
} NativeWindowTransfer;

/* Where chroma samples sit against luma ones (FFmpeg's AVChromaLocation order, less one). */
typedef enum {
  NATIVE_WINDOW_CHROMA_LEFT = 0, /* MPEG-2, H.264, HEVC default */
  NATIVE_WINDOW_CHROMA_CENTER = 1,
  NATIVE_WINDOW_CHROMA_TOPLEFT = 2,
  NATIVE_WINDOW_CHROMA_TOP = 3,
  NATIVE_WINDOW_CHROMA_BOTTOMLEFT = 4,
  NATIVE_WINDOW_CHROMA_BOTTOM = 5,
} NativeWindowChromaLocation;

/* What an HDR stream says of its light, for a compositor that shows HDR and for readers
 * that tone-map to SDR. Zero where the stream says nothing. */
typedef struct {
  /* Mastering display (SMPTE ST 2086): CIE 1931 x, y of red, green, blue and white;
   * luminance in cd/m2. */
  float display_primaries[3][2];
  float white_point[2];
  float min_luminance, max_luminance;
  /* Content light levels (CTA-861.3), cd/m2. */
  uint32_t max_cll, max_fall;
} NativeWindowHdrMetadata;

/* How the picture fills the window: whole with its display aspect ratio, black bars
 * around it (contain), or over the whole window (stretch). */
typedef enum { NATIVE_WINDOW_FIT_CONTAIN = 0, NATIVE_WINDOW_FIT_STRETCH = 1 } NativeWindowFit;

/* One picture and how it is meant to be seen. Who owns the planes, and for how long, is
 * the posting call's to say (below). */
typedef struct {
  int format; /* NativeWindowFormat */
  uint32_t width, height;
  const uint8_t *planes[3]; /* as many as the format has */
  size_t strides[3];        /* bytes a row, per plane */
  /* Sample aspect ratio, the shape of one stored pixel; 0 in either: square. */
  uint32_t sar_num, sar_den;
  /* Clockwise degrees the picture is turned to be seen: 0, 90, 180 or 270; applied after
   * hflip (mirrored left to right first, when set). */
  uint32_t rotation;
  int hflip;
  int fit;             /* NativeWindowFit */
  int matrix;          /* YUV: NativeWindowMatrix */
  int full_range;      /* YUV: samples span the full range, otherwise 16-235 (and 64-940) */
  int primaries;       /* NativeWindowPrimaries */
  int transfer;        /* NativeWindowTransfer */
  int chroma_location; /* NativeWindowChromaLocation */
  NativeWindowHdrMetadata hdr;
} NativeWindowBuffer;

/* Queues one picture, of any size; the window keeps the latest and counts it. The planes
 * are copied once. Returns 0, or -1 for a format, size, stride or rotation it cannot take. */
int native_window_post_buffer(OHNativeWindow *window, const NativeWindowBuffer *buffer);

/* Like native_window_post_buffer, with planes the window keeps instead of copying, as a
 * device's buffer queue takes a producer's buffer: they must stay unchanged until the
 * window calls release(opaque). That comes once, on any thread, when the picture is no
 * longer shown or read (replaced, the window resized or destroyed), or before the call
 * returns when it fails. */
int native_window_post_counted(OHNativeWindow *window, const NativeWindowBuffer *buffer, void (*release)(void *opaque),
                               void *opaque);

/* Frames posted since creation. */
uint64_t native_window_frame_count(const OHNativeWindow *window);
/* Copies what the window shows, width*height*4 bytes of RGBA, into `out` of `size` bytes:
 * the latest picture composed at the window's size (transparent black before the first
 * and after a resize). Returns 0 or -1. */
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
