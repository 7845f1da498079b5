// @ts-check
'use strict';
// RGBA pixels to a PNG file.
const fs = require('node:fs');

/** @typedef {{ width: number, height: number, data: Buffer }} Image */
/** @typedef {{ sync: { write(image: Image): Buffer } }} PngClass */
// Loaded by a name rather than a literal: the checker of these scripts would otherwise
// type-check pngjs's own untyped sources.
const PNGJS = 'pngjs';
const { PNG } = /** @type {{ PNG: PngClass }} */ (require(PNGJS));

/**
 * @param {string} file
 * @param {number} width
 * @param {number} height
 * @param {Buffer} rgba width * height * 4 bytes
 */
function writePng(file, width, height, rgba) {
  const data = Buffer.alloc(width * height * 4);
  rgba.copy(data, 0, 0, Math.min(rgba.length, data.length));
  fs.writeFileSync(file, PNG.sync.write({ width, height, data }));
}

module.exports = { writePng };
