// Prepares any decoded picture as a classic BMP for the 102x64 display:
// turned and mirrored, placed onto 102x64 (fit, fill, stretch or as is;
// each pixel the mean of the light it covers, area_averaging.js),
// inverted if asked, and written as a 24-bit BMP for eight tones or a 1-bit
// one for one plane. The tones are worked in linear light
// (picture_tones.js): each pixel becomes one of the display's looks, with
// or without a dither, and an eight-tone BMP holds grays that the core
// turns into exactly those looks (core_grays.js). The BMP is what the core
// then converts, so `velmorn that.bmp` gives the very bytes the page shows.
// Everything here is plain arithmetic on pixel arrays, the same in every
// engine; node's tests load this file as it is.
import { resampled } from './area_averaging.js';
import { coreColours } from './core_grays.js';
import {
  DEFAULT_RESPONSE, DISPLAY_HEIGHT, DISPLAY_WIDTH, GREATEST_RESPONSE, LEAST_RESPONSE, isValidResponse,
} from './display_model.js';
import { DITHERS, eightToneLooks, linearPicture, onePlaneLooks } from './picture_tones.js';

// The settings and their defaults. The dithers are the ones that scored
// best in bench/picture_quality, which measures what the display shows
// against the fitted picture.
export const DEFAULT_SETTINGS = Object.freeze({
  placement: 'fit', // 'fit' | 'fill' | 'stretch' | 'as-is'
  background: 'white', // 'white' | 'black': around a fitted picture and behind transparency
  rotation: 0, // 0, 90, 180 or 270 degrees clockwise
  mirror: false, // left and right swapped, after the rotation
  tones: 'eight', // 'eight': a 24-bit BMP; 'one': a 1-bit BMP, black the set pixels
  eightToneDither: 'search', // eight tones: one of DITHERS
  threshold: 188, // one plane: the encoded gray that comes out half black, half white (188: half the light)
  dither: 'search', // one plane: one of DITHERS
  response: DEFAULT_RESPONSE, // the display's: n of 8 planes show (1 - n/8)^response of white
  invert: false,
});

// What is wrong with the settings of tones, in words for the person who
// gave them, or null when nothing is.
export function settingsProblem(given) {
  const settings = { ...DEFAULT_SETTINGS, ...given };
  if (settings.tones !== 'eight' && settings.tones !== 'one') return `Unknown tones "${settings.tones}": eight or one.`;
  for (const name of ['dither', 'eightToneDither'])
    if (!DITHERS.includes(settings[name])) return `Unknown dither "${settings[name]}": ${DITHERS.join(', ')}.`;
  const { threshold, response } = settings;
  if (typeof threshold !== 'number' || !(threshold >= 0 && threshold <= 255))
    return `The threshold needs a number from 0 to 255, not ${threshold}.`;
  if (!isValidResponse(response))
    return `The display response needs a number from ${LEAST_RESPONSE} to ${GREATEST_RESPONSE}, not ${response}.`;
  return null;
}

// ------------------------------------------------------------ geometry

// The pixel of a width x height picture that lands at (x, y) once the
// picture is turned `rotation` degrees clockwise, then mirrored.
function sourceOf(x, y, width, height, rotation, mirror) {
  const sideways = rotation === 90 || rotation === 270;
  const u = mirror ? (sideways ? height : width) - 1 - x : x;
  if (rotation === 90) return [y, height - 1 - u];
  if (rotation === 180) return [width - 1 - u, height - 1 - y];
  if (rotation === 270) return [width - 1 - y, u];
  return [u, y];
}

// The picture turned and mirrored: RGBA of its new size.
export function orient(picture, rotation, mirror) {
  if (rotation === 0 && !mirror) return picture;
  const { width, height, data } = picture;
  const sideways = rotation === 90 || rotation === 270;
  const outWidth = sideways ? height : width;
  const outHeight = sideways ? width : height;
  const out = new Uint8ClampedArray(outWidth * outHeight * 4);
  for (let y = 0; y < outHeight; ++y) {
    for (let x = 0; x < outWidth; ++x) {
      const [sx, sy] = sourceOf(x, y, width, height, rotation, mirror);
      const from = 4 * (sy * width + sx);
      out.set(data.subarray(from, from + 4), 4 * (y * outWidth + x));
    }
  }
  return { width: outWidth, height: outHeight, data: out };
}

// What "as is" turns and places: a picture decoded at a reduced size
// keeps its four corners at full size (`corners`, each at most
// CORNER x CORNER pixels, by 'top-left', 'top-right', 'bottom-left' and
// 'bottom-right'), and the top-left of the turned picture is one of them,
// turned alike.
export const CORNER = 102;

function asIsSource(picture, rotation, mirror) {
  if (!picture.corners) return picture;
  const { width, height } = picture.natural;
  const [sx, sy] = sourceOf(0, 0, width, height, rotation, mirror);
  return picture.corners[`${sy === 0 ? 'top' : 'bottom'}-${sx === 0 ? 'left' : 'right'}`];
}

// The size of the prepared picture and the whole-pixel rectangle that a
// picture of width x height covers in it (beyond its edges when filling).
export function placement(width, height, mode) {
  if (mode === 'as-is') {
    return {
      width: Math.min(width, DISPLAY_WIDTH),
      height: Math.min(height, DISPLAY_HEIGHT),
      rect: { x: 0, y: 0, w: width, h: height },
    };
  }
  if (mode === 'stretch') {
    return { width: DISPLAY_WIDTH, height: DISPLAY_HEIGHT, rect: { x: 0, y: 0, w: DISPLAY_WIDTH, h: DISPLAY_HEIGHT } };
  }
  const scales = [DISPLAY_WIDTH / width, DISPLAY_HEIGHT / height];
  const scale = mode === 'fill' ? Math.max(...scales) : Math.min(...scales);
  const w = Math.max(1, Math.round(width * scale));
  const h = Math.max(1, Math.round(height * scale));
  return {
    width: DISPLAY_WIDTH,
    height: DISPLAY_HEIGHT,
    rect: { x: Math.floor((DISPLAY_WIDTH - w) / 2), y: Math.floor((DISPLAY_HEIGHT - h) / 2), w, h },
  };
}

// ------------------------------------------------------------- the BMP

const HEADER_BYTES = 54;

// A BMP of width x height at `bits` a pixel, all zero but its headers:
// the 14-byte file header and the 40-byte info header, uncompressed,
// stored bottom-up, its sizes exact; then `colours` palette entries.
// Gives the bytes, the offset of the pixels and the bytes of a row.
function emptyBitmap(width, height, bits, colours) {
  const stride = Math.ceil((width * bits) / 32) * 4;
  const offset = HEADER_BYTES + 4 * colours;
  const bytes = new Uint8Array(offset + stride * height);
  const view = new DataView(bytes.buffer);
  bytes.set([0x42, 0x4d]); // BM
  view.setUint32(2, bytes.length, true);
  view.setUint32(10, offset, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, width, true);
  view.setInt32(22, height, true); // positive: rows stored bottom-up
  view.setUint16(26, 1, true);
  view.setUint16(28, bits, true);
  view.setUint32(30, 0, true); // uncompressed
  view.setUint32(34, stride * height, true);
  view.setInt32(38, 2835, true); // 72 dots an inch
  view.setInt32(42, 2835, true);
  view.setUint32(46, colours, true);
  view.setUint32(50, colours, true);
  // Row y of the picture, from its top, starts here.
  const rowAt = (y) => offset + (height - 1 - y) * stride;
  return { bytes, rowAt };
}

// 24 bits a pixel, blue, green, red.
function bmp24(width, height, rgb) {
  const { bytes, rowAt } = emptyBitmap(width, height, 24, 0);
  for (let y = 0; y < height; ++y) {
    const row = rowAt(y);
    for (let x = 0; x < width; ++x) {
      const from = 3 * (y * width + x);
      bytes[row + 3 * x] = rgb[from + 2];
      bytes[row + 3 * x + 1] = rgb[from + 1];
      bytes[row + 3 * x + 2] = rgb[from];
    }
  }
  return bytes;
}

// 1 bit a pixel, the leftmost pixel in a byte's top bit; palette entry 0
// is black and 1 white, so a black pixel is a 0 bit.
function bmp1(width, height, black) {
  const { bytes, rowAt } = emptyBitmap(width, height, 1, 2);
  bytes.set([0, 0, 0, 0, 255, 255, 255, 0], HEADER_BYTES);
  for (let y = 0; y < height; ++y) {
    const row = rowAt(y);
    for (let x = 0; x < width; ++x) if (!black[y * width + x]) bytes[row + (x >> 3)] |= 0x80 >> (x & 7);
  }
  return bytes;
}

// ----------------------------------------------------------- the whole

// The picture turned, mirrored and placed onto its prepared size, as
// RGB: { width, height, rgb }. Only the settings of geometry and
// background count here, so a page may keep it while tones change.
export function place(picture, given) {
  const settings = { ...DEFAULT_SETTINGS, ...given };
  const source = settings.placement === 'as-is' ? asIsSource(picture, settings.rotation, settings.mirror) : picture;
  const oriented = orient(source, settings.rotation, settings.mirror);
  const where = placement(oriented.width, oriented.height, settings.placement);
  const background = settings.background === 'black' ? 0 : 255;
  return { width: where.width, height: where.height, rgb: resampled(oriented, where, background) };
}

export const PLACING_SETTINGS = ['placement', 'background', 'rotation', 'mirror'];

// The BMP of a placed picture: { width, height, rgb (the BMP's pixels),
// bmp, planes, planeCount }: `planes` holds, for each pixel, the number of
// planes the core sets it in, of `planeCount` (8 or 1). Throws a
// RangeError, with settingsProblem's words, for settings it cannot take.
export function toneBitmap(placed, given) {
  const problem = settingsProblem(given);
  if (problem) throw new RangeError(problem);
  const settings = { ...DEFAULT_SETTINGS, ...given };
  const { width, height } = placed;
  const rgb = placed.rgb.slice();
  if (settings.invert) for (let i = 0; i < rgb.length; ++i) rgb[i] = 255 - rgb[i];
  const values = linearPicture(rgb, width, height);
  if (settings.tones !== 'one') {
    const planes = eightToneLooks(values, width, height, settings.eightToneDither, settings.response);
    const colours = coreColours(planes);
    return { width, height, rgb: colours, bmp: bmp24(width, height, colours), planes, planeCount: 8 };
  }
  const black = onePlaneLooks(values, width, height, settings.threshold, settings.dither);
  const shown = new Uint8Array(width * height * 3);
  for (let i = 0; i < black.length; ++i) shown.fill(black[i] ? 0 : 255, 3 * i, 3 * i + 3);
  return { width, height, rgb: shown, bmp: bmp1(width, height, black), planes: black, planeCount: 1 };
}

// The prepared BMP of a decoded RGBA picture, and its pixels as RGB for
// showing: { width, height, rgb, bmp }.
export function prepare(picture, settings) {
  return toneBitmap(place(picture, settings), settings);
}
