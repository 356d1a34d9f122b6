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

// A reader of a part of a picture handed to a Worker, of { width, height }:
// its { pixels } in memory, or the part of its { bitmap } (an ImageBitmap
// or a VideoFrame) from (x, y) drawn at 1:1 on a canvas of its own.
// { rows(from, to), area(rect) }: the RGBA of rows from .. to - 1, or of
// the rectangle { x, y, width, height }, of the part.
function partReader(part) {
  if (part.pixels) {
    const rows = (from, to) => part.pixels.subarray(4 * from * part.width, 4 * to * part.width);
    return { rows, area: (rect) => partOf({ width: part.width, data: part.pixels }, rect) };
  }
  const { bitmap, x = 0, y = 0, width, height } = part;
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, x, y, width, height, 0, 0, width, height);
  // Read at once, so that the drawing is done before the bitmap is handed
  // on: WebKit may put a drawing off.
  context.getImageData(0, 0, 1, 1);
  return {
    rows: (from, to) => context.getImageData(0, from, width, to - from).data,
    area: (rect) => context.getImageData(rect.x, rect.y, rect.width, rect.height).data,
  };
}

// The bitmap that comes on `port`.
function received(port) {
  return new Promise((resolve) => {
    port.onmessage = (event) => {
      port.close();
      resolve(event.data);
    };
  });
}

// The jobs (worker_jobs.js):
//   'keep-rows' { part, natural, size, band, conversion, corners } ->
//     { rows, corners }: RGBA of the reduction's output rows band.first ..
//     band.end - 1, `part` holding source rows band.from .. band.to - 1 at
//     the picture's full width, and the RGBA of each of `corners` ({ x, y,
//     width, height } of the picture), in sRGB.
//     The part is its { pixels }, or the rows of a bitmap from (x, y): its
//     own { bitmap }, or the whole picture's, which comes on the port
//     `from` and, once drawn, is handed on on the port `to` to the next
//     band's job. So the bands are drawn one after another and read and
//     reduced at the same time, and no two Workers draw one picture at
//     once: WebKit's web process crashes when Workers draw at the same
//     time parts that createImageBitmap cut of one picture, which share
//     its pixels. The job that hands nothing on closes the bitmap, and
//     draws from it the corners not within its rows.
//   'keep-whole' { part, conversion } -> the part's RGBA, in sRGB.
export const keepingJobs = {
  'keep-rows': async ({ part, natural, size, band, conversion, corners = [] }) => {
    const bitmap = part.bitmap || (part.from ? await received(part.from) : null);
    const reader = partReader({ ...part, bitmap });
    // The port is left open: Firefox drops a message posted on a port
    // closed at once after. The next job closes its end once it has it.
    if (part.to) part.to.postMessage(bitmap, [bitmap]);
    const top = part.y;
    const cornerPixels = corners.map((rect) => {
      const inside = rect.y >= top && rect.y + rect.height <= top + part.height;
      const pixels = inside ? reader.area({ ...rect, y: rect.y - top })
        : partReader({ bitmap, ...rect }).rows(0, rect.height);
      applyConversion(conversion, pixels);
      return pixels;
    });
    if (bitmap && !part.to) bitmap.close();
    const rows = reducedRows(natural, size, band, (from, to) => {
      const read = reader.rows(from - band.from, to - band.from);
      applyConversion(conversion, read);
      return read;
    });
    return { rows, corners: cornerPixels };
  },
  'keep-whole': ({ part, conversion }) => {
    const rows = partReader(part).rows(0, part.height);
    if (part.bitmap) part.bitmap.close();
    applyConversion(conversion, rows);
    return rows;
  },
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

// The part `rect` of pixels in memory, as a Worker takes it: { part, transfer }.
function pixelPart(source, rect) {
  const pixels = partOf(source, rect);
  return { part: { pixels, width: rect.width, height: rect.height }, transfer: [pixels.buffer] };
}

// { width, height, data (RGBA), natural, corners } of the top-left
// `natural` part of `source`, kept at about `most` pixels at the most, in
// sRGB (the file's colour `conversion` applied); `corners` null when it is
// kept whole. An ImageBitmap or VideoFrame given is moved to the Workers,
// and is gone here. Pixels in memory are copied here, a band for each
// Worker; a picture the browser draws goes whole from Worker to Worker.
export async function keptPicture(source, natural, most, conversion, pool = pagePool()) {
  const size = reducedSize(natural, most);
  const whole = { x: 0, y: 0, ...natural };
  if (!size) {
    const { part, transfer } = source.data ? pixelPart(source, whole)
      : await movableOf(source, natural).then((bitmap) => ({ part: { bitmap, ...whole }, transfer: [bitmap] }));
    const data = await pool.run('keep-whole', { part, conversion }, { transfer });
    return { width: natural.width, height: natural.height, data, natural, corners: null };
  }
  const bands = reductionBands(natural, size, pool.size);
  const rects = bands.map((band) => ({ x: 0, y: band.from, width: natural.width, height: band.to - band.from }));
  // Each corner goes to the band it lies within, or else to the last.
  const corners = cornerRects(natural).map(([name, rect]) => {
    const within = rects.findIndex(({ y, height }) => rect.y >= y && rect.y + rect.height <= y + height);
    return { name, rect, band: within < 0 ? bands.length - 1 : within };
  });
  let parts;
  let cornersInMemory = null;
  if (source.data) {
    parts = rects.map((rect) => pixelPart(source, rect));
    cornersInMemory = Promise.all(corners.map(({ rect }) => {
      const { part, transfer } = pixelPart(source, rect);
      return pool.run('keep-whole', { part, conversion }, { transfer });
    }));
    for (const corner of corners) corner.band = -1;
  } else {
    // The whole picture goes from band to band, each band's job handing it
    // on to the next once it has drawn its rows.
    const bitmap = await movableOf(source, natural);
    const channels = rects.slice(1).map(() => new MessageChannel());
    parts = rects.map((rect, k) => {
      const from = k > 0 ? channels[k - 1].port2 : null;
      const to = k < channels.length ? channels[k].port1 : null;
      const part = { ...rect, ...(k === 0 ? { bitmap } : { from }), ...(to ? { to } : {}) };
      return { part, transfer: [k === 0 ? bitmap : from, ...(to ? [to] : [])] };
    });
  }
  const made = await Promise.all(parts.map(({ part, transfer }, k) => pool.run('keep-rows',
    { part, natural, size, band: bands[k], conversion, corners: corners.filter((corner) => corner.band === k).map(({ rect }) => rect) },
    { transfer })));
  const data = new Uint8ClampedArray(size.width * size.height * 4);
  bands.forEach((band, k) => data.set(made[k].rows, 4 * size.width * band.first));
  const inMemory = await cornersInMemory;
  const kept = corners.map(({ name, rect, band }, k) => {
    const index = corners.filter((corner) => corner.band === band).findIndex((corner) => corner.name === name);
    return [name, { width: rect.width, height: rect.height, data: inMemory ? inMemory[k] : made[band].corners[index] }];
  });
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
