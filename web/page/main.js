// velmorn's page: opens every file it is given as a BMP for the core, a
// picture to prepare as a BMP first, or a page image to look at; shows
// the console text, the warnings, the picture beside what the display
// shows, the planes, and the files to take away.
//
// This is the wiring. Each card is a model (card_model.js), whose machine
// asks for work (card_work.js) that ends in its next event; after each
// event the card's outputs are made again from the model (card_outputs.js)
// and its views draw them (card_views.js). The clock (animation_clock.js)
// moves the planes and frames of the cards in sight, and the downloads
// (page_downloads.js) are made from the cards' outputs.
import createVelmornModule from 'velmorn-module';
import * as clocks from './animation_clock.js';
import { inNameOrder, sequenceStem } from './animation_outputs.js';
import { dispatch, newCard, settled, startingWork } from './card_model.js';
import { COPY_WORDS, cText, frameCText, outputsOf, pageFacts } from './card_outputs.js';
import * as views from './card_views.js';
import { perform } from './card_work.js';
import { coreSession } from './core_session.js';
import { DEFAULT_RESPONSE } from './display_model.js';
import { animatedFormats } from './frame_decoding.js';
import * as downloads from './page_downloads.js';
import { messageOf, say, watchFaults } from './page_faults.js';
import { formatsWords, takeDrops } from './page_files.js';
import { warmUpPictureWork } from './picture_keeping.js';
import { cardScroller } from './page_scrolling.js';
import { SETTING_CONTROLS, currentSettings, showSettingControls, watchResponse } from './page_settings.js';
import { SAMPLES } from './samples.js';

const byId = (id) => document.getElementById(id);
const elements = Object.fromEntries([
  'file-input', 'samples', 'download-header', 'download-zip', 'clear', 'zoom', 'zoom-value', 'rate', 'rate-value', 'play',
  'step', 'next-frame', 'as-animation', 'frame-ms', 'frame-time-control', 'animation-formats', 'prepare-controls',
  'results', 'result-template', 'page-problem',
].map((id) => [id.replace(/-(.)/g, (_, c) => c.toUpperCase()), byId(id)]));

const fault = watchFaults(elements.pageProblem);
const session = coreSession(createVelmornModule,
  (error) => say(elements.pageProblem, `This browser cannot run the converter: ${messageOf(error)}`));
const drawing = { core: null, response: DEFAULT_RESPONSE };
const context = () => Object.assign(drawing, { core: session.current() });
const cards = []; // { model, view }, newest first, as shown
const scroller = cardScroller();
let cardsMade = 0;

// ---------------------------------------------------------------- cards

// Every prepared picture again, with the settings of the moment.
function reprepare() {
  showSettingControls();
  for (const card of cards) move(card, { type: 'settings-changed' });
}

// Moves the card's machine by `event`, makes its outputs again, draws it,
// and does the work it asks for.
function move(card, event) {
  const { model, view } = card;
  if (model.state === 'removed') return;
  const effects = dispatch(model, event);
  if (model.state === 'removed') return;
  model.outputs = outputsOf(model, session.current(), model.outputs);
  views.drawCard(model, view, context(), () => {
    views.markDrawn(view, model, settled(model));
    refreshPageControls();
    scroller.drawn();
  });
  if (view.startedAt !== null && model.outputs.console !== null) {
    views.markTextShown(view, view.startedAt);
    view.startedAt = null;
  }
  for (const effect of effects) work(card, effect);
}

function work(card, effect) {
  const send = (event) => move(card, event);
  perform(effect, card.model, { session, settings: () => currentSettings(drawing.response), send })
    .then((event) => event && move(card, event))
    .catch((error) => fault(messageOf(error)));
}

// A card for a file, or for many pictures as the frames of one animation
// (`sequence`, in name order), named by what their names share.
function newCardFor(file, startedAt, sequence = null) {
  const frameMs = Math.min(60000, Math.max(10, Number(elements.frameMs.value) || 100));
  const model = newCard(file, cardsMade++, sequence, sequence ? frameMs : null);
  model.outputs = outputsOf(model, session.current());
  const view = views.newView(views.cardElements(elements.resultTemplate), startedAt);
  const card = { model, view };
  const { el } = view;
  for (const [button, what] of [[el.downloadFrames, 'page images'], [el.downloadFrameBmps, 'bmps'],
    [el.downloadFramesHeader, 'header']])
    button.addEventListener('click', () => downloads.saveAnimation(model.outputs, what, session.current()));
  const text = () => cText(model.outputs, session.current());
  el.copy.addEventListener('click', () => copy(card, text));
  el.copyFrame.addEventListener('click', () => copy(card, () => frameCText(model.outputs, view.frame, session.current())));
  el.cArrayBox.addEventListener('toggle', () => el.cArrayBox.open && views.drawCArray(view, text));
  el.remove.addEventListener('click', () => removeCard(card));
  for (const radio of el.sourceChoice.querySelectorAll('input')) {
    radio.name = `source-${model.order}`;
    radio.addEventListener('change', () => radio.checked && move(card, { type: 'mode-asked', mode: radio.value }));
  }
  cardOfArticle.set(el.article, card);
  sightWatcher.observe(el.article);
  views.drawCard(model, view, context(), () => {});
  return card;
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
  scroller.show(batch[0].view.el.article, () => batch.every((card) => settled(card.model)));
  for (const card of batch) for (const effect of startingWork(card.model)) work(card, effect);
}

// One card for many pictures, the frames of one animation in name order.
function sequenceCard(files, startedAt) {
  const sequence = inNameOrder(files);
  const stem = sequenceStem(sequence.map((file) => file.name));
  const size = sequence.reduce((sum, file) => sum + file.size, 0);
  return newCardFor({ name: stem, size, type: '' }, startedAt, sequence);
}

function forget(card) {
  dispatch(card.model, { type: 'removed' });
  sightWatcher.unobserve(card.view.el.article);
  inSight.delete(card);
  views.dropView(card.view);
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

// Copies the C text that `text()` makes, shown in the card's box.
async function copy(card, text) {
  const made = text();
  views.openCArray(card.view, made);
  views.sayCopied(card.view, COPY_WORDS[await downloads.copyText(made, () => views.selectCArray(card.view))]);
}

// ------------------------------------------------------------ the clock

const clock = clocks.newClock(!window.matchMedia('(prefers-reduced-motion: reduce)').matches);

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
    if (entry.isIntersecting) inSight.add(card);
    else inSight.delete(card);
    card.view.plane = clock.step;
    views.setInSight(card.view, card.model, context(), entry.isIntersecting);
  }
}, { rootMargin: '100% 0px' });

// The planes and the frames of the cards in sight, each animation's
// frames at their own times.
function tick(now) {
  const { elapsed, planeMoved } = clocks.tick(clock, now, Number(elements.rate.value));
  for (const { model, view } of inSight) {
    if (planeMoved) views.showPlane(view, model, clock.step);
    if (elapsed > 0 && view.shown && view.shown.animation)
      views.showFrame(view, model, context(), clocks.frameAfter(view, view.shown.frames.map((f) => f.delay), elapsed));
  }
  requestAnimationFrame(tick);
}

function setPlaying(playing) {
  clocks.setPlaying(clock, playing);
  elements.play.textContent = playing ? 'Pause' : 'Play';
}

// ------------------------------------------- what all the cards give

// The outputs of every card, in the order their files were given.
const outputsInOrder = () => cards.map((card) => card.model).sort((a, b) => a.order - b.order).map((model) => model.outputs);

// Controls that need a result appear with the first one. The downloads of
// all page images are made when they are asked for; their buttons say how
// many page images they hold. Called after every card's drawing.
const needingResult = document.querySelectorAll('.needs-result');
const needingAnimation = document.querySelectorAll('.needs-animation');
function refreshPageControls() {
  const facts = pageFacts(cards.map((card) => card.model));
  for (const element of needingResult) element.hidden = facts.pages === 0;
  elements.clear.hidden = cards.length === 0;
  elements.prepareControls.hidden = !facts.pictures;
  for (const element of needingAnimation) element.hidden = !facts.animations;
  for (const button of [elements.downloadHeader, elements.downloadZip]) button.dataset.pages = String(facts.pages);
}

// ------------------------------------------------------------- controls

elements.fileInput.addEventListener('change', () => {
  openFiles(elements.fileInput.files, performance.now());
  // The same file can then be opened again.
  elements.fileInput.value = '';
});
elements.samples.addEventListener('click',
  () => openFiles(SAMPLES.map((sample) => new File([sample.bytes], sample.name, { type: 'image/bmp' }))));
elements.downloadHeader.addEventListener('click', () => downloads.savePages(session.current(), outputsInOrder(), 'header'));
elements.downloadZip.addEventListener('click', () => downloads.savePages(session.current(), outputsInOrder(), 'zip'));

// Every canvas is enlarged by the page's style, from --zoom.
function showZoom() {
  elements.zoomValue.textContent = `${elements.zoom.value}×`;
  document.documentElement.style.setProperty('--zoom', String(Number(elements.zoom.value)));
}
elements.zoom.addEventListener('input', showZoom);
elements.rate.addEventListener('input', () => {
  elements.rateValue.textContent = elements.rate.value;
});
for (const id of SETTING_CONTROLS) {
  byId(id).addEventListener('input', reprepare);
  byId(id).addEventListener('change', reprepare);
}
elements.play.addEventListener('click', () => setPlaying(!clock.playing));
elements.step.addEventListener('click', () => {
  setPlaying(false);
  clocks.nextPlane(clock);
  for (const { model, view } of inSight) views.showPlane(view, model, clock.step);
});
elements.nextFrame.addEventListener('click', () => {
  setPlaying(false);
  for (const { model, view } of cards)
    if (view.shown && view.shown.animation) views.showFrame(view, model, context(), { frame: view.frame + 1, elapsed: 0 });
});
elements.clear.addEventListener('click', removeCards);
watchResponse(DEFAULT_RESPONSE, (response) => {
  drawing.response = response;
  reprepare();
});
elements.asAnimation.addEventListener('change', () => {
  elements.frameTimeControl.hidden = !elements.asAnimation.checked;
});

takeDrops(openFiles);

// ---------------------------------------------------------- the start

// What is slow the first time only (the module's first run, reading a
// file, the first canvases, the code of a card's views, the Workers'
// start, and in WebKit the first card painted on the screen) is done once
// in idle time after the page has loaded, on a card of a sample that no
// one sees, so that the first file a user gives is as quick as the next.
async function warmUp(core) {
  const [sample] = SAMPLES;
  const file = new File([sample.bytes], sample.name, { type: 'image/bmp' });
  const model = newCard(file, -1);
  dispatch(model, await perform('convert', model, { session }));
  model.outputs = outputsOf(model, core);
  await views.drawUnseen(model, views.cardElements(elements.resultTemplate), context());
  await warmUpPictureWork();
  document.documentElement.dataset.warm = 'true';
}
const whenIdle = (then) => (window.requestIdleCallback ? requestIdleCallback(then, { timeout: 1000 }) : setTimeout(then, 50));
session.ready().then((core) => whenIdle(() => warmUp(core).catch((error) => fault(messageOf(error)))), () => {});

showSettingControls();
showZoom();
setPlaying(clock.playing);
// Which animated pictures this browser takes frame by frame.
animatedFormats().then((formats) => {
  elements.animationFormats.append(` ${formatsWords(formats)}`);
  elements.animationFormats.dataset.formats = formats.join(' ');
}, (error) => fault(messageOf(error)));
requestAnimationFrame(tick);
