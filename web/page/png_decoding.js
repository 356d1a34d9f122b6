// PNG and APNG decoded by the page itself from the file's bytes, so that
// every engine gives the same pixels: a canvas keeps pixels
// premultiplied, and each engine rounded partly transparent ones back its
// own way; WebKit took only the first frame of an APNG.
//
// fast-png, a small PNG decoder from npm that the page holds, only
// inflates and unfilters one image at a time: each frame is handed to it
// as a PNG of its own (the file's header at the frame's size, its palette
// and transparency, the frame's data). Everything else is the page's: the
// samples made 8-bit RGBA, the colour profile applied (colour_profiles.js),
// and the frames composited on the screen as the APNG format says:
//   - the screen starts fully transparent black;
//   - a frame is drawn at its offset, replacing what is there (SOURCE) or
//     over it (OVER: alpha compositing, in linear light, as the page adds
//     all light);
//   - once shown, the frame's area is left (NONE), cleared to transparent
//     black (BACKGROUND), or given back what it held before the frame was
//     drawn (PREVIOUS; for the first frame, as BACKGROUND).
// The default image (IDAT) is the still picture; it is the first frame
// only when a frame control comes before it. Every frame is kept as soon
// as it is drawn (`keep`), so that only the screen is ever held at full
// size.
import { decode } from 'fast-png';
import { Unzlib, zlibSync } from 'fflate';
import { ascii, be16, be32, joinedBytes } from './byte_reading.js';
import { applyConversion } from './colour_profiles.js';
import { LINEAR_OF_ENCODED, encodedByte } from './display_model.js';
import { keptPixels } from './picture_keeping.js';

export class DamagedPng extends Error {
  constructor(message) {
    super(message);
    this.name = 'DamagedPng';
  }
}

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

// ------------------------------------------------------------- chunks

// What decoding needs of the file's chunks, in the order they come, up to
// IEND or to the last whole chunk of a file cut short: { header, palette,
// transparency, stillParts, frames, frameCount, cut }. `frames` are
// [{ control, parts }], each control { width, height, x, y, dispose,
// blend } and parts its compressed data; stillParts the default image's.
export function chunksOf(bytes) {
  if (bytes.length < 8 || SIGNATURE.some((byte, i) => bytes[i] !== byte)) throw new DamagedPng('it has no PNG signature');
  const found = { header: null, palette: null, transparency: null, stillParts: [], frames: [], frameCount: 0, cut: true };
  let current = null; // the frame whose data comes next
  for (let at = 8; at + 12 <= bytes.length;) {
    const length = be32(bytes, at);
    const type = ascii(bytes, at + 4, 4);
    const data = bytes.subarray(at + 8, Math.min(bytes.length, at + 8 + length));
    const whole = at + 12 + length <= bytes.length;
    if (type === 'IEND') {
      found.cut = false;
      break;
    }
    if (!whole && type !== 'IDAT' && type !== 'fdAT') break;
    if (type === 'IHDR' && length >= 13) found.header = headerOf(data);
    else if (type === 'PLTE') found.palette = data;
    else if (type === 'tRNS') found.transparency = data;
    else if (type === 'acTL' && length >= 8) found.frameCount = be32(data, 0);
    else if (type === 'fcTL' && length >= 26) {
      current = { control: controlOf(data), parts: [] };
      found.frames.push(current);
    } else if (type === 'IDAT') {
      found.stillParts.push(data);
      // Only a frame control before the default image makes it a frame.
      if (current && found.frames.length === 1) current.parts.push(data);
    } else if (type === 'fdAT' && current && data.length > 4) current.parts.push(data.subarray(4));
    if (!whole) break;
    at += 12 + length;
  }
  if (!found.header) throw new DamagedPng('it has no PNG header');
  return found;
}

function headerOf(data) {
  return { width: be32(data, 0), height: be32(data, 4), depth: data[8], colourType: data[9], interlace: data[12] };
}

const DISPOSE = ['none', 'background', 'previous'];
const BLEND = ['source', 'over'];

function controlOf(data) {
  return {
    width: be32(data, 4), height: be32(data, 8), x: be32(data, 12), y: be32(data, 16),
    delay: [be16(data, 20), be16(data, 22)], dispose: DISPOSE[data[24]], blend: BLEND[data[25]],
  };
}

// ---------------------------------------------------- one image's pixels

const CRC_TABLE = Int32Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  let crc = -1;
  for (let i = 4; i < 8 + data.length; ++i) crc = CRC_TABLE[(crc ^ out[i]) & 255] ^ (crc >>> 8);
  view.setUint32(8 + data.length, (crc ^ -1) >>> 0);
  return out;
}

// The PNG of one image of the file: its header at `width` x `height`,
// its palette and transparency, and `zlib` as its one IDAT.
function pngOf(found, width, height, zlib) {
  const { header } = found;
  const ihdr = new Uint8Array(13);
  const view = new DataView(ihdr.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  ihdr.set([header.depth, header.colourType, 0, 0, header.interlace], 8);
  return joinedBytes([Uint8Array.from(SIGNATURE), chunk('IHDR', ihdr), found.palette ? chunk('PLTE', found.palette) : [],
    transparencyChunk(found), chunk('IDAT', zlib), chunk('IEND', new Uint8Array(0))]);
}

// The file's tRNS as the decoder takes it, or nothing: a palette's
// alphas, at most one a colour. The one clear gray or colour of a gray or
// RGB image is found here (clearSamples).
function transparencyChunk({ header, palette, transparency }) {
  if (!transparency || header.colourType !== 3 || !palette) return [];
  return chunk('tRNS', transparency.subarray(0, palette.length / 3));
}

// The samples of the one clear gray or colour a gray or RGB image's tRNS
// names, or null.
function clearSamples({ header, transparency }) {
  const count = { 0: 1, 2: 3 }[header.colourType];
  if (!count || !transparency || transparency.length < 2 * count) return null;
  return Array.from({ length: count }, (_, i) => be16(transparency, 2 * i));
}

const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

// The bytes of a row of `width` pixels as stored, its filter byte first.
const rowBytesOf = (header, width) => 1 + Math.ceil((width * header.depth * CHANNELS[header.colourType]) / 8);

// The inflated bytes of compressed `parts`, as far as they go: all of
// them, or of a file cut short, what its data holds.
function inflated(parts) {
  const pieces = [];
  const inflater = new Unzlib((piece) => pieces.push(piece));
  try {
    for (const part of parts) inflater.push(part, false);
  } catch (error) {
    // Damaged where it was cut: what came before stands.
  }
  return joinedBytes(pieces);
}

// Where each of the seven passes of an interlaced image puts its pixels:
// from (x, y), every dx-th column of every dy-th row.
const PASSES = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];

// RGBA of one image of the file, `width` x `height`, from its compressed
// `parts`; what is missing (of a file cut short) is transparent. Stored
// rows in order are handed to the decoder as they are; the passes of an
// interlaced image each as an image of its own, their pixels then put in
// place here.
function imagePixels(found, width, height, parts) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  if (width === 0 || height === 0) return rgba;
  const { header } = found;
  if (header.interlace === 0 && !found.cut) {
    samplesToRgba(decodedImage(found, width, height, joinedBytes(parts)), header.colourType, clearSamples(found), width, rgba);
    return rgba;
  }
  // Inflated here first: each image given to the decoder holds only
  // rows that are all there.
  const raw = inflated(parts);
  const images = header.interlace === 0 ? [[0, 0, 1, 1]] : PASSES;
  let at = 0;
  for (const [x0, y0, dx, dy] of images) {
    const passWidth = Math.ceil((width - x0) / dx);
    const passHeight = Math.ceil((height - y0) / dy);
    if (passWidth <= 0 || passHeight <= 0) continue;
    const rowBytes = rowBytesOf(header, passWidth);
    const rows = Math.min(passHeight, Math.floor((raw.length - at) / rowBytes));
    if (rows > 0) {
      const stored = raw.subarray(at, at + rows * rowBytes);
      const pass = new Uint8ClampedArray(passWidth * rows * 4);
      samplesToRgba(decodedImage(found, passWidth, rows, zlibSync(stored, { level: 0 })), header.colourType, clearSamples(found),
        passWidth, pass);
      for (let y = 0; y < rows; ++y)
        for (let x = 0; x < passWidth; ++x)
          rgba.set(pass.subarray(4 * (y * passWidth + x), 4 * (y * passWidth + x) + 4), 4 * ((y0 + y * dy) * width + x0 + x * dx));
    }
    if (rows < passHeight) break;
    at += passHeight * rowBytes;
  }
  return rgba;
}

// The decoder's samples of a non-interlaced image of the file at `width`
// x `height` whose zlib data is `zlib`.
function decodedImage(found, width, height, zlib) {
  const png = pngOf({ ...found, header: { ...found.header, interlace: 0 } }, width, height, zlib);
  try {
    return decode(png);
  } catch (error) {
    throw new DamagedPng(`its pixels cannot be read (${error.message})`);
  }
}

// The decoder's samples as 8-bit RGBA, into `rgba` (rows of `width`). A
// sample of fewer bits is scaled to 0-255 (a 2-bit 1 is 85), a 16-bit
// one rounded to the nearest; `key`, the stored samples of a gray or RGB
// that is clear, or null.
function samplesToRgba(decoded, colourType, key, width, rgba) {
  const { depth, data, height } = decoded;
  const channels = CHANNELS[colourType];
  const rowSamples = width * channels;
  const rowBytes = Math.ceil((rowSamples * depth) / 8);
  const most = (1 << depth) - 1;
  const sample = depth === 16 ? (row, i) => data[row * rowSamples + i]
    : depth === 8 ? (row, i) => data[row * rowBytes + i]
      : (row, i) => {
        const bit = i * depth;
        return (data[row * rowBytes + (bit >> 3)] >> (8 - depth - (bit & 7))) & most;
      };
  const scale = depth === 16 ? (v) => Math.round((v * 255) / 65535) : depth === 8 ? (v) => v : (v) => (v * 255) / most;
  const palette = decoded.palette;
  if (depth === 8 && colourType === 6) {
    rgba.set(data.subarray(0, width * height * 4));
    return;
  }
  for (let row = 0; row < height; ++row) {
    for (let x = 0; x < width; ++x) {
      const at = 4 * (row * width + x);
      const i = x * channels;
      let r, g, b, a;
      if (colourType === 3) {
        const entry = palette && palette[sample(row, i)];
        [r, g, b, a = 255] = entry || [0, 0, 0, 255];
      } else if (colourType === 0 || colourType === 4) {
        const v = sample(row, i);
        r = g = b = scale(v);
        a = colourType === 4 ? scale(sample(row, i + 1)) : key && v === key[0] ? 0 : 255;
      } else {
        const [sr, sg, sb] = [sample(row, i), sample(row, i + 1), sample(row, i + 2)];
        [r, g, b] = [scale(sr), scale(sg), scale(sb)];
        a = colourType === 6 ? scale(sample(row, i + 3)) : key && sr === key[0] && sg === key[1] && sb === key[2] ? 0 : 255;
      }
      rgba[at] = r;
      rgba[at + 1] = g;
      rgba[at + 2] = b;
      rgba[at + 3] = a;
    }
  }
}

// ------------------------------------------------------ compositing

const OPACITY = Float64Array.from({ length: 256 }, (_, a) => a / 255);

// The frame's `pixels` (RGBA, `control`'s size) drawn on `screen` ({ width,
// data }) at the control's offset, replacing what is there or over it.
export function drawFrame(screen, control, pixels) {
  const { width, height, x, y, blend } = control;
  const out = screen.data;
  for (let row = 0; row < height; ++row) {
    const from = 4 * row * width;
    const into = 4 * ((y + row) * screen.width + x);
    if (blend === 'source') {
      out.set(pixels.subarray(from, from + 4 * width), into);
      continue;
    }
    for (let i = 0; i < 4 * width; i += 4) over(pixels, from + i, out, into + i);
  }
}

// Source pixel s over destination pixel d, in place, in linear light: the
// light let through of each is its light times its opacity, and the
// result's colour is their sum over its opacity.
function over(source, s, out, d) {
  const alpha = source[s + 3];
  if (alpha === 255) {
    out.set(source.subarray(s, s + 4), d);
    return;
  }
  if (alpha === 0) return;
  const mine = OPACITY[alpha];
  const below = OPACITY[out[d + 3]] * (1 - mine);
  const opacity = mine + below;
  for (let k = 0; k < 3; ++k)
    out[d + k] = encodedByte((LINEAR_OF_ENCODED[source[s + k]] * mine + LINEAR_OF_ENCODED[out[d + k]] * below) / opacity);
  out[d + 3] = Math.round(255 * opacity);
}

function clearArea(screen, { width, height, x, y }) {
  for (let row = 0; row < height; ++row) {
    const into = 4 * ((y + row) * screen.width + x);
    screen.data.fill(0, into, into + 4 * width);
  }
}

function areaOf(screen, { width, height, x, y }) {
  const area = new Uint8ClampedArray(width * height * 4);
  for (let row = 0; row < height; ++row) {
    const from = 4 * ((y + row) * screen.width + x);
    area.set(screen.data.subarray(from, from + 4 * width), 4 * row * width);
  }
  return area;
}

// --------------------------------------------------------------- whole

// The still picture of a PNG (its default image): { width, height, data }
// in sRGB, the colour `conversion` applied. Throws DamagedPng.
export function pngPicture(bytes, conversion) {
  const found = chunksOf(bytes);
  const { width, height } = found.header;
  const data = imagePixels(found, width, height, found.stillParts);
  applyConversion(conversion, data);
  return { width, height, data };
}

// The frames of an APNG, each the whole screen once the frame is drawn:
// `keep(screen)` of each ({ width, height, data }, the same screen drawn
// on again after), for the first `taking` of them at most. Throws
// DamagedPng for a frame that does not fit on the screen or cannot be
// read.
export function pngFrames(bytes, conversion, taking, keep) {
  const found = chunksOf(bytes);
  const { width, height } = found.header;
  const screen = { width, height, data: new Uint8ClampedArray(width * height * 4) };
  const kept = [];
  const frames = found.frames.slice(0, Math.min(taking, found.frameCount || found.frames.length));
  for (const [index, { control, parts }] of frames.entries()) {
    if (control.width === 0 || control.height === 0 || control.x + control.width > width ||
      control.y + control.height > height)
      throw new DamagedPng(`its frame ${index + 1} does not fit on its ${width}×${height} screen`);
    if (parts.length === 0 && !found.cut) throw new DamagedPng(`its frame ${index + 1} has no pixels`);
    const dispose = index === 0 && control.dispose === 'previous' ? 'background' : control.dispose;
    const before = dispose === 'previous' ? areaOf(screen, control) : null;
    const pixels = imagePixels(found, control.width, control.height, parts);
    applyConversion(conversion, pixels);
    drawFrame(screen, control, pixels);
    kept.push(keep(screen));
    if (dispose === 'background') clearArea(screen, control);
    else if (before) drawFrame(screen, { ...control, blend: 'source' }, before);
  }
  return kept;
}

// The job (worker_jobs.js) 'png-picture' { bytes, conversion, most,
// taking } -> { frames }: with `taking` 0, the still picture alone, else
// the first `taking` frames of the animation, each kept as the page keeps
// a picture, at about `most` pixels at the most (picture_keeping.js).
export const pngJobs = {
  'png-picture': ({ bytes, conversion, most, taking }) => ({
    frames: taking === 0 ? [keptPixels(pngPicture(bytes, conversion), most)]
      : pngFrames(bytes, conversion, taking, (screen) => keptPixels(screen, most)),
  }),
};
