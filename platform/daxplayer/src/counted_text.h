// Message texts: heap copies whose release goes through the message's free_l. Texts made
// for tests are counted on both ends so tests can tell each was freed exactly once.
#pragma once

#include <cstdint>

namespace dax {

// A malloc'ed copy of `text`, or null for null. The counted kind adds one to the posted
// total; its free_l (counted_text_free) adds one to the frees total.
char *counted_text_new(const char *text);
void counted_text_free(void *text);
// Texts engines post are not counted.
char *plain_text_new(const char *text);
void plain_text_free(void *text);

uint64_t counted_text_frees();
uint64_t counted_texts_posted();
void counted_text_reset();

}  // namespace dax
