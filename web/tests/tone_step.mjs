// The prepare step's tones alone, for the browser test: the BMP that the
// page's own toneBitmap makes of a fitted picture the test worked out
// itself, so that the page's BMP in an engine can be held to it byte for
// byte.
//
// node tone_step.mjs < {"width", "height", "rgb": base64, "settings"}
// writes the BMP's bytes on standard output.
import { readFileSync, writeSync } from 'node:fs';

import { toneBitmap } from '../page/picture_preparation.js';

const job = JSON.parse(readFileSync(0, 'utf8'));
const rgb = new Uint8Array(Buffer.from(job.rgb, 'base64'));
const { bmp } = toneBitmap({ width: job.width, height: job.height, rgb }, job.settings);
for (let done = 0; done < bmp.length; ) done += writeSync(1, bmp, done);
