// The prepare step under node, for the browser test: the BMP that the
// page's own steps make, so that the page's BMP in an engine can be held
// to it byte for byte.
//
// node tone_step.mjs < {"width", "height", "rgb": base64, "settings"}
//   the tones alone, of a fitted picture the test worked out itself;
// node tone_step.mjs < {"picture": {"width", "height", "rgba": base64}, "settings"}
//   the whole of it from the decoded pixels: reduced as the page keeps a
//   picture beyond a megapixel, placed, and toned;
// node tone_step.mjs < {"png": base64, "frame": index or null, "settings"}
//   the whole of it from a PNG's bytes, decoded as the page decodes it: its
//   still picture, or frame `index` of its animation, every frame taken.
// Writes the BMP's bytes on standard output.
import { readFileSync, writeSync } from 'node:fs';

import { reducedPicture } from '../page/area_averaging.js';
import { MOST_KEPT_PIXELS, keptPixelsOfFrames } from '../page/frame_decoding.js';
import { keptPixels } from '../page/picture_keeping.js';
import { prepare, toneBitmap } from '../page/picture_preparation.js';
import { structureOf } from '../page/picture_structure.js';
import { pngFrames, pngPicture } from '../page/png_decoding.js';

const job = JSON.parse(readFileSync(0, 'utf8'));
const decoded = (text) => new Uint8Array(Buffer.from(text, 'base64'));
let bmp;
if (job.png) {
  const bytes = decoded(job.png);
  const { frameCount } = structureOf('PNG', bytes);
  const picture = job.frame === null ? keptPixels(pngPicture(bytes, null), MOST_KEPT_PIXELS)
    : pngFrames(bytes, null, frameCount, (screen) => keptPixels(screen, keptPixelsOfFrames(frameCount)))[job.frame];
  bmp = prepare(picture, job.settings).bmp;
} else if (job.picture) {
  const { width, height, rgba } = job.picture;
  bmp = prepare(reducedPicture({ width, height, data: decoded(rgba) }, MOST_KEPT_PIXELS), job.settings).bmp;
} else {
  bmp = toneBitmap({ width: job.width, height: job.height, rgb: decoded(job.rgb) }, job.settings).bmp;
}
for (let done = 0; done < bmp.length; ) done += writeSync(1, bmp, done);
