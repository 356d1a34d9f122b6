// Runs the page's own prepare step over the bench's pictures, so that the
// bench scores the BMPs a user of the page gets.
//
// node prepare.mjs JOB.json
//
// JOB.json: { "module": path of picture_preparation.js, "folder": where the
// pictures are and the results go, "pictures": [{ "name", "width",
// "height", "file" }], raw RGBA files, and "modes": [{ "name", "settings"
// }] }. For picture i it writes i.rgb, the picture as fitted (RGB, before
// any tones), and for mode j i-j.bmp, the BMP the page would convert.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const job = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const loaded = await import(pathToFileURL(job.module).href);
// An ES module exports the steps by name; a script of the older page gave
// them as one object.
const preparation = loaded.place ? loaded : loaded.default;

job.pictures.forEach((picture, i) => {
  const data = new Uint8ClampedArray(readFileSync(join(job.folder, picture.file)));
  const decoded = { width: picture.width, height: picture.height, data };
  const firstSettings = job.modes[0].settings;
  const placed = preparation.place(decoded, firstSettings);
  writeFileSync(join(job.folder, `${i}.rgb`), placed.rgb);
  job.modes.forEach((mode, j) => {
    const prepared = preparation.toneBitmap(placed, mode.settings);
    writeFileSync(join(job.folder, `${i}-${j}.bmp`), prepared.bmp);
  });
});
