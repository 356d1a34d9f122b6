// A decoded picture as the page keeps it: whole, or reduced to about a
// megapixel by the page's own averaging in linear light
// (area_averaging.js), with its four corners at full size for "as is";
// its colour profile applied (colour_profiles.js). The pixels' pass runs
// in the page's Workers (worker_pool.js), a few bands of rows for each:
// the page's own thread only cuts the picture into bands and joins what
// comes back.
//
// A picture comes as something the browser draws (an ImageBitmap, a
// VideoFrame, a canvas or an image element), drawn at 1:1 so that no
// engine smooths or scales it its own way, or as RGBA pixels in memory
// ({ width, data }, `width` the stride of its rows).
import { partOf, reducedPicture, reducedRows, reducedSize, reductionBands } from './area_averaging.js';
import { applyConversion } from './colour_profiles.js';
import { CORNER, DEFAULT_SETTINGS, prepare } from './picture_preparation.js';
import { nextTask } from './page_turns.js';
import { pagePool } from './worker_pool.js';

// The corners kept of a picture of `natural` size: [name, { x, y, width, height }].
export function cornerRects(natural) {
  const width = Math.min(natural.width, CORNER);
  const height = Math.min(natural.height, CORNER);
  const right = natural.width - width;
  const bottom = natural.height - height;
  return [['top-left', 0, 0], ['top-right', right, 0], ['bottom-left', 0, bottom], ['bottom-right', right, bottom]]
    .map(([name, x, y]) => [name, { x, y, width, height }]);
}

// ------------------------------------------------- the Workers' side

// A picture in memory ({ width, height, data }) as the page keeps it, in
// a copy of its own: whole, or reduced to about `most` pixels with its
// corners at full size.
export function keptPixels(picture, most) {
  const natural = { width: picture.width, height: picture.height };
  const reduced = reducedPicture(picture, most);
  if (reduced === picture) return { width: natural.width, height: natural.height, data: picture.data.slice(), natural, corners: null };
  const corners = cornerRects(natural).map(([name, rect]) =>
    [name, { width: rect.width, height: rect.height, data: partOf(picture, rect) }]);
  return { ...reduced, natural, corners: Object.fromEntries(corners) };
}

// A reader of a part of a picture handed to a Worker, of { width, height }:
// its { pixels } in memory, or its { bitmap } (an ImageBitmap or a
// VideoFrame of the part alone) drawn at 1:1 on a canvas of its own, and
// closed once drawn. `rows(from, to)` gives the RGBA of its rows from ..
// to - 1.
function partReader(part) {
  if (part.pixels) return { rows: (from, to) => part.pixels.subarray(4 * from * part.width, 4 * to * part.width) };
  const { bitmap, width, height } = part;
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0, width, height, 0, 0, width, height);
  // Read at once, so that the drawing is done before the bitmap is
  // closed: WebKit may put a drawing off.
  context.getImageData(0, 0, 1, 1);
  bitmap.close();
  return { rows: (from, to) => context.getImageData(0, from, width, to - from).data };
}

// The jobs (worker_jobs.js):
//   'keep-rows' { part, natural, size, band, conversion } -> RGBA of the
//     reduction's output rows band.first .. band.end - 1, `part` holding
//     source rows band.from .. band.to - 1 at the picture's full width,
//     in sRGB.
//   'keep-whole' { part, conversion } -> the part's RGBA, in sRGB.
export const keepingJobs = {
  'keep-rows': ({ part, natural, size, band, conversion }) => {
    const reader = partReader(part);
    return reducedRows(natural, size, band, (from, to) => {
      const read = reader.rows(from - band.from, to - band.from);
      applyConversion(conversion, read);
      return read;
    });
  },
  'keep-whole': ({ part, conversion }) => {
    const rows = partReader(part).rows(0, part.height);
    applyConversion(conversion, rows);
    return rows;
  },
};

// ------------------------------------------------- the page's side

// The bands a reduction is cut into for each Worker: the Workers start on
// the first bands while the later ones are still being cut, and a Worker
// that is done takes the next, so that they end at about the same time.
export const BANDS_PER_WORKER = 2;

// The longest the page's thread cuts bands in one task, about: well under
// the 50 ms after which a task keeps the page from answering.
const CUTTING_MS = 30;

// The part `rect` of `source`, as a Worker takes it: { part, transfer }.
// Pixels in memory are copied; a picture the browser draws (an
// ImageBitmap, a VideoFrame, a canvas or an image element) is drawn at
// 1:1 on a canvas of the part's size here, whose pixels go to the Worker
// as an ImageBitmap of their own. Drawing there the whole picture's
// bitmap would cost, in WebKit, a copy of the whole picture for every part
// drawn, and Workers drawing at once parts that share one picture's
// pixels crash its web process.
function partOfSource(source, rect) {
  if (source.data) {
    const pixels = partOf(source, rect);
    return { part: { pixels, width: rect.width, height: rect.height }, transfer: [pixels.buffer] };
  }
  const canvas = new OffscreenCanvas(rect.width, rect.height);
  canvas.getContext('2d', { willReadFrequently: true })
    .drawImage(source, rect.x, rect.y, rect.width, rect.height, 0, 0, rect.width, rect.height);
  const bitmap = canvas.transferToImageBitmap();
  return { part: { bitmap, width: rect.width, height: rect.height }, transfer: [bitmap] };
}

// { width, height, data (RGBA), natural, corners } of the top-left
// `natural` part of `source`, kept at about `most` pixels at the most, in
// sRGB (the file's colour `conversion` applied); `corners` null when it is
// kept whole. `source` is only drawn or copied from here, and is the
// caller's to close once this is done. The bands are cut in tasks of at
// most about CUTTING_MS, each handed to the Workers at once, so that the
// page's thread is never held for long and the Workers start on the
// first band while the rest are cut.
export async function keptPicture(source, natural, most, conversion, pool = pagePool()) {
  const size = reducedSize(natural, most);
  if (!size) {
    const { part, transfer } = partOfSource(source, { x: 0, y: 0, ...natural });
    const data = await pool.run('keep-whole', { part, conversion }, { transfer });
    return { width: natural.width, height: natural.height, data, natural, corners: null };
  }
  const bands = reductionBands(natural, size, BANDS_PER_WORKER * pool.size);
  const made = [];
  let taskStarted = performance.now();
  let lastCut = 0;
  for (const band of bands) {
    // A Worker starts on a band as soon as it is cut: the page's thread
    // lets the page have a turn only before a cut that could take its
    // task past CUTTING_MS.
    if (performance.now() - taskStarted + lastCut > CUTTING_MS) {
      await nextTask();
      taskStarted = performance.now();
    }
    const cutting = performance.now();
    const { part, transfer } = partOfSource(source, { x: 0, y: band.from, width: natural.width, height: band.to - band.from });
    made.push(pool.run('keep-rows', { part, natural, size, band, conversion }, { transfer }));
    lastCut = performance.now() - cutting;
  }
  const corners = cornerRects(natural).map(([name, rect]) => {
    const { part, transfer } = partOfSource(source, rect);
    return pool.run('keep-whole', { part, conversion }, { transfer })
      .then((data) => [name, { width: rect.width, height: rect.height, data }]);
  });
  const rows = await Promise.all(made);
  const data = new Uint8ClampedArray(size.width * size.height * 4);
  bands.forEach((band, k) => data.set(rows[k], 4 * size.width * band.first));
  return { width: size.width, height: size.height, data, natural, corners: Object.fromEntries(await Promise.all(corners)) };
}

// What the first picture given would wait for is done beforehand, in
// idle time: the Workers are started, each runs a few reductions of
// opaque and clear pixels, so that the reduction's loops are compiled
// there, and a picture is placed and made into a BMP a few times on the
// page's own thread.
export async function warmUpPictureWork(pool = pagePool()) {
  pool.start();
  const side = 256;
  const natural = { width: side, height: side };
  const pixels = new Uint8ClampedArray(side * side * 4);
  for (let i = 0; i < pixels.length; i += 4) pixels.set([i & 255, (i >> 8) & 255, 200, (i >> 12) & 1 ? 255 : i & 255], i);
  const size = { width: side / 4, height: side / 4 };
  const band = { first: 0, end: side / 4, from: 0, to: side };
  await Promise.all(Array.from({ length: 8 * pool.size }, () =>
    pool.run('keep-rows', { part: { pixels: pixels.slice(), width: side, height: side }, natural, size, band, conversion: null })));
  for (let round = 0; round < 3; ++round) prepare({ ...natural, data: pixels }, DEFAULT_SETTINGS);
}
