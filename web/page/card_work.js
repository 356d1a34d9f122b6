// The work a card's machine asks for (card_model.js): each effect is done
// here, and ends in the card's next event, good or bad, which the page
// gives back to the machine. Nothing here draws or decides what a card
// shows.
import { frameFileName } from './animation_outputs.js';
import * as coreRuns from './core_runs.js';
import { DISPLAY_HEIGHT, DISPLAY_WIDTH } from './display_model.js';
import { onePlaneNotice } from './one_plane_notice.js';
import * as pageImages from './page_images.js';
import { afterRendering, pauser } from './page_turns.js';
import * as pictureDecoding from './picture_decoding.js';
import * as picturePreparation from './picture_preparation.js';
import { searchStart, searchTones, searches } from './searched_tones.js';
import { pagePool } from './worker_pool.js';

// The settings for one card: a dither left at "best" is the one measured
// best, but none for a picture that is already a 102x64 BMP, whose pixels
// are the display's as they are.
export function settingsFor(card, settings) {
  const header = card.kind === 'bitmap' && card.original ? card.original.facts.header : null;
  const displaySized = header !== null && header.width === DISPLAY_WIDTH && Math.abs(header.height) === DISPLAY_HEIGHT;
  const best = (name) => (displaySized ? 'none' : picturePreparation.DEFAULT_SETTINGS[name]);
  return {
    ...settings,
    eightToneDither: settings.eightToneDither === 'best' ? best('eightToneDither') : settings.eightToneDither,
    dither: settings.dither === 'best' ? best('dither') : settings.dither,
  };
}

// At most one byte more than the largest page image, to tell a longer file.
async function readHead(file, core) {
  try {
    return new Uint8Array(await file.slice(0, pageImages.largestFile(core) + 1).arrayBuffer());
  } catch (error) {
    throw new coreRuns.ReadRefused(file.name, error);
  }
}

async function pageImageRead(file, core) {
  const bytes = await readHead(file, core);
  const kind = pageImages.kindOf(core, bytes);
  if (kind) return { type: 'page-image-read', bytes, kind };
  return { type: 'page-image-read', kind: null, refusal: pageImages.notAPageImage(core, file.name, bytes, file.size) };
}

// The picture as the browser decodes it, or the pictures of a card made
// of many, as the frames of one.
async function decoded(card) {
  const { file, sequence } = card;
  try {
    const picture = sequence ? await pictureDecoding.decodeSequence(sequence, card.frameMs)
      : await pictureDecoding.decodeFile(file);
    return { type: 'picture-decoded', picture };
  } catch (error) {
    if (error instanceof pictureDecoding.CannotOpen)
      return { type: 'picture-undecodable', reason: error.message, bytesRead: error.bytesRead };
    throw error;
  }
}

// A picture (or frame `index` of an animation) placed and made into a BMP
// with the settings. Placing a large picture is the costly part: it is
// kept while only the tones change. A halftone to be searched is first
// the error diffusion the search starts from: the search itself runs in
// the Workers ('search' below).
function prepareOne(card, index, picture, settings) {
  const placing = JSON.stringify(picturePreparation.PLACING_SETTINGS.map((name) => settings[name]));
  if (!card.placed || card.placed.key !== placing) card.placed = { key: placing, pictures: [] };
  if (!card.placed.pictures[index]) card.placed.pictures[index] = picturePreparation.place(picture, settings);
  return picturePreparation.toneBitmap(card.placed.pictures[index], searchStart(settings));
}

// The words of a one-plane page image that shows almost nothing, or null.
function noticeOf(card, made, settings) {
  return settings.tones === 'one'
    ? onePlaneNotice(made.planes, card.placed.pictures[0], settings, picturePreparation.toneBitmap) : null;
}

// What a result whose halftone is to be searched carries: the settings,
// and how many of its frames are searched so far.
const searchOf = (settings, frames) => (searches(settings) ? { settings, frames, done: 0 } : null);

// The picture made into a BMP and converted; each frame of an animation
// like a picture. A newer preparation asked for meanwhile makes this
// one's frames no longer wanted.
async function prepared(card, settings, session) {
  const ticket = card.prepareTicket;
  const { picture } = card;
  const stem = pageImages.stemOf(card.file.name);
  if (!picture.frames) {
    const made = prepareOne(card, 0, picture, settings);
    const run = await session.run((core) => coreRuns.convertBytes(core, made.bmp, `${stem}-prepared.bmp`));
    const notice = noticeOf(card, made, settings);
    return { type: 'prepared', ticket, prepared: { ...made, run, notice, search: searchOf(settings, 1) } };
  }
  const frames = [];
  const pause = pauser();
  for (const [index, frame] of picture.frames.entries()) {
    const made = prepareOne(card, index, frame.picture, settings);
    const name = frameFileName(stem, index, picture.frames.length, '-prepared.bmp');
    const run = await session.run((core) => coreRuns.convertBytes(core, made.bmp, name));
    frames.push({ ...made, run, delay: frame.delay, given: frame.given });
    await pause();
    if (ticket !== card.prepareTicket || card.state === 'removed') return null;
  }
  return { type: 'prepared', ticket, prepared: { ...frames[0], frames, search: searchOf(settings, frames.length) } };
}

// The searches under way, by card: a newer one gives up the older.
const searchesUnderWay = new WeakMap();

// The halftone of every frame of the result shown searched in the
// Workers, as many frames at a time as there are Workers, each converted
// and sent as it comes ('searched'), so that the card shows how many are
// done. A newer preparation, or the card's removal, ends it.
async function searched(card, { session, send }) {
  const { prepared } = card;
  const { settings, frames } = prepared.search;
  const ticket = card.prepareTicket;
  if (searchesUnderWay.has(card)) searchesUnderWay.get(card).abort();
  const stopping = new AbortController();
  searchesUnderWay.set(card, stopping);
  const stale = () => stopping.signal.aborted || ticket !== card.prepareTicket || card.state === 'removed';
  const stem = pageImages.stemOf(card.file.name);
  let next = 0;
  const searchNext = async () => {
    while (next < frames && !stale()) {
      const index = next++;
      const source = prepared.frames ? prepared.frames[index] : prepared;
      let made;
      try {
        made = await searchTones(card.placed.pictures[index], settings, { signal: stopping.signal });
      } catch (error) {
        if (error.name === 'AbortError') return;
        throw error;
      }
      if (stale()) return;
      const name = prepared.frames ? frameFileName(stem, index, frames, '-prepared.bmp') : `${stem}-prepared.bmp`;
      const run = await session.run((core) => coreRuns.convertBytes(core, made.bmp, name));
      const frame = prepared.frames ? { ...made, run, delay: source.delay, given: source.given }
        : { ...made, run, notice: noticeOf(card, made, settings) };
      if (!stale()) send({ type: 'searched', ticket, index, frame });
    }
  };
  try {
    await Promise.all(Array.from({ length: Math.min(pagePool().size, frames) }, searchNext));
  } finally {
    if (searchesUnderWay.get(card) === stopping) searchesUnderWay.delete(card);
  }
  return null;
}

// The work of each effect, giving the card's next event, or null for none.
const WORK = {
  convert: async (card, { session }) => ({
    type: 'converted',
    run: await session.run((core) => coreRuns.convertBlob(core, card.file, card.file.name)),
  }),
  'read-page-image': async (card, { session }) => pageImageRead(card.file, await session.ready()),
  // A file the command does not take: a page image under another name,
  // or else maybe a picture.
  async examine(card, { session }) {
    const core = await session.ready();
    if (card.file.size <= pageImages.largestFile(core)) {
      const opened = await pageImageRead(card.file, core);
      if (opened.kind) return opened;
    }
    return { type: 'not-a-page-image' };
  },
  decode: (card) => decoded(card),
  // Preparations asked for in one moment are made once, with the settings
  // of the end of it, once what was drawn before is on the screen.
  async prepare(card, { session, settings }, pending) {
    if (pending.has(card)) return null;
    pending.add(card);
    await afterRendering();
    pending.delete(card);
    return prepared(card, settingsFor(card, settings()), session);
  },
  search: (card, context) => searched(card, context),
};

// Does `effect` for the card: the promise of its next event, or of null.
// It never fails: a read the browser refuses, or anything else, is an
// event too. `context` is { session (core_session.js), settings() (those
// of the page's controls), send(event) (for the events of work that gives
// more than one, as it goes) }.
const pendingPreparations = new WeakSet();
export async function perform(effect, card, context) {
  try {
    return await WORK[effect](card, context, pendingPreparations);
  } catch (error) {
    if (error instanceof coreRuns.ReadRefused) return { type: 'read-refused', message: error.message };
    return { type: 'failed', error };
  }
}
