// A picture's colour profile applied to its decoded pixels, the same way
// in every engine. The page hands the browsers a picture without its
// profile (picture_structure.js), so that each decodes the values as they
// are stored, then turns them into sRGB here: engines differ in which
// profiles they apply, and how.
//
// Applied: ICC profiles of RGB made of a matrix and tone curves, the
// profiles cameras, phones and image editors embed (sRGB, Display P3,
// Adobe RGB, ProPhoto), gray profiles of one tone curve, and a PNG's
// gamma. Others (CMYK, and profiles of lookup tables alone) are left out,
// and the stored values are taken as sRGB, as a picture with no profile.
import { ascii, be16, be32 } from './byte_reading.js';
import { encodedByte } from './display_model.js';

const s15Fixed16 = (b, at) => (be32(b, at) | 0) / 65536;

// From XYZ relative to D50, the connection space of ICC profiles, to
// linear sRGB: the inverse of sRGB's primaries adapted to D50 (Bradford).
const XYZ_D50_TO_SRGB = [
  [3.1338561, -1.6168667, -0.4906146],
  [-0.9787684, 1.9161415, 0.033454],
  [0.0719453, -0.2289914, 1.4052427],
];

// ------------------------------------------------------------- curves

// A tone curve of an ICC profile, from the stored value (0 to 1) to
// linear light, or null when the curve is of no type read here.
function toneCurve(bytes, at) {
  const type = ascii(bytes, at, 4);
  if (type === 'curv') {
    const count = be32(bytes, at + 8);
    if (count === 0) return (x) => x;
    if (count === 1) {
      const gamma = be16(bytes, at + 12) / 256;
      return (x) => x ** gamma;
    }
    const table = [];
    for (let i = 0; i < count; ++i) table.push(be16(bytes, at + 12 + 2 * i) / 65535);
    // Between the table's entries, linearly.
    return (x) => {
      const place = x * (count - 1);
      const below = Math.min(count - 2, Math.floor(place));
      return table[below] + (table[below + 1] - table[below]) * (place - below);
    };
  }
  if (type === 'para') {
    const kind = be16(bytes, at + 8);
    const counts = [1, 3, 4, 5, 7];
    if (kind >= counts.length) return null;
    const [g, a = 1, b = 0, c = 0, d = 0, e = 0, f = 0] = Array.from({ length: counts[kind] }, (_, i) =>
      s15Fixed16(bytes, at + 12 + 4 * i));
    const power = (x) => (a * x + b > 0 ? (a * x + b) ** g : 0);
    switch (kind) {
      case 0:
        return (x) => x ** g;
      case 1:
        return (x) => (x >= -b / a ? power(x) : 0);
      case 2:
        return (x) => (x >= -b / a ? power(x) + c : c);
      case 3:
        return (x) => (x >= d ? power(x) : c * x);
      default:
        return (x) => (x >= d ? power(x) + e : c * x + f);
    }
  }
  return null;
}

// The curve's value for each stored 8-bit value.
function curveTable(curve) {
  return Float64Array.from({ length: 256 }, (_, v) => Math.min(1, Math.max(0, curve(v / 255))));
}

// ------------------------------------------------------------ profiles

function tagsOf(bytes) {
  const tags = new Map();
  if (bytes.length < 132) return tags;
  const count = be32(bytes, 128);
  for (let i = 0; i < count && 132 + 12 * (i + 1) <= bytes.length; ++i) {
    const entry = 132 + 12 * i;
    const offset = be32(bytes, entry + 4);
    const size = be32(bytes, entry + 8);
    if (offset + size <= bytes.length && size >= 12) tags.set(ascii(bytes, entry, 4), offset);
  }
  return tags;
}

function xyzOf(bytes, at) {
  if (ascii(bytes, at, 4) !== 'XYZ ') return null;
  return [s15Fixed16(bytes, at + 8), s15Fixed16(bytes, at + 12), s15Fixed16(bytes, at + 16)];
}

// How a profile turns stored values into sRGB: { kind: 'rgb', curves,
// toSrgb } or { kind: 'gray', curve }, or null for a profile left out.
export function profileConversion(bytes) {
  if (!bytes || bytes.length < 132 || ascii(bytes, 36, 4) !== 'acsp') return null;
  const space = ascii(bytes, 16, 4);
  const connection = ascii(bytes, 20, 4);
  const tags = tagsOf(bytes);
  if (space === 'GRAY' && tags.has('kTRC')) {
    const curve = toneCurve(bytes, tags.get('kTRC'));
    return curve ? { kind: 'gray', curve: curveTable(curve) } : null;
  }
  if (space !== 'RGB ' || connection !== 'XYZ ') return null;
  const names = ['r', 'g', 'b'];
  if (!names.every((c) => tags.has(`${c}XYZ`) && tags.has(`${c}TRC`))) return null;
  const columns = names.map((c) => xyzOf(bytes, tags.get(`${c}XYZ`)));
  const curves = names.map((c) => toneCurve(bytes, tags.get(`${c}TRC`)));
  if (columns.includes(null) || curves.includes(null)) return null;
  // Linear RGB of the profile -> XYZ (its columns are the primaries) -> linear sRGB.
  const toSrgb = XYZ_D50_TO_SRGB.map((row) =>
    [0, 1, 2].map((j) => row[0] * columns[j][0] + row[1] * columns[j][1] + row[2] * columns[j][2]));
  return { kind: 'rgb', curves: curves.map(curveTable), toSrgb };
}

// A PNG's gamma as a conversion: stored = linear^gamma, primaries sRGB's.
export function gammaConversion(gamma) {
  if (!(gamma > 0)) return null;
  const curve = curveTable((x) => x ** (1 / gamma));
  return { kind: 'rgb', curves: [curve, curve, curve], toSrgb: [[1, 0, 0], [0, 1, 0], [0, 0, 1]] };
}

// Applies the conversion to RGBA pixels in place; alpha stays.
export function applyConversion(conversion, data) {
  if (!conversion) return;
  if (conversion.kind === 'gray') {
    const shade = Uint8Array.from(conversion.curve, (linear) => encodedByte(linear));
    for (let i = 0; i < data.length; i += 4) {
      // A gray picture is decoded with red, green and blue alike.
      const value = shade[data[i]];
      data[i] = data[i + 1] = data[i + 2] = value;
    }
    return;
  }
  const [red, green, blue] = conversion.curves;
  const m = conversion.toSrgb;
  for (let i = 0; i < data.length; i += 4) {
    const r = red[data[i]];
    const g = green[data[i + 1]];
    const b = blue[data[i + 2]];
    data[i] = encodedByte(m[0][0] * r + m[0][1] * g + m[0][2] * b);
    data[i + 1] = encodedByte(m[1][0] * r + m[1][1] * g + m[1][2] * b);
    data[i + 2] = encodedByte(m[2][0] * r + m[2][1] * g + m[2][2] * b);
  }
}
