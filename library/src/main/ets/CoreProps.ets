// The stand-in core's property numbers, as the strings the module's property methods take
// (_setPropertyLong('10003', ...)). Their meanings are in the core's header
// (platform/daxplayer/include/daxplayer_props.h), which ArkTS cannot include;
// test/types/core_props.test.js holds this list equal to it, name for name. Constants only.

export const PROP_SPEED: string = '10003';
export const PROP_SEEK_MODE: string = '10004';
export const PROP_ACTIVE_CLAIM: string = '10005';
export const PROP_STREAM_CURSOR: string = '10010';
export const PROP_BITRATE: string = '10030';
export const PROP_VARIANT_CURSOR: string = '10031';
export const PROP_VIDEO_FRAMES_DRAWN: string = '20001';
export const PROP_AUDIO_FRAMES_RENDERED: string = '20002';
export const PROP_PLAYS_COMPLETED: string = '20003';
export const PROP_AUDIO_OUTPUT: string = '20004';
export const PROP_ROTATION: string = '20005';
export const PROP_FRAMES_DECODED: string = '20006';
export const PROP_VIDEO_FRAMES_LATE: string = '20007';
export const PROP_STREAM_COUNT: string = '20010';
export const PROP_STREAM_TYPE: string = '20012';
export const PROP_SELECTED_VIDEO: string = '20013';
export const PROP_SELECTED_AUDIO: string = '20014';
export const PROP_SELECTED_SUBTITLE: string = '20015';
export const PROP_STREAM_WIDTH: string = '20016';
export const PROP_STREAM_HEIGHT: string = '20017';
export const PROP_STREAM_SAMPLE_RATE: string = '20018';
export const PROP_STREAM_CHANNELS: string = '20019';
export const PROP_STREAM_BITRATE: string = '20020';
export const PROP_STREAM_FRAME_RATE: string = '20021';
export const PROP_STREAM_LANGUAGE: string = '20022';
export const PROP_STREAM_CODEC: string = '20023';
export const PROP_CACHED_MS: string = '20025';
export const PROP_VARIANT_COUNT: string = '20030';
export const PROP_VARIANT_BITRATE: string = '20031';
export const PROP_CURRENT_BITRATE: string = '20032';
export const PROP_TIMED_TEXT: string = '20040';
