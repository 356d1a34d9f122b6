// Plain words for a page image in one plane that shows almost nothing:
// fewer than 1 % of its pixels set, or fewer than 1 % clear. A logo or a
// diagram of light lines comes out blank at a threshold made for photos;
// the words say so, and name the threshold or the dither that shows more
// of the picture, found by making the page image with each and counting.
// They say that nothing shows more only once every dither has been tried
// at the threshold where its page image first sets 1 % of the pixels.
import { encodedByte } from './display_model.js';
import { DITHERS, SEARCH_START, linearPicture } from './picture_tones.js';

export const FEWEST_SHOWN = 0.01;

export const DITHER_NAMES = {
  'floyd-steinberg': 'Floyd–Steinberg', atkinson: 'Atkinson', ordered: '4×4 ordered', 'sierra-lite': 'Sierra Lite',
};

// The dithers the words may name: the search is left out, being no dither
// of its own but a refinement of one, and too slow to try at every
// threshold on the page's own thread. Where the search is in use, its
// shares are counted on the diffusion it starts from, whose light it keeps.
const TRIED_DITHERS = DITHERS.filter((dither) => dither !== 'search');
const countedWith = (dither) => (dither === 'search' ? SEARCH_START : dither);

// "the threshold 201", and the dither with it when it is not the one in use.
function thresholdWords(threshold, dither, settings) {
  if (dither === settings.dither) return `the threshold ${threshold}`;
  return `the threshold ${threshold} with ${dither === 'none' ? 'no dither' : `the ${DITHER_NAMES[dither]} dither`}`;
}

// "the Atkinson dither", or with none the threshold on its own.
const ditherWords = (dither) => (dither === 'none' ? 'the threshold alone, without a dither,' : `the ${DITHER_NAMES[dither]} dither`);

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
  return linearPicture(rgb, width, height).map(encodedByte);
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

// The smallest threshold at which the page image with `dither` sets at
// least 1 % of the pixels, by halving: a higher threshold makes every
// tone darker, so the share set grows with it (by pixel without a dither
// and with the ordered one; error diffusion keeps the light of the whole,
// which darkens alike). Null when even 255 sets less. At 0 nothing is set.
function firstThresholdSetting(share, dither) {
  let low = 0;
  let high = 255;
  if (share(high, dither) < FEWEST_SHOWN) return null;
  while (high - low > 1) {
    const middle = (low + high) >> 1;
    if (share(middle, dither) >= FEWEST_SHOWN) high = middle;
    else low = middle;
  }
  return high;
}

// What would show more, in words, of the settings tried by `share`
// (threshold, dither): a threshold, the one that best parts the grays
// first, with the dither in use or another; and another dither at the
// threshold in use.
function whatHelps(share, parting, settings) {
  const dithers = [settings.dither, ...TRIED_DITHERS.filter((dither) => dither !== settings.dither)];
  const helps = [];
  const candidates = parting === null ? [] : dithers.map((dither) => [parting, dither]);
  const at = candidates.find(([threshold, dither]) =>
    !(threshold === settings.threshold && dither === settings.dither) && shows(share(threshold, dither)));
  if (at) helps.push(`${thresholdWords(...at, settings)} would set ${percent(share(...at))}`);
  const dither = dithers.slice(1).find((other) => shows(share(settings.threshold, other)));
  if (dither) helps.push(`${ditherWords(dither)} would set ${percent(share(settings.threshold, dither))}`);
  if (helps.length > 0) return helps;
  for (const other of dithers) {
    const threshold = firstThresholdSetting(share, other);
    if (threshold !== null && shows(share(threshold, other)))
      return [`${thresholdWords(threshold, other, settings)} would set ${percent(share(threshold, other))}`];
  }
  return [];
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
  const counted = new Map();
  const shareWith = (threshold, dither) => {
    const key = `${threshold} ${dither}`;
    if (!counted.has(key))
      counted.set(key, setShare(toneBitmap(placed, { ...settings, threshold, dither: countedWith(dither) }).planes));
    return counted.get(key);
  };
  const parting = partingThreshold(encodedGrays(invertedAsPrepared(placed.rgb, settings), placed.width, placed.height));
  const helps = whatHelps(shareWith, parting, settings);
  if (helps.length === 0) return `${what}, and no threshold or dither shows more: the picture is of almost one tone.`;
  return `${what}. ${capitalized(helps.join(', or '))}.`;
}

const capitalized = (text) => text[0].toUpperCase() + text.slice(1);

// The picture's pixels as the prepare step reads them: inverted when asked.
function invertedAsPrepared(rgb, settings) {
  return settings.invert ? rgb.map((v) => 255 - v) : rgb;
}
