// A decoded picture as the page keeps it: whole, or reduced to about a
// megapixel by the page's own averaging in linear light
// (area_averaging.js), with its four corners at full size for "as is";
// its colour profile applied (colour_profiles.js). The pixels' pass runs
// in the page's Workers (worker_pool.js), a band of rows in each: the
// page's own thread only cuts the picture into bands and joins what comes
// back.
//
// A picture comes as something the browser draws (an ImageBitmap, a
// VideoFrame, a canvas or an image element), drawn at 1:1 so that no
// engine smooths or scales it its own way, or as RGBA pixels in memory
// ({ width, data }, `width` the stride of its rows).
import { partOf, reducedPicture, reducedRows, reducedSize, reductionBands } from './area_averaging.js';
import { applyConversion } from './colour_profiles.js';
import { CORNER, DEFAULT_SETTINGS, prepare } from './picture_preparation.js';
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

// (from, to) => the RGBA of rows from .. to - 1 of a part of a picture
// handed to a Worker, of { width, height }: its { pixels } in memory, or
// the part of its { bitmap } (an ImageBitmap or a VideoFrame) from (x, y)
// drawn at 1:1 on a canvas of its own.
function rowReader(part) {
  if (part.pixels) return (from, to) => part.pixels.subarray(4 * from * part.width, 4 * to * part.width);
  const { bitmap, x = 0, y = 0, width, height } = part;
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, x, y, width, height, 0, 0, width, height);
  bitmap.close();
  return (from, to) => context.getImageData(0, from, part.width, to - from).data;
}

// The jobs (worker_jobs.js):
//   'keep-rows' { part, natural, size, band, conversion } -> RGBA of the
//     reduction's output rows band.first .. band.end - 1, `part` holding
//     source rows band.from .. band.to - 1 at the picture's full width;
//   'keep-whole' { part, conversion } -> the part's RGBA, in sRGB;
//   'cut' { source, rects } -> { source, parts }: an ImageBitmap of each
//     { x, y, width, height } of `source` (an ImageBitmap or a VideoFrame),
//     and the source itself, given back. Each part is drawn at 1:1 on a
//     canvas of its own, and a pixel read back so that the drawing is done
//     before the part leaves, so that it holds its own pixels: a part that
//     createImageBitmap cuts shares the source's pixels in some engines,
//     and WebKit's web process crashes when Workers draw such parts, or
//     parts whose drawing WebKit had put off, at the same time. Cutting
//     costs the page's own thread nothing here.
export const keepingJobs = {
  'keep-rows': ({ part, natural, size, band, conversion }) => {
    const read = rowReader(part);
    return reducedRows(natural, size, band, (from, to) => {
      const rows = read(from - band.from, to - band.from);
      applyConversion(conversion, rows);
      return rows;
    });
  },
  'keep-whole': ({ part, conversion }) => {
    const rows = rowReader(part)(0, part.height);
    applyConversion(conversion, rows);
    return rows;
  },
  cut: ({ source, rects }) => ({
    source,
    parts: rects.map(({ x, y, width, height }) => {
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.drawImage(source, x, y, width, height, 0, 0, width, height);
      context.getImageData(0, 0, 1, 1);
      return canvas.transferToImageBitmap();
    }),
  }),
};

// ------------------------------------------------- the page's side

const movable = (source) =>
  (typeof ImageBitmap !== 'undefined' && source instanceof ImageBitmap) ||
  (typeof VideoFrame !== 'undefined' && source instanceof VideoFrame);

// `source` as something a Worker can take: an ImageBitmap or a VideoFrame
// as it is, else (a canvas, or an image element, such as an SVG some
// engines make no ImageBitmap of) its top-left `natural` part drawn here
// at 1:1 into an ImageBitmap.
async function movableOf(source, natural) {
  if (movable(source)) return source;
  const canvas = document.createElement('canvas');
  canvas.width = natural.width;
  canvas.height = natural.height;
  canvas.getContext('2d').drawImage(source, 0, 0);
  const bitmap = await createImageBitmap(canvas);
  canvas.width = canvas.height = 0;
  return bitmap;
}

// The parts `rects` of `source`, each as a Worker takes it: [{ part,
// transfer }]. Pixels in memory are copied here; a picture the browser
// draws is moved to a Worker whole, which cuts all but the first part of
// it, and the first is drawn from the whole.
async function partsOf(source, natural, rects, pool) {
  if (source.data) {
    return rects.map((rect) => {
      const pixels = partOf(source, rect);
      return { part: { pixels, width: rect.width, height: rect.height }, transfer: [pixels.buffer] };
    });
  }
  const moved = await movableOf(source, natural);
  const { source: whole, parts } = rects.length === 1 ? { source: moved, parts: [] }
    : await pool.run('cut', { source: moved, rects: rects.slice(1) }, { transfer: [moved] });
  return [{ part: { bitmap: whole, ...rects[0] }, transfer: [whole] },
    ...parts.map((bitmap, k) => ({ part: { bitmap, width: rects[k + 1].width, height: rects[k + 1].height }, transfer: [bitmap] }))];
}

// { width, height, data (RGBA), natural, corners } of the top-left
// `natural` part of `source`, kept at about `most` pixels at the most, in
// sRGB (the file's colour `conversion` applied); `corners` null when it is
// kept whole. An ImageBitmap or VideoFrame given is moved to the Workers,
// and is gone here.
export async function keptPicture(source, natural, most, conversion, pool = pagePool()) {
  const size = reducedSize(natural, most);
  if (!size) {
    const [{ part, transfer }] = await partsOf(source, natural, [{ x: 0, y: 0, ...natural }], pool);
    const data = await pool.run('keep-whole', { part, conversion }, { transfer });
    return { width: natural.width, height: natural.height, data, natural, corners: null };
  }
  const bands = reductionBands(natural, size, pool.size);
  const corners = cornerRects(natural);
  const rects = [...bands.map((band) => ({ x: 0, y: band.from, width: natural.width, height: band.to - band.from })),
    ...corners.map(([, rect]) => rect)];
  const parts = await partsOf(source, natural, rects, pool);
  const made = await Promise.all(parts.map(({ part, transfer }, k) => (k < bands.length
    ? pool.run('keep-rows', { part, natural, size, band: bands[k], conversion }, { transfer })
    : pool.run('keep-whole', { part, conversion }, { transfer }))));
  const data = new Uint8ClampedArray(size.width * size.height * 4);
  bands.forEach((band, k) => data.set(made[k], 4 * size.width * band.first));
  const kept = corners.map(([name, rect], k) => [name, { width: rect.width, height: rect.height, data: made[bands.length + k] }]);
  return { width: size.width, height: size.height, data, natural, corners: Object.fromEntries(kept) };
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
