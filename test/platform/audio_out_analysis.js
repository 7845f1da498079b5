'use strict';
// Measuring what a player rendered, for the tests and the bench: the dominant frequency
// (a radix-2 FFT under a Hann window, refined between bins) and the RMS level of
// interleaved 16-bit PCM, where a beep starts and when the output took it, and when the
// window showed a white frame. Script thread only.

/** One channel of interleaved s16 PCM as floats in [-1, 1). */
function channel(pcm, channels, ch, from = 0, frames = Infinity) {
  const total = Math.floor(pcm.length / 2 / channels);
  const n = Math.max(0, Math.min(frames, total - from));
  const out = new Float64Array(n);
  for (let i = 0; i < n; i++) out[i] = pcm.readInt16LE(2 * ((from + i) * channels + ch)) / 32768;
  return out;
}

function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const ang = (-2 * Math.PI) / len;
    for (let i = 0; i < n; i += len) {
      for (let k = 0; k < len / 2; k++) {
        const wr = Math.cos(ang * k);
        const wi = Math.sin(ang * k);
        const a = i + k;
        const b = a + len / 2;
        const xr = re[b] * wr - im[b] * wi;
        const xi = re[b] * wi + im[b] * wr;
        re[b] = re[a] - xr;
        im[b] = im[a] - xi;
        re[a] += xr;
        im[a] += xi;
      }
    }
  }
}

/** The strongest frequency in Hz of the first 2^k samples of `x` (k as large as fits). */
function peakFrequency(x, rate) {
  let n = 1;
  while (n * 2 <= x.length) n *= 2;
  if (n < 1024) throw new Error(`too few samples (${x.length}) for a frequency`);
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let i = 0; i < n; i++) re[i] = x[i] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1)));
  fft(re, im);
  const mag = (k) => Math.log(Math.hypot(re[k], im[k]) + 1e-12);
  let best = 1;
  for (let k = 2; k < n / 2; k++) if (mag(k) > mag(best)) best = k;
  const [a, b, c] = [mag(best - 1), mag(best), mag(best + 1)];
  const shift = (0.5 * (a - c)) / (a - 2 * b + c);
  return ((best + shift) * rate) / n;
}

function rms(x) {
  let s = 0;
  for (const v of x) s += v * v;
  return Math.sqrt(s / Math.max(1, x.length));
}

const db = (ratio) => 20 * Math.log10(ratio);

/** Index of the first sample at or after `from` whose magnitude exceeds `threshold`, or -1. */
function onset(x, threshold, from = 0) {
  for (let i = from; i < x.length; i++) if (Math.abs(x[i]) > threshold) return i;
  return -1;
}

/**
 * Watches a window at the script's pace (every millisecond) and keeps the first frame of
 * each run of white frames, as {count, postedNs}. `at` is a pixel that is white only then.
 */
function watchFlashes(xc, { width = 320, height = 240, at = [160, 60] } = {}) {
  const flashes = [];
  const buf = Buffer.alloc(width * height * 4);
  let last = 0;
  const timer = setInterval(() => {
    const f = xc.readFrame(buf);
    if (!f.copied || f.count === last) return;
    last = f.count;
    const i = (at[1] * width + at[0]) * 4;
    const white = buf[i] > 200 && buf[i + 1] > 200 && buf[i + 2] > 200;
    if (white && (flashes.length === 0 || flashes.at(-1).count !== f.count - 1)) flashes.push(f);
  }, 1);
  return { flashes, stop: () => clearInterval(timer) };
}

/**
 * When the output took the first sample of the beep that starts at or after capture frame
 * `from`: {frame, ns}. `rendered` is {pcm, periods} of a stereo s16 stream at `rate`.
 */
function beepTaken(rendered, from, rate, threshold = 0.1) {
  const i = onset(channel(rendered.pcm, 2, 0), threshold, from);
  if (i < 0) return null;
  const p = rendered.periods.find((r) => r.frame <= i && i < r.frame + r.frames);
  if (p === undefined) return null;
  return { frame: i, ns: p.takenNs + ((i - p.frame) * 1e9) / (rate * (p.speed > 0 ? p.speed : 1)) };
}

module.exports = { channel, peakFrequency, rms, db, onset, watchFlashes, beepTaken };
