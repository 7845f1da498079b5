// The metadata tree's node. Children may be null (a stream the core could not describe).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tavmeta.h"

struct TavMediaMeta {
  std::map<std::string, std::string> values;
  std::vector<std::unique_ptr<TavMediaMeta>> children;
};
