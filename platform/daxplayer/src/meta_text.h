// Builds a metadata tree from its test text: streams separated by '|', each a list of
// key=value separated by ';'; "!" stands for a null child.
#pragma once

#include <memory>

#include "meta.h"

namespace dax {

// Null text: no tree. "" gives a root without streams.
std::unique_ptr<TavMediaMeta> parse_meta_text(const char *tree_text);

}  // namespace dax
