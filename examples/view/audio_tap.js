// @ts-check
'use strict';
// Follows an audio output stream's capture live and hands each new run of rendered PCM
// to its listeners, in order, from the frame it was started at. Runs on the script
// thread on a timer that does not keep the process alive. Used by the live view and by
// the WAV writer.

/**
 * @typedef {{ format: string, rate: number, channels: number, speed: number }} StreamInfo
 * @typedef {{ stream: number, first: number, frames: number, data: Buffer, info: StreamInfo, heardNs: number }} Chunk
 *   heardNs: when the chunk's first frame was heard (the host's clock), from the output's period records
 */

class AudioTap {
  /**
   * @param {any} av the engine host's av group
   * @param {() => number} streamId the stream to follow now (0: none); a new id starts over
   * @param {{ intervalMs?: number, maxFrames?: number }} [opts]
   */
  constructor(av, streamId, opts = {}) {
    this.av = av;
    this.streamId = streamId;
    this.intervalMs = opts.intervalMs ?? 20;
    this.maxFrames = opts.maxFrames ?? 96000;
    /** @type {Array<(chunk: Chunk) => void>} */
    this.listeners = [];
    this.stream = 0;
    this.cursor = 0;
    /** @type {StreamInfo | null} */
    this.info = null;
    this.skipped = 0; // frames that fell out of the capture before they were read
    this.periodSeq = 0; // the next period record to read
    /** @type {Array<{ frame: number, frames: number, takenNs: number, speed: number }>} */
    this.periods = []; // the records read and not yet behind the cursor
    /** @type {NodeJS.Timeout | undefined} */
    this.timer = undefined;
  }

  /** @param {(chunk: Chunk) => void} fn */
  onChunk(fn) {
    this.listeners.push(fn);
    return this;
  }

  start() {
    if (this.timer === undefined) {
      this.timer = setInterval(() => this.poll(), this.intervalMs);
      this.timer.unref();
    }
    return this;
  }

  stop() {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
    this.poll(); // what was rendered up to now still goes out
  }

  poll() {
    const id = this.streamId();
    if (id !== this.stream) {
      this.stream = id;
      this.cursor = 0;
      this.info = null;
      this.periodSeq = 0;
      this.periods = [];
    }
    if (id === 0) return;
    for (;;) {
      const info = this.av.audioInfo(id);
      if (info === null) return; // closed; a later id starts over
      this.info = { format: info.format, rate: info.rate, channels: info.channels, speed: info.speed };
      if (info.captured <= this.cursor) return;
      const r = this.av.audioRead(id, this.cursor, this.maxFrames);
      if (r === null || r.frames === 0) return;
      this.skipped += r.first - this.cursor;
      this.cursor = r.first + r.frames;
      const chunk = { stream: id, first: r.first, frames: r.frames, data: r.data, info: this.info, heardNs: this.heardAt(id, r.first) };
      for (const fn of this.listeners) fn(chunk);
      if (r.frames < this.maxFrames) return;
    }
  }

  /**
   * When capture frame `frame` was heard: the time its period was rendered, plus its place
   * in the period at the pace of then. Records newer than the frame stay for later chunks.
   * @param {number} id @param {number} frame
   */
  heardAt(id, frame) {
    /** @type {Array<{ seq: number, frame: number, frames: number, takenNs: number, speed: number }>} */
    const recs = this.av.audioPeriods(id, this.periodSeq, 4096) ?? [];
    if (recs.length > 0) this.periodSeq = recs[recs.length - 1].seq + 1;
    this.periods.push(...recs);
    while (this.periods.length > 1 && this.periods[1].frame <= frame) this.periods.shift();
    const p = this.periods[0];
    if (p === undefined) return this.av.nowNs();
    const rate = (this.info?.rate ?? 48000) * (p.speed > 0 ? p.speed : 1);
    return p.takenNs + ((frame - p.frame) * 1e9) / rate;
  }
}

module.exports = { AudioTap };
