// What an animation's card offers to take away: its frames as numbered
// page images (NAME-000.rnz, NAME-001.rnz, ...), the BMPs they were
// converted from, and one C header that holds every frame's array, an
// array of pointers to them in order, the frame count and how long each
// frame is shown, in milliseconds. Each frame's array is the text that
// `velmorn-view NAME-000.rnz NAME-000.h` writes, with `static` before it.
// `core` is what core_runs.loadCore gives.
import * as pageImages from './page_images.js';

// The frames' numbers have three digits, or more when there are more frames.
function frameNumber(index, frames) {
  return String(index).padStart(Math.max(3, String(frames - 1).length), '0');
}

// NAME-000.rnz: the page image of frame `index` of `frames`.
export function frameFileName(stem, index, frames, extension = '.rnz') {
  return `${stem}-${frameNumber(index, frames)}${extension}`;
}

// [{ fileName, bytes }] of every frame's page image; `pages` are the bytes.
export function frameFiles(stem, pages, extension = '.rnz') {
  return pages.map((bytes, i) => ({ fileName: frameFileName(stem, i, pages.length, extension), bytes }));
}

// Numbers of a C initializer, twelve a line as the arrays' bytes are.
function initializer(values) {
  const lines = [];
  for (let i = 0; i < values.length; i += 12) lines.push(`    ${values.slice(i, i + 12).join(', ')}`);
  return lines.join(',\n');
}

// The C names of an animation stemmed `stem` of `frames` frames, and the
// C text that holds it: `comment(source, frames)` on what it was made
// from, and `body(frames)`, its frame count, each frame's array, then
// `NAME_frames`, the arrays in order, and `NAME_frame_ms`, each frame's
// time; `frames` are [{ bytes, delay }] in order.
export function animationParts(core, stem, frameCount) {
  const base = pageImages.arrayName(core, `${stem}.rnz`).replace(/_rnz$/, '');
  const countName = `${base.toUpperCase()}_FRAME_COUNT`;
  const framesName = `${base}_frames`;
  const timesName = `${base}_frame_ms`;
  const arrayNames = Array.from({ length: frameCount },
    (_, i) => pageImages.arrayName(core, frameFileName(stem, i, frameCount)));
  const comment = (source, frames) => {
    const kind = pageImages.kindOf(core, frames[0].bytes);
    return `/* ${pageImages.commentSafe(stem)}: an animation of ${frames.length} page images (.rnz) for a 102x64 display, ` +
      `made by velmorn from ${pageImages.commentSafe(source)}; ${pageImages.kindWords(kind)}, ${frames[0].bytes.length} bytes each. */\n`;
  };
  const body = (frames) => {
    const parts = [`#define ${countName} ${frames.length}\n`];
    frames.forEach((frame, i) => {
      parts.push(`\n/* frame ${i}, shown for ${frame.delay} ms */\n`);
      parts.push('static ' + pageImages.cArray(core, arrayNames[i], frame.bytes));
    });
    parts.push(`\n/* The frames in the order they are shown. */\n` +
      `static const unsigned char *const ${framesName}[${countName}] = {\n${initializer(arrayNames)}\n};\n`);
    parts.push(`\n/* How long each frame is shown, in milliseconds. */\n` +
      `static const unsigned long ${timesName}[${countName}] = {\n${initializer(frames.map((f) => f.delay))}\n};\n`);
    return parts.join('');
  };
  return { base, countName, framesName, timesName, arrayNames, comment, body };
}

// The C header of an animation: `stem` names it, `source` is what it was
// made from, `frames` are [{ bytes, delay }] in order.
export function animationHeader(core, stem, source, frames) {
  const parts = animationParts(core, stem, frames.length);
  const guard = `${parts.base.toUpperCase()}_ANIMATION_H`;
  return `${parts.comment(source, frames)}#ifndef ${guard}\n#define ${guard}\n\n${parts.body(frames)}\n#endif\n`;
}

// The stem of an animation made of many pictures: what their names share
// at their start, without the separators that end it ("walk-01.png",
// "walk-02.png" -> "walk"), else the first picture's stem.
export function sequenceStem(names) {
  const stems = names.map(pageImages.stemOf);
  let shared = stems[0];
  for (const stem of stems.slice(1)) while (!stem.startsWith(shared)) shared = shared.slice(0, -1);
  shared = shared.replace(/[\d\s._-]+$/, '');
  return shared || stems[0];
}

// Pictures in name order, as a person counts: frame-2 before frame-10.
export function inNameOrder(files) {
  const order = new Intl.Collator('en', { numeric: true });
  return [...files].sort((a, b) => order.compare(a.name, b.name));
}
