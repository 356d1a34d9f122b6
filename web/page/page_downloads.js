// The files the page gives away: a card's page image and BMP behind its
// links, an animation's zips and header, and the page-wide header and zip
// of every card. What the files hold is made here from the cards'
// outputs (card_outputs.js); saving them is the one part that touches the
// page.
import { zipSync } from 'fflate';
import { animationParts, frameFiles } from './animation_outputs.js';
import { cText } from './card_outputs.js';
import * as pageImages from './page_images.js';

// ------------------------------------------------------------- links

// Offers `bytes` behind a link under `fileName`: the link's address is a
// blob URL of its own, and the one it had before is given back.
export function offer(link, bytes, fileName, type) {
  withdraw(link);
  link.href = URL.createObjectURL(new Blob([bytes], { type }));
  link.download = fileName;
}

// The link offers nothing any more; its address is given back.
export function withdraw(link) {
  if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
  link.removeAttribute('href');
}

// Saves bytes under a name, as a download link would, with a link that is
// gone again once it is clicked.
export function save(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // The browser has taken the address once the click's task is over.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// --------------------------------------------------------------- zips

// Zip entries as a Unix tool writes them, so that unzip keeps names beyond
// ASCII as they are: made on Unix, a regular file readable by all.
const ZIP_ENTRY = { os: 3, attrs: (0o100644 << 16) >>> 0 };

// One zip of [{ fileName, bytes }].
export function zipOf(files) {
  return zipSync(Object.fromEntries(files.map((file) => [file.fileName, [file.bytes, ZIP_ENTRY]])));
}

// ------------------------------------------------- one card's downloads

const stemOf = (outputs) => pageImages.stemOf(outputs.shown.zip.fileName);

// An animation's frames as files: 'page images' (NAME-000.rnz, ...) or
// 'bmps' (NAME-000-prepared.bmp, ...).
export function animationFiles(outputs, what) {
  const { frames } = outputs.shown;
  if (what === 'bmps') return frames.map((frame) => ({ fileName: frame.bmp.fileName, bytes: frame.bmp.bytes }));
  return frameFiles(stemOf(outputs), frames.map((frame) => frame.page));
}

// Saves what an animation's card offers: 'page images' (NAME.zip),
// 'bmps' (NAME-prepared.zip) or 'header' (NAME.h).
export function saveAnimation(outputs, what, core) {
  const { shown } = outputs;
  if (!shown || !shown.animation) return;
  if (what === 'header') save(cText(outputs, core), shown.header.fileName, 'text/x-c');
  else save(zipOf(animationFiles(outputs, what)), (what === 'bmps' ? shown.bmps : shown.zip).fileName, 'application/zip');
}

// Copies text to the clipboard, or where the browser lets no page write
// there, has `select()` select it for the keyboard's copy: 'copied' or
// 'selected'.
export async function copyText(text, select) {
  try {
    await navigator.clipboard.writeText(text);
    return 'copied';
  } catch (error) {
    select();
    return document.execCommand && document.execCommand('copy') ? 'copied' : 'selected';
  }
}

// ------------------------------------------------ every card's downloads

// What every card with a page image gives the page-wide files, in the
// order `outputs` is given: a page image, { source, bytes }, or an
// animation, { source, stem, frames: [{ bytes, delay }] }.
export function pageEntries(outputsList) {
  return outputsList.filter((outputs) => outputs.shown).map((outputs) => {
    const { shown } = outputs;
    if (!shown.animation) return { source: outputs.source, bytes: shown.frames[0].page };
    return { source: outputs.source, stem: stemOf(outputs),
      frames: shown.frames.map((frame) => ({ bytes: frame.page, delay: frame.delay })) };
  });
}

// The name of every entry in one folder and one header, none twice: a
// page image's file name and C name (photo.rnz and photo_rnz, then
// photo-2.rnz and photo_2_rnz, ...), an animation's stem, whose frames'
// file names and C names, and the names of its frame table, count and
// times, are all free. Each C name is the one its file name gives, so
// that velmorn-view photo-2.rnz photo-2.h names it alike.
export function entryNames(core, entries) {
  const taken = new Set();
  const free = (names) => names.every((name) => !taken.has(name));
  const take = (names) => names.forEach((name) => taken.add(name));
  return entries.map((entry) => {
    const stem = entry.stem ?? pageImages.stemOf(entry.source);
    for (let n = 1; ; ++n) {
      const tried = n === 1 ? stem : `${stem}-${n}`;
      if (!entry.frames) {
        const fileName = `${tried}.rnz`;
        const arrayName = pageImages.arrayName(core, fileName);
        if (!free([fileName, arrayName])) continue;
        take([fileName, arrayName]);
        return { fileName, arrayName };
      }
      const files = frameFiles(tried, entry.frames.map((frame) => frame.bytes));
      const parts = animationParts(core, tried, files.length);
      const names = [...files.map((file) => file.fileName), ...parts.arrayNames, parts.framesName, parts.timesName,
        parts.countName];
      if (!free(names)) continue;
      take(names);
      return { stem: tried, files: files.map((file, i) => ({ ...file, arrayName: parts.arrayNames[i] })) };
    }
  });
}

// The page-wide zip: every page image, an animation's frames each as its own.
export function pagesZip(core, entries) {
  const names = entryNames(core, entries);
  return zipOf(entries.flatMap((entry, i) => (entry.frames ? names[i].files
    : [{ fileName: names[i].fileName, bytes: entry.bytes }])));
}

// The page-wide header: each page image as `static const unsigned char
// NAME_rnz[N]`, with a comment naming its source and kind; each animation
// as its card's header has it, its frames' arrays, their order, count and
// times.
export function pagesHeader(core, entries) {
  const names = entryNames(core, entries);
  const parts = [
    '/* Page images (.rnz) for a 102x64 display, made by velmorn. */\n',
    '#ifndef VELMORN_PAGE_IMAGES_H\n#define VELMORN_PAGE_IMAGES_H\n',
  ];
  entries.forEach((entry, i) => {
    if (entry.frames) {
      const animation = animationParts(core, names[i].stem, entry.frames.length);
      parts.push(`\n${animation.comment(entry.source, entry.frames)}${animation.body(entry.frames)}`);
      return;
    }
    const words = pageImages.kindWords(pageImages.kindOf(core, entry.bytes));
    parts.push(`\n/* ${pageImages.commentSafe(entry.source)}: ${words}, ${entry.bytes.length} bytes */\n`);
    parts.push('static ' + pageImages.cArray(core, names[i].arrayName, entry.bytes));
  });
  parts.push('\n#endif\n');
  return parts.join('');
}

// Saves the page-wide 'header' (velmorn-pages.h) or 'zip'
// (velmorn-pages.zip) of the cards' outputs, when any has a page image.
export function savePages(core, outputsList, what) {
  const entries = pageEntries(outputsList);
  if (entries.length === 0) return;
  if (what === 'header') save(pagesHeader(core, entries), 'velmorn-pages.h', 'text/x-c');
  else save(pagesZip(core, entries), 'velmorn-pages.zip', 'application/zip');
}
