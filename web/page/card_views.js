// The views of a card: each draws what the card's model says, and nothing
// else decides what a card shows. A card's text (summary, problem, console)
// is drawn at once and painted in a frame of its own; the pictures, the C
// array and the downloads follow in the next task, once the text is on
// the screen.
import { misreadOf, textOf, warnedOf } from './card_model.js';
import { frameFileName } from './animation_outputs.js';
import { count } from './number_words.js';
import * as pageImages from './page_images.js';

const PLANE_WIDTH = 102;
const PLANE_HEIGHT = 64;

const CARD_PARTS = [
  'name', 'summary', 'remove', 'problem', 'problem-title', 'stderr', 'fit-note', 'source-choice', 'prepared-words',
  'command-words', 'views', 'picture', 'picture-caption', 'display', 'animated', 'animated-caption', 'exactness',
  'actions', 'download', 'download-bmp', 'copy', 'copy-status', 'c-array-box', 'c-array', 'planes-view', 'planes',
  'planes-caption', 'console-view', 'console', 'console-caption', 'display-caption', 'frame-actions', 'download-frames',
  'download-frames-header', 'download-frame-bmps',
];

// The elements of a new card from the template, by their names in camel case.
export function cardElements(template) {
  const article = template.content.firstElementChild.cloneNode(true);
  const el = { article };
  for (const name of CARD_PARTS)
    el[name.replace(/-(.)/g, (_, c) => c.toUpperCase())] = article.querySelector('.' + name);
  return el;
}

// ---------------------------------------------------------- canvases

function grayCanvas(picture) {
  const canvas = document.createElement('canvas');
  paintGray(canvas, picture);
  return canvas;
}

function rgbaCanvas(width, height, fill) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const image = new ImageData(width, height);
  fill(image.data);
  canvas.getContext('2d').putImageData(image, 0, 0);
  return canvas;
}

function rgbCanvas(rgb, width, height) {
  return rgbaCanvas(width, height, (data) => {
    for (let i = 0; i < width * height; ++i) {
      data.set(rgb.subarray(3 * i, 3 * i + 3), 4 * i);
      data[4 * i + 3] = 255;
    }
  });
}

// The top-left window of a decoded picture, at its full size.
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

// Stands in for a picture that is not drawn, so that its view keeps its size.
function placeholder() {
  return grayCanvas({ width: PLANE_WIDTH, height: PLANE_HEIGHT, pixels: new Uint8Array(PLANE_WIDTH * PLANE_HEIGHT).fill(238) });
}

// Draws `source` enlarged `zoom` times by repeating pixels.
export function drawZoomed(canvas, source, zoom) {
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

// Canvas memory goes back only when a canvas is collected, which may be
// long after its card is gone; a canvas of no size holds none.
export function releaseCanvas(canvas) {
  if (!canvas) return;
  canvas.width = 0;
  canvas.height = 0;
}

// ------------------------------------------------------------- words

const preparedName = (card) => `${pageImages.stemOf(card.file.name)}-prepared.bmp`;

// The frames of an animation's card, as converted: [{ bmp, rgb, width,
// height, run, delay }], or null for a card of one picture.
export function framesOf(card) {
  return card.mode === 'prepared' && card.prepared && card.prepared.frames && card.prepared.frames.length > 1
    ? card.prepared.frames : null;
}

function seconds(ms) {
  return `${(ms / 1000).toFixed(ms % 1000 === 0 ? 0 : ms % 100 === 0 ? 1 : 2)} s`;
}

function planesWords(planes) {
  return planes === 1 ? 'one plane' : 'eight planes';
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

// The run a card shows, with what it ran over, or null: of an
// animation, its frame `frame`.
function shownRun(card, frame = 0) {
  if (card.state !== 'shown' && card.state !== 'preparing') return null;
  const frames = framesOf(card);
  if (frames) {
    const { run, bmp } = frames[Math.min(frame, frames.length - 1)];
    return { run, source: `the ${count(bmp.length)}-byte BMP of frame ${frame + 1} that was converted` };
  }
  if (card.mode === 'prepared' && card.prepared)
    return { run: card.prepared.run, source: `the ${count(card.prepared.bmp.length)}-byte BMP that was converted` };
  if (card.mode === 'command') return { run: card.original, source: `the ${count(card.file.size)}-byte file` };
  return null;
}

// The page image a card shows, with its number of planes.
export function shownPage(card) {
  if (card.kind === 'page-image' && card.pageImage) return { bytes: card.pageImage.bytes, planes: card.pageImage.kind.planes };
  const shown = shownRun(card);
  return shown && shown.run.page ? { bytes: shown.run.page, planes: shown.run.facts.planes } : null;
}

function summaryOf(card) {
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
  if (card.kind === 'page-image') {
    const { kind, bytes } = card.pageImage;
    return `A page image (.rnz): ${planesWords(kind.planes)}, ${kind.width}×${kind.height}, ${count(bytes.length)} bytes, shown as it is.`;
  }
  const shown = shownRun(card);
  if (!shown) return 'Making the picture into a BMP…';
  const { run, source } = shown;
  const frames = framesOf(card);
  if (frames) {
    const length = frames.reduce((sum, frame) => sum + frame.delay, 0);
    return `An animation of ${count(frames.length)} frames, ${seconds(length)} in all: ${planesWords(run.facts.planes)}, ` +
      `${count(run.page.length)} bytes of page image a frame; frame 1: ${readingWords(run, source)}.`;
  }
  return `${planesWords(run.facts.planes)}, ${count(run.page.length)} bytes of page image; ${readingWords(run, source)}.`;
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
  if (card.mode === 'command' && warnedOf(card.original))
    return { title: 'Warnings: the picture may come out wrong.', details: textOf(card.original.stderr), serious: false };
  return null;
}

function pictureCaption(card, frame) {
  if (card.mode === 'prepared' && card.prepared) {
    const frames = framesOf(card);
    const { width, height, run } = frames ? frames[frame] : card.prepared;
    const tones = run.facts.header.bitCount === 1 ? 'one plane, 1-bit' : 'eight tones, 24-bit';
    const which = frames ? `The BMP of frame ${frame + 1} of ${frames.length}` : 'The BMP';
    return `${which} that was converted, ${width}×${height} (${tones})`;
  }
  switch (card.pictureStatus) {
    case 'decoding':
      return 'Drawing the picture…';
    case 'not-drawn':
      return `The picture is not drawn: the browser would read all ${count(card.file.size)} bytes.`;
    case 'decoded':
      break;
    default:
      return 'The browser cannot draw this file.';
  }
  const { width, height } = card.picture.natural;
  if (width <= PLANE_WIDTH && height <= PLANE_HEIGHT) return `The picture, ${width}×${height}`;
  return `The picture: its top-left ${Math.min(width, PLANE_WIDTH)}×${Math.min(height, PLANE_HEIGHT)} of ${width}×${height}`;
}

function exactnessOf(card) {
  const pageName = pageImages.pageFileName(card.file.name);
  const frames = framesOf(card);
  if (frames) {
    const stem = pageImages.stemOf(card.file.name);
    return `Each frame's console text and page image are exactly those of velmorn ${frameFileName(stem, 0, frames.length, '-prepared.bmp')} ` +
      `${frameFileName(stem, 0, frames.length)}, and so on for every frame, with the BMPs offered below.`;
  }
  if (card.mode === 'prepared' && card.prepared)
    return `The console text and page image are exactly those of velmorn ${preparedName(card)} ${pageName}, with the BMP offered below.`;
  if (card.mode === 'command') return `The console text, warnings and page image are exactly those of velmorn ${card.file.name} ${pageName}.`;
  return null;
}

function planesCaption(planes) {
  return planes === 1
    ? 'The one plane as stored, 102×64: set bits black'
    : 'The planes as stored, 306×192: planes 0–2 down the left column, 3–5 the middle, ' +
        '6–7 the right (the last tile is always clear); set bits black';
}

export function animatedCaption(planes, plane) {
  return planes === 1 ? 'The display running: its one plane' : `The display running: plane ${plane} of planes 0–${planes - 1}`;
}

// ------------------------------------------------------------ drawing

function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

function setDataset(article, values) {
  for (const [key, value] of Object.entries(values)) {
    if (value === undefined || value === null) delete article.dataset[key];
    else article.dataset[key] = String(value);
  }
}

// The card's text and state, drawn at once.
function drawText(card, view) {
  const { el } = view;
  const shown = shownRun(card, view.chosen);
  const run = shown ? shown.run : card.state === 'failed' ? card.original : null;
  setDataset(el.article, {
    cardState: card.state,
    state: card.state === 'failed' ? 'failed' : card.state === 'shown' ? 'done' : 'pending',
    kind: card.kind || '',
    mode: card.mode || '',
    status: run ? run.status : undefined,
    reads: run ? run.reads : undefined,
    bytesRead: run ? run.bytesRead : undefined,
    fetches: run ? run.fetches : undefined,
    bytesFetched: run ? run.bytesFetched : undefined,
    rounds: run ? run.rounds : undefined,
  });
  setText(el.summary, summaryOf(card));

  const problem = problemOf(card);
  el.problem.hidden = !problem;
  if (problem) {
    el.problem.classList.toggle('serious', problem.serious);
    el.problem.setAttribute('role', problem.serious ? 'alert' : 'note');
    setText(el.problemTitle, problem.title);
    setText(el.stderr, problem.details);
    el.stderr.hidden = problem.details === '';
  }

  el.fitNote.hidden = card.mode !== 'command' || card.fitNote === '';
  setText(el.fitNote, card.fitNote);
  el.sourceChoice.hidden = !card.choice;
  if (card.choice) {
    setText(el.commandWords, `the file as velmorn ${card.file.name} reads it`);
    const checked = card.wantedMode || card.mode;
    for (const radio of el.sourceChoice.querySelectorAll('input')) radio.checked = radio.value === checked;
  }

  // What the command printed, also before it gave up.
  el.consoleView.hidden = !run;
  if (run) setText(el.console, textOf(run.stdout));
  const frames = framesOf(card);
  setText(el.consoleCaption, frames ? `Standard output of frame ${view.chosen + 1} of ${frames.length}` : 'Standard output');
  const exactness = card.state === 'shown' ? exactnessOf(card) : null;
  el.exactness.hidden = !exactness;
  if (exactness) setText(el.exactness, exactness);
}

// The page image of the frame shown of an animation, with its delay.
function framePage(frame) {
  return { bytes: frame.run.page, planes: frame.run.facts.planes, delay: frame.delay };
}

// What the display shows of each frame of an animation, through the
// display model, made once for its frames and the response of the moment.
function frameDisplays(view, frames, context) {
  if (view.frameDisplays && view.frameDisplays.frames === frames && view.frameDisplays.response === context.response)
    return view.frameDisplays.pictures;
  const pictures = frames.map((frame) => pageImages.displayPicture(context.core, frame.run.page, context.response));
  view.frameDisplays = { frames, response: context.response, pictures };
  return pictures;
}

// The pictures, the C array and the downloads of what the card shows.
function drawPictures(card, view, context) {
  const { el } = view;
  const frames = framesOf(card);
  if (frames) {
    view.chosen = Math.min(view.chosen, frames.length - 1);
    view.frame = Math.min(view.frame, frames.length - 1);
  } else {
    view.chosen = view.frame = 0;
    view.frameDisplays = null;
  }
  const page = frames ? framePage(frames[view.chosen]) : shownPage(card);
  if (!page) {
    releaseViews(view);
    el.views.hidden = true;
    el.planesView.hidden = true;
    el.actions.hidden = true;
    el.frameActions.hidden = true;
    el.cArrayBox.hidden = true;
    return;
  }
  const { core } = context;
  view.frames = frames;
  if (view.pageBytes !== page.bytes || view.response !== context.response) {
    releaseViews(view);
    view.pageBytes = page.bytes;
    view.response = context.response;
    view.canvases.display = grayCanvas(pageImages.displayPicture(core, page.bytes, context.response));
    view.canvases.stored = grayCanvas(pageImages.storedPicture(core, page.bytes));
    view.planes = planeCanvases(core, page);
    view.planesOf = page.bytes;
    view.downloadUrl = URL.createObjectURL(new Blob([page.bytes], { type: 'application/octet-stream' }));
    const fileName = pageImages.pageFileName(card.file.name);
    el.download.href = view.downloadUrl;
    el.download.download = fileName;
    el.download.textContent = `Download ${fileName}`;
    const stem = pageImages.stemOf(card.file.name);
    el.cArray.value = frames
      ? pageImages.cArray(core, pageImages.arrayName(core, frameFileName(stem, view.chosen, frames.length)), page.bytes)
      : pageImages.cArray(core, pageImages.arrayName(core, card.file.name), page.bytes);
  }
  if (frames) frameDisplays(view, frames, context);
  el.planesCaption.textContent = planesCaption(page.planes) + (frames ? `, of frame ${view.chosen + 1}` : '');
  el.displayCaption.textContent = frames ? 'What the display shows, each frame for as long as the file says'
    : 'What the display shows';

  const prepared = card.mode === 'prepared' ? (frames ? frames[view.chosen] : card.prepared) : null;
  if (view.bmp !== (prepared && prepared.bmp)) {
    if (view.bmpUrl) URL.revokeObjectURL(view.bmpUrl);
    view.bmpUrl = null;
    view.bmp = prepared && prepared.bmp;
    if (prepared) {
      view.bmpUrl = URL.createObjectURL(new Blob([prepared.bmp], { type: 'image/bmp' }));
      el.downloadBmp.href = view.bmpUrl;
      el.downloadBmp.download = frames
        ? frameFileName(pageImages.stemOf(card.file.name), view.chosen, frames.length, '-prepared.bmp') : preparedName(card);
    }
  }
  el.downloadBmp.hidden = !prepared || Boolean(frames);
  el.download.hidden = Boolean(frames);

  const pictureKey = prepared ? prepared : card.kind === 'page-image' ? 'none' : card.picture || card.pictureStatus;
  if (view.pictureKey !== pictureKey) {
    releaseCanvas(view.canvases.picture);
    view.pictureKey = pictureKey;
    view.canvases.picture =
      card.kind === 'page-image' ? null
        : prepared ? rgbCanvas(prepared.rgb, prepared.width, prepared.height)
          : card.picture ? windowCanvas(card.picture) : placeholder();
  }
  el.pictureCaption.textContent = card.kind === 'page-image' ? '' : pictureCaption(card, view.chosen);
  if (frames) {
    const stem = pageImages.stemOf(card.file.name);
    el.downloadFrames.textContent = `Download ${stem}.zip: ${count(frames.length)} page images, ${frameFileName(stem, 0, frames.length)} …`;
    el.downloadFramesHeader.textContent = `Download ${stem}.h: every frame, in order, with its time`;
  }
  el.views.hidden = false;
  el.planesView.hidden = false;
  el.actions.hidden = false;
  el.frameActions.hidden = !frames;
  el.cArrayBox.hidden = false;
  redraw(view, context.zoom);
}

// Canvases of each plane of a page image, set bits black.
function planeCanvases(core, page) {
  const planes = [];
  for (let plane = 0; plane < page.planes; ++plane) planes.push(grayCanvas(pageImages.planePicture(core, page.bytes, plane)));
  return planes;
}

// Shows frame `index` of an animation's card in its running views: what
// the display shows, and the display running through that frame's planes.
export function showFrame(view, core, zoom, index) {
  if (!view.frames || !view.frameDisplays) return;
  view.frame = index % view.frames.length;
  const picture = view.frameDisplays.pictures[view.frame];
  const canvas = view.canvases.playing || document.createElement('canvas');
  paintGray(canvas, picture);
  view.canvases.playing = canvas;
  drawZoomed(view.el.display, canvas, zoom);
  view.el.display.dataset.frame = String(view.frame);
  const page = framePage(view.frames[view.frame]);
  if (view.planesOf !== page.bytes) {
    if (view.planes) view.planes.forEach(releaseCanvas);
    view.planes = planeCanvases(core, page);
    view.planesOf = page.bytes;
  }
  showPlane(view, zoom, view.plane || 0);
}

// Paints grays onto a canvas, at their size.
function paintGray(canvas, { width, height, pixels }) {
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const image = new ImageData(width, height);
  const data = new Uint32Array(image.data.buffer);
  // Opaque gray, whatever the byte order: r = g = b, a = 255.
  for (let i = 0; i < pixels.length; ++i) data[i] = ((0xff000000 | (pixels[i] * 0x010101)) >>> 0);
  canvas.getContext('2d').putImageData(image, 0, 0);
}

// The card's canvases at the zoom of the moment.
export function redraw(view, zoom) {
  const { canvases, el } = view;
  if (view.frames && canvases.playing) drawZoomed(el.display, canvases.playing, zoom);
  else if (canvases.display) drawZoomed(el.display, canvases.display, zoom);
  if (!view.frames) delete el.display.dataset.frame;
  else if (el.display.dataset.frame === undefined) el.display.dataset.frame = String(view.frame);
  if (canvases.stored) drawZoomed(el.planes, canvases.stored, zoom);
  if (canvases.picture) drawZoomed(el.picture, canvases.picture, zoom);
  else releaseCanvas(el.picture);
  el.picture.closest('figure').hidden = !canvases.picture;
  showPlane(view, zoom, view.plane || 0);
}

export function showPlane(view, zoom, step) {
  if (!view.planes) return;
  const plane = step % view.planes.length;
  view.plane = step;
  drawZoomed(view.el.animated, view.planes[plane], zoom);
  view.el.animated.dataset.plane = String(plane);
  view.el.animatedCaption.textContent = animatedCaption(view.planes.length, plane) +
    (view.frames ? `, frame ${view.frame + 1} of ${view.frames.length}` : '');
}

export function releaseViews(view) {
  for (const canvas of Object.values(view.canvases)) releaseCanvas(canvas);
  if (view.planes) view.planes.forEach(releaseCanvas);
  if (view.downloadUrl) URL.revokeObjectURL(view.downloadUrl);
  view.canvases = {};
  view.planes = null;
  view.planesOf = null;
  view.pageBytes = null;
  view.pictureKey = undefined;
  view.downloadUrl = null;
}

export function newView(el) {
  return {
    el, canvases: {}, planes: null, pageBytes: null, bmp: null, bmpUrl: null, downloadUrl: null, plane: 0, pending: false,
    // Of an animation: its frames, the frame its running views show, and
    // the frame its text, planes and picture show, which Next frame moves.
    frames: null, frame: 0, chosen: 0, frameDisplays: null, elapsed: 0,
  };
}

// Moves an animation's card to its next frame, everything it shows.
export function chooseNextFrame(card, view, context) {
  if (!view.frames) return;
  view.chosen = (view.chosen + 1) % view.frames.length;
  view.frame = view.chosen;
  view.elapsed = 0;
  drawText(card, view);
  drawPictures(card, view, context);
  showFrame(view, context.core, context.zoom, view.frame);
}

// Every URL and canvas of a card that is gone.
export function dropView(view) {
  releaseViews(view);
  if (view.bmpUrl) URL.revokeObjectURL(view.bmpUrl);
  view.bmpUrl = null;
  for (const canvas of view.el.article.querySelectorAll('canvas')) releaseCanvas(canvas);
}

// Draws the card: its text now, the rest once the text is painted. Calls
// `drawn` when all of it is drawn for the card's model as it then is.
export function drawCard(card, view, context, drawn) {
  drawText(card, view);
  if (view.pending) return;
  view.pending = true;
  // A frame's callbacks run before it is painted; a task queued from one
  // runs after.
  requestAnimationFrame(() =>
    setTimeout(() => {
      view.pending = false;
      if (card.state === 'removed') return;
      try {
        drawPictures(card, view, context);
      } finally {
        drawn(card);
      }
    }, 0),
  );
}
