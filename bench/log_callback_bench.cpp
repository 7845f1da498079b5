/* The FFmpeg log callback against libavutil's own line formatter, fed the same calls.
 * The formatter only builds the line; the callback builds it and hands it to the platform
 * log, so the gap is the price of the log hand-off (nothing under the dropping mode). */
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "bench_common.h"
#include "utils/ffmpeg/custom_ffmpeg_log.h"

namespace {

using dax_bench::LogMode;

/* A log context as FFmpeg lays one out: the class pointer first, the parent behind it. */
struct FakeContext {
  const AVClass *cls;
  FakeContext *parent;
};

AVClass make_class(const char *name, int parent_offset) {
  AVClass c;
  std::memset(&c, 0, sizeof c);
  c.class_name = name;
  c.item_name = av_default_item_name;
  c.version = LIBAVUTIL_VERSION_INT;
  c.parent_log_context_offset = parent_offset;
  return c;
}

const AVClass kDemuxerClass = make_class("mov,mp4,m4a,3gp,3g2,mj2", 0);
const AVClass kDecoderClass = make_class("h264", offsetof(FakeContext, parent));
FakeContext g_demuxer{&kDemuxerClass, nullptr};
FakeContext g_decoder{&kDecoderClass, &g_demuxer};
FakeContext g_orphan{&kDecoderClass, nullptr};

using Emit = void (*)(void *ctx, int level, const char *fmt, ...);

void emit_callback(void *ctx, int level, const char *fmt, ...) {
  va_list vl;
  va_start(vl, fmt);
  av_log_callback(ctx, level, fmt, vl);
  va_end(vl);
}

char g_line[65536];
int g_print_prefix = 1;

/* The formatter gets the callback's own message limit, so both keep the same text. */
void emit_format_line2(void *ctx, int level, const char *fmt, ...) {
  va_list vl;
  va_start(vl, fmt);
  av_log_format_line2(ctx, level, fmt, vl, g_line, sizeof g_line, &g_print_prefix);
  va_end(vl);
  benchmark::DoNotOptimize(g_line[0]);
}

std::string g_long_text(3000, 'x');

struct Case {
  const char *name;
  void (*run)(Emit emit);
};

/* Each message ends its line, so every call is due its prefixes. */
const Case kCases[] = {
    {"no_context",
     [](Emit emit) { emit(nullptr, AV_LOG_INFO, "frame=%5d fps=%.1f q=%.1f size=%8dkB\n", 1234, 29.97, 23.0, 4096); }},
    {"context",
     [](Emit emit) { emit(&g_orphan, AV_LOG_DEBUG, "nal_unit_type: %d(%s), nal_ref_idc: %d\n", 5, "IDR", 3); }},
    {"context_parent",
     [](Emit emit) {
       emit(&g_decoder, AV_LOG_INFO, "Stream #%d:%d(%s): Video: %s (%s), %s, %dx%d, %d kb/s\n", 0, 0, "und", "h264",
            "High", "yuv420p", 1920, 1080, 4500);
     }},
    /* A line with a password: the callback masks it into a copy, the formatter does not. */
    {"secret_url",
     [](Emit emit) {
       emit(&g_orphan, AV_LOG_INFO, "Opening '%s' for reading\n", "http://user:password@example.com/live/a.m3u8");
     }},
    /* Longer than the print buffer's in-place storage: the message part grows on the heap. */
    {"long_3000", [](Emit emit) { emit(nullptr, AV_LOG_VERBOSE, "%s\n", g_long_text.c_str()); }},
};

void run_case(benchmark::State &state, const Case *c, Emit emit, LogMode mode) {
  dax_bench::ScopedLogMode scoped(mode.mode);
  ohos_log_clear();
  c->run(emit); /* warm the capture's storage before counting */
  dax_bench::alloc_counting_start();
  for (auto _ : state) c->run(emit);
  dax_bench::AllocCounts counts = dax_bench::alloc_counting_stop();
  dax_bench::report_allocs(state, counts, state.iterations());
  state.SetItemsProcessed(state.iterations());
}

[[maybe_unused]] const bool registered = [] {
  for (const Case &c : kCases) {
    for (const LogMode &mode : dax_bench::kLogModes) {
      benchmark::RegisterBenchmark(dax_bench::bench_name("ffmpeg_log", c.name, "module", mode).c_str(), run_case, &c,
                                   emit_callback, mode);
      benchmark::RegisterBenchmark(dax_bench::bench_name("ffmpeg_log", c.name, "baseline", mode).c_str(), run_case, &c,
                                   emit_format_line2, mode);
    }
  }
  return true;
}();

}  // namespace
