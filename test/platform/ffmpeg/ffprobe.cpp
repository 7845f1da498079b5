/*
 * Runs the ffprobe command line tool through a shell and sorts its flat output, line by line, into
 * one map per stream; the result is empty if the pipe can't be opened.
 */
#include "ffprobe.h"

#include <cstdio>
#include <cstdlib>

namespace dax::test {

std::vector<ProbeStream> ffprobe_streams(const std::string &path) {
  std::vector<ProbeStream> streams;
  std::string cmd = "ffprobe -v error -show_streams -of flat '" + path + "'";
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return streams;
  char line[4096];
  const std::string head = "streams.stream.";
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.compare(0, head.size(), head) != 0) continue;
    // The index ends at the first dot, so streams.stream.1.tags.language="eng" gives stream 1, key
    // tags.language and value eng.
    size_t dot = s.find('.', head.size());
    size_t eq = s.find('=', head.size());
    if (dot == std::string::npos || eq == std::string::npos || dot > eq) continue;
    size_t index = std::strtoul(s.substr(head.size(), dot - head.size()).c_str(), nullptr, 10);
    std::string key = s.substr(dot + 1, eq - dot - 1);
    std::string value = s.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // Index 1 needs two entries; a skipped index keeps an empty map.
    if (streams.size() <= index) streams.resize(index + 1);
    streams[index][key] = value;
  }
  pclose(p);
  return streams;
}

}  // namespace dax::test
