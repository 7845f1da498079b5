// The message codes the FFmpeg engine posts and the categories of set_option, under the
// short names the engine's tests use: each is the core's own number (daxplayer_msg.h,
// ffmpeg/options.h), so a number changed there changes here. Constants only; no state,
// no threads.
#pragma once

#include "daxplayer_msg.h"
#include "ffmpeg/options.h"

namespace dax::test {

constexpr int kError = ff::kMsgError;
constexpr int kPrepared = ff::kMsgPrepared;
constexpr int kCompleted = ff::kMsgCompleted;
constexpr int kVideoSize = ff::kMsgVideoSize;
constexpr int kSar = ff::kMsgSar;
constexpr int kVideoRender = ff::kMsgVideoRenderingStart;
constexpr int kAudioRender = ff::kMsgAudioRenderingStart;
constexpr int kVideoRotation = ff::kMsgVideoRotation;
constexpr int kAudioDecoded = ff::kMsgAudioDecodedStart;
constexpr int kVideoDecoded = ff::kMsgVideoDecodedStart;
constexpr int kOpenInput = ff::kMsgOpenInput;
constexpr int kFindInfo = ff::kMsgFindStreamInfo;
constexpr int kComponent = ff::kMsgComponentOpen;
constexpr int kVideoSeekRender = ff::kMsgVideoSeekRenderingStart;
constexpr int kAudioSeekRender = ff::kMsgAudioSeekRenderingStart;
constexpr int kSeekComplete = ff::kMsgSeekComplete;
constexpr int kTimedText = ff::kMsgTimedText;

constexpr int kFormat = ff::kOptCategoryFormat;
constexpr int kPlayer = ff::kOptCategoryPlayer;

}  // namespace dax::test
