// The url a playlist line names, made absolute against the url the playlist came from, as
// FFmpeg's playlist readers make it: so that the engine fetches what the demuxer would,
// and knows the demuxer's open of it by its url. A url with a scheme and an authority
// ("scheme://host/...") has its "." and ".." segments resolved; a bare path, or one after a
// scheme without an authority ("file:..."), keeps them, as a folder there may be a link.
//
// Threads: pure.
#pragma once

#include <string>

namespace dax::ff {

std::string absolute_url(const std::string &base, const std::string &rel);

}  // namespace dax::ff
