// The views of a card: each draws what the card's model says, and nothing
// else decides what a card shows. A card's text (summary, problem, console)
// is drawn at once and painted in a frame of its own; the pictures, the C
// array and the downloads follow in the next task, once the text is on
// the screen.
import { misreadOf, negativeWidthOf, onePaletteEntryOf, textOf, warnedOf } from './card_model.js';
import { frameFileName } from './animation_outputs.js';
import { DISPLAY_HEIGHT, DISPLAY_WIDTH } from './display_model.js';
import { count } from './number_words.js';
import * as pageImages from './page_images.js';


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
//
// Every canvas of a card holds its picture at its own size, one canvas
// pixel a picture pixel, and the page's style enlarges it by the zoom
// without smoothing (--zoom on the page, --natural-width on the canvas).
// Drawn at the zoom, the planes alone of a card took 918x576 pixels at
// the default zoom, some 2 MB, and a hundred cards some hundreds of MB.
// Only the cards in or near sight hold their pixels (main.js says which);
// the others keep their canvases' shapes, so that the page keeps its
// length, and are painted again when they come near.

// Gives a canvas the shape of a picture of width x height, painted or not.
function shaped(canvas, width, height) {
  const natural = String(width);
  if (canvas.style.getPropertyValue('--natural-width') !== natural) {
    canvas.style.setProperty('--natural-width', natural);
    canvas.style.aspectRatio = `auto ${width} / ${Math.max(height, 1)}`;
  }
  return canvas;
}

// Sizes a canvas for a picture of width x height; a canvas keeps what it
// holds when its size stays.
function sized(canvas, width, height) {
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  return shaped(canvas, width, height);
}

// Paints RGBA pixels, width x height, that `fill` writes into the array
// it is given.
function paintRgba(canvas, width, height, fill) {
  const image = new ImageData(width, height);
  fill(image.data);
  sized(canvas, width, height).getContext('2d').putImageData(image, 0, 0);
}

// Paints grays, 0 black to 255 white.
function paintGray(canvas, { width, height, pixels }) {
  paintRgba(canvas, width, height, (data) => {
    const words = new Uint32Array(data.buffer);
    // Opaque gray, whatever the byte order: r = g = b, a = 255.
    for (let i = 0; i < pixels.length; ++i) words[i] = (0xff000000 | (pixels[i] * 0x010101)) >>> 0;
  });
}

function paintRgb(canvas, rgb, width, height) {
  paintRgba(canvas, width, height, (data) => {
    for (let i = 0; i < width * height; ++i) {
      data.set(rgb.subarray(3 * i, 3 * i + 3), 4 * i);
      data[4 * i + 3] = 255;
    }
  });
}

// The top-left window of a decoded picture, at its full size.
function paintWindow(canvas, decoded) {
  const picture = decoded.corners ? decoded.corners['top-left'] : decoded;
  const width = Math.min(picture.width, DISPLAY_WIDTH);
  const height = Math.min(picture.height, DISPLAY_HEIGHT);
  paintRgba(canvas, width, height, (data) => {
    for (let y = 0; y < height; ++y) {
      const from = 4 * y * picture.width;
      data.set(picture.data.subarray(from, from + 4 * width), 4 * y * width);
    }
  });
}

// Stands in for a picture that is not drawn, so that its view keeps its size.
function paintPlaceholder(canvas) {
  paintGray(canvas, { width: DISPLAY_WIDTH, height: DISPLAY_HEIGHT, pixels: new Uint8Array(DISPLAY_WIDTH * DISPLAY_HEIGHT).fill(238) });
}

// Canvas memory goes back only when a canvas is collected, which may be
// long after its card is gone; a canvas of no size holds none. Its shape
// stays.
function releaseCanvas(canvas) {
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
    return `A page image (.rnz): ${pageImages.planesWords(kind.planes)}, ${kind.width}×${kind.height}, ${count(bytes.length)} bytes, shown as it is.`;
  }
  const shown = shownRun(card);
  if (!shown) return 'Making the picture into a BMP…';
  const { run, source } = shown;
  const frames = framesOf(card);
  if (frames) {
    const length = frames.reduce((sum, frame) => sum + frame.delay, 0);
    return `An animation of ${count(frames.length)} frames, ${seconds(length)} in all: ${pageImages.planesWords(run.facts.planes)}, ` +
      `${count(run.page.length)} bytes of page image a frame; frame 1: ${readingWords(run, source)}.`;
  }
  return `${pageImages.planesWords(run.facts.planes)}, ${count(run.page.length)} bytes of page image; ${readingWords(run, source)}.`;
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
      'cannot make it into a BMP: save it again with a positive width, as any BMP writer does.',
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

function pictureCaption(card, frame) {
  if (card.mode === 'prepared' && card.prepared) {
    const frames = framesOf(card);
    const { width, height, run } = frames ? frames[frame] : card.prepared;
    const tones = run.facts.header.bitCount === 1 ? 'one plane, 1-bit' : 'eight tones, 24-bit';
    const which = frames ? `The BMP of frame ${frame + 1} of ${frames.length}` : 'The BMP';
    return `${which} that was converted, ${width}×${height} (${tones})${engineNote(card)}`;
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
  if (width <= DISPLAY_WIDTH && height <= DISPLAY_HEIGHT) return `The picture, ${width}×${height}${engineNote(card)}`;
  return `The picture: its top-left ${Math.min(width, DISPLAY_WIDTH)}×${Math.min(height, DISPLAY_HEIGHT)} of ` +
    `${width}×${height}${engineNote(card)}`;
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

// Eight planes are stored as tiles three by three.
function planesCaption(planes) {
  return planes === 1
    ? `The one plane as stored, ${DISPLAY_WIDTH}×${DISPLAY_HEIGHT}: set bits black`
    : `The planes as stored, ${3 * DISPLAY_WIDTH}×${3 * DISPLAY_HEIGHT}: planes 0–2 down the left column, 3–5 the middle, ` +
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

// The pictures, the C array and the downloads of what the card shows;
// its canvases are painted when it is in sight.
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
  view.frames = frames;
  view.page = page;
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
  if (view.pageBytes !== page.bytes) {
    if (view.downloadUrl) URL.revokeObjectURL(view.downloadUrl);
    view.pageBytes = page.bytes;
    view.downloadUrl = URL.createObjectURL(new Blob([page.bytes], { type: 'application/octet-stream' }));
    const fileName = pageImages.pageFileName(card.file.name);
    el.download.href = view.downloadUrl;
    el.download.download = fileName;
    el.download.textContent = `Download ${fileName}`;
    const stem = pageImages.stemOf(card.file.name);
    view.cArrayName = pageImages.arrayName(core, frames ? frameFileName(stem, view.chosen, frames.length) : card.file.name);
    view.cArrayOf = null;
    el.cArray.value = '';
    if (el.cArrayBox.open) fillCArray(view, core);
    const stored = pageImages.kindOf(core, page.bytes);
    shaped(el.planes, stored.width, stored.height);
    shaped(el.display, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    shaped(el.animated, DISPLAY_WIDTH, DISPLAY_HEIGHT);
  }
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

  const picture = pictureOf(card, prepared);
  if (!view.picture || view.picture.key !== picture.key) {
    view.picture = picture;
    view.paintedPicture = undefined;
    if (picture.width) shaped(el.picture, picture.width, picture.height);
    else releaseCanvas(el.picture);
  }
  el.picture.closest('figure').hidden = card.kind === 'page-image';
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
  if (!frames) delete el.display.dataset.frame;
  captionRunning(view, page.planes);
  paintViews(view, context);
}

// What the picture view shows, { key, width, height, paint(canvas) }: the
// BMP that was converted, the top-left window of the picture as the
// browser draws it, a stand-in while it cannot, or nothing for a page
// image. `key` changes when what is shown does.
function pictureOf(card, prepared) {
  if (card.kind === 'page-image') return { key: 'none', width: 0, height: 0, paint: releaseCanvas };
  if (prepared)
    return { key: prepared, width: prepared.width, height: prepared.height,
      paint: (canvas) => paintRgb(canvas, prepared.rgb, prepared.width, prepared.height) };
  if (card.picture) {
    const { width, height } = card.picture.corners ? card.picture.corners['top-left'] : card.picture;
    return { key: card.picture, width: Math.min(width, DISPLAY_WIDTH), height: Math.min(height, DISPLAY_HEIGHT),
      paint: (canvas) => paintWindow(canvas, card.picture) };
  }
  return { key: card.pictureStatus, width: DISPLAY_WIDTH, height: DISPLAY_HEIGHT, paint: paintPlaceholder };
}

// Paints what is not painted yet of the card's canvases, when it is in
// sight; the article's data-painted says whether its canvases show what
// its model does.
function paintViews(view, context) {
  const { el, page } = view;
  if (!page || !view.inSight) {
    el.article.dataset.painted = String(!page);
    return;
  }
  const { core, response } = context;
  if (view.paintedPicture !== view.picture.key) {
    view.picture.paint(el.picture);
    view.paintedPicture = view.picture.key;
  }
  if (view.paintedPage !== page.bytes || view.paintedResponse !== response) {
    if (!view.frames) paintGray(el.display, pageImages.displayPicture(core, page.bytes, response));
    paintGray(el.planes, pageImages.storedPicture(core, page.bytes));
    view.paintedPage = page.bytes;
    view.paintedResponse = response;
  }
  if (view.frames) {
    frameDisplays(view, view.frames, context);
    showFrame(view, core, view.frame);
  } else {
    showPlanesOf(view, core, page);
  }
  el.article.dataset.painted = 'true';
}

// The card comes into sight (or near it), or goes out of it: its canvases
// are painted, or give back their pixels.
export function setInSight(view, context, inSight) {
  if (view.inSight === inSight) return;
  view.inSight = inSight;
  if (inSight) {
    paintViews(view, context);
    return;
  }
  releaseCanvases(view);
  view.el.article.dataset.painted = String(!view.page);
}

// The running view's planes of a page image: each plane's picture, set
// bits black, kept as the core draws it (a byte a pixel), and shown at
// the plane of the moment.
function showPlanesOf(view, core, page) {
  if (view.planesOf !== page.bytes) {
    view.planes = Array.from({ length: page.planes }, (_, plane) => pageImages.planePicture(core, page.bytes, plane));
    view.planesOf = page.bytes;
  }
  showPlane(view, view.plane || 0);
}

// Shows frame `index` of an animation's card in its running views: what
// the display shows, and the display running through that frame's planes.
export function showFrame(view, core, index) {
  if (!view.frames || !view.frameDisplays || !view.inSight) return;
  view.frame = index % view.frames.length;
  paintGray(view.el.display, view.frameDisplays.pictures[view.frame]);
  view.el.display.dataset.frame = String(view.frame);
  showPlanesOf(view, core, framePage(view.frames[view.frame]));
}

export function showPlane(view, step) {
  if (!view.planes) return;
  const plane = step % view.planes.length;
  view.plane = step;
  paintGray(view.el.animated, view.planes[plane]);
  view.el.animated.dataset.plane = String(plane);
  captionRunning(view, view.planes.length);
}

// The running view's caption: the plane it shows, of an animation the frame.
function captionRunning(view, planes) {
  setText(view.el.animatedCaption, animatedCaption(planes, (view.plane || 0) % planes) +
    (view.frames ? `, frame ${view.frame + 1} of ${view.frames.length}` : ''));
}

// The card's C array, made when it is to be seen or copied: its text is
// some 46 KB for eight planes, and a textarea holding it some thousand
// nodes of the browser's.
export function fillCArray(view, core) {
  if (!view.pageBytes || view.cArrayOf === view.pageBytes) return;
  view.el.cArray.value = pageImages.cArray(core, view.cArrayName, view.pageBytes);
  view.cArrayOf = view.pageBytes;
}

// The canvases' pixels, and what was kept to paint them.
function releaseCanvases(view) {
  const { el } = view;
  for (const canvas of [el.picture, el.display, el.planes, el.animated]) releaseCanvas(canvas);
  view.paintedPicture = undefined;
  view.paintedPage = null;
  view.planes = null;
  view.planesOf = null;
  view.frameDisplays = null;
}

// What the card's views hold: their canvases' pixels, the C array and the
// address of the page image's download.
export function releaseViews(view) {
  releaseCanvases(view);
  if (view.downloadUrl) URL.revokeObjectURL(view.downloadUrl);
  view.el.cArray.value = '';
  view.cArrayOf = null;
  view.pageBytes = null;
  view.picture = null;
  view.downloadUrl = null;
}

export function newView(el) {
  return {
    el, planes: null, pageBytes: null, bmp: null, bmpUrl: null, downloadUrl: null, plane: 0, pending: false,
    // Whether the card is in or near sight, which its canvases are
    // painted for; what they show when they are; its C array's name.
    inSight: false, page: null, picture: null, paintedPicture: undefined, paintedPage: null, paintedResponse: null,
    cArrayName: '', cArrayOf: null,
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
}

// Every URL and canvas of a card that is gone.
export function dropView(view) {
  releaseViews(view);
  if (view.bmpUrl) URL.revokeObjectURL(view.bmpUrl);
  view.bmpUrl = null;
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
