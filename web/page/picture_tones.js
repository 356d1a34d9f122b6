// The tones of a prepared picture, worked in linear light: each pixel of
// the fitted picture becomes one of the display's looks, with or without
// a dither. In eight tones the looks are clear and 2 to 8 planes (the core
// sets two planes for its lightest level, so no pixel is ever set in one
// plane of eight); in one plane they are white and black. Error diffusion
// runs in serpentine order, left to right on even rows and right to left
// on odd ones, its weights mirrored on the way back, so that no drift
// builds up along one side.
import { DEFAULT_RESPONSE, LINEAR_OF_ENCODED, lightness, lookOf, srgbDecoded } from './display_model.js';
import { searchHalftone } from './halftone_search.js';
import { naturalLog, power } from './portable_math.js';

export { lightness };

// The luminance of linear sRGB: its red, green and blue weighed by the
// light of its primaries (Rec. 709's). The core's BT.601 weights are luma
// weights for encoded values, its own rule for the BMPs it reads; the
// prepare step works in light, so it takes these.
const RED_WEIGHT = 0.2126;
const GREEN_WEIGHT = 0.7152;
const BLUE_WEIGHT = 0.0722;

// The luminance of an sRGB colour in linear light, 0 to 1: each component
// decoded first, then weighed.
export function linearLuminance(r, g, b) {
  return RED_WEIGHT * LINEAR_OF_ENCODED[r] + GREEN_WEIGHT * LINEAR_OF_ENCODED[g] + BLUE_WEIGHT * LINEAR_OF_ENCODED[b];
}

// The linear luminance of every pixel of an RGB picture.
export function linearPicture(rgb, width, height) {
  const values = new Float64Array(width * height);
  for (let i = 0; i < values.length; ++i) values[i] = linearLuminance(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  return values;
}

export const DITHERS = Object.freeze(['none', 'floyd-steinberg', 'atkinson', 'ordered', 'sierra-lite', 'search']);

// 'search' is no dither of its own: it starts from the error diffusion
// that scores best, and searches on from there (halftone_search.js).
export const SEARCH_START = 'sierra-lite';

// The planes of the eight-tone looks in the core's order of levels, from
// clear (level 0 and below) to all eight planes (level 7).
export const EIGHT_TONE_PLANES = Object.freeze([0, 2, 3, 4, 5, 6, 7, 8]);

// Error diffusion: [dx, dy, share] of each neighbour ahead that takes a
// part of a pixel's error, for a row run left to right.
const DIFFUSION = {
  'floyd-steinberg': [
    [1, 0, 7 / 16],
    [-1, 1, 3 / 16],
    [0, 1, 5 / 16],
    [1, 1, 1 / 16],
  ],
  // Six neighbours an eighth each: a quarter of the error is let go,
  // which keeps light and dark areas clean.
  atkinson: [
    [1, 0, 1 / 8],
    [2, 0, 1 / 8],
    [-1, 1, 1 / 8],
    [0, 1, 1 / 8],
    [1, 1, 1 / 8],
    [0, 2, 1 / 8],
  ],
  // Half to the right, a quarter each below and below behind: the
  // nearest neighbours only, which keeps the grain finest of all the
  // diffusions measured (bench/README.md).
  'sierra-lite': [
    [1, 0, 2 / 4],
    [-1, 1, 1 / 4],
    [0, 1, 1 / 4],
  ],
};

// The threshold matrix of ordered dithering: Bayer's 4x4 matrix, each cell
// the share (rank + 0.5) / 16 at which a pixel takes the lighter of the two
// looks around it.
const BAYER_4 = [
  [0, 8, 2, 10],
  [12, 4, 14, 6],
  [3, 11, 1, 9],
  [15, 7, 13, 5],
];
export const ORDERED_THRESHOLDS = Object.freeze(BAYER_4.map((row) => Object.freeze(row.map((rank) => (rank + 0.5) / 16))));

// Of the looks `lights` (in linear light, darkest first), the index of the
// nearest to `value`, in linear light or by `scale` of it; halfway between
// two, the lighter. Error diffusion takes the nearest in linear light, so
// that the light of an area is kept.
function nearestLook(lights, value, scale = (v) => v) {
  const at = scale(value);
  let i = 0;
  while (i + 1 < lights.length && at - scale(lights[i]) >= scale(lights[i + 1]) - at) ++i;
  return i;
}

// The look that ordered dithering gives `value` at (x, y): of the two looks
// around it, the lighter where the value's share of the way between them
// reaches the cell's threshold.
function orderedLook(lights, value, x, y) {
  if (value <= lights[0]) return 0;
  let i = 0;
  while (i + 2 < lights.length && value > lights[i + 1]) ++i;
  const share = (value - lights[i]) / (lights[i + 1] - lights[i]);
  return share >= ORDERED_THRESHOLDS[y & 3][x & 3] ? i + 1 : i;
}

// Every pixel's look, an index into `lights` (in linear light, darkest
// first), under `dither`. Without one a pixel takes the nearest look by
// `scale` (linear light unless given). `forced` maps pixel indices to the
// looks they must take; a diffusing dither spreads their error like any
// other.
export function chooseLooks(values, width, height, lights, dither, { forced = new Map(), scale } = {}) {
  const looks = new Uint8Array(width * height);
  const neighbours = DIFFUSION[dither];
  const wanted = neighbours ? Float64Array.from(values) : values;
  for (let y = 0; y < height; ++y) {
    const forward = y % 2 === 0;
    for (let step = 0; step < width; ++step) {
      const x = forward ? step : width - 1 - step;
      const i = y * width + x;
      const value = wanted[i];
      if (forced.has(i)) looks[i] = forced.get(i);
      else if (dither === 'ordered') looks[i] = orderedLook(lights, value, x, y);
      else if (neighbours) looks[i] = nearestLook(lights, value);
      else looks[i] = nearestLook(lights, value, scale);
      if (!neighbours) continue;
      const error = value - lights[looks[i]];
      for (const [dx, dy, share] of neighbours) {
        const nx = forward ? x + dx : x - dx;
        const ny = y + dy;
        if (nx >= 0 && nx < width && ny < height) wanted[ny * width + nx] += error * share;
      }
    }
  }
  return looks;
}

// -------------------------------------------------------------- one plane

// Which pixels are black in one plane, for linear luminances `values`.
// The threshold, an encoded gray from 0 to 255, is the middle of the tones:
// the tones are bent, in linear light, so that it comes out half black and
// half white, and without a dither a pixel is black exactly when its
// encoded luminance is below it. Gives 1 for black, 0 for white.
export function onePlaneLooks(values, width, height, threshold, dither) {
  // Of the grays threshold - 1 and threshold, the one halfway between in
  // linear light is raised to the power that takes it to 0.5. A threshold
  // of 0 leaves nothing below it.
  const middle = srgbDecoded(Math.min(threshold - 0.5, 255) / 255);
  if (!(middle > 0)) return new Uint8Array(width * height);
  const bend = naturalLog(0.5) / naturalLog(middle);
  const bent = values.map((v) => power(Math.max(v, 0), bend));
  let looks = chooseLooks(bent, width, height, [0, 1], dither === 'search' ? SEARCH_START : dither);
  if (dither === 'search') looks = searchHalftone(bent, width, height, [0, 1], looks).looks;
  return looks.map((look) => 1 - look);
}

// ------------------------------------------------------------ eight tones

// The lights of the eight-tone looks, darkest (all eight planes) first.
function eightToneLights(response) {
  return [...EIGHT_TONE_PLANES].reverse().map((planes) => lookOf(planes, 8, response));
}

// Whether the core can show a set of looks (by their planes) exactly: the
// window's darkest gray always becomes eight planes and its lightest clear,
// once they are 8 or more luminance steps apart; closer grays take the
// core's fixed scale, where one look, or two of neighbouring levels, can
// be had.
export function coreShows(planesUsed) {
  if (planesUsed.has(0) && planesUsed.has(8)) return true;
  if (planesUsed.size === 1) return true;
  if (planesUsed.size !== 2) return false;
  const [a, b] = [...planesUsed].map((planes) => EIGHT_TONE_PLANES.indexOf(planes));
  return Math.abs(a - b) === 1;
}

// The pixels to force when the looks chosen cannot all be shown: the
// darkest pixel takes all eight planes and the lightest clear, so that the
// core's range runs from black to clear and every look between keeps its
// level. Of equal pixels the first is the darkest and the last the
// lightest, so that the two differ in any picture of two pixels or more.
function forcedExtremes(values, darkestLook, clearLook) {
  let darkest = 0;
  let lightest = values.length - 1;
  for (let i = 0; i < values.length; ++i) {
    if (values[i] < values[darkest]) darkest = i;
    const j = values.length - 1 - i;
    if (values[j] > values[lightest]) lightest = j;
  }
  return new Map([
    [darkest, darkestLook],
    [lightest, clearLook],
  ]);
}

// The planes of every pixel in eight tones, for linear luminances
// `values`: without a dither each pixel takes the look nearest to it as
// the eye sees it (in L*), with one the looks are dithered in linear
// light; and all of them are looks the core shows exactly together.
export function eightToneLooks(values, width, height, dither, response = DEFAULT_RESPONSE) {
  const lights = eightToneLights(response);
  const planesOf = [...EIGHT_TONE_PLANES].reverse();
  const chosen = dither === 'search' ? SEARCH_START : dither;
  const looksFor = (forced) => chooseLooks(values, width, height, lights, chosen, { forced, scale: lightness });
  let looks = looksFor(new Map());
  if (!coreShows(new Set(Array.from(looks, (look) => planesOf[look])))) looks = looksFor(forcedExtremes(values, 0, lights.length - 1));
  if (dither === 'search') {
    // The search may move the black and clear pixels, but never leaves a
    // set of looks the core cannot show.
    const shows = (counts) => coreShows(new Set(planesOf.filter((_, look) => counts[look] > 0)));
    looks = searchHalftone(values, width, height, lights, looks, shows).looks;
  }
  return Array.from(looks, (look) => planesOf[look]);
}
