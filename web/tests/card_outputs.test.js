// What a card offers and says, made from its model under node: the page
// images, BMPs, file names and C names of what it shows, the files of an
// animation and of the whole page, and the card's words. The cards are
// driven through their machine with the real core's runs.
//
//   VELMORN_MODULE=build/web/velmorn_module.js VELMORN_EXAMPLES=examples \
//   node --test web/tests/card_outputs.test.js
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import * as cardModel from '../page/card_model.js';
import * as cardOutputs from '../page/card_outputs.js';
import * as coreRuns from '../page/core_runs.js';
import { articleOf } from '../page/number_words.js';
import * as pageDownloads from '../page/page_downloads.js';
import * as prep from '../page/picture_preparation.js';
import { picture } from './fixtures.js';

const require = createRequire(import.meta.url);
const coreTest = process.env.VELMORN_MODULE ? test : test.skip;
let loaded = null;
const loadCore = () => (loaded ??= coreRuns.loadCore(require(path.resolve(process.env.VELMORN_MODULE))));
const example = (name) => new Uint8Array(fs.readFileSync(path.join(process.env.VELMORN_EXAMPLES, name)));

// The bytes of the C arrays in a C text, by name.
function arraysOf(text) {
  const arrays = {};
  for (const [, name, length, values] of text.matchAll(/const unsigned char (\w+)\[(\d+)\] = \{\n([^}]*)\n\};/g)) {
    arrays[name] = new Uint8Array(values.match(/0x[0-9a-f]{2}/g).map((v) => parseInt(v, 16)));
    assert.equal(arrays[name].length, Number(length), name);
  }
  return arrays;
}

// A card moved through `events`, its outputs made after each as the page makes them.
function cardAfter(core, file, events, sequence = null) {
  const card = cardModel.newCard(file, 0, sequence, sequence ? 150 : null);
  cardModel.startingWork(card);
  card.outputs = cardOutputs.outputsOf(card, core);
  for (const event of events) {
    cardModel.dispatch(card, event);
    card.outputs = cardOutputs.outputsOf(card, core, card.outputs);
  }
  return card;
}

// A classic 24-bit BMP of width x height, every pixel of one gray.
function grayBmp(width, height, gray) {
  const stride = Math.ceil((3 * width) / 4) * 4;
  const bytes = new Uint8Array(54 + stride * height);
  const view = new DataView(bytes.buffer);
  bytes.set([0x42, 0x4d]);
  view.setUint32(2, bytes.length, true);
  view.setUint32(10, 54, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, width, true);
  view.setInt32(22, height, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, 24, true);
  for (let y = 0; y < height; ++y) bytes.fill(gray, 54 + y * stride, 54 + y * stride + 3 * width);
  return bytes;
}

// The picture prepared as the page prepares it, and converted.
function preparedOf(core, decoded, settings, name) {
  const made = prep.prepare(decoded, settings);
  return { ...made, run: coreRuns.convertBytes(core, made.bmp, name), notice: null };
}

const NOT_A_BMP = (core, bytes, name) => coreRuns.convertBytes(core, bytes, name);

coreTest('a BMP the command reads: its page image, names, console text and words', async () => {
  const core = await loadCore();
  const bytes = example('sunrise.bmp');
  const run = coreRuns.convertBytes(core, bytes, 'sunrise.bmp');
  const card = cardAfter(core, { name: 'sunrise.bmp', size: bytes.length }, [{ type: 'converted', run }]);
  const { outputs } = card;
  const [frame] = outputs.shown.frames;
  assert.equal(outputs.shown.animation, false);
  assert.deepEqual(frame.page, run.page);
  assert.deepEqual([frame.kind, frame.rnzName, frame.cName], [{ planes: 8, width: 306, height: 192 }, 'sunrise.rnz', 'sunrise_rnz']);
  assert.deepEqual([outputs.shown.download.fileName, outputs.shown.download.label], ['sunrise.rnz', 'Download sunrise.rnz']);
  assert.equal(frame.console, new TextDecoder().decode(run.stdout));
  assert.equal(frame.bmp, null, 'the file itself was converted, no BMP of the page');
  assert.deepEqual([outputs.fitNote, outputs.choice, outputs.problem], [null, null, null]);
  assert.equal(outputs.shown.exactness, 'This page image and the text below are exactly what the command ' +
    'velmorn sunrise.bmp sunrise.rnz makes of the file.');
  // Its C text is the page image, under the name velmorn-view gives it.
  assert.deepEqual(arraysOf(cardOutputs.cText(outputs, core)), { sunrise_rnz: run.page });
  assert.equal(outputs.shown.copy.label, 'Copy as C array');
});

coreTest('a BMP larger than the display says what is converted of it, one of the display size does not', async () => {
  const core = await loadCore();
  // [width, height, the note, the summary's start]; the command warns of
  // the larger ones, and the card's promise names its warnings then alone.
  const cases = [
    [102, 64, null, 'A 102×64 BMP'],
    [8, 2, null, 'An 8×2 BMP'],
    [120, 64, 'Only its top-left 102×64 of 120×64 is converted.', 'A 120×64 BMP'],
    [102, 70, 'Only its top-left 102×64 of 102×70 is converted.', 'A 102×70 BMP'],
  ];
  for (const [width, height, note, summary] of cases) {
    const bytes = grayBmp(width, height, 120);
    const run = coreRuns.convertBytes(core, bytes, 'x.bmp');
    const decoded = { ...picture(width, height, () => [120, 120, 120]), natural: { width, height } };
    const card = cardAfter(core, { name: 'x.bmp', size: bytes.length },
      [{ type: 'converted', run }, { type: 'picture-decoded', picture: decoded }]);
    assert.equal(card.outputs.fitNote, note, `${width}×${height}`);
    assert.equal(Boolean(card.outputs.choice), note !== null, `${width}×${height}: the fit offered`);
    assert.ok(card.outputs.summary.startsWith(`${summary}, converted as velmorn reads it: `), card.outputs.summary);
    assert.equal(card.outputs.shown.exactness, `This page image${note ? ', the text below and the warnings above are'
      : ' and the text below are'} exactly what the command velmorn x.bmp x.rnz makes of the file.`);
  }
});

test('a number takes the article it is read with', () => {
  const cases = [[8, 'an'], [11, 'an'], [18, 'an'], [80, 'an'], [89, 'an'], [800, 'an'], [8000, 'an'], [11000, 'an'],
    [18500, 'an'], [8000000, 'an'], [1, 'a'], [10, 'a'], [12, 'a'], [102, 'a'], [110, 'a'], [180, 'a'], [1100, 'a'],
    [1800, 'a'], [111000, 'a'], [2560, 'a']];
  assert.deepEqual(cases.map(([n]) => [n, articleOf(n)]), cases);
});

coreTest('the picture view of a BMP the command reads: the picture, or why it is not there', async () => {
  const core = await loadCore();
  const decoded = (width, height) => ({ ...picture(width, height, () => [120, 120, 120]), natural: { width, height } });
  // [what happened, width, height, file size, events after the run, paint, caption]
  const cases = [
    ['still being decoded', 102, 64, null, [], 'placeholder', 'Drawing the picture…'],
    ['decoded', 102, 64, null, [{ type: 'picture-decoded', picture: decoded(102, 64) }], 'window', 'The picture, 102×64'],
    ['decoded, larger than the display', 120, 70, null, [{ type: 'picture-decoded', picture: decoded(120, 70) }],
      'window', 'The picture: its top-left 102×64 of 120×70'],
    ['the browser cannot decode it', 102, 64, null, [{ type: 'picture-undecodable', reason: 'no' }], 'placeholder',
      'The browser cannot draw this file.'],
    ['the browser may not read it', 102, 64, null, [{ type: 'read-refused', message: 'cannot read x.bmp: gone' }],
      'placeholder', 'The browser cannot draw this file.'],
    ['too large a file to draw beside its result', 120, 70, 20_000_000, [], 'placeholder',
      'The picture is not drawn: the browser would read all 20,000,000 bytes.'],
  ];
  for (const [what, width, height, size, events, paint, caption] of cases) {
    const bytes = grayBmp(width, height, 120);
    const run = coreRuns.convertBytes(core, bytes, 'x.bmp');
    const card = cardAfter(core, { name: 'x.bmp', size: size ?? bytes.length }, [{ type: 'converted', run }, ...events]);
    assert.deepEqual(card.outputs.shown.words[0].picture, { paint, caption }, what);
    assert.deepEqual(card.outputs.shown.frames[0].page, run.page, `${what}: the page image is offered all the same`);
  }
});

coreTest('a prepared picture offers its BMP and page image, and a later result takes their place', async () => {
  const core = await loadCore();
  const decoded = { ...picture(51, 32, (x) => [x * 5, x * 5, x * 5]), natural: { width: 51, height: 32 } };
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47]);
  const eight = preparedOf(core, decoded, { tones: 'eight' }, 'ramp-prepared.bmp');
  const card = cardAfter(core, { name: 'ramp.png', size: 4 }, [
    { type: 'converted', run: NOT_A_BMP(core, png, 'ramp.png') }, { type: 'not-a-page-image' },
    { type: 'picture-decoded', picture: decoded }, { type: 'prepared', ticket: 1, prepared: eight },
  ]);
  const first = card.outputs.shown.frames[0];
  assert.deepEqual([first.bmp.fileName, first.bmp.bytes, first.page], ['ramp-prepared.bmp', eight.bmp, eight.run.page]);
  assert.deepEqual([card.outputs.shown.download.fileName, first.cName], ['ramp.rnz', 'ramp_rnz']);
  assert.equal(card.outputs.shown.words[0].picture.caption, 'The BMP that was converted, 102×64 (eight tones, 24-bit)');
  assert.equal(card.outputs.shown.exactness, 'This page image and the text below are exactly what the command ' +
    'velmorn ramp-prepared.bmp ramp.rnz makes of the BMP offered here.');

  // While a new preparation is under way, the card still offers the last.
  cardModel.dispatch(card, { type: 'settings-changed' });
  card.outputs = cardOutputs.outputsOf(card, core, card.outputs);
  assert.deepEqual(card.outputs.shown.frames[0].page, eight.run.page);
  // Its first result, then a later one of the same preparation: each is
  // offered in its turn, the BMP, the page image and the C text alike.
  const one = preparedOf(core, decoded, { tones: 'one', dither: 'none', threshold: 128 }, 'ramp-prepared.bmp');
  const again = preparedOf(core, decoded, { tones: 'one', dither: 'none', threshold: 40 }, 'ramp-prepared.bmp');
  for (const result of [one, again]) {
    cardModel.dispatch(card, { type: 'prepared', ticket: 2, prepared: result });
    card.outputs = cardOutputs.outputsOf(card, core, card.outputs);
    const [frame] = card.outputs.shown.frames;
    assert.deepEqual([frame.bmp.bytes, frame.page, frame.planes], [result.bmp, result.run.page, 1]);
    assert.deepEqual(card.outputs.shown.download.bytes, result.run.page);
    assert.deepEqual(arraysOf(cardOutputs.cText(card.outputs, core)).ramp_rnz, result.run.page);
  }
  assert.notDeepEqual(one.run.page, again.run.page, 'the two results differ, so the test tells them apart');
  // An older preparation's result, arriving late, is not shown.
  cardModel.dispatch(card, { type: 'prepared', ticket: 1, prepared: eight });
  card.outputs = cardOutputs.outputsOf(card, core, card.outputs);
  assert.deepEqual(card.outputs.shown.frames[0].page, again.run.page);
});

coreTest('a searched halftone: the diffusion offered and said to be refined, then the searched one in its place', async () => {
  const core = await loadCore();
  const moved = (card, event) => {
    cardModel.dispatch(card, event);
    card.outputs = cardOutputs.outputsOf(card, core, card.outputs);
  };
  const shades = (k) => ({ ...picture(51, 32, (x, y) => [(x * 5 + 40 * k) % 256, y * 8, (x + y) * 3]),
    natural: { width: 51, height: 32 } });
  const search = (frames) => ({ settings: { eightToneDither: 'search' }, frames, done: 0 });
  const start = (k, name) => preparedOf(core, shades(k), { eightToneDither: 'sierra-lite' }, name);
  const found = (k, name) => preparedOf(core, shades(k), { eightToneDither: 'search' }, name);
  const opening = (name, decoded) => [
    { type: 'converted', run: NOT_A_BMP(core, new Uint8Array(4), name) }, { type: 'not-a-page-image' },
    { type: 'picture-decoded', picture: decoded },
  ];

  // One picture.
  const first = start(0, 'ramp-prepared.bmp');
  const card = cardAfter(core, { name: 'ramp.png', size: 4 },
    [...opening('ramp.png', shades(0)), { type: 'prepared', ticket: 1, prepared: { ...first, search: search(1) } }]);
  assert.deepEqual(card.outputs.shown.halftone, { state: 'refining', words: 'Refining: this is the Sierra Lite dither, ' +
    'shown while a search finds a halftone nearer the picture. What the card offers is what it shows now.' });
  assert.deepEqual([card.outputs.shown.download.bytes, card.outputs.shown.frames[0].bmp.bytes], [first.run.page, first.bmp]);
  assert.equal(cardModel.settled(card), false, 'a card is not settled while its search goes on');
  const better = found(0, 'ramp-prepared.bmp');
  assert.notDeepEqual(better.run.page, first.run.page, 'the search changes the page image, so the test tells them apart');
  moved(card, { type: 'searched', ticket: 1, index: 0, frame: better });
  assert.deepEqual(card.outputs.shown.halftone, { state: 'searched', words: 'Searched: a halftone found by search from the ' +
    'Sierra Lite dither, until no change of a pixel brings it nearer the picture.' });
  assert.deepEqual([card.outputs.shown.download.bytes, card.outputs.shown.frames[0].bmp.bytes], [better.run.page, better.bmp]);
  assert.deepEqual(arraysOf(cardOutputs.cText(card.outputs, core)).ramp_rnz, better.run.page);
  assert.equal(cardModel.settled(card), true);
  // A result that is not searched says nothing of it.
  moved(card, { type: 'settings-changed' });
  moved(card, { type: 'prepared', ticket: 2, prepared: { ...first, search: null } });
  assert.equal(card.outputs.shown.halftone, null);

  // An animation: each frame searched in its place, counted as it comes.
  const names = [0, 1].map((k) => `slide-00${k}-prepared.bmp`);
  const frames = [0, 1].map((k) => ({ ...start(k, names[k]), delay: 100 }));
  const animation = cardAfter(core, { name: 'slide.gif', size: 4 }, [
    ...opening('slide.gif', { ...shades(0), frames: [] }),
    { type: 'prepared', ticket: 1, prepared: { ...frames[0], frames, search: search(2) } },
  ]);
  const pages = () => animation.outputs.shown.frames.map((frame) => frame.page);
  assert.match(animation.outputs.shown.halftone.words, /^Refining: 0 of 2 frames searched so far; the others show the Sierra Lite dither/);
  const second = { ...found(1, names[1]), delay: 100 };
  moved(animation, { type: 'searched', ticket: 1, index: 1, frame: second });
  assert.equal(animation.outputs.shown.halftone.words, 'Refining: 1 of 2 frames searched so far; the others show the ' +
    'Sierra Lite dither, where the search starts. What the card offers is what it shows now.');
  assert.deepEqual(pages(), [frames[0].run.page, second.run.page]);
  const firstFound = { ...found(0, names[0]), delay: 100 };
  moved(animation, { type: 'searched', ticket: 1, index: 0, frame: firstFound });
  assert.equal(animation.outputs.shown.halftone.words, 'Searched: each of the 2 frames is a halftone found by search ' +
    'from the Sierra Lite dither, until no change of a pixel brings it nearer the picture.');
  assert.deepEqual(pages(), [firstFound.run.page, second.run.page]);
});

// An animation's card of `delays.length` frames, frame k a gray of its
// own, shown for delays[k] ms where the file gives given[k]; of a GIF, or
// of pictures opened as one animation (`sequence`, each shown 150 ms).
function animationCard(core, name, delays, { given = delays, sequence = null } = {}) {
  const frames = delays.map((delay, k) => {
    const gray = 40 + 60 * k;
    const decoded = { ...picture(34, 16, () => [gray, gray, gray]), natural: { width: 34, height: 16 } };
    return { ...preparedOf(core, decoded, { tones: 'one', dither: 'none', threshold: 128 + k }, `f${k}.bmp`), delay,
      given: given[k] };
  });
  const decoded = { ...picture(34, 16, () => [0, 0, 0]), natural: { width: 34, height: 16 }, frames: [], format: 'GIF' };
  return cardAfter(core, { name, size: 100 }, [
    ...(sequence ? [] : [{ type: 'converted', run: NOT_A_BMP(core, new Uint8Array(4), name) }, { type: 'not-a-page-image' }]),
    { type: 'picture-decoded', picture: { ...decoded, bytesRead: 300 } },
    { type: 'prepared', ticket: 1, prepared: { ...frames[0], frames } },
  ], sequence);
}

coreTest("an animation offers each frame's page image and BMP, and its whole C header to copy", async () => {
  const core = await loadCore();
  for (const delays of [[100, 250], [100, 250, 400]]) {
    const { outputs } = animationCard(core, 'walk.gif', delays);
    const { shown } = outputs;
    const count = delays.length;
    assert.equal(shown.animation, true, `${count} frames make an animation`);
    assert.deepEqual(shown.frames.map((f) => [f.rnzName, f.bmp.fileName, f.cName, f.delay]),
      delays.map((delay, k) => [`walk-00${k}.rnz`, `walk-00${k}-prepared.bmp`, `walk_00${k}_rnz`, delay]));
    assert.equal(shown.download, null, 'no one page image stands for the animation');
    assert.deepEqual([shown.zip.fileName, shown.header.fileName, shown.bmps.fileName],
      ['walk.zip', 'walk.h', 'walk-prepared.zip']);
    assert.equal(shown.copy.label, `Copy as C: the header of all ${count} frames`);
    // What Copy gives: every frame's array, their count and their times.
    const header = cardOutputs.cText(outputs, core);
    assert.deepEqual(arraysOf(header), Object.fromEntries(shown.frames.map((f) => [f.cName, f.page])));
    assert.match(header, new RegExp(`#define WALK_FRAME_COUNT ${count}\n`));
    assert.ok(header.includes(`walk_frame_ms[WALK_FRAME_COUNT] = {\n    ${delays.join(', ')}\n};`), header);
    // One frame alone, as its own array.
    assert.deepEqual(arraysOf(cardOutputs.frameCText(outputs, 1, core)), { walk_001_rnz: shown.frames[1].page });
    assert.deepEqual(pageDownloads.animationFiles(outputs, 'bmps').map((f) => f.fileName),
      delays.map((_, k) => `walk-00${k}-prepared.bmp`));
  }
});

coreTest('a page image opened as it is offers itself under its own name', async () => {
  const core = await loadCore();
  const run = coreRuns.convertBytes(core, grayBmp(102, 64, 0), 'black.bmp');
  const bytes = run.page;
  const card = cardAfter(core, { name: 'black.rnz', size: bytes.length },
    [{ type: 'page-image-read', bytes, kind: { planes: 8, width: 306, height: 192 } }]);
  const { outputs } = card;
  assert.deepEqual([outputs.shown.frames[0].page, outputs.shown.download.fileName, outputs.shown.frames[0].bmp],
    [bytes, 'black.rnz', null]);
  assert.equal(outputs.summary,
    'A page image (.rnz) for the 102×64 display: eight tones in eight planes, 7,348 bytes, shown as it is.');
  assert.equal(outputs.reading, null, 'nothing was read but the file itself');
  assert.deepEqual([outputs.shown.exactness, outputs.shown.words[0].picture.paint], [null, 'none']);
});

coreTest('the page-wide header and zip hold every card, an animation with its frame count and times', async () => {
  const core = await loadCore();
  const still = cardAfter(core, { name: 'walk-000.bmp', size: 1 },
    [{ type: 'converted', run: coreRuns.convertBytes(core, grayBmp(102, 64, 200), 'walk-000.bmp') }]);
  const walk = animationCard(core, 'walk.gif', [100, 30]);
  const opening = cardModel.newCard({ name: 'later.bmp', size: 1 }, 2);
  opening.outputs = cardOutputs.outputsOf(opening, core);
  const entries = pageDownloads.pageEntries([still.outputs, walk.outputs, opening.outputs]);
  assert.equal(entries.length, 2, 'a card without a page image gives none');
  const header = pageDownloads.pagesHeader(core, entries);
  // The still took walk-000.rnz, so the animation's frames take walk-2-000.rnz and on.
  assert.deepEqual(arraysOf(header), {
    walk_000_rnz: still.outputs.shown.frames[0].page,
    walk_2_000_rnz: walk.outputs.shown.frames[0].page,
    walk_2_001_rnz: walk.outputs.shown.frames[1].page,
  });
  assert.ok(header.includes('#define WALK_2_FRAME_COUNT 2\n'), header);
  assert.ok(header.includes('static const unsigned char *const walk_2_frames[WALK_2_FRAME_COUNT] = {\n' +
    '    walk_2_000_rnz, walk_2_001_rnz\n};'), header);
  assert.ok(header.includes('static const unsigned long walk_2_frame_ms[WALK_2_FRAME_COUNT] = {\n    100, 30\n};'), header);
  assert.ok(header.includes('/* walk-2: an animation of 2 page images (.rnz) for a 102x64 display, made by velmorn from ' +
    'walk.gif; one plane, 102x64, 820 bytes each. */\n'), header);
  // The zip's names are the header's.
  const zip = pageDownloads.pagesZip(core, entries);
  const { unzipSync } = await import('fflate');
  assert.deepEqual(Object.keys(unzipSync(zip)).sort(), ['walk-000.rnz', 'walk-2-000.rnz', 'walk-2-001.rnz']);
});

coreTest("the words of a card: what it was made of and into, how it was read, and where each frame's time comes from", async () => {
  const core = await loadCore();
  const sunrise = example('sunrise.bmp');
  const command = cardAfter(core, { name: 'sunrise.bmp', size: sunrise.length },
    [{ type: 'converted', run: coreRuns.convertBytes(core, sunrise, 'sunrise.bmp') }]).outputs;
  assert.equal(command.summary, 'A 102×64 BMP, converted as velmorn reads it: eight tones in eight planes, ' +
    'a page image of 7,348 bytes.');
  assert.match(command.reading, /^velmorn read [\d,]+ bytes in [\d,]+ reads of the 19,766-byte file\.$/);
  assert.equal(command.shown.words[0].consoleCaption, 'What velmorn prints on standard output');
  assert.equal(command.shown.displayCaption, 'What the display shows');

  const decoded = { ...picture(51, 32, (x) => [x * 5, x * 5, x * 5]), natural: { width: 51, height: 32 }, format: 'PNG',
    bytesRead: 4152 };
  const png = cardAfter(core, { name: 'ramp.png', size: 4152 }, [
    { type: 'converted', run: NOT_A_BMP(core, new Uint8Array(4), 'ramp.png') }, { type: 'not-a-page-image' },
    { type: 'picture-decoded', picture: decoded },
    { type: 'prepared', ticket: 1, prepared: preparedOf(core, decoded, { tones: 'one' }, 'ramp-prepared.bmp') },
  ]).outputs;
  // 51x32 fits 102x64 at twice its size; the 1-bit BMP of it is 62 bytes of header and palette and 64 rows of 16.
  assert.equal(png.summary, 'A 51×32 PNG, made into a 102×64 BMP by this page: black and white in one plane, ' +
    'a page image of 820 bytes.');
  assert.match(png.reading, /^velmorn read [\d,]+ bytes in [\d,]+ reads? of the 1,086-byte BMP this page made; the browser read 4,152 bytes of the file to decode it\.$/);
  assert.equal(png.shown.words[0].planesCaption, 'The one plane as the file stores it, 102×64: a set bit is black');

  // Frame 2 is given 0 ms by the file, and shown for 100 ms.
  const gif = animationCard(core, 'walk.gif', [100, 100, 250], { given: [100, 0, 250] }).outputs;
  assert.equal(gif.summary, 'An animation of 3 frames, 0.45 s in all, from a 34×16 GIF, each frame made into a 102×64 BMP ' +
    'by this page: black and white in one plane, a page image of 820 bytes a frame.');
  assert.equal(gif.shown.displayCaption, 'What the display shows, each frame for the time the file gives it, but frame 2, ' +
    'which the file gives less than 20 ms, is shown for 100 ms, as browsers show it');
  assert.deepEqual([0, 1].map((frame) => cardOutputs.runningCaption(gif.shown, frame, 0)), [
    'The display running: its one plane; frame 1 of 3, shown for 100 ms',
    'The display running: its one plane; frame 2 of 3, shown for 100 ms (the file gives 0 ms)',
  ]);
  assert.equal(gif.shown.words[2].consoleCaption, 'What velmorn prints on standard output for frame 3 of 3');
  assert.equal(gif.shown.words[1].planesCaption, 'The one plane of frame 2 as the file stores it, 102×64: a set bit is black');
  const manyShort = animationCard(core, 'fast.gif', [100, 100, 100, 100, 100], { given: [0, 10, 100, 10, 0] }).outputs;
  assert.match(manyShort.shown.displayCaption, /, but frames 1, 2, 4 and 5, which the file gives less than 20 ms, are shown for 100 ms, as browsers show them$/);

  // Pictures opened as the frames of one animation take the time typed in.
  const files = ['walk-1.png', 'walk-2.png', 'walk-10.png'].map((name) => ({ name, size: 10 }));
  const walk = animationCard(core, 'walk', [150, 150, 150], { sequence: files }).outputs;
  assert.equal(walk.title, 'walk: 3 pictures as the frames of one animation, walk-1.png to walk-10.png');
  assert.match(walk.summary, /^An animation of 3 frames, 0.45 s in all, from 3 pictures, each frame made into a 102×64 BMP/);
  assert.equal(walk.shown.displayCaption, 'What the display shows, each frame for the 150 ms typed in');
  assert.equal(cardOutputs.runningCaption(walk.shown, 0, 0), 'The display running: its one plane; frame 1 of 3, shown for 150 ms');
  assert.equal(walk.reading.endsWith('; the browser read 300 bytes of the pictures to decode them.'), true, walk.reading);
});
