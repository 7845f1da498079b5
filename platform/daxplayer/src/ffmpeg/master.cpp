// An HLS master playlist, its variants and the playlist of one of them; see
// ffmpeg/master.h. Pure.
#include "ffmpeg/master.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace dax::ff {
namespace {

// Splits a playlist's text into lines, notes which lines hold each variant's tag and URI, and
// writes the text out again with one variant alone or moved to the front. parse() has to run
// first: it fills the lines, the entries in playlist order and the variants by rising bitrate, and
// the other methods look up an entry by the number a Variant carries. Rewriting keeps or drops
// whole lines, so attributes this code does not know pass through unchanged.
constexpr char kStreamInf[] = "#EXT-X-STREAM-INF:";
constexpr char kMedia[] = "#EXT-X-MEDIA:";
// An I-frame playlist is no variant to play; the demuxer ignores it, and so does the
// playlist of one variant.
constexpr char kIFrameInf[] = "#EXT-X-I-FRAME-STREAM-INF:";
// The attributes of a variant that name a group of renditions, and the rendition type of each.
constexpr const char *kGroupAttrs[][2] = {{"AUDIO", "AUDIO"}, {"VIDEO", "VIDEO"}, {"SUBTITLES", "SUBTITLES"}};

bool starts(const std::string &line, const char *tag) { return line.compare(0, std::strlen(tag), tag) == 0; }

std::string after(const std::string &line, const char *tag) { return line.substr(std::strlen(tag)); }

}  // namespace

// Walks the list pair by pair and compares whole keys, so BANDWIDTH is not found inside
// AVERAGE-BANDWIDTH. A quoted value is skipped to its closing quote, which keeps the comma in
// CODECS="avc1,mp4a" from ending it. An absent name gives the same "" as an empty value.
std::string hls_attribute(const std::string &list, const std::string &name) {
  size_t i = 0;
  while (i < list.size()) {
    size_t eq = list.find('=', i);
    if (eq == std::string::npos) return "";
    std::string key = list.substr(i, eq - i);
    key.erase(0, key.find_first_not_of(' '));
    size_t end = eq + 1;
    std::string value;
    if (end < list.size() && list[end] == '"') {
      size_t close = list.find('"', end + 1);
      if (close == std::string::npos) close = list.size();
      value = list.substr(end + 1, close - end - 1);
      end = close + 1;
    } else {
      end = std::min(list.find(',', end), list.size());
      value = list.substr(eq + 1, end - eq - 1);
    }
    if (key == name) return value;
    i = list.find(',', end);
    if (i == std::string::npos) return "";
    i++;
  }
  return "";
}

bool MasterPlaylist::parse(const std::string &text) {
  text_ = text;
  lines_.clear();
  entries_.clear();
  variants_.clear();
  // The bound is inclusive: "a\n" gives "a" and then an empty last line, and at = size + 1 ends
  // the loop.
  for (size_t at = 0; at <= text.size();) {
    size_t nl = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    at = nl + 1;
  }
  for (size_t i = 0; i < lines_.size(); i++) {
    if (!starts(lines_[i], kStreamInf)) continue;
    size_t uri = i + 1;
    while (uri < lines_.size() && (lines_[uri].empty() || lines_[uri][0] == '#')) uri++;
    // A last tag with no URI after it makes no variant.
    if (uri == lines_.size()) break;
    const std::string attrs = after(lines_[i], kStreamInf);
    Entry e;
    e.inf = i;
    e.uri = uri;
    for (const auto &g : kGroupAttrs) {
      std::string id = hls_attribute(attrs, g[0]);
      // The type is part of the key, so an audio and a subtitle group may share an id: AUDIO="hi"
      // becomes "AUDIO/hi".
      if (!id.empty()) e.groups.push_back(std::string(g[1]) + "/" + id);
    }
    Variant v;
    v.bitrate = std::max<int64_t>(0, std::strtoll(hls_attribute(attrs, "BANDWIDTH").c_str(), nullptr, 10));
    const std::string res = hls_attribute(attrs, "RESOLUTION");
    // For 1280x720 the first number stops at the 'x' and the height is read after it; without
    // RESOLUTION both are 0.
    char *x = nullptr;
    v.width = std::strtoll(res.c_str(), &x, 10);
    v.height = x != nullptr && *x == 'x' ? std::strtoll(x + 1, nullptr, 10) : 0;
    v.codecs = hls_attribute(attrs, "CODECS");
    v.audio_group = hls_attribute(attrs, "AUDIO");
    // Taken before the sort below, which reorders variants_ but not entries_, so it still finds
    // the variant's lines.
    v.entry = int(entries_.size());
    entries_.push_back(std::move(e));
    variants_.push_back(std::move(v));
    i = uri;
  }
  if (variants_.size() < 2) {
    variants_.clear();
    return false;
  }
  // Stable, so variants of equal bitrate stay in playlist order.
  std::stable_sort(variants_.begin(), variants_.end(),
                   [](const Variant &a, const Variant &b) { return a.bitrate < b.bitrate; });
  return true;
}

std::string MasterPlaylist::one_variant(int entry) const { return lines_with(entry, false); }

std::string MasterPlaylist::variant_first(int entry) const { return lines_with(entry, true); }

std::string MasterPlaylist::url(int entry) const {
  std::string line = lines_[entries_[size_t(entry)].uri];
  // The demuxer reads a line without the white space that ends it.
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// With `others` the remaining variants and renditions stay, behind `first`; without it only the
// renditions of its groups and closed captions do.
std::string MasterPlaylist::lines_with(int first, bool others) const {
  const Entry &keep = entries_[size_t(first)];
  std::vector<bool> drop(lines_.size(), false);
  drop[keep.inf] = drop[keep.uri] = true;  // named first instead
  if (!others)
    for (const Entry &e : entries_)
      if (&e != &keep) drop[e.inf] = drop[e.uri] = true;
  for (size_t i = 0; i < lines_.size() && !others; i++) {
    if (starts(lines_[i], kIFrameInf)) drop[i] = true;
    if (!starts(lines_[i], kMedia)) continue;
    const std::string attrs = after(lines_[i], kMedia);
    const std::string group = hls_attribute(attrs, "TYPE") + "/" + hls_attribute(attrs, "GROUP-ID");
    // Closed captions are carried in the video: no playlist of their own to fetch.
    const bool named = std::find(keep.groups.begin(), keep.groups.end(), group) != keep.groups.end();
    if (!named && hls_attribute(attrs, "TYPE") != "CLOSED-CAPTIONS") drop[i] = true;
  }
  std::string out;
  bool placed = false;
  for (size_t i = 0; i < lines_.size(); i++) {
    // Tested before the drop, since the line that marks the place may itself be dropped, as when
    // `first` already leads. Header lines above it stay on top.
    if (!placed && (starts(lines_[i], kMedia) || starts(lines_[i], kStreamInf))) {
      out += lines_[keep.inf] + '\n' + lines_[keep.uri] + '\n';
      placed = true;
    }
    if (drop[i]) continue;
    out += lines_[i];
    out += '\n';
  }
  return out;
}

}  // namespace dax::ff
