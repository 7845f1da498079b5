// @ts-check
'use strict';
// Follows an audio output stream's capture live and hands each new run of rendered PCM
// to its listeners, in order, from the frame it was started at. Runs on the script
// thread on a timer that does not keep the process alive. Used by the live view and by
// the WAV writer.

/**
 * @typedef {{ format: string, rate: number, channels: number, speed: number }} StreamInfo
 * @typedef {{ stream: number, first: number, frames: number, data: Buffer, info: StreamInfo }} Chunk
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
      const chunk = { stream: id, first: r.first, frames: r.frames, data: r.data, info: this.info };
      for (const fn of this.listeners) fn(chunk);
      if (r.frames < this.maxFrames) return;
    }
  }
}

module.exports = { AudioTap };
