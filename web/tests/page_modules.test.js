// The page's own scripts under node: the preparation of a picture as a
// BMP, page images and their C text, and the runs of the core over a file
// fetched in rounds. The prepared BMPs are also converted by the native
// velmorn, which must read them without a warning and plot their pixels.
//
//   VELMORN_MODULE=build/web/velmorn_module.js VELMORN_NATIVE=build/velmorn \
//   VELMORN_EXAMPLES=examples node --test web/tests/page_modules.test.js
import assert from 'node:assert/strict';
import childProcess from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import * as animationClock from '../page/animation_clock.js';
import * as animationOutputs from '../page/animation_outputs.js';
import * as areaAveraging from '../page/area_averaging.js';
import { joinedBytes } from '../page/byte_reading.js';
import * as cardModel from '../page/card_model.js';
import * as coreRuns from '../page/core_runs.js';
import * as onePlaneNotice from '../page/one_plane_notice.js';
import * as pageDownloads from '../page/page_downloads.js';
import * as pageImages from '../page/page_images.js';
import * as pictureDecoding from '../page/picture_decoding.js';
import * as prep from '../page/picture_preparation.js';
import * as pictureKeeping from '../page/picture_keeping.js';
import * as workerPool from '../page/worker_pool.js';
import { native, nativeTest, picture } from './fixtures.js';
import { inThreadWorker, jobsSeen } from './in_thread_worker.js';

// The WebAssembly module's script is CommonJS, as emscripten makes it.
const require = createRequire(import.meta.url);

// ------------------------------------------------------------ helpers

// A BMP read back by the format's own rules, independently of the writer.
function readBmp(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  const header = {
    magic: String.fromCharCode(bytes[0], bytes[1]),
    fileBytes: view.getUint32(2, true),
    pixelOffset: view.getUint32(10, true),
    infoBytes: view.getUint32(14, true),
    width: view.getInt32(18, true),
    height: view.getInt32(22, true),
    bits: view.getUint16(28, true),
    compression: view.getUint32(30, true),
    colours: view.getUint32(46, true),
  };
  const stride = Math.ceil((header.width * header.bits) / 32) * 4;
  const row = (y) => header.pixelOffset + (header.height - 1 - y) * stride;
  header.rgbAt = (x, y) => {
    const at = row(y) + 3 * x;
    return [bytes[at + 2], bytes[at + 1], bytes[at]];
  };
  header.indexAt = (x, y) => (bytes[row(y) + (x >> 3)] >> (7 - (x & 7))) & 1;
  header.palette = (i) => Array.from(bytes.subarray(54 + 4 * i, 58 + 4 * i));
  return header;
}

const coreTest = process.env.VELMORN_MODULE ? test : test.skip;

// A labelled 3x2 picture: pixel (x, y) has red 10x + 1 and green 10y + 1.
const labelled = picture(3, 2, (x, y) => [10 * x + 1, 10 * y + 1, 0]);
const labelAt = (p, x, y) => {
  const at = 4 * (y * p.width + x);
  return `${(p.data[at] - 1) / 10},${(p.data[at + 1] - 1) / 10}`;
};
const labels = (p) =>
  Array.from({ length: p.height }, (_, y) => Array.from({ length: p.width }, (_, x) => labelAt(p, x, y)).join(' '));

// ------------------------------------------------------------ geometry

test('turning and mirroring move each pixel where the control says', () => {
  // The original, rows top first:  0,0 1,0 2,0 / 0,1 1,1 2,1
  const cases = [
    [0, false, ['0,0 1,0 2,0', '0,1 1,1 2,1']],
    [0, true, ['2,0 1,0 0,0', '2,1 1,1 0,1']],
    // A quarter turn clockwise: the left column becomes the top row, read bottom up.
    [90, false, ['0,1 0,0', '1,1 1,0', '2,1 2,0']],
    [180, false, ['2,1 1,1 0,1', '2,0 1,0 0,0']],
    [270, false, ['2,0 2,1', '1,0 1,1', '0,0 0,1']],
    [90, true, ['0,0 0,1', '1,0 1,1', '2,0 2,1']],
  ];
  for (const [rotation, mirror, expected] of cases)
    assert.deepEqual(labels(prep.orient(labelled, rotation, mirror)), expected, `${rotation}° mirror ${mirror}`);
});

test('placement: fit inside, fill over, stretch and as is', () => {
  const cases = [
    // width, height, mode -> output size and the picture's rectangle in it
    [51, 16, 'fit', [102, 64, 0, 16, 102, 32]],
    [16, 32, 'fit', [102, 64, 35, 0, 32, 64]],
    [640, 480, 'fit', [102, 64, 8, 0, 85, 64]],
    [51, 16, 'fill', [102, 64, -51, 0, 204, 64]],
    [102, 64, 'fill', [102, 64, 0, 0, 102, 64]],
    [4000, 10, 'fit', [102, 64, 0, 31, 102, 1]],
    [51, 16, 'stretch', [102, 64, 0, 0, 102, 64]],
    [51, 16, 'as-is', [51, 16, 0, 0, 51, 16]],
    [640, 480, 'as-is', [102, 64, 0, 0, 640, 480]],
  ];
  for (const [width, height, mode, expected] of cases) {
    const { width: w, height: h, rect } = prep.placement(width, height, mode);
    assert.deepEqual([w, h, rect.x, rect.y, rect.w, rect.h], expected, `${width}x${height} ${mode}`);
  }
});

test('resampling copies whole-number enlargements exactly', () => {
  const small = picture(51, 16, (x, y) => [x * 5, y * 16, (x + y) % 2 ? 255 : 0]);
  const fitted = prep.place(small, { placement: 'fit' });
  for (let y = 0; y < 64; ++y)
    for (let x = 0; x < 102; ++x) {
      const at = 3 * (y * 102 + x);
      const shown = Array.from(fitted.rgb.subarray(at, at + 3));
      const expected = y < 16 || y >= 48 ? [255, 255, 255] : [(x >> 1) * 5, ((y - 16) >> 1) * 16, ((x >> 1) + ((y - 16) >> 1)) % 2 ? 255 : 0];
      assert.deepEqual(shown, expected, `fit (${x}, ${y})`);
    }
  // Filled, the picture is four times larger and cropped at the centre: 51 columns off each side.
  const filled = prep.place(small, { placement: 'fill' });
  for (const [x, y] of [[0, 0], [50, 33], [101, 63]]) {
    const sx = (x + 51) >> 2;
    const sy = y >> 2;
    assert.deepEqual(Array.from(filled.rgb.subarray(3 * (y * 102 + x), 3 * (y * 102 + x) + 3)),
      [sx * 5, sy * 16, (sx + sy) % 2 ? 255 : 0], `fill (${x}, ${y})`);
  }
});

const K = [0, 0, 0];
const W = [255, 255, 255];
const rowOf = (...pixels) => picture(pixels.length, 1, (x) => pixels[x]);

// Worked by hand: sRGB encodes linear light L as 255 (1.055 L^(1/2.4) -
// 0.055), and decodes 128 as 0.2159 and 51 as 0.0331. The old arithmetic,
// the mean of the encoded values, is given beside each.
test('areas are averaged in linear light, transparency premultiplied, over the background', () => {
  const cases = [
    // A black pixel and three white: 3/4 of the light, 225 (the encoded mean: 191).
    ['one black of four', rowOf(K, W, W, W), 1, 1, 255, [225, 225, 225]],
    // Three pixels to two: each covers one and a half, 1 black and 1/2
    // white: 1/3 of the light, 156 (85).
    ['a pixel and a half each', rowOf(K, W, K), 2, 1, 255, [156, 156, 156, 156, 156, 156]],
    // A checkerboard halved: half the light, 188 (128).
    ['checks halved', picture(2, 2, (x, y) => ((x + y) % 2 ? W : K)), 1, 1, 255, [188, 188, 188]],
    // Black at opacity 128 over white lets 127/255 of the white through: 187 (127).
    ['half-opaque black on white', rowOf([0, 0, 0, 128]), 1, 1, 255, [187, 187, 187]],
    // White at opacity 128 over black: 128/255 of the light, 188 (128).
    ['half-opaque white on black', rowOf([255, 255, 255, 128]), 1, 1, 0, [188, 188, 188]],
    // A transparent pixel's colour adds nothing: green shows the white
    // behind it, half the light, 188, and red is all red's.
    ['a transparent pixel beside red', rowOf([255, 0, 0, 255], [0, 255, 0, 0]), 1, 1, 255, [255, 188, 188]],
  ];
  for (const [label, source, width, height, background, expected] of cases) {
    const rect = { x: 0, y: 0, w: width, h: height };
    assert.deepEqual(Array.from(areaAveraging.resampled(source, { width, height, rect }, background)), expected, label);
  }
  // And so does placing: columns black, white, black over and over,
  // stretched from 153 to 102, are 156 everywhere.
  const stripes = picture(153, 64, (x) => (x % 3 === 1 ? W : K));
  assert.ok(prep.place(stripes, { placement: 'stretch' }).rgb.every((v) => v === 156));
  const clear = picture(51, 32, () => [200, 10, 10, 0]);
  for (const [background, value] of [['white', 255], ['black', 0]]) {
    const shown = prep.place(clear, { background }).rgb;
    assert.ok(shown.every((v) => v === value), `clear pixels on ${background}`);
  }
});

test('a reduction keeps the light and opacity of each area, however it is cut into bands', () => {
  const cases = [
    // 2 x 2 into one: 3/4 of the light, 225.
    ['one black of four', picture(2, 2, (x, y) => (x + y === 0 ? K : W)), [225, 225, 225, 255]],
    // Two opaque reds and two clear greens: red, at half the opacity
    // (127.5, rounded up); the clear pixels' green adds nothing.
    ['red beside clear green', picture(2, 2, (x) => (x === 0 ? [255, 0, 0, 255] : [0, 255, 0, 0])), [255, 0, 0, 128]],
    // Two whites at opacity 51 (0.2) over two blacks: light 2 x 0.2 of
    // opacity 2 x 0.2 + 2, 1/6, 113; opacity 2.4 / 4 of 255, 153. The
    // mean of the light unweighed by opacity would be 188.
    ['premultiplied', picture(2, 2, (x) => (x === 0 ? [255, 255, 255, 51] : [0, 0, 0, 255])), [113, 113, 113, 153]],
  ];
  for (const [label, source, expected] of cases) {
    const reduced = areaAveraging.reducedPicture(source, 1);
    assert.deepEqual([reduced.width, reduced.height, ...reduced.data], [1, 1, ...expected], label);
  }
  // Bands of rows read 7 rows at a time give what one band read whole
  // gives, however many bands there are.
  const noisy = picture(300, 200, (x, y) => [(x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256, (x * 3 + y) % 256]);
  const whole = areaAveraging.reducedPicture(noisy, 6000, { read: 300 * 200 });
  assert.deepEqual([whole.width, whole.height], [95, 63]);
  for (const bands of [1, 2, 3, 4, 63])
    assert.deepEqual(areaAveraging.reducedPicture(noisy, 6000, { bands, read: 7 * 300 }).data, whole.data, `${bands} bands`);
  const read = [];
  areaAveraging.reducedRows(noisy, { width: 95, height: 63 }, { first: 0, end: 63 }, (from, to) => {
    read.push([from, to]);
    return areaAveraging.rowsOf(noisy, from, to);
  }, 7 * 300);
  assert.ok(read.every(([from, to]) => to - from <= 7), `reads of at most 7 rows: ${JSON.stringify(read)}`);
  assert.deepEqual([read[0][0], read.at(-1)[1]], [0, 200], 'every row read');
  assert.equal(areaAveraging.reducedPicture(noisy, 60000), noisy, 'kept whole');
});

// ---------------------------------------------------------------- tones

test('invert turns every channel over before the tones, in both kinds of tones', () => {
  const small = picture(51, 32, (x, y) => [x, y, 200]);
  const turned = picture(51, 32, (x, y) => [255 - x, 255 - y, 55]);
  for (const tones of ['eight', 'one']) {
    const inverted = prep.prepare(small, { tones, invert: true }).bmp;
    assert.deepEqual(inverted, prep.prepare(turned, { tones }).bmp, tones);
  }
  const dark = picture(51, 32, () => [20, 20, 20]);
  assert.ok(prep.prepare(dark, { tones: 'one', dither: 'none' }).rgb.every((v) => v === 0));
  assert.ok(prep.prepare(dark, { tones: 'one', dither: 'none', invert: true }).rgb.every((v) => v === 255));
});

// ------------------------------------------------------------- the BMP

test('the prepared BMPs are classic: 40-byte header, uncompressed, bottom-up, sizes exact', () => {
  const small = picture(30, 20, (x, y) => [x * 8, y * 12, 77]);
  const cases = [
    [{}, 24, 102, 64, 54, 0],
    [{ placement: 'as-is' }, 24, 30, 20, 54, 0],
    [{ tones: 'one' }, 1, 102, 64, 62, 2],
    [{ tones: 'one', placement: 'as-is', rotation: 90 }, 1, 20, 30, 62, 2],
  ];
  for (const [settings, bits, width, height, offset, colours] of cases) {
    const { bmp } = prep.prepare(small, settings);
    const read = readBmp(bmp);
    const stride = Math.ceil((width * bits) / 32) * 4;
    assert.deepEqual(
      [read.magic, read.fileBytes, read.pixelOffset, read.infoBytes, read.width, read.height, read.bits, read.compression, read.colours],
      ['BM', bmp.length, offset, 40, width, height, bits, 0, colours],
      JSON.stringify(settings));
    assert.equal(bmp.length, offset + stride * height);
  }
  const prepared = prep.prepare(small, { placement: 'as-is' });
  const asIs = readBmp(prepared.bmp);
  // The darkest pixel, top left, is black in eight tones.
  assert.deepEqual(asIs.rgbAt(0, 0), [0, 0, 0], 'the top-left pixel is the first of the top row');
  for (let y = 0; y < 20; ++y)
    for (let x = 0; x < 30; ++x) {
      const at = 3 * (y * 30 + x);
      assert.deepEqual(asIs.rgbAt(x, y), Array.from(prepared.rgb.subarray(at, at + 3)), `the BMP's (${x}, ${y})`);
    }
  const mono = readBmp(prep.prepare(small, { tones: 'one' }).bmp);
  assert.deepEqual([mono.palette(0), mono.palette(1)], [[0, 0, 0, 0], [255, 255, 255, 0]], 'black, then white');
});

test('both prepared BMPs, byte for byte: the headers of a 24-bit and of a 1-bit BMP of 102x64', () => {
  const le = (value, count) => Array.from({ length: count }, (_, i) => (value >>> (8 * i)) & 0xff);
  // The file header, the 40-byte info header and, of 1 bit, the palette.
  const header = (bits, colours, stride) => [
    0x42, 0x4d, ...le(54 + 4 * colours + stride * 64, 4), ...le(0, 4), ...le(54 + 4 * colours, 4),
    ...le(40, 4), ...le(102, 4), ...le(64, 4), ...le(1, 2), ...le(bits, 2), ...le(0, 4), ...le(stride * 64, 4),
    // 72 dots an inch each way, then the colours used and important.
    ...le(2835, 4), ...le(2835, 4), ...le(colours, 4), ...le(colours, 4),
  ];
  const gray = picture(102, 64, () => [128, 128, 128]);
  // Rows of 306 bytes, padded to 308; of 102 bits, padded to 16 bytes.
  const cases = [
    ['eight tones', { tones: 'eight' }, header(24, 0, 308)],
    ['one plane', { tones: 'one' }, [...header(1, 2, 16), 0, 0, 0, 0, 255, 255, 255, 0]],
  ];
  for (const [what, settings, expected] of cases) {
    const { bmp } = prep.prepare(gray, settings);
    assert.deepEqual(Array.from(bmp.subarray(0, expected.length)), expected, what);
    assert.equal(bmp.length, expected[2] | (expected[3] << 8) | (expected[4] << 16), `${what}: the file is as long as it says`);
  }
});

nativeTest('velmorn reads every prepared BMP without a warning and sets exactly the black pixels', () => {
  const scene = picture(160, 90, (x, y) => [(x * 7) % 256, (y * 5) % 256, ((x ^ y) * 3) % 256, x < 20 ? 0 : 255]);
  const settingsList = [
    {}, { placement: 'fill' }, { placement: 'stretch' }, { placement: 'as-is' }, { rotation: 90, mirror: true },
    { tones: 'one' }, { tones: 'one', dither: 'floyd-steinberg' }, { tones: 'one', dither: 'atkinson', invert: true },
    { tones: 'one', dither: 'ordered', threshold: 90, background: 'black' },
  ];
  for (const settings of settingsList) {
    const prepared = prep.prepare(scene, settings);
    const run = native(prepared.bmp);
    const label = JSON.stringify(settings);
    assert.equal(run.status, 0, label);
    assert.equal(run.stderr, '', label);
    if (settings.tones !== 'one') {
      assert.equal(run.page.length, 7348, label);
      continue;
    }
    assert.equal(run.page.length, 820, label);
    // Pixel (x, y) of a 102x64 page image: bit y % 8 of byte 4 + 102 * (y >> 3) + x.
    for (let y = 0; y < 64; ++y)
      for (let x = 0; x < 102; ++x) {
        const inside = x < prepared.width && y < prepared.height;
        const black = inside && prepared.rgb[3 * (y * prepared.width + x)] === 0;
        const set = (run.page[4 + 102 * (y >> 3) + x] >> (y & 7)) & 1;
        assert.equal(set === 1, black, `${label} (${x}, ${y})`);
      }
  }
});

// ---------------------------------------------------------- page images

const viewTest = process.env.VELMORN_MODULE && process.env.VELMORN_VIEW ? test : test.skip;

// velmorn-view on the bytes, asked for a C array: { status, stderr, header }.
function viewer(bytes, headerName) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmorn-modules-view-'));
  try {
    fs.writeFileSync(path.join(folder, 'in.rnz'), bytes);
    const done = childProcess.spawnSync(path.resolve(process.env.VELMORN_VIEW), ['in.rnz', headerName], { cwd: folder });
    if (done.error) throw done.error;
    const header = path.join(folder, headerName);
    return {
      status: done.status,
      stderr: done.stderr.toString(),
      header: fs.existsSync(header) ? fs.readFileSync(header, 'utf8') : null,
    };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

function pageImage(words, length, fill = (i) => (i * 37) & 0xff) {
  const bytes = new Uint8Array(length).map((_, i) => fill(i));
  bytes.set(words.slice(0, Math.min(4, length)));
  return bytes;
}

const MONO_WORDS = [102, 0, 64, 0];
const GRAY_WORDS = [0x32, 0x01, 0xc0, 0x00];

viewTest("the page says of a file what velmorn-view says: its C array, or why it is no page image", async () => {
  const core = await loadModule();
  // name of the file -> its bytes
  const cases = [
    ['mono.rnz', pageImage(MONO_WORDS, 820)],
    ['gray.rnz', pageImage(GRAY_WORDS, 7348)],
    ['one more.rnz', pageImage(MONO_WORDS, 821)],
    ['one less.rnz', pageImage(MONO_WORDS, 819)],
    ['words swapped.rnz', pageImage([64, 0, 102, 0], 820)],
    ['gray words, mono size.rnz', pageImage(GRAY_WORDS, 820)],
    ['longest.rnz', pageImage(GRAY_WORDS, 7349)],
    ['three.rnz', pageImage([1, 2, 3], 3)],
    ['empty.rnz', new Uint8Array(0)],
  ];
  for (const [name, bytes] of cases) {
    const view = viewer(bytes, 'Zebra 0.h');
    const kind = pageImages.kindOf(core, bytes);
    if (view.status === 0) {
      assert.ok(kind, `${name}: velmorn-view takes it, so must the page`);
      assert.equal(pageImages.cArray(core, pageImages.arrayName(core, 'Zebra 0.h'), bytes), view.header, name);
      assert.equal(pageImages.arrayName(core, 'Zebra 0.h'), 'Zebra_0_rnz');
    } else {
      assert.equal(kind, null, `${name}: velmorn-view refuses it, so must the page`);
      assert.equal(`velmorn-view : ${pageImages.notAPageImage(core, 'in.rnz', bytes, bytes.length)}\n`, view.stderr, name);
    }
  }
  assert.deepEqual(pageImages.kindOf(core, cases[0][1]), { planes: 1, width: 102, height: 64 });
  assert.deepEqual(pageImages.kindOf(core, cases[1][1]), { planes: 8, width: 306, height: 192 });
  // Only the first bytes of a long file are read: its size comes apart.
  assert.equal(pageImages.notAPageImage(core, 'big.rnz', pageImage(GRAY_WORDS, 7349), 150e6),
    'big.rnz: not an rnz page image: 150000000 bytes for 306x192; a page image is 820 bytes for 102x64 or ' +
    '7348 bytes for 306x192');
});

coreTest('the pictures of a page image: the display, the stored bits and each plane', async () => {
  const core = await loadModule();
  // Gray: pixel (n, 0) set in planes 0 .. n-1, each plane a tile of the mosaic.
  const gray = pageImage(GRAY_WORDS, 7348, () => 0);
  for (let n = 0; n <= 8; ++n)
    for (let plane = 0; plane < n; ++plane) {
      const x = 102 * Math.floor(plane / 3) + n;
      const y = 64 * (plane % 3);
      gray[4 + 306 * (y >> 3) + x] |= 1 << (y & 7);
    }
  const display = pageImages.displayPicture(core, gray);
  assert.deepEqual([display.width, display.height], [102, 64]);
  // A pixel set in n of 8 planes shows 1 - n/8 of white in linear light: 255 times its sRGB encoding.
  assert.deepEqual(Array.from(display.pixels.subarray(0, 9)), [255, 240, 225, 207, 188, 165, 137, 99, 0]);
  // A display of response 2 shows (1 - n/8)^2: n = 4 gives a quarter of white, sRGB 137.
  assert.equal(pageImages.displayPicture(core, gray, 2).pixels[4], 137);
  assert.equal(pageImages.displayPicture(core, gray, 5), null, 'no response beyond 3');
  const stored = pageImages.storedPicture(core, gray);
  assert.deepEqual([stored.width, stored.height], [306, 192]);
  assert.equal(stored.pixels[64 * 306 + 2], 0, 'pixel (2, 0) of plane 1 is at (2, 64)');
  for (let plane = 0; plane < 8; ++plane) {
    const shown = pageImages.planePicture(core, gray, plane);
    // Set where n > plane.
    assert.deepEqual(Array.from(shown.pixels.subarray(0, 9)), Array.from({ length: 9 }, (_, n) => (n > plane ? 0 : 255)),
      `plane ${plane}`);
  }
  assert.equal(pageImages.planePicture(core, gray, 8), null);
  const mono = pageImage(MONO_WORDS, 820, () => 0);
  mono[4 + 102 * 7 + 101] = 0x80;
  for (const picture of [pageImages.displayPicture(core, mono), pageImages.planePicture(core, mono, 0)]) {
    assert.deepEqual([picture.width, picture.height, picture.pixels[63 * 102 + 101], picture.pixels[62 * 102 + 101]],
      [102, 64, 0, 255]);
  }
  assert.equal(pageImages.displayPicture(core, mono.subarray(0, 819)), null);
});

coreTest('C names are unique in one header, each the one velmorn-view gives its file name', async () => {
  const core = await loadModule();
  const sources = ['logo.bmp', 'logo 2.png', 'logo.png', 'logo.rnz', 'logo_2.gif', 'b.png'];
  const names = pageDownloads.entryNames(core, sources.map((source) => ({ source, bytes: new Uint8Array(1) })));
  assert.deepEqual(names.map((n) => n.fileName),
    ['logo.rnz', 'logo 2.rnz', 'logo-3.rnz', 'logo-4.rnz', 'logo_2-2.rnz', 'b.rnz']);
  assert.deepEqual(names.map((n) => n.arrayName),
    ['logo_rnz', 'logo_2_rnz', 'logo_3_rnz', 'logo_4_rnz', 'logo_2_2_rnz', 'b_rnz']);
  for (const { fileName, arrayName } of names) assert.equal(pageImages.arrayName(core, fileName), arrayName);
  // An animation takes a stem none of whose frames' names, nor its
  // tables' names, another entry has.
  const frames = [{ bytes: new Uint8Array(1), delay: 100 }, { bytes: new Uint8Array(1), delay: 20 }];
  const [still, walk, again] = pageDownloads.entryNames(core, [
    { source: 'walk-001.png', bytes: new Uint8Array(1) }, { source: 'walk.gif', stem: 'walk', frames },
    { source: 'walk', stem: 'walk', frames }]);
  assert.deepEqual([still.fileName, walk.stem, again.stem], ['walk-001.rnz', 'walk-2', 'walk-3']);
  assert.deepEqual(walk.files.map((f) => [f.fileName, f.arrayName]), [['walk-2-000.rnz', 'walk_2_000_rnz'],
    ['walk-2-001.rnz', 'walk_2_001_rnz']]);
});

coreTest('the C header holds each page image under its own name, with its source and kind', async () => {
  const core = await loadModule();
  const mono = pageImage(MONO_WORDS, 820, (i) => i * 7);
  const gray = pageImage(GRAY_WORDS, 7348, (i) => i * 13);
  const header = pageDownloads.pagesHeader(core, [
    { source: 'logo.png', bytes: mono }, { source: 'logo.bmp', bytes: gray }, { source: 'odd */ name.gif', bytes: mono },
  ]);
  assert.match(header, /^\/\* Page images .*\*\/\n#ifndef VELMORN_PAGE_IMAGES_H\n#define VELMORN_PAGE_IMAGES_H\n/);
  assert.match(header, /\n#endif\n$/);
  const arrays = [...header.matchAll(/\/\* (.*): (.*), (\d+) bytes \*\/\nstatic const unsigned char (\w+)\[(\d+)\] = \{\n([^}]*)\n\};\n/g)];
  assert.deepEqual(arrays.map((m) => [m[1], m[2], m[3], m[4], m[5]]), [
    ['logo.png', 'one plane, 102x64', '820', 'logo_rnz', '820'],
    ['logo.bmp', 'eight planes, 306x192', '7348', 'logo_2_rnz', '7348'],
    ['odd * / name.gif', 'one plane, 102x64', '820', 'name_rnz', '820'],
  ]);
  for (const [m, bytes] of [[arrays[0], mono], [arrays[1], gray]])
    assert.deepEqual(new Uint8Array(m[6].match(/0x[0-9a-f]{2}/g).map((v) => parseInt(v, 16))), bytes);
});

// A copy to the clipboard: written there when the browser lets the page,
// else the text selected and copied by the browser's own command when it
// can, else left selected for the keyboard. Only a copy made says so.
test('a copy the clipboard refuses falls back to the selection, and says copied only when a copy was made', async () => {
  // [the clipboard takes it, execCommand('copy') answers (null: no such
  // command), the outcome, the text selected]
  const cases = [
    [true, false, 'copied', false],
    [false, true, 'copied', true],
    [false, false, 'selected', true],
    [false, null, 'selected', true],
  ];
  const saved = ['navigator', 'document'].map((name) => [name, Object.getOwnPropertyDescriptor(globalThis, name)]);
  const stand = (name, value) => Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
  try {
    for (const [takes, commandCopies, outcome, selects] of cases) {
      const written = [];
      let selected = false;
      stand('navigator', { clipboard: { writeText: async (text) => {
        if (!takes) throw new Error('NotAllowedError');
        written.push(text);
      } } });
      stand('document', commandCopies === null ? {} : { execCommand: (command) => command === 'copy' && commandCopies });
      const what = `clipboard ${takes}, command ${commandCopies}`;
      assert.equal(await pageDownloads.copyText('const x;', () => { selected = true; }), outcome, what);
      assert.deepEqual([written, selected], [takes ? ['const x;'] : [], selects], what);
    }
  } finally {
    for (const [name, descriptor] of saved) {
      if (descriptor) Object.defineProperty(globalThis, name, descriptor);
      else delete globalThis[name];
    }
  }
});

// ---------------------------------------------------- runs in rounds

// A Blob that counts its reads, and can refuse them.
function countingBlob(bytes, refusal) {
  const blob = new Blob([bytes]);
  const log = { slices: [] };
  return {
    log,
    size: blob.size,
    slice(start, end) {
      log.slices.push([start, end]);
      if (refusal) return { arrayBuffer: () => Promise.reject(refusal) };
      return blob.slice(start, end);
    },
  };
}

// The bytes the slices of a countingBlob asked for, as its own log has them.
function slicedBytes(log) {
  return log.slices.reduce((sum, [start, end]) => sum + (end - start), 0);
}

function loadModule() {
  return coreRuns.loadCore(require(path.resolve(process.env.VELMORN_MODULE)));
}

coreTest('a slice that comes short leaves what follows it to the next round', async () => {
  const core = await loadModule();
  // A 24-bit BMP of 2600x64 pixels, each byte of its own value: the span
  // of its rows, from offset 54, is read as one slice, which gives half of
  // what it was asked for, once. The rows after that half are asked for
  // again; were any of them taken from elsewhere, the page image would
  // differ.
  const width = 2600;
  const stride = width * 3;
  const bmp = new Uint8Array(54 + stride * 64);
  const view = new DataView(bmp.buffer);
  bmp.set([0x42, 0x4d]);
  view.setUint32(2, bmp.length, true);
  view.setUint32(10, 54, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, width, true);
  view.setInt32(22, 64, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, 24, true);
  for (let i = 54; i < bmp.length; ++i) bmp[i] = (i * 37) >> 3;
  const blob = new Blob([bmp]);
  const slices = [];
  let cut = true;
  const shortOnce = {
    size: blob.size,
    slice(start, end) {
      slices.push([start, end]);
      if (start === 54 && cut) {
        cut = false;
        return blob.slice(start, start + (end - start) / 2);
      }
      return blob.slice(start, end);
    },
  };
  const result = await coreRuns.convertBlob(core, shortOnce, 'wide.bmp');
  const direct = coreRuns.convertBytes(core, bmp, 'wide.bmp');
  // The header, then the rows' span, then the rows from the first that
  // the short slice did not hold whole.
  const [header, rows, rest] = slices;
  const shortEnd = 54 + (rows[1] - 54) / 2;
  const firstLeft = 54 + Math.ceil((shortEnd - 54 - 312) / stride) * stride;
  assert.deepEqual([slices.length, header, rows[0], rest], [3, [0, 54], 54, [firstLeft, rows[1]]], JSON.stringify(slices));
  assert.ok(rows[1] >= 54 + 63 * stride + 306, JSON.stringify(slices));
  assert.equal(result.status, 0);
  assert.deepEqual(result.page, direct.page);
  assert.deepEqual(result.stdout, direct.stdout);
  assert.equal(result.rounds, 3, 'the header, the rows with a short slice, then what it left out');
});

test('ranges within 4 MiB are fetched as one range; beyond, only near ones are joined', () => {
  const MiB = 1024 * 1024;
  const cases = [
    [[[100, 200], [0, 54], [54, 90], [1300, 1400], [5000, 5100], [1400, 1401]], [[0, 5100]]],
    [[[10, 20]], [[10, 20]]],
    [[], []],
    // A span of exactly 4 MiB is one slice; one byte more is not.
    [[[0, 10], [4 * MiB - 10, 4 * MiB]], [[0, 4 * MiB]]],
    [[[0, 10], [4 * MiB - 10, 4 * MiB + 1]], [[0, 10], [4 * MiB - 10, 4 * MiB + 1]]],
    // Beyond it, ranges up to 1 KiB apart are joined, farther ones kept apart.
    [[[0, 54], [1078, 2000], [3025, 3100], [5 * MiB, 5 * MiB + 1]], [[0, 2000], [3025, 3100], [5 * MiB, 5 * MiB + 1]]],
  ];
  for (const [ranges, expected] of cases) assert.deepEqual(coreRuns.joinRanges(ranges), expected, JSON.stringify(ranges));
});

coreTest('a file fetched in rounds converts exactly as from memory, and a huge one costs its window only', async () => {
  const core = await loadModule();
  const sunrise = new Uint8Array(fs.readFileSync(path.join(process.env.VELMORN_EXAMPLES, 'sunrise.bmp')));
  const blob = countingBlob(sunrise);
  const fetched = await coreRuns.convertBlob(core, blob, 'sunrise.bmp');
  const direct = coreRuns.convertBytes(core, sunrise, 'sunrise.bmp');
  for (const key of ['status', 'stdout', 'stderr', 'page', 'reads', 'bytesRead']) assert.deepEqual(fetched[key], direct[key], key);
  assert.equal(fetched.rounds, 2, 'the header, then everything it locates');
  // What the run found, as facts: no text of the core's is read again.
  assert.deepEqual(fetched.facts, {
    outcome: 'complete', header: { width: 102, height: 64, bitCount: 24, compression: 0, colourCount: 2 ** 24, paletteCount: 0 },
    planes: 8, warnings: [],
  });
  assert.equal(fetched.bytesFetched, sunrise.length);
  assert.equal(slicedBytes(blob.log), sunrise.length);

  // 7072x7072 at 24 bits, about 150 MB, its top rows the sunrise's: only
  // the header and the span of the window's 64 rows are fetched, the rows
  // in one slice.
  const width = 7072;
  const stride = width * 3;
  const big = new Uint8Array(54 + stride * width);
  big.set(sunrise.subarray(0, 54));
  const view = new DataView(big.buffer);
  view.setUint32(2, big.length, true);
  view.setInt32(18, width, true);
  view.setInt32(22, width, true);
  for (let y = 0; y < 64; ++y)
    big.set(sunrise.subarray(54 + y * 308, 54 + y * 308 + 306), 54 + (width - 64 + y) * stride);
  const huge = countingBlob(big);
  const result = await coreRuns.convertBlob(core, huge, 'big.bmp');
  assert.equal(result.status, 0);
  assert.deepEqual(result.page, direct.page);
  // The header, then the 64 rows in one slice: from the start of the
  // window's bottom row to the end of its top row.
  const rowsStart = 54 + (width - 64) * stride;
  assert.deepEqual(huge.log.slices, [[0, 54], [rowsStart, rowsStart + 63 * stride + 312]]);
  assert.equal(result.bytesFetched, slicedBytes(huge.log));
  assert.equal(huge.log.slices.length, result.fetches);
  assert.equal(result.rounds, 2);
});

coreTest('a refused read is said as it is, never as a short file', async () => {
  const core = await loadModule();
  const refusal = new Error('A requested file or directory could not be found at the time an operation was processed. ');
  refusal.name = 'NotFoundError';
  await assert.rejects(coreRuns.convertBlob(core, countingBlob(new Uint8Array(100), refusal), 'gone.bmp'), (error) => {
    assert.ok(error instanceof coreRuns.ReadRefused);
    assert.equal(error.message, 'cannot read gone.bmp: A requested file or directory could not be found at the time an operation was processed.');
    return true;
  });
  // A file that is really short is the command's short file.
  const short = await coreRuns.convertBlob(core, countingBlob(new Uint8Array([0x42, 0x4d, 1, 2])), 'short.bmp');
  assert.equal(short.status, 1);
  assert.equal(new TextDecoder().decode(short.stderr), 'velmorn : short.bmp: too short for a bitmap header\n');
  assert.deepEqual([short.facts.outcome, short.facts.planes, short.page], ['short-file', 0, null]);
});

coreTest('a warned file gives each warning with its line, in order, and a mono file one plane', async () => {
  const core = await loadModule();
  // A top-down 1-bit BMP: the command warns of its rows, and of nothing else.
  const bmp = new Uint8Array(62 + 16 * 4);
  const view = new DataView(bmp.buffer);
  bmp.set([0x42, 0x4d]);
  view.setUint32(2, bmp.length, true);
  view.setUint32(10, 62, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, 16, true);
  view.setInt32(22, -16, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, 1, true);
  view.setUint32(46, 2, true);
  bmp.set([0, 0, 0, 0, 255, 255, 255, 0], 54);
  const run = coreRuns.convertBytes(core, bmp, 'down.bmp');
  const stderr = new TextDecoder().decode(run.stderr);
  assert.equal(run.status, 0);
  assert.ok(run.facts.warnings.length > 0, stderr);
  assert.equal(run.facts.warnings.map((warning) => warning.line).join(''), stderr);
  assert.match(stderr, /top-down/);
  assert.deepEqual([run.facts.header.height, run.facts.header.bitCount, run.facts.planes, run.page.length], [-16, 1, 1, 820]);
  // Named as the core names them: the rows top-down are a misreading; a
  // picture wider than the display is cut to it, which is none. The wide
  // one's 16 rows of 200 pixels are 28 bytes each.
  const wideBmp = new Uint8Array(62 + 16 * 28);
  wideBmp.set(bmp.subarray(0, 62));
  const wideView = new DataView(wideBmp.buffer);
  wideView.setUint32(2, wideBmp.length, true);
  wideView.setInt32(18, 200, true);
  wideView.setInt32(22, 16, true);
  const wide = coreRuns.convertBytes(core, wideBmp, 'wide.bmp');
  view.setInt32(22, 16, true);
  const upright = coreRuns.convertBytes(core, bmp, 'up.bmp');
  assert.deepEqual([run, wide, upright].map((one) => [one.facts.warnings.map((warning) => warning.name), cardModel.misreadOf(one)]),
    [[['top_down'], true], [['cropped'], false], [[], false]]);
});

// A bottom-up BMP with a 40-byte header: `palette` entries as [r, g, b],
// rows of zero bytes, and `after` bytes after them that bfSize counts.
function bmpOf({ width, height, bits, palette = [], after = 0 }) {
  const row = Math.floor((Math.abs(width) * bits + 31) / 32) * 4;
  const offBits = 54 + 4 * palette.length;
  const bmp = new Uint8Array(offBits + row * height + after);
  const view = new DataView(bmp.buffer);
  bmp.set([0x42, 0x4d]);
  view.setUint32(2, bmp.length, true);
  view.setUint32(10, offBits, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, width, true);
  view.setInt32(22, height, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, bits, true);
  palette.forEach(([r, g, b], k) => bmp.set([b, g, r, 0], 54 + 4 * k));
  return bmp;
}

coreTest('the warnings of pixel data before bfSize, a negative width and a one-entry palette reach the page', async () => {
  const core = await loadModule();
  const cases = [
    // 8 rows of 12 bytes, 24 bytes after them: two rows.
    [{ width: 4, height: 8, bits: 24, after: 24 }, [[16, 'pixel_data_ends_early']], 0],
    [{ width: -127, height: 10, bits: 24 }, [[17, 'negative_width']], 0],
    // Every pixel index 0, of mid gray alone.
    [{ width: 16, height: 8, bits: 1, palette: [[128, 128, 128]] }, [[19, 'blank_page_from_one_entry_palette']], 1],
    [{ width: 6, height: 3, bits: 24 }, [], 0],
  ];
  for (const [fields, warnings, paletteCount] of cases) {
    const run = coreRuns.convertBytes(core, bmpOf(fields), 'x.bmp');
    const stderr = new TextDecoder().decode(run.stderr);
    assert.equal(run.status, 0);
    assert.deepEqual(run.facts.warnings.map((warning) => [warning.code, warning.name]), warnings, stderr);
    assert.equal(run.facts.warnings.map((warning) => warning.line).join(''), stderr);
    assert.equal(run.facts.header.paletteCount, paletteCount);
    assert.equal(cardModel.negativeWidthOf(run), fields.width < 0);
    assert.equal(cardModel.onePaletteEntryOf(run), paletteCount === 1);
  }
});

// ------------------------------------------------------ picture decoding

// A File-like whose read gives `bytes`, or is refused with `refusal`.
function fileOf(name, bytes, refusal) {
  return {
    name,
    type: '',
    size: bytes.length,
    arrayBuffer: () => (refusal ? Promise.reject(refusal) : Promise.resolve(bytes.slice().buffer)),
    slice: (start, end) => fileOf(name, bytes.subarray(start, end), refusal),
  };
}

// The browser's decoder and canvases, as far as decoding uses them, and
// the page's Workers, here on this thread: the decoded picture `decoded`
// (its pixels, or only its size), or none. Each bitmap made of the decoded
// picture is its part { x, y, width, height }; each canvas it is drawn on
// in a Worker is kept in `drawn`, with where it was drawn and what was read
// of it. Without pixels of its own, each pixel read says which part of the
// picture it came from: the x of its part's top-left in red (low byte) and
// green, its y in blue and alpha.
function withBrowser(decoded, run, workers = 3) {
  const drawn = [];
  const saved = { createImageBitmap: globalThis.createImageBitmap, OffscreenCanvas: globalThis.OffscreenCanvas,
    ImageBitmap: globalThis.ImageBitmap, MessageChannel: globalThis.MessageChannel };
  class FakeBitmap {
    constructor(part) {
      Object.assign(this, part);
    }
    close() {}
  }
  globalThis.ImageBitmap = FakeBitmap;
  // Ports that hand a message over as it is, a turn of the event loop later.
  globalThis.MessageChannel = class {
    constructor() {
      const port = () => ({ onmessage: null, waiting: [], close() {} });
      this.port1 = port();
      this.port2 = port();
      const deliver = (to) => (data) => setTimeout(function hand() {
        if (to.onmessage) to.onmessage({ data });
        else setTimeout(hand, 0);
      }, 0);
      this.port1.postMessage = deliver(this.port2);
      this.port2.postMessage = deliver(this.port1);
    }
  };
  globalThis.createImageBitmap = async (source, x, y, width, height) => {
    if (!decoded) throw new Error('cannot decode');
    if (source instanceof FakeBitmap) return new FakeBitmap({ x: source.x + x, y: source.y + y, width, height });
    return new FakeBitmap({ x: 0, y: 0, width: decoded.width, height: decoded.height });
  };
  globalThis.OffscreenCanvas = class {
    constructor(width, height) {
      this.width = width;
      this.height = height;
      this.canvas = { size: [width, height], at: null, reads: [] };
      drawn.push(this.canvas);
    }
    getContext() {
      const canvas = this.canvas;
      return {
        drawImage: (bitmap, x, y, width, height, toX, toY, toWidth, toHeight) => {
          assert.deepEqual([toWidth, toHeight], [width, height], 'drawn at 1:1');
          canvas.at = [toX, toY];
          canvas.bitmap = { x: bitmap.x + x, y: bitmap.y + y, width, height };
        },
        getImageData: (x, y, width, height) => {
          if (width * height > 1) canvas.reads.push({ x, y, width, height });
          const part = { x: canvas.bitmap.x + x, y: canvas.bitmap.y + y, width, height };
          if (decoded.data) return { data: areaAveraging.partOf(decoded, part) };
          const data = new Uint8ClampedArray(width * height * 4);
          for (let i = 0; i < width * height; ++i)
            data.set([canvas.bitmap.x & 255, canvas.bitmap.x >> 8, canvas.bitmap.y & 255, canvas.bitmap.y >> 8], 4 * i);
          return { data };
        },
      };
    }
    transferToImageBitmap() {
      return new FakeBitmap(this.canvas.bitmap);
    }
  };
  // The fake bitmaps cannot be cloned: these Workers take messages as they are.
  workerPool.setPagePool(new workerPool.WorkerPool({ size: workers, startWorker: () => inThreadWorker({ cloned: false }) }));
  return run(drawn).finally(() => {
    workerPool.setPagePool(null);
    Object.assign(globalThis, saved);
  });
}

test('a file the browser cannot decode says what it looks like; a refused read is ReadRefused', async () => {
  const ascii = (text) => new TextEncoder().encode(text);
  const cases = [
    [new Uint8Array(0), 'the file is empty'],
    [new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0]), 'it looks like a PNG file, but this browser cannot decode it'],
    [new Uint8Array([0xff, 0xd8, 0xff, 0xe0]), 'it looks like a JPEG file, but'],
    [ascii('RIFF\0\0\0\0WEBPVP8 '), 'it looks like a WebP file, but'],
    [ascii('RIFF\0\0\0\0WAVEfmt '), 'it is neither a picture this browser can open nor a page image (.rnz)'],
    [ascii('<?xml version="1.0"?>\n<svg width="4">'), 'it looks like a SVG file, but'],
    [ascii('\0\0\0\x1cftypavif'), 'it looks like a AVIF file, but'],
    [ascii('BM'), 'it looks like a BMP file, but'],
    [ascii('Not a picture at all.\n'), 'it is neither a picture this browser can open nor a page image (.rnz)'],
  ];
  await withBrowser(null, async () => {
    for (const [bytes, reason] of cases) {
      await assert.rejects(pictureDecoding.decodeFile(fileOf('x', bytes)), (error) => {
        assert.ok(error instanceof pictureDecoding.CannotOpen, `${error}`);
        assert.ok(error.message.startsWith(reason), `${Array.from(bytes.subarray(0, 4))}: ${error.message}`);
        return true;
      });
    }
    const refusal = new Error('The file went away. ');
    await assert.rejects(pictureDecoding.decodeFile(fileOf('gone.png', new Uint8Array(10), refusal)), (error) => {
      assert.ok(error instanceof coreRuns.ReadRefused);
      assert.equal(error.message, 'cannot read gone.png: The file went away.');
      return true;
    });
  });
});

// A JPEG as far as the page reads one before the browser decodes it: its
// frame header's size, and its end.
const jpegOf = (width, height) => new Uint8Array([0xff, 0xd8, 0xff, 0xc0, 0, 11, 8, height >> 8, height & 255, width >> 8,
  width & 255, 1, 1, 0x11, 0, 0xff, 0xd9]);

// A JPEG of 2 x 2 as far as the page reads one: an APP1 segment of
// `filler` bytes, then, if `profiled`, an APP2 segment of a profile.
function jpegWith(filler, profiled) {
  const segment = (marker, body) => [0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 255, ...body];
  const profile = [...new TextEncoder().encode('ICC_PROFILE\0'), 1, 1, ...new Array(40).fill(7)];
  return new Uint8Array([0xff, 0xd8, ...segment(0xe1, new Array(filler).fill(0)), ...(profiled ? segment(0xe2, profile) : []),
    ...jpegOf(2, 2).subarray(2)]);
}

test('a JPEG decoded while it is read is used only when nothing is taken out of its bytes', async () => {
  const cases = [
    // [what, the JPEG, the decodes asked for, the one used]
    ['no profile', jpegWith(5000, false), ['file'], 'file'],
    ['a profile past its first 4 KiB', jpegWith(5000, true), ['file', 'bytes'], 'bytes'],
    ['a profile in its first 4 KiB', jpegWith(100, true), ['bytes'], 'bytes'],
  ];
  await withBrowser({ width: 2, height: 2 }, async () => {
    const decodeOf = globalThis.createImageBitmap;
    for (const [what, bytes, asked, used] of cases) {
      const decodes = [];
      // Each decode tells by its width whether it was of the file or of bytes read.
      globalThis.createImageBitmap = async (source, ...rest) => {
        const of = source instanceof Blob ? 'bytes' : 'file';
        decodes.push([of, source.size]);
        return Object.assign(await decodeOf(source, ...rest), { width: of === 'file' ? 2 : 3 });
      };
      const decoded = await pictureDecoding.decodeFile(fileOf('photo.jpg', bytes));
      assert.deepEqual(decodes.map(([of]) => of), asked, what);
      assert.equal(decoded.natural.width, used === 'file' ? 2 : 3, what);
      // The bytes decoded are the file's without its profile's segment, of 58 bytes.
      const cleaned = bytes.length - (what === 'no profile' ? 0 : 58);
      for (const [of, size] of decodes) assert.equal(size, of === 'file' ? bytes.length : cleaned, what);
    }
  });
});

test('a picture beyond a megapixel is reduced in Workers from bands drawn at 1:1, its corners kept at full size', async () => {
  const big = picture(2000, 1000, (x, y) => [(x * 7 + y) % 256, (x * y) % 256, (x + 3 * y) % 256]);
  for (const workers of [1, 3, 4]) {
    await withBrowser(big, async (drawn) => {
      const decoded = await pictureDecoding.decodeFile(fileOf('big.jpg', jpegOf(2000, 1000)));
      // A side of sqrt(10^6 / (2 x 10^6)) each: 1414 x 707, at most a megapixel.
      assert.deepEqual([decoded.width, decoded.height, decoded.natural], [1414, 707, { width: 2000, height: 1000 }]);
      // The page's own reduction of the whole, made of bands the browser
      // drew at 1:1 and read a megapixel at a time at most: never the
      // whole at once.
      assert.deepEqual(decoded.data, areaAveraging.reducedPicture(big, 1_000_000).data, `${workers} Workers`);
      // Cut into bands, a few for each Worker, each drawn and read on a
      // canvas of its own: the whole picture is never drawn on one.
      const read = drawn.filter((canvas) => canvas.size[0] === 2000 && canvas.reads.length > 0);
      const bands = areaAveraging.reductionBands(big, decoded, pictureKeeping.BANDS_PER_WORKER * workers);
      assert.ok(bands.length > workers, `${bands.length} bands for ${workers} Workers`);
      assert.deepEqual(read.map((canvas) => canvas.bitmap.y).sort((a, b) => a - b), bands.map((band) => band.from));
      for (const canvas of drawn) {
        assert.deepEqual([canvas.at, canvas.size], [[0, 0], [canvas.bitmap.width, canvas.bitmap.height]], 'drawn at 1:1');
        assert.ok(canvas.size[1] < 1000, `a canvas of ${canvas.size}`);
        for (const read of canvas.reads) assert.ok(read.width * read.height <= areaAveraging.MOST_READ_PIXELS);
      }
      // Each corner is the picture's own 102 x 102 pixels there.
      for (const [name, x, y] of [['top-left', 0, 0], ['top-right', 1898, 0], ['bottom-left', 0, 898],
        ['bottom-right', 1898, 898]]) {
        const corner = decoded.corners[name];
        assert.deepEqual([corner.width, corner.height], [102, 102], name);
        assert.deepEqual(corner.data, areaAveraging.partOf(big, { x, y, width: 102, height: 102 }), name);
      }
    }, workers);
  }
  await withBrowser({ width: 300, height: 200 }, async () => {
    const decoded = await pictureDecoding.decodeFile(fileOf('small.jpg', jpegOf(300, 200)));
    assert.deepEqual([decoded.width, decoded.height, decoded.corners], [300, 200, null], 'kept whole');
  });
});

// ------------------------------------------------------ the Workers

const inThreadPool = (size) => new workerPool.WorkerPool({ size, startWorker: inThreadWorker });

test('the pool has as many Workers as cores, at most four', () => {
  for (const [cores, workers] of [[1, 1], [2, 2], [3, 3], [4, 4], [15, 4], [undefined, 1], [0, 1]])
    assert.equal(workerPool.workerCount(cores), workers, `${cores} cores`);
});

test('a pool runs each job by its name in its Workers and gives each its own result', async () => {
  const source = picture(90, 70, (x, y) => [(x * 29 + y) % 256, (x * y) % 256, (3 * x + 5 * y) % 256, (x + y) % 256]);
  const natural = { width: 90, height: 70 };
  const size = areaAveraging.reducedSize(natural, 600);
  const expected = areaAveraging.reducedPicture(source, 600).data;
  assert.deepEqual(size, { width: 28, height: 22 });
  for (const workers of [1, 2, 4]) {
    const pool = inThreadPool(workers);
    const seenBefore = new Map(jobsSeen);
    // More jobs than Workers: every band of every picture comes back to
    // the job that asked for it, whichever Worker took it.
    const pictures = await Promise.all([0, 1, 2].map(async () => {
      const bands = areaAveraging.reductionBands(natural, size, 5);
      const rows = await Promise.all(bands.map((band) => {
        const pixels = areaAveraging.rowsOf(source, band.from, band.to).slice();
        return pool.run('keep-rows', { part: { pixels, width: 90 }, natural, size, band, conversion: null },
          { transfer: [pixels.buffer] });
      }));
      return joinedBytes(rows);
    }));
    for (const made of pictures) assert.deepEqual(made, new Uint8Array(expected.buffer), `${workers} Workers`);
    const busy = [...jobsSeen].filter(([number, jobs]) => jobs > (seenBefore.get(number) || 0));
    assert.equal(busy.length, workers, 'every Worker took jobs');
    pool.close();
  }
});

test('a pool: what is moved is gone here, a job that throws fails alone, a cancelled one rejects', async () => {
  const pool = inThreadPool(2);
  const moved = new Uint8Array([1, 2, 3]);
  assert.deepEqual(await pool.run('echo', { moved }, { transfer: [moved.buffer] }), { moved: new Uint8Array([1, 2, 3]) });
  assert.equal(moved.byteLength, 0, 'moved to the Worker');
  const copied = new Uint8Array([4, 5]);
  await pool.run('echo', { copied });
  assert.deepEqual(copied, new Uint8Array([4, 5]), 'copied, not moved');

  await assert.rejects(pool.run('no-such-job', {}), { message: 'No job is named no-such-job.' });
  await assert.rejects(pool.run('keep-whole', { part: { pixels: null }, height: 1, conversion: null }), { name: 'TypeError' });
  assert.deepEqual(await pool.run('echo', 7), 7, 'the pool goes on after a job failed');

  // Two jobs wait behind two that are under way: one cancelled waiting,
  // one under way; the others end as asked.
  const slow = new AbortController();
  const waiting = new AbortController();
  const runs = [pool.run('echo', 1, { signal: slow.signal }), pool.run('echo', 2), pool.run('echo', 3, { signal: waiting.signal }),
    pool.run('echo', 4)];
  slow.abort();
  waiting.abort();
  const ends = await Promise.allSettled(runs);
  assert.deepEqual(ends.map((end) => (end.status === 'fulfilled' ? end.value : end.reason.name)), ['AbortError', 2, 'AbortError', 4]);
  await assert.rejects(pool.run('echo', 5, { signal: slow.signal }), { name: 'AbortError' });
  pool.close();
  await assert.rejects(pool.run('echo', 6), { message: 'The pool is closed.' });
});

test("a Worker's own failure fails its job, and the pool carries on with a new Worker", async () => {
  const started = [];
  const pool = new workerPool.WorkerPool({ size: 1, startWorker: () => {
    const worker = inThreadWorker();
    started.push(worker);
    return worker;
  } });
  const lost = pool.run('echo', 1);
  started[0].onerror({ message: 'out of memory' });
  await assert.rejects(lost, { message: 'The job echo failed: out of memory' });
  assert.equal(await pool.run('echo', 2), 2);
  assert.deepEqual([started.length, started[0].stopped], [2, true]);
  // One that fails with no job (its script would not load) is replaced
  // all the same, and the next job runs.
  started[1].onerror({ message: 'the script failed to load' });
  assert.equal(await pool.run('echo', 3), 3);
  assert.deepEqual([started.length, started[1].stopped], [3, true]);
});

test('a picture kept by the page is the same bytes with any number of Workers', async () => {
  const source = picture(1500, 800, (x, y) => [(x * 7 + y) % 256, (x * y) % 256, (x + 3 * y) % 256, (x ^ y) % 256]);
  const natural = { width: 1500, height: 800 };
  const made = [];
  for (const workers of [1, 2, 3, 4]) {
    const pool = inThreadPool(workers);
    made.push(await pictureKeeping.keptPicture(source, natural, 250_000, null, pool));
    pool.close();
  }
  const reduced = areaAveraging.reducedPicture(source, 250_000);
  for (const kept of made) {
    assert.deepEqual([kept.width, kept.height, kept.data], [reduced.width, reduced.height, reduced.data]);
    assert.deepEqual(kept.corners['bottom-right'].data, areaAveraging.partOf(source, { x: 1398, y: 698, width: 102, height: 102 }));
  }
});

// ------------------------------------------------------ a card's machine

// A run of the core as the card sees it.
function runOf({ status = 0, width = 102, height = 64, warned = false, outcome = status === 0 ? 'complete' : 'not-bmp' } = {}) {
  const line = width < 0 ? 'velmorn : x: warning: the width is -4, negative\n' : 'velmorn : x: warning: the rows are stored top-down\n';
  const stderr = new TextEncoder().encode(warned ? line : '');
  const warning = width < 0 ? { code: 17, name: 'negative_width', line } : { code: 4, name: 'top_down', line };
  return {
    status, stdout: new Uint8Array(0), stderr, page: status === 0 ? new Uint8Array(7348) : null,
    facts: { outcome, header: { width, height }, planes: status === 0 ? 8 : 0, warnings: warned ? [warning] : [] },
  };
}

const BIG = cardModel.PICTURE_LIMIT + 1;
const PICTURE = { width: 300, height: 200, natural: { width: 300, height: 200 } };

test("a card's machine: every path through its states, and the work each step asks for", () => {
  // [what the case is, file name and size, steps: [event, state, mode, effects asked]]
  const cases = [
    ['a BMP the command reads right', ['a.bmp', 100], [
      [{ type: 'converted', run: runOf() }, 'shown', 'command', ['decode']],
      [{ type: 'picture-decoded', picture: PICTURE }, 'shown', 'command', []],
    ]],
    ['a warned BMP is prepared once the browser has it', ['a.bmp', 100], [
      [{ type: 'converted', run: runOf({ warned: true }) }, 'decoding', null, ['decode']],
      [{ type: 'picture-decoded', picture: PICTURE }, 'preparing', null, ['prepare']],
      [{ type: 'prepared', prepared: {}, ticket: 1 }, 'shown', 'prepared', []],
      [{ type: 'mode-asked', mode: 'command' }, 'shown', 'command', []],
    ]],
    ['a warned BMP the browser cannot decode is shown as the command reads it', ['a.bmp', 100], [
      [{ type: 'converted', run: runOf({ warned: true }) }, 'decoding', null, ['decode']],
      [{ type: 'picture-undecodable', reason: 'no' }, 'shown', 'command', []],
    ]],
    ['a BMP of negative width, which no engine decodes, is shown as the command reads it, undecoded', ['a.bmp', 100], [
      [{ type: 'converted', run: runOf({ width: -4, warned: true }) }, 'shown', 'command', []],
    ]],
    ['a large BMP: the fit asked for, taken back, and asked again while it is read: one decode', ['a.bmp', BIG], [
      [{ type: 'converted', run: runOf({ width: 7072, height: 7072 }) }, 'shown', 'command', []],
      [{ type: 'mode-asked', mode: 'prepared' }, 'decoding', 'command', ['decode']],
      [{ type: 'mode-asked', mode: 'command' }, 'shown', 'command', []],
      [{ type: 'mode-asked', mode: 'prepared' }, 'decoding', 'command', []],
      [{ type: 'picture-decoded', picture: PICTURE }, 'preparing', 'command', ['prepare']],
      [{ type: 'settings-changed' }, 'preparing', 'command', ['prepare']],
      [{ type: 'prepared', prepared: {}, ticket: 1 }, 'preparing', 'command', []],
      [{ type: 'prepared', prepared: {}, ticket: 2 }, 'shown', 'prepared', []],
    ]],
    ['a fit taken back while the picture is read stands when it arrives', ['a.bmp', BIG], [
      [{ type: 'converted', run: runOf({ width: 7072, height: 7072 }) }, 'shown', 'command', []],
      [{ type: 'mode-asked', mode: 'prepared' }, 'decoding', 'command', ['decode']],
      [{ type: 'mode-asked', mode: 'command' }, 'shown', 'command', []],
      [{ type: 'picture-decoded', picture: PICTURE }, 'shown', 'command', []],
    ]],
    ['a read refused after a conversion keeps what is shown', ['a.bmp', BIG], [
      [{ type: 'converted', run: runOf({ width: 7072, height: 7072 }) }, 'shown', 'command', []],
      [{ type: 'mode-asked', mode: 'prepared' }, 'decoding', 'command', ['decode']],
      [{ type: 'read-refused', message: 'cannot read a.bmp: gone' }, 'shown', 'command', []],
    ]],
    ['a large BMP the browser cannot decode cannot be fitted', ['a.bmp', BIG], [
      [{ type: 'converted', run: runOf({ width: 7072, height: 7072, warned: true }) }, 'shown', 'command', []],
      [{ type: 'mode-asked', mode: 'prepared' }, 'decoding', 'command', ['decode']],
      [{ type: 'picture-undecodable', reason: 'it looks like a BMP file' }, 'shown', 'command', []],
    ]],
    ['a picture of another kind', ['a.png', 100], [
      [{ type: 'converted', run: runOf({ status: 1 }) }, 'opening', null, ['examine']],
      [{ type: 'picture-decoded', picture: PICTURE }, 'preparing', null, ['prepare']],
      [{ type: 'prepared', prepared: {}, ticket: 1 }, 'shown', 'prepared', []],
      [{ type: 'mode-asked', mode: 'command' }, 'shown', 'prepared', []],
      [{ type: 'settings-changed' }, 'preparing', 'prepared', ['prepare']],
    ]],
    ['a searched halftone: the diffusion shown, then the search asked for, its late results dropped', ['a.png', 100], [
      [{ type: 'converted', run: runOf({ status: 1 }) }, 'opening', null, ['examine']],
      [{ type: 'picture-decoded', picture: PICTURE }, 'preparing', null, ['prepare']],
      [{ type: 'prepared', prepared: { frames: [{}, {}], search: { frames: 2, done: 0 } }, ticket: 1 }, 'shown', 'prepared',
        ['search']],
      [{ type: 'searched', ticket: 1, index: 1, frame: {} }, 'shown', 'prepared', []],
      [{ type: 'settings-changed' }, 'preparing', 'prepared', ['prepare']],
      [{ type: 'searched', ticket: 1, index: 0, frame: {} }, 'preparing', 'prepared', []],
      [{ type: 'prepared', prepared: { search: null }, ticket: 2 }, 'shown', 'prepared', []],
    ]],
    ['a file that is nothing this page opens', ['a.txt', 100], [
      [{ type: 'converted', run: runOf({ status: 1 }) }, 'opening', null, ['examine']],
      [{ type: 'picture-undecodable', reason: 'it is neither' }, 'failed', null, []],
      [{ type: 'picture-decoded', picture: PICTURE }, 'failed', null, []],
    ]],
    ['a page image, and one that is none', ['a.rnz', 820], [
      [{ type: 'page-image-read', bytes: new Uint8Array(820), kind: { planes: 1 } }, 'shown', null, []],
    ]],
    ['a removed card takes nothing more', ['a.bmp', 100], [
      [{ type: 'removed' }, 'removed', null, []],
      [{ type: 'converted', run: runOf() }, 'removed', null, []],
    ]],
    ['a failure the page did not expect', ['a.bmp', 100], [
      [{ type: 'converted', run: runOf() }, 'shown', 'command', ['decode']],
      [{ type: 'failed', error: new Error('trap') }, 'failed', 'command', []],
    ]],
  ];
  for (const [what, [name, size], steps] of cases) {
    const card = cardModel.newCard({ name, size }, 0);
    for (const [event, state, mode, effects] of steps) {
      const asked = cardModel.dispatch(card, event);
      assert.deepEqual([card.state, card.mode, asked], [state, mode, effects], `${what}: after ${event.type}`);
      assert.ok(cardModel.STATES.includes(card.state));
    }
  }
});

test("a card's machine: what it says of a large BMP, a refused read and a failed fit", () => {
  const card = cardModel.newCard({ name: 'big.bmp', size: BIG }, 0);
  cardModel.dispatch(card, { type: 'converted', run: runOf({ width: 7072, height: -7000 }) });
  assert.deepEqual([card.choice, card.fitNote], [true, 'Only its top-left 102×64 of 7072×7000 is converted.']);
  cardModel.dispatch(card, { type: 'mode-asked', mode: 'prepared' });
  cardModel.dispatch(card, { type: 'read-refused', message: 'cannot read big.bmp: gone' });
  assert.deepEqual([card.alert, card.failure, card.original.status], ['cannot read big.bmp: gone', null, 0]);
  cardModel.dispatch(card, { type: 'mode-asked', mode: 'prepared' });
  assert.equal(card.alert, null, 'a new choice clears it');
  cardModel.dispatch(card, { type: 'picture-undecodable', reason: 'it looks like a BMP file, but no' });
  assert.equal(card.alert, 'big.bmp cannot be fitted: it looks like a BMP file, but no.');
  // A BMP shown as the command reads it while the browser still reads it
  // to draw it beside: the refusal is said, not taken for a picture the
  // browser cannot draw.
  const small = cardModel.newCard({ name: 'small.bmp', size: 100 }, 3);
  cardModel.dispatch(small, { type: 'converted', run: runOf() });
  cardModel.dispatch(small, { type: 'read-refused', message: 'cannot read small.bmp: gone' });
  assert.deepEqual([small.state, small.mode, small.pictureStatus, small.alert, small.failure],
    ['shown', 'command', 'unreadable', 'cannot read small.bmp: gone', null]);
  // Under the page's reason, what the core said of a BMP it could not
  // convert; nothing of the core's for a file that is no BMP.
  for (const [outcome, details] of [['short-file', 'velmorn : x: warning: the rows are stored top-down\n'], ['not-bmp', '']]) {
    const other = cardModel.newCard({ name: 'notes.txt', size: 10 }, 1);
    cardModel.dispatch(other, { type: 'converted', run: runOf({ status: 1, warned: true, outcome }) });
    cardModel.dispatch(other, { type: 'picture-undecodable', reason: 'it is neither' });
    assert.deepEqual(other.failure, { title: 'notes.txt is not converted: it is neither.', details }, outcome);
  }
  // No engine decodes a BMP of negative width: nothing is offered to fit.
  const negative = cardModel.newCard({ name: 'negative.bmp', size: 100 }, 4);
  cardModel.dispatch(negative, { type: 'converted', run: runOf({ width: -4, warned: true }) });
  assert.deepEqual([negative.choice, negative.pictureStatus, negative.prepared], [false, 'undecodable', null]);
  const page = cardModel.newCard({ name: 'x.rnz', size: 3 }, 2);
  cardModel.dispatch(page, { type: 'page-image-read', kind: null, refusal: 'x.rnz: not an rnz page image: 3 bytes' });
  assert.deepEqual([page.state, page.failure.title], ['failed', 'x.rnz: not an rnz page image: 3 bytes']);
});

// ------------------------------------------------ what an animation gives

coreTest("an animation's C header: an array a frame, the frames in order, their count and times", async () => {
  const core = await loadModule();
  const frameBmp = (gray) => prep.prepare(picture(102, 64, () => [gray, gray, gray]), { tones: 'one', dither: 'none' }).bmp;
  const pages = [0, 255].map((gray) => coreRuns.convertBytes(core, frameBmp(gray), 'f.bmp').page);
  const header = animationOutputs.animationHeader(core, 'run-1', 'run 1.gif',
    [{ bytes: pages[0], delay: 100 }, { bytes: pages[1], delay: 2500 }]);
  const expected = (index) => 'static ' + pageImages.cArray(core, `run_1_00${index}_rnz`, pages[index]);
  assert.equal(header, [
    '/* run-1: an animation of 2 page images (.rnz) for a 102x64 display, made by velmorn from run 1.gif; ' +
      'one plane, 102x64, 820 bytes each. */\n',
    '#ifndef RUN_1_ANIMATION_H\n#define RUN_1_ANIMATION_H\n',
    '\n#define RUN_1_FRAME_COUNT 2\n',
    '\n/* frame 0, shown for 100 ms */\n', expected(0),
    '\n/* frame 1, shown for 2500 ms */\n', expected(1),
    '\n/* The frames in the order they are shown. */\n',
    'static const unsigned char *const run_1_frames[RUN_1_FRAME_COUNT] = {\n    run_1_000_rnz, run_1_001_rnz\n};\n',
    '\n/* How long each frame is shown, in milliseconds. */\n',
    'static const unsigned long run_1_frame_ms[RUN_1_FRAME_COUNT] = {\n    100, 2500\n};\n',
    '\n#endif\n',
  ].join(''));
});

test("frames' names, and pictures taken in name order as a person counts", () => {
  assert.deepEqual([0, 7, 999].map((k) => animationOutputs.frameFileName('walk', k, 1000)),
    ['walk-000.rnz', 'walk-007.rnz', 'walk-999.rnz']);
  assert.equal(animationOutputs.frameFileName('walk', 7, 1001, '-prepared.bmp'), 'walk-0007-prepared.bmp');
  const named = (...names) => names.map((name) => ({ name }));
  assert.deepEqual(animationOutputs.inNameOrder(named('walk-10.png', 'walk-2.png', 'walk-1.png')).map((f) => f.name),
    ['walk-1.png', 'walk-2.png', 'walk-10.png']);
  const cases = [
    [['walk-01.png', 'walk-02.png', 'walk-10.png'], 'walk'],
    [['frame 1.gif', 'frame 2.gif'], 'frame'],
    [['cat.png', 'dog.png'], 'cat'],
    [['1.png', '2.png'], '1'],
  ];
  for (const [names, stem] of cases) assert.equal(animationOutputs.sequenceStem(names), stem, names.join(' '));
});

// --------------------------------------- a page image that shows little

test('a one-plane page image that shows almost nothing says so, and what would show more', () => {
  const { toneBitmap } = prep;
  const noticeOf = (source, settings) => {
    const placed = prep.place(source, {});
    return onePlaneNotice.onePlaneNotice(toneBitmap(placed, { tones: 'one', ...settings }).planes, placed,
      { tones: 'one', ...settings }, toneBitmap);
  };
  // A light yellow logo, 20 x 20, on white: the threshold 128 leaves it out.
  const yellow = [255, 230, 120];
  const logo = picture(102, 64, (x, y) => (x >= 10 && x < 30 && y >= 10 && y < 30 ? yellow : [255, 255, 255]));
  // Its gray as the threshold reads it: its luminance in linear light, encoded.
  const linear = (v) => ((v / 255 + 0.055) / 1.055) ** 2.4;
  const luminance = 0.2126 * linear(255) + 0.7152 * linear(230) + 0.0722 * linear(120);
  const gray = Math.round(255 * (1.055 * luminance ** (1 / 2.4) - 0.055));
  const words = noticeOf(logo, { threshold: 128, dither: 'none' });
  // 400 of 6,528 pixels are the logo's; a dither at 128 makes too few of them black to count.
  assert.equal(words, `Almost nothing shows: none of the page image's pixels are set. The threshold ${gray + 1} would set 6.1 %.`);
  // A flat light gray has no threshold to part it, but a dither shows it.
  const flat = picture(102, 64, () => [150, 150, 150]);
  assert.match(noticeOf(flat, { threshold: 128, dither: 'none' }),
    /^Almost nothing shows: none of the page image's pixels are set\. The Floyd–Steinberg dither would set \d+ %\.$/);
  // A few black pixels, 30 of 6,528: 0.46 %.
  const dots = picture(102, 64, (x, y) => (y === 5 && x < 30 ? [0, 0, 0] : [255, 255, 255]));
  assert.equal(noticeOf(dots, { threshold: 128, dither: 'none' }), "Almost nothing shows: 0.5 % of the page image's pixels " +
    'are set, and no threshold or dither shows more: the picture is of almost one tone.');
  // All black, with nothing that shows more; and at the other end, nearly all.
  const black = picture(102, 64, () => [0, 0, 0]);
  assert.equal(noticeOf(black, { threshold: 128, dither: 'none' }), "Almost everything is black: all of the page image's " +
    'pixels are set, and no threshold or dither shows more: the picture is of almost one tone.');
  // A gray logo, 200 on white, 10 x 10: Floyd–Steinberg at 188 sets 0.42
  // of its pixels (gray 200 is 0.578 of white), 0.6 % of the page image.
  // At the threshold that parts it from the white, 201, the same dither
  // halves it again, but without a dither all 100 of its pixels are set,
  // 1.5 %: named with the dither it needs.
  const grayLogo = (side) => picture(102, 64, (x, y) => (x >= 10 && x < 10 + side && y >= 10 && y < 10 + side
    ? [200, 200, 200] : [255, 255, 255]));
  assert.equal(noticeOf(grayLogo(10), { threshold: 188, dither: 'floyd-steinberg' }), 'Almost nothing shows: 0.6 % of ' +
    "the page image's pixels are set. The threshold 201 with no dither would set 1.5 %.");
  // At 8 x 8 the logo is 64 pixels, fewer than 1 % even all set: no
  // threshold with any dither shows more, as each of them tried says.
  const small = grayLogo(8);
  assert.match(noticeOf(small, { threshold: 188, dither: 'floyd-steinberg' }), /no threshold or dither shows more/);
  const placed = prep.place(small, {});
  for (const dither of ['none', 'floyd-steinberg', 'atkinson', 'ordered'])
    for (let threshold = 0; threshold < 256; threshold += 1) {
      const share = onePlaneNotice.setShare(toneBitmap(placed, { tones: 'one', threshold, dither }).planes);
      assert.ok(share < 0.01 || share > 0.99, `${dither} at ${threshold} sets ${share}`);
    }
  // A gradient at the default threshold shows plenty: no words.
  const gradient = picture(102, 64, (x) => [2 * x, 2 * x, 2 * x]);
  assert.equal(noticeOf(gradient, {}), null);
  assert.equal(onePlaneNotice.partingThreshold(new Uint8Array(50).fill(7)), null, 'one gray cannot be parted');
  assert.equal(onePlaneNotice.partingThreshold(Uint8Array.from([10, 10, 10, 200, 200])), 11);
});

// ------------------------------------------------------------ the bundler

test('the bundler finds every script no module imports, in the folders of page/ too', async () => {
  const { scriptsLeftOut } = await import('../build_page.js');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmorn-page-'));
  try {
    for (const name of ['main.js', 'used.js', 'stray.js', 'page.css', 'sub/used.js', 'sub/extra.js', 'sub/deeper/extra.js']) {
      fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
      fs.writeFileSync(path.join(folder, name), '');
    }
    const bundled = ['main.js', 'used.js', 'sub/used.js'].map((name) => path.join(folder, name));
    assert.deepEqual(scriptsLeftOut(folder, bundled), ['stray.js', 'sub/deeper/extra.js', 'sub/extra.js']);
    assert.deepEqual(scriptsLeftOut(folder, [...bundled, path.join(folder, 'stray.js'), path.join(folder, 'sub/extra.js'),
      path.join(folder, 'sub/deeper/extra.js')]), []);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// ----------------------------------------------------------- the clock

test("the clock: the planes at the rate set, each animation's frames at their own times, stopped and started", () => {
  const clock = animationClock.newClock(true);
  // [now, planes moved on]: at 10 planes a second, a plane each 100 ms.
  const ticks = [[1000, false], [1050, false], [1110, true], [1150, false], [1220, true], [1530, true]];
  for (const [now, moved] of ticks) assert.equal(animationClock.tick(clock, now, 10).planeMoved, moved, `at ${now}`);
  assert.equal(clock.step, 3);
  animationClock.setPlaying(clock, false);
  for (const now of [1600, 1800, 2500]) assert.deepEqual(animationClock.tick(clock, now, 10), { elapsed: 0, planeMoved: false });
  assert.equal(clock.step, 3, 'stopped, the plane stays');
  // Started again, the time stopped is not counted.
  animationClock.setPlaying(clock, true);
  assert.deepEqual(animationClock.tick(clock, 9000, 10), { elapsed: 0, planeMoved: false });
  assert.deepEqual(animationClock.tick(clock, 9040, 10), { elapsed: 40, planeMoved: false });
  assert.equal(animationClock.nextPlane({ ...clock, step: 7 }), 0, 'after the eighth plane, the first');

  // Frames of 100, 200 and 600 ms: [where, ms more, where then].
  const delays = [100, 200, 600];
  const steps = [
    [{ frame: 0, elapsed: 0 }, 50, { frame: 0, elapsed: 50 }],
    [{ frame: 0, elapsed: 50 }, 50, { frame: 1, elapsed: 0 }],
    [{ frame: 0, elapsed: 0 }, 350, { frame: 2, elapsed: 50 }],
    [{ frame: 2, elapsed: 590 }, 20, { frame: 0, elapsed: 10 }],
    // A late tick passes over a short frame.
    [{ frame: 0, elapsed: 90 }, 220, { frame: 2, elapsed: 10 }],
    // A long pause goes on from within the last two rounds of 900 ms:
    // 10,000 ms counts as 1,000, a round and 100 ms.
    [{ frame: 0, elapsed: 0 }, 10000, { frame: 1, elapsed: 0 }],
  ];
  for (const [at, elapsed, then] of steps) assert.deepEqual(animationClock.frameAfter(at, delays, elapsed), then);
  assert.deepEqual(animationClock.frameAfter({ frame: 0, elapsed: 0 }, [0, 0], 1), { frame: 1, elapsed: 0 },
    'a frame of no time still moves on');
});
