// The string list driven by byte-coded operations, checked against a vector of texts
// after every step, links both ways.
//
// Each operation is one byte: low 2 bits the operation, the rest its argument. Texts come
// from a small pool with repeated contents so that equal texts at distinct addresses occur.
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "utils/hashmap/data_struct.h"

namespace {

char g_pool[8][4] = {"a", "b", "c", "a", "", "b", "dd", "x"};

// Every node of the list, from any node of it, checked against the model.
void check(List list, const std::vector<char *> &model) {
  List head = list_head(list);
  FUZZ_CHECK((head == nullptr) == model.empty());
  List prev = nullptr;
  size_t i = 0;
  for (List n = head; n != nullptr; prev = n, n = n->next, i++) {
    FUZZ_CHECK(i < model.size());
    FUZZ_CHECK(n->value == model[i]);
    FUZZ_CHECK(n->last == prev);
  }
  FUZZ_CHECK(i == model.size());
  FUZZ_CHECK(list_tail(list) == prev);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Bounds and absent-text messages; their texts are not under test here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  List list = nullptr;  // any node of the list, or null when it is empty
  std::vector<char *> model;
  for (int step = 0; !in.empty() && step < 512; step++) {
    uint8_t op = in.byte();
    uint8_t arg = op >> 2;
    char *t = g_pool[arg % 8];
    switch (op & 3) {
      case 0:
        if (list == nullptr) {
          list = list_create(t);
        } else {
          FUZZ_CHECK(list_append(list, t) == list);
        }
        model.push_back(t);
        break;
      case 1: {
        List head = list_remove(list, t);
        for (size_t i = 0; i < model.size(); i++) {
          if (std::strcmp(model[i], t) == 0) {
            model.erase(model.begin() + static_cast<long>(i));
            break;
          }
        }
        list = head;
        break;
      }
      case 2: {
        // Index from the node `arg` steps into the list, by a signed amount.
        int index = static_cast<int8_t>(in.byte()) % 16;
        size_t from = model.empty() ? 0 : (arg % model.size());
        List start = list == nullptr ? nullptr : list_index(list_head(list), static_cast<int>(from));
        List got = list_index(start, index);
        long want = index <= 0 ? static_cast<long>(from) : static_cast<long>(from) + index;
        if (model.empty() || want >= static_cast<long>(model.size())) {
          FUZZ_CHECK(got == nullptr);
        } else {
          FUZZ_CHECK(got != nullptr && got->value == model[static_cast<size_t>(want)]);
        }
        break;
      }
      case 3:
        // Continue from some other node of the same list.
        if (list != nullptr) list = (arg & 1) ? list_tail(list) : list_index(list_head(list), arg % model.size());
        break;
    }
    check(list, model);
  }
  list_delete(list);
  return 0;
}
