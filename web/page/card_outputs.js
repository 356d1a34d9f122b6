// What a card offers and says, made from its model: the page image of
// each frame it shows with its file name, kind and C name, the BMP it
// was converted from, and every word the card shows. Made once for each
// result (a run, a preparation, a page image) and kept in the model's
// `outputs`; a result that takes the place of another is simply made
// again. No page elements here: the views draw what this gives, and the
// tests read it under node. `core` is what core_runs.loadCore gives: the
// kinds and C names are velmorn-view's own.
import { animationHeader, frameFileName } from './animation_outputs.js';
import { misreadOf, negativeWidthOf, onePaletteEntryOf, textOf, warnedOf } from './card_model.js';
import { DISPLAY_HEIGHT, DISPLAY_WIDTH } from './display_model.js';
import { count } from './number_words.js';
import { DITHER_NAMES } from './one_plane_notice.js';
import * as pageImages from './page_images.js';
import { SEARCH_START } from './picture_tones.js';

// ------------------------------------------------------------ results

// What a card shows, or null: { source ('command', 'prepared' or
// 'page-image'), key (the model's own record of it, which changes when the
// result does) }.
function resultOf(card) {
  if (card.kind === 'page-image' && card.pageImage) return { source: 'page-image', key: card.pageImage };
  if (card.state !== 'shown' && card.state !== 'preparing') return null;
  if (card.mode === 'prepared' && card.prepared) return { source: 'prepared', key: card.prepared };
  if (card.mode === 'command' && card.original) return { source: 'command', key: card.original };
  return null;
}

// The frames of a prepared animation, as converted: [{ bmp, rgb, width,
// height, run, delay, given }], or null for a card of one picture.
function preparedFrames(prepared) {
  return prepared.frames && prepared.frames.length > 1 ? prepared.frames : null;
}

const stemOf = (card) => pageImages.stemOf(card.file.name);

// One frame of what a card shows: its page image and what it came from.
function frameOutputs(core, { bytes, kind, run = null, bmp = null, delay = null, given = null, rnzName, cName }) {
  return {
    page: bytes, kind, planes: kind.planes, run, bmp, delay, given: given ?? delay,
    console: run ? textOf(run.stdout) : null, rnzName, cName,
  };
}

// The frames of the result: one for a picture or a page image, each of an
// animation's otherwise. Kept while the result stays.
function resultFrames(card, result, core) {
  const { source, key } = result;
  if (source === 'page-image')
    return [frameOutputs(core, { bytes: key.bytes, kind: key.kind, rnzName: pageImages.pageFileName(card.file.name),
      cName: pageImages.arrayName(core, card.file.name) })];
  if (source === 'command')
    return [frameOutputs(core, { bytes: key.page, kind: pageImages.kindOf(core, key.page), run: key,
      rnzName: pageImages.pageFileName(card.file.name), cName: pageImages.arrayName(core, card.file.name) })];
  const frames = preparedFrames(key);
  if (!frames) {
    return [frameOutputs(core, { bytes: key.run.page, kind: pageImages.kindOf(core, key.run.page), run: key.run,
      bmp: { ...bmpOf(key), fileName: `${stemOf(card)}-prepared.bmp` },
      rnzName: pageImages.pageFileName(card.file.name), cName: pageImages.arrayName(core, card.file.name) })];
  }
  const stem = stemOf(card);
  const kind = pageImages.kindOf(core, frames[0].run.page);
  return frames.map((frame, index) => {
    const rnzName = frameFileName(stem, index, frames.length);
    return frameOutputs(core, { bytes: frame.run.page, kind, run: frame.run, delay: frame.delay, given: frame.given,
      bmp: { ...bmpOf(frame), fileName: frameFileName(stem, index, frames.length, '-prepared.bmp') },
      rnzName, cName: pageImages.arrayName(core, rnzName) });
  });
}

const bmpOf = ({ bmp, rgb, width, height, run }) => ({ bytes: bmp, rgb, width, height, bitCount: run.facts.header.bitCount });

// ------------------------------------------------------------- words

function seconds(ms) {
  return `${(ms / 1000).toFixed(ms % 1000 === 0 ? 0 : ms % 100 === 0 ? 1 : 2)} s`;
}

function readingWords(run, source) {
  const reads = run.reads === 1 ? '1 read' : `${run.reads} reads`;
  // Reads may overlap, so the bytes read are counted as read, not as parts of the file.
  let words = `${reads}, ${count(run.bytesRead)} bytes in all, of ${source}`;
  if (run.fetches !== undefined) {
    const slices = run.fetches === 1 ? '1 slice' : `${run.fetches} slices`;
    words += ` (${count(run.bytesFetched)} bytes fetched in ${slices})`;
  }
  return words;
}

// What the run shown ran over, in words.
function runSource(card, result, frames) {
  if (result.source === 'command') return `the ${count(card.file.size)}-byte file`;
  if (frames.length > 1) return `the ${count(frames[0].bmp.bytes.length)}-byte BMP of frame 1 that was converted`;
  return `the ${count(frames[0].bmp.bytes.length)}-byte BMP that was converted`;
}

function summaryOf(card, shown) {
  switch (card.state) {
    case 'opening':
      return 'Reading…';
    case 'decoding':
      return 'Reading the whole picture…';
    case 'failed':
      return card.opensAsPageImage ? 'Not opened.' : 'Not converted.';
    case 'removed':
      return '';
    default:
      break;
  }
  if (!shown) return 'Making the picture into a BMP…';
  const [first] = shown.frames;
  if (shown.source === 'page-image') {
    const { kind } = first;
    return `A page image (.rnz): ${pageImages.planesWords(kind.planes)}, ${kind.width}×${kind.height}, ` +
      `${count(first.page.length)} bytes, shown as it is.`;
  }
  const reading = readingWords(first.run, runSource(card, shown, shown.frames));
  if (shown.animation) {
    const length = shown.frames.reduce((sum, frame) => sum + frame.delay, 0);
    return `An animation of ${count(shown.frames.length)} frames, ${seconds(length)} in all: ` +
      `${pageImages.planesWords(first.planes)}, ${count(first.page.length)} bytes of page image a frame; frame 1: ${reading}.`;
  }
  return `${pageImages.planesWords(first.planes)}, ${count(first.page.length)} bytes of page image; ${reading}.`;
}

// { title, details, serious } of what the card warns of, or null.
function problemOf(card) {
  if (card.state === 'failed') return { ...card.failure, serious: true };
  if (card.alert) return { title: card.alert, details: '', serious: true };
  if (card.state !== 'shown' && card.state !== 'preparing') return null;
  if (card.mode === 'prepared' && card.prepared) {
    if (misreadOf(card.original))
      return { title: 'velmorn warns of this file, so this page made the picture into a BMP first:',
        details: textOf(card.original.stderr), serious: false };
    if (warnedOf(card.prepared.run))
      return { title: 'Warnings: the picture may come out wrong.', details: textOf(card.prepared.run.stderr), serious: false };
    // What the page found in the file (cut short, frames left out), and
    // a page image that shows almost nothing.
    const notes = [...((card.picture && card.picture.notes) || []), ...(card.prepared.notice ? [card.prepared.notice] : [])];
    if (notes.length > 0) return { title: notes.join(' '), details: '', serious: false };
    return null;
  }
  if (card.mode === 'command' && negativeWidthOf(card.original))
    return { title: 'velmorn warns of this file, and no browser engine decodes a BMP of negative width, so this page ' +
      'cannot make it into a BMP: save the picture again from its original with a positive width, as any BMP ' +
      'writer saves it.',
      details: textOf(card.original.stderr), serious: false };
  if (card.mode === 'command' && warnedOf(card.original))
    return { title: 'Warnings: the picture may come out wrong.', details: textOf(card.original.stderr), serious: false };
  return null;
}

// What the browser's picture of the file may differ in between engines.
function engineNote(card) {
  return onePaletteEntryOf(card.original)
    ? '; its palette holds one colour, and engines differ on the pixels past it: Chromium and Firefox draw them ' +
      'black, WebKit transparent'
    : '';
}

function bmpCaption(card, frame, index, frames) {
  const { width, height, bitCount } = frame.bmp;
  const tones = bitCount === 1 ? 'one plane, 1-bit' : 'eight tones, 24-bit';
  const which = frames > 1 ? `The BMP of frame ${index + 1} of ${frames}` : 'The BMP';
  return `${which} that was converted, ${width}×${height} (${tones})${engineNote(card)}`;
}

// What the picture view shows of a card that shows no BMP, and its words.
function pictureShown(card) {
  switch (card.pictureStatus) {
    case 'decoding':
      return { paint: 'placeholder', caption: 'Drawing the picture…' };
    case 'not-drawn':
      return { paint: 'placeholder', caption: `The picture is not drawn: the browser would read all ${count(card.file.size)} bytes.` };
    case 'decoded':
      break;
    default:
      return { paint: 'placeholder', caption: 'The browser cannot draw this file.' };
  }
  const { width, height } = card.picture.natural;
  if (width <= DISPLAY_WIDTH && height <= DISPLAY_HEIGHT)
    return { paint: 'window', caption: `The picture, ${width}×${height}${engineNote(card)}` };
  return { paint: 'window', caption: `The picture: its top-left ${Math.min(width, DISPLAY_WIDTH)}×` +
    `${Math.min(height, DISPLAY_HEIGHT)} of ${width}×${height}${engineNote(card)}` };
}

function exactnessOf(card, shown) {
  if (shown.source === 'page-image') return null;
  const pageName = pageImages.pageFileName(card.file.name);
  if (shown.animation) {
    const [first] = shown.frames;
    return `Each frame's console text and page image are exactly those of velmorn ${first.bmp.fileName} ` +
      `${first.rnzName}, and so on for every frame, with the BMPs offered below.`;
  }
  if (shown.source === 'prepared')
    return `The console text and page image are exactly those of velmorn ${shown.frames[0].bmp.fileName} ${pageName}, ` +
      'with the BMP offered below.';
  return `The console text, warnings and page image are exactly those of velmorn ${card.file.name} ${pageName}.`;
}

// Which halftone a prepared result shows, { state, words }, or null for
// one that is not searched: while the search refines it, the error
// diffusion the search starts from (of an animation, in the frames not
// searched yet), then the searched one. What the card offers is always
// what it shows at that moment.
function halftoneOf(card) {
  const search = card.mode === 'prepared' && card.prepared ? card.prepared.search : null;
  if (!search) return null;
  const start = `the ${DITHER_NAMES[SEARCH_START]} dither`;
  if (search.done < search.frames) {
    return {
      state: 'refining',
      words: search.frames > 1
        ? `Refining: ${count(search.done)} of ${count(search.frames)} frames searched so far; the others show ${start}, ` +
          'where the search starts. What the card offers is what it shows now.'
        : `Refining: this is ${start}, shown while a search finds a halftone nearer the picture. What the card offers ` +
          'is what it shows now.',
    };
  }
  return {
    state: 'searched',
    words: search.frames > 1
      ? `Searched: each of the ${count(search.frames)} frames is a halftone found by search from ${start}, until no ` +
        'change of a pixel brings it nearer the picture.'
      : `Searched: a halftone found by search from ${start}, until no change of a pixel brings it nearer the picture.`,
  };
}

// Eight planes are stored as tiles three by three.
function planesCaption(planes) {
  return planes === 1
    ? `The one plane as stored, ${DISPLAY_WIDTH}×${DISPLAY_HEIGHT}: set bits black`
    : `The planes as stored, ${3 * DISPLAY_WIDTH}×${3 * DISPLAY_HEIGHT}: planes 0–2 down the left column, 3–5 the middle, ` +
        '6–7 the right (the last tile is always clear); set bits black';
}

// The words of frame `index` of what the card shows, for each view.
function frameWords(card, shown, frame, index) {
  const frames = shown.frames.length;
  const of = shown.animation ? `, of frame ${index + 1}` : '';
  const picture = frame.bmp ? { paint: 'bmp', caption: bmpCaption(card, frame, index, frames) }
    : shown.source === 'page-image' ? { paint: 'none', caption: '' } : pictureShown(card);
  return {
    picture,
    planesCaption: planesCaption(frame.planes) + of,
    consoleCaption: shown.animation ? `Standard output of frame ${index + 1} of ${frames}` : 'Standard output',
  };
}

// The running view's caption: the plane it shows, of an animation the frame.
export function runningCaption(shown, frame, plane) {
  const { planes } = shown.frames[frame];
  const words = planes === 1 ? 'The display running: its one plane'
    : `The display running: plane ${plane % planes} of planes 0–${planes - 1}`;
  return words + (shown.animation ? `, frame ${frame + 1} of ${shown.frames.length}` : '');
}

// ------------------------------------------------------------ offered

// What a card shows and offers: null while it shows nothing.
function shownOutputs(card, result, core, previous) {
  const kept = previous && previous.shown && previous.shown.key === result.key ? previous.shown : null;
  const frames = kept ? kept.frames : resultFrames(card, result, core);
  const animation = frames.length > 1;
  const shown = { key: result.key, source: result.source, frames, animation };
  shown.words = frames.map((frame, index) => frameWords(card, shown, frame, index));
  shown.displayCaption = animation ? 'What the display shows, each frame for as long as the file says' : 'What the display shows';
  shown.exactness = card.state === 'shown' ? exactnessOf(card, shown) : null;
  shown.halftone = result.source === 'prepared' ? halftoneOf(card) : null;
  const stem = stemOf(card);
  if (animation) {
    shown.zip = { fileName: `${stem}.zip`,
      label: `Download ${stem}.zip: ${count(frames.length)} page images, ${frames[0].rnzName} …` };
    shown.header = { fileName: `${stem}.h`, label: `Download ${stem}.h: every frame, in order, with its time` };
    shown.bmps = { fileName: `${stem}-prepared.zip`, label: 'Download the BMPs that were converted (.zip)' };
    shown.download = null;
  } else {
    shown.download = { fileName: frames[0].rnzName, bytes: frames[0].page, label: `Download ${frames[0].rnzName}` };
  }
  shown.copy = animation
    ? { label: `Copy the C header of all ${count(frames.length)} frames`, boxLabel: `The C header of all ${count(frames.length)} frames`,
      note: 'To copy one frame alone, stop on it with Next frame, then Copy the frame shown.' }
    : { label: 'Copy as C array', boxLabel: 'C array', note: null };
  return shown;
}

// The run whose figures the card's article carries for the tests: the
// run shown, or the core's run over a file it could not convert.
function runShown(card, shown) {
  if (shown && shown.frames[0].run) return shown.frames[0].run;
  return card.state === 'failed' ? card.original : null;
}

// The outputs of the card as its model now is; `previous`, the outputs
// made before, lends the frames of a result that has not changed.
export function outputsOf(card, core, previous = null) {
  const result = resultOf(card);
  const shown = result ? shownOutputs(card, result, core, previous) : null;
  const run = runShown(card, shown);
  const sequence = card.sequence;
  const title = sequence ? `${card.file.name}: ${sequence.length} pictures as the frames of one animation, ` +
    `${sequence[0].name} to ${sequence[sequence.length - 1].name}` : card.file.name;
  return {
    version: card.version,
    title,
    // What the card was made from, in a C comment.
    source: sequence ? `${sequence.length} pictures, ${sequence[0].name} to ${sequence[sequence.length - 1].name}`
      : card.file.name,
    removeLabel: `Remove ${sequence ? card.file.name : title}`,
    state: card.state === 'failed' ? 'failed' : card.state === 'shown' ? 'done' : 'pending',
    summary: summaryOf(card, shown),
    problem: problemOf(card),
    fitNote: card.mode === 'command' && card.fitNote !== '' ? card.fitNote : null,
    choice: card.choice ? { commandWords: `the file as velmorn ${card.file.name} reads it`, checked: card.wantedMode || card.mode }
      : null,
    // What the command printed, also before it gave up.
    console: run ? textOf(run.stdout) : null,
    run,
    shown,
  };
}

// ------------------------------------------------------------- C text

// The C text of what the card shows: the array of its page image, as
// velmorn-view writes it; of an animation, its C header of every frame.
export function cText(outputs, core) {
  const { shown } = outputs;
  if (!shown) return '';
  if (!shown.animation) return frameCText(outputs, 0, core);
  return animationHeader(core, pageImages.stemOf(shown.header.fileName), outputs.source,
    shown.frames.map((frame) => ({ bytes: frame.page, delay: frame.delay })));
}

// The C array of frame `index` alone.
export function frameCText(outputs, index, core) {
  const frame = outputs.shown.frames[index];
  return pageImages.cArray(core, frame.cName, frame.page);
}

// What the card says of a copy, 'copied' or 'selected'.
export const COPY_WORDS = Object.freeze({ copied: 'Copied.', selected: 'Selected: copy it with the keyboard.' });

// ---------------------------------------------------------- the page

// What the page's own controls depend on, of all its cards' models: how
// many show a page image, whether any is a picture to prepare, and
// whether any shows an animation.
export function pageFacts(models) {
  const facts = { pages: 0, pictures: false, animations: false };
  for (const model of models) {
    const { shown } = model.outputs;
    if (shown) facts.pages += 1;
    facts.pictures = facts.pictures || model.mode === 'prepared' || model.kind === 'picture';
    facts.animations = facts.animations || Boolean(shown && shown.animation);
  }
  return facts;
}
