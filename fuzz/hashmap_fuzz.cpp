// The string hash map driven by byte-coded operations, checked against the bucket model
// after every step: content, bucket count, size and iteration order.
//
// Each operation is one byte (low 3 bits: the operation) followed by its fields. Keys are
// 0 to 3 bytes, any value but NUL, so collisions, chains and the empty key all occur.
#include <cstdio>
#include <string>

#include "fuzz_input.h"
#include "hashmap_model.h"
#include "utils/hashmap/data_struct.h"

namespace {

std::string key(FuzzInput &in) {
  std::string k;
  int n = in.byte() % 4;
  for (int i = 0; i < n; i++) {
    uint8_t b = in.byte();
    k.push_back(static_cast<char>(b == 0 ? 1 : b));
  }
  return k;
}

void *text(const std::string &s) { return const_cast<char *>(s.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // get() prints for absent keys; the text is not under test here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  HashMap map = hashmap_create();
  FUZZ_CHECK(map != nullptr);
  dax_test::Model model;
  for (int step = 0; !in.empty() && step < 512; step++) {
    uint8_t op = in.byte();
    switch (op & 7) {
      case 0:
      case 1:
      case 2: {
        std::string k = key(in), v = std::to_string(step);
        map->put(map, text(k), text(v));
        model.put(k, v);
        break;
      }
      case 3:
      case 4: {
        std::string k = key(in);
        FUZZ_CHECK((map->remove(map, text(k)) == True) == model.remove(k));
        break;
      }
      case 5: {
        std::string k = key(in);
        const std::string *want = model.find(k);
        FUZZ_CHECK((map->exists(map, text(k)) == True) == (want != nullptr));
        const char *got = static_cast<const char *>(map->get(map, text(k)));
        FUZZ_CHECK(want == nullptr ? got == nullptr : got != nullptr && *want == got);
        break;
      }
      case 6: {
        int n = static_cast<int8_t>(in.byte()) % 64;  // negatives and small counts are refused
        hashmap_reset(map, n);
        model.rebuild(n);
        break;
      }
      case 7:
        if (op & 0x80) {
          map->clear(map);
          model.clear();
        } else {
          // A put of null changes nothing.
          std::string k = key(in);
          hashmap_put(map, (op & 0x40) ? nullptr : text(k), (op & 0x40) ? text(k) : nullptr);
        }
        break;
    }
    FUZZ_CHECK(map->listSize == model.buckets());
    FUZZ_CHECK(map->size == model.size());
    FUZZ_CHECK(dax_test::walk(map) == model.visits());
  }
  hashmap_delete(map);
  return 0;
}
