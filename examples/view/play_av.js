// @ts-check
'use strict';
// What play.js's --view and --wav add to a run, behind one small interface: the live
// view's server (started before playing; the run waits for a page), the media events,
// progress, metadata, tracks and subtitles it shows, and the WAV file of the audio
// output's stream. Without either option every call does nothing. After the end of
// playback a page that is open may play it again: the run then ends when the last page
// goes (`holding` says whether one is open). Script thread only.
const path = require('node:path');
const { startView } = require('./server');
const { AudioTap } = require('./audio_tap');
const { WavWriter } = require('./wav');

/**
 * @param {any} host the engine host
 * @param {{ readFrame: (b: Buffer | null) => any }} xc the XComponent whose window is shown
 * @param {() => number} streamId the player's audio output stream (0 while it has none)
 * @param {{ view: boolean, wav: string, media: string }} opts
 * @param {ReturnType<typeof import('./controls').playerControls> | null} [controls] the
 *   player's calls for the page's controls
 */
function playAv(host, xc, streamId, opts, controls = null) {
  /** @type {import('./server').View | null} */
  let view = null;
  const wav = opts.wav ? new WavWriter(opts.wav) : null;
  /** @type {() => void} */
  let onLastPage = () => {};
  // The tracks that play, read again after a page's track control and each trackChange.
  const showSelection = () => {
    if (controls !== null && view !== null) void controls.selection().then((which) => view?.selection(which));
  };
  const tap = wav ? new AudioTap(host.av, streamId).onChunk((c) => wav.add(c)).start() : null;
  const av = {
    waiting: opts.view,
    /** Resolves when playing may start: at once, or once a page is open. */
    async ready() {
      if (!opts.view) return;
      view = await startView({
        av: host.av,
        readFrame: (b) => xc.readFrame(b),
        // Raw RGBA frames on request: the benches' baseline.
        jpeg: process.env.DAX_VIEW_FRAMES === 'rgba' ? null : (host.jpeg ?? null),
        audioStream: streamId,
        title: path.basename(opts.media),
        onControl:
          controls === null
            ? null
            : (op, value) =>
                controls.run(op, value).then((error) => {
                  view?.player(controls.state());
                  if (op === 'selectTrack' || op === 'deselectTrack') showSelection();
                  return error;
                }),
        onLeave: () => onLastPage(),
      });
      if (controls !== null) view.player(controls.state());
      console.log(`view: open ${view.url} in a browser; playing starts once a page is open`);
      process.once('SIGINT', () => void av.close().then(() => process.exit(130)));
      await view.waitForPage();
      av.waiting = false;
    },
    /** @param {string} text */
    event: (text) => view?.event(text),
    /** @param {number} pos @param {number} dur @param {number} frames */
    progress: (pos, dur, frames) => view?.progress(pos, dur, frames),
    /** @param {Array<[string, string]>} rows */
    meta: (rows) => view?.meta(rows),
    /** The streams apart, where the package describes them. @param {Array<{ kind: string, rows: Array<[string, string]> }>} list */
    tracks: (list) => {
      view?.tracks(list);
      showSelection();
    },
    /** The player switched a track. */
    trackChange: () => showSelection(),
    /**
     * A subtitle update, with the player's position and speed as it comes.
     * @param {{ text?: string, startTime?: number, duration?: number }} info @param {number} position @param {number} speed
     */
    subtitle: (info, position, speed) => view?.subtitle(info, position, speed),
    /** Whether a page is open, to play again after the end. */
    holding: () => view !== null && view.clients.size > 0,
    /** Calls `fn` each time the last open page goes. @param {() => void} fn */
    onLastPageGone(fn) {
      onLastPage = fn;
    },
    /** What the page's controls show, after a change. */
    player: () => {
      if (controls !== null) view?.player(controls.state());
    },
    /** The run ends: what the stream rendered up to now is read, while it is still there. @param {number} status @param {string} text */
    end(status, text) {
      view?.tap?.poll();
      view?.end(status, text);
      if (tap && wav) {
        tap.stop();
        const r = wav.close();
        console.log(`audio written to ${r.file} (${r.seconds.toFixed(2)} s)`);
      }
    },
    /** The run is over: pages get what was queued for them, then the server goes. */
    async close() {
      if (view === null) return;
      const v = view;
      view = null;
      await v.close();
    },
  };
  return av;
}

module.exports = { playAv };
