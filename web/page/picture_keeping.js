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
import { partOf, reducedRows, reducedSize, reductionBands } from './area_averaging.js';
import { applyConversion } from './colour_profiles.js';
import { CORNER } from './picture_preparation.js';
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

// (from, to) => the RGBA of rows from .. to - 1 of a part of a picture
// handed to a Worker: { bitmap } drawn on a canvas of its own, or
// { pixels, width } in memory.
function rowReader(part) {
  if (part.pixels) return (from, to) => part.pixels.subarray(4 * from * part.width, 4 * to * part.width);
  const { bitmap } = part;
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  return (from, to) => context.getImageData(0, from, canvas.width, to - from).data;
}

// The jobs (worker_jobs.js):
//   'keep-rows' { part, natural, size, band, conversion } -> RGBA of the
//     reduction's output rows band.first .. band.end - 1, `part` holding
//     source rows band.from .. band.to - 1 at the picture's full width;
//   'keep-whole' { part, height, conversion } -> the part's RGBA, in sRGB.
export const keepingJobs = {
  'keep-rows': ({ part, natural, size, band, conversion }) => {
    const read = rowReader(part);
    return reducedRows(natural, size, band, (from, to) => {
      const rows = read(from - band.from, to - band.from);
      applyConversion(conversion, rows);
      return rows;
    });
  },
  'keep-whole': ({ part, height, conversion }) => {
    const rows = rowReader(part)(0, height);
    applyConversion(conversion, rows);
    return rows;
  },
};

// ------------------------------------------------- the page's side

const drawnByBitmap = (source) =>
  (typeof ImageBitmap !== 'undefined' && source instanceof ImageBitmap) ||
  (typeof VideoFrame !== 'undefined' && source instanceof VideoFrame);

// The part `rect` of `source`, as a Worker takes it: { part, transfer }.
async function partFor(source, rect) {
  if (source.data) {
    const pixels = partOf(source, rect);
    return { part: { pixels, width: rect.width }, transfer: [pixels.buffer] };
  }
  let bitmap;
  if (drawnByBitmap(source)) {
    bitmap = await createImageBitmap(source, rect.x, rect.y, rect.width, rect.height);
  } else {
    // An image element (an SVG some engines make no ImageBitmap of) is
    // drawn here first, at 1:1.
    const canvas = document.createElement('canvas');
    canvas.width = rect.width;
    canvas.height = rect.height;
    canvas.getContext('2d').drawImage(source, rect.x, rect.y, rect.width, rect.height, 0, 0, rect.width, rect.height);
    bitmap = await createImageBitmap(canvas);
    canvas.width = canvas.height = 0;
  }
  return { part: { bitmap }, transfer: [bitmap] };
}

// { width, height, data (RGBA), natural, corners } of the top-left
// `natural` part of `source`, kept at about `most` pixels at the most, in
// sRGB (the file's colour `conversion` applied); `corners` null when it is
// kept whole.
export async function keptPicture(source, natural, most, conversion, pool = pagePool()) {
  const size = reducedSize(natural, most);
  const whole = async (rect) => {
    const { part, transfer } = await partFor(source, rect);
    return pool.run('keep-whole', { part, height: rect.height, conversion }, { transfer });
  };
  if (!size) {
    const data = await whole({ x: 0, y: 0, ...natural });
    return { width: natural.width, height: natural.height, data, natural, corners: null };
  }
  const bands = reductionBands(natural, size, pool.size);
  const rows = bands.map(async (band) => {
    const { part, transfer } = await partFor(source, { x: 0, y: band.from, width: natural.width, height: band.to - band.from });
    return pool.run('keep-rows', { part, natural, size, band, conversion }, { transfer });
  });
  const corners = cornerRects(natural).map(async ([name, rect]) =>
    [name, { width: rect.width, height: rect.height, data: await whole(rect) }]);
  const [made, madeCorners] = await Promise.all([Promise.all(rows), Promise.all(corners)]);
  const data = new Uint8ClampedArray(size.width * size.height * 4);
  bands.forEach((band, k) => data.set(made[k], 4 * size.width * band.first));
  return { width: size.width, height: size.height, data, natural, corners: Object.fromEntries(madeCorners) };
}

// Starts the Workers and runs a small reduction in each, so that the
// first picture given waits neither for their scripts nor for their first
// compilation.
export async function warmUpKeeping(pool = pagePool()) {
  pool.start();
  const natural = { width: 64, height: 64 };
  const pixels = new Uint8ClampedArray(64 * 64 * 4).fill(200);
  const size = { width: 16, height: 16 };
  const band = { first: 0, end: 16, from: 0, to: 64 };
  await Promise.all(Array.from({ length: pool.size }, () =>
    pool.run('keep-rows', { part: { pixels: pixels.slice(), width: 64 }, natural, size, band, conversion: null })));
}
