// What the node tests share: pictures made from a function, and the
// native velmorn run on a BMP, as the page's results are checked against.
import childProcess from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

// An RGBA picture from a function of (x, y) giving [r, g, b] or [r, g, b, a].
export function picture(width, height, colourAt) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const [r, g, b, a = 255] = colourAt(x, y);
      data.set([r, g, b, a], 4 * (y * width + x));
    }
  return { width, height, data };
}

// The native command (VELMORN_NATIVE) on the bytes of a BMP, in a folder
// of its own: { status, stdout, stderr, page }, page null where it wrote
// none.
export function native(bmp) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmorn-node-tests-'));
  try {
    fs.writeFileSync(path.join(folder, 'in.bmp'), bmp);
    const done = childProcess.spawnSync(path.resolve(process.env.VELMORN_NATIVE), ['in.bmp', 'out.rnz'], { cwd: folder });
    if (done.error) throw done.error;
    const rnz = path.join(folder, 'out.rnz');
    return {
      status: done.status,
      stdout: done.stdout.toString(),
      stderr: done.stderr.toString(),
      page: fs.existsSync(rnz) ? new Uint8Array(fs.readFileSync(rnz)) : null,
    };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// A test that needs the native command, skipped without it.
export const nativeTest = process.env.VELMORN_NATIVE ? test : test.skip;
