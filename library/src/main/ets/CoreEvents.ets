// The translation of the module's media events (what, arg1, arg2, text) into the player's
// terms: each core session gets a listener of its own, which drops the events still queued
// for an earlier session, reports every event as mediaEvent, raises the events that are
// plain reports (buffering, the first picture, subtitle cues) itself, and hands the rest to
// the player through its sink. Owns no state beyond the listener's session test.
//
// Script thread only: the module delivers every event there.
import { DaxPlayerMessageListener } from 'libdaxplayer_napi.so';
import { DaxPlayerError, mediaError } from './DaxPlayerError';
import { Listeners } from './Listeners';
import { media_event_type, media_info_type } from './MediaEvents';
import { BufferingInfoType } from './PlayerTypes';
import { cueOf } from './Subtitles';

/** What the player does with the events that change it. */
export interface CoreEventSink {
  prepared: () => void;
  videoSize: (width: number, height: number) => void;
  seekComplete: () => void;
  completed: () => void;
  failed: (error: DaxPlayerError) => void;
  rotated: (degrees: number) => void;
  /** A seek's picture is out; `audio` where it is a seek's sound (a clip without video). */
  seekRendered: (audio: boolean) => void;
  /** A timed-text message that is no cue: the core's answer to a subtitle file. */
  subtitleAnswer: (text: string) => void;
}

function onInfo(listeners: Listeners, sink: CoreEventSink, arg1: number, arg2: number): void {
  if (arg1 === media_info_type.MEDIA_INFO_VIDEO_ROTATION_CHANGED) {
    sink.rotated(arg2);
  } else if (arg1 === media_info_type.MEDIA_INFO_VIDEO_RENDERING_START) {
    listeners.emit('startRenderFrame', []);
  } else if (arg1 === media_info_type.MEDIA_INFO_VIDEO_SEEK_RENDERING_START) {
    sink.seekRendered(false);
  } else if (arg1 === media_info_type.MEDIA_INFO_AUDIO_SEEK_RENDERING_START) {
    sink.seekRendered(true);
  } else if (arg1 === media_info_type.MEDIA_INFO_BUFFERING_START) {
    listeners.emit('bufferingUpdate', [BufferingInfoType.BUFFERING_START, arg2]);
  } else if (arg1 === media_info_type.MEDIA_INFO_BUFFERING_END) {
    listeners.emit('bufferingUpdate', [BufferingInfoType.BUFFERING_END, arg2]);
  }
}

function onTimedText(listeners: Listeners, sink: CoreEventSink, text: string): void {
  const cue = cueOf(text);
  if (cue !== null) {
    listeners.emit('subtitleUpdate', [cue]);
  } else {
    sink.subtitleAnswer(text);
  }
}

function onEvent(listeners: Listeners, sink: CoreEventSink, what: number, arg1: number, arg2: number,
  source: string): void {
  switch (what) {
    case media_event_type.MEDIA_PREPARED:
      sink.prepared();
      break;
    case media_event_type.MEDIA_SET_VIDEO_SIZE:
      sink.videoSize(arg1, arg2);
      break;
    case media_event_type.MEDIA_SEEK_COMPLETE:
      sink.seekComplete();
      break;
    case media_event_type.MEDIA_PLAYBACK_COMPLETE:
      sink.completed();
      break;
    case media_event_type.MEDIA_BUFFERING_UPDATE:
      // The core's buffering update: the percentage read ahead, and the milliseconds.
      listeners.emit('bufferingUpdate', [BufferingInfoType.BUFFERING_PERCENT, arg1]);
      listeners.emit('bufferingUpdate', [BufferingInfoType.CACHED_DURATION, arg2]);
      break;
    case media_event_type.MEDIA_INFO:
      onInfo(listeners, sink, arg1, arg2);
      break;
    case media_event_type.MEDIA_ERROR:
      sink.failed(mediaError(arg1, arg2, source));
      break;
    default:
      break;
  }
}

/**
 * The listener of one core session: `current` tells whether that session still runs;
 * `source` is the url it plays, which its errors name.
 */
export function sessionListener(current: () => boolean, listeners: Listeners,
  sink: CoreEventSink, source: string): DaxPlayerMessageListener {
  return (what: number, arg1: number, arg2: number, text?: string): void => {
    if (!current()) {
      return;
    }
    listeners.emit('mediaEvent', [what, arg1, arg2, text]);
    if (what === media_event_type.MEDIA_TIMED_TEXT) {
      onTimedText(listeners, sink, text ?? '');
    }
    onEvent(listeners, sink, what, arg1, arg2, source);
  };
}
