// A halftone found by search: the looks of every pixel changed, one move
// at a time, for as long as a move brings what the display shows nearer
// to the picture.
//
// The score is the picture quality bench's: what the display shows (each
// pixel the light of its look) and the picture as fitted, both in linear
// light, are blurred by a Gaussian of sigma 1 pixel (the eye does not see
// a halftone's single pixels at arm's length), turned into CIE L*, and
// compared as the root mean square of their difference. The search keeps
// the sum of the squared differences, the error; a move lowers it or is
// not made.
//
// The moves, each tried at every pixel:
// - the pixel takes another look;
// - the pixel and its right or lower neighbour swap looks;
// - the pixel becomes one look lighter while a 4-neighbour becomes one look
//   darker.
// A pixel's look reaches the blurred picture only within 3 pixels of it
// (the Gaussian's taps beyond 3 sigma are left out, as the bench leaves
// them out), so a move's change in the error is worked out over the 7x7
// pixels around it (7x8 for two neighbours), never over the whole picture.
// Sweeps run over the pixels in rows, each pixel taking its best move,
// until no move at any pixel lowers the error: the result is a local
// minimum, and never worse than where it started.
//
// The result depends only on its inputs, the same bits in every engine
// and under node: every number that decides a move comes from + - * /
// alone, in a fixed order, over tables this module makes the same way (L*
// as a table of its values, interpolated; the Gaussian's taps as numbers
// written here).
import { lightness } from './display_model.js';

// exp(-d^2 / 2) for d = 0, 1, 2 and 3.
const TAPS = [1, 0.6065306597126334, 0.1353352832366127, 0.011108996538242306];
const RADIUS = 3;
const SPAN = 2 * RADIUS + 1;

// L* of linear light from 0 to 1, at STEPS + 1 evenly spaced values, and
// the rise to the next: L* between two is interpolated along a straight
// line, within 0.0001 of the true L* (the curve bends most at the knee,
// where it is steepest).
const STEPS = 1 << 14;
const LIGHTNESS_AT = Float64Array.from({ length: STEPS + 2 }, (_, i) => lightness(Math.min(i, STEPS) / STEPS));
const LIGHTNESS_RISE = Float64Array.from({ length: STEPS + 1 }, (_, i) => LIGHTNESS_AT[i + 1] - LIGHTNESS_AT[i]);

// The search's L* of linear light y, 0 to 1.
export function tableLightness(y) {
  const at = y * STEPS;
  let i = Math.floor(at);
  if (i < 0) i = 0;
  else if (i > STEPS) i = STEPS;
  return LIGHTNESS_AT[i] + (at - i) * LIGHTNESS_RISE[i];
}

// For each of `length` output positions along an axis, the weight of each
// input 3 before it to 3 after it: the tap, over the sum of the taps that
// fall inside the picture (those outside are left out and the rest
// weighed up, as the bench's blur does). Zero outside.
function axisWeights(length) {
  const weights = new Float64Array(length * SPAN);
  for (let p = 0; p < length; ++p) {
    let total = 0;
    for (let d = -RADIUS; d <= RADIUS; ++d) if (p + d >= 0 && p + d < length) total += TAPS[Math.abs(d)];
    for (let d = -RADIUS; d <= RADIUS; ++d)
      if (p + d >= 0 && p + d < length) weights[p * SPAN + d + RADIUS] = TAPS[Math.abs(d)] / total;
  }
  return weights;
}

// One pass of the blur over `values` (width x height, rows top first):
// along the rows, or down the columns, `weights` those of that axis.
function blurPass(values, width, height, weights, downColumns) {
  const out = new Float64Array(width * height);
  const step = downColumns ? width : 1;
  for (let i = 0; i < out.length; ++i) {
    const p = downColumns ? Math.floor(i / width) : i % width;
    let sum = 0;
    for (let d = -RADIUS; d <= RADIUS; ++d) {
      const w = weights[p * SPAN + d + RADIUS];
      if (w !== 0) sum += w * values[i + d * step];
    }
    out[i] = sum;
  }
  return out;
}

// The picture blurred: along the rows, then down the columns.
function blurred(values, width, height, across, down) {
  return blurPass(blurPass(values, width, height, across, false), width, height, down, true);
}

// The error of `looks` (indices into `lights`) against `values`, from
// scratch: the sum of the squared differences in L* of the two blurred,
// and its root mean square, the score.
export function halftoneError(values, width, height, lights, looks) {
  const across = axisWeights(width);
  const down = axisWeights(height);
  const wanted = blurred(values, width, height, across, down);
  const shown = blurred(Array.from(looks, (look) => lights[look]), width, height, across, down);
  let sum = 0;
  for (let i = 0; i < wanted.length; ++i) {
    const d = tableLightness(shown[i]) - tableLightness(wanted[i]);
    sum += d * d;
  }
  return { sum, score: wanted.length === 0 ? 0 : Math.sqrt(sum / wanted.length) };
}

// A search under way: the looks, the blurred display, each pixel's L* to
// aim at and its difference from it now, and how many pixels have each
// look. `allowed(counts)` says whether a set of looks, by the count of
// pixels of each, may be offered: a move that would leave another set is
// not made.
export function startSearch(values, width, height, lights, start, allowed = () => true) {
  const across = axisWeights(width);
  const down = axisWeights(height);
  const looks = Uint8Array.from(start);
  const target = blurred(values, width, height, across, down).map(tableLightness);
  const shown = blurred(Array.from(looks, (look) => lights[look]), width, height, across, down);
  const difference = new Float64Array(width * height);
  for (let i = 0; i < difference.length; ++i) difference[i] = tableLightness(shown[i]) - target[i];
  const counts = new Int32Array(lights.length);
  for (const look of looks) counts[look] += 1;
  return { width, height, lights: Float64Array.from(lights), looks, target, shown, difference, counts, allowed, across, down };
}

// The error's change if the pixels `first` and, unless it is -1, `second`
// changed their light by `firstDelta` and `secondDelta`.
function errorChange(state, first, firstDelta, second, secondDelta) {
  const { width, height, across, down, shown, target, difference } = state;
  const x1 = first % width;
  const y1 = (first - x1) / width;
  let x2 = x1;
  let y2 = y1;
  if (second >= 0) {
    x2 = second % width;
    y2 = (second - x2) / width;
  }
  const left = Math.max(Math.min(x1, x2) - RADIUS, 0);
  const right = Math.min(Math.max(x1, x2) + RADIUS, width - 1);
  const top = Math.max(Math.min(y1, y2) - RADIUS, 0);
  const bottom = Math.min(Math.max(y1, y2) + RADIUS, height - 1);
  let change = 0;
  for (let y = top; y <= bottom; ++y) {
    const d1 = y1 - y;
    const w1y = d1 >= -RADIUS && d1 <= RADIUS ? down[y * SPAN + d1 + RADIUS] * firstDelta : 0;
    const d2 = y2 - y;
    const w2y = second >= 0 && d2 >= -RADIUS && d2 <= RADIUS ? down[y * SPAN + d2 + RADIUS] * secondDelta : 0;
    for (let x = left; x <= right; ++x) {
      const e1 = x1 - x;
      let delta = e1 >= -RADIUS && e1 <= RADIUS ? across[x * SPAN + e1 + RADIUS] * w1y : 0;
      const e2 = x2 - x;
      if (e2 >= -RADIUS && e2 <= RADIUS) delta += across[x * SPAN + e2 + RADIUS] * w2y;
      if (delta === 0) continue;
      const i = y * width + x;
      const now = difference[i];
      const then = tableLightness(shown[i] + delta) - target[i];
      change += then * then - now * now;
    }
  }
  return change;
}

// Whether the counts of looks after pixels change from `from` to `to`
// looks (two pairs at most) still make a set the search may offer. Only a
// look that runs out or first appears changes the set.
function keepsAllowed(state, changes) {
  const { counts } = state;
  let changed = false;
  for (const [, from, to] of changes) {
    counts[from] -= 1;
    counts[to] += 1;
  }
  for (const [, from, to] of changes) if (counts[from] === 0 || counts[to] === 1) changed = true;
  const allowed = !changed || state.allowed(counts);
  for (const [, from, to] of changes) {
    counts[from] += 1;
    counts[to] -= 1;
  }
  return allowed;
}

// Every move that starts at pixel i, each once over the whole picture:
// { changes: [[pixel, from, to], ...], change }, change the error's.
export function movesAt(state, i) {
  const { width, height, looks, lights } = state;
  const x = i % width;
  const y = (i - x) / width;
  const look = looks[i];
  const moves = [];
  const add = (changes) => {
    if (!keepsAllowed(state, changes)) return;
    const [[first, from1, to1], second] = changes;
    const change = second
      ? errorChange(state, first, lights[to1] - lights[from1], second[0], lights[second[2]] - lights[second[1]])
      : errorChange(state, first, lights[to1] - lights[from1], -1, 0);
    moves.push({ changes, change });
  };
  for (let other = 0; other < lights.length; ++other) if (other !== look) add([[i, look, other]]);
  const neighbours = [];
  if (x > 0) neighbours.push(i - 1);
  if (x + 1 < width) neighbours.push(i + 1);
  if (y > 0) neighbours.push(i - width);
  if (y + 1 < height) neighbours.push(i + width);
  for (const j of [i + 1, i + width]) {
    if (!neighbours.includes(j) || looks[j] === look) continue;
    add([[i, look, looks[j]], [j, looks[j], look]]);
  }
  // A look lighter here, a look darker there; for a neighbour a look
  // lighter than this pixel, that is their swap, offered above.
  if (look + 1 < lights.length) {
    for (const j of neighbours) if (looks[j] > 0 && looks[j] !== look + 1) add([[i, look, look + 1], [j, looks[j], looks[j] - 1]]);
  }
  return moves;
}

// Makes a move: its pixels take their new looks, and the blurred display
// and the differences around them follow.
export function applyMove(state, move) {
  const { width, height, looks, lights, counts, shown, target, difference, across, down } = state;
  for (const [pixel, from, to] of move.changes) {
    const delta = lights[to] - lights[from];
    looks[pixel] = to;
    counts[from] -= 1;
    counts[to] += 1;
    const px = pixel % width;
    const py = (pixel - px) / width;
    for (let y = Math.max(py - RADIUS, 0); y <= Math.min(py + RADIUS, height - 1); ++y) {
      const wy = down[y * SPAN + py - y + RADIUS] * delta;
      for (let x = Math.max(px - RADIUS, 0); x <= Math.min(px + RADIUS, width - 1); ++x) {
        const i = y * width + x;
        shown[i] += across[x * SPAN + px - x + RADIUS] * wy;
        difference[i] = tableLightness(shown[i]) - target[i];
      }
    }
  }
}

// A change smaller than this is no gain: it is within the rounding of the
// sums, and taking it could go round in circles.
const LEAST_GAIN = 1e-9;

// The best move at pixel i that lowers the error, or null.
function bestMoveAt(state, i) {
  let best = null;
  for (const move of movesAt(state, i)) if (move.change < -LEAST_GAIN && (!best || move.change < best.change)) best = move;
  return best;
}

// A move at a pixel changes the blurred display within 3 pixels of it, and
// with it the change of every move within 3 pixels of those: 7 pixels, 8
// for a move of two neighbours.
const REACH = 2 * RADIUS + 2;

// Searches from the looks `start` (indices into `lights`, darkest first,
// in linear light) for the looks nearest to `values` (the picture's
// linear luminance, width x height) by the score, until no move lowers
// it. Gives { looks, error, moves }: the looks found, the error's sum of
// squares and score at the start and at the end, and the moves made.
export function searchHalftone(values, width, height, lights, start, allowed) {
  const state = startSearch(values, width, height, lights, start, allowed);
  const before = halftoneError(values, width, height, lights, start);
  const waiting = new Uint8Array(width * height).fill(1);
  let pending = waiting.length;
  let moves = 0;
  while (pending > 0) {
    for (let i = 0; i < waiting.length; ++i) {
      if (!waiting[i]) continue;
      waiting[i] = 0;
      pending -= 1;
      const move = bestMoveAt(state, i);
      if (!move) continue;
      applyMove(state, move);
      moves += 1;
      for (const [pixel] of move.changes) {
        const px = pixel % width;
        const py = (pixel - px) / width;
        for (let y = Math.max(py - REACH, 0); y <= Math.min(py + REACH, height - 1); ++y) {
          for (let x = Math.max(px - REACH, 0); x <= Math.min(px + REACH, width - 1); ++x) {
            if (!waiting[y * width + x]) pending += 1;
            waiting[y * width + x] = 1;
          }
        }
      }
    }
  }
  const after = halftoneError(values, width, height, lights, state.looks);
  return { looks: state.looks, before, after, moves };
}
