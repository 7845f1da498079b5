/* The string hash map under the metadata report's workload: a video stream's and an audio
 * stream's puts in the builder's key order (27 puts, 18 distinct keys, two rebuilds),
 * one walk over every entry, then deletion; against std::unordered_map doing the same. */
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "bench_common.h"
#include "utils/hashmap/data_struct.h"

namespace {

using dax_bench::LogMode;

struct Put {
  const char *key;
  const char *value;
};

/* Every-stream keys, typed-stream keys, then the stream type's own group. */
const Put kPuts[] = {
    {"type", "video"},
    {"language", "und"},
    {"codec_name", "h264"},
    {"codec_profile", "High"},
    {"codec_level", "40"},
    {"codec_long_name", "H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10"},
    {"codec_pixel_format", "yuv420p"},
    {"bitrate", "4500000"},
    {"codec_profile_id", "100"},
    {"width", "1920"},
    {"height", "1080"},
    {"fps_num", "30"},
    {"tbr_num", "30"},
    {"tbr_den", "1"},
    {"sar_num", "1"},
    {"sar_den", "1"},
    {"type", "audio"},
    {"language", "eng"},
    {"codec_name", "aac"},
    {"codec_profile", "LC"},
    {"codec_level", "-99"},
    {"codec_long_name", "AAC (Advanced Audio Coding)"},
    {"codec_pixel_format", "fltp"},
    {"bitrate", "128000"},
    {"codec_profile_id", "1"},
    {"sample_rate", "44100"},
    {"channel_layout", "stereo"},
};

size_t hashmap_workload() {
  HashMap map = hashmap_create();
  for (const Put &p : kPuts) map->put(map, const_cast<char *>(p.key), const_cast<char *>(p.value));
  size_t seen = 0;
  HashMapIterator it = hashmap_iterator(map);
  while (hashmap_hasNext(it)) {
    it = hashmap_next(it);
    seen += static_cast<const char *>(it->entry->key)[0] + static_cast<const char *>(it->entry->value)[0] +
            static_cast<size_t>(it->hashCode);
  }
  free(it);
  hashmap_delete(map);
  return seen;
}

size_t unordered_map_workload() {
  std::unordered_map<std::string, std::string> map;
  for (const Put &p : kPuts) map.insert_or_assign(p.key, p.value);
  size_t seen = 0;
  for (const auto &entry : map) seen += entry.first[0] + entry.second[0] + map.bucket(entry.first);
  return seen;
}

void run_workload(benchmark::State &state, size_t (*workload)(), LogMode mode) {
  dax_bench::ScopedLogMode scoped(mode.mode);
  dax_bench::alloc_counting_start();
  for (auto _ : state) benchmark::DoNotOptimize(workload());
  dax_bench::AllocCounts counts = dax_bench::alloc_counting_stop();
  dax_bench::report_allocs(state, counts, state.iterations());
  state.SetItemsProcessed(state.iterations());
}

[[maybe_unused]] const bool registered = [] {
  for (const LogMode &mode : dax_bench::kLogModes) {
    benchmark::RegisterBenchmark(dax_bench::bench_name("hashmap", "meta_18_keys", "module", mode).c_str(), run_workload,
                                 hashmap_workload, mode);
    benchmark::RegisterBenchmark(dax_bench::bench_name("hashmap", "meta_18_keys", "baseline", mode).c_str(),
                                 run_workload, unordered_map_workload, mode);
  }
  return true;
}();

}  // namespace
