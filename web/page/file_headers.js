// What a file is, and the size of the picture its header declares, from
// its first bytes alone: the page reads a file whole only once these say
// that it is a picture of a size it can decode. A 1 GB file that is no
// picture, or a small PNG that claims 30000x30000 pixels, is refused
// before the browser is asked to read or decode it.
//
// Reads go through `readAt(offset, count)`, which gives a promise of at
// most `count` bytes from `offset` (fewer at the end of the file), so that
// node's tests can give bytes in memory and the page a file's slices.

import { ascii, be16, be32, le16, le24, le32s } from './byte_reading.js';
import { count } from './number_words.js';

// The bytes read first: enough for every kind's signature and, but for a
// JPEG, the size it declares.
export const HEAD_BYTES = 4096;

// The largest picture the page asks the browser to decode: a decoded
// picture takes 4 bytes a pixel, so 100 megapixels take 400 MB while they
// are reduced; and no side longer than a canvas may be in every engine.
export const MOST_DECODED_PIXELS = 100_000_000;
export const LONGEST_SIDE = 32767;

const starts = (bytes, prefix, at = 0) => prefix.every((value, i) => bytes[at + i] === value);

// Text at the start of a file that is an SVG picture: markup whose first
// element, after any prolog, comments and doctype, is <svg>.
function isSvg(head) {
  const text = new TextDecoder('utf-8').decode(head).replace(/^\uFEFF/, '');
  const rest = text.replace(/^(\s+|<\?[^]*?\?>|<!-{2}[^]*?-->|<!DOCTYPE[^>]*>)*/i, '');
  return /^<svg[\s>/]/i.test(rest);
}

// Each kind a browser may decode, known by its first bytes.
export const KINDS = Object.freeze([
  { name: 'PNG', type: 'image/png', test: (b) => starts(b, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]) },
  { name: 'JPEG', type: 'image/jpeg', test: (b) => starts(b, [0xff, 0xd8, 0xff]) },
  { name: 'GIF', type: 'image/gif', test: (b) => ascii(b, 0, 6) === 'GIF87a' || ascii(b, 0, 6) === 'GIF89a' },
  { name: 'WebP', type: 'image/webp', test: (b) => ascii(b, 0, 4) === 'RIFF' && ascii(b, 8, 4) === 'WEBP' },
  { name: 'BMP', type: 'image/bmp', test: (b) => starts(b, [0x42, 0x4d]) },
  { name: 'TIFF', type: 'image/tiff', test: (b) => starts(b, [0x49, 0x49, 0x2a, 0]) || starts(b, [0x4d, 0x4d, 0, 0x2a]) },
  { name: 'AVIF', type: 'image/avif', test: (b) => ascii(b, 4, 4) === 'ftyp' && /^avi[fs]/.test(ascii(b, 8, 4)) },
  { name: 'HEIF', type: 'image/heif', test: (b) => ascii(b, 4, 4) === 'ftyp' && /^(heic|heix|mif1|msf1)/.test(ascii(b, 8, 4)) },
  { name: 'JPEG XL', type: 'image/jxl',
    test: (b) => starts(b, [0xff, 0x0a]) || starts(b, [0, 0, 0, 0x0c, 0x4a, 0x58, 0x4c, 0x20, 0x0d, 0x0a, 0x87, 0x0a]) },
  { name: 'ICO', type: 'image/x-icon', test: (b) => b.length >= 6 && starts(b, [0, 0, 1, 0]) && le16(b, 4) > 0 },
  { name: 'SVG', type: 'image/svg+xml', test: isSvg },
]);

// The kind of the file whose first bytes are `head`, or null for none.
export function kindOf(head) {
  return KINDS.find((kind) => kind.test(head)) || null;
}

// ------------------------------------------------------------- sizes

// PNG: the IHDR chunk comes first.
function pngSize(head) {
  if (head.length < 24 || ascii(head, 12, 4) !== 'IHDR') return null;
  return { width: be32(head, 16), height: be32(head, 20) };
}

// GIF: the logical screen, which every frame is drawn on.
function gifSize(head) {
  return head.length < 10 ? null : { width: le16(head, 6), height: le16(head, 8) };
}

// WebP: the canvas of an extended file, else the size in the one frame's header.
function webpSize(head) {
  const chunk = ascii(head, 12, 4);
  if (chunk === 'VP8L' && head.length >= 25 && head[20] === 0x2f) {
    const bits = (head[21] | (head[22] << 8) | (head[23] << 16) | (head[24] << 24)) >>> 0;
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (head.length < 30) return null;
  if (chunk === 'VP8X') return { width: le24(head, 24) + 1, height: le24(head, 27) + 1 };
  if (chunk === 'VP8 ' && starts(head, [0x9d, 0x01, 0x2a], 23))
    return { width: le16(head, 26) & 0x3fff, height: le16(head, 28) & 0x3fff };
  return null;
}

// BMP: the info header's width and height (a negative height is top-down),
// or the 16-bit ones of a 12-byte OS/2 header.
function bmpSize(head) {
  if (head.length < 26) return null;
  const infoBytes = le32s(head, 14);
  if (infoBytes === 12) return { width: le16(head, 18), height: le16(head, 20) };
  return { width: Math.abs(le32s(head, 18)), height: Math.abs(le32s(head, 22)) };
}

// AVIF and HEIF: the largest image spatial extent ('ispe') in the head,
// which is the whole picture's when it is made of tiles.
function ispeSize(head) {
  let found = null;
  for (let at = head.indexOf(0x69); at >= 4 && at + 16 <= head.length; at = head.indexOf(0x69, at + 1)) {
    if (ascii(head, at, 4) !== 'ispe') continue;
    const size = { width: be32(head, at + 8), height: be32(head, at + 12) };
    if (!found || size.width * size.height > found.width * found.height) found = size;
  }
  return found;
}

// The markers of a JPEG that begin a frame and give its size: SOF0 to
// SOF15 but DHT (C4), JPG (C8) and DAC (CC).
const isStartOfFrame = (marker) => marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker);
// A JPEG's size comes after its other segments (EXIF, profiles, tables),
// each at most 64 KiB; the search gives up after this many.
const MOST_JPEG_SEGMENTS = 256;

// JPEG: the frame header, found by walking the segments from the start,
// reading each segment's length and no more.
async function jpegSize(readAt) {
  let at = 2;
  for (let segment = 0; segment < MOST_JPEG_SEGMENTS; ++segment) {
    const bytes = await readAt(at, 9);
    if (bytes.length < 4 || bytes[0] !== 0xff) return null;
    const marker = bytes[1];
    if (marker === 0xff) {
      at += 1; // a fill byte before the marker
      continue;
    }
    if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2; // markers that stand alone
      continue;
    }
    if (marker === 0xd9 || marker === 0xda) return null; // the end, or the data, before any frame
    if (isStartOfFrame(marker)) {
      if (bytes.length < 9) return null;
      const size = { width: be16(bytes, 7), height: be16(bytes, 5) };
      // A height of 0 is given later in the data (a DNL marker).
      return size.height === 0 ? null : size;
    }
    at += 2 + be16(bytes, 2);
  }
  return null;
}

// The size the picture's header declares, { width, height }, or null
// when the kind gives none that is read here (SVG, TIFF, ICO, JPEG XL) or
// the header is too damaged to give one; the browser then finds out.
export async function declaredSize(kind, head, readAt) {
  switch (kind.name) {
    case 'PNG':
      return pngSize(head);
    case 'GIF':
      return gifSize(head);
    case 'WebP':
      return webpSize(head);
    case 'BMP':
      return bmpSize(head);
    case 'AVIF':
    case 'HEIF':
      return ispeSize(head);
    case 'JPEG':
      return jpegSize(readAt);
    default:
      return null;
  }
}

// Why a picture of this size is not decoded, or null when it may be.
export function sizeProblem({ width, height }) {
  if (width * height <= MOST_DECODED_PIXELS && width <= LONGEST_SIDE && height <= LONGEST_SIDE) return null;
  return `it is ${count(width)}×${count(height)} pixels, larger than this page decodes: at most ` +
    `${MOST_DECODED_PIXELS / 1_000_000} megapixels and ${count(LONGEST_SIDE)} pixels a side`;
}


// What the first bytes of a file say: { kind, size } of a picture (size
// null when not declared), or { problem } of a file that is not to be read
// whole: one that is no picture, or one too large to decode. `size` is the
// file's length.
export async function examineHead(readAt, size) {
  if (size === 0) return { problem: 'the file is empty' };
  const head = await readAt(0, HEAD_BYTES);
  const kind = kindOf(head);
  if (!kind) return { problem: 'it is neither a picture this browser can open nor a page image (.rnz)' };
  const declared = await declaredSize(kind, head, readAt);
  const problem = declared && sizeProblem(declared);
  return problem ? { kind, problem } : { kind, head, size: declared };
}
