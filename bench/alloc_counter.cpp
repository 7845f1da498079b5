/* Interposes the allocator for the whole process: the dynamic linker resolves every
 * library's malloc to the executable's definitions first. The definitions forward to
 * glibc's own entry points, so nothing here allocates. */
#include "alloc_counter.h"

#include <cerrno>
#include <cstddef>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *ptr);
}

namespace {

/* Plain thread-locals of the executable: static TLS, no constructor, safe inside malloc. */
__thread bool counting;
__thread uint64_t allocs;
__thread uint64_t reallocs;
__thread uint64_t frees;

}  // namespace

namespace dax_bench {

void alloc_counting_start() {
  allocs = reallocs = frees = 0;
  counting = true;
}

AllocCounts alloc_counting_stop() {
  counting = false;
  return AllocCounts{allocs, reallocs, frees};
}

}  // namespace dax_bench

extern "C" {

void *malloc(size_t size) {
  if (counting) allocs++;
  return __libc_malloc(size);
}

void *calloc(size_t n, size_t size) {
  if (counting) allocs++;
  return __libc_calloc(n, size);
}

void *realloc(void *ptr, size_t size) {
  if (counting) reallocs++;
  return __libc_realloc(ptr, size);
}

void free(void *ptr) {
  if (counting && ptr != nullptr) frees++;
  __libc_free(ptr);
}

void *memalign(size_t alignment, size_t size) {
  if (counting) allocs++;
  return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) {
  if (counting) allocs++;
  return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size) {
  if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
  if (counting) allocs++;
  void *p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"
