// Subtitle texts; see ffmpeg/subtitle_text.h. Pure functions, any thread.
#include "ffmpeg/subtitle_text.h"

#include <cstring>

namespace dax::ff {
namespace {

// An event as FFmpeg's decoders give it: ReadOrder, Layer, Style, Name, MarginL, MarginR,
// MarginV, Effect, then the text, which may hold commas of its own.
constexpr int kFieldsBeforeText = 8;

const char *event_text(const char *ass) {
  const char *p = ass;
  for (int i = 0; i < kFieldsBeforeText; i++) {
    p = std::strchr(p, ',');
    if (p == nullptr) return ass;  // not an event line: all of it is text
    p++;
  }
  return p;
}

void trim_line_ends(std::string *s) {
  while (!s->empty() && (s->back() == '\n' || s->back() == '\r')) s->pop_back();
}

}  // namespace

std::string ass_plain_text(const char *ass_text) {
  std::string out;
  for (const char *p = ass_text; *p != '\0'; p++) {
    if (*p == '{') {
      const char *close = std::strchr(p, '}');
      if (close != nullptr) {
        p = close;
        continue;
      }
      out += p;  // an unclosed brace is text, as renderers show it
      break;
    }
    if (*p == '\\' && p[1] != '\0') {
      char c = p[1];
      if (c == 'N' || c == 'n') {
        out += '\n';
        p++;
        continue;
      }
      if (c == 'h') {
        out += ' ';
        p++;
        continue;
      }
      if (c == '{' || c == '}' || c == '\\') {
        out += c;
        p++;
        continue;
      }
    }
    out += *p;
  }
  trim_line_ends(&out);
  return out;
}

std::string subtitle_text(const AVSubtitle &sub) {
  std::string out;
  for (unsigned i = 0; i < sub.num_rects; i++) {
    const AVSubtitleRect *r = sub.rects[i];
    std::string line;
    if (r->type == SUBTITLE_ASS && r->ass != nullptr) {
      line = ass_plain_text(event_text(r->ass));
    } else if (r->type == SUBTITLE_TEXT && r->text != nullptr) {
      line = r->text;
      trim_line_ends(&line);
    } else {
      continue;
    }
    if (line.empty()) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

std::string cue_message(int stream, int64_t start_ms, int64_t duration_ms, const std::string &text) {
  return "cue " + std::to_string(stream) + " " + std::to_string(start_ms) + " " + std::to_string(duration_ms) + "\n" +
         text;
}

std::string added_message(int serial, int stream) {
  return "added " + std::to_string(serial) + " " + std::to_string(stream) + "\n";
}

std::string failed_message(int serial, int code) {
  return "failed " + std::to_string(serial) + " " + std::to_string(code) + "\n";
}

}  // namespace dax::ff
