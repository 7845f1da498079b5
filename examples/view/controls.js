// @ts-check
'use strict';
// The live view's page controls, made player calls: what a page may ask (play, pause, a
// seek, a speed, a volume, a track to play or to stop) checked strictly, then made through
// the very DaxPlayer calls an app makes. Calls the package gains in its AVPlayer-style
// form (setSpeed with a PlaybackSpeed, setVolume, seek with a SeekMode,
// getTrackDescription) are used where it offers them, the older forms otherwise. Script
// thread only.

// The speeds a page may ask for: AVPlayer's PlaybackSpeed set.
const SPEEDS = [0.5, 0.75, 1, 1.25, 1.5, 1.75, 2];
const MAX_SEEK_MS = 2147483647;
// The highest track index a page may name; the player answers for the ones it has not.
const MAX_TRACK = 65535;
const isTrack = (/** @type {unknown} */ v) => typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= MAX_TRACK;

/**
 * What each control takes: its value's check (null: none), and its call.
 * @typedef {{ player: any, lib: any }} Target
 * @type {Record<string, { value: ((v: unknown) => boolean) | null, call: (t: Target, v: any) => Promise<unknown> }>}
 */
const CONTROLS = {
  play: { value: null, call: ({ player }) => player.play() },
  pause: { value: null, call: ({ player }) => player.pause() },
  seek: {
    value: (v) => typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= MAX_SEEK_MS,
    // A seek bar wants the picture at the very place: the exact mode where there is one.
    call: ({ player, lib }, v) => {
      const exact = lib.SeekMode?.SEEK_CLOSEST;
      return exact === undefined ? player.seek(v) : player.seek(v, exact);
    },
  },
  speed: { value: (v) => typeof v === 'number' && SPEEDS.includes(v), call: ({ player, lib }, v) => setSpeed(player, lib, v) },
  volume: {
    value: (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0 && v <= 1,
    call: ({ player }, v) => {
      if (typeof player.setVolume === 'function') return Promise.resolve(player.setVolume(v));
      player.volume = v;
      return Promise.resolve();
    },
  },
  selectTrack: { value: isTrack, call: ({ player }, v) => player.selectTrack(v) },
  deselectTrack: { value: isTrack, call: ({ player }, v) => player.deselectTrack(v) },
};

/** @param {any} player @param {any} lib @param {number} speed */
function setSpeed(player, lib, speed) {
  // AVPlayer's names: SPEED_FORWARD_1_25_X for 1.25.
  const name = `SPEED_FORWARD_${speed.toFixed(2).replace('.', '_')}_X`;
  const code = lib.PlaybackSpeed?.[name];
  if (typeof player.setSpeed === 'function' && code !== undefined) return Promise.resolve(player.setSpeed(code));
  player.speed = speed;
  return Promise.resolve();
}

/**
 * The control a message asks for, or why it is refused. A message is exactly
 * `{ type: 'control', op, value? }`: no other field, a known op, a value only for those
 * that take one, and in its range.
 * @param {unknown} msg
 * @returns {{ op: string, value?: any } | { refused: string }}
 */
function parseControl(msg) {
  if (msg === null || typeof msg !== 'object' || Array.isArray(msg)) return { refused: 'not an object' };
  const m = /** @type {Record<string, unknown>} */ (msg);
  const keys = Object.keys(m);
  if (keys.some((k) => k !== 'type' && k !== 'op' && k !== 'value')) return { refused: 'unknown field' };
  if (typeof m.op !== 'string' || !Object.hasOwn(CONTROLS, m.op)) return { refused: 'unknown control' };
  const rule = CONTROLS[m.op];
  if (rule.value === null) return 'value' in m ? { refused: `${m.op} takes no value` } : { op: m.op };
  if (!rule.value(m.value)) return { refused: `bad value for ${m.op}` };
  return { op: m.op, value: m.value };
}

/**
 * @param {any} player the DaxPlayer
 * @param {any} lib the package (for its enums)
 */
function playerControls(player, lib) {
  return {
    /**
     * Makes the call; resolves with an error text, or '' when done.
     * @param {string} op @param {any} value
     */
    run(op, value) {
      let done;
      try {
        done = CONTROLS[op].call({ player, lib }, value);
      } catch (e) {
        done = Promise.reject(e);
      }
      return Promise.resolve(done).then(
        () => '',
        (/** @type {any} */ e) => String(e && e.message ? e.message : e),
      );
    },
    /** What the page's controls show. */
    state() {
      return { state: player.state, speed: player.speed, volume: player.volume, position: player.currentTime, duration: player.duration };
    },
    /**
     * The streams apart, where the package describes them; null where it does not. A key
     * a stream has no value for is left out of its rows.
     * @returns {Promise<Array<{ kind: string, index: number, rows: Array<[string, string]> }> | null>}
     */
    async tracks() {
      if (typeof player.getTrackDescription !== 'function') return null;
      const list = await player.getTrackDescription();
      if (!Array.isArray(list)) return null;
      return list.map((/** @type {any} */ d, /** @type {number} */ i) => {
        const entries = d instanceof Map ? [...d.entries()] : Object.entries(d ?? {});
        /** @type {Array<[string, string]>} */
        const rows = entries.filter(([, v]) => v !== undefined && v !== null && v !== '').map(([k, v]) => [String(k), String(v)]);
        const index = Number(rows.find(([k]) => k === 'track_index')?.[1] ?? i);
        return { kind: trackKind(rows, i), index, rows };
      });
    },
    /**
     * The audio and subtitle tracks that play (-1: none, or a package that cannot tell).
     * @returns {Promise<{ audio: number, subtitle: number }>}
     */
    async selection() {
      const current = async (/** @type {number | undefined} */ type) => {
        if (type === undefined || typeof player.getCurrentTrack !== 'function') return -1;
        return player.getCurrentTrack(type).then(
          (/** @type {unknown} */ n) => (typeof n === 'number' ? n : -1),
          () => -1,
        );
      };
      const types = lib.MediaType ?? {};
      return { audio: await current(types.MEDIA_TYPE_AUD), subtitle: await current(types.MEDIA_TYPE_SUBTITLE) };
    },
  };
}

// AVPlayer's track_type: 0 audio, 1 video (MediaType); a text type is taken as it is.
const TRACK_TYPES = new Map([
  ['0', 'audio'],
  ['1', 'video'],
  ['2', 'subtitle'],
  ['audio', 'audio'],
  ['video', 'video'],
  ['subtitle', 'subtitle'],
]);

/** @param {Array<[string, string]>} rows @param {number} i */
function trackKind(rows, i) {
  const t = rows.find(([k]) => k === 'track_type' || k === 'type');
  return (t && TRACK_TYPES.get(t[1])) ?? `stream ${i}`;
}

module.exports = { playerControls, parseControl, SPEEDS };
