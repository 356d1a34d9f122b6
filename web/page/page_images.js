// Page images (.rnz): their two kinds, their bits and planes, what the
// display shows of them, and their text as C. No page elements here, so
// node's tests load this file as it is.
import { lookOf, screenValue } from './display_model.js';

export const PLANE_WIDTH = 102;
export const PLANE_HEIGHT = 64;
export const PLANE_COUNT = 8;
const BYTES_A_LINE = 12;

// A 102x64 image holds one plane; a 306x192 one eight 102x64 planes,
// filling its three tile columns top to bottom, left column first.
const KINDS = [
  { width: PLANE_WIDTH, height: PLANE_HEIGHT, planes: 1, words: 'one plane, 102×64' },
  { width: 3 * PLANE_WIDTH, height: 3 * PLANE_HEIGHT, planes: PLANE_COUNT, words: 'eight planes, 306×192' },
];
const fileBytes = (kind) => 4 + (kind.width * kind.height) / 8;
export const LARGEST_FILE = Math.max(...KINDS.map(fileBytes));

// The kind whose size words and length the bytes have, or null.
export function kindOf(bytes) {
  if (!bytes || bytes.length < 4) return null;
  const width = bytes[0] | (bytes[1] << 8);
  const height = bytes[2] | (bytes[3] << 8);
  return KINDS.find((k) => k.width === width && k.height === height && fileBytes(k) === bytes.length) || null;
}

// Why bytes are not a page image, in the words velmorn-view uses.
export function notAPageImage(name) {
  const [mono, gray] = KINDS;
  return (
    `${name}: not an rnz page image (${fileBytes(mono)} bytes for ${mono.width}x${mono.height} ` +
    `or ${fileBytes(gray)} bytes for ${gray.width}x${gray.height})`
  );
}

function bitAt(bytes, kind, x, y) {
  return (bytes[4 + (y >> 3) * kind.width + x] >> (y & 7)) & 1;
}

function planeOrigin(plane) {
  return { x: PLANE_WIDTH * Math.floor(plane / 3), y: PLANE_HEIGHT * (plane % 3) };
}

// Grays, 0 black to 255 white, of the image's own bits: set is black.
export function storedShades(bytes, kind) {
  const shades = new Uint8Array(kind.width * kind.height);
  for (let y = 0; y < kind.height; ++y)
    for (let x = 0; x < kind.width; ++x) shades[y * kind.width + x] = bitAt(bytes, kind, x, y) ? 0 : 255;
  return shades;
}

export function planeShades(bytes, kind, plane) {
  const origin = planeOrigin(plane);
  const shades = new Uint8Array(PLANE_WIDTH * PLANE_HEIGHT);
  for (let y = 0; y < PLANE_HEIGHT; ++y)
    for (let x = 0; x < PLANE_WIDTH; ++x)
      shades[y * PLANE_WIDTH + x] = bitAt(bytes, kind, origin.x + x, origin.y + y) ? 0 : 255;
  return shades;
}

// What the display shows: one plane as it is, or of eight planes the
// display model's screen value of a pixel set in n of them.
const SCREEN_VALUES = Array.from({ length: PLANE_COUNT + 1 }, (_, set) => screenValue(lookOf(set, PLANE_COUNT)));

export function displayShades(bytes, kind) {
  if (kind.planes === 1) return planeShades(bytes, kind, 0);
  const shades = new Uint8Array(PLANE_WIDTH * PLANE_HEIGHT);
  for (let y = 0; y < PLANE_HEIGHT; ++y) {
    for (let x = 0; x < PLANE_WIDTH; ++x) {
      let set = 0;
      for (let plane = 0; plane < PLANE_COUNT; ++plane) {
        const origin = planeOrigin(plane);
        set += bitAt(bytes, kind, origin.x + x, origin.y + y);
      }
      shades[y * PLANE_WIDTH + x] = SCREEN_VALUES[set];
    }
  }
  return shades;
}

// ------------------------------------------------------------ names

// sunrise.bmp -> sunrise; a name that is all extension (.bmp) stays whole.
export function stemOf(fileName) {
  const base = fileName.replace(/^.*\//, '');
  return base.replace(/(.)\.[^.]*$/, '$1');
}

// A C identifier from a file name, valid and of no reserved form in C or
// C++: every run of other characters becomes one underscore, none at
// either end, and a leading digit gets "image_" before it.
export function arrayName(fileName) {
  let stem = stemOf(fileName).replace(/[^A-Za-z0-9]+/g, '_').replace(/^_+|_+$/g, '');
  if (stem === '') stem = 'image';
  if (/^[0-9]/.test(stem)) stem = 'image_' + stem;
  return stem + '_rnz';
}

// The names of many page images together, none twice: for each source
// file the rnz file name in a folder of them (photo.rnz, then
// photo-2.rnz, ...) and the C name in one header, which is the C name
// that file name gives, so that velmorn-view photo-2.rnz photo-2.h names
// it alike. [{ fileName, arrayName }, ...]
export function uniqueNames(sources) {
  const files = new Set();
  const arrays = new Set();
  return sources.map((source) => {
    const stem = stemOf(source);
    let fileName = `${stem}.rnz`;
    for (let n = 2; files.has(fileName) || arrays.has(arrayName(fileName)); ++n) fileName = `${stem}-${n}.rnz`;
    files.add(fileName);
    arrays.add(arrayName(fileName));
    return { fileName, arrayName: arrayName(fileName) };
  });
}

export function pageFileName(fileName) {
  return stemOf(fileName) + '.rnz';
}

// --------------------------------------------------------------- C text

export function cArray(name, bytes) {
  const lines = [];
  for (let at = 0; at < bytes.length; at += BYTES_A_LINE) {
    const row = Array.from(bytes.subarray(at, at + BYTES_A_LINE), (b) => '0x' + b.toString(16).padStart(2, '0'));
    lines.push('    ' + row.join(', '));
  }
  return `const unsigned char ${name}[${bytes.length}] = {\n${lines.join(',\n')}\n};\n`;
}

// A comment may not hold the sequence that ends it.
function commentSafe(text) {
  return text.replace(/\*\//g, '* /').replace(/[\r\n]+/g, ' ');
}

// One header for many page images: entries of {source, bytes}, in order.
// Each array is static, so that any number of C files may include it.
export function cHeader(entries) {
  const names = uniqueNames(entries.map((entry) => entry.source));
  const parts = [
    '/* Page images (.rnz) for a 102x64 display, made by velmorn. */\n',
    '#ifndef VELMORN_PAGE_IMAGES_H\n#define VELMORN_PAGE_IMAGES_H\n',
  ];
  entries.forEach((entry, i) => {
    const kind = kindOf(entry.bytes);
    const words = kind ? kind.words.replace('×', 'x') : 'not a page image';
    parts.push(`\n/* ${commentSafe(entry.source)}: ${words}, ${entry.bytes.length} bytes */\n`);
    parts.push('static ' + cArray(names[i].arrayName, entry.bytes));
  });
  parts.push('\n#endif\n');
  return parts.join('');
}
