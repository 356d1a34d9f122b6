// What the page reads of a picture file before the browser decodes it,
// under node: its kind and declared size from its first bytes, its
// structure read whole (cut short or not, its frames and their timing, its
// colour information), the colour profiles the page applies, and how many
// of an animation's frames it takes. Every file here is made by the test.
//
//   node --test web/tests/picture_files.test.js
import assert from 'node:assert/strict';
import { test } from 'node:test';
import zlib from 'node:zlib';
import { GifReader, GifWriter } from 'omggif';

import { joinedBytes } from '../page/byte_reading.js';
import * as colourProfiles from '../page/colour_profiles.js';
import * as fileHeaders from '../page/file_headers.js';
import * as frameDecoding from '../page/frame_decoding.js';
import * as pngDecoding from '../page/png_decoding.js';
import * as structure from '../page/picture_structure.js';

// ------------------------------------------------------------ makers

const bytesOf = (...parts) => joinedBytes(parts.map((part) => (typeof part === 'string' ? new TextEncoder().encode(part)
  : part instanceof Uint8Array ? part : Uint8Array.from(part))));
const be32 = (n) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const be16 = (n) => [(n >>> 8) & 255, n & 255];
const le32 = (n) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255, (n >>> 24) & 255];
const le24 = (n) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255];
const le16 = (n) => [n & 255, (n >>> 8) & 255];

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
function pngChunk(type, data = []) {
  const body = bytesOf(type, data);
  return bytesOf(be32(body.length - 4), body, be32(zlib.crc32(body)));
}
const ihdr = (width, height) => pngChunk('IHDR', [...be32(width), ...be32(height), 8, 2, 0, 0, 0]);
// A PNG of chunks between its header and its end; `end` false leaves IEND out.
const png = (width, height, chunks = [], end = true) =>
  bytesOf(PNG_SIGNATURE, ihdr(width, height), ...chunks, pngChunk('IDAT', zlib.deflateSync(Buffer.alloc(4))),
    end ? pngChunk('IEND') : []);

// A JPEG's segments: a marker and its data, with the length before it.
const segment = (marker, data) => bytesOf([0xff, marker], be16(data.length + 2), data);
const sof = (width, height) => segment(0xc0, [8, ...be16(height), ...be16(width), 1, 1, 0x11, 0]);
const jpeg = (...parts) => bytesOf([0xff, 0xd8], ...parts);
const EOI = [0xff, 0xd9];
// Entropy-coded data after a scan header, with a stuffed 0xFF and a restart marker.
const SCAN = bytesOf(segment(0xda, [1, 1, 0, 0, 63, 0]), [0x12, 0xff, 0x00, 0x34, 0xff, 0xd3, 0x56]);

// A GIF of frames, each [width, height, colour index, delay in 1/100 s].
function gif(width, height, frames, options = {}) {
  const buffer = new Uint8Array(4096 + frames.reduce((sum, [w, h]) => sum + 2 * w * h, 0));
  const writer = new GifWriter(buffer, width, height, { palette: [0x000000, 0xff0000, 0x00ff00, 0xffffff], loop: 0 });
  for (const [w, h, index, delay, x = 0, y = 0] of frames)
    writer.addFrame(x, y, w, h, new Array(w * h).fill(index), { delay, ...options });
  return buffer.slice(0, writer.end());
}

// The chunks of a WebP file, with the RIFF header counting them.
function webp(chunks, declaredExtra = 0) {
  const body = bytesOf('WEBP', ...chunks);
  return bytesOf('RIFF', le32(body.length + declaredExtra), body);
}
const riffChunk = (type, data) => bytesOf(type, le32(data.length), data, data.length & 1 ? [0] : []);
const anmf = (durationMs) => riffChunk('ANMF', [...le24(0), ...le24(0), ...le24(9), ...le24(9), ...le24(durationMs), 0]);

// An ICC profile of RGB made of a matrix (the primaries' XYZ, D50) and
// one curve for all three channels, or of gray with one curve.
const s15 = (v) => be32(Math.round(v * 65536) >>> 0);
const xyzTag = ([x, y, z]) => bytesOf('XYZ ', [0, 0, 0, 0], s15(x), s15(y), s15(z));
const gammaCurve = (gamma) => bytesOf('curv', [0, 0, 0, 0], be32(1), be16(Math.round(gamma * 256)), [0, 0]);
const paraCurve = (kind, params) => bytesOf('para', [0, 0, 0, 0], be16(kind), [0, 0], ...params.map(s15));
function iccProfile(space, tags) {
  const table = [];
  const data = [];
  let offset = 128 + 4 + 12 * tags.length;
  for (const [name, body] of tags) {
    table.push(bytesOf(name, be32(offset), be32(body.length)));
    data.push(body);
    offset += body.length;
  }
  const header = new Uint8Array(128);
  header.set(be32(offset), 0);
  header.set(bytesOf(space, 'XYZ '), 16);
  header.set(bytesOf('acsp'), 36);
  return bytesOf(header, be32(tags.length), ...table, ...data);
}
// sRGB's primaries adapted to D50, as profiles hold them.
const SRGB_PRIMARIES = [[0.4361, 0.2225, 0.0139], [0.3851, 0.7169, 0.0971], [0.1431, 0.0606, 0.7141]];
const rgbProfile = (curve, primaries = SRGB_PRIMARIES) => iccProfile('RGB ', [
  ['rXYZ', xyzTag(primaries[0])], ['gXYZ', xyzTag(primaries[1])], ['bXYZ', xyzTag(primaries[2])],
  ['rTRC', curve], ['gTRC', curve], ['bTRC', curve]]);
const srgbEncode = (linear) => Math.round(255 * (linear <= 0.0031308 ? 12.92 * linear : 1.055 * linear ** (1 / 2.4) - 0.055));

// A file of `size` bytes whose reads are counted, and refused past `allowed`.
function countedFile(bytes, size = bytes.length, allowed = 64 * 1024) {
  const file = { read: 0 };
  file.readAt = async (offset, count) => {
    const end = Math.min(offset + count, size);
    if (end > allowed) throw new Error(`read up to byte ${end}`);
    file.read += Math.max(0, end - offset);
    const out = new Uint8Array(Math.max(0, end - offset));
    out.set(bytes.subarray(Math.min(offset, bytes.length), Math.min(end, bytes.length)));
    return out;
  };
  return file;
}

// ------------------------------------------------------ first bytes

test('kinds from the first bytes', () => {
  const cases = [
    [png(1, 1), 'PNG'],
    [jpeg(sof(1, 1)), 'JPEG'],
    [bytesOf('GIF87a', [1, 0, 1, 0, 0, 0, 0]), 'GIF'],
    [gif(2, 2, [[2, 2, 1, 0]]), 'GIF'],
    [webp([riffChunk('VP8L', [0x2f, 0, 0, 0, 0])]), 'WebP'],
    [bytesOf('BM', new Uint8Array(60)), 'BMP'],
    [bytesOf([0x49, 0x49, 0x2a, 0], new Uint8Array(8)), 'TIFF'],
    [bytesOf([0, 0, 0, 0x1c], 'ftypavif', new Uint8Array(8)), 'AVIF'],
    [bytesOf([0, 0, 0, 0x1c], 'ftypheic', new Uint8Array(8)), 'HEIF'],
    [bytesOf([0xff, 0x0a], new Uint8Array(8)), 'JPEG XL'],
    [bytesOf([0, 0, 1, 0, 1, 0], new Uint8Array(16)), 'ICO'],
    [bytesOf('<svg xmlns="http://www.w3.org/2000/svg"/>'), 'SVG'],
    [bytesOf('\uFEFF<?xml version="1.0"?>\n<!-- drawn by hand -->\n<!DOCTYPE svg>\n<svg width="4">'), 'SVG'],
    [bytesOf('Not a picture at all.\n'), null],
    [bytesOf('<html><body><svg></svg></body></html>'), null],
    [bytesOf('GIF90a', new Uint8Array(8)), null],
    [bytesOf('RIFF', le32(4), 'WAVE'), null],
    [bytesOf([0x89, 0x50, 0x4e, 0x47], new Uint8Array(8)), null],
  ];
  for (const [head, name] of cases) {
    const kind = fileHeaders.kindOf(head);
    assert.equal(kind && kind.name, name, new TextDecoder().decode(head.subarray(0, 12)));
  }
});

test('the size a header declares, read before decoding', async () => {
  const avif = bytesOf([0, 0, 0, 0x1c], 'ftypavif', new Uint8Array(16),
    [0, 0, 0, 20], 'ispe', [0, 0, 0, 0], be32(512), be32(512), [0, 0, 0, 20], 'ispe', [0, 0, 0, 0], be32(4096), be32(3072));
  const cases = [
    ['PNG', png(30000, 30000), { width: 30000, height: 30000 }],
    ['GIF', gif(300, 7, [[1, 1, 1, 0]]), { width: 300, height: 7 }],
    ['WebP', webp([riffChunk('VP8X', [0x10, 0, 0, 0, ...le24(40000 - 1), ...le24(3 - 1)])]), { width: 40000, height: 3 }],
    // 14 bits of width - 1, then 14 of height - 1: 1000 x 2.
    ['WebP', webp([riffChunk('VP8L', [0x2f, ...le32((999) | (1 << 14))])]), { width: 1000, height: 2 }],
    ['WebP', webp([riffChunk('VP8 ', [0, 0, 0, 0x9d, 0x01, 0x2a, ...le16(640), ...le16(480), 0, 0])]), { width: 640, height: 480 }],
    ['BMP', bytesOf('BM', new Uint8Array(12), le32(40), le32(-5 >>> 0), le32(-7 >>> 0), new Uint8Array(28)), { width: 5, height: 7 }],
    ['BMP', bytesOf('BM', new Uint8Array(12), le32(12), le16(9), le16(4), new Uint8Array(8)), { width: 9, height: 4 }],
    ['AVIF', avif, { width: 4096, height: 3072 }],
    ['JPEG', jpeg(segment(0xe0, new Uint8Array(14)), sof(4032, 3024), SCAN, EOI), { width: 4032, height: 3024 }],
    // A marker that stands alone (TEM, FF 01) before the frame header.
    ['JPEG', jpeg(bytesOf([0xff, 0x01]), sof(300, 200), SCAN, EOI), { width: 300, height: 200 }],
    // A height of 0 is given in the data; no frame header before the data.
    ['JPEG', jpeg(sof(100, 0), SCAN, EOI), null],
    ['JPEG', jpeg(SCAN, sof(100, 100), EOI), null],
    ['SVG', bytesOf('<svg width="99999" height="99999">'), null],
  ];
  for (const [name, bytes, size] of cases) {
    const file = countedFile(bytes);
    const kind = fileHeaders.kindOf(bytes);
    assert.equal(kind.name, name);
    assert.deepEqual(await fileHeaders.declaredSize(kind, bytes.subarray(0, fileHeaders.HEAD_BYTES), file.readAt), size, name);
  }
});

test('a JPEG\'s size is found past large segments, reading only their lengths', async () => {
  // Three 60 KiB segments (EXIF, a profile, a thumbnail) before the frame header.
  const big = segment(0xe1, new Uint8Array(60 * 1024));
  const bytes = jpeg(big, big, big, sof(8000, 6000), SCAN, EOI);
  const file = countedFile(bytes, bytes.length, bytes.length);
  assert.deepEqual(await fileHeaders.declaredSize(fileHeaders.kindOf(bytes), bytes.subarray(0, 4096), file.readAt),
    { width: 8000, height: 6000 });
  assert.ok(file.read < 100, `${file.read} bytes read`);
});

test('files refused from their first bytes, before they are read whole', async () => {
  const limit = 'larger than this page decodes: at most 100 megapixels and 32,767 pixels a side';
  const cases = [
    // a 1 GB file named .png that is no picture: nothing past its head is read
    ['gigabyte', countedFile(bytesOf('Not a picture, a gigabyte of it.\n'), 2 ** 30, fileHeaders.HEAD_BYTES),
      'it is neither a picture this browser can open nor a page image (.rnz)'],
    ['empty', countedFile(new Uint8Array(0)), 'the file is empty'],
    ['30000x30000 PNG', countedFile(png(30000, 30000), 2 ** 20, fileHeaders.HEAD_BYTES), `it is 30,000×30,000 pixels, ${limit}`],
    ['40000x3 WebP', countedFile(webp([riffChunk('VP8X', [0, 0, 0, 0, ...le24(39999), ...le24(2)])])),
      `it is 40,000×3 pixels, ${limit}`],
    ['65535x65535 GIF', countedFile(gif(65535, 65535, [[1, 1, 1, 0]])), `it is 65,535×65,535 pixels, ${limit}`],
  ];
  for (const [label, file, problem] of cases) {
    const found = await fileHeaders.examineHead(file.readAt, label === 'empty' ? 0 : 2 ** 20);
    assert.equal(found.problem, problem, label);
    assert.ok(file.read <= fileHeaders.HEAD_BYTES, `${label}: ${file.read} bytes read`);
  }
  // At the limit and within it: taken, with the size declared.
  for (const [width, height] of [[10000, 10000], [32767, 3000], [102, 64]]) {
    const found = await fileHeaders.examineHead(countedFile(png(width, height)).readAt, 1000);
    assert.deepEqual([found.problem, found.kind.name, found.size], [undefined, 'PNG', { width, height }]);
  }
  const tooWide = await fileHeaders.examineHead(countedFile(png(32768, 2)).readAt, 1000);
  assert.equal(tooWide.problem, `it is 32,768×2 pixels, ${limit}`);
});

// ----------------------------------------------------- whole files

test('a PNG, JPEG, GIF or WebP cut short is told from a whole one', () => {
  const wholeGif = gif(4, 4, [[4, 4, 1, 10], [4, 4, 2, 10]]);
  const wholeJpeg = jpeg(segment(0xe1, [0xff, 0xd9, 1, 2]), sof(8, 8), SCAN, EOI);
  const wholeWebp = webp([riffChunk('VP8L', [0x2f, 0, 0, 0, 0, 7])]);
  const cases = [
    ['PNG', png(4, 4), true, ''],
    ['PNG', png(4, 4, [], false), false, 'its IEND chunk'],
    ['PNG', png(4, 4).subarray(0, 40), false, 'its IEND chunk'],
    // Bytes after the end are no part of it.
    ['PNG', bytesOf(png(4, 4), 'trailing'), true, ''],
    ['JPEG', wholeJpeg, true, ''],
    ['JPEG', wholeJpeg.subarray(0, wholeJpeg.length - 2), false, 'its end marker (EOI)'],
    // Cut inside a segment that holds the bytes of an end marker.
    ['JPEG', wholeJpeg.subarray(0, 8), false, 'its end marker (EOI)'],
    ['JPEG', bytesOf(wholeJpeg, 'an appended video'), true, ''],
    ['GIF', wholeGif, true, ''],
    ['GIF', wholeGif.subarray(0, wholeGif.length - 1), false, 'its trailer'],
    ['GIF', wholeGif.subarray(0, wholeGif.length - 6), false, 'its trailer'],
    ['WebP', wholeWebp, true, ''],
    ['WebP', webp([riffChunk('VP8L', [0x2f, 0, 0, 0, 0, 7])], 100), false, 'the bytes its header counts'],
  ];
  for (const [kind, bytes, complete, missing] of cases) {
    const found = structure.structureOf(kind, bytes);
    assert.equal(found.complete, complete, `${kind} of ${bytes.length} bytes`);
    if (!complete) assert.equal(found.missing, missing);
  }
  assert.equal(structure.structureOf('BMP', bytesOf('BM')), null);
  // Cut at every byte, each is told cut short, by what it misses, and
  // holds no more frames than the whole.
  const wholes = [['PNG', png(4, 4), 'its IEND chunk'], ['JPEG', wholeJpeg, 'its end marker (EOI)'],
    ['GIF', gif(4, 4, [[4, 4, 1, 10], [4, 4, 2, 10], [2, 2, 3, 10, 1, 1]]), 'its trailer'],
    ['WebP', wholeWebp, 'the bytes its header counts']];
  for (const [kind, whole, missing] of wholes) {
    const frames = structure.structureOf(kind, whole).frameCount;
    for (let length = 1; length < whole.length; ++length) {
      const found = structure.structureOf(kind, whole.subarray(0, length));
      const what = `${kind} cut to ${length} of ${whole.length} bytes`;
      assert.deepEqual([found.complete, found.missing], [false, missing], what);
      assert.ok(found.frameCount <= frames, what);
    }
  }
});

test('frames and their timing: GIF, APNG and WebP', () => {
  // GIF delays in hundredths; one under 20 ms is shown for 100 ms, as browsers show it.
  const animated = gif(6, 5, [[6, 5, 1, 10], [3, 2, 2, 25, 3, 3], [6, 5, 3, 1], [6, 5, 0, 0]]);
  const found = structure.structureOf('GIF', animated);
  assert.equal(found.frameCount, 4);
  assert.deepEqual(found.delays, [100, 250, 100, 100]);
  assert.deepEqual(found.rects[1], { x: 3, y: 3, width: 3, height: 2 });
  assert.deepEqual(structure.structureOf('GIF', gif(2, 2, [[2, 2, 1, 50]])).delays, [], 'one frame is no animation');

  // APNG: fcTL's delay is a fraction of a second, a denominator of 0 meaning 100.
  const fctl = (numerator, denominator) =>
    pngChunk('fcTL', [...be32(0), ...be32(4), ...be32(4), ...be32(0), ...be32(0), ...be16(numerator), ...be16(denominator), 0, 0]);
  const apng = png(4, 4, [pngChunk('acTL', [...be32(3), ...be32(0)]), fctl(1, 10), fctl(33, 0), fctl(1, 100)]);
  assert.deepEqual([structure.structureOf('PNG', apng).frameCount, structure.structureOf('PNG', apng).delays],
    [3, [100, 330, 100]]);
  assert.deepEqual([structure.structureOf('PNG', png(4, 4)).frameCount, structure.structureOf('PNG', png(4, 4)).delays], [1, []]);

  const animatedWebp = webp([riffChunk('VP8X', [0x12, 0, 0, 0, ...le24(9), ...le24(9)]), riffChunk('ANIM', [0, 0, 0, 0, 0, 0]),
    anmf(70), anmf(5), anmf(1200)]);
  const webpFound = structure.structureOf('WebP', animatedWebp);
  assert.deepEqual([webpFound.frameCount, webpFound.delays], [3, [70, 100, 1200]]);
});

test('a GIF walked stops at a block it cannot have, and takes the frames before it', () => {
  const two = gif(4, 4, [[4, 4, 1, 10], [4, 4, 2, 20]]);
  // A stray byte, 0x99, after the first frame, where the GIF of that
  // frame alone has its trailer: before the second frame's blocks.
  const firstEnd = gif(4, 4, [[4, 4, 1, 10]]).length - 1;
  assert.deepEqual(two.subarray(firstEnd, firstEnd + 2), Uint8Array.of(0x21, 0xf9), 'the second frame begins there');
  const stray = bytesOf(two.subarray(0, firstEnd), [0x99], two.subarray(firstEnd));
  const found = structure.structureOf('GIF', stray);
  assert.deepEqual([found.complete, found.missing, found.frameCount], [false,
    'its trailer (a block it cannot have stands in its way)', 1]);
  assert.deepEqual([structure.structureOf('GIF', two).complete, structure.structureOf('GIF', two).frameCount], [true, 2]);
});

test('a GIF cut short keeps its whole frames, as every decoder reads them', () => {
  const whole = gif(4, 4, [[4, 4, 1, 10], [4, 4, 2, 20], [4, 4, 3, 30]]);
  // Cut inside the third frame's data.
  const cut = whole.subarray(0, whole.length - 4);
  const found = structure.structureOf('GIF', cut);
  assert.deepEqual([found.complete, found.frameCount, found.delays], [false, 2, [100, 200]]);
  const mended = structure.wholeFramesOfGif(found, cut);
  const reader = new GifReader(mended);
  assert.equal(reader.numFrames(), 2);
  assert.equal(mended[mended.length - 1], 0x3b);
  assert.equal(structure.wholeFramesOfGif(structure.structureOf('GIF', whole), whole), whole);
});

test('colour information is left out of the bytes the browser decodes', () => {
  const profile = rgbProfile(gammaCurve(1));
  const iccp = pngChunk('iCCP', bytesOf('test', [0, 0], zlib.deflateSync(profile)));
  const text = pngChunk('tEXt', bytesOf('Title', [0], 'kept'));
  const profiled = png(4, 4, [iccp, pngChunk('gAMA', be32(45455)), pngChunk('cHRM', new Uint8Array(32)), text]);
  const found = structure.structureOf('PNG', profiled);
  assert.equal(found.gamma, null, 'a profile says more than a gamma');
  assert.deepEqual(zlib.inflateSync(found.profile), Buffer.from(profile));
  const clean = structure.withoutColourInformation(found, profiled);
  assert.deepEqual(clean, png(4, 4, [text]));
  assert.equal(structure.structureOf('PNG', clean).cuts.length, 0);
  // A gamma alone is kept for the page to apply; with sRGB, neither counts.
  assert.equal(structure.structureOf('PNG', png(4, 4, [pngChunk('gAMA', be32(100000))])).gamma, 1);
  const srgb = structure.structureOf('PNG', png(4, 4, [pngChunk('sRGB', [0]), pngChunk('gAMA', be32(45455)), iccp]));
  assert.deepEqual([srgb.gamma, srgb.profile], [null, null]);
  // An iCCP chunk whose name never ends, or that ends with its name,
  // before its compression method, holds no profile: the gamma stands.
  for (const [label, data] of [['a name that never ends', bytesOf('test')], ['the name alone', bytesOf('test', [0])]]) {
    const found = structure.structureOf('PNG', png(4, 4, [pngChunk('iCCP', data), pngChunk('gAMA', be32(100000))]));
    assert.deepEqual([found.gamma, found.profile], [1, null], label);
  }

  // A JPEG's profile in two segments, stored out of order, joined by their numbers.
  const part = (sequence, data) => segment(0xe2, bytesOf('ICC_PROFILE', [0, sequence, 2], data));
  const app0 = segment(0xe0, bytesOf('JFIF', [0], new Uint8Array(9)));
  const profiledJpeg = jpeg(app0, part(2, profile.subarray(100)), part(1, profile.subarray(0, 100)), sof(8, 8), SCAN, EOI);
  const jpegFound = structure.structureOf('JPEG', profiledJpeg);
  assert.deepEqual(jpegFound.profile, profile);
  assert.deepEqual(structure.withoutColourInformation(jpegFound, profiledJpeg), jpeg(app0, sof(8, 8), SCAN, EOI));

  // A WebP's ICCP chunk goes, its flag in VP8X with it, and the RIFF size counts what is left.
  const vp8x = (flags) => riffChunk('VP8X', [flags, 0, 0, 0, ...le24(9), ...le24(9)]);
  const image = riffChunk('VP8L', [0x2f, 0, 0, 0, 0, 7]);
  const profiledWebp = webp([vp8x(0x20), riffChunk('ICCP', profile), image]);
  const webpFound = structure.structureOf('WebP', profiledWebp);
  assert.deepEqual(webpFound.profile, profile);
  assert.deepEqual(structure.withoutColourInformation(webpFound, profiledWebp), webp([vp8x(0), image]));
});

// --------------------------------------------------- colour profiles

function converted(conversion, rgb) {
  const data = Uint8ClampedArray.from([...rgb, 255]);
  colourProfiles.applyConversion(conversion, data);
  return Array.from(data.subarray(0, 3));
}

test('profiles made of a matrix and curves turn the stored values into sRGB', () => {
  const linear = colourProfiles.profileConversion(rgbProfile(gammaCurve(1)));
  // Stored values that are linear light: 64/255 of white is sRGB 137.
  assert.deepEqual(converted(linear, [64, 64, 64]), [137, 137, 137]);
  for (const v of [0, 1, 10, 128, 200, 255]) assert.deepEqual(converted(linear, [v, v, v]), Array(3).fill(srgbEncode(v / 255)));
  // sRGB's own curve, as a parametric curve, with sRGB's primaries: every value stays.
  const srgbCurve = paraCurve(3, [2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045]);
  const srgb = colourProfiles.profileConversion(rgbProfile(srgbCurve));
  const moved = [];
  for (let v = 0; v < 256; ++v) for (const rgb of [[v, v, v], [v, 0, 0], [0, 0, v]])
    if (converted(srgb, rgb).some((c, i) => Math.abs(c - rgb[i]) > 1)) moved.push(rgb);
  assert.deepEqual(moved, []);
  // The parametric curves of the other function types, on each side of
  // their break: [type, g, a, b, c, d, e, f, stored value, linear light].
  const parametric = [
    [0, 2, null, null, null, null, null, null, 153, 0.36],
    [1, 2, 1.25, -0.25, null, null, null, null, 25, 0],
    [1, 2, 1.25, -0.25, null, null, null, null, 153, 0.25],
    [2, 2, 1.25, -0.25, 0.1, null, null, null, 25, 0.1],
    [2, 2, 1.25, -0.25, 0.1, null, null, null, 153, 0.35],
    [4, 2, 1, 0, 0.5, 0.4, 0.05, 0.02, 51, 0.12],
    [4, 2, 1, 0, 0.5, 0.4, 0.05, 0.02, 204, 0.69],
  ];
  for (const [kind, ...rest] of parametric) {
    const [stored, light] = rest.slice(-2);
    const curve = paraCurve(kind, rest.slice(0, -2).filter((p) => p !== null));
    assert.deepEqual(converted(colourProfiles.profileConversion(rgbProfile(curve)), [stored, stored, stored]),
      Array(3).fill(srgbEncode(light)), `function type ${kind}, stored ${stored}`);
  }
  // Primaries swapped, red for green: a red pixel is sRGB's green.
  const swapped = colourProfiles.profileConversion(rgbProfile(gammaCurve(1), [SRGB_PRIMARIES[1], SRGB_PRIMARIES[0], SRGB_PRIMARIES[2]]));
  assert.deepEqual(converted(swapped, [255, 0, 0]), [0, 255, 0]);
  // A table of two entries is a straight line; a gray profile changes the one gray.
  const table = bytesOf('curv', [0, 0, 0, 0], be32(2), be16(0), be16(65535));
  assert.deepEqual(converted(colourProfiles.profileConversion(rgbProfile(table)), [64, 64, 64]), [137, 137, 137]);
  const gray = colourProfiles.profileConversion(iccProfile('GRAY', [['kTRC', gammaCurve(1)]]));
  assert.deepEqual(converted(gray, [64, 64, 64]), [137, 137, 137]);
  // A PNG's gamma of 1: linear values, as the profile above.
  assert.deepEqual(converted(colourProfiles.gammaConversion(1), [64, 64, 64]), [137, 137, 137]);
  // Alpha is left alone.
  const data = Uint8ClampedArray.from([64, 64, 64, 77]);
  colourProfiles.applyConversion(linear, data);
  assert.equal(data[3], 77);
});

test('profiles that are not applied: CMYK, tables alone, damaged', () => {
  const cmyk = iccProfile('CMYK', [['A2B0', bytesOf('mft2', new Uint8Array(40))]]);
  const lutOnly = iccProfile('RGB ', [['A2B0', bytesOf('mAB ', new Uint8Array(40))]]);
  const unknownCurve = rgbProfile(bytesOf('sf32', new Uint8Array(12)));
  // Parametric curves are of function types 0 to 4; a 5 is no curve.
  const unknownFunction = rgbProfile(paraCurve(5, [2.2, 1, 0, 0, 0, 0, 0]));
  const damaged = rgbProfile(gammaCurve(1)).slice();
  damaged.set(bytesOf('xxxx'), 36);
  for (const [label, bytes] of [['CMYK', cmyk], ['tables alone', lutOnly], ['curve of another type', unknownCurve],
    ['parametric curve of an unknown function type', unknownFunction], ['no acsp', damaged], ['too short', new Uint8Array(20)], ['none', null]])
    assert.equal(colourProfiles.profileConversion(bytes), null, label);
});

// ------------------------------------------------------------- frames

test('how many frames of an animation are taken, and why not more', () => {
  const animation = (frameCount, rects = []) => ({ frameCount, rects });
  const cases = [
    [animation(12), { width: 480, height: 270 }, 12, ''],
    [animation(1200), { width: 10, height: 10 }, 1000,
      'Only its first 1,000 of 1,200 frames are taken: an animation gives this page at most 1,000 frames.'],
    // 8000 x 8000 is 64 megapixels (of a million pixels) of the 1,000: 15
    // frames, 960 megapixels, and a 16th would make 1,024.
    [animation(50), { width: 8000, height: 8000 }, 15,
      'Only its first 15 of 50 frames are taken: its frames are 8,000×8,000 pixels, and this page decodes at most ' +
      '1,000 megapixels of an animation\'s frames.'],
    // A GIF's third frame reaches far past its 10 x 10 screen.
    [animation(5, [{ x: 0, y: 0, width: 10, height: 10 }, { x: 2, y: 2, width: 5, height: 5 },
      { x: 0, y: 0, width: 65535, height: 65535 }]), { width: 10, height: 10 }, 2,
    'Only its first 2 of 5 frames are taken: its frame 3 reaches 65,535×65,535 pixels, more than this page decodes.'],
    [animation(3, [{ x: 60000, y: 60000, width: 200, height: 200 }]), { width: 10, height: 10 }, 0,
      'Its first frame is not taken: its frame 1 reaches 60,200×60,200 pixels, more than this page decodes.'],
  ];
  for (const [found, screen, count, note] of cases)
    assert.deepEqual(frameDecoding.framesToTake(found, screen), { count, note }, `${found.frameCount} frames`);
  // Each frame kept at most as a picture is, a megapixel, and all of them
  // in 64 megapixels.
  assert.equal(frameDecoding.keptPixelsOfFrames(2), 1_000_000);
  assert.equal(frameDecoding.keptPixelsOfFrames(1000), 64_000);
  assert.equal(frameDecoding.keptPixelsOfFrames(100_000), 640);
});

// ------------------------------------------------ PNG decoded by the page

// The stored bytes of `width` x `height` pixels, each a list of samples
// (one for gray or a palette index, two for gray and alpha, three for
// RGB, four for RGBA) of `depth` bits, packed left to right from each
// byte's top bit, every row led by filter byte 0; of an interlaced image,
// the seven passes' rows one after another.
function storedRows(width, height, depth, pixels, interlace) {
  const passes = interlace ? [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]]
    : [[0, 0, 1, 1]];
  const bytes = [];
  for (const [x0, y0, dx, dy] of passes) {
    if (x0 >= width || y0 >= height) continue;
    for (let y = y0; y < height; y += dy) {
      const bits = [];
      for (let x = x0; x < width; x += dx)
        for (const sample of pixels[y * width + x]) for (let b = depth - 1; b >= 0; --b) bits.push((sample >> b) & 1);
      while (bits.length % 8) bits.push(0);
      bytes.push(0);
      for (let i = 0; i < bits.length; i += 8) bytes.push(bits.slice(i, i + 8).reduce((v, bit) => 2 * v + bit, 0));
    }
  }
  return Uint8Array.from(bytes);
}

const ihdrOf = (width, height, depth, colourType, interlace = 0) =>
  pngChunk('IHDR', [...be32(width), ...be32(height), depth, colourType, 0, 0, interlace]);

// A PNG of one image: { width, height, depth, colourType, pixels, palette
// ([[r, g, b]]), transparency (tRNS bytes), interlace }.
function pngImage({ width, height, depth = 8, colourType = 6, pixels, palette, transparency, interlace = 0 }) {
  const chunks = [ihdrOf(width, height, depth, colourType, interlace)];
  if (palette) chunks.push(pngChunk('PLTE', palette.flat()));
  if (transparency) chunks.push(pngChunk('tRNS', transparency));
  chunks.push(pngChunk('IDAT', zlib.deflateSync(storedRows(width, height, depth, pixels, interlace))));
  return bytesOf(PNG_SIGNATURE, ...chunks, pngChunk('IEND'));
}

// The page's RGBA of a picture, as [r, g, b, a] a pixel.
const pixelsOf = (data) => Array.from({ length: data.length / 4 }, (_, i) => Array.from(data.subarray(4 * i, 4 * i + 4)));

test('a PNG of every colour type and depth gives its pixels as 8-bit RGBA, the same in every engine', () => {
  const gray4 = [[0], [1], [2], [3]];
  const cases = [
    // Fewer bits are scaled to 0-255: a 2-bit 1 is 85, a 4-bit 5 is 85.
    ['gray, 1 bit', { width: 4, height: 1, depth: 1, colourType: 0, pixels: [[0], [1], [1], [0]] },
      [[0, 0, 0, 255], [255, 255, 255, 255], [255, 255, 255, 255], [0, 0, 0, 255]]],
    // tRNS names the one clear gray, 2 here.
    ['gray, 2 bits, one gray clear', { width: 4, height: 1, depth: 2, colourType: 0, pixels: gray4, transparency: [0, 2] },
      [[0, 0, 0, 255], [85, 85, 85, 255], [170, 170, 170, 0], [255, 255, 255, 255]]],
    // A palette's alphas in tRNS, fewer than its entries: the rest opaque.
    ['palette, 4 bits, partly transparent', { width: 3, height: 1, depth: 4, colourType: 3, pixels: [[2], [0], [1]],
      palette: [[10, 20, 30], [40, 50, 60], [70, 80, 90]], transparency: [128, 0] },
    [[70, 80, 90, 255], [10, 20, 30, 128], [40, 50, 60, 0]]],
    ['gray and alpha', { width: 2, height: 1, colourType: 4, pixels: [[200, 100], [7, 255]] },
      [[200, 200, 200, 100], [7, 7, 7, 255]]],
    // 16 bits rounded to the nearest of 255: 0x8080 is 128 exactly, 0x80FF
    // (32,999 of 65,535, 128.37 of 255) 128, 0x7F80 (32,640, 127.0) 127.
    ['RGB, 16 bits, one colour clear', { width: 2, height: 1, depth: 16, colourType: 2,
      pixels: [[0x8080, 0x80ff, 0x7f80], [1, 2, 3]], transparency: [0, 1, 0, 2, 0, 3] },
    [[128, 128, 127, 255], [0, 0, 0, 0]]],
    ['RGBA, 16 bits', { width: 1, height: 1, depth: 16, colourType: 6, pixels: [[65535, 0, 257, 32768]] },
      [[255, 0, 1, 128]]],
  ];
  // Interlaced, each pass put in place: 1-bit gray, and RGBA, of sizes
  // that leave some passes empty.
  const dots = Array.from({ length: 9 * 5 }, (_, i) => [(i * 7) % 3 === 0 ? 1 : 0]);
  cases.push(['interlaced, 1 bit', { width: 9, height: 5, depth: 1, colourType: 0, pixels: dots, interlace: 1 },
    dots.map(([v]) => [255 * v, 255 * v, 255 * v, 255])]);
  const colours = Array.from({ length: 3 * 3 }, (_, i) => [i * 20, 255 - i, i, 100 + i]);
  cases.push(['interlaced, RGBA', { width: 3, height: 3, colourType: 6, pixels: colours, interlace: 1 }, colours]);
  for (const [label, image, expected] of cases) {
    const decoded = pngDecoding.pngPicture(pngImage(image), null);
    assert.deepEqual([decoded.width, decoded.height, pixelsOf(decoded.data)], [image.width, image.height, expected], label);
  }
});

test('a PNG cut short gives its rows that are there, the rest clear; a damaged one is refused', () => {
  const pixels = Array.from({ length: 64 * 40 }, (_, i) => [i % 256, (i >> 6) * 5, 9, 255]);
  const whole = pngImage({ width: 64, height: 40, pixels });
  for (const [label, cut, most] of [['cut in its data', whole.length - 60, 39], ['its end missing', whole.length - 12, 40]]) {
    const decoded = pngDecoding.pngPicture(whole.subarray(0, cut), null);
    const got = pixelsOf(decoded.data);
    const clear = got.findIndex((pixel) => pixel[3] === 0);
    const rows = clear < 0 ? 40 : clear / 64;
    assert.ok(Number.isInteger(rows) && rows > 0 && rows <= most, `${label}: whole rows, ${rows}`);
    assert.deepEqual(got.slice(0, 64 * rows), pixels.slice(0, 64 * rows), label);
    assert.ok(got.slice(64 * rows).every((pixel) => pixel.every((v) => v === 0)), `${label}: the rest clear`);
  }
  const damaged = whole.slice();
  damaged.fill(0x55, 60, 90); // inside the compressed data
  assert.throws(() => pngDecoding.pngPicture(damaged, null), pngDecoding.DamagedPng);
  assert.throws(() => pngDecoding.pngPicture(bytesOf('not a png at all'), null), pngDecoding.DamagedPng);
  // Cut anywhere in its header chunk (bytes 8 to 33), it has no size.
  for (let cut = 9; cut < 33; ++cut)
    assert.throws(() => pngDecoding.pngPicture(whole.subarray(0, cut), null), { message: 'it has no PNG header' }, `cut to ${cut}`);
});

// An APNG on a screen of `width` x `height`: `frames` each { x, y, w, h,
// dispose, blend, pixels (RGBA) }, in fdAT chunks but the first, which is
// the default image too unless `still` (pixels of a default image that is
// no frame) is given.
function apng(width, height, frames, still = null) {
  const ops = { dispose: { none: 0, background: 1, previous: 2 }, blend: { source: 0, over: 1 } };
  let sequence = 0;
  const chunks = [ihdrOf(width, height, 8, 6), pngChunk('acTL', [...be32(frames.length), ...be32(0)])];
  const data = (w, h, pixels) => zlib.deflateSync(storedRows(w, h, 8, pixels, 0));
  if (still) chunks.push(pngChunk('IDAT', data(width, height, still)));
  for (const [index, frame] of frames.entries()) {
    const { x = 0, y = 0, w = width, h = height, dispose = 'none', blend = 'source', pixels } = frame;
    chunks.push(pngChunk('fcTL', [...be32(sequence++), ...be32(w), ...be32(h), ...be32(x), ...be32(y), ...be16(1), ...be16(10),
      ops.dispose[dispose], ops.blend[blend]]));
    if (index === 0 && !still) chunks.push(pngChunk('IDAT', data(w, h, pixels)));
    else chunks.push(pngChunk('fdAT', [...be32(sequence++), ...data(w, h, pixels)]));
  }
  return bytesOf(PNG_SIGNATURE, ...chunks, pngChunk('IEND'));
}

test("an APNG's frames: each the screen as the frames before it and their dispose and blend leave it", () => {
  // Pixels by letter: red, green, blue, clear, and white at 128 of 255.
  const P = { R: [255, 0, 0, 255], G: [0, 255, 0, 255], B: [0, 0, 255, 255], _: [0, 0, 0, 0], H: [255, 255, 255, 128] };
  const of = (rows) => rows.replace(/\//g, '').split('').map((letter) => P[letter]);
  const full = (rows, more = {}) => ({ pixels: of(rows), ...more });
  const cases = [
    ['NONE leaves the frame as drawn', [full('RRR/RRR'), { x: 1, y: 0, w: 1, h: 1, pixels: of('G') }],
      ['RRR/RRR', 'RGR/RRR']],
    ['BACKGROUND clears the whole screen of a whole frame', [full('RRR/RRR', { dispose: 'background' }),
      { x: 1, y: 1, w: 1, h: 1, pixels: of('G') }], ['RRR/RRR', '___/_G_']],
    // A partial frame's area only, rows of the screen's width.
    ['BACKGROUND clears the area of a partial frame', [full('RRR/RRR'),
      { x: 1, y: 0, w: 2, h: 1, dispose: 'background', pixels: of('GG') }, { x: 0, y: 1, w: 1, h: 1, pixels: of('B') }],
    ['RRR/RRR', 'RGG/RRR', 'R__/BRR']],
    ['PREVIOUS gives back what the area held', [full('RRR/RRR'),
      { x: 0, y: 0, w: 2, h: 2, dispose: 'previous', pixels: of('GG/GG') }, { x: 2, y: 1, w: 1, h: 1, pixels: of('B') }],
    ['RRR/RRR', 'GGR/GGR', 'RRR/RRB']],
    // What the area held before the frame: the first frame's area after
    // its own BACKGROUND, clear.
    ['PREVIOUS after a BACKGROUND', [full('RRR/RRR', { dispose: 'background' }),
      { x: 0, y: 0, w: 1, h: 1, dispose: 'previous', pixels: of('G') }, { x: 2, y: 0, w: 1, h: 1, pixels: of('B') }],
    ['RRR/RRR', 'G__/___', '__B/___']],
    ['PREVIOUS on the first frame is BACKGROUND', [full('RRR/RRR', { dispose: 'previous' }),
      { x: 0, y: 0, w: 1, h: 1, pixels: of('G') }], ['RRR/RRR', 'G__/___']],
    ['SOURCE replaces, clear pixels too', [full('BBB/BBB'), { x: 0, y: 0, w: 3, h: 1, pixels: of('R_H') }],
      ['BBB/BBB', 'R_H/BBB']],
  ];
  for (const [label, frames, expected] of cases) {
    const shown = pngDecoding.pngFrames(apng(3, 2, frames), null, 100, (screen) => pixelsOf(screen.data));
    assert.deepEqual(shown, expected.map(of), label);
  }
  // OVER in linear light: white at 128/255 over blue lets 128/255 of
  // white's light through and 127/255 of blue's. Red and green: light
  // 0.50196, encoded 188 (255 (1.055 x 0.50196^(1/2.4) - 0.055) = 187.8);
  // blue: 0.50196 + 0.49804 = 1, 255. Over encoded values it would be
  // 128, 128, 255. A clear pixel leaves what is below; over a clear
  // screen the pixel is itself.
  const over = pngDecoding.pngFrames(apng(3, 2, [full('BBB/___'), { w: 3, h: 2, blend: 'over', pixels: of('R_H/__H') }]),
    null, 100, (screen) => pixelsOf(screen.data));
  assert.deepEqual(over[1], [P.R, P.B, [188, 188, 255, 255], P._, P._, P.H]);
});

test("an APNG's default image, its frames taken, and frames that do not fit", () => {
  const red = Array(4).fill([255, 0, 0, 255]);
  const green = Array(4).fill([0, 255, 0, 255]);
  // A default image with no frame control before it is the still picture
  // alone; the frames are the fdAT ones.
  const file = apng(2, 2, [{ pixels: red }, { pixels: green }, { pixels: red }], green);
  assert.deepEqual(pixelsOf(pngDecoding.pngPicture(file, null).data), green);
  const frames = pngDecoding.pngFrames(file, null, 2, (screen) => pixelsOf(screen.data));
  assert.deepEqual(frames, [red, green], 'the first 2 taken');
  assert.throws(() => pngDecoding.pngFrames(apng(2, 2, [{ pixels: red }, { x: 1, y: 0, w: 2, h: 1, pixels: red.slice(2) }]),
    null, 10, () => null), { message: 'its frame 2 does not fit on its 2×2 screen' });
});
