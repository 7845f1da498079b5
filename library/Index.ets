// The public face of the daxplayer package: the player class, its errors, the platform
// AVPlayer's enumerations, the media event codes as run-time enums, and the native
// module's own declarations for those who need the raw methods.
export { DaxPlayer } from './src/main/ets/DaxPlayer';
export { AVFileDescriptor } from './src/main/ets/Sources';
export { DaxPlayerState } from './src/main/ets/StateMachine';
export { TIME_UPDATE_INTERVAL_MS } from './src/main/ets/Timeline';
export {
  StateChangeCallback,
  TimeUpdateCallback,
  DurationUpdateCallback,
  SeekDoneCallback,
  SpeedDoneCallback,
  VolumeChangeCallback,
  VideoSizeChangeCallback,
  BufferingUpdateCallback,
  StartRenderFrameCallback,
  EndOfStreamCallback,
  TrackChangeCallback,
  AvailableBitratesCallback,
  BitrateDoneCallback,
  ErrorCallback,
  MediaEventCallback,
  SubtitleUpdateCallback,
} from './src/main/ets/Listeners';
export { SubtitleInfo } from './src/main/ets/Subtitles';
export { PlaybackSpeed, SeekMode, BufferingInfoType, StateChangeReason, MediaType } from './src/main/ets/PlayerTypes';
export { MediaDescription } from './src/main/ets/Tracks';
export { DaxErrorCode, DaxPlayerError, ffmpegErrorText } from './src/main/ets/DaxPlayerError';
export { DaxMediaInfo, parseMediaMeta, parseMediaMetaEntries } from './src/main/ets/MediaInfo';
export { media_event_type, media_error_type, media_info_type } from './src/main/ets/MediaEvents';
export { DaxPlayerContext, DaxPlayerMessageListener } from 'libdaxplayer_napi.so';
