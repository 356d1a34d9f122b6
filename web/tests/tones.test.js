// The page's display model and the tones of its prepare step under node:
// the looks of the display, the dithers as worked examples, and the BMP
// grays that the core must map to the very looks the prepare step chose.
//
//   VELMORN_NATIVE=build/velmorn node --test web/tests/tones.test.js
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as displayModel from '../page/display_model.js';

// ------------------------------------------------------- display model

test('the display model: screen values of 0 to 8 planes as velmorn-view draws them', () => {
  // 255 x srgb((1 - n/8)^response), rounded; worked out in
  // tests/display_model_test.cpp, which holds velmorn-view to the same.
  const cases = [
    [1, [255, 240, 225, 207, 188, 165, 137, 99, 0]],
    [0.3, [255, 251, 245, 240, 233, 224, 212, 193, 0]],
    [2.2, [255, 224, 193, 161, 128, 95, 61, 26, 0]],
    [3, [255, 214, 174, 135, 99, 65, 34, 6, 0]],
  ];
  for (const [response, shades] of cases) {
    const found = shades.map((_, n) => displayModel.screenValue(displayModel.lookOf(n, 8, response)));
    assert.deepEqual(found, shades, `response ${response}`);
  }
  for (const response of [0.3, 1, 3]) {
    assert.equal(displayModel.lookOf(0, 1, response), 1);
    assert.equal(displayModel.lookOf(1, 1, response), 0);
  }
  assert.equal(displayModel.lookOf(4, 8), 0.5, 'the response is 1 by default');
});

test('the display model takes a response from 0.3 to 3, and nothing else', () => {
  const cases = [
    [0.3, true], [3, true], [1, true], [0.29999, false], [3.00001, false], [0, false], [-1, false],
    [NaN, false], [Infinity, false], ['1', false], [undefined, false], [null, false],
  ];
  for (const [response, valid] of cases) assert.equal(displayModel.isValidResponse(response), valid, String(response));
});

test('sRGB decodes what it encodes, straight below the knee', () => {
  // 0.04045 / 12.92 = 0.0031308: both pieces meet at the knee.
  assert.ok(Math.abs(displayModel.srgbDecoded(0.04045) - 0.0031308) < 1e-7);
  assert.ok(Math.abs(displayModel.srgbDecoded(128 / 255) - 0.21586) < 1e-5);
  for (let v = 0; v <= 255; ++v) {
    const back = displayModel.srgbEncoded(displayModel.srgbDecoded(v / 255)) * 255;
    assert.ok(Math.abs(back - v) < 1e-9, `${v}: ${back}`);
  }
});
