// Sources read from a file descriptor the caller keeps: "fd://N" reads the whole file,
// "fd://N?offset=O&length=L" the L bytes from byte O (a clip bundled inside a bigger
// file). Read with pread through an AVIOContext of the engine's own, so the descriptor's
// file offset is never moved and the descriptor is never closed.
//
// Opened and used on the engine's thread only, as part of its input.
#pragma once

#include <memory>
#include <string>

#include "ffmpeg/av.h"

namespace dax::ff {

struct FdIoFreer {
  void operator()(AVIOContext *io) const;
};
using FdIoPtr = std::unique_ptr<AVIOContext, FdIoFreer>;

bool is_fd_url(const std::string &url);
// The reader of the url's range: 0, AVERROR(EINVAL) for a url that does not parse or a
// range outside the file (or of no bytes), AVERROR(EBADF) for a descriptor that is not
// open, or another AVERROR from the descriptor's fstat.
int open_fd_io(const std::string &url, FdIoPtr *io);

}  // namespace dax::ff
