// A model of the string hash map's bucket structure, and a walk of the real map in the
// same terms, so that content and iteration order can be compared after every step.
#ifndef TEST_OHOS_SUPPORT_HASHMAP_MODEL_H
#define TEST_OHOS_SUPPORT_HASHMAP_MODEL_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "utils/hashmap/data_struct.h"

namespace dax_test {

struct Visit {
  std::string key;
  std::string value;
  int bucket;
  bool operator==(const Visit &o) const { return key == o.key && value == o.value && bucket == o.bucket; }
};

// The map's entries as its iterator yields them.
inline std::vector<Visit> walk(HashMap map) {
  std::vector<Visit> out;
  HashMapIterator it = hashmap_iterator(map);
  while (hashmap_hasNext(it)) {
    hashmap_next(it);
    if (it->entry == nullptr) {  // a broken map: show it rather than crash
      out.push_back({"<no entry>", "", it->hashCode});
      break;
    }
    out.push_back({static_cast<char *>(it->entry->key), static_cast<char *>(it->entry->value), it->hashCode});
  }
  free(it);
  return out;
}

// A model of the bucket structure: each bucket in iteration order (array entry, then the
// chain newest first).
class Model {
 public:
  using Bucket = std::vector<std::pair<std::string, std::string>>;

  static int index(const std::string &key, int buckets) {
    uint32_t h = 0;
    for (unsigned char c : key) h = h * 131u + c;
    return static_cast<int>((h & 0x7fffffffu) % static_cast<uint32_t>(buckets));
  }

  void put(const std::string &k, const std::string &v) {
    if (size_ >= static_cast<int>(buckets_.size())) rebuild(static_cast<int>(buckets_.size()) * 2);
    Bucket &b = buckets_[index(k, static_cast<int>(buckets_.size()))];
    for (auto &p : b) {
      if (p.first == k) {
        p.second = v;
        return;
      }
    }
    b.insert(b.empty() ? b.end() : b.begin() + 1, {k, v});
    size_++;
  }

  // An occupied bucket is followed by the shrink check whether or not the key was in it;
  // an empty one returns at once.
  bool remove(const std::string &k) {
    Bucket &b = buckets_[index(k, static_cast<int>(buckets_.size()))];
    if (b.empty()) return false;
    bool removed = false;
    for (auto it = b.begin(); it != b.end(); ++it) {
      if (it->first != k) continue;
      b.erase(it);
      size_--;
      removed = true;
      break;
    }
    if (size_ < static_cast<int>(buckets_.size()) / 2) rebuild(static_cast<int>(buckets_.size()) / 2);
    return removed;
  }

  void rebuild(int n) {
    if (n < 8) return;
    std::vector<Visit> order = visits();
    buckets_.assign(n, {});
    size_ = 0;
    for (const Visit &v : order) put(v.key, v.value);
  }

  void clear() {
    buckets_.assign(8, {});
    size_ = 0;
  }

  std::vector<Visit> visits() const {
    std::vector<Visit> out;
    for (size_t i = 0; i < buckets_.size(); i++)
      for (const auto &p : buckets_[i]) out.push_back({p.first, p.second, static_cast<int>(i)});
    return out;
  }

  const std::string *find(const std::string &k) const {
    for (const auto &p : buckets_[index(k, static_cast<int>(buckets_.size()))])
      if (p.first == k) return &p.second;
    return nullptr;
  }

  int buckets() const { return static_cast<int>(buckets_.size()); }
  int size() const { return size_; }

 private:
  std::vector<Bucket> buckets_ = std::vector<Bucket>(8);
  int size_ = 0;
};

}  // namespace dax_test

#endif
