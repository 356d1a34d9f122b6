// How the display shows a pixel, as far as the prepare step needs it: the
// looks in linear light. (The page draws what the display shows through
// velmorn-view's own display model, src/view/display_model, compiled into
// the module; see page_images.js.) The display makes gray in time: a pixel
// set in n of the eight planes is dark for n/8 of the cycle, and the eye
// averages the light, so the pixel shows 1 - n/8 of white in linear light.
// A one-plane pixel is black or white. A display whose light does not
// follow its duty cycle has a response other than 1: the look becomes
// (1 - n/8)^response.
//
// Its powers are portable_math.js's, the same bits in every engine, so
// that a prepared picture is the same bytes everywhere.
import { cubeRoot, power } from './portable_math.js';

// The display's pixels: what one plane of a page image covers.
export const DISPLAY_WIDTH = 102;
export const DISPLAY_HEIGHT = 64;

export const DEFAULT_RESPONSE = 1;
export const LEAST_RESPONSE = 0.3;
export const GREATEST_RESPONSE = 3;

// Whether a response is one the model takes: a number from 0.3 to 3.
export function isValidResponse(response) {
  return typeof response === 'number' && response >= LEAST_RESPONSE && response <= GREATEST_RESPONSE;
}

// The light of a pixel set in `set` of `planes` planes (1 or 8), in linear
// light from 0 (black) to 1 (white).
export function lookOf(set, planes, response = DEFAULT_RESPONSE) {
  return power(1 - set / planes, response);
}

// An sRGB-encoded value from 0 to 1 in linear light, from 0 to 1.
export function srgbDecoded(encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : power((encoded + 0.055) / 1.055, 2.4);
}

// Linear light from 0 to 1 as sRGB encodes it, from 0 to 1: for pixels
// in linear light that a screen is to show, as a colour profile gives them.
export function srgbEncoded(linear) {
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * power(linear, 1 / 2.4) - 0.055;
}

// CIE L*, 0 to 100, of a luminance in linear light: how light the eye
// sees it. Below (6/29)^3 of white it is a straight line.
const LIGHTNESS_KNEE = (6 / 29) * (6 / 29) * (6 / 29);
export function lightness(luminance) {
  const y = Math.max(luminance, 0);
  return 116 * (y > LIGHTNESS_KNEE ? cubeRoot(y) : y / (3 * (6 / 29) * (6 / 29)) + 4 / 29) - 16;
}

// Each stored sRGB value, 0 to 255, in linear light.
export const LINEAR_OF_ENCODED = Float64Array.from({ length: 256 }, (_, v) => srgbDecoded(v / 255));

// The linear light at which each stored sRGB value gives way to the next,
// halfway between them as encoded; and, for linear light cut into 4096
// equal steps, the stored value at the start of each step. No step holds
// more than one of the bounds (the closest, at the dark end, are 1/3295
// apart).
const NEXT_ENCODED_FROM = Float64Array.from({ length: 256 }, (_, v) =>
  v < 255 ? srgbDecoded((v + 0.5) / 255) : Infinity);
const LINEAR_STEPS = 4096;
const ENCODED_AT_STEP = (() => {
  const values = new Uint8Array(LINEAR_STEPS);
  let v = 0;
  for (let step = 0; step < LINEAR_STEPS; ++step) {
    while (step / LINEAR_STEPS >= NEXT_ENCODED_FROM[v]) ++v;
    values[step] = v;
  }
  return values;
})();

// The stored sRGB value, 0 to 255, nearest to linear light from 0 to 1
// (outside, the nearest end): 255 srgbEncoded(linear), rounded, found by
// table, as a million pixels each ask for it. Every stored value comes
// back from its own linear light exactly.
export function encodedByte(linear) {
  if (!(linear > 0)) return 0;
  if (linear >= 1) return 255;
  const v = ENCODED_AT_STEP[Math.floor(linear * LINEAR_STEPS)];
  return linear >= NEXT_ENCODED_FROM[v] ? v + 1 : v;
}
