// An HLS master playlist as the engine reads it itself: its variants (each EXT-X-STREAM-INF
// with its url line), and the playlist cut down to one of them with the renditions of its
// groups, which the demuxer is handed so that it fetches nothing of the variants that do
// not play (FFmpeg's hls demuxer opens every playlist a master names, and the first segment
// of each, to learn their streams); or whole, one of them named first.
//
// Threads: pure; whoever holds one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ffmpeg/variants.h"

namespace dax::ff {

class MasterPlaylist {
 public:
  // The playlist `text` as a master of two variants or more; false for any other text (a
  // media playlist, a master of one variant), which the demuxer then reads as it is.
  bool parse(const std::string &text);
  // The variants by rising bitrate, each with its entry (Variant::entry).
  const std::vector<Variant> &variants() const { return variants_; }
  // The playlist with the variant of entry `entry` alone, and the renditions its groups
  // name (the others' renditions gone too: the demuxer opens every rendition it is told
  // of); its other lines as they were, url lines relative to the same place.
  std::string one_variant(int entry) const;
  // The whole playlist with the variant of entry `entry` named first.
  std::string variant_first(int entry) const;
  // Both name the variant before any rendition or other variant: the demuxer opens the
  // playlists in the order named, and only the first through the open hooks (it fetches
  // the next ones over that connection, kept), so that the variant's is the one the engine
  // can hand it from memory (ffmpeg/master_open.h).
  //
  // The whole playlist, as it was read.
  const std::string &text() const { return text_; }
  // The url line of the variant of entry `entry`, as the demuxer reads it.
  std::string url(int entry) const;

 private:
  // The playlist with the variant of entry `first` before the first line that names a
  // playlist, and without the other variants unless `others`, nor the renditions its groups
  // do not name.
  std::string lines_with(int first, bool others) const;

  struct Entry {
    size_t inf = 0;                   // the line of its EXT-X-STREAM-INF
    size_t uri = 0;                   // the line of its url
    std::vector<std::string> groups;  // "TYPE/GROUP-ID" of the renditions it names
  };
  std::string text_;
  std::vector<std::string> lines_;
  std::vector<Entry> entries_;
  std::vector<Variant> variants_;
};

// The value of attribute `name` in an HLS attribute list (`KEY=VALUE,...`, a value maybe
// quoted, commas inside the quotes), unquoted; "" when absent.
std::string hls_attribute(const std::string &list, const std::string &name);

}  // namespace dax::ff
