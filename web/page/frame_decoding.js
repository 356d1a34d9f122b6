// The frames of an animated GIF or WebP, each as the page keeps a
// picture: by the browser's own ImageDecoder where the engine has one, and
// where it has none (WebKit), GIF by omggif, a small decoder from npm that
// the page holds. (An APNG's the page decodes itself: png_decoding.js.) Each frame is the whole screen as it stands
// after the frame is drawn, as a viewer shows it.
//
// An animation costs its frames: at most MOST_FRAMES of them are taken,
// and at most MOST_ANIMATION_PIXELS of frames in all are decoded (so many
// frames of a megapixel, fewer of a larger screen); the frames up to the
// limit are taken, and the animation says why there are no more. Each
// frame is kept at most as large as a picture (4 MB), and all of them
// together in KEPT_ANIMATION_PIXELS, smaller frames when there are many.
import { GifReader } from 'omggif';
import { MOST_DECODED_PIXELS } from './file_headers.js';
import { count } from './number_words.js';
import { pauser } from './page_turns.js';
import { DEFAULT_DELAY_MS, MOST_FRAMES } from './picture_structure.js';

// Megapixels are a million pixels each, here as everywhere in the page.
export const MOST_ANIMATION_PIXELS = 1_000_000_000;
export const MOST_KEPT_PIXELS = 1_000_000;
export const KEPT_ANIMATION_PIXELS = 64_000_000;

// Which formats animate in this engine: GIF (by omggif where the engine
// has no ImageDecoder) and PNG (which the page decodes itself,
// png_decoding.js) in every engine, and WebP where the engine's
// ImageDecoder takes it.
export async function animatedFormats() {
  const webp = typeof ImageDecoder !== 'undefined' && (await ImageDecoder.isTypeSupported('image/webp'));
  return webp ? ['GIF', 'PNG', 'WebP'] : ['GIF', 'PNG'];
}

// How many of the file's frames are taken, and, when not all, why:
// { count, note }. `screen` is the size every frame is drawn at; the
// `rects` of a GIF's structure say where each frame is drawn on it, and
// a frame may reach past the screen, which then grows to hold it while
// the frames are drawn.
export function framesToTake(structure, screen) {
  const all = structure.frameCount;
  const rects = structure.rects || [];
  let reach = { width: screen.width, height: screen.height };
  let taken = 0;
  let why = '';
  while (taken < all) {
    if (taken === MOST_FRAMES) {
      why = `an animation gives this page at most ${count(MOST_FRAMES)} frames`;
      break;
    }
    const rect = rects[taken];
    const next = rect
      ? { width: Math.max(reach.width, rect.x + rect.width), height: Math.max(reach.height, rect.y + rect.height) }
      : reach;
    if (next.width * next.height > MOST_DECODED_PIXELS) {
      why = `its frame ${count(taken + 1)} reaches ${count(next.width)}×${count(next.height)} pixels, ` +
        'more than this page decodes';
      break;
    }
    if ((taken + 1) * next.width * next.height > MOST_ANIMATION_PIXELS) {
      why = `its frames are ${count(next.width)}×${count(next.height)} pixels, and this page decodes at most ` +
        `${count(MOST_ANIMATION_PIXELS / 1_000_000)} megapixels of an animation's frames`;
      break;
    }
    reach = next;
    taken += 1;
  }
  if (taken === all) return { count: taken, note: '' };
  if (taken === 0) return { count: 0, note: `Its first frame is not taken: ${why}.` };
  return { count: taken, note: `Only its first ${count(taken)} of ${count(all)} frames are taken: ${why}.` };
}

// The most pixels each of `frames` frames is kept at.
export function keptPixelsOfFrames(frames) {
  return Math.max(1, Math.min(MOST_KEPT_PIXELS, Math.floor(KEPT_ANIMATION_PIXELS / frames)));
}

// ------------------------------------------------- with ImageDecoder

async function framesByImageDecoder(bytes, type, taking, keep, delays) {
  const decoder = new ImageDecoder({ data: bytes, type, colorSpaceConversion: 'none', preferAnimation: true });
  try {
    await decoder.tracks.ready;
    await decoder.completed;
    const track = decoder.tracks.selectedTrack;
    const total = Math.min(taking, track.frameCount);
    const frames = [];
    const pause = pauser();
    for (let index = 0; index < total; ++index) {
      const { image } = await decoder.decode({ frameIndex: index, completeFramesOnly: true });
      try {
        const natural = { width: image.displayWidth, height: image.displayHeight };
        const fromFile = image.duration ? Math.round(image.duration / 1000) : DEFAULT_DELAY_MS;
        frames.push({ picture: await keep(image, natural), delay: delays[index] ?? fromFile });
      } finally {
        image.close();
      }
      await pause();
    }
    return frames;
  } finally {
    decoder.close();
  }
}

// ---------------------------------------------------------- with omggif

// The screen every frame is drawn on, made large enough for every
// frame's rectangle: a frame that reaches past the screen is drawn whole
// and the screen cut from it, so that nothing is drawn out of place.
function reachOf(reader, frames) {
  let width = reader.width;
  let height = reader.height;
  for (let i = 0; i < frames; ++i) {
    const info = reader.frameInfo(i);
    width = Math.max(width, info.x + info.width);
    height = Math.max(height, info.y + info.height);
  }
  return { width, height };
}

function clearRect(pixels, stride, { x, y, width, height }) {
  for (let row = y; row < y + height; ++row) pixels.fill(0, 4 * (row * stride + x), 4 * (row * stride + x + width));
}

// The GIF with its screen widened to `reach`: omggif draws a frame with
// the screen's width as the stride of its pixels.
function widenedScreen(bytes, reach) {
  const copy = bytes.slice();
  copy.set([reach.width & 0xff, reach.width >> 8, reach.height & 0xff, reach.height >> 8], 6);
  return copy;
}

async function framesByOmggif(bytes, taking, keep, delays) {
  const first = new GifReader(bytes);
  const total = Math.min(taking, first.numFrames());
  const screen = { width: first.width, height: first.height };
  const reach = reachOf(first, total);
  const widened = reach.width !== screen.width || reach.height !== screen.height;
  const reader = widened ? new GifReader(widenedScreen(bytes, reach)) : first;
  // The screen as the frames leave it, RGBA in rows of its reach's width.
  const pixels = new Uint8ClampedArray(reach.width * reach.height * 4);
  const drawnScreen = { width: reach.width, data: pixels };
  const frames = [];
  const pause = pauser();
  for (let index = 0; index < total; ++index) {
    const info = reader.frameInfo(index);
    // What the frame's disposal restores once it has been shown.
    const before = info.disposal === 3 ? pixels.slice() : null;
    reader.decodeAndBlitFrameRGBA(index, pixels);
    frames.push({ picture: await keep(drawnScreen, screen), delay: delays[index] ?? DEFAULT_DELAY_MS });
    if (info.disposal === 2) clearRect(pixels, reach.width, info);
    else if (before) pixels.set(before);
    await pause();
  }
  return frames;
}

// ---------------------------------------------------------------- whole

// The frames of an animation: [{ picture, delay }], `taking` of them at
// most, each picture made by `await keep(source, natural)` from an image
// the browser can draw or from RGBA pixels in memory ({ width, data }; its
// top-left `natural` size is the frame). Null when
// this engine cannot take the frames of this kind of file.
export async function decodeFrames(kindName, bytes, type, taking, keep, delays) {
  if (typeof ImageDecoder !== 'undefined' && (await ImageDecoder.isTypeSupported(type)))
    return framesByImageDecoder(bytes, type, taking, keep, delays);
  if (kindName === 'GIF') return framesByOmggif(bytes, taking, keep, delays);
  return null;
}
