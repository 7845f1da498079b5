// The media sources an app names: a url or path, and a part of an open file (the media's
// own, or an external subtitle file's), checked and turned into the url text the core
// opens. The module's conversion ends a text at its first NUL, so no text passes with one.
// Plain functions and values, no state; the player calls them on the script thread.
import { MAX_INT32, isCount } from './Checks';
import { invalidParameter } from './DaxPlayerError';

/** A clip inside an open file: `length` bytes from byte `offset` of descriptor `fd`. */
export interface AVFileDescriptor {
  fd: number;
  /** From byte 0 when left out. */
  offset?: number;
  /** To the end of the file when left out (then `offset` must be left out too). */
  length?: number;
}

/** What fdSrc reads until a file descriptor is the source. */
export const NO_FILE_DESCRIPTOR: AVFileDescriptor = { fd: -1 };

/** Whether `fd`, `offset` and `length` (each left out or) are counts a file part can have. */
export function isFilePart(fd: number, offset?: number, length?: number): boolean {
  return isCount(fd, MAX_INT32) && (offset === undefined || isCount(offset, Number.MAX_SAFE_INTEGER)) &&
    (length === undefined || isCount(length, Number.MAX_SAFE_INTEGER));
}

/** Throws where `url` cannot be the url setter's: an empty text, one with a NUL, no text. */
export function checkUrl(url: string): void {
  if (typeof url !== 'string' || url.length === 0) {
    throw invalidParameter('url', 'a non-empty text', typeof url === 'string' ? 'an empty text' : typeof url);
  }
  // The module's conversion ends a text at its first NUL: "a.bin\0.mp4" would open a.bin.
  const nul = url.indexOf('\0');
  if (nul >= 0) {
    throw invalidParameter('url', 'a text without a NUL character', `a NUL at index ${nul}`);
  }
}

/** Throws where `src` cannot be fdSrc: no descriptor, counts out of range, an offset alone. */
export function checkFileDescriptor(src: AVFileDescriptor): void {
  if (src === null || typeof src !== 'object') {
    throw invalidParameter('fdSrc', 'an AVFileDescriptor { fd, offset?, length? }', typeof src);
  }
  const offset: number | undefined = src.offset;
  const length: number | undefined = src.length;
  if (!isFilePart(src.fd, offset, length)) {
    throw invalidParameter('fdSrc', 'integers from 0 for fd, offset and length',
      `{ fd: ${src.fd}, offset: ${offset}, length: ${length} }`);
  }
  if (offset !== undefined && length === undefined) {
    throw invalidParameter('fdSrc', 'a length with an offset (the core reads a part of a file by both)',
      `offset ${offset} alone`);
  }
}

/** The core's url of the media part `src` (checked): the whole file, or `length` bytes from `offset`. */
export function fileDescriptorUrl(src: AVFileDescriptor): string {
  const part = src.length === undefined ? '' : `?offset=${src.offset ?? 0}&length=${src.length}`;
  return `fd://${src.fd}${part}`;
}

/** The core's url of a subtitle file in the open file `fd`: from `offset`, `length` bytes. */
export function fdSubtitleUrl(fd: number, offset?: number, length?: number): string {
  const keys: string[] = [];
  if (offset !== undefined) {
    keys.push(`offset=${offset}`);
  }
  if (length !== undefined) {
    keys.push(`length=${length}`);
  }
  return `fd://${fd}${keys.length > 0 ? '?' + keys.join('&') : ''}`;
}
