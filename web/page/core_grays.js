// The grays of a prepared eight-tone BMP, chosen so that the core sets
// every pixel in exactly the planes the prepare step chose for it.
//
// The core weighs each pixel into an integer luminance y and takes the
// window's own range: its darkest gray gets level 7 (eight planes), and
// each (range & 0xFF) >> 3 steps of luminance above it one level less, so
// that its lightest gray always ends at level 0 or below (clear). A level
// L from 1 to 7 sets L + 1 planes. A window whose grays lie fewer than 8
// steps apart has no step of its own and takes the fixed scale, level
// 7 - y div 31, instead.
//
// So the grays are these:
// - a window with both black and clear pixels holds black (0) and white
//   (255): the step is 31, and n planes (level n - 1) take a luminance
//   from 31 (8 - n) to 31 (8 - n) + 30, of which the lightest is used,
//   the nearest to what the display shows;
// - a window of one look holds that same gray, which the fixed scale
//   reads alike;
// - a window of two looks of neighbouring levels holds the two grays that
//   meet at the boundary between those levels, 1 apart, on the fixed scale.
// Other sets of looks cannot be shown as asked; the prepare step never
// gives one (picture_tones.js forces a black and a clear pixel instead).
import { EIGHT_TONE_PLANES, coreShows } from './picture_tones.js';

// The converter's own gray of a colour: BT.601, each product rounded on its
// own, red plus green, then blue, truncated.
export function coreLuminance(r, g, b) {
  return Math.trunc(0.299 * r + 0.587 * g + 0.114 * b);
}

// For every luminance 0 to 255, the colour nearest to gray that the
// converter weighs to it: the gray k, k, k where one does, else a gray
// with one component a step off. (No gray weighs to 61, for one: 61, 61,
// 61 gives 60 and 62, 62, 62 gives 62; 61, 61, 62 gives 61.)
const COLOUR_OF_LUMINANCE = (() => {
  const steps = [[0, 0, 0], [0, 0, 1], [1, 0, 0], [0, 1, 0], [0, 0, -1], [-1, 0, 0], [0, -1, 0]];
  const colours = new Array(256);
  for (const [dr, dg, db] of steps) {
    for (let k = 0; k < 256; ++k) {
      const colour = [k + dr, k + dg, k + db];
      if (colour.some((c) => c < 0 || c > 255)) continue;
      const y = coreLuminance(...colour);
      if (!colours[y]) colours[y] = colour;
    }
  }
  return colours;
})();

export function colourOfLuminance(y) {
  return COLOUR_OF_LUMINANCE[y];
}

// The luminance of n planes where the window runs from black to white.
function fullRangeLuminance(planes) {
  if (planes === 0) return 255;
  if (planes === 8) return 0;
  return 31 * (9 - planes) - 1;
}

// The luminance of every pixel, by the planes it is to be set in.
export function coreLuminances(planes) {
  const used = new Set(planes);
  if (!coreShows(used)) throw new RangeError(`the core cannot show the looks ${[...used].sort()} together`);
  const lumaOf = new Map([...used].map((n) => [n, fullRangeLuminance(n)]));
  if (used.size === 2 && !(used.has(0) && used.has(8))) {
    // Neighbouring levels: the darker look at the top of its range, the
    // lighter one step above it, at the bottom of its own.
    const [darker, lighter] = [...used].sort((a, b) => EIGHT_TONE_PLANES.indexOf(b) - EIGHT_TONE_PLANES.indexOf(a));
    const top = 31 * (9 - darker) - 1;
    lumaOf.set(darker, top);
    lumaOf.set(lighter, top + 1);
  }
  return planes.map((n) => lumaOf.get(n));
}

// The BMP's colours, RGB, by the planes every pixel is to be set in.
export function coreColours(planes) {
  const luminances = coreLuminances(planes);
  const rgb = new Uint8Array(3 * planes.length);
  for (let i = 0; i < planes.length; ++i) rgb.set(COLOUR_OF_LUMINANCE[luminances[i]], 3 * i);
  return rgb;
}
