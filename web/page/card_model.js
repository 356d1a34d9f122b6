// The model of one card: a file given to the page, what became of it, and
// the state machine that moves it. A card is in one named state at a time;
// events move it, and each event may ask for work (effects) that the page
// does and that ends in another event. No page elements here: the views
// draw a card from its model, and node's tests drive the machine alone.
//
//   opening    the file is being read: as a page image, or by the core
//   decoding   the whole picture is being read by the browser, for a fit
//              that was asked for (or that a warned BMP needs)
//   preparing  the picture is being made into a BMP and converted
//   shown      a result is shown; a picture may still be decoding behind it
//   failed     nothing could be made of the file; the card says why
//   removed    the card is gone; whatever still arrives for it is dropped
//
// Effects: 'convert' (the file by the core, as the command reads it),
// 'read-page-image' (the file as a page image), 'examine' (a file the
// command did not take: a page image under another name, or else a
// picture), 'decode' (the picture, by the browser), 'prepare' (the picture
// into a BMP, converted with the settings of the moment), 'search' (the
// halftone of each frame of a prepared result searched, in the page's
// Workers, from the error diffusion shown meanwhile). Each is done at
// most once at a time for a card: a decode under way is never started
// again, so no picture is decoded twice.
//
// What a card offers and says is not here: card_outputs.js makes it from
// the model, and the page keeps it in the model's `outputs`.

import { DISPLAY_HEIGHT, DISPLAY_WIDTH } from './display_model.js';

export const STATES = Object.freeze(['opening', 'decoding', 'preparing', 'shown', 'failed', 'removed']);

// Above this size the browser is not asked to draw a BMP beside its
// result: its decoder reads the whole file, which the conversion never does.
export const PICTURE_LIMIT = 16 * 1024 * 1024;

const looksLikePageImageName = (name) => /\.rnz$/i.test(name);

// `sequence`: many pictures taken as the frames of one animation, in
// order, each shown for `frameMs`; `file` then stands for all of them
// ({ name, size }).
export function newCard(file, order, sequence = null, frameMs = null) {
  return {
    file,
    order,
    sequence,
    frameMs,
    state: 'opening',
    opensAsPageImage: looksLikePageImageName(file.name),
    kind: null, // 'bitmap' | 'picture' | 'page-image', once known
    mode: null, // what is shown of a picture: 'command' | 'prepared'
    wantedMode: null, // the mode last asked for, which a slow read may not show yet
    original: null, // the core's run over the file itself
    picture: null, // the file as the browser decodes it
    pictureStatus: 'none', // 'none' | 'decoding' | 'decoded' | 'undecodable' | 'not-drawn' | 'unreadable'
    pictureProblem: '', // why the browser cannot decode it
    prepared: null, // { bmp, rgb, width, height, run, notice, frames, search }: the picture made into a BMP, converted
    // (search: { settings, frames, done } of a result whose halftone is
    // searched, `done` of its `frames` so far)
    prepareTicket: 0, // the prepare asked for last; an older one's result is dropped
    placed: null, // the prepare step's placed pictures, kept while only the tones change
    decodes: 0, // the decodes asked for, which the tests count
    pictureBytesRead: null, // the bytes the browser's decode read of the file
    pageImage: null, // { bytes, kind } of a page image opened as it is
    choice: false, // the choice between the command's reading and the prepared picture
    fitNote: '', // what the command converts of a large BMP
    alert: null, // a serious problem met after a result was shown
    failure: null, // { title, details } of a card that failed
    version: 0, // counts the transitions, for the views and the tests
    outputs: null, // what the card offers and says, made from the rest (card_outputs.js)
  };
}

// The work a new card asks for first: a page image is read as one, many
// pictures are decoded as one animation's frames, and any other file goes
// to the core first, as the command would read it.
export function startingWork(card) {
  if (card.sequence) return askDecode(card);
  return [card.opensAsPageImage ? 'read-page-image' : 'convert'];
}

function askDecode(card) {
  card.decodes += 1;
  return ['decode'];
}

// The picture is decoded while the card waits for it, or shows another result.
function decodeBehind(card) {
  card.pictureStatus = 'decoding';
  return askDecode(card);
}

export const textOf = (bytes) => new TextDecoder('utf-8').decode(bytes);

export const warnedOf = (run) => run !== null && run.facts.warnings.length > 0;

// The core's warning of a picture larger than the display ('cropped') is
// no misreading: such a file is read as the command reads it, with the
// fit offered beside it.
export const misreadOf = (run) => run !== null && run.facts.warnings.some((warning) => warning.name !== 'cropped');

// No browser engine decodes a BMP of negative width: no BMP can be made of
// it from the browser's picture.
export const negativeWidthOf = (run) => run !== null && run.facts.warnings.some((warning) => warning.name === 'negative_width');

// An indexed BMP whose palette holds one colour: engines differ on the
// pixels past it, Chromium and Firefox drawing them black, WebKit
// transparent.
export const onePaletteEntryOf = (run) =>
  run !== null && run.facts.outcome === 'complete' && run.facts.header.bitCount >= 1 && run.facts.header.bitCount <= 8 &&
  run.facts.header.paletteCount === 1;

// A BMP larger than the display: the command converts its top-left 102x64.
function largerOf(run) {
  const { width, height } = run.facts.header;
  return width > DISPLAY_WIDTH || Math.abs(height) > DISPLAY_HEIGHT;
}

function offerFit(card) {
  const { width, height } = card.original.facts.header;
  card.choice = true;
  if (!misreadOf(card.original))
    card.fitNote = `Only its top-left ${DISPLAY_WIDTH}×${DISPLAY_HEIGHT} of ${width}×${Math.abs(height)} is converted.`;
}

// What the core said of a file it read as a BMP and could not convert. A
// file that is no BMP at all gets the page's own reason alone: the core's
// "not a bmp file" would only say again what that reason says.
function bmpReadingOf(run) {
  return run && run.facts.outcome !== 'not-bmp' ? textOf(run.stderr) : '';
}

function fail(card, title, details = '') {
  card.state = 'failed';
  card.failure = { title, details };
  return [];
}

// The picture is wanted for a fit: prepared at once when the browser has
// it, else decoded, unless a decode is already under way.
function wantPrepared(card) {
  card.wantedMode = 'prepared';
  if (card.picture) return prepare(card);
  card.state = 'decoding';
  if (card.pictureStatus === 'decoding') return [];
  return decodeBehind(card);
}

function took(card, picture) {
  card.picture = picture;
  card.pictureStatus = 'decoded';
  card.pictureBytesRead = picture.bytesRead ?? null;
}

function prepare(card) {
  card.state = 'preparing';
  card.prepareTicket += 1;
  return ['prepare'];
}

function showCommand(card) {
  card.mode = 'command';
  card.wantedMode = 'command';
  card.state = 'shown';
  return [];
}

// The card's answer to each event, in each state it may come in; an event
// that a state has no answer to changes nothing.
const TRANSITIONS = {
  // { bytes, kind }: the file read as a page image; `refusal` when it is none.
  'page-image-read': {
    opening(card, { bytes, kind, refusal }) {
      if (!kind) return fail(card, refusal);
      card.kind = 'page-image';
      card.pageImage = { bytes, kind };
      card.state = 'shown';
      return [];
    },
  },
  // { run }: the core's run over the file.
  converted: {
    opening(card, { run }) {
      card.original = run;
      if (run.status !== 0) return ['examine'];
      card.kind = 'bitmap';
      const small = card.file.size <= PICTURE_LIMIT;
      // What no engine decodes is shown as the command reads it, without a
      // decode that would only fail.
      if (negativeWidthOf(run)) {
        card.pictureStatus = 'undecodable';
        return showCommand(card);
      }
      // A picture too large to draw beside its result is read whole only
      // when its fit is asked for.
      if (largerOf(run) && !small) offerFit(card);
      // A warned BMP comes out wrong: the picture is made into a BMP first,
      // when the browser can decode it.
      if (misreadOf(run) && small) {
        card.choice = true;
        return wantPrepared(card);
      }
      showCommand(card);
      if (!small) {
        card.pictureStatus = 'not-drawn';
        return [];
      }
      return decodeBehind(card);
    },
  },
  // The file examined is no page image: it may be a picture.
  'not-a-page-image': {
    opening: (card) => askDecode(card),
  },
  // { picture }: the browser decoded the file, reading picture.bytesRead of it.
  'picture-decoded': {
    opening(card, { picture }) {
      took(card, picture);
      card.kind = 'picture';
      return wantPrepared(card);
    },
    // Every way into decoding has offered the fit already.
    decoding(card, { picture }) {
      took(card, picture);
      return prepare(card);
    },
    shown(card, { picture }) {
      took(card, picture);
      if (largerOf(card.original)) offerFit(card);
      return [];
    },
  },
  // { reason, bytesRead }: the browser cannot decode the file.
  'picture-undecodable': {
    opening(card, { reason, bytesRead }) {
      card.pictureBytesRead = bytesRead ?? null;
      return fail(card, `${card.file.name} is not converted: ${reason}.`, bmpReadingOf(card.original));
    },
    decoding(card, { reason, bytesRead }) {
      card.pictureBytesRead = bytesRead ?? null;
      card.pictureStatus = 'undecodable';
      card.pictureProblem = reason;
      // A warned BMP the browser cannot decode is shown as the command reads it.
      if (card.mode === null) {
        card.choice = false;
        return showCommand(card);
      }
      card.alert = `${card.file.name} cannot be fitted: ${reason}.`;
      return showCommand(card);
    },
    shown(card, { reason, bytesRead }) {
      card.pictureBytesRead = bytesRead ?? null;
      card.pictureStatus = 'undecodable';
      card.pictureProblem = reason;
      return [];
    },
  },
  // { message }: the browser refused to read the file.
  'read-refused': {
    opening: (card, { message }) => fail(card, message),
    decoding(card, { message }) {
      card.pictureStatus = 'unreadable';
      if (card.mode === null) return fail(card, message);
      card.alert = message;
      return showCommand(card);
    },
    shown(card, { message }) {
      card.pictureStatus = 'unreadable';
      card.alert = message;
      return [];
    },
  },
  // { mode }: the user's choice of what to convert.
  'mode-asked': {
    decoding: askMode,
    preparing: askMode,
    shown: askMode,
  },
  // The preparation settings changed.
  'settings-changed': {
    preparing: reprepare,
    shown: reprepare,
  },
  // { prepared, ticket }: the picture made into a BMP and converted. A
  // later result of the preparation shown takes the place of the first
  // (a better one, found after it), as any newer result does.
  prepared: {
    preparing: takePrepared,
    shown: takePrepared,
  },
  // { ticket, index, frame }: the searched halftone of frame `index` of
  // the result shown (of its one picture, index 0), converted; it takes
  // the place of the error diffusion shown until then.
  searched: {
    shown(card, { ticket, index, frame }) {
      const { prepared } = card;
      if (ticket !== card.prepareTicket || card.mode !== 'prepared' || !prepared || !prepared.search) return [];
      const search = { ...prepared.search, done: prepared.search.done + 1 };
      if (!prepared.frames) {
        card.prepared = { ...frame, search };
        return [];
      }
      const frames = prepared.frames.slice();
      frames[index] = frame;
      card.prepared = { ...frames[0], frames, search };
      return [];
    },
  },
  // { error }: something the page did not expect; the page goes on.
  failed: Object.fromEntries(
    ['opening', 'decoding', 'preparing', 'shown'].map((state) => [
      state,
      (card, { error }) =>
        fail(card, 'The converter failed on this file; the page goes on with the next.', String(error.message || error)),
    ]),
  ),
  removed: Object.fromEntries(
    STATES.filter((state) => state !== 'removed').map((state) => [
      state,
      (card) => {
        card.state = 'removed';
        return [];
      },
    ]),
  ),
};

function takePrepared(card, { prepared, ticket }) {
  if (ticket !== card.prepareTicket || !prepared) return [];
  if (card.state === 'shown' && card.mode !== 'prepared') return [];
  card.prepared = prepared;
  card.mode = 'prepared';
  card.alert = null;
  card.state = 'shown';
  return searching(card) ? ['search'] : [];
}

// Whether the halftone of the result shown is still being searched.
export function searching(card) {
  const search = card.mode === 'prepared' && card.prepared && card.prepared.search;
  return Boolean(search) && search.done < search.frames;
}

function askMode(card, { mode }) {
  if (!card.choice) return [];
  card.alert = null;
  // A decode under way goes on: its picture is kept for the next fit.
  if (mode === 'command') return showCommand(card);
  if (card.mode === 'prepared' && card.state === 'shown') {
    card.wantedMode = 'prepared';
    return [];
  }
  return wantPrepared(card);
}

function reprepare(card) {
  if (card.wantedMode !== 'prepared' || !card.picture) return [];
  return prepare(card);
}

// A card has settled when nothing more is under way for it.
export function settled(card) {
  return !['opening', 'decoding', 'preparing'].includes(card.state) && card.pictureStatus !== 'decoding' &&
    !(card.state === 'shown' && searching(card));
}

// Moves the card by `event` ({ type, ... }); returns the effects asked for.
export function dispatch(card, event) {
  const answer = TRANSITIONS[event.type] && TRANSITIONS[event.type][card.state];
  if (!answer) return [];
  const effects = answer(card, event);
  card.version += 1;
  return effects;
}
