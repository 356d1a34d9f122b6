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
import { articleOf, count } from './number_words.js';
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
  const reads = run.reads === 1 ? '1 read' : `${count(run.reads)} reads`;
  // Reads may overlap, so the bytes read are counted as read, not as parts of the file.
  let words = `velmorn read ${count(run.bytesRead)} bytes in ${reads} of ${source}`;
  if (run.fetches !== undefined) {
    const slices = run.fetches === 1 ? '1 slice' : `${count(run.fetches)} slices`;
    words += `, which this page fetched from the file in ${slices} of ${count(run.bytesFetched)} bytes in all`;
  }
  return words;
}

// What the run shown ran over, in words.
function runSource(card, result, frames) {
  if (result.source === 'command') return `the ${count(card.file.size)}-byte file`;
  if (frames.length > 1) return `the ${count(frames[0].bmp.bytes.length)}-byte BMP this page made of frame 1`;
  return `the ${count(frames[0].bmp.bytes.length)}-byte BMP this page made`;
}

// How the file was read, for those who want to know: by the core, and by
// the browser for a picture.
function readingOf(card, shown) {
  if (!shown || shown.source === 'page-image') return null;
  const words = [readingWords(shown.frames[0].run, runSource(card, shown, shown.frames))];
  if (shown.source === 'prepared' && card.pictureBytesRead !== null)
    words.push(card.sequence ? `the browser read ${count(card.pictureBytesRead)} bytes of the pictures to decode them`
      : `the browser read ${count(card.pictureBytesRead)} bytes of the file to decode it`);
  return `${words.join('; ')}.`;
}

const capitalized = (text) => text[0].toUpperCase() + text.slice(1);

// The tones and planes of a page image, in words.
const toneWords = (planes) => (planes === 1 ? 'black and white in one plane' : 'eight tones in eight planes');

// What was converted: the file as it is, or what it was made into.
function madeWords(card, shown) {
  const [first] = shown.frames;
  const bmp = `${first.bmp ? `${first.bmp.width}×${first.bmp.height}` : ''} BMP`;
  if (shown.source === 'command') {
    const { width, height } = card.original.facts.header;
    return `${capitalized(articleOf(width))} ${width}×${Math.abs(height)} BMP, converted as velmorn reads it`;
  }
  const picture = card.picture;
  const what = card.sequence ? `${count(card.sequence.length)} pictures`
    : `${articleOf(picture.natural.width)} ${picture.natural.width}×${picture.natural.height} ${picture.format || 'picture'}`;
  if (shown.animation) {
    const length = shown.frames.reduce((sum, frame) => sum + frame.delay, 0);
    return `An animation of ${count(shown.frames.length)} frames, ${seconds(length)} in all, from ${what}, ` +
      `each frame made into a ${bmp} by this page`;
  }
  return `${capitalized(what)}, made into a ${bmp} by this page`;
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
  if (shown.source === 'page-image')
    return `A page image (.rnz) for the 102×64 display: ${toneWords(first.planes)}, ${count(first.page.length)} bytes, ` +
      'shown as it is.';
  const each = shown.animation ? ' a frame' : '';
  return `${madeWords(card, shown)}: ${toneWords(first.planes)}, a page image of ${count(first.page.length)} bytes${each}.`;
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
  const [first] = shown.frames;
  const pageName = pageImages.pageFileName(card.file.name);
  if (shown.animation)
    return `Each frame's page image and text are exactly what the command velmorn ${first.bmp.fileName} ` +
      `${first.rnzName} makes of that frame's BMP, and so on for every frame; the BMPs are offered here.`;
  if (shown.source === 'prepared')
    return `This page image and the text below are exactly what the command velmorn ${first.bmp.fileName} ${pageName} ` +
      'makes of the BMP offered here.';
  const what = warnedOf(card.original) ? 'This page image, the text below and the warnings above are'
    : 'This page image and the text below are';
  return `${what} exactly what the command velmorn ${card.file.name} ${pageName} makes of the file.`;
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

// Eight planes are stored as tiles three by three. `of` names the frame
// of an animation.
function planesCaption(planes, of) {
  return planes === 1
    ? `The one plane${of} as the file stores it, ${DISPLAY_WIDTH}×${DISPLAY_HEIGHT}: a set bit is black`
    : `The eight planes${of} as the file stores them, ${3 * DISPLAY_WIDTH}×${3 * DISPLAY_HEIGHT}: planes 0–2 down the ` +
        'left column, 3–5 the middle, 6–7 the right, the last tile always clear; a set bit is black';
}

// Where an animation's frames' times come from, and the frames shown
// longer than the file gives them, in words.
function framesTimeWords(card, frames) {
  if (card.sequence) return `each frame for the ${count(card.frameMs)} ms typed in`;
  const longer = frames.map((frame, index) => ({ frame, index })).filter(({ frame }) => frame.given < frame.delay);
  if (longer.length === 0) return 'each frame for the time the file gives it';
  const numbers = longer.map(({ index }) => count(index + 1));
  const listed = numbers.length <= 5 ? numbers : [...numbers.slice(0, 4), `${count(numbers.length - 4)} more`];
  const which = listed.length === 1 ? `frame ${listed[0]}`
    : `frames ${listed.slice(0, -1).join(', ')} and ${listed[listed.length - 1]}`;
  return `each frame for the time the file gives it, but ${which}, which the file gives less than 20 ms, ` +
    `${longer.length === 1 ? 'is' : 'are'} shown for ${count(longer[0].frame.delay)} ms, as browsers show ` +
    `${longer.length === 1 ? 'it' : 'them'}`;
}

// A frame's time in words, and where it comes from when not the file.
function frameTimeWords(card, frame) {
  if (frame.given < frame.delay && !card.sequence)
    return `shown for ${count(frame.delay)} ms (the file gives ${count(frame.given)} ms)`;
  return `shown for ${count(frame.delay)} ms`;
}

export const CONSOLE_CAPTION = 'What velmorn prints on standard output';

// The words of frame `index` of what the card shows, for each view.
function frameWords(card, shown, frame, index) {
  const frames = shown.frames.length;
  const of = shown.animation ? ` of frame ${index + 1}` : '';
  const picture = frame.bmp ? { paint: 'bmp', caption: bmpCaption(card, frame, index, frames) }
    : shown.source === 'page-image' ? { paint: 'none', caption: '' } : pictureShown(card);
  return {
    picture,
    planesCaption: planesCaption(frame.planes, of),
    consoleCaption: CONSOLE_CAPTION + (shown.animation ? ` for frame ${index + 1} of ${frames}` : ''),
    frameTime: shown.animation ? frameTimeWords(card, frame) : '',
  };
}

// The running view's caption: the plane it shows, of an animation the frame.
export function runningCaption(shown, frame, plane) {
  const { planes } = shown.frames[frame];
  const words = planes === 1 ? 'The display running: its one plane'
    : `The display running, a plane at a time: plane ${plane % planes} of planes 0–${planes - 1}`;
  if (!shown.animation) return words;
  return `${words}; frame ${frame + 1} of ${shown.frames.length}, ${shown.words[frame].frameTime}`;
}

// ------------------------------------------------------------ offered

// What a card shows and offers: null while it shows nothing.
function shownOutputs(card, result, core, previous) {
  const kept = previous && previous.shown && previous.shown.key === result.key ? previous.shown : null;
  const frames = kept ? kept.frames : resultFrames(card, result, core);
  const animation = frames.length > 1;
  const shown = { key: result.key, source: result.source, frames, animation };
  shown.words = frames.map((frame, index) => frameWords(card, shown, frame, index));
  shown.displayCaption = animation ? `What the display shows, ${framesTimeWords(card, frames)}` : 'What the display shows';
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
    ? { label: `Copy as C: the header of all ${count(frames.length)} frames`,
      boxLabel: `Show the C header of all ${count(frames.length)} frames`,
      note: 'To copy one frame alone, stop on it with Next frame, then press Copy the frame shown.' }
    : { label: 'Copy as C array', boxLabel: 'Show the C array', note: null };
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
    reading: readingOf(card, shown),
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
