// The views of a card: each draws the card's model, and what card_outputs
// made of it, into the card's elements and canvases; nothing here decides
// what a card holds or says. A card's text (summary, problem, console) is
// drawn at once and painted in a frame of its own; the pictures and the
// links follow in the next task, once the text is on the screen. All the
// views of an animation show one frame, `view.frame`, together.
import { CONSOLE_CAPTION, runningCaption } from './card_outputs.js';
import { DISPLAY_HEIGHT, DISPLAY_WIDTH } from './display_model.js';
import * as pageImages from './page_images.js';
import { offer, withdraw } from './page_downloads.js';
import { afterRendering } from './page_turns.js';

const CARD_PARTS = [
  'name', 'summary', 'remove', 'problem', 'problem-title', 'stderr', 'fit-note', 'source-choice', 'prepared-words',
  'command-words', 'views', 'picture', 'picture-caption', 'display', 'animated', 'animated-caption', 'halftone', 'exactness',
  'actions', 'download', 'download-bmp', 'copy', 'copy-status', 'c-array-box', 'c-array', 'planes-view', 'planes',
  'planes-caption', 'console-view', 'console', 'console-caption', 'display-caption', 'frame-actions', 'download-frames',
  'download-frames-header', 'download-frame-bmps', 'copy-frame', 'copy-note', 'c-array-label', 'reading', 'reading-words',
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

// The frame of what the card shows that its views are on.
const frameShown = (view, shown) => Math.min(view.frame, shown.frames.length - 1);

// The card's text and state, drawn at once.
function drawText(card, view) {
  const { el } = view;
  const outputs = card.outputs;
  const { run, shown } = outputs;
  setText(el.name, outputs.title);
  el.remove.setAttribute('aria-label', outputs.removeLabel);
  setDataset(el.article, {
    cardState: card.state,
    state: outputs.state,
    kind: card.kind || '',
    mode: card.mode || '',
    status: run ? run.status : undefined,
    reads: run ? run.reads : undefined,
    bytesRead: run ? run.bytesRead : undefined,
    fetches: run ? run.fetches : undefined,
    bytesFetched: run ? run.bytesFetched : undefined,
    rounds: run ? run.rounds : undefined,
    decodes: card.decodes,
    pictureBytesRead: card.pictureBytesRead,
  });
  setText(el.summary, outputs.summary);
  el.reading.hidden = outputs.reading === null;
  setText(el.readingWords, outputs.reading || '');

  const { problem } = outputs;
  el.problem.hidden = !problem;
  if (problem) {
    el.problem.classList.toggle('serious', problem.serious);
    el.problem.setAttribute('role', problem.serious ? 'alert' : 'note');
    setText(el.problemTitle, problem.title);
    setText(el.stderr, problem.details);
    el.stderr.hidden = problem.details === '';
  }

  el.fitNote.hidden = outputs.fitNote === null;
  setText(el.fitNote, outputs.fitNote || '');
  el.sourceChoice.hidden = !outputs.choice;
  if (outputs.choice) {
    setText(el.commandWords, outputs.choice.commandWords);
    for (const radio of el.sourceChoice.querySelectorAll('input')) radio.checked = radio.value === outputs.choice.checked;
  }

  // What the command printed, also before it gave up; of an animation,
  // of the frame shown.
  const frame = shown ? shown.frames[frameShown(view, shown)] : null;
  const text = frame && frame.console !== null ? frame.console : outputs.console;
  el.consoleView.hidden = text === null;
  if (text !== null) setText(el.console, text);
  setText(el.consoleCaption, shown ? shown.words[frameShown(view, shown)].consoleCaption : CONSOLE_CAPTION);
  const exactness = shown ? shown.exactness : null;
  el.exactness.hidden = !exactness;
  if (exactness) setText(el.exactness, exactness);
  // Which halftone is shown, while a search refines it and after.
  const halftone = shown ? shown.halftone : null;
  el.halftone.hidden = !halftone;
  if (halftone) setText(el.halftone, halftone.words);
  if (halftone) el.article.dataset.halftone = halftone.state;
  else delete el.article.dataset.halftone;
}

// What the display shows of each frame of an animation, through the
// display model, made once for its frames and the response of the moment.
function frameDisplays(view, shown, context) {
  if (view.frameDisplays && view.frameDisplays.shown === shown.frames && view.frameDisplays.response === context.response)
    return view.frameDisplays.pictures;
  const pictures = shown.frames.map((frame) => pageImages.displayPicture(context.core, frame.page, context.response));
  view.frameDisplays = { shown: shown.frames, response: context.response, pictures };
  return pictures;
}

// The links of what the card shows, each offering its bytes.
function drawLinks(view, shown) {
  const { el } = view;
  if (view.linked === shown.frames) return;
  view.linked = shown.frames;
  const [first] = shown.frames;
  if (shown.download) {
    offer(el.download, shown.download.bytes, shown.download.fileName, 'application/octet-stream');
    setText(el.download, shown.download.label);
  } else {
    withdraw(el.download);
  }
  if (!shown.animation && first.bmp) offer(el.downloadBmp, first.bmp.bytes, first.bmp.fileName, 'image/bmp');
  else withdraw(el.downloadBmp);
  el.download.hidden = !shown.download;
  el.downloadBmp.hidden = shown.animation || !first.bmp;
  el.frameActions.hidden = !shown.animation;
  setText(el.copy, shown.copy.label);
  el.copyFrame.hidden = !shown.animation;
  el.copyNote.hidden = !shown.copy.note;
  setText(el.copyNote, shown.copy.note || '');
  setText(el.cArrayLabel, shown.copy.boxLabel);
  setText(el.copyStatus, '');
  if (shown.animation) {
    setText(el.downloadFrames, shown.zip.label);
    setText(el.downloadFramesHeader, shown.header.label);
    setText(el.downloadFrameBmps, shown.bmps.label);
  }
  // A new result's C array is made again when it is asked for.
  el.cArray.value = '';
  view.cArrayOf = null;
  const shape = first.kind;
  shaped(el.planes, shape.width, shape.height);
  shaped(el.display, DISPLAY_WIDTH, DISPLAY_HEIGHT);
  shaped(el.animated, DISPLAY_WIDTH, DISPLAY_HEIGHT);
}

// The pictures and the links of what the card shows; its canvases are
// painted when it is in sight.
function drawPictures(card, view, context) {
  const { el } = view;
  const { shown } = card.outputs;
  view.shown = shown;
  if (!shown) {
    releaseViews(view);
    for (const part of [el.views, el.planesView, el.actions, el.frameActions, el.cArrayBox]) part.hidden = true;
    return;
  }
  view.frame = frameShown(view, shown);
  drawLinks(view, shown);
  setText(el.displayCaption, shown.displayCaption);
  el.picture.closest('figure').hidden = shown.source === 'page-image';
  for (const part of [el.views, el.planesView, el.actions, el.cArrayBox]) part.hidden = false;
  if (!shown.animation) delete el.display.dataset.frame;
  drawFrameWords(view, card);
  paintViews(view, card, context);
}

// The words of the frame the views are on.
function drawFrameWords(view, card) {
  const { el, shown, frame } = view;
  const words = shown.words[frame];
  setText(el.pictureCaption, words.picture.caption);
  setText(el.planesCaption, words.planesCaption);
  setText(el.consoleCaption, words.consoleCaption);
  const text = shown.frames[frame].console;
  if (text !== null) setText(el.console, text);
  setText(el.animatedCaption, runningCaption(shown, frame, view.plane));
}

// What the picture view shows of frame `index`, { key, width, height,
// paint(canvas) }: the BMP that was converted, the top-left window of the
// picture as the browser draws it, a stand-in while it cannot, or nothing
// for a page image. `key` changes when what is shown does.
function pictureOf(card, shown, index) {
  const { paint } = shown.words[index].picture;
  const frame = shown.frames[index];
  if (paint === 'none') return { key: 'none', width: 0, height: 0, paint: releaseCanvas };
  if (paint === 'bmp') {
    const { rgb, width, height } = frame.bmp;
    return { key: frame.bmp, width, height, paint: (canvas) => paintRgb(canvas, rgb, width, height) };
  }
  if (paint === 'window') {
    const { width, height } = card.picture.corners ? card.picture.corners['top-left'] : card.picture;
    return { key: card.picture, width: Math.min(width, DISPLAY_WIDTH), height: Math.min(height, DISPLAY_HEIGHT),
      paint: (canvas) => paintWindow(canvas, card.picture) };
  }
  return { key: card.pictureStatus, width: DISPLAY_WIDTH, height: DISPLAY_HEIGHT, paint: paintPlaceholder };
}

// Paints the card's canvases for the frame its views are on, when it is in
// sight; the article's data-painted says whether its canvases show what
// its model does.
function paintViews(view, card, context) {
  const { el, shown } = view;
  if (!shown || !view.inSight) {
    el.article.dataset.painted = String(!shown);
    return;
  }
  paintFrame(view, card, context);
  el.article.dataset.painted = 'true';
}

// Paints every view of frame `view.frame`: the picture, what the display
// shows, the display running and the planes as stored.
function paintFrame(view, card, context) {
  const { el, shown, frame } = view;
  const { core, response } = context;
  const picture = pictureOf(card, shown, frame);
  if (view.paintedPicture !== picture.key) {
    if (picture.width) {
      shaped(el.picture, picture.width, picture.height);
      picture.paint(el.picture);
    } else {
      releaseCanvas(el.picture);
    }
    view.paintedPicture = picture.key;
  }
  const { page } = shown.frames[frame];
  if (view.paintedPage !== page || view.paintedResponse !== response) {
    const display = shown.animation ? frameDisplays(view, shown, context)[frame]
      : pageImages.displayPicture(core, page, response);
    paintGray(el.display, display);
    paintGray(el.planes, pageImages.storedPicture(core, page));
    view.paintedPage = page;
    view.paintedResponse = response;
  }
  if (shown.animation) el.display.dataset.frame = String(frame);
  if (view.planesOf !== page) {
    const { planes } = shown.frames[frame];
    view.planes = Array.from({ length: planes }, (_, plane) => pageImages.planePicture(core, page, plane));
    view.planesOf = page;
  }
  showPlane(view, card, view.plane);
}

// The card comes into sight (or near it), or goes out of it: its canvases
// are painted, or give back their pixels.
export function setInSight(view, card, context, inSight) {
  if (view.inSight === inSight) return;
  view.inSight = inSight;
  if (inSight) {
    paintViews(view, card, context);
    return;
  }
  releaseCanvases(view);
  view.el.article.dataset.painted = String(!view.shown);
}

// Every view of an animation's card on frame `index`: the picture, what
// the display shows, the display running through that frame's planes,
// the planes as stored, the console text and the captions.
// `at` is { frame, elapsed }: the frame, and how long it has been shown.
export function showFrame(view, card, context, at) {
  const { shown } = view;
  if (!shown || !shown.animation) return;
  view.elapsed = at.elapsed;
  const frame = at.frame % shown.frames.length;
  if (frame === view.frame) return;
  view.frame = frame;
  drawFrameWords(view, card);
  if (view.inSight) paintFrame(view, card, context);
}

// The running view on plane `step` (of the planes of the frame shown).
export function showPlane(view, card, step) {
  view.plane = step;
  if (!view.planes || !view.inSight) return;
  const plane = step % view.planes.length;
  paintGray(view.el.animated, view.planes[plane]);
  view.el.animated.dataset.plane = String(plane);
  setText(view.el.animatedCaption, runningCaption(view.shown, view.frame, step));
}

// The card's C text, drawn into its box when it is to be seen or copied:
// it is some 46 KB for eight planes, and a textarea holding it some
// thousand nodes of the browser's. `text()` makes it.
export function drawCArray(view, text) {
  if (!view.shown || view.cArrayOf === view.shown.frames) return;
  view.el.cArray.value = text();
  view.cArrayOf = view.shown.frames;
}

// The C text copied, shown in the card's box, opened.
export function openCArray(view, text) {
  if (view.el.cArray.value !== text) {
    view.el.cArray.value = text;
    view.cArrayOf = null;
  }
  view.el.cArrayBox.open = true;
}

// The box's text selected, for the keyboard's copy; whether it could be.
export function selectCArray(view) {
  view.el.cArray.focus();
  view.el.cArray.select();
  return true;
}

export function sayCopied(view, words) {
  view.el.copyStatus.textContent = words;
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
// addresses of its links.
function releaseViews(view) {
  releaseCanvases(view);
  withdraw(view.el.download);
  withdraw(view.el.downloadBmp);
  view.el.cArray.value = '';
  view.cArrayOf = null;
  view.linked = null;
  view.shown = null;
}

// `startedAt`: when the card's files were chosen, for the time to its text.
export function newView(el, startedAt) {
  return {
    el, pending: false, drawn: null, startedAt,
    // Whether the card is in or near sight, which its canvases are
    // painted for; what they show, and what they were painted for.
    inSight: false, shown: null, linked: null, paintedPicture: undefined, paintedPage: null, paintedResponse: null,
    planes: null, planesOf: null, frameDisplays: null, cArrayOf: null,
    // The frame every view shows, how long it has been shown (of an
    // animation), and the running view's plane.
    frame: 0, elapsed: 0, plane: 0,
  };
}

// Draws a card that no one sees nor reaches, on the page all the same
// until the browser has rendered it: under the page, see-through, out of
// the way of the pointer, the keyboard and assistive technologies. It is
// then gone.
export async function drawUnseen(card, el, context) {
  const view = newView(el, null);
  const place = document.createElement('div');
  place.className = 'unseen';
  place.setAttribute('aria-hidden', 'true');
  place.inert = true;
  place.append(el.article);
  document.body.append(place);
  view.inSight = true;
  await new Promise((resolve) => drawCard(card, view, context, resolve));
  await afterRendering();
  place.remove();
  dropView(view);
}

// Every URL and canvas of a card that is gone.
export function dropView(view) {
  releaseViews(view);
}

// Draws the card: its text now, the rest once the text is painted. Calls
// `drawn` when all of it is drawn for the card's model as it then is.
export function drawCard(card, view, context, drawn) {
  drawText(card, view);
  view.el.article.dataset.drawn = 'false';
  view.drawn = drawn;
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
        view.drawn();
      }
    }, 0),
  );
}

// Marks the card drawn, with the version of its model that it shows, once
// nothing more is under way for it.
export function markDrawn(view, card, settled) {
  const done = settled && !view.pending;
  view.el.article.dataset.drawn = String(done);
  if (done) view.el.article.dataset.version = String(card.version);
}

// The time from the files' choice to the card's first text, for the tests.
export function markTextShown(view, since) {
  view.el.article.dataset.textMs = String(performance.now() - since);
}
