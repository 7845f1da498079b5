// Property numbers of the FFmpeg engine, and the message codes it posts: constants, no
// state. The numbers are the core's (daxplayer_props.h, daxplayer_msg.h), named for the
// engine's code.
#pragma once

#include "daxplayer_msg.h"
#include "daxplayer_props.h"

namespace dax::ff {

// The properties the engine offers, under the numbers of the core's header: constants only.
constexpr int kPropSpeed = DAXP_PROP_SPEED;
constexpr int kPropSeekMode = DAXP_PROP_SEEK_MODE;
constexpr int kPropStreamCursor = DAXP_PROP_STREAM_CURSOR;
constexpr int kPropVideoFramesDrawn = DAXP_PROP_VIDEO_FRAMES_DRAWN;
constexpr int kPropAudioFramesRendered = DAXP_PROP_AUDIO_FRAMES_RENDERED;
constexpr int kPropPlaysCompleted = DAXP_PROP_PLAYS_COMPLETED;
constexpr int kPropAudioOutput = DAXP_PROP_AUDIO_OUTPUT;
constexpr int kPropStreamCount = DAXP_PROP_STREAM_COUNT;
constexpr int kPropStreamType = DAXP_PROP_STREAM_TYPE;
constexpr int kPropSelectedVideo = DAXP_PROP_SELECTED_VIDEO;
constexpr int kPropSelectedAudio = DAXP_PROP_SELECTED_AUDIO;
constexpr int kPropSelectedSubtitle = DAXP_PROP_SELECTED_SUBTITLE;
constexpr int kPropStreamWidth = DAXP_PROP_STREAM_WIDTH;
constexpr int kPropStreamHeight = DAXP_PROP_STREAM_HEIGHT;
constexpr int kPropStreamSampleRate = DAXP_PROP_STREAM_SAMPLE_RATE;
constexpr int kPropStreamChannels = DAXP_PROP_STREAM_CHANNELS;
constexpr int kPropStreamBitrate = DAXP_PROP_STREAM_BITRATE;
constexpr int kPropStreamFrameRate = DAXP_PROP_STREAM_FRAME_RATE;
constexpr int kPropStreamLanguage = DAXP_PROP_STREAM_LANGUAGE;
constexpr int kPropStreamCodec = DAXP_PROP_STREAM_CODEC;
constexpr int kPropTimedText = DAXP_PROP_TIMED_TEXT;  // 1: the engine shows subtitle tracks
constexpr int kPropCachedMs = DAXP_PROP_CACHED_MS;    // media read ahead of the position, ms
constexpr int kPropFramesDecoded = DAXP_PROP_FRAMES_DECODED;
constexpr int kPropVideoFramesLate = DAXP_PROP_VIDEO_FRAMES_LATE;
constexpr int kPropRotation = DAXP_PROP_ROTATION;  // clockwise degrees the video is shown turned; 0 until prepared
constexpr int kPropBitrate = DAXP_PROP_BITRATE;    // the variant asked for, 0 automatic
constexpr int kPropVariantCursor = DAXP_PROP_VARIANT_CURSOR;
constexpr int kPropVariantCount = DAXP_PROP_VARIANT_COUNT;
constexpr int kPropVariantBitrate = DAXP_PROP_VARIANT_BITRATE;
constexpr int kPropCurrentBitrate = DAXP_PROP_CURRENT_BITRATE;

enum SeekMode {
  kSeekNextSync = DAXP_SEEK_NEXT_SYNC,
  kSeekPrevSync = DAXP_SEEK_PREV_SYNC,
  kSeekClosest = DAXP_SEEK_CLOSEST
};
enum MediaType {
  kTypeAudio = DAXP_MEDIA_TYPE_AUD,
  kTypeVideo = DAXP_MEDIA_TYPE_VID,
  kTypeSubtitle = DAXP_MEDIA_TYPE_SUBTITLE
};

}  // namespace dax::ff
