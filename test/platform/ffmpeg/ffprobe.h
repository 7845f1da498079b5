// What ffprobe says of a file's streams: one map per stream, keys as ffprobe's flat
// output names them ("codec_name", "tags.language", ...), values unquoted.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace dax::test {

using ProbeStream = std::map<std::string, std::string>;
std::vector<ProbeStream> ffprobe_streams(const std::string &path);

}  // namespace dax::test
