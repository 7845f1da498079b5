// Subtitle texts as the engine hands them on: the plain text of a decoded cue (FFmpeg's
// text subtitle decoders all give ASS events, whose override tags and escapes are taken
// out here), and the texts of the timed-text message (DAXP_MSG_TIMED_TEXT, whose format
// daxplayer_msg.h states). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "ffmpeg/av.h"

namespace dax::ff {

// The text an ASS event's text field shows: override blocks ({\i1}, {\pos(1,2)}, ...)
// removed, \N and \n as line breaks, \h as a space, \{ \} \\ as the characters.
std::string ass_plain_text(const char *ass_text);
// The shown text of a decoded subtitle: its text rectangles' texts, one line break between
// them; "" for one of pictures only (DVD, PGS), which the engine does not show.
std::string subtitle_text(const AVSubtitle &sub);

// The message texts: a cue (its stream, start and duration in ms, -1 for a duration not
// known; an empty text ends what was shown), an external file taken as stream `stream`,
// and one that could not be (FFmpeg's code).
std::string cue_message(int stream, int64_t start_ms, int64_t duration_ms, const std::string &text);
std::string added_message(int serial, int stream);
std::string failed_message(int serial, int code);

}  // namespace dax::ff
