/*
 * What the native benchmarks share: the two log modes every figure runs under, and the
 * heap counters reported beside a timing. Names are "<figure>/<case>/<side>/<mode>" with
 * side "module" or "baseline"; the report pairs them by that name.
 */
#ifndef BENCH_BENCH_COMMON_H
#define BENCH_BENCH_COMMON_H

#include <benchmark/benchmark.h>
#include <hilog/log_capture.h>

#include <string>

#include "alloc_counter.h"

namespace dax_bench {

struct LogMode {
  const char *name;
  ohos_log_mode mode;
};

inline constexpr LogMode kLogModes[] = {{"capture", OHOS_LOG_MODE_CAPTURE}, {"drop", OHOS_LOG_MODE_DROP}};

/* The log stand-in's mode for one benchmark run; capture again afterwards. */
class ScopedLogMode {
 public:
  explicit ScopedLogMode(ohos_log_mode mode) { ohos_log_set_mode(mode); }
  ~ScopedLogMode() { ohos_log_set_mode(OHOS_LOG_MODE_CAPTURE); }
  ScopedLogMode(const ScopedLogMode &) = delete;
  ScopedLogMode &operator=(const ScopedLogMode &) = delete;
};

/* Per-operation heap calls, from counts taken over `ops` operations. */
inline void report_allocs(benchmark::State &state, const AllocCounts &c, uint64_t ops) {
  double n = ops == 0 ? 1.0 : static_cast<double>(ops);
  state.counters["allocs_per_op"] = static_cast<double>(c.allocs) / n;
  state.counters["reallocs_per_op"] = static_cast<double>(c.reallocs) / n;
  state.counters["frees_per_op"] = static_cast<double>(c.frees) / n;
}

inline std::string bench_name(const char *figure, const char *what, const char *side, const LogMode &mode) {
  return std::string(figure) + "/" + what + "/" + side + "/" + mode.name;
}

}  // namespace dax_bench

#endif
