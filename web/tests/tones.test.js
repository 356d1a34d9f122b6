// The page's display model and the tones of its prepare step under node:
// the looks of the display, the dithers as worked examples, the threshold
// and the settings, and the BMP grays that the core must map to the very
// looks the prepare step chose.
//
//   VELMORN_NATIVE=build/velmorn node --test web/tests/tones.test.js
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import * as coreGrays from '../page/core_grays.js';
import * as displayModel from '../page/display_model.js';
import * as prep from '../page/picture_preparation.js';
import * as tones from '../page/picture_tones.js';
import { native, nativeTest, picture } from './fixtures.js';

// ------------------------------------------------------------ helpers

const flat = (value, count) => new Float64Array(count).fill(value);
const rows = (values, width) =>
  Array.from({ length: values.length / width }, (_, y) => Array.from(values.slice(y * width, (y + 1) * width)));

// One plane's looks are [black, white]: chooseLooks gives 0 for black, 1
// for white. Eight tones give the planes each pixel is set in.
const onePlane = (values, width, dither) =>
  rows(tones.chooseLooks(Float64Array.from(values), width, values.length / width, [0, 1], dither), width);
const eightTones = (values, width, dither) =>
  rows(tones.eightToneLooks(Float64Array.from(values), width, values.length / width, dither), width);

// The number of planes that set pixel (x, y) of a page image, read by the
// rnz layout: bit y mod 8 of byte x of page y div 8, plane k in the tile at
// column k div 3 and row k mod 3 of a 306x192 file.
function planesSetAt(page, x, y) {
  const width = page[0] | (page[1] << 8);
  const planes = width === 102 ? 1 : 8;
  let count = 0;
  for (let k = 0; k < planes; ++k) {
    const px = x + 102 * Math.floor(k / 3);
    const py = y + 64 * (k % 3);
    count += (page[4 + (py >> 3) * width + px] >> (py & 7)) & 1;
  }
  return count;
}

// ------------------------------------------------------- display model

test('the display model: a pixel set in n of 8 planes shows (1 - n/8)^response of white', () => {
  const cases = [
    [0, 8, 1, 1], [2, 8, 1, 0.75], [4, 8, 1, 0.5], [7, 8, 1, 0.125], [8, 8, 1, 0],
    [4, 8, 2, 0.25], [6, 8, 0.5, 0.5], [4, 8, 3, 0.125], [0, 1, 0.3, 1], [1, 1, 0.3, 0], [1, 1, 3, 0],
  ];
  for (const [set, planes, response, look] of cases)
    assert.ok(Math.abs(displayModel.lookOf(set, planes, response) - look) < 1e-12, `${set} of ${planes} at ${response}`);
  assert.equal(displayModel.lookOf(4, 8), 0.5, 'the response is 1 by default');
});

test('the display model takes a response from 0.3 to 3, and nothing else', () => {
  const cases = [
    [0.3, true], [3, true], [1, true], [0.29999, false], [3.00001, false], [0, false], [-1, false],
    [NaN, false], [Infinity, false], ['1', false], [undefined, false], [null, false],
  ];
  for (const [response, valid] of cases) assert.equal(displayModel.isValidResponse(response), valid, String(response));
});

test('sRGB decodes straight below the knee and by its curve above', () => {
  // 0.04045 / 12.92 = 0.0031308; 10 / 255 = 0.03922 / 12.92 = 0.003035;
  // 128 / 255 = 0.50196: ((0.50196 + 0.055) / 1.055)^2.4 = 0.52793^2.4 =
  // 0.21586.
  for (const [encoded, linear] of [[0, 0], [0.04045, 0.0031308], [10 / 255, 0.003035], [128 / 255, 0.21586], [1, 1]])
    assert.ok(Math.abs(displayModel.srgbDecoded(encoded) - linear) < 1e-6, String(encoded));
});

// ------------------------------------------------------- linear light

test('luminance is the light of linear sRGB: each component decoded, then weighed by its primary', () => {
  // 128 decodes to 0.21586; pure green weighs 0.7152, red and blue 0.2126 + 0.0722.
  assert.ok(Math.abs(tones.linearLuminance(128, 128, 128) - 0.21586) < 1e-5);
  assert.ok(Math.abs(tones.linearLuminance(0, 255, 0) - 0.7152) < 1e-12);
  assert.ok(Math.abs(tones.linearLuminance(255, 0, 255) - 0.2848) < 1e-12);
  assert.ok(Math.abs(tones.linearLuminance(255, 255, 255) - 1) < 1e-12);
  // Red 128 with blue 255: 0.2126 x 0.21586 + 0.0722.
  assert.ok(Math.abs(tones.linearLuminance(128, 0, 255) - 0.11809) < 1e-5);
  // L*: 116 x 0.18^(1/3) - 16 = 49.496; 903.3 Y below (6/29)^3.
  assert.ok(Math.abs(tones.lightness(0.18) - 49.496) < 1e-3);
  assert.ok(Math.abs(tones.lightness(0.001) - 0.9033) < 1e-4);
});

// ------------------------------------------------- dithers, worked by hand
//
// One plane's looks are black (0) and white (1) in linear light; a pixel
// takes the nearer, white when halfway. Eight tones' looks, at the
// response 1, are 1 - n/8 for n = 8, 7, ..., 2 planes and 1 for clear:
// 0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75 and 1. Rows run left to right on
// even rows and right to left on odd ones, the weights mirrored there.

test('Floyd-Steinberg: 7/16 ahead, 3/16, 5/16 and 1/16 on the row below, serpentine', () => {
  // One plane, 2x2 of 0.625.
  // (0,0) 0.625: white, error -0.375. (1,0) += 7/16 x -0.375 = -0.1641,
  //   0.4609; (0,1) += 5/16 x -0.375 = -0.1172, 0.5078; (1,1) += 1/16 x
  //   -0.375 = -0.0234, 0.6016.
  // (1,0) 0.4609: black, error +0.4609. (0,1) += 3/16 of it = 0.0864,
  //   0.5942; (1,1) += 5/16 = 0.1440, 0.7456.
  // Row 1 from the right. (1,1) 0.7456: white, error -0.2544; the pixel
  //   ahead is (0,1): += 7/16 x -0.2544 = -0.1113, 0.4829.
  // (0,1) 0.4829: black.
  // With 3/16 and 5/16 swapped, (0,1) gets 0.5547 + 0.1440 - 0.1365 =
  // 0.5622 and turns white; run left to right, (0,1) comes first at 0.5942
  // and is white.
  assert.deepEqual(onePlane(flat(0.625, 4), 2, 'floyd-steinberg'), [[1, 0], [0, 1]]);

  // Eight tones, 2x2 of 0.45, between 0.375 (5 planes) and 0.5 (4).
  // (0,0) 0.45: 0.5 is 0.05 off, 0.375 0.075: 4 planes, error -0.05.
  //   (1,0) += 7/16 x -0.05, 0.4281; (0,1) += 5/16, 0.4344; (1,1) += 1/16,
  //   0.4469.
  // (1,0) 0.4281: 0.0531 above 0.375, 0.0719 below 0.5: 5 planes, error
  //   +0.0531. (0,1) += 3/16 of it, 0.4443; (1,1) += 5/16, 0.4635.
  // Row 1 from the right. (1,1) 0.4635: 4 planes, error -0.0365; (0,1) +=
  //   7/16 of it, 0.4284: 5 planes.
  assert.deepEqual(eightTones(flat(0.45, 4), 2, 'floyd-steinberg'), [[4, 5], [5, 4]]);
});

test('Sierra Lite: half ahead, a quarter below and a quarter below behind, serpentine', () => {
  // One plane, 2x2 of 0.625.
  // (0,0) 0.625: white, error -0.375. (1,0) += 1/2 of it, 0.4375; (0,1)
  //   += 1/4, 0.53125.
  // (1,0) 0.4375: black, error +0.4375. (0,1), below behind, += 1/4 of
  //   it, 0.640625; (1,1) += 1/4, 0.734375.
  // Row 1 from the right. (1,1) 0.734375: white, error -0.265625; (0,1)
  //   ahead += 1/2 of it, 0.5078: white. (Floyd-Steinberg makes it black.)
  assert.deepEqual(onePlane(flat(0.625, 4), 2, 'sierra-lite'), [[1, 0], [1, 1]]);
  // One plane, 3x2 of 0.3: (0,0) black, +0.3: (1,0) 0.45, (0,1) 0.375.
  // (1,0) 0.45 black, +0.45: (2,0) 0.525, (0,1) 0.4875, (1,1) 0.4125.
  // (2,0) 0.525 white, -0.475: (1,1) 0.29375, (2,1) 0.18125.
  // Row 1 from the right: (2,1) 0.18125 black, +0.18125: (1,1) 0.384375
  // black, +0.384375: (0,1) 0.4875 + 0.1921875 = 0.6797 white. Run left
  // to right, (0,1) 0.4875 would come first, black.
  assert.deepEqual(onePlane(flat(0.3, 6), 3, 'sierra-lite'), [[0, 0, 1], [1, 0, 0]]);
  // Eight tones, 2x2 of 0.45. (0,0): 4 planes (0.5), error -0.05: (1,0)
  //   0.425, (0,1) 0.4375. (1,0) 0.425: 5 planes (0.375), +0.05: (0,1)
  //   0.45, (1,1) 0.4625. Row 1 from the right: (1,1) 0.4625: 4 planes,
  //   -0.0375: (0,1) 0.43125: 5 planes.
  assert.deepEqual(eightTones(flat(0.45, 4), 2, 'sierra-lite'), [[4, 5], [5, 4]]);
});

test('Atkinson: an eighth to each of six neighbours, a quarter of the error let go, serpentine', () => {
  const cases = [
    // One plane, 2x2 of 0.625. (0,0): white, error -0.375, an eighth
    // -0.0469 to (1,0), (0,1) and (1,1), each 0.5781. (1,0) 0.5781: white,
    // error -0.4219, -0.0527 to (0,1) and (1,1), each 0.5254. Row 1 from
    // the right: (1,1) 0.5254 white, error -0.4746, -0.0593 to the pixel
    // ahead, (0,1): 0.4661, black. (Left to right, (0,1) would be white
    // and (1,1) black; Floyd-Steinberg's weights make (1,0) 0.4609, black.)
    ['one plane, 2x2', onePlane, flat(0.625, 4), 2, [[1, 1], [0, 1]]],
    // One plane, 3x1 of 0.25, 0.25, 0.45. (0,0): black, error +0.25, an
    // eighth 0.03125 to (1,0) and to (2,0), two ahead. (1,0) 0.28125: black,
    // error +0.28125, 0.03516 to (2,0): 0.45 + 0.03125 + 0.03516 = 0.5164,
    // white. Without the pixel two ahead it would stay at 0.4852, black.
    ['one plane, 3x1', onePlane, [0.25, 0.25, 0.45], 3, [[0, 0, 1]]],
    // The same down one column: (0,0)'s eighth goes to (0,1) and (0,2).
    ['one plane, 1x3', onePlane, [0.25, 0.25, 0.45], 1, [[0], [0], [1]]],
    // Eight tones, 2x2 of 0.875, between 0.75 (2 planes) and 1 (clear).
    // (0,0): 0.125 to either, the lighter: clear, error -0.125, -0.0156
    // to (1,0), (0,1) and (1,1): 0.8594. (1,0) 0.8594: 0.1094 above 0.75,
    // 0.1406 below 1: 2 planes, error +0.1094, +0.0137 to (0,1) and (1,1):
    // 0.8730. Row 1 from the right: (1,1) 0.8730, 2 planes, error +0.1230,
    // +0.0154 to (0,1): 0.8884, clear.
    ['eight tones, 2x2', eightTones, flat(0.875, 4), 2, [[0, 2], [0, 2]]],
    // Eight tones, 3x1 of 0.55, between 0.5 (4 planes) and 0.625 (3).
    // (0,0): 4 planes, error +0.05, 0.00625 to (1,0) and (2,0). (1,0)
    // 0.55625: 4 planes, error +0.05625, 0.00703 to (2,0): 0.56328, past
    // the middle 0.5625: 3 planes. Without the pixel two ahead, 0.55703:
    // 4 planes.
    ['eight tones, 3x1', eightTones, flat(0.55, 3), 3, [[4, 4, 3]]],
    ['eight tones, 1x3', eightTones, flat(0.55, 3), 1, [[4], [4], [3]]],
  ];
  for (const [label, run, values, width, expected] of cases) assert.deepEqual(run(values, width, 'atkinson'), expected, label);
});

test('ordered: the 4x4 threshold matrix, the lighter look from (rank + 0.5) / 16 of the way on', () => {
  // The matrix, by rows: 0 8 2 10 / 12 4 14 6 / 3 11 1 9 / 15 7 13 5.
  // One plane at 0.5: white where (rank + 0.5) / 16 <= 0.5, ranks 0 to 7.
  assert.deepEqual(onePlane(flat(0.5, 16), 4, 'ordered'), [[1, 0, 1, 0], [0, 1, 0, 1], [1, 0, 1, 0], [0, 1, 0, 1]]);
  // At 0.3: ranks 0 to 4 (4.5 / 16 = 0.281 <= 0.3 < 5.5 / 16).
  assert.deepEqual(onePlane(flat(0.3, 16), 4, 'ordered'), [[1, 0, 1, 0], [0, 1, 0, 0], [1, 0, 1, 0], [0, 0, 0, 0]]);
  // Eight tones at 0.3: 0.4 of the way from 0.25 (6 planes) to 0.375 (5),
  // so 5 planes at ranks 0 to 5 (5.5 / 16 = 0.344 <= 0.4).
  assert.deepEqual(eightTones(flat(0.3, 16), 4, 'ordered'), [[5, 6, 5, 6], [6, 5, 6, 6], [5, 6, 5, 6], [6, 6, 6, 5]]);
  // At 0.9: 0.6 of the way from 0.75 (2 planes) to 1 (clear): clear at
  // ranks 0 to 9 (9.5 / 16 = 0.594 <= 0.6).
  assert.deepEqual(eightTones(flat(0.9, 16), 4, 'ordered'), [[0, 0, 0, 2], [2, 0, 2, 0], [0, 2, 0, 0], [2, 0, 2, 0]]);
  // A value that is a look is that look everywhere.
  assert.deepEqual(eightTones(flat(0.5, 16), 4, 'ordered'), Array(4).fill([4, 4, 4, 4]));
});

test('no dither: the look nearest as the eye sees it in eight tones', () => {
  // 0.31 is nearer 0.25 (6 planes) in linear light, 0.06 against 0.065,
  // but nearer 0.375 (5) in L*: 62.51 is 5.43 above 57.08 and 5.14 below
  // 67.65.
  assert.deepEqual(eightTones([0.31], 1, 'none'), [[5]]);
  assert.deepEqual(eightTones([0.3], 1, 'none'), [[6]]);
  assert.deepEqual(eightTones([0, 0.06, 0.07, 0.8, 0.95], 5, 'none'), [[8, 7, 7, 2, 0]]);
});

// ---------------------------------------------------------- one plane

test('one plane without a dither: black exactly below the threshold, in encoded 0-255', () => {
  const ramp = Uint8Array.from({ length: 256 * 3 }, (_, i) => Math.floor(i / 3));
  const values = tones.linearPicture(ramp, 256, 1);
  for (const threshold of [0, 1, 64, 128, 188, 255]) {
    const black = tones.onePlaneLooks(values, 256, 1, threshold, 'none');
    for (let v = 0; v < 256; ++v) assert.equal(black[v], v < threshold ? 1 : 0, `${v} at ${threshold}`);
  }
  // Pure green weighs 0.7152 in linear light, which encodes to 219.9: white
  // up to a threshold of 220, black from 221. (Its encoded gray, 149, would
  // be black at 188.)
  const green = tones.linearPicture([0, 255, 0], 1, 1);
  assert.deepEqual([220, 221, 188].map((t) => tones.onePlaneLooks(green, 1, 1, t, 'none')[0]), [0, 1, 0]);
});

test('one plane with a dither: the light kept in linear light, the threshold gray half black', () => {
  const share = (black) => black.reduce((sum, v) => sum + v, 0) / black.length;
  const flatGray = (g) => tones.linearPicture(new Uint8Array(64 * 64 * 3).fill(g), 64, 64);
  // The ordered matrix has 16 steps: a flat gray lands within half of one.
  const tolerances = { 'floyd-steinberg': 0.01, ordered: 1 / 32 };
  for (const [dither, tolerance] of Object.entries(tolerances)) {
    // At the default threshold, 188 (half the light), a gray's share of
    // black is 1 minus its light: 128 is 0.216 of white, so 78 % black.
    for (const [gray, black] of [[0, 1], [64, 0.949], [128, 0.784], [188, 0.497], [230, 0.209], [255, 0]]) {
      const found = share(tones.onePlaneLooks(flatGray(gray), 64, 64, 188, dither));
      assert.ok(Math.abs(found - black) <= tolerance, `${dither} on ${gray}: ${found}`);
    }
    // The gray at the threshold comes out half black, and a threshold
    // above it darkens.
    for (const threshold of [96, 128, 220]) {
      const found = share(tones.onePlaneLooks(flatGray(threshold), 64, 64, threshold, dither));
      assert.ok(Math.abs(found - 0.5) <= tolerance, `${dither}: gray ${threshold} at its own threshold gives ${found}`);
      assert.ok(share(tones.onePlaneLooks(flatGray(threshold), 64, 64, threshold + 20, dither)) > 0.55);
    }
  }
});

// --------------------------------------------------------- eight tones

test('eight tones with a dither keep the light of an area, under any response', () => {
  const meanLight = (planes, response) =>
    planes.reduce((sum, n) => sum + displayModel.lookOf(n, 8, response), 0) / planes.length;
  for (const dither of ['floyd-steinberg', 'ordered'])
    for (const response of [1, 2.2, 0.5])
      for (const gray of [40, 128, 200, 250]) {
        const values = tones.linearPicture(new Uint8Array(64 * 64 * 3).fill(gray), 64, 64);
        const planes = tones.eightToneLooks(values, 64, 64, dither, response);
        // The ordered matrix has 16 steps between two looks: within half
        // of one of the widest gap between looks.
        const lights = tones.EIGHT_TONE_PLANES.map((n) => displayModel.lookOf(n, 8, response));
        const widest = Math.max(...lights.slice(1).map((light, i) => lights[i] - light));
        const tolerance = dither === 'ordered' ? widest / 32 : 0.005;
        const found = meanLight(planes, response);
        assert.ok(Math.abs(found - values[0]) <= tolerance, `${dither} at ${response} on ${gray}: ${found}`);
        assert.ok(!planes.includes(1), 'no pixel is set in one plane of eight');
      }
});

test('looks the core cannot show together are mended with one black and one clear pixel', () => {
  // A ramp from 0.3 to 0.7 of white: without a dither its looks run from 6
  // to 3 planes, which the core cannot show without black and clear in the
  // window. The darkest pixel, the first, becomes black and the lightest,
  // the last, clear.
  const values = Float64Array.from({ length: 40 }, (_, i) => 0.3 + (0.4 * i) / 39);
  const planes = tones.eightToneLooks(values, 40, 1, 'none');
  assert.equal(planes[0], 8);
  assert.equal(planes[39], 0);
  assert.deepEqual(Array.from(planes.slice(1, 39)), Array.from(tones.chooseLooks(values, 40, 1,
    [0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 1], 'none', { scale: tones.lightness })).slice(1, 39)
    .map((look) => [8, 7, 6, 5, 4, 3, 2, 0][look]));
  // Of equally dark pixels the first becomes black, of equally light ones
  // the last clear, and the others keep their looks. In linear light 0.2,
  // 0.5 and 0.8 are nearest, as the eye sees them (L* 51.8, 76.1 and 91.6),
  // to 6, 4 and 2 planes (L* 57.1, 76.1 and 89.4): no black and no clear.
  assert.deepEqual(eightTones([0.5, 0.2, 0.5, 0.8, 0.5, 0.5, 0.2, 0.8], 4, 'none'), [[4, 8, 4, 2], [4, 4, 6, 0]]);
  // One look, two of neighbouring levels, or a set with black and clear,
  // need nothing.
  for (const shown of [[5], [0], [8], [8, 7], [3, 2], [2, 0], [8, 0], [8, 5, 0]])
    assert.ok(tones.coreShows(new Set(shown)), String(shown));
  for (const notShown of [[8, 5], [7, 2], [5, 4, 3], [2, 7, 0, 5].slice(0, 3), [0, 3]])
    assert.ok(!tones.coreShows(new Set(notShown)), String(notShown));
});

test('the BMP grays of each set of looks, on the core\'s levels', () => {
  // With black and clear in the window the core's step is 31: n planes
  // (level n - 1) from luminance 31 (8 - n), the top of each range used.
  assert.deepEqual(Array.from(coreGrays.coreLuminances(Uint8Array.from([8, 7, 6, 5, 4, 3, 2, 0]))),
    [0, 61, 92, 123, 154, 185, 216, 255]);
  // One look alone: the same gray, which the fixed scale 7 - y div 31 reads alike.
  for (const [planes, luminance] of [[8, 0], [5, 123], [2, 216], [0, 255]])
    assert.deepEqual(Array.from(coreGrays.coreLuminances(Uint8Array.from([planes, planes]))), [luminance, luminance]);
  // Two looks of neighbouring levels: the grays that meet at the boundary
  // of their ranges on the fixed scale, 1 apart.
  const pairs = [[[8, 7], [30, 31]], [[6, 7], [62, 61]], [[3, 2], [185, 186]], [[0, 2], [217, 216]]];
  for (const [planes, luminances] of pairs)
    assert.deepEqual(Array.from(coreGrays.coreLuminances(Uint8Array.from(planes))), luminances, String(planes));
  assert.throws(() => coreGrays.coreLuminances(Uint8Array.from([8, 5])), RangeError);
  // Every luminance has a colour the converter weighs to it.
  for (let y = 0; y < 256; ++y) assert.equal(coreGrays.coreLuminance(...coreGrays.colourOfLuminance(y)), y);
  assert.deepEqual(coreGrays.colourOfLuminance(61), [61, 61, 62]);
});

// ------------------------------------------------------------ settings

test('the settings: the measured dithers and the middle of the light by default, refused when wrong', () => {
  assert.deepEqual(
    ['eightToneDither', 'dither', 'threshold', 'response'].map((name) => prep.DEFAULT_SETTINGS[name]),
    ['search', 'search', 188, 1]);
  assert.equal(prep.settingsProblem({}), null);
  const cases = [
    [{ response: 0.29 }, 'The display response needs a number from 0.3 to 3, not 0.29.'],
    [{ response: 3.01 }, 'The display response needs a number from 0.3 to 3, not 3.01.'],
    [{ response: NaN }, 'The display response needs a number from 0.3 to 3, not NaN.'],
    [{ response: '1' }, 'The display response needs a number from 0.3 to 3, not 1.'],
    [{ dither: 'blue' }, 'Unknown dither "blue": none, floyd-steinberg, atkinson, ordered, sierra-lite, search.'],
    [{ eightToneDither: 'bayer' }, 'Unknown dither "bayer": none, floyd-steinberg, atkinson, ordered, sierra-lite, search.'],
    [{ threshold: 256 }, 'The threshold needs a number from 0 to 255, not 256.'],
    [{ threshold: -1 }, 'The threshold needs a number from 0 to 255, not -1.'],
    [{ tones: 'four' }, 'Unknown tones "four": eight or one.'],
  ];
  const small = picture(4, 4, () => [100, 100, 100]);
  for (const [settings, words] of cases) {
    assert.equal(prep.settingsProblem(settings), words, JSON.stringify(settings));
    assert.throws(() => prep.prepare(small, settings), { name: 'RangeError', message: words });
  }
  for (const response of [0.3, 3]) assert.equal(prep.settingsProblem({ response }), null);
});

test('the page\'s controls start at the prepare step\'s defaults', () => {
  const html = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), '../page/page.html'), 'utf8');
  const threshold = html.match(/<input id="threshold"[^>]*value="(\d+)"/);
  assert.equal(Number(threshold[1]), prep.DEFAULT_SETTINGS.threshold);
  // Each dither starts at "best", which the words beside them name as the
  // prepare step's default.
  const best = html.match(/<span class="control-words" id="dither-words">[^<]*Best means ([^,]+), which measured best,/);
  for (const [id, name] of [['dither', 'dither'], ['eight-tone-dither', 'eightToneDither']]) {
    const options = html.match(new RegExp(`<select id="${id}"[^>]*>([\\s\\S]*?)</select>`))[1];
    assert.match(options, /<option value="best" selected>best<\/option>/, id);
    const label = options.match(new RegExp(`<option value="${prep.DEFAULT_SETTINGS[name]}">([^<]+)</option>`));
    assert.equal(best[1], label[1], id);
  }
});

// ------------------------------------------------ exact in the core

nativeTest('every prepared picture\'s page image holds exactly the planes the prepare step intended', () => {
  const gray = (g) => [g, g, g];
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const pictures = {
    'no black': picture(102, 64, (x) => gray(100 + Math.round((155 * x) / 101))),
    'no white': picture(102, 64, (x) => gray(Math.round((150 * x) / 101))),
    'neither': picture(102, 64, (x, y) => gray(60 + x + y)),
    'two looks, neighbours': picture(102, 64, (x) => gray(x < 51 ? 165 : 188)),
    'two looks, apart': picture(102, 64, (x) => gray(x < 51 ? 40 : 200)),
    'noise': picture(102, 64, () => [random() * 256, random() * 256, random() * 256]),
    'colour, clear left': picture(160, 90, (x, y) => [(x * 7) % 256, (y * 5) % 256, ((x ^ y) * 3) % 256, x < 20 ? 0 : 255]),
  };
  for (const g of [0, 1, 30, 31, 61, 62, 100, 154, 155, 188, 216, 217, 240, 254, 255])
    pictures[`flat ${g}`] = picture(102, 64, () => gray(g));
  const settingsList = [];
  for (const eightToneDither of tones.DITHERS) {
    settingsList.push({ eightToneDither });
    settingsList.push({ eightToneDither, response: 2.2 });
  }
  settingsList.push({ placement: 'as-is' }, { response: 0.3, invert: true });
  for (const dither of tones.DITHERS) settingsList.push({ tones: 'one', dither });
  for (const [name, source] of Object.entries(pictures)) {
    for (const settings of settingsList) {
      const prepared = prep.prepare(source, settings);
      const label = `${name} ${JSON.stringify(settings)}`;
      const run = native(prepared.bmp);
      assert.equal(run.status, 0, label);
      assert.equal(run.stderr, '', label);
      assert.equal(run.page.length, prepared.planeCount === 8 ? 7348 : 820, label);
      let wrong = 0;
      for (let y = 0; y < 64; ++y)
        for (let x = 0; x < 102; ++x) {
          const inside = x < prepared.width && y < prepared.height;
          const intended = inside ? prepared.planes[y * prepared.width + x] : 0;
          if (planesSetAt(run.page, x, y) !== intended) ++wrong;
        }
      assert.equal(wrong, 0, `${label}: ${wrong} pixels set in other planes than intended`);
    }
  }
});
