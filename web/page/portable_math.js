// Powers, logarithms and cube roots that give the same bits in every
// engine. JavaScript's + - * / and Math.sqrt are exactly rounded
// everywhere, but Math.pow, Math.log, Math.exp and Math.cbrt are only
// approximations, and engines differ in their last bits (Chromium and
// Firefox on about one input in twelve, WebKit on about half). A prepared
// picture must be the same bytes in every engine and under node, and a
// last bit can tip a pixel from one look to the next, so the prepare step
// computes these itself from + - * / alone, in a fixed order. They are
// within a few units of the last place of the true values.

const LN2 = 0.6931471805599453;
const SQRT_HALF = 0.7071067811865476;

// The natural logarithm of x > 0: x = m 2^e with m in [sqrt(1/2), sqrt(2)),
// found by exact halvings and doublings, then ln m = 2 atanh s, s = (m - 1)
// / (m + 1), |s| <= 0.172, by its series to s^23.
export function naturalLog(x) {
  if (!(x > 0)) return x === 0 ? -Infinity : NaN;
  if (x === Infinity) return Infinity;
  let m = x;
  let e = 0;
  while (m >= 2 * SQRT_HALF * 2) {
    m /= 16;
    e += 4;
  }
  while (m >= 2 * SQRT_HALF) {
    m /= 2;
    e += 1;
  }
  while (m < SQRT_HALF / 8) {
    m *= 16;
    e -= 4;
  }
  while (m < SQRT_HALF) {
    m *= 2;
    e -= 1;
  }
  const s = (m - 1) / (m + 1);
  const s2 = s * s;
  let series = 0;
  for (let k = 23; k >= 1; k -= 2) series = 1 / k + s2 * series;
  return 2 * s * series + e * LN2;
}

// e^t: t = k ln 2 + r with |r| <= ln 2 / 2, e^r by its series to r^17,
// then times 2^k by exact doublings or halvings.
export function naturalExp(t) {
  if (Number.isNaN(t)) return NaN;
  if (t > 709.8) return Infinity;
  if (t < -745.2) return 0;
  const k = Math.round(t / LN2);
  const r = t - k * LN2;
  let series = 1;
  for (let n = 17; n >= 1; --n) series = 1 + (r / n) * series;
  let result = series;
  // In two halves, so that no step leaves the range of doubles before the
  // last one.
  const half = k >> 1;
  for (const part of [half, k - half]) {
    let scale = 1;
    for (let i = 0; i < Math.abs(part); ++i) scale *= 2;
    result = part >= 0 ? result * scale : result / scale;
  }
  return result;
}

// base^exponent for base >= 0: exactly 1 for an exponent of 0 and the base
// itself for an exponent of 1, as the prepare step's defaults ask.
export function power(base, exponent) {
  if (exponent === 1) return base;
  if (exponent === 0) return 1;
  if (base === 0) return exponent > 0 ? 0 : Infinity;
  if (base === 1) return 1;
  return naturalExp(exponent * naturalLog(base));
}

// The cube root of y >= 0, by Newton's steps from above, which fall
// steadily to the root; the step that no longer falls ends them.
export function cubeRoot(y) {
  if (!(y > 0)) return y === 0 ? 0 : NaN;
  let x = y > 1 ? y : 1;
  for (;;) {
    const next = (2 * x + y / (x * x)) / 3;
    if (!(next < x)) return x;
    x = next;
  }
}
