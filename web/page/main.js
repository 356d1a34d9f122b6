// velmorn's page: opens every file it is given as a BMP for the core, a
// picture to prepare as a BMP first, or a page image to look at; shows
// the console text, the warnings, the picture beside what the display
// shows, the planes, and the files to take away.
//
// This is the wiring: the controls, the files, and the work each card's
// state machine (card_model.js) asks for, whose every end, good or bad,
// is an event back to the machine. The views (card_views.js) draw a card
// after each of its events.
import { zipSync } from 'fflate';
import createVelmornModule from 'velmorn-module';
import * as animationOutputs from './animation_outputs.js';
import { dispatch, newCard } from './card_model.js';
import {
  cardElements, chooseNextFrame, dropView, drawCard, fillCArray, framesOf, newView, setInSight, showFrame, showPlane,
} from './card_views.js';
import {
  DEFAULT_RESPONSE, DISPLAY_HEIGHT, DISPLAY_WIDTH, GREATEST_RESPONSE, LEAST_RESPONSE, isValidResponse,
} from './display_model.js';
import { animatedFormats, pauser } from './frame_decoding.js';
import { onePlaneNotice } from './one_plane_notice.js';
import * as coreRuns from './core_runs.js';
import * as pageImages from './page_images.js';
import * as pictureDecoding from './picture_decoding.js';
import { warmUpKeeping } from './picture_keeping.js';
import * as picturePreparation from './picture_preparation.js';
import { SAMPLES } from './samples.js';

// The animation shows the eight planes of a gray page image in turn.
const ANIMATION_STEPS = 8;

const byId = (id) => document.getElementById(id);
const elements = {
  fileInput: byId('file-input'),
  samples: byId('samples'),
  downloadHeader: byId('download-header'),
  downloadZip: byId('download-zip'),
  clear: byId('clear'),
  zoom: byId('zoom'),
  zoomValue: byId('zoom-value'),
  rate: byId('rate'),
  rateValue: byId('rate-value'),
  play: byId('play'),
  step: byId('step'),
  nextFrame: byId('next-frame'),
  asAnimation: byId('as-animation'),
  frameMs: byId('frame-ms'),
  frameTimeControl: byId('frame-time-control'),
  animationFormats: byId('animation-formats'),
  response: byId('response'),
  responseProblem: byId('response-problem'),
  prepareControls: byId('prepare-controls'),
  threshold: byId('threshold'),
  thresholdValue: byId('threshold-value'),
  results: byId('results'),
  template: byId('result-template'),
  pageProblem: byId('page-problem'),
};
const SETTING_CONTROLS = ['placement', 'background', 'rotation', 'mirror', 'tones', 'eight-tone-dither', 'threshold', 'dither',
  'invert'];

const cards = []; // { model, view, startedAt }, newest first, as shown
let cardsMade = 0;
const zoom = () => Number(elements.zoom.value);

// ------------------------------------------------- what went wrong here

// Anything the page did not expect is said on the page, and counted for
// the tests, which fail on any.
let faults = 0;
function pageFault(what) {
  faults += 1;
  document.documentElement.dataset.faults = String(faults);
  elements.pageProblem.textContent = `Something went wrong in this page: ${what}`;
  elements.pageProblem.hidden = false;
}
window.addEventListener('error', (event) => pageFault(event.message || String(event.error)));
window.addEventListener('unhandledrejection', (event) => {
  const reason = event.reason;
  pageFault((reason && reason.message) || String(reason));
});

// ------------------------------------------------------------ the core

let corePromise = null;
function core() {
  if (!corePromise) {
    corePromise = coreRuns.loadCore(createVelmornModule).catch((error) => {
      corePromise = null;
      elements.pageProblem.textContent = `This browser cannot run the converter: ${error.message || error}`;
      elements.pageProblem.hidden = false;
      throw error;
    });
  }
  return corePromise;
}
let loadedCore = null;
core().then((loaded) => {
  loadedCore = loaded;
  whenIdle(() => warmUp(loaded).catch((error) => pageFault(error.message || String(error))));
}, () => {});

const whenIdle = (work) => (window.requestIdleCallback ? requestIdleCallback(work, { timeout: 1000 }) : setTimeout(work, 50));

// What is slow the first time only (the module's first run, reading a
// file, the first canvases, the code of a card's views, the Workers'
// start) is done once in
// idle time after the page has loaded, on a card of a sample that is never
// shown, so that the first file a user gives is as quick as the next.
async function warmUp(loaded) {
  const [sample] = SAMPLES;
  const file = new File([sample.bytes], sample.name, { type: 'image/bmp' });
  const run = await coreRuns.convertBlob(loaded, file, file.name);
  const card = { model: newCard(file, -1), view: newView(cardElements(elements.template)) };
  card.view.inSight = true; // never shown, but painted all the same
  dispatch(card.model, { type: 'converted', run });
  await new Promise((resolve) => drawCard(card.model, card.view, drawingContext(), resolve));
  dropView(card.view);
  await warmUpKeeping();
  document.documentElement.dataset.warm = 'true';
}

// A trap leaves the module's memory in no known state: the next run gets
// a new one.
async function withCore(run) {
  const loaded = await core();
  try {
    return await run(loaded);
  } catch (error) {
    if (error instanceof WebAssembly.RuntimeError) {
      corePromise = null;
      core().then((fresh) => {
        loadedCore = fresh;
      }, () => {});
    }
    throw error;
  }
}

// ------------------------------------------------------------- settings

function currentSettings() {
  const value = (id) => byId(id).value;
  return {
    placement: value('placement'),
    background: value('background'),
    rotation: Number(value('rotation')),
    mirror: byId('mirror').checked,
    tones: value('tones'),
    eightToneDither: value('eight-tone-dither'),
    threshold: Number(value('threshold')),
    dither: value('dither'),
    response: drawing.response,
    invert: byId('invert').checked,
  };
}

// The settings for one card: a dither left at "best" is the one measured
// best, but none for a picture that is already a 102x64 BMP, whose pixels
// are the display's as they are.
function settingsFor(card, settings) {
  const header = card.model.kind === 'bitmap' && card.model.original ? card.model.original.facts.header : null;
  const displaySized = header !== null && header.width === DISPLAY_WIDTH && Math.abs(header.height) === DISPLAY_HEIGHT;
  const best = (name) => (displaySized ? 'none' : picturePreparation.DEFAULT_SETTINGS[name]);
  return {
    ...settings,
    eightToneDither: settings.eightToneDither === 'best' ? best('eightToneDither') : settings.eightToneDither,
    dither: settings.dither === 'best' ? best('dither') : settings.dither,
  };
}

// The display response typed in: taken when it is one the display model
// takes (0.3 to 3, as velmorn-view --response), else refused with words
// and the last one taken kept.
function takeResponse() {
  const typed = elements.response.value.trim();
  const response = typed === '' ? NaN : Number(typed);
  const problem = isValidResponse(response) ? null
    : `The display response needs a number from ${LEAST_RESPONSE} to ${GREATEST_RESPONSE}, not ${typed || 'nothing'}; ` +
      `the display is drawn at ${drawing.response}.`;
  elements.responseProblem.hidden = !problem;
  elements.responseProblem.textContent = problem || '';
  elements.response.setAttribute('aria-invalid', String(Boolean(problem)));
  if (problem || response === drawing.response) return;
  drawing.response = response;
  reprepare();
}

function showSettingControls() {
  const onePlane = byId('tones').value === 'one';
  for (const control of document.querySelectorAll('.one-plane')) control.hidden = !onePlane;
  for (const control of document.querySelectorAll('.eight-tones')) control.hidden = onePlane;
  elements.thresholdValue.textContent = elements.threshold.value;
}

// ---------------------------------------------------------------- cards

const drawing = { core: null, response: DEFAULT_RESPONSE };
function drawingContext() {
  drawing.core = loadedCore;
  return drawing;
}

// A card has settled when nothing more is under way for it.
function settled(model) {
  const busy = ['opening', 'decoding', 'preparing'].includes(model.state) || model.pictureStatus === 'decoding';
  return !busy;
}

// Once a card is drawn and settled, its article says so, with the
// version of its model that it shows.
function afterDrawn(card) {
  const { model, view } = card;
  const done = settled(model) && !view.pending;
  view.el.article.dataset.drawn = String(done);
  if (done) view.el.article.dataset.version = String(model.version);
  refreshPageControls();
}

// Moves the card's machine by `event`, draws it, and does the work it
// asks for.
function move(card, event) {
  if (card.model.state === 'removed') return;
  const effects = dispatch(card.model, event);
  if (card.model.state === 'removed') return;
  drawCard(card.model, card.view, drawingContext(), () => afterDrawn(card));
  if (card.startedAt !== null && !card.view.el.consoleView.hidden) {
    card.view.el.article.dataset.textMs = String(performance.now() - card.startedAt);
    card.startedAt = null;
  }
  card.view.el.article.dataset.drawn = 'false';
  for (const effect of effects) EFFECTS[effect](card);
}

// Runs asynchronous work for a card; its result, or its failure, is the
// card's next event. A read the browser refuses is one kind of failure.
function settle(card, work) {
  work().then(
    (event) => move(card, event),
    (error) =>
      move(card, error instanceof coreRuns.ReadRefused ? { type: 'read-refused', message: error.message }
        : { type: 'failed', error }),
  ).catch((error) => pageFault(error.message || String(error)));
}

// At most one byte more than the largest page image, to tell a longer file.
async function readHead(file, loaded) {
  try {
    return new Uint8Array(await file.slice(0, pageImages.largestFile(loaded) + 1).arrayBuffer());
  } catch (error) {
    throw new coreRuns.ReadRefused(file.name, error);
  }
}

async function pageImageRead(file, loaded) {
  const bytes = await readHead(file, loaded);
  const kind = pageImages.kindOf(loaded, bytes);
  if (kind) return { type: 'page-image-read', bytes, kind };
  return { type: 'page-image-read', kind: null, refusal: pageImages.notAPageImage(loaded, file.name, bytes, file.size) };
}

// The picture as the browser decodes it, or the pictures of a card made
// of many, as the frames of one; the card counts its decodes.
async function decoded(card) {
  const { file, sequence } = card.model;
  card.decodes += 1;
  card.view.el.article.dataset.decodes = String(card.decodes);
  try {
    const picture = sequence ? await pictureDecoding.decodeSequence(sequence, card.frameMs)
      : await pictureDecoding.decodeFile(file);
    card.view.el.article.dataset.pictureBytesRead = String(picture.bytesRead);
    return { type: 'picture-decoded', picture };
  } catch (error) {
    if (error instanceof pictureDecoding.CannotOpen) {
      card.view.el.article.dataset.pictureBytesRead = String(error.bytesRead);
      return { type: 'picture-undecodable', reason: error.message };
    }
    throw error;
  }
}

const EFFECTS = {
  // A file the command does not take: a page image under another name,
  // or a picture, or nothing this page can open.
  examine(card) {
    settle(card, async () => {
      const loaded = await core();
      if (card.model.file.size <= pageImages.largestFile(loaded)) {
        const opened = await pageImageRead(card.model.file, loaded);
        if (opened.kind) return opened;
      }
      return decoded(card);
    });
  },
  decode(card) {
    settle(card, () => decoded(card));
  },
  // Preparations asked for in one moment are made once, with the settings
  // of the end of it.
  prepare(card) {
    if (card.preparePending) return;
    card.preparePending = true;
    settle(card, async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
      card.preparePending = false;
      const ticket = card.model.prepareTicket;
      const settings = settingsFor(card, currentSettings());
      const { picture } = card.model;
      const stem = pageImages.stemOf(card.model.file.name);
      if (!picture.frames) {
        const prepared = prepareOne(card, 0, picture, settings);
        const run = await withCore((loaded) => coreRuns.convertBytes(loaded, prepared.bmp, `${stem}-prepared.bmp`));
        const notice = settings.tones === 'one'
          ? onePlaneNotice(prepared.planes, card.placed.pictures[0], settings, picturePreparation.toneBitmap) : null;
        return { type: 'prepared', ticket, prepared: { ...prepared, run, notice } };
      }
      // Each frame of an animation like a picture; a newer preparation
      // asked for meanwhile makes this one's frames no longer wanted.
      const frames = [];
      const pause = pauser();
      for (const [index, frame] of picture.frames.entries()) {
        const prepared = prepareOne(card, index, frame.picture, settings);
        const name = animationOutputs.frameFileName(stem, index, picture.frames.length, '-prepared.bmp');
        const run = await withCore((loaded) => coreRuns.convertBytes(loaded, prepared.bmp, name));
        frames.push({ ...prepared, run, delay: frame.delay });
        await pause();
        if (ticket !== card.model.prepareTicket || card.model.state === 'removed') return { type: 'prepared', ticket, prepared: null };
      }
      return { type: 'prepared', ticket, prepared: { ...frames[0], frames } };
    });
  },
};

// A picture (or frame `index` of an animation) placed and made into a BMP
// with the settings. Placing a large picture is the costly part: it is
// kept while only the tones change.
function prepareOne(card, index, picture, settings) {
  const placing = JSON.stringify(picturePreparation.PLACING_SETTINGS.map((name) => settings[name]));
  if (!card.placed || card.placed.key !== placing) card.placed = { key: placing, pictures: [] };
  if (!card.placed.pictures[index]) card.placed.pictures[index] = picturePreparation.place(picture, settings);
  return picturePreparation.toneBitmap(card.placed.pictures[index], settings);
}


// A card for a file, or for many pictures as the frames of one animation
// (`sequence`, in name order), named by what their names share.
function newCardFor(file, startedAt, sequence = null) {
  const view = newView(cardElements(elements.template));
  const card = {
    model: newCard(file, cardsMade++, sequence), view, startedAt, placed: null, preparePending: false, decodes: 0,
    frameMs: Number(elements.frameMs.value) || 100,
  };
  const { el } = view;
  const title = sequence ? `${file.name}: ${sequence.length} pictures as the frames of one animation, ` +
    `${sequence[0].name} to ${sequence[sequence.length - 1].name}` : file.name;
  el.name.textContent = title;
  el.remove.setAttribute('aria-label', `Remove ${sequence ? file.name : title}`);
  el.downloadFrames.addEventListener('click', () => downloadFrames(card, 'page images'));
  el.downloadFrameBmps.addEventListener('click', () => downloadFrames(card, 'bmps'));
  el.downloadFramesHeader.addEventListener('click', () => downloadFramesHeader(card));
  cardOfArticle.set(el.article, card);
  sightWatcher.observe(el.article);
  el.copy.addEventListener('click', () => copyArray(card).catch((error) => pageFault(error.message)));
  el.cArrayBox.addEventListener('toggle', () => el.cArrayBox.open && fillCArray(view, loadedCore));
  el.remove.addEventListener('click', () => removeCard(card));
  for (const radio of el.sourceChoice.querySelectorAll('input')) {
    radio.name = `source-${card.model.order}`;
    radio.addEventListener('change', () => radio.checked && move(card, { type: 'mode-asked', mode: radio.value }));
  }
  return card;
}

function open(card) {
  const { file } = card.model;
  if (card.model.sequence) {
    settle(card, () => decoded(card));
  } else if (card.model.opensAsPageImage) {
    settle(card, async () => pageImageRead(file, await core()));
  } else {
    settle(card, async () => ({
      type: 'converted',
      run: await withCore((loaded) => coreRuns.convertBlob(loaded, file, file.name)),
    }));
  }
}

function openFiles(fileList, startedAt = performance.now()) {
  const files = Array.from(fileList);
  if (files.length === 0) return;
  const batch = elements.asAnimation.checked && files.length > 1 ? [sequenceCard(files, startedAt)]
    : files.map((file) => newCardFor(file, startedAt));
  // The newest files go on top, in the order they were given.
  elements.results.prepend(...batch.map((card) => card.view.el.article));
  cards.unshift(...batch);
  refreshPageControls();
  for (const card of batch) open(card);
}

// One card for many pictures, the frames of one animation in name order.
function sequenceCard(files, startedAt) {
  const sequence = animationOutputs.inNameOrder(files);
  const stem = animationOutputs.sequenceStem(sequence.map((file) => file.name));
  const size = sequence.reduce((sum, file) => sum + file.size, 0);
  return newCardFor({ name: stem, size, type: '' }, startedAt, sequence);
}

function forget(card) {
  move(card, { type: 'removed' });
  sightWatcher.unobserve(card.view.el.article);
  inSight.delete(card);
  dropView(card.view);
  card.view.el.article.remove();
}

// One card away; the focus goes to the next card's own control, or to the
// open control when none is left.
function removeCard(card) {
  const at = cards.indexOf(card);
  if (at < 0) return;
  forget(card);
  cards.splice(at, 1);
  const next = cards[at] || cards[at - 1];
  (next ? next.view.el.remove : elements.fileInput).focus();
  refreshPageControls();
}

function removeCards() {
  for (const card of cards) forget(card);
  cards.length = 0;
  refreshPageControls();
  elements.fileInput.focus();
}

async function copyArray(card) {
  const { el } = card.view;
  fillCArray(card.view, loadedCore);
  el.cArrayBox.open = true;
  try {
    await navigator.clipboard.writeText(el.cArray.value);
    el.copyStatus.textContent = 'Copied.';
  } catch (error) {
    el.cArray.focus();
    el.cArray.select();
    const copied = document.execCommand && document.execCommand('copy');
    el.copyStatus.textContent = copied ? 'Copied.' : 'Selected: copy it with the keyboard.';
  }
}

// ------------------------------------------------------------ animation

const animation = {
  playing: !window.matchMedia('(prefers-reduced-motion: reduce)').matches,
  step: 0,
  elapsed: 0,
  last: null,
};

// Only the cards in sight, or a window's height from it, hold their
// pictures and are animated: a page of many files would otherwise keep
// the pixels of every one, and redraw them all many times a second. A
// card that comes near is painted, at the plane of the moment.
const inSight = new Set();
const cardOfArticle = new WeakMap();
const sightWatcher = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    const card = cardOfArticle.get(entry.target);
    if (!card || card.model.state === 'removed') continue;
    if (entry.isIntersecting) {
      inSight.add(card);
      card.view.plane = animation.step;
    } else {
      inSight.delete(card);
    }
    setInSight(card.view, drawingContext(), entry.isIntersecting);
  }
}, { rootMargin: '100% 0px' });

function advance() {
  animation.step = (animation.step + 1) % ANIMATION_STEPS;
  for (const card of inSight) showPlane(card.view, animation.step);
}

// The frames of the animations in sight, each at its own timing: a frame
// stays for its delay, and a late tick moves on by as many as are due.
function advanceFrames(elapsed) {
  for (const card of inSight) {
    const { view } = card;
    if (!view.frames) continue;
    view.elapsed += elapsed;
    let frame = view.frame;
    // A long pause (a tab in the background) does not replay what it missed.
    const length = view.frames.reduce((sum, f) => sum + f.delay, 0);
    view.elapsed %= Math.max(1, length) * 2;
    while (view.elapsed >= view.frames[frame].delay) {
      view.elapsed -= view.frames[frame].delay;
      frame = (frame + 1) % view.frames.length;
    }
    if (frame !== view.frame) showFrame(view, loadedCore, frame);
  }
}

function tick(now) {
  if (animation.playing && animation.last !== null) {
    const elapsed = now - animation.last;
    animation.elapsed += elapsed;
    const interval = 1000 / Number(elements.rate.value);
    if (animation.elapsed >= interval) {
      animation.elapsed %= interval;
      advance();
    }
    advanceFrames(elapsed);
  }
  animation.last = now;
  requestAnimationFrame(tick);
}

function setPlaying(playing) {
  animation.playing = playing;
  animation.elapsed = 0;
  elements.play.textContent = playing ? 'Pause' : 'Play';
}

// ------------------------------------------- what all the cards give

// Saves an animation's frames as one zip: its page images, NAME-000.rnz
// and on, or the BMPs they were converted from, NAME-000-prepared.bmp and on.
function downloadFrames(card, what) {
  const frames = framesOf(card.model);
  if (!frames) return;
  const stem = pageImages.stemOf(card.model.file.name);
  const files = what === 'bmps' ? animationOutputs.frameFiles(stem, frames.map((f) => f.bmp), '-prepared.bmp')
    : animationOutputs.frameFiles(stem, frames.map((f) => f.run.page));
  const archive = zipSync(Object.fromEntries(files.map((file) => [file.fileName, [file.bytes, ZIP_ENTRY]])));
  save(archive, what === 'bmps' ? `${stem}-prepared.zip` : `${stem}.zip`, 'application/zip');
}

function downloadFramesHeader(card) {
  const frames = framesOf(card.model);
  if (!frames) return;
  const stem = pageImages.stemOf(card.model.file.name);
  const source = card.model.sequence ? `${card.model.sequence.length} pictures, ${card.model.sequence[0].name} to ` +
    card.model.sequence[card.model.sequence.length - 1].name : card.model.file.name;
  const header = animationOutputs.animationHeader(loadedCore, stem, source,
    frames.map((frame) => ({ bytes: frame.run.page, delay: frame.delay })));
  save(header, `${stem}.h`, 'text/x-c');
}

const hasPage = (card) => card.model.state === 'shown' && !card.view.el.actions.hidden && card.view.pageBytes;

// The cards with a page image, in the order their files were given.
function withPages() {
  return cards.filter(hasPage).sort((a, b) => a.model.order - b.model.order);
}

// Controls that need a result appear with the first one. The downloads of
// all page images are made when they are asked for; their buttons say how
// many page images they hold. Called after every card's drawing: it looks
// at no more than each card's model once.
const needingResult = document.querySelectorAll('.needs-result');
const needingAnimation = document.querySelectorAll('.needs-animation');
function refreshPageControls() {
  let pages = 0;
  let prepared = false;
  let animations = false;
  for (const card of cards) {
    if (hasPage(card)) pages += 1;
    prepared = prepared || card.model.mode === 'prepared' || card.model.kind === 'picture';
    animations = animations || Boolean(framesOf(card.model));
  }
  for (const element of needingResult) element.hidden = pages === 0;
  elements.clear.hidden = cards.length === 0;
  elements.prepareControls.hidden = !prepared;
  for (const element of needingAnimation) element.hidden = !animations;
  for (const button of [elements.downloadHeader, elements.downloadZip]) button.dataset.pages = String(pages);
}

// Zip entries as a Unix tool writes them, so that unzip keeps names beyond
// ASCII as they are: made on Unix, a regular file readable by all.
const ZIP_ENTRY = { os: 3, attrs: (0o100644 << 16) >>> 0 };

// Saves bytes under a name, as a download link would.
function save(bytes, name, type) {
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

// Every page image of the cards, an animation's frames each on its own.
function pageEntries() {
  return withPages().flatMap((card) => {
    const frames = framesOf(card.model);
    if (!frames) return [{ source: card.model.file.name, bytes: card.view.pageBytes }];
    const stem = pageImages.stemOf(card.model.file.name);
    return animationOutputs.frameFiles(stem, frames.map((f) => f.run.page))
      .map((file) => ({ source: file.fileName, bytes: file.bytes }));
  });
}

function downloadHeader() {
  const entries = pageEntries();
  if (entries.length > 0) save(pageImages.cHeader(loadedCore, entries), 'velmorn-pages.h', 'text/x-c');
}

function downloadZip() {
  const entries = pageEntries();
  if (entries.length === 0) return;
  const names = pageImages.uniqueNames(loadedCore, entries.map((entry) => entry.source));
  const archive = zipSync(Object.fromEntries(names.map((name, i) => [name.fileName, [entries[i].bytes, ZIP_ENTRY]])));
  save(archive, 'velmorn-pages.zip', 'application/zip');
}

// Every prepared picture again, with the settings of the moment.
function reprepare() {
  showSettingControls();
  for (const card of cards) move(card, { type: 'settings-changed' });
}

// -------------------------------------------------------------- samples

function openSamples() {
  openFiles(SAMPLES.map((sample) => new File([sample.bytes], sample.name, { type: 'image/bmp' })));
}

// ------------------------------------------------------------- controls

elements.fileInput.addEventListener('change', () => {
  openFiles(elements.fileInput.files, performance.now());
  // The same file can then be opened again.
  elements.fileInput.value = '';
});
elements.samples.addEventListener('click', openSamples);
elements.downloadHeader.addEventListener('click', downloadHeader);
elements.downloadZip.addEventListener('click', downloadZip);

// Every canvas is enlarged by the page's style, from --zoom.
function showZoom() {
  elements.zoomValue.textContent = `${zoom()}×`;
  document.documentElement.style.setProperty('--zoom', String(zoom()));
}
elements.zoom.addEventListener('input', showZoom);

elements.rate.addEventListener('input', () => {
  elements.rateValue.textContent = elements.rate.value;
});

for (const id of SETTING_CONTROLS) {
  byId(id).addEventListener('input', reprepare);
  byId(id).addEventListener('change', reprepare);
}

elements.play.addEventListener('click', () => setPlaying(!animation.playing));
elements.step.addEventListener('click', () => {
  setPlaying(false);
  advance();
});
elements.clear.addEventListener('click', removeCards);
elements.response.addEventListener('input', takeResponse);
elements.response.addEventListener('change', takeResponse);
elements.nextFrame.addEventListener('click', () => {
  setPlaying(false);
  for (const card of cards) if (framesOf(card.model)) chooseNextFrame(card.model, card.view, drawingContext());
});
elements.asAnimation.addEventListener('change', () => {
  elements.frameTimeControl.hidden = !elements.asAnimation.checked;
});

// Files dropped anywhere on the page.
let dragDepth = 0;
const carriesFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files');
document.addEventListener('dragenter', (event) => {
  if (!carriesFiles(event)) return;
  dragDepth += 1;
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) document.body.classList.remove('dragging');
});
document.addEventListener('dragover', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove('dragging');
  if (event.dataTransfer) openFiles(event.dataTransfer.files);
});

showSettingControls();
showZoom();
setPlaying(animation.playing);
// Which animated pictures this browser takes frame by frame.
animatedFormats().then((formats) => {
  const left = ['GIF', 'PNG', 'WebP'].filter((format) => !formats.includes(format));
  const words = left.length === 0 ? 'This browser takes every frame of an animated GIF, PNG and WebP.'
    : `This browser takes every frame of an animated ${formats.join(' and ')}, and only the first of an animated ` +
      `${left.join(' or ')}.`;
  elements.animationFormats.append(` ${words}`);
  elements.animationFormats.dataset.formats = formats.join(' ');
}, (error) => pageFault(error.message || String(error)));
requestAnimationFrame(tick);
