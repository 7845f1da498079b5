// The url the engine makes of a playlist line is the one FFmpeg's hls demuxer opens for it:
// the engine fetches a variant's playlist before the demuxer and hands it over by that url,
// so a url made otherwise is fetched twice, or the wrong one fetched. FFmpeg's answer is
// taken from the demuxer itself: a master naming each line is handed to it, and the url of
// each nested open it makes is caught (and refused, so that nothing is fetched).
//
// Threads: the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ffmpeg/av.h"
#include "ffmpeg/playlist_url.h"

extern "C" {
#include <libavutil/base64.h>
}

namespace dax::ff {
namespace {

struct Caught {
  std::string master;  // served as the demuxer's input
  std::vector<std::string> urls;
};

int catch_open(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **) {
  Caught *c = static_cast<Caught *>(s->opaque);
  if (pb != &s->pb) {
    c->urls.push_back(url);
    return AVERROR(EIO);
  }
  std::string data(AV_BASE64_SIZE(c->master.size()), '\0');
  av_base64_encode(&data[0], int(data.size()), reinterpret_cast<const uint8_t *>(c->master.data()),
                   int(c->master.size()));
  data.resize(std::strlen(data.c_str()));
  return avio_open2(pb, ("data:application/vnd.apple.mpegurl;base64," + data).c_str(), flags, nullptr, nullptr);
}

// The urls FFmpeg's hls demuxer opens for the master at `base` naming `lines`, in turn.
std::vector<std::string> demuxer_urls(const std::string &base, const std::vector<std::string> &lines) {
  Caught c;
  c.master = "#EXTM3U\n";
  for (const std::string &l : lines) c.master += "#EXT-X-STREAM-INF:BANDWIDTH=1000\n" + l + "\n";
  AVFormatContext *fmt = avformat_alloc_context();
  fmt->opaque = &c;
  fmt->io_open = catch_open;
  AVDictionary *opts = nullptr;
  (void)av_dict_set(&opts, "http_persistent", "0", 0);  // every playlist through the hook
  // The demuxer opens with every variant refused, telling of each: not worth the log.
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_FATAL);
  if (avformat_open_input(&fmt, base.c_str(), av_find_input_format("hls"), &opts) >= 0) avformat_close_input(&fmt);
  av_log_set_level(level);
  av_dict_free(&opts);
  return c.urls;
}

TEST(PlaylistUrl, IsTheUrlFFmpegsHlsDemuxerOpens) {
  const std::vector<std::string> lines = {
      "v0.m3u8",
      "sub/v1.m3u8",
      "./v2.m3u8",
      "../up/v3.m3u8",
      "../../../../v4.m3u8",
      "/top/v5.m3u8",
      "//other:8080/v6.m3u8",
      "https://cdn.example/a/./b/../v7.m3u8",
      "v8.m3u8?token=x#part",
      "?only=query",
      "a/b/../../c/./v9.m3u8",
      "dir/",
      "..",
      "file.m3u8;x=1",
  };
  const std::vector<std::string> bases = {
      "http://127.0.0.1:8080/live/hls/master.m3u8?sig=abc",
      "https://h/master.m3u8",
      "http://h",
      "/media/hls/master.m3u8",
      "file:/media/hls/../master.m3u8",
      "media/hls/master.m3u8",
  };
  for (const std::string &base : bases) {
    const std::vector<std::string> got = demuxer_urls(base, lines);
    ASSERT_EQ(got.size(), lines.size()) << base;
    for (size_t i = 0; i < lines.size(); i++)
      EXPECT_EQ(absolute_url(base, lines[i]), got[i]) << "\"" << lines[i] << "\" against " << base;
  }
}

}  // namespace
}  // namespace dax::ff
