// The player core's own error codes, for the causes FFmpeg has no code for: a MEDIA_ERROR
// event carries one of them or an FFmpeg code (FfmpegErrors.ets) as its arg2. The core's
// header declares them with their meanings (platform/daxplayer/include/daxplayer_msg.h),
// which ArkTS cannot include; test/types/core_errors.test.js holds this list equal to it,
// name for name. Each text is what an app's error message says of the cause. Read by
// DaxPlayerError on the script thread; never changed at run time.
import { FfmpegErrorEntry } from './FfmpegErrors';

export const CORE_ERRORS: FfmpegErrorEntry[] = [
  { code: -1431065818, name: 'DAXP_ERROR_TLS_UNTRUSTED', text: 'the server\'s certificate is not trusted: its issuer is unknown, or it is self-signed' },
  { code: -1162630362, name: 'DAXP_ERROR_TLS_EXPIRED', text: 'the server\'s certificate has expired or is not valid yet' },
  { code: -1212962010, name: 'DAXP_ERROR_TLS_WRONG_HOST', text: 'the server\'s certificate is for another host name' },
  { code: -1330402522, name: 'DAXP_ERROR_TLS_OTHER', text: 'the server\'s certificate or the TLS handshake was refused' },
  { code: -1313624282, name: 'DAXP_ERROR_PLAYLIST_NESTED', text: 'a playlist named by a playlist names playlists itself, where a master playlist\'s variants are media playlists' },
  { code: -1280069850, name: 'DAXP_ERROR_PLAYLIST_TOO_LONG', text: 'a playlist is longer than 4 MiB' },
  { code: -1447644378, name: 'DAXP_ERROR_LIVE_LOST', text: 'the live stream stopped without an end of its own' },
];
