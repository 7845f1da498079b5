/*
 * Makes and releases heap copies of message texts in two kinds, one of them counted through two
 * process-wide atomics. Null input or a failed allocation yields null and adds nothing to the
 * posted total.
 */
#include "counted_text.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace dax {
namespace {

std::atomic<uint64_t> g_frees{0};
std::atomic<uint64_t> g_posted{0};

char *copy(const char *text) {
  const size_t n = std::strlen(text) + 1;
  auto *p = static_cast<char *>(std::malloc(n));
  if (p != nullptr) std::memcpy(p, text, n);
  return p;
}

}  // namespace

char *counted_text_new(const char *text) {
  if (text == nullptr) return nullptr;
  char *p = copy(text);
  if (p != nullptr) g_posted.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void counted_text_free(void *text) {
  // Counts a null text too, so a message without text must carry no free function, or the totals
  // would differ.
  g_frees.fetch_add(1, std::memory_order_relaxed);
  std::free(text);
}

char *plain_text_new(const char *text) { return text == nullptr ? nullptr : copy(text); }

void plain_text_free(void *text) { std::free(text); }

uint64_t counted_text_frees() { return g_frees.load(std::memory_order_relaxed); }
uint64_t counted_texts_posted() { return g_posted.load(std::memory_order_relaxed); }

void counted_text_reset() {
  g_frees.store(0, std::memory_order_relaxed);
  g_posted.store(0, std::memory_order_relaxed);
}

}  // namespace dax
