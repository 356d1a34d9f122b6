// Pictures made larger or smaller by averaging areas in linear light: each
// pixel made is the mean of the light of the part of the source it covers.
// Light adds up and encoded values do not: a black pixel and three white
// ones made into one let through three quarters of the light (encoded 225),
// where the mean of their encoded values, 191, lets through 0.52 of it: a
// thin dark line comes out nearly twice as dark as it is. Transparency counts as light let through: each source
// pixel's light is weighed by its opacity (premultiplied) before it is
// added, so that a transparent pixel's colour, whatever it holds, adds
// nothing.
//
// Used twice: to keep a large picture at a megapixel when it is decoded
// (in bands of rows, the same arithmetic in every engine), and to place a picture
// onto the display's 102x64 (picture_preparation.js). Plain arithmetic,
// the same in every engine and under node.
import { LINEAR_OF_ENCODED, encodedByte } from './display_model.js';

// The source pixels that output cells 0 .. count - 1 of an axis cover,
// with the share of each: the cell [o, o + 1) of a rectangle that starts
// at `start` and is `length` cells long stands for [(o - start) * size /
// length, ...) of the source's `size` pixels. Cell o covers `counts[o]`
// pixels from `firsts[o]`, their shares in `shares` from `offsets[o]`,
// and `widths[o]` of the source in all; a cell outside the source covers
// none. So a whole-number enlargement gives each cell one source pixel,
// which it copies exactly.
export function footprints(count, start, length, size) {
  const firsts = new Int32Array(count);
  const counts = new Int32Array(count);
  const offsets = new Int32Array(count);
  const widths = new Float64Array(count);
  const shares = [];
  for (let o = 0; o < count; ++o) {
    const from = Math.max(0, ((o - start) * size) / length);
    const to = Math.min(size, ((o + 1 - start) * size) / length);
    offsets[o] = shares.length;
    if (!(to > from)) continue;
    firsts[o] = Math.floor(from);
    for (let i = firsts[o]; i < to; ++i) shares.push(Math.min(i + 1, to) - Math.max(i, from));
    counts[o] = shares.length - offsets[o];
    widths[o] = to - from;
  }
  return { firsts, counts, offsets, widths, shares: Float64Array.from(shares) };
}

// Each opacity, 0 to 255, as a share of the light let through.
const OPACITY = Float64Array.from({ length: 256 }, (_, a) => a / 255);

// The light under every output cell of `columns` (footprints), of source
// row `j` of `tile` ({ x, y, width, data (RGBA) }, the
// source pixels from (x, y)): into `line`, for each cell, its red, green
// and blue light times opacity (premultiplied) and its opacity, each
// weighed by the share of the pixel covered.
function addRow(tile, j, columns, line) {
  const { data } = tile;
  const { firsts, counts, offsets, shares } = columns;
  const row = (j - tile.y) * tile.width - tile.x;
  let out = 0;
  for (let c = 0; c < firsts.length; ++c, out += 4) {
    let red = 0, green = 0, blue = 0, opacity = 0;
    let at = 4 * (row + firsts[c]);
    for (let k = offsets[c], last = k + counts[c]; k < last; ++k, at += 4) {
      const alpha = data[at + 3];
      const share = shares[k];
      // Most pixels are opaque, and their light needs no weighing.
      const weight = alpha === 255 ? share : OPACITY[alpha] * share;
      red += LINEAR_OF_ENCODED[data[at]] * weight;
      green += LINEAR_OF_ENCODED[data[at + 1]] * weight;
      blue += LINEAR_OF_ENCODED[data[at + 2]] * weight;
      opacity += weight;
    }
    line[out] = red;
    line[out + 1] = green;
    line[out + 2] = blue;
    line[out + 3] = opacity;
  }
}

// The light under each output pixel of rows top .. bottom - 1 of `rows`
// (footprints), across the cells of `columns`: for each row, `emit(y,
// sums)` is given, for each cell, its red, green and blue (premultiplied)
// and opacity, each summed over the source pixels it covers times the
// share covered (`sums`, 4 a cell, is used again for the next row). Each
// source row is added up across once, then into every output row it lies
// under; rows of no source give nothing.
function rowSums(tile, columns, rows, top, bottom, emit) {
  const across = columns.firsts.length;
  const sums = new Float64Array(across * 4);
  const line = new Float64Array(across * 4);
  let lineRow = -1;
  for (let y = top; y < bottom; ++y) {
    sums.fill(0);
    for (let k = 0; k < rows.counts[y]; ++k) {
      const j = rows.firsts[y] + k;
      const share = rows.shares[rows.offsets[y] + k];
      if (j !== lineRow) {
        addRow(tile, j, columns, line);
        lineRow = j;
      }
      for (let i = 0; i < sums.length; ++i) sums[i] += line[i] * share;
    }
    emit(y, sums);
  }
}

// ------------------------------------------------------------ placing

// The picture resampled onto width x height, RGB: the picture covers the
// whole-pixel rectangle `rect` (beyond the edges when it is larger), and
// every pixel is its mean over `background` (0 black or 255 white) where
// it is transparent or absent.
export function resampled(picture, { width, height, rect }, background) {
  const columns = footprints(width, rect.x, rect.w, picture.width);
  const rows = footprints(height, rect.y, rect.h, picture.height);
  const behind = LINEAR_OF_ENCODED[background];
  const rgb = new Uint8Array(width * height * 3).fill(background);
  rowSums({ x: 0, y: 0, width: picture.width, data: picture.data }, columns, rows, 0, height, (y, sums) => {
    for (let x = 0; x < width; ++x) {
      const area = columns.widths[x] * rows.widths[y];
      if (area === 0) continue;
      const at = 4 * x;
      const uncovered = behind * (area - sums[at + 3]);
      const out = 3 * (y * width + x);
      for (let k = 0; k < 3; ++k) rgb[out + k] = encodedByte((sums[at + k] + uncovered) / area);
    }
  });
  return rgb;
}

// ----------------------------------------------------------- reducing

// The size a picture of `natural` size is kept at to hold at most about
// `most` pixels, its sides in the same proportion, or null when it is
// kept whole.
export function reducedSize(natural, most) {
  const scale = Math.sqrt(most / (natural.width * natural.height));
  if (scale >= 1) return null;
  return { width: Math.max(1, Math.round(natural.width * scale)), height: Math.max(1, Math.round(natural.height * scale)) };
}

// Output cells first .. end - 1 of `cells` (footprints) cut into runs
// whose source spans are at most about `side` pixels: [{ first, end,
// from, to }], cells first .. end - 1 reading source pixels from .. to - 1.
function runsOf(cells, side, first = 0, last = cells.firsts.length) {
  const { firsts, counts } = cells;
  const runs = [];
  while (first < last) {
    const from = firsts[first];
    let end = first + 1;
    while (end < last && firsts[end] + counts[end] - from <= side) ++end;
    runs.push({ first, end, from, to: firsts[end - 1] + counts[end - 1] });
    first = end;
  }
  return runs;
}

// The source pixels a reduction reads at once, at most about this many:
// rows of the picture at its full width, 4 bytes a pixel while they are
// added up.
export const MOST_READ_PIXELS = 1 << 20;

// The rows of a reduction of a picture of `natural` size to `size`, cut
// into `count` bands of about as many rows each, for as many Workers:
// [{ first, end, from, to }], output rows first .. end - 1 made of source
// rows from .. to - 1. A band gives every output row in it all of its
// source, so the bands may be made in any order, anywhere, and together
// give what one band of all the rows gives.
export function reductionBands(natural, size, count) {
  const rows = footprints(size.height, 0, size.height, natural.height);
  const bands = [];
  const parts = Math.max(1, Math.min(count, size.height));
  for (let k = 0; k < parts; ++k) {
    const first = Math.floor((k * size.height) / parts);
    const end = Math.floor(((k + 1) * size.height) / parts);
    bands.push({ first, end, from: rows.firsts[first], to: rows.firsts[end - 1] + rows.counts[end - 1] });
  }
  return bands;
}

// Output rows band.first .. band.end - 1 of the reduction of a picture of
// `natural` size to `size` ({ width, height }), as RGBA: each output
// pixel's light unpremultiplied and encoded, its opacity the mean.
// `readRows(from, to)` gives the RGBA of source rows from .. to - 1 at the
// picture's full width; it is asked for at most about `most` pixels at a
// time, so that the whole picture at full size is never needed at once.
export function reducedRows(natural, size, band, readRows, most = MOST_READ_PIXELS) {
  const columns = footprints(size.width, 0, size.width, natural.width);
  const rows = footprints(size.height, 0, size.height, natural.height);
  const data = new Uint8ClampedArray(size.width * (band.end - band.first) * 4);
  const side = Math.max(1, Math.floor(most / natural.width));
  for (const run of runsOf(rows, side, band.first, band.end)) {
    const source = { x: 0, y: run.from, width: natural.width, data: readRows(run.from, run.to) };
    rowSums(source, columns, rows, run.first, run.end, (y, sums) => {
      let out = 4 * size.width * (y - band.first);
      for (let x = 0, at = 0; x < size.width; ++x, at += 4, out += 4) {
        const opacity = sums[at + 3];
        if (opacity > 0) for (let k = 0; k < 3; ++k) data[out + k] = encodedByte(sums[at + k] / opacity);
        data[out + 3] = Math.round((255 * opacity) / (columns.widths[x] * rows.widths[y]));
      }
    });
  }
  return data;
}

// The part (x, y, width, height) of an RGBA picture, as its own RGBA.
export function partOf(picture, { x, y, width, height }) {
  const part = new Uint8ClampedArray(width * height * 4);
  for (let row = 0; row < height; ++row) {
    const from = 4 * ((y + row) * picture.width + x);
    part.set(picture.data.subarray(from, from + 4 * width), 4 * row * width);
  }
  return part;
}

// The rows from .. to - 1 of an RGBA picture in memory, as their own RGBA.
export const rowsOf = (picture, from, to) => picture.data.subarray(4 * from * picture.width, 4 * to * picture.width);

// An RGBA picture in memory reduced to at most about `most` pixels, as the
// page reduces a decoded one, in `bands` (reductionBands) read `read`
// pixels at a time: { width, height, data }, or the picture itself when it
// is kept whole.
export function reducedPicture(picture, most, { bands = 1, read = MOST_READ_PIXELS } = {}) {
  const size = reducedSize(picture, most);
  if (!size) return picture;
  const data = new Uint8ClampedArray(size.width * size.height * 4);
  for (const band of reductionBands(picture, size, bands)) {
    const rows = reducedRows(picture, size, band, (from, to) => rowsOf(picture, from, to), read);
    data.set(rows, 4 * size.width * band.first);
  }
  return { width: size.width, height: size.height, data };
}
