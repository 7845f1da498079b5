/*
 * Splits the text on '|' into child nodes and each of those on ';' into key and value pairs, with
 * no escaping, so a value can hold neither separator.
 */
#include "meta_text.h"

#include <string>

namespace dax {
namespace {

// Calls f(piece) for each piece of `s` between separators `sep`.
template <typename F>
void split(const std::string &s, char sep, F f) {
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(sep, start);
    // Empty pieces are passed on too: "a||b" gives "a", "" and "b".
    f(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

std::unique_ptr<TavMediaMeta> parse_stream(const std::string &text) {
  if (text == "!") return nullptr;
  auto node = std::make_unique<TavMediaMeta>();
  split(text, ';', [&](const std::string &pair) {
    if (pair.empty()) return;
    // Only the first '=' divides, so "k=a=b" stores "a=b" under "k"; a repeated key keeps its last
    // value.
    const size_t eq = pair.find('=');
    if (eq == std::string::npos)
      node->values[pair] = "";
    else
      node->values[pair.substr(0, eq)] = pair.substr(eq + 1);
  });
  return node;
}

}  // namespace

std::unique_ptr<TavMediaMeta> parse_meta_text(const char *tree_text) {
  if (tree_text == nullptr) return nullptr;
  auto root = std::make_unique<TavMediaMeta>();
  // Without this return, split would pass one empty piece and the root would get a child.
  if (*tree_text == '\0') return root;
  split(tree_text, '|', [&](const std::string &stream) { root->children.push_back(parse_stream(stream)); });
  return root;
}

}  // namespace dax
