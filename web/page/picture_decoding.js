// What the browser makes of a file as a picture: its pixels as RGBA, or
// why it cannot open it. The file is read whole first, so that a refused
// read is told apart from a picture the browser cannot decode.
import { ReadRefused } from './core_runs.js';
import { CORNER } from './picture_preparation.js';

// A picture of more pixels than this is kept scaled down by the browser
// to this many: ten times the display's width and height and more, for
// fit, fill and stretch, and 4 MB of memory a picture at the most. Its
// corners are kept at full size, for "as is".
const MOST_PIXELS = 1024 * 1024;

// What a file's first bytes say it is, for the reason given when the
// browser cannot open it.
const SIGNATURES = [
  { name: 'PNG', type: 'image/png', test: (b) => starts(b, [0x89, 0x50, 0x4e, 0x47]) },
  { name: 'JPEG', type: 'image/jpeg', test: (b) => starts(b, [0xff, 0xd8, 0xff]) },
  { name: 'GIF', type: 'image/gif', test: (b) => starts(b, [0x47, 0x49, 0x46, 0x38]) },
  { name: 'WebP', type: 'image/webp', test: (b) => starts(b, [0x52, 0x49, 0x46, 0x46]) && ascii(b, 8, 4) === 'WEBP' },
  { name: 'BMP', type: 'image/bmp', test: (b) => starts(b, [0x42, 0x4d]) },
  { name: 'TIFF', type: 'image/tiff', test: (b) => starts(b, [0x49, 0x49, 0x2a, 0]) || starts(b, [0x4d, 0x4d, 0, 0x2a]) },
  { name: 'AVIF', type: 'image/avif', test: (b) => ascii(b, 4, 4) === 'ftyp' && /^avi[fs]/.test(ascii(b, 8, 4)) },
  { name: 'HEIF', type: 'image/heif', test: (b) => ascii(b, 4, 4) === 'ftyp' && /^(heic|heix|mif1|msf1)/.test(ascii(b, 8, 4)) },
  { name: 'SVG', type: 'image/svg+xml', test: (b) => /<svg[\s>]/.test(ascii(b, 0, Math.min(b.length, 1024))) },
];

function starts(bytes, prefix) {
  return prefix.every((value, i) => bytes[i] === value);
}

function ascii(bytes, at, count) {
  return String.fromCharCode(...bytes.subarray(at, at + count));
}

function signatureOf(bytes) {
  return SIGNATURES.find((signature) => signature.test(bytes)) || null;
}

export class CannotOpen extends Error {}

function whyNot(bytes, signature) {
  if (bytes.length === 0) return 'the file is empty';
  if (signature)
    return `it looks like a ${signature.name} file, but this browser cannot decode it (damaged, cut short, or of a kind it does not read)`;
  return 'it is neither a picture this browser can open nor a page image (.rnz)';
}

// An ImageBitmap, or failing that (SVG in some engines) an image element.
async function decode(blob) {
  try {
    return await createImageBitmap(blob);
  } catch (error) {
    const url = URL.createObjectURL(blob);
    try {
      const image = new Image();
      image.src = url;
      await image.decode();
      return image;
    } finally {
      URL.revokeObjectURL(url);
    }
  }
}

function sizeOf(source) {
  const width = source.naturalWidth ?? source.width;
  const height = source.naturalHeight ?? source.height;
  // An SVG without a size of its own is drawn at the display's size.
  return width > 0 && height > 0 ? { width, height } : { width: 102, height: 64 };
}

// The pixels of the part of `source` at (x, y, width, height), drawn at
// `scaleWidth` x `scaleHeight`.
function drawn(source, [x, y, width, height], scaleWidth = width, scaleHeight = height) {
  const canvas = document.createElement('canvas');
  canvas.width = scaleWidth;
  canvas.height = scaleHeight;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.imageSmoothingQuality = 'high';
  context.drawImage(source, x, y, width, height, 0, 0, scaleWidth, scaleHeight);
  const image = context.getImageData(0, 0, scaleWidth, scaleHeight);
  canvas.width = canvas.height = 0;
  return { width: scaleWidth, height: scaleHeight, data: image.data };
}

function pixelsOf(source) {
  const natural = sizeOf(source);
  const whole = [0, 0, natural.width, natural.height];
  const scale = Math.sqrt(MOST_PIXELS / (natural.width * natural.height));
  if (scale >= 1) return { ...drawn(source, whole), natural, corners: null };
  const width = Math.max(1, Math.round(natural.width * scale));
  const height = Math.max(1, Math.round(natural.height * scale));
  const cornerWidth = Math.min(natural.width, CORNER);
  const cornerHeight = Math.min(natural.height, CORNER);
  const right = natural.width - cornerWidth;
  const bottom = natural.height - cornerHeight;
  const corners = {};
  for (const [name, x, y] of [['top-left', 0, 0], ['top-right', right, 0], ['bottom-left', 0, bottom],
    ['bottom-right', right, bottom]])
    corners[name] = drawn(source, [x, y, cornerWidth, cornerHeight]);
  return { ...drawn(source, whole, width, height), natural, corners };
}

// { width, height, data (RGBA), natural: {width, height}, corners } of
// the file as this browser draws it (corners: see pixelsOf). Throws
// ReadRefused when the file cannot be read, CannotOpen with the
// reason when it is no picture here.
// One picture at a time: a full-size decode of a photo takes tens of
// megabytes, and a hundred photos dropped at once would take them all
// together.
let queue = Promise.resolve();
export function decodeFile(file) {
  const turn = queue.then(() => decodeNow(file));
  queue = turn.catch(() => {});
  return turn;
}

async function decodeNow(file) {
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    throw new ReadRefused(file.name, error);
  }
  const signature = signatureOf(bytes);
  const type = file.type || (signature ? signature.type : '');
  let source;
  try {
    source = await decode(new Blob([bytes], { type }));
  } catch (error) {
    throw new CannotOpen(whyNot(bytes, signature));
  }
  try {
    return pixelsOf(source);
  } finally {
    if (source.close) source.close();
  }
}
