// @ts-check
'use strict';
// A WAV file of what an audio output rendered: its chunks appended as they come, the
// sizes in the header filled in at the end. 16-bit PCM, or 32-bit float for float
// streams; the first chunk fixes the format and chunks of another format are left out.
// Script thread only.
const fs = require('node:fs');

const HEADER_BYTES = 44;

/**
 * @param {{ format: string, rate: number, channels: number }} f
 * @param {number} dataBytes
 */
function wavHeader(f, dataBytes) {
  const bits = f.format === 'f32' ? 32 : 16;
  const blockAlign = (f.channels * bits) / 8;
  const h = Buffer.alloc(HEADER_BYTES);
  h.write('RIFF', 0, 'ascii');
  h.writeUInt32LE(36 + dataBytes, 4);
  h.write('WAVE', 8, 'ascii');
  h.write('fmt ', 12, 'ascii');
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(f.format === 'f32' ? 3 : 1, 20);
  h.writeUInt16LE(f.channels, 22);
  h.writeUInt32LE(f.rate, 24);
  h.writeUInt32LE(f.rate * blockAlign, 28);
  h.writeUInt16LE(blockAlign, 32);
  h.writeUInt16LE(bits, 34);
  h.write('data', 36, 'ascii');
  h.writeUInt32LE(dataBytes, 40);
  return h;
}

class WavWriter {
  /** @param {string} file */
  constructor(file) {
    this.file = file;
    this.fd = fs.openSync(file, 'w');
    /** @type {{ format: string, rate: number, channels: number } | null} */
    this.format = null;
    this.bytes = 0;
    this.leftOut = 0;
    fs.writeSync(this.fd, Buffer.alloc(HEADER_BYTES));
  }

  /** @param {import('./audio_tap').Chunk} chunk */
  add(chunk) {
    const f = chunk.info;
    if (this.format === null) this.format = { format: f.format, rate: f.rate, channels: f.channels };
    const same = f.format === this.format.format && f.rate === this.format.rate && f.channels === this.format.channels;
    if (!same) {
      this.leftOut += chunk.frames;
      return;
    }
    fs.writeSync(this.fd, chunk.data);
    this.bytes += chunk.data.length;
  }

  /** @returns {{ file: string, bytes: number, seconds: number }} */
  close() {
    const f = this.format ?? { format: 's16', rate: 48000, channels: 2 };
    fs.writeSync(this.fd, wavHeader(f, this.bytes), 0, HEADER_BYTES, 0);
    fs.closeSync(this.fd);
    const frameBytes = f.channels * (f.format === 'f32' ? 4 : 2);
    return { file: this.file, bytes: this.bytes, seconds: this.bytes / frameBytes / f.rate };
  }
}

module.exports = { WavWriter, wavHeader };
