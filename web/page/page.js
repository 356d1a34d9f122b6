// velmorn's page: hands each opened file to the conversion worker and shows
// what comes back: the console text, the warnings, the picture beside what
// the display shows, the planes, and the rnz file to take away.
'use strict';

const WINDOW_WIDTH = 102;
const WINDOW_HEIGHT = 64;
const PLANE_COUNT = 8;
// Above this size the browser is not asked to draw the picture: its decoder
// reads the whole file, which the conversion never does.
const PICTURE_LIMIT = 16 * 1024 * 1024;

const elements = {
  fileInput: document.getElementById('file-input'),
  zoom: document.getElementById('zoom'),
  zoomValue: document.getElementById('zoom-value'),
  rate: document.getElementById('rate'),
  rateValue: document.getElementById('rate-value'),
  play: document.getElementById('play'),
  step: document.getElementById('step'),
  clear: document.getElementById('clear'),
  results: document.getElementById('results'),
  template: document.getElementById('result-template'),
  pageProblem: document.getElementById('page-problem'),
};

const cards = [];
let zoom = Number(elements.zoom.value);

// ---------------------------------------------------------------- the worker

const converter = (() => {
  const source = [
    document.getElementById('velmorn-module').textContent,
    '\n',
    document.getElementById('velmorn-worker').textContent,
  ];
  const url = URL.createObjectURL(new Blob(source, { type: 'text/javascript' }));
  const waiting = new Map();
  let nextId = 1;
  let worker = null;
  // A worker that fails again and again before it has answered once would
  // only fail the same way once more.
  let failuresInARow = 0;

  function giveUp(message) {
    worker = null;
    elements.pageProblem.textContent = `This browser cannot run the converter: ${message}`;
    elements.pageProblem.hidden = false;
  }

  function start() {
    try {
      worker = new Worker(url);
    } catch (error) {
      giveUp(error.message);
      return;
    }
    worker.onmessage = (event) => {
      failuresInARow = 0;
      const answer = waiting.get(event.data.id);
      waiting.delete(event.data.id);
      if (answer) answer(event.data);
    };
    // The worker itself failed (it could not start, or ran out of memory):
    // every file in it fails, and a new one takes the next files.
    worker.onerror = (event) => {
      event.preventDefault();
      const message = event.message || 'the converter stopped';
      for (const [id, answer] of waiting) answer({ id, failure: message });
      waiting.clear();
      worker.terminate();
      failuresInARow += 1;
      if (failuresInARow < 3) start();
      else giveUp(message);
    };
  }
  start();

  return {
    convert(file) {
      return new Promise((resolve) => {
        const id = nextId++;
        if (worker === null) {
          resolve({ id, failure: 'the converter could not be started' });
          return;
        }
        waiting.set(id, resolve);
        worker.postMessage({ id, file });
      });
    },
  };
})();

// ------------------------------------------------------- names and C arrays

// sunrise.bmp -> sunrise.rnz
function pageFileName(bitmapName) {
  return bitmapName.replace(/(.)\.[^.]*$/, '$1') + '.rnz';
}

// sunrise.bmp -> sunrise_rnz, any other character made an underscore.
function arrayName(bitmapName) {
  let stem = bitmapName.replace(/(.)\.[^.]*$/, '$1').replace(/[^A-Za-z0-9_]/g, '_');
  if (stem === '' || /^[0-9]/.test(stem)) stem = '_' + stem;
  return stem + '_rnz';
}

function cArray(bitmapName, bytes) {
  const lines = [];
  for (let at = 0; at < bytes.length; at += 12) {
    const row = Array.from(bytes.subarray(at, at + 12), (b) => '0x' + b.toString(16).padStart(2, '0'));
    lines.push('    ' + row.join(', '));
  }
  return `const unsigned char ${arrayName(bitmapName)}[${bytes.length}] = {\n${lines.join(',\n')}\n};\n`;
}

function count(n) {
  return n.toLocaleString('en-US');
}

function text(bytes) {
  return new TextDecoder('utf-8').decode(bytes);
}

// ------------------------------------------------------- reading a page image

// A 102x64 image has one plane; a 306x192 one holds eight 102x64 planes,
// filling its three tile columns top to bottom, left column first.
function pageLayout(bytes) {
  if (!bytes || bytes.length < 4) return null;
  const width = bytes[0] | (bytes[1] << 8);
  const height = bytes[2] | (bytes[3] << 8);
  if (bytes.length !== 4 + (width * height) / 8) return null;
  if (width === WINDOW_WIDTH && height === WINDOW_HEIGHT) return { width, height, planes: 1 };
  if (width === 3 * WINDOW_WIDTH && height === 3 * WINDOW_HEIGHT) return { width, height, planes: PLANE_COUNT };
  return null;
}

function bitAt(bytes, layout, x, y) {
  return (bytes[4 + (y >> 3) * layout.width + x] >> (y & 7)) & 1;
}

function planeOrigin(plane) {
  return { x: WINDOW_WIDTH * Math.floor(plane / 3), y: WINDOW_HEIGHT * (plane % 3) };
}

// Grays, 0 black to 255 white, of the image's own bits: set is black.
function storedShades(bytes, layout) {
  const shades = new Uint8Array(layout.width * layout.height);
  for (let y = 0; y < layout.height; ++y)
    for (let x = 0; x < layout.width; ++x) shades[y * layout.width + x] = bitAt(bytes, layout, x, y) ? 0 : 255;
  return shades;
}

function planeShades(bytes, layout, plane) {
  const origin = planeOrigin(plane);
  const shades = new Uint8Array(WINDOW_WIDTH * WINDOW_HEIGHT);
  for (let y = 0; y < WINDOW_HEIGHT; ++y)
    for (let x = 0; x < WINDOW_WIDTH; ++x)
      shades[y * WINDOW_WIDTH + x] = bitAt(bytes, layout, origin.x + x, origin.y + y) ? 0 : 255;
  return shades;
}

// What the display shows: one plane as it is, or of eight planes the gray
// 255 - n * 255 / 8 for a pixel set in n of them.
function displayShades(bytes, layout) {
  if (layout.planes === 1) return planeShades(bytes, layout, 0);
  const shades = new Uint8Array(WINDOW_WIDTH * WINDOW_HEIGHT);
  for (let y = 0; y < WINDOW_HEIGHT; ++y) {
    for (let x = 0; x < WINDOW_WIDTH; ++x) {
      let set = 0;
      for (let plane = 0; plane < PLANE_COUNT; ++plane) {
        const origin = planeOrigin(plane);
        set += bitAt(bytes, layout, origin.x + x, origin.y + y);
      }
      shades[y * WINDOW_WIDTH + x] = 255 - Math.floor((set * 255) / PLANE_COUNT);
    }
  }
  return shades;
}

// --------------------------------------------------------------- drawing

function grayCanvas(shades, width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const image = new ImageData(width, height);
  for (let i = 0; i < shades.length; ++i) {
    image.data[4 * i] = image.data[4 * i + 1] = image.data[4 * i + 2] = shades[i];
    image.data[4 * i + 3] = 255;
  }
  canvas.getContext('2d').putImageData(image, 0, 0);
  return canvas;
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

// Stands in for a picture the browser does not draw.
function placeholder() {
  const shades = new Uint8Array(WINDOW_WIDTH * WINDOW_HEIGHT).fill(238);
  return grayCanvas(shades, WINDOW_WIDTH, WINDOW_HEIGHT);
}

// The top-left window of the picture as the browser draws it, or why not.
async function decodePicture(file) {
  if (file.size > PICTURE_LIMIT)
    return { note: `The picture is not drawn: the browser would read all ${count(file.size)} bytes.` };
  let whole;
  try {
    whole = await createImageBitmap(file);
  } catch (error) {
    return { note: 'The browser cannot draw this file.' };
  }
  const width = Math.min(whole.width, WINDOW_WIDTH);
  const height = Math.min(whole.height, WINDOW_HEIGHT);
  const bitmap = await createImageBitmap(whole, 0, 0, width, height);
  const cropped = whole.width > width || whole.height > height;
  const note = cropped
    ? `The picture: its top-left ${width}×${height} of ${whole.width}×${whole.height}`
    : `The picture, ${whole.width}×${whole.height}`;
  whole.close();
  return { bitmap, note };
}

// ---------------------------------------------------------------- animation

const animation = {
  playing: !window.matchMedia('(prefers-reduced-motion: reduce)').matches,
  step: 0,
  elapsed: 0,
  last: null,
};

function showPlane(card) {
  if (!card.planes) return;
  const plane = animation.step % card.planes.length;
  drawZoomed(card.animated, card.planes[plane]);
  card.animated.dataset.plane = String(plane);
  card.animatedCaption.textContent =
    card.planes.length === 1
      ? 'The display running: its one plane'
      : `The display running: plane ${plane} of planes 0–${card.planes.length - 1}`;
}

function advance() {
  animation.step = (animation.step + 1) % PLANE_COUNT;
  for (const card of cards) showPlane(card);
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

// ------------------------------------------------------------------- cards

function newCard(file) {
  const article = elements.template.content.firstElementChild.cloneNode(true);
  const find = (selector) => article.querySelector(selector);
  const card = {
    file,
    article,
    name: find('.name'),
    summary: find('.summary'),
    problem: find('.problem'),
    problemTitle: find('.problem-title'),
    stderr: find('.stderr'),
    views: find('.views'),
    picture: find('.picture'),
    pictureCaption: find('.picture-caption'),
    display: find('.display'),
    animated: find('.animated'),
    animatedCaption: find('.animated-caption'),
    actions: find('.actions'),
    download: find('.download'),
    copy: find('.copy'),
    copyStatus: find('.copy-status'),
    cArrayBox: find('.c-array-box'),
    cArray: find('.c-array'),
    planesView: find('.planes-view'),
    planesCanvas: find('.planes'),
    planesCaption: find('.planes-caption'),
    console: find('.console'),
    sources: null,
    planes: null,
    pictureBitmap: null,
    pageUrl: null,
  };
  card.name.textContent = file.name;
  card.copy.addEventListener('click', () => copyArray(card));
  return card;
}

function redraw(card) {
  if (card.sources) {
    drawZoomed(card.display, card.sources.display);
    drawZoomed(card.planesCanvas, card.sources.stored);
    showPlane(card);
  }
  if (card.pictureBitmap) drawZoomed(card.picture, card.pictureBitmap);
}

function showProblem(card, title, stderrText, serious) {
  card.problem.hidden = false;
  card.problem.classList.toggle('serious', serious);
  card.problem.setAttribute('role', serious ? 'alert' : 'note');
  card.problemTitle.textContent = title;
  card.stderr.textContent = stderrText;
}

function showPage(card, page, layout) {
  card.sources = {
    display: grayCanvas(displayShades(page, layout), WINDOW_WIDTH, WINDOW_HEIGHT),
    stored: grayCanvas(storedShades(page, layout), layout.width, layout.height),
  };
  card.planes = [];
  for (let plane = 0; plane < layout.planes; ++plane)
    card.planes.push(grayCanvas(planeShades(page, layout, plane), WINDOW_WIDTH, WINDOW_HEIGHT));
  card.planesCaption.textContent =
    layout.planes === 1
      ? 'The one plane as stored, 102×64: set bits black'
      : 'The planes as stored, 306×192: planes 0–2 down the left column, 3–5 the middle, ' +
        '6–7 the right (the last tile is always clear); set bits black';
  card.views.hidden = false;
  card.planesView.hidden = false;

  const fileName = pageFileName(card.file.name);
  card.pageUrl = URL.createObjectURL(new Blob([page], { type: 'application/octet-stream' }));
  card.download.href = card.pageUrl;
  card.download.download = fileName;
  card.download.textContent = `Download ${fileName}`;
  card.cArray.value = cArray(card.file.name, page);
  card.actions.hidden = false;
  card.cArrayBox.hidden = false;
}

function showResult(card, result) {
  if (result.failure) {
    card.article.dataset.state = 'failed';
    card.summary.textContent = 'Not converted.';
    showProblem(card, 'The converter failed on this file; the page goes on with the next.', result.failure, true);
    return;
  }
  card.article.dataset.state = 'done';
  card.article.dataset.status = String(result.status);
  card.article.dataset.milliseconds = String(result.milliseconds);
  card.article.dataset.bytesRead = String(result.bytesRead);
  card.article.dataset.reads = String(result.reads);
  card.console.textContent = text(result.stdout);
  const stderrText = text(result.stderr);
  const layout = pageLayout(result.page);
  const reads = result.reads === 1 ? '1 read' : `${result.reads} reads`;
  // Reads may overlap, so the bytes read are counted as read, not as parts of the file.
  const reading = `${reads}, ${count(result.bytesRead)} bytes in all, of a ${count(card.file.size)}-byte file`;

  if (result.status !== 0 || !layout) {
    card.summary.textContent = `Not converted (exit status ${result.status}); ${reading}.`;
    showProblem(card, 'Not converted: nothing to download.', stderrText, true);
    return;
  }
  const planes = layout.planes === 1 ? 'one plane' : 'eight planes';
  card.summary.textContent =
    `${planes}, ${count(result.page.length)} bytes of page image; ${reading}, ` +
    `${result.milliseconds.toFixed(1)} ms.`;
  if (stderrText !== '') showProblem(card, 'Warnings: the picture may come out wrong.', stderrText, false);
  showPage(card, result.page, layout);
  redraw(card);
}

async function showPicture(card) {
  const picture = await decodePicture(card.file);
  if (!card.article.isConnected) {
    if (picture.bitmap) picture.bitmap.close();
    return;
  }
  card.pictureBitmap = picture.bitmap || placeholder();
  card.pictureCaption.textContent = picture.note;
  redraw(card);
}

async function convertFile(card) {
  const started = performance.now();
  const result = await converter.convert(card.file);
  card.article.dataset.roundTrip = String(performance.now() - started);
  if (!card.article.isConnected) return;
  showResult(card, result);
  if (card.sources) await showPicture(card);
  card.article.dataset.drawn = 'true';
}

function openFiles(fileList) {
  const files = Array.from(fileList);
  if (files.length === 0) return;
  const batch = files.map(newCard);
  // The newest files go on top, in the order they were given.
  elements.results.prepend(...batch.map((card) => card.article));
  cards.unshift(...batch);
  for (const card of batch) convertFile(card);
}

// Canvas memory goes back only when a canvas is collected, which may be
// long after its card is gone; a canvas of no size holds none.
function releaseCanvas(canvas) {
  canvas.width = 0;
  canvas.height = 0;
}

function removeCards() {
  for (const card of cards) {
    if (card.pageUrl) URL.revokeObjectURL(card.pageUrl);
    if (card.pictureBitmap instanceof ImageBitmap) card.pictureBitmap.close();
    else if (card.pictureBitmap) releaseCanvas(card.pictureBitmap);
    for (const canvas of card.article.querySelectorAll('canvas')) releaseCanvas(canvas);
    if (card.sources) Object.values(card.sources).forEach(releaseCanvas);
    if (card.planes) card.planes.forEach(releaseCanvas);
    card.article.remove();
  }
  cards.length = 0;
}

async function copyArray(card) {
  card.cArrayBox.open = true;
  try {
    await navigator.clipboard.writeText(card.cArray.value);
    card.copyStatus.textContent = 'Copied.';
  } catch (error) {
    card.cArray.focus();
    card.cArray.select();
    const copied = document.execCommand && document.execCommand('copy');
    card.copyStatus.textContent = copied ? 'Copied.' : 'Selected: copy it with the keyboard.';
  }
}

// ---------------------------------------------------------------- controls

elements.fileInput.addEventListener('change', () => {
  openFiles(elements.fileInput.files);
  // The same file can then be opened again.
  elements.fileInput.value = '';
});

elements.zoom.addEventListener('input', () => {
  zoom = Number(elements.zoom.value);
  elements.zoomValue.textContent = `${zoom}×`;
  for (const card of cards) redraw(card);
});

elements.rate.addEventListener('input', () => {
  elements.rateValue.textContent = elements.rate.value;
});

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

setPlaying(animation.playing);
requestAnimationFrame(tick);
