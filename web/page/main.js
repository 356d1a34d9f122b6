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
import { dispatch, newCard } from './card_model.js';
import { cardElements, dropView, drawCard, newView, redraw, showPlane } from './card_views.js';
import * as coreRuns from './core_runs.js';
import * as pageImages from './page_images.js';
import * as pictureDecoding from './picture_decoding.js';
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
  prepareControls: byId('prepare-controls'),
  threshold: byId('threshold'),
  thresholdValue: byId('threshold-value'),
  results: byId('results'),
  template: byId('result-template'),
  pageProblem: byId('page-problem'),
};
const SETTING_CONTROLS = ['placement', 'background', 'rotation', 'mirror', 'tones', 'threshold', 'dither', 'invert'];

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
// file, the first canvases, the code of a card's views) is done once in
// idle time after the page has loaded, on a card of a sample that is never
// shown, so that the first file a user gives is as quick as the next.
async function warmUp(loaded) {
  const [sample] = SAMPLES;
  const file = new File([sample.bytes], sample.name, { type: 'image/bmp' });
  const run = await coreRuns.convertBlob(loaded, file, file.name);
  const card = { model: newCard(file, -1), view: newView(cardElements(elements.template)) };
  dispatch(card.model, { type: 'converted', run });
  await new Promise((resolve) => drawCard(card.model, card.view, drawingContext(), resolve));
  dropView(card.view);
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
    threshold: Number(value('threshold')),
    dither: value('dither'),
    invert: byId('invert').checked,
  };
}

function showSettingControls() {
  const onePlane = byId('tones').value === 'one';
  for (const control of document.querySelectorAll('.one-plane')) control.hidden = !onePlane;
  elements.thresholdValue.textContent = elements.threshold.value;
}

// ---------------------------------------------------------------- cards

const drawing = { core: null, zoom: 0 };
function drawingContext() {
  drawing.core = loadedCore;
  drawing.zoom = zoom();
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

// The picture as the browser decodes it; the card counts its decodes.
async function decoded(card) {
  const { file } = card.model;
  card.decodes += 1;
  card.view.el.article.dataset.decodes = String(card.decodes);
  try {
    return { type: 'picture-decoded', picture: await pictureDecoding.decodeFile(file) };
  } catch (error) {
    if (error instanceof pictureDecoding.CannotOpen) return { type: 'picture-undecodable', reason: error.message };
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
      const settings = currentSettings();
      // Placing a large picture is the costly part: it is kept while only the tones change.
      const placing = JSON.stringify(picturePreparation.PLACING_SETTINGS.map((name) => settings[name]));
      if (!card.placed || card.placed.key !== placing)
        card.placed = { key: placing, picture: picturePreparation.place(card.model.picture, settings) };
      const prepared = picturePreparation.toneBitmap(card.placed.picture, settings);
      const name = `${pageImages.stemOf(card.model.file.name)}-prepared.bmp`;
      const run = await withCore((loaded) => coreRuns.convertBytes(loaded, prepared.bmp, name));
      return { type: 'prepared', ticket, prepared: { ...prepared, run } };
    });
  },
};

function newCardFor(file, startedAt) {
  const view = newView(cardElements(elements.template));
  const card = { model: newCard(file, cardsMade++), view, startedAt, placed: null, preparePending: false, decodes: 0 };
  const { el } = view;
  el.name.textContent = file.name;
  el.remove.setAttribute('aria-label', `Remove ${file.name}`);
  sightWatcher.observe(el.animated);
  el.copy.addEventListener('click', () => copyArray(card).catch((error) => pageFault(error.message)));
  el.remove.addEventListener('click', () => removeCard(card));
  for (const radio of el.sourceChoice.querySelectorAll('input')) {
    radio.name = `source-${card.model.order}`;
    radio.addEventListener('change', () => radio.checked && move(card, { type: 'mode-asked', mode: radio.value }));
  }
  return card;
}

function open(card) {
  const { file } = card.model;
  if (card.model.opensAsPageImage) {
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
  const batch = files.map((file) => newCardFor(file, startedAt));
  // The newest files go on top, in the order they were given.
  elements.results.prepend(...batch.map((card) => card.view.el.article));
  cards.unshift(...batch);
  refreshPageControls();
  for (const card of batch) open(card);
}

function forget(card) {
  move(card, { type: 'removed' });
  sightWatcher.unobserve(card.view.el.animated);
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

// Only the cards in sight are animated: a page of many files would
// otherwise redraw every one of them many times a second. A card that
// comes into sight shows the plane of the moment at once.
const inSight = new Set();
const sightWatcher = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    const card = cards.find((c) => c.view.el.animated === entry.target);
    if (!card) continue;
    if (entry.isIntersecting) {
      inSight.add(card);
      showPlane(card.view, zoom(), animation.step);
    } else {
      inSight.delete(card);
    }
  }
});

function advance() {
  animation.step = (animation.step + 1) % ANIMATION_STEPS;
  for (const card of inSight) showPlane(card.view, zoom(), animation.step);
}

function tick(now) {
  if (animation.playing && animation.last !== null) {
    animation.elapsed += now - animation.last;
    const interval = 1000 / Number(elements.rate.value);
    if (animation.elapsed >= interval) {
      animation.elapsed %= interval;
      advance();
    }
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

function withPages() {
  return cards
    .filter((card) => card.model.state === 'shown' && !card.view.el.actions.hidden && card.view.pageBytes)
    .sort((a, b) => a.model.order - b.model.order);
}

// Controls that need a result appear with the first one. The downloads of
// all page images are made when they are asked for; their buttons say how
// many page images they hold.
function refreshPageControls() {
  const pages = withPages().length;
  for (const element of document.querySelectorAll('.needs-result')) element.hidden = pages === 0;
  elements.clear.hidden = cards.length === 0;
  elements.prepareControls.hidden = !cards.some((card) => card.model.mode === 'prepared' || card.model.kind === 'picture');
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

function pageEntries() {
  return withPages().map((card) => ({ source: card.model.file.name, bytes: card.view.pageBytes }));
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

elements.zoom.addEventListener('input', () => {
  elements.zoomValue.textContent = `${zoom()}×`;
  for (const card of cards) redraw(card.view, zoom());
});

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
setPlaying(animation.playing);
requestAnimationFrame(tick);
