// velmorn's page: opens every file it is given as a BMP for the core, a
// picture to prepare as a BMP first, or a page image to look at; shows
// the console text, the warnings, the picture beside what the display
// shows, the planes, and the files to take away.
import { zipSync } from 'fflate';
import createVelmornModule from 'velmorn-module';
import * as coreRuns from './core_runs.js';
import * as pageImages from './page_images.js';
import * as pictureDecoding from './picture_decoding.js';
import * as picturePreparation from './picture_preparation.js';
import { SAMPLES } from './samples.js';

const { PLANE_WIDTH, PLANE_HEIGHT, PLANE_COUNT } = pageImages;
// Above this size the browser is not asked to draw a BMP beside its
// result: its decoder reads the whole file, which the conversion never does.
const PICTURE_LIMIT = 16 * 1024 * 1024;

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

const cards = []; // newest first, as shown
let zoom = Number(elements.zoom.value);
let cardsMade = 0;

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
core();

// A trap leaves the module's memory in no known state: the next run gets
// a new one.
async function withCore(run) {
  const loaded = await core();
  try {
    return await run(loaded);
  } catch (error) {
    if (error instanceof WebAssembly.RuntimeError) corePromise = null;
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

// ---------------------------------------------------------------- words

function count(n) {
  return n.toLocaleString('en-US');
}

function text(bytes) {
  return new TextDecoder('utf-8').decode(bytes);
}

function preparedName(card) {
  return `${pageImages.stemOf(card.file.name)}-prepared.bmp`;
}

// The first two size fields of a BMP header: width and height.
function bitmapSize(head) {
  if (!head || head.length < 26) return null;
  const view = new DataView(head.buffer, head.byteOffset, head.length);
  return { width: view.getInt32(18, true), height: view.getInt32(22, true) };
}

const looksLikePageImageName = (name) => /\.rnz$/i.test(name);

// ------------------------------------------------------------- drawing

function rgbaCanvas(width, height, fill) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const image = new ImageData(width, height);
  fill(image.data);
  canvas.getContext('2d').putImageData(image, 0, 0);
  return canvas;
}

function grayCanvas(shades, width, height) {
  return rgbaCanvas(width, height, (data) => {
    for (let i = 0; i < shades.length; ++i) {
      data[4 * i] = data[4 * i + 1] = data[4 * i + 2] = shades[i];
      data[4 * i + 3] = 255;
    }
  });
}

function rgbCanvas(rgb, width, height) {
  return rgbaCanvas(width, height, (data) => {
    for (let i = 0; i < width * height; ++i) {
      data.set(rgb.subarray(3 * i, 3 * i + 3), 4 * i);
      data[4 * i + 3] = 255;
    }
  });
}

// The top-left window of a decoded picture, at its full size, as a canvas.
function windowCanvas(decoded) {
  const picture = decoded.corners ? decoded.corners['top-left'] : decoded;
  const width = Math.min(picture.width, PLANE_WIDTH);
  const height = Math.min(picture.height, PLANE_HEIGHT);
  return rgbaCanvas(width, height, (data) => {
    for (let y = 0; y < height; ++y) {
      const from = 4 * y * picture.width;
      data.set(picture.data.subarray(from, from + 4 * width), 4 * y * width);
    }
  });
}

// Draws `source` enlarged `zoom` times by repeating pixels.
function drawZoomed(canvas, source) {
  const width = source.width * zoom;
  const height = source.height * zoom;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.clearRect(0, 0, width, height);
  context.drawImage(source, 0, 0, width, height);
}

// Stands in for a picture that is not drawn, so that its view keeps its size.
function placeholder() {
  return grayCanvas(new Uint8Array(PLANE_WIDTH * PLANE_HEIGHT).fill(238), PLANE_WIDTH, PLANE_HEIGHT);
}

// Canvas memory goes back only when a canvas is collected, which may be
// long after its card is gone; a canvas of no size holds none.
function releaseCanvas(canvas) {
  if (!canvas) return;
  canvas.width = 0;
  canvas.height = 0;
}

// ------------------------------------------------------------ animation

const animation = {
  playing: !window.matchMedia('(prefers-reduced-motion: reduce)').matches,
  step: 0,
  elapsed: 0,
  last: null,
};

function showPlane(card) {
  if (!card.planes) return;
  const plane = animation.step % card.planes.length;
  drawZoomed(card.el.animated, card.planes[plane]);
  card.el.animated.dataset.plane = String(plane);
  card.el.animatedCaption.textContent =
    card.planes.length === 1
      ? 'The display running: its one plane'
      : `The display running: plane ${plane} of planes 0–${card.planes.length - 1}`;
}

// Only the cards in sight are animated: a page of many files would
// otherwise redraw every one of them many times a second. A card that
// comes into sight shows the plane of the moment at once.
const inSight = new Set();
const sightWatcher = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    const card = cards.find((c) => c.el.animated === entry.target);
    if (!card) continue;
    if (entry.isIntersecting) {
      inSight.add(card);
      showPlane(card);
    } else {
      inSight.delete(card);
    }
  }
});

function advance() {
  animation.step = (animation.step + 1) % PLANE_COUNT;
  for (const card of inSight) showPlane(card);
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

// ---------------------------------------------------------------- cards

function newCard(file, startedAt) {
  const article = elements.template.content.firstElementChild.cloneNode(true);
  const find = (selector) => article.querySelector(selector);
  const el = {};
  for (const name of [
    'name', 'summary', 'problem', 'problem-title', 'stderr', 'fit-note', 'source-choice', 'prepared-words',
    'command-words', 'views', 'picture', 'picture-caption', 'display', 'animated', 'animated-caption',
    'exactness', 'actions', 'download', 'download-bmp', 'copy', 'copy-status', 'c-array-box', 'c-array',
    'planes-view', 'planes', 'planes-caption', 'console-view', 'console',
  ])
    el[name.replace(/-(.)/g, (_, c) => c.toUpperCase())] = find('.' + name);
  const card = {
    file,
    article,
    el,
    order: cardsMade++,
    startedAt,
    version: 0,
    kind: null, // 'bitmap' | 'picture' | 'page-image' | 'failed'
    mode: null, // 'command' | 'prepared' | null
    original: null, // the core's run over the file itself
    picture: null, // the file as the browser decodes it, or null
    drawing: false, // while the browser decodes it
    wantedMode: null, // the mode last asked for, which a slow read may not yet show
    placed: null, // the picture placed onto its prepared size, with the settings that placed it
    page: null, // the page image shown
    urls: [],
    canvases: {},
    planes: null,
  };
  el.name.textContent = file.name;
  sightWatcher.observe(el.animated);
  el.copy.addEventListener('click', () => copyArray(card));
  const radios = el.sourceChoice.querySelectorAll('input');
  for (const radio of radios) {
    radio.name = `source-${card.order}`;
    radio.addEventListener('change', () => radio.checked && switchMode(card, radio.value));
  }
  return card;
}

function showProblem(card, title, details, serious) {
  const { problem, problemTitle, stderr } = card.el;
  problem.hidden = false;
  problem.classList.toggle('serious', serious);
  problem.setAttribute('role', serious ? 'alert' : 'note');
  problemTitle.textContent = title;
  stderr.textContent = details;
  stderr.hidden = details === '';
}

function fail(card, title, details) {
  card.kind = 'failed';
  card.page = null;
  card.article.dataset.state = 'failed';
  card.el.summary.textContent = looksLikePageImageName(card.file.name) ? 'Not opened.' : 'Not converted.';
  showProblem(card, title, details, true);
  // What the command printed before it gave up, if it ran.
  if (card.original) {
    card.el.console.textContent = text(card.original.stdout);
    card.el.consoleView.hidden = false;
  }
  finish(card);
}

function objectUrl(card, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  card.urls.push(url);
  return url;
}

function revokeUrls(card) {
  for (const url of card.urls) URL.revokeObjectURL(url);
  card.urls = [];
}

function releaseViews(card) {
  for (const canvas of Object.values(card.canvases)) releaseCanvas(canvas);
  if (card.planes) card.planes.forEach(releaseCanvas);
  card.canvases = {};
  card.planes = null;
}

// The display, the planes and their animation of a page image; the C
// array and the download.
function showPage(card, page, kind) {
  releaseViews(card);
  card.page = page;
  card.canvases.display = grayCanvas(pageImages.displayShades(page, kind), PLANE_WIDTH, PLANE_HEIGHT);
  card.canvases.stored = grayCanvas(pageImages.storedShades(page, kind), kind.width, kind.height);
  card.planes = [];
  for (let plane = 0; plane < kind.planes; ++plane)
    card.planes.push(grayCanvas(pageImages.planeShades(page, kind, plane), PLANE_WIDTH, PLANE_HEIGHT));
  card.el.planesCaption.textContent =
    kind.planes === 1
      ? 'The one plane as stored, 102×64: set bits black'
      : 'The planes as stored, 306×192: planes 0–2 down the left column, 3–5 the middle, ' +
        '6–7 the right (the last tile is always clear); set bits black';
  card.el.views.hidden = false;
  card.el.planesView.hidden = false;

  const fileName = pageImages.pageFileName(card.file.name);
  card.el.download.href = objectUrl(card, page, 'application/octet-stream');
  card.el.download.download = fileName;
  card.el.download.textContent = `Download ${fileName}`;
  card.el.cArray.value = pageImages.cArray(pageImages.arrayName(card.file.name), page);
  card.el.actions.hidden = false;
  card.el.cArrayBox.hidden = false;
}

function reading(result, source) {
  const reads = result.reads === 1 ? '1 read' : `${result.reads} reads`;
  // Reads may overlap, so the bytes read are counted as read, not as parts of the file.
  let words = `${reads}, ${count(result.bytesRead)} bytes in all, of ${source}`;
  if (result.fetches !== undefined) {
    const slices = result.fetches === 1 ? '1 slice' : `${result.fetches} slices`;
    words += ` (${count(result.bytesFetched)} bytes fetched in ${slices})`;
  }
  return words;
}

// The console text, warnings and page image of a run of the core.
function showRun(card, result, sourceWords) {
  const { el, article } = card;
  article.dataset.status = String(result.status);
  article.dataset.reads = String(result.reads);
  article.dataset.bytesRead = String(result.bytesRead);
  // What was fetched of a file; a prepared BMP is in memory.
  for (const key of ['fetches', 'bytesFetched', 'rounds']) {
    if (result[key] === undefined) delete article.dataset[key];
    else article.dataset[key] = String(result[key]);
  }
  el.console.textContent = text(result.stdout);
  el.consoleView.hidden = false;
  if (card.startedAt !== null) {
    article.dataset.textMs = String(performance.now() - card.startedAt);
    card.startedAt = null;
  }
  const kind = pageImages.kindOf(result.page);
  const planes = kind && kind.planes === 1 ? 'one plane' : 'eight planes';
  el.summary.textContent = `${planes}, ${count(result.page.length)} bytes of page image; ${reading(result, sourceWords)}.`;
  showPage(card, result.page, kind);
}

function showExactness(card, bitmapName, offered) {
  const command = `velmorn ${bitmapName} ${pageImages.pageFileName(card.file.name)}`;
  card.el.exactness.textContent = offered
    ? `The console text and page image are exactly those of ${command}, with the BMP offered below.`
    : `The console text, warnings and page image are exactly those of ${command}.`;
  card.el.exactness.hidden = false;
}

// The file as the command reads it.
function showCommandReading(card) {
  const { el } = card;
  const result = card.original;
  card.mode = 'command';
  showRun(card, result, `the ${count(card.file.size)}-byte file`);
  const warnings = text(result.stderr);
  if (warnings !== '') showProblem(card, 'Warnings: the picture may come out wrong.', warnings, false);
  else el.problem.hidden = true;
  el.downloadBmp.hidden = true;
  showExactness(card, card.file.name, false);
  card.canvases.picture = card.picture ? windowCanvas(card.picture) : placeholder();
  el.pictureCaption.textContent = pictureCaption(card);
}

function pictureCaption(card) {
  if (card.drawing) return 'Drawing the picture…';
  if (!card.picture) {
    return card.file.size > PICTURE_LIMIT
      ? `The picture is not drawn: the browser would read all ${count(card.file.size)} bytes.`
      : 'The browser cannot draw this file.';
  }
  const { width, height } = card.picture.natural;
  if (width <= PLANE_WIDTH && height <= PLANE_HEIGHT) return `The picture, ${width}×${height}`;
  return `The picture: its top-left ${Math.min(width, PLANE_WIDTH)}×${Math.min(height, PLANE_HEIGHT)} of ${width}×${height}`;
}

// The picture made into a BMP by the page, then converted by the core.
async function showPrepared(card) {
  const { el } = card;
  const settings = currentSettings();
  // Placing a large picture is the costly part: it is kept while only the tones change.
  const placing = JSON.stringify(picturePreparation.PLACING_SETTINGS.map((name) => settings[name]));
  if (!card.placed || card.placed.key !== placing)
    card.placed = { key: placing, picture: picturePreparation.place(card.picture, settings) };
  const prepared = picturePreparation.toneBitmap(card.placed.picture, settings);
  const name = preparedName(card);
  const result = await withCore((loaded) => coreRuns.convertBytes(loaded, prepared.bmp, name));
  card.mode = 'prepared';
  showRun(card, result, `the ${count(prepared.bmp.length)}-byte BMP that was converted`);
  if (card.original && card.original.status === 0 && card.original.stderr.length > 0) {
    showProblem(card, 'velmorn warns of this file, so this page made the picture into a BMP first:',
      text(card.original.stderr), false);
  } else if (result.stderr.length > 0) {
    showProblem(card, 'Warnings: the picture may come out wrong.', text(result.stderr), false);
  } else {
    el.problem.hidden = true;
  }
  el.downloadBmp.href = objectUrl(card, prepared.bmp, 'image/bmp');
  el.downloadBmp.download = name;
  el.downloadBmp.hidden = false;
  showExactness(card, name, true);
  card.canvases.picture = rgbCanvas(prepared.rgb, prepared.width, prepared.height);
  const tones = prepared.bmp[28] === 1 ? 'one plane, 1-bit' : 'eight tones, 24-bit';
  el.pictureCaption.textContent = `The BMP that was converted, ${prepared.width}×${prepared.height} (${tones})`;
}

function redraw(card) {
  const { canvases, el } = card;
  if (canvases.display) drawZoomed(el.display, canvases.display);
  if (canvases.stored) drawZoomed(el.planes, canvases.stored);
  if (canvases.picture) drawZoomed(el.picture, canvases.picture);
  else releaseCanvas(el.picture);
  el.picture.closest('figure').hidden = card.kind === 'page-image';
  showPlane(card);
}

function finish(card) {
  if (!card.article.isConnected) {
    revokeUrls(card);
    releaseViews(card);
    return;
  }
  card.version += 1;
  card.article.dataset.version = String(card.version);
  card.article.dataset.kind = card.kind;
  card.article.dataset.mode = card.mode || '';
  if (card.kind !== 'failed') card.article.dataset.state = 'done';
  redraw(card);
  refreshPageControls();
}

async function render(card) {
  revokeUrls(card);
  card.el.fitNote.hidden = card.mode !== 'command' || card.el.fitNote.textContent === '';
  if (card.mode === 'prepared') await showPrepared(card);
  else showCommandReading(card);
  finish(card);
}

async function switchMode(card, mode) {
  card.wantedMode = mode;
  if (mode === card.mode) return;
  if (mode === 'prepared' && !card.picture) {
    const summary = card.el.summary.textContent;
    card.el.summary.textContent = 'Reading the whole picture…';
    try {
      card.picture = await pictureDecoding.decodeFile(card.file);
      card.el.summary.textContent = summary;
    } catch (error) {
      card.el.summary.textContent = summary;
      const title = error instanceof pictureDecoding.CannotOpen ? `${card.file.name} cannot be fitted: ${error.message}.` : error.message;
      showProblem(card, title, '', true);
      checkRadio(card, card.mode);
      finish(card);
      return;
    }
    // Another choice made while the picture was read stands.
    if (card.wantedMode !== mode) return;
  }
  card.mode = mode;
  checkRadio(card, mode);
  await render(card);
}

function checkRadio(card, mode) {
  for (const radio of card.el.sourceChoice.querySelectorAll('input')) radio.checked = radio.value === mode;
}

// The choice between the command's reading and the prepared picture.
function offerChoice(card, note) {
  const { el } = card;
  el.commandWords.textContent = `the file as velmorn ${card.file.name} reads it`;
  el.sourceChoice.hidden = false;
  el.fitNote.textContent = note;
  checkRadio(card, card.mode);
}

// ------------------------------------------------------- opening a file

// At most one byte more than the largest page image, to tell a longer file.
async function readAll(file) {
  try {
    return new Uint8Array(await file.slice(0, pageImages.LARGEST_FILE + 1).arrayBuffer());
  } catch (error) {
    throw new coreRuns.ReadRefused(file.name, error);
  }
}

function showPageImage(card, bytes) {
  const kind = pageImages.kindOf(bytes);
  if (!kind) {
    fail(card, pageImages.notAPageImage(card.file.name), '');
    return;
  }
  card.kind = 'page-image';
  card.el.summary.textContent = `A page image (.rnz): ${kind.words}, ${count(bytes.length)} bytes, shown as it is.`;
  showPage(card, bytes, kind);
  finish(card);
}

async function decodeIfPossible(card) {
  if (card.file.size > PICTURE_LIMIT && card.kind === 'bitmap') return null;
  try {
    return await pictureDecoding.decodeFile(card.file);
  } catch (error) {
    if (error instanceof pictureDecoding.CannotOpen) return null;
    throw error;
  } finally {
    card.drawing = false;
  }
}

// A file the command reads as a BMP.
async function openBitmap(card) {
  card.kind = 'bitmap';
  const result = card.original;
  const size = bitmapSize(result.head);
  const warned = result.stderr.length > 0;
  const larger = size && (size.width > PLANE_WIDTH || Math.abs(size.height) > PLANE_HEIGHT);
  card.mode = 'command';
  card.drawing = card.file.size <= PICTURE_LIMIT;
  // The console text first, the picture beside it once the browser has it.
  if (!warned) await render(card);
  card.picture = await decodeIfPossible(card);
  if (warned && card.picture) {
    card.mode = 'prepared';
    offerChoice(card, '');
    await render(card);
    return;
  }
  // A picture too large to draw beside its result is read whole only when
  // its fit is asked for.
  if (larger && (card.picture || card.file.size > PICTURE_LIMIT))
    offerChoice(card, `Only its top-left 102×64 of ${size.width}×${Math.abs(size.height)} is converted.`);
  if (warned) {
    await render(card);
    return;
  }
  card.el.fitNote.hidden = card.el.fitNote.textContent === '';
  card.canvases.picture = card.picture ? windowCanvas(card.picture) : placeholder();
  card.el.pictureCaption.textContent = pictureCaption(card);
  redraw(card);
}

// A file the command does not take: a picture of another kind, a page
// image under another name, or nothing this page can open.
async function openOther(card) {
  const result = card.original;
  if (card.file.size <= pageImages.LARGEST_FILE) {
    const whole = await readAll(card.file);
    if (pageImages.kindOf(whole)) {
      showPageImage(card, whole);
      return;
    }
  }
  try {
    card.picture = await pictureDecoding.decodeFile(card.file);
  } catch (error) {
    if (!(error instanceof pictureDecoding.CannotOpen)) throw error;
    card.kind = 'failed';
    card.article.dataset.status = String(result.status);
    fail(card, `${card.file.name} is not converted: ${error.message}.`, text(result.stderr));
    return;
  }
  card.kind = 'picture';
  card.mode = 'prepared';
  await render(card);
}

async function examine(card) {
  try {
    if (looksLikePageImageName(card.file.name)) {
      showPageImage(card, await readAll(card.file));
    } else {
      card.original = await withCore((loaded) => coreRuns.convertBlob(loaded, card.file, card.file.name));
      if (!card.article.isConnected) return;
      if (card.original.status === 0) await openBitmap(card);
      else await openOther(card);
    }
  } catch (error) {
    if (!card.article.isConnected) return;
    if (error instanceof coreRuns.ReadRefused) fail(card, error.message, '');
    else fail(card, 'The converter failed on this file; the page goes on with the next.', String(error.message || error));
  }
  card.article.dataset.drawn = 'true';
}

function openFiles(fileList, startedAt = performance.now()) {
  const files = Array.from(fileList);
  if (files.length === 0) return;
  const batch = files.map((file) => newCard(file, startedAt));
  // The newest files go on top, in the order they were given.
  elements.results.prepend(...batch.map((card) => card.article));
  cards.unshift(...batch);
  refreshPageControls();
  for (const card of batch) examine(card);
}

function removeCards() {
  for (const card of cards) {
    sightWatcher.unobserve(card.el.animated);
    inSight.delete(card);
    revokeUrls(card);
    releaseViews(card);
    for (const canvas of card.article.querySelectorAll('canvas')) releaseCanvas(canvas);
    card.article.remove();
  }
  cards.length = 0;
  refreshPageControls();
}

async function copyArray(card) {
  card.el.cArrayBox.open = true;
  try {
    await navigator.clipboard.writeText(card.el.cArray.value);
    card.el.copyStatus.textContent = 'Copied.';
  } catch (error) {
    card.el.cArray.focus();
    card.el.cArray.select();
    const copied = document.execCommand && document.execCommand('copy');
    card.el.copyStatus.textContent = copied ? 'Copied.' : 'Selected: copy it with the keyboard.';
  }
}

// ------------------------------------------- what all the cards give

let pageUrls = [];
let downloadsPending = false;

function withPages() {
  return cards.filter((card) => card.page).sort((a, b) => a.order - b.order);
}

// Controls that need a result appear with the first one; the downloads of
// all page images follow every change, once the changes of a moment are
// done. Their links say how many page images they hold.
function refreshPageControls() {
  const shown = withPages();
  for (const element of document.querySelectorAll('.needs-result')) element.hidden = shown.length === 0;
  elements.clear.hidden = cards.length === 0;
  elements.prepareControls.hidden = !cards.some((card) => card.mode === 'prepared');
  if (downloadsPending) return;
  downloadsPending = true;
  setTimeout(refreshDownloads, 0);
}

// Zip entries as a Unix tool writes them, so that unzip keeps names beyond
// ASCII as they are: made on Unix, a regular file readable by all.
const ZIP_ENTRY = { os: 3, attrs: (0o100644 << 16) >>> 0 };

function refreshDownloads() {
  downloadsPending = false;
  const shown = withPages();
  const links = [elements.downloadHeader, elements.downloadZip];
  const old = pageUrls;
  pageUrls = [];
  if (shown.length === 0) {
    for (const link of links) link.removeAttribute('href');
  } else {
    const entries = shown.map((card) => ({ source: card.file.name, bytes: card.page }));
    const names = pageImages.uniqueNames(entries.map((entry) => entry.source));
    const archive = zipSync(
      Object.fromEntries(names.map((name, i) => [name.fileName, [entries[i].bytes, ZIP_ENTRY]])),
    );
    pageUrls.push(URL.createObjectURL(new Blob([pageImages.cHeader(entries)], { type: 'text/x-c' })));
    pageUrls.push(URL.createObjectURL(new Blob([archive], { type: 'application/zip' })));
    // The links keep their place and focus: only their addresses change.
    [links[0].href, links[1].href] = pageUrls;
  }
  for (const link of links) link.dataset.pages = String(shown.length);
  for (const url of old) URL.revokeObjectURL(url);
}

let preparePending = false;

// Every prepared picture again, with the settings of the moment.
function reprepare() {
  showSettingControls();
  if (preparePending) return;
  preparePending = true;
  setTimeout(async () => {
    preparePending = false;
    for (const card of cards) if (card.mode === 'prepared' && card.picture) await render(card);
  }, 0);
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

elements.zoom.addEventListener('input', () => {
  zoom = Number(elements.zoom.value);
  elements.zoomValue.textContent = `${zoom}×`;
  for (const card of cards) redraw(card);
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
