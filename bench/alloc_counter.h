/*
 * Heap call counts of the calling thread. The bench executable interposes malloc and its
 * relatives, so every allocation made in the process (the libraries' included) passes
 * through the counter; only calls made while counting is on for the thread are counted.
 */
#ifndef BENCH_ALLOC_COUNTER_H
#define BENCH_ALLOC_COUNTER_H

#include <cstdint>

namespace dax_bench {

struct AllocCounts {
  uint64_t allocs;   /* malloc, calloc and the aligned allocators */
  uint64_t reallocs; /* realloc, any argument */
  uint64_t frees;    /* free of a non-null pointer */
};

/* This thread only. Turning counting on starts from zero. */
void alloc_counting_start();
AllocCounts alloc_counting_stop();

}  // namespace dax_bench

#endif
