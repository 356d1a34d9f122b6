// Plain words for a page image in one plane that shows almost nothing:
// fewer than 1 % of its pixels set, or fewer than 1 % clear. A logo or a
// diagram of light lines comes out blank at a threshold made for photos;
// the words say so, and name the threshold or the dither that shows more
// of the picture, found by making the page image with each and counting.
import { linearPicture } from './picture_tones.js';

export const FEWEST_SHOWN = 0.01;

const DITHER_NAMES = { 'floyd-steinberg': 'Floyd–Steinberg', atkinson: 'Atkinson', ordered: '4×4 ordered' };

// The share of pixels set, of one-plane looks (1 set, 0 clear).
export function setShare(black) {
  let set = 0;
  for (const pixel of black) set += pixel;
  return black.length === 0 ? 0 : set / black.length;
}

const shows = (share) => share >= FEWEST_SHOWN && share <= 1 - FEWEST_SHOWN;

// 0.0123 -> "1.2 %", 0.0004 -> "0.04 %", 0 -> "none".
function percent(share) {
  if (share === 0) return 'none';
  const value = share * 100;
  return `${value >= 10 ? Math.round(value) : value >= 1 ? value.toFixed(1) : Number(value.toPrecision(1))} %`;
}

// The encoded gray (0 to 255) of each pixel, as the threshold reads it:
// its luminance in linear light, encoded as sRGB.
function encodedGrays(rgb, width, height) {
  const values = linearPicture(rgb, width, height);
  return values.map((v) => {
    const e = v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055;
    return Math.min(255, Math.max(0, Math.round(255 * e)));
  });
}

// The threshold that best parts the picture's grays in two (Otsu's: the
// most variance between the grays below it and those at it and above),
// or null for a picture of one gray.
export function partingThreshold(grays) {
  const histogram = new Float64Array(256);
  for (const gray of grays) histogram[gray] += 1;
  const total = grays.length;
  let sum = 0;
  for (let g = 0; g < 256; ++g) sum += g * histogram[g];
  let below = 0;
  let belowSum = 0;
  let best = null;
  let bestSpread = 0;
  for (let threshold = 1; threshold < 256; ++threshold) {
    below += histogram[threshold - 1];
    belowSum += (threshold - 1) * histogram[threshold - 1];
    const above = total - below;
    if (below === 0 || above === 0) continue;
    const spread = below * above * (belowSum / below - (sum - belowSum) / above) ** 2;
    if (spread > bestSpread) {
      bestSpread = spread;
      best = threshold;
    }
  }
  return best;
}

// The words for a one-plane preparation whose looks are `black`, or null
// when it shows enough. `placed` is the placed picture, `settings` those
// it was made with (its dither resolved), and `toneBitmap` the prepare
// step's, which makes the page image with other settings to count them.
export function onePlaneNotice(black, placed, settings, toneBitmap) {
  const share = setShare(black);
  if (shows(share)) return null;
  const part = share === 0 ? 'none' : share === 1 ? 'all' : percent(share);
  const what = share < FEWEST_SHOWN ? `Almost nothing shows: ${part} of the page image's pixels are set`
    : `Almost everything is black: ${part} of the page image's pixels are set`;
  const helps = [];
  const tried = (change) => setShare(toneBitmap(placed, { ...settings, ...change }).planes);
  const threshold = partingThreshold(encodedGrays(invertedAsPrepared(placed.rgb, settings), placed.width, placed.height));
  if (threshold !== null && threshold !== settings.threshold) {
    const withThreshold = tried({ threshold });
    if (shows(withThreshold)) helps.push(`the threshold ${threshold} would set ${percent(withThreshold)}`);
  }
  for (const dither of Object.keys(DITHER_NAMES)) {
    if (dither === settings.dither) continue;
    const withDither = tried({ dither });
    if (shows(withDither)) {
      helps.push(`the ${DITHER_NAMES[dither]} dither would set ${percent(withDither)}`);
      break;
    }
  }
  if (helps.length === 0) return `${what}, and no threshold or dither shows more: the picture is of almost one tone.`;
  return `${what}. ${capitalized(helps.join(', or '))}.`;
}

const capitalized = (text) => text[0].toUpperCase() + text.slice(1);

// The picture's pixels as the prepare step reads them: inverted when asked.
function invertedAsPrepared(rgb, settings) {
  return settings.invert ? rgb.map((v) => 255 - v) : rgb;
}
