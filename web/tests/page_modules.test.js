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

import * as coreRuns from '../page/core_runs.js';
import * as pageImages from '../page/page_images.js';
import * as pictureDecoding from '../page/picture_decoding.js';
import * as prep from '../page/picture_preparation.js';

// The WebAssembly module's script is CommonJS, as emscripten makes it.
const require = createRequire(import.meta.url);

// ------------------------------------------------------------ helpers

// An RGBA picture from a function of (x, y) giving [r, g, b] or [r, g, b, a].
function picture(width, height, colourAt) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const [r, g, b, a = 255] = colourAt(x, y);
      data.set([r, g, b, a], 4 * (y * width + x));
    }
  return { width, height, data };
}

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

// The native command on the bytes: { status, stdout, stderr, page }.
function native(bmp) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmorn-modules-'));
  try {
    fs.writeFileSync(path.join(folder, 'in.bmp'), bmp);
    const done = childProcess.spawnSync(path.resolve(process.env.VELMORN_NATIVE), ['in.bmp', 'out.rnz'], { cwd: folder });
    if (done.error) throw done.error;
    const rnz = path.join(folder, 'out.rnz');
    return {
      status: done.status,
      stdout: done.stdout.toString(),
      stderr: done.stderr.toString(),
      page: fs.existsSync(rnz) ? new Uint8Array(fs.readFileSync(rnz)) : null,
    };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

const nativeTest = process.env.VELMORN_NATIVE ? test : test.skip;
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

test('resampling copies whole-number enlargements exactly and averages reductions', () => {
  const small = picture(51, 16, (x, y) => [x * 5, y * 16, (x + y) % 2 ? 255 : 0]);
  const fitted = prep.prepare(small, { placement: 'fit' });
  for (let y = 0; y < 64; ++y)
    for (let x = 0; x < 102; ++x) {
      const at = 3 * (y * 102 + x);
      const shown = Array.from(fitted.rgb.subarray(at, at + 3));
      const expected = y < 16 || y >= 48 ? [255, 255, 255] : [(x >> 1) * 5, ((y - 16) >> 1) * 16, ((x >> 1) + ((y - 16) >> 1)) % 2 ? 255 : 0];
      assert.deepEqual(shown, expected, `fit (${x}, ${y})`);
    }
  // Filled, the picture is four times larger and cropped at the centre: 51 columns off each side.
  const filled = prep.prepare(small, { placement: 'fill' });
  for (const [x, y] of [[0, 0], [50, 33], [101, 63]]) {
    const sx = (x + 51) >> 2;
    const sy = y >> 2;
    assert.deepEqual(Array.from(filled.rgb.subarray(3 * (y * 102 + x), 3 * (y * 102 + x) + 3)),
      [sx * 5, sy * 16, (sx + sy) % 2 ? 255 : 0], `fill (${x}, ${y})`);
  }
  // Halved, each pixel is the mean of four: black and white checks give mid gray.
  const checks = picture(204, 128, (x, y) => ((x + y) % 2 ? [255, 255, 255] : [0, 0, 0]));
  const halved = prep.prepare(checks, { placement: 'stretch' });
  assert.ok(halved.rgb.every((v) => v === 128), 'the mean of 0, 255, 0, 255 rounds to 128');
});

test('transparency shows the background, and a fitted picture sits on it', () => {
  const clear = picture(51, 32, () => [200, 10, 10, 0]);
  const half = picture(51, 32, () => [0, 0, 0, 128]);
  for (const [background, value] of [['white', 255], ['black', 0]]) {
    const shown = prep.prepare(clear, { background }).rgb;
    assert.ok(shown.every((v) => v === value), `clear pixels on ${background}`);
  }
  assert.equal(prep.prepare(half, { background: 'white' }).rgb[0], 127, 'half-opaque black over white');
});

// ---------------------------------------------------------------- tones

test('invert turns every channel over, in both kinds of tones', () => {
  const small = picture(51, 32, (x, y) => [x, y, 200]);
  const plain = prep.prepare(small, {}).rgb;
  const inverted = prep.prepare(small, { invert: true }).rgb;
  assert.ok(plain.every((v, i) => inverted[i] === 255 - v));
  const dark = picture(51, 32, () => [20, 20, 20]);
  assert.ok(prep.prepare(dark, { tones: 'one' }).rgb.every((v) => v === 0));
  assert.ok(prep.prepare(dark, { tones: 'one', invert: true }).rgb.every((v) => v === 255));
});

test('one plane without a dither: black exactly below the threshold, by the converter\'s own gray', () => {
  const gray = (g) => [g, g, g];
  const ramp = picture(256, 1, (x) => gray(x));
  for (const threshold of [1, 64, 128, 200, 255]) {
    const black = prep.blackPixels(new Uint8Array(ramp.width * 3).map((_, i) => i / 3 | 0), 256, 1, threshold, 'none');
    for (let v = 0; v < 256; ++v) assert.equal(black[v], prep.luminance(v, v, v) < threshold ? 1 : 0, `${v} at ${threshold}`);
  }
  // The converter's BT.601 gray truncates: pure green 255 weighs 149.
  assert.equal(prep.luminance(0, 255, 0), 149);
  assert.equal(prep.luminance(255, 255, 255), 255);
});

test('dithers keep the share of black of a flat gray, and the ordered one its 4x4 pattern', () => {
  const flat = (g) => new Uint8Array(64 * 64 * 3).fill(g);
  const share = (black) => black.reduce((sum, v) => sum + v, 0) / black.length;
  for (const dither of ['floyd-steinberg', 'atkinson', 'ordered']) {
    assert.equal(share(prep.blackPixels(flat(0), 64, 64, 128, dither)), 1, `${dither} on black`);
    assert.equal(share(prep.blackPixels(flat(255), 64, 64, 128, dither)), 0, `${dither} on white`);
    for (const g of [64, 128, 192]) {
      const found = share(prep.blackPixels(flat(g), 64, 64, 128, dither));
      const expected = (255 - g) / 255;
      if (dither === 'atkinson') {
        // A quarter of the error is let go: a gray moves towards the nearer of black and white.
        const nearer = g < 128 ? 1 : g > 128 ? 0 : 0.5;
        assert.ok(Math.min(expected, nearer) - 0.02 <= found && found <= Math.max(expected, nearer) + 0.02,
          `${dither} on ${g}: ${found}`);
      } else {
        assert.ok(Math.abs(found - expected) < 0.03, `${dither} on ${g}: ${found}`);
      }
    }
    // A higher threshold darkens.
    const lighter = share(prep.blackPixels(flat(128), 64, 64, 96, dither));
    const darker = share(prep.blackPixels(flat(128), 64, 64, 160, dither));
    assert.ok(lighter < 0.5 && darker > 0.5, `${dither}: threshold 96 gives ${lighter}, 160 gives ${darker}`);
  }
  // Mid gray, ordered: the cells of the 4x4 matrix at 8 and above are black.
  const matrix = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]];
  const black = prep.blackPixels(flat(128), 64, 64, 128, 'ordered');
  for (let y = 0; y < 64; ++y)
    for (let x = 0; x < 64; ++x) assert.equal(black[y * 64 + x], matrix[y % 4][x % 4] >= 8 ? 1 : 0, `(${x}, ${y})`);
  // Floyd-Steinberg on a gray without black or white still mixes both.
  const mixed = prep.blackPixels(flat(100), 64, 64, 128, 'floyd-steinberg');
  assert.ok(mixed.includes(0) && mixed.includes(1));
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
  const asIs = readBmp(prep.prepare(small, { placement: 'as-is' }).bmp);
  assert.deepEqual(asIs.rgbAt(0, 0), [0, 0, 77], 'the top-left pixel is the first of the top row');
  assert.deepEqual(asIs.rgbAt(29, 19), [232, 228, 77]);
  const mono = readBmp(prep.prepare(small, { tones: 'one' }).bmp);
  assert.deepEqual([mono.palette(0), mono.palette(1)], [[0, 0, 0, 0], [255, 255, 255, 0]], 'black, then white');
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
    const kind = pageImages.kindOf(run.page);
    const shades = pageImages.planeShades(run.page, kind, 0);
    for (let y = 0; y < 64; ++y)
      for (let x = 0; x < 102; ++x) {
        const inside = x < prepared.width && y < prepared.height;
        const black = inside && prepared.rgb[3 * (y * prepared.width + x)] === 0;
        assert.equal(shades[y * 102 + x] === 0, black, `${label} (${x}, ${y})`);
      }
  }
});

// ---------------------------------------------------------- page images

test('page images: the two kinds by their size words and length, nothing else', () => {
  const mono = new Uint8Array(820);
  mono.set([102, 0, 64, 0]);
  const gray = new Uint8Array(7348);
  gray.set([0x32, 0x01, 0xc0, 0x00]);
  const cases = [
    [mono, 1], [gray, 8], [mono.subarray(0, 819), null], [new Uint8Array([...mono, 0]), null],
    [new Uint8Array(820).fill(0), null], [gray.slice().fill(7, 0, 1), null], [new Uint8Array(0), null],
  ];
  for (const [bytes, planes] of cases) {
    const kind = pageImages.kindOf(bytes);
    assert.equal(kind ? kind.planes : null, planes, `${bytes.length} bytes starting ${Array.from(bytes.subarray(0, 4))}`);
  }
  assert.equal(pageImages.notAPageImage('x.rnz'), 'x.rnz: not an rnz page image (820 bytes for 102x64 or 7348 bytes for 306x192)');
});

test('C names are valid identifiers of no reserved form, and unique in one header', () => {
  const cases = [
    ['sunrise.bmp', 'sunrise_rnz'], ['Photo.PNG', 'Photo_rnz'], ['dropped badge.bmp', 'dropped_badge_rnz'],
    ['4bit.bmp', 'image_4bit_rnz'], ['logo.v2.bmp', 'logo_v2_rnz'], ['noextension', 'noextension_rnz'],
    ['.bmp', 'bmp_rnz'], ['__x__.png', 'x_rnz'], ['süd ost.bmp', 's_d_ost_rnz'], ['---.png', 'image_rnz'],
    ['dir/sub/art.gif', 'art_rnz'],
  ];
  for (const [file, name] of cases) assert.equal(pageImages.arrayName(file), name, file);
  // A file name and a C name for each, none twice, the C name always the
  // one its file name gives (as velmorn-view FILE.rnz FILE.h would name it).
  const names = pageImages.uniqueNames(['logo.bmp', 'logo 2.png', 'logo.png', 'logo.rnz', 'logo_2.gif', 'b.png']);
  assert.deepEqual(names.map((n) => n.fileName),
    ['logo.rnz', 'logo 2.rnz', 'logo-3.rnz', 'logo-4.rnz', 'logo_2-2.rnz', 'b.rnz']);
  assert.deepEqual(names.map((n) => n.arrayName),
    ['logo_rnz', 'logo_2_rnz', 'logo_3_rnz', 'logo_4_rnz', 'logo_2_2_rnz', 'b_rnz']);
  for (const { fileName, arrayName } of names) assert.equal(pageImages.arrayName(fileName), arrayName);
});

test('the C header holds each page image under its own name, with its source and kind', () => {
  const mono = new Uint8Array(820).map((_, i) => i * 7);
  mono.set([102, 0, 64, 0]);
  const gray = new Uint8Array(7348).map((_, i) => i * 13);
  gray.set([0x32, 0x01, 0xc0, 0x00]);
  const header = pageImages.cHeader([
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
  for (const [m, bytes] of [[arrays[0], mono], [arrays[1], gray]]) {
    const lines = m[6].split('\n');
    assert.ok(lines.slice(0, -1).every((line) => /^ {4}(0x[0-9a-f]{2}, ){11}0x[0-9a-f]{2},$/.test(line)));
    assert.deepEqual(new Uint8Array(m[6].match(/0x[0-9a-f]{2}/g).map((v) => parseInt(v, 16))), bytes);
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

test('ranges close together are fetched as one, others apart', () => {
  assert.deepEqual(coreRuns.joinRanges([[100, 200], [0, 54], [54, 90], [1300, 1400], [5000, 5100], [1400, 1401]]),
    [[0, 200], [1300, 1401], [5000, 5100]]);
});

coreTest('a file fetched in rounds converts exactly as from memory, and a huge one costs its window only', async () => {
  const core = await loadModule();
  const sunrise = new Uint8Array(fs.readFileSync(path.join(process.env.VELMORN_EXAMPLES, 'sunrise.bmp')));
  const blob = countingBlob(sunrise);
  const fetched = await coreRuns.convertBlob(core, blob, 'sunrise.bmp');
  const direct = coreRuns.convertBytes(core, sunrise, 'sunrise.bmp');
  for (const key of ['status', 'stdout', 'stderr', 'page', 'reads', 'bytesRead']) assert.deepEqual(fetched[key], direct[key], key);
  assert.equal(fetched.rounds, 2, 'the header, then everything it locates');
  assert.equal(fetched.bytesFetched, sunrise.length);
  assert.equal(slicedBytes(blob.log), sunrise.length);

  // 7072x7072 at 24 bits, about 150 MB, its top rows the sunrise's: only
  // the header and the 64 rows of the window are fetched.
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
  assert.ok(result.bytesFetched < 64 * 1024, `${result.bytesFetched} bytes fetched`);
  assert.ok(slicedBytes(huge.log) < 64 * 1024, `${slicedBytes(huge.log)} bytes sliced`);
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
});

// ------------------------------------------------------ picture decoding

// A File-like whose read gives `bytes`, or is refused with `refusal`.
function fileOf(name, bytes, refusal) {
  return {
    name,
    type: '',
    size: bytes.length,
    arrayBuffer: () => (refusal ? Promise.reject(refusal) : Promise.resolve(bytes.slice().buffer)),
  };
}

// The browser's decoder and canvas, as far as decoding uses them: a
// decoded picture of the given size, or none; a canvas whose pixels say
// which part of the source was drawn: the x of its top-left in red (low
// byte) and green, its y in blue and alpha.
function withBrowser(decoded, run) {
  const drawn = [];
  const saved = { createImageBitmap: globalThis.createImageBitmap, document: globalThis.document };
  globalThis.createImageBitmap = async () => {
    if (!decoded) throw new Error('cannot decode');
    return { width: decoded.width, height: decoded.height, close() {} };
  };
  globalThis.document = {
    createElement: () => {
      const canvas = {};
      let part = null;
      canvas.getContext = () => ({
        drawImage: (source, x, y, width, height, toX, toY, toWidth, toHeight) => {
          part = [x, y, width, height];
          drawn.push({ part, to: [toWidth, toHeight] });
        },
        getImageData: (x, y, width, height) => {
          const data = new Uint8ClampedArray(width * height * 4);
          const [left, top] = part;
          for (let i = 0; i < width * height; ++i) data.set([left & 255, left >> 8, top & 255, top >> 8], 4 * i);
          return { data };
        },
      });
      return canvas;
    },
  };
  return run(drawn).finally(() => Object.assign(globalThis, saved));
}

test('a file the browser cannot decode says what it looks like; a refused read is ReadRefused', async () => {
  const ascii = (text) => new TextEncoder().encode(text);
  const cases = [
    [new Uint8Array(0), 'the file is empty'],
    [new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 0]), 'it looks like a PNG file, but this browser cannot decode it'],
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

test('a picture beyond a megapixel is kept scaled down, with its four corners at full size', async () => {
  await withBrowser({ width: 2000, height: 1000 }, async (drawn) => {
    const picture = await pictureDecoding.decodeFile(fileOf('big.png', new Uint8Array([0x89, 0x50, 0x4e, 0x47])));
    // sqrt(2^20 / 2e6) of each side: 1448 x 724, at most a megapixel.
    assert.deepEqual([picture.width, picture.height, picture.natural], [1448, 724, { width: 2000, height: 1000 }]);
    assert.equal(picture.data.length, 1448 * 724 * 4);
    const corners = Object.entries(picture.corners).map(([name, corner]) =>
      [name, corner.width, corner.height, corner.data[0] | (corner.data[1] << 8), corner.data[2] | (corner.data[3] << 8)]);
    // Each corner 102x102 at its own place, which its pixels give.
    assert.deepEqual(corners, [
      ['top-left', 102, 102, 0, 0], ['top-right', 102, 102, 1898, 0],
      ['bottom-left', 102, 102, 0, 898], ['bottom-right', 102, 102, 1898, 898],
    ]);
    assert.deepEqual(drawn.at(-1), { part: [0, 0, 2000, 1000], to: [1448, 724] });
  });
  await withBrowser({ width: 300, height: 200 }, async () => {
    const picture = await pictureDecoding.decodeFile(fileOf('small.png', new Uint8Array([0x89, 0x50, 0x4e, 0x47])));
    assert.deepEqual([picture.width, picture.height, picture.corners], [300, 200, null], 'kept whole');
  });
});
