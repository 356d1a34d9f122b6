// What the browser makes of a file as a picture: its pixels as RGBA, or
// why it cannot open it. The file's first bytes say first whether it is a
// picture, and of a size the page decodes (file_headers.js); only then is
// it read whole, so that a refused read is told apart from a picture the
// browser cannot decode. The whole file is walked (picture_structure.js)
// for an end cut short, for its frames, and for its colour profile, which
// the page applies itself (colour_profiles.js), and a large picture is
// reduced by the page's own arithmetic in the page's Workers
// (picture_keeping.js), the browser drawing it only at 1:1, so that every
// engine gives the same pixels.
import { gammaConversion, profileConversion } from './colour_profiles.js';
import { ReadRefused } from './core_runs.js';
import { DISPLAY_HEIGHT, DISPLAY_WIDTH } from './display_model.js';
import { examineHead, sizeProblem } from './file_headers.js';
import { MOST_KEPT_PIXELS, decodeFrames, framesToTake, keptPixelsOfFrames } from './frame_decoding.js';
import { keptPicture } from './picture_keeping.js';
import {
  DEFAULT_DELAY_MS, jpegHeadHoldsProfile, structureOf, wholeFramesOfGif, withoutColourInformation,
} from './picture_structure.js';
import { pagePool } from './worker_pool.js';

// A picture of more pixels than this is kept reduced to this many: ten
// times the display's width and height and more, for fit, fill and
// stretch, and 4 MB of memory a picture at the most. Its corners are kept
// at full size, for "as is".
const MOST_PIXELS = MOST_KEPT_PIXELS;

export class CannotOpen extends Error {}

function whyNot(bytes, kind) {
  if (kind)
    return `it looks like a ${kind.name} file, but this browser cannot decode it (damaged, cut short, or of a kind it does not read)`;
  return 'it is neither a picture this browser can open nor a page image (.rnz)';
}

// An ImageBitmap, or failing that (SVG in some engines) an image element.
// The file's profile is applied by the page, not the browser: the browser
// is asked not to convert colours, but for a file whose colour
// information the page took out of it (`cleaned`), where it has nothing
// to convert and gives the same pixels by its own default, which Chromium
// takes 40 ms less for on a 5640×3172 JPEG.
async function decode(blob, cleaned) {
  try {
    return await createImageBitmap(blob, cleaned ? {} : { colorSpaceConversion: 'none' });
  } catch (error) {
    const url = URL.createObjectURL(blob);
    try {
      const image = new Image();
      image.src = url;
      await image.decode();
      return image;
    } finally {
      URL.revokeObjectURL(url);
    }
  }
}

function sizeOf(source) {
  const width = source.naturalWidth ?? source.displayWidth ?? source.width;
  const height = source.naturalHeight ?? source.displayHeight ?? source.height;
  // An SVG without a size of its own is drawn at the display's size.
  return width > 0 && height > 0 ? { width, height } : { width: DISPLAY_WIDTH, height: DISPLAY_HEIGHT };
}

// The colour conversion a file's structure asks for, or null.
async function conversionOf(structure) {
  if (!structure) return null;
  if (structure.profile) {
    let profile = structure.profile;
    if (structure.profileCompressed) {
      try {
        profile = await inflated(profile);
      } catch (error) {
        return null; // a damaged profile is left out, as a missing one
      }
    }
    return profileConversion(profile);
  }
  return structure.gamma ? gammaConversion(structure.gamma) : null;
}

// zlib's compressed bytes, inflated by the browser.
async function inflated(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// { width, height, data (RGBA), natural: {width, height}, corners,
// notes, frames, frameCount } of the file as this browser draws it
// (corners: see pixelsOf). `notes` are what the page says of the file
// (cut short, frames left out); `frames`, of an animation, are
// [{ picture, delay (ms) }], the first frame the picture itself, and
// `frameCount` the frames the file has. Throws ReadRefused when the file
// cannot be read, CannotOpen with the reason when it is no picture here.
// One picture at a time: a full-size decode of a photo takes tens of
// megabytes, and a hundred photos dropped at once would take them all
// together.
let queue = Promise.resolve();
export function decodeFile(file) {
  const turn = queue.then(() => decodeNow(file));
  queue = turn.catch(() => {});
  return turn;
}

// Many pictures as the frames of one animation, in the order given, each
// shown for `delay` ms: the picture of decodeFile, its frames these (of an
// animated file among them, its first frame). All of them are kept
// together as the frames of one file are, smaller when they are many.
export function decodeSequence(files, delay) {
  const turn = queue.then(async () => {
    const most = keptPixelsOfFrames(files.length);
    const frames = [];
    for (const file of files) {
      try {
        frames.push({ picture: await decodeNow(file, { most, firstFrame: true }), delay });
      } catch (error) {
        if (error instanceof CannotOpen) throw new CannotOpen(`${file.name}: ${error.message}`);
        throw error;
      }
    }
    const notes = frames.flatMap((frame) => frame.picture.notes);
    const bytesRead = frames.reduce((sum, frame) => sum + frame.picture.bytesRead, 0);
    return { ...frames[0].picture, notes, frames, frameCount: frames.length, bytesRead };
  });
  queue = turn.catch(() => {});
  return turn;
}

// Bytes of the file, counted in `tally.read` when given.
async function readWhole(file, start = 0, end = file.size, tally = null) {
  try {
    const bytes = new Uint8Array(await file.slice(start, end).arrayBuffer());
    if (tally) tally.read += bytes.length;
    return bytes;
  } catch (error) {
    throw new ReadRefused(file.name, error);
  }
}

// Gives the picture, and the bytes read of the file in its `bytesRead`;
// a CannotOpen thrown has them too.
async function decodeNow(file, options = {}) {
  const tally = { read: 0 };
  try {
    const picture = await decodeCounted(file, options, tally);
    picture.bytesRead = tally.read;
    return picture;
  } catch (error) {
    if (error instanceof CannotOpen) error.bytesRead = tally.read;
    throw error;
  }
}

async function decodeCounted(file, { most = MOST_PIXELS, firstFrame = false }, tally) {
  const head = await examineHead((offset, count) => readWhole(file, offset, offset + count, tally), file.size);
  if (head.problem) throw new CannotOpen(head.problem);
  const { kind } = head;
  // A JPEG whose first bytes hold no profile is decoded from the file at
  // once, while it is read and walked; the decode is used only if the walk
  // finds nothing to take out of it, so that it decoded the very bytes
  // that would be decoded after the walk.
  const early = kind.name === 'JPEG' && !jpegHeadHoldsProfile(head.head) ? decodeEarly(file, kind.type) : null;
  try {
    return await decodeRead(file, head, { most, firstFrame }, tally, early);
  } finally {
    // Used or not, it is closed (once more, if it was used: which does nothing).
    if (early) early.then((bitmap) => bitmap && bitmap.close());
  }
}

// The file's ImageBitmap, decoded as decode() decodes its bytes, or null
// when that fails.
function decodeEarly(file, type) {
  return createImageBitmap(file.slice(0, file.size, type), {}).catch(() => null);
}

// The picture of a file whose head was examined, read whole and walked;
// `early`, the promise of the file's bitmap decoded meanwhile, or null.
async function decodeRead(file, head, { most, firstFrame }, tally, early) {
  const { kind } = head;
  const bytes = await readWhole(file, 0, file.size, tally);
  const structure = structureOf(kind.name, bytes);
  const notes = [];
  if (structure && !structure.complete)
    notes.push(`${file.name} is cut short: it ends before ${structure.missing}, and what is missing is left out.`);
  let clean = withoutColourInformation(structure, bytes);
  if (kind.name === 'GIF') clean = wholeFramesOfGif(structure, clean);
  const conversion = await conversionOf(structure);
  const type = kind.type;

  if (kind.name === 'PNG') {
    return { ...(await pngDecoded(bytes, structure, conversion, { most, firstFrame, screen: head.size }, notes)), notes,
      format: kind.name };
  }
  if (structure && structure.frameCount > 1 && !firstFrame) {
    const animation = await animationOf(kind, clean, structure, head.size || { width: 0, height: 0 }, conversion);
    if (animation.frames) {
      if (animation.note) notes.push(animation.note);
      return { ...animation.frames[0].picture, notes, frames: animation.frames, frameCount: structure.frameCount,
        format: kind.name };
    }
    notes.push(animation.note);
  }
  let source = early && clean === bytes ? await early : null;
  try {
    source = source || await decode(new Blob([clean], { type }), structure !== null);
  } catch (error) {
    throw new CannotOpen(whyNot(bytes, kind));
  }
  try {
    const natural = sizeOf(source);
    const problem = sizeProblem(natural);
    if (problem) throw new CannotOpen(problem);
    return { ...(await keptPicture(source, natural, most, conversion)), notes, frames: null, frameCount: 1,
      format: kind.name };
  } finally {
    if (source.close) source.close();
  }
}

// A PNG, decoded by the page in a Worker (png_decoding.js): the picture
// and, of an APNG, its frames, as decodeCounted gives them; what is said
// of the frames goes into `notes`.
async function pngDecoded(bytes, structure, conversion, { most, firstFrame, screen }, notes) {
  const run = (taking, kept) => pagePool().run('png-picture', { bytes, conversion, most: kept, taking });
  if (structure.frameCount > 1 && !firstFrame) {
    const taking = framesToTake(structure, screen || { width: 0, height: 0 });
    if (taking.count === 0) throw new CannotOpen(taking.note.replace(/^Its/, 'its').replace(/\.$/, ''));
    try {
      const { frames } = await run(taking.count, keptPixelsOfFrames(taking.count));
      if (taking.note) notes.push(taking.note);
      const delays = frames.map((_, index) => structure.delays[index] ?? DEFAULT_DELAY_MS);
      return { ...frames[0], frames: frames.map((picture, index) => ({ picture, delay: delays[index],
        given: structure.givenDelays[index] ?? delays[index] })),
        frameCount: structure.frameCount };
    } catch (error) {
      if (error.name !== 'DamagedPng') throw error;
      notes.push(`Only the first frame of this animated PNG is taken: its frames cannot be decoded one by one ` +
        `(${error.message}).`);
    }
  }
  try {
    const { frames: [picture] } = await run(0, most);
    return { ...picture, frames: null, frameCount: 1 };
  } catch (error) {
    if (error.name === 'DamagedPng') throw new CannotOpen(whyNot(bytes, { name: 'PNG' }));
    throw error;
  }
}

// { frames, note } of an animation as the page keeps it, the note saying
// why not all its frames are taken; or { frames: null, note } when only
// its first frame is, and why.
async function animationOf(kind, bytes, structure, screen, conversion) {
  const taking = framesToTake(structure, screen);
  if (taking.count === 0) throw new CannotOpen(taking.note.replace(/^Its/, 'its').replace(/\.$/, ''));
  const most = keptPixelsOfFrames(taking.count);
  const keep = (source, natural) => keptPicture(source, natural, most, conversion);
  let frames;
  try {
    frames = await decodeFrames(kind.name, bytes, kind.type, taking.count, keep, structure.delays);
  } catch (error) {
    return { frames: null, note: `Only the first frame of this animated ${kind.name} is taken: its frames cannot be ` +
      `decoded one by one (${error.message || error}).` };
  }
  if (!frames || frames.length === 0)
    return { frames: null, note: `This browser takes only the first frame of an animated ${kind.name}; ` +
      'Chromium and Firefox take every frame.' };
  // Each frame with the time the file gives it, which may be shorter than it is shown.
  for (const [index, frame] of frames.entries()) frame.given = structure.givenDelays[index] ?? frame.delay;
  return { frames, note: taking.note };
}
