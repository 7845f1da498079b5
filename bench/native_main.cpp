/* The native benchmarks' entry: a bounded log capture, so that the capturing runs reach a
 * steady state instead of growing the capture to its default million records. */
#include <benchmark/benchmark.h>
#include <hilog/log_capture.h>

int main(int argc, char **argv) {
  ohos_log_set_capacity(4096);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
