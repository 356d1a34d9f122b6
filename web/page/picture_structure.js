// The structure of a picture file read whole, walked by its format's own
// framing (PNG chunks, JPEG segments, GIF blocks, WebP's RIFF chunks) and
// never decoded here:
//   - whether the file is whole, or cut short before its end (no IEND
//     chunk, no EOI marker, no trailer, fewer bytes than its RIFF size);
//   - its frames, when it is an animation: how many, and how long each is
//     shown;
//   - its colour information (an ICC profile, a PNG's gamma), and the
//     file's bytes without it, so that every engine's decoder gives the
//     same pixels and the page applies the profile alike everywhere.
// Every walk stops at the end of the bytes it has; none reads past them.
import { ascii, be16, be32, joinedBytes, le16, le24, le32 } from './byte_reading.js';

// The most frames whose timing is kept, and the most frames an animation
// gives the page; the frames beyond are counted only.
export const MOST_FRAMES = 1000;

// A frame shown for less than this is shown for DEFAULT_DELAY_MS, as
// browsers show it: such files are made for viewers that did so.
const SHORTEST_DELAY_MS = 20;
export const DEFAULT_DELAY_MS = 100;

const shownFor = (ms) => (ms < SHORTEST_DELAY_MS ? DEFAULT_DELAY_MS : ms);

// A frame's time as the file gives it, and as it is shown.
function timeFrame(found, ms) {
  found.givenDelays.push(ms);
  found.delays.push(shownFor(ms));
}

// A picture of one frame has no timing.
function dropTiming(found) {
  found.delays = [];
  found.givenDelays = [];
}

// What a walk found; `cuts` are [start, end) ranges of colour information.
function newStructure(format) {
  return {
    format,
    complete: false, // the file reaches its format's end
    missing: '', // what a file cut short lacks, in words
    frameCount: 1, // frames of an animation, all of them, or 1
    delays: [], // ms each frame is shown, of the first MOST_FRAMES
    givenDelays: [], // ms each of them is given by the file
    profile: null, // the ICC profile's bytes (a PNG's still compressed), or null
    profileCompressed: false,
    gamma: null, // a PNG's gAMA: stored = linear^gamma
    cuts: [],
  };
}

// ------------------------------------------------------------------ PNG

// Chunks that say how the stored values are to be seen: left out of the
// bytes the browser decodes, and applied by the page.
const PNG_COLOUR_CHUNKS = new Set(['iCCP', 'sRGB', 'gAMA', 'cHRM', 'cICP', 'mDCV', 'cLLI']);

function walkPng(bytes) {
  const found = newStructure('PNG');
  found.missing = 'its IEND chunk';
  let animationFrames = 0;
  let srgb = false;
  for (let at = 8; at + 12 <= bytes.length;) {
    const length = be32(bytes, at);
    const type = ascii(bytes, at + 4, 4);
    const end = at + 12 + length;
    if (end > bytes.length) break;
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IEND') {
      found.complete = true;
      break;
    }
    if (type === 'acTL' && length >= 8) animationFrames = be32(data, 0);
    if (type === 'fcTL' && length >= 26 && found.delays.length < MOST_FRAMES) {
      const denominator = be16(data, 22) || 100;
      timeFrame(found, Math.round((1000 * be16(data, 20)) / denominator));
    }
    if (PNG_COLOUR_CHUNKS.has(type)) found.cuts.push([at, end]);
    if (type === 'sRGB') srgb = true;
    if (type === 'gAMA' && length >= 4) found.gamma = be32(data, 0) / 100000;
    if (type === 'iCCP') {
      const nameEnd = data.indexOf(0);
      if (nameEnd > 0 && nameEnd + 2 <= data.length) {
        found.profile = data.subarray(nameEnd + 2);
        found.profileCompressed = true;
      }
    }
    at = end;
  }
  // An sRGB chunk or a profile says more than a gamma, which is then a
  // fallback for decoders that know neither.
  if (srgb || found.profile) found.gamma = null;
  if (srgb) found.profile = null;
  if (animationFrames > 1) found.frameCount = animationFrames;
  else dropTiming(found);
  return found;
}

// ----------------------------------------------------------------- JPEG

const ICC_MARK = 'ICC_PROFILE\0';

// Whether the first bytes of a JPEG hold the start of a profile segment:
// a JPEG whose do not most likely has none, and is decoded as it is.
export function jpegHeadHoldsProfile(head) {
  for (let at = head.indexOf(0xff); at >= 0 && at + 4 + ICC_MARK.length <= head.length; at = head.indexOf(0xff, at + 1))
    if (head[at + 1] === 0xe2 && ascii(head, at + 4, ICC_MARK.length) === ICC_MARK) return true;
  return false;
}

function walkJpeg(bytes) {
  const found = newStructure('JPEG');
  found.missing = 'its end marker (EOI)';
  const iccParts = [];
  let at = 2;
  while (at + 2 <= bytes.length) {
    if (bytes[at] !== 0xff) {
      // Inside entropy-coded data: the next marker is a 0xFF not followed
      // by 0 (a stuffed byte) nor by a restart marker.
      const next = bytes.indexOf(0xff, at);
      if (next < 0) break;
      at = next;
      continue;
    }
    const marker = bytes[at + 1];
    if (marker === 0xff || marker === 0x00 || (marker >= 0xd0 && marker <= 0xd7) || marker === 0xd8 || marker === 0x01) {
      at += marker === 0xff ? 1 : 2;
      continue;
    }
    if (marker === 0xd9) {
      found.complete = true;
      break;
    }
    if (at + 4 > bytes.length) break;
    const end = at + 2 + be16(bytes, at + 2);
    if (end > bytes.length) break;
    if (marker === 0xe2 && ascii(bytes, at + 4, ICC_MARK.length) === ICC_MARK) {
      // A profile may be split over many segments, each with its number.
      iccParts.push({ sequence: bytes[at + 4 + ICC_MARK.length], data: bytes.subarray(at + 6 + ICC_MARK.length, end) });
      found.cuts.push([at, end]);
    }
    at = end;
  }
  if (iccParts.length > 0) {
    iccParts.sort((a, b) => a.sequence - b.sequence);
    const whole = new Uint8Array(iccParts.reduce((sum, part) => sum + part.data.length, 0));
    let offset = 0;
    for (const part of iccParts) {
      whole.set(part.data, offset);
      offset += part.data.length;
    }
    found.profile = whole;
  }
  return found;
}

// ------------------------------------------------------------------ GIF

// Skips a run of data sub-blocks from `at`; gives the offset after the
// run's terminator, or -1 when the bytes end first.
function skipSubBlocks(bytes, at, collect = null) {
  while (at < bytes.length) {
    const size = bytes[at];
    if (size === 0) return at + 1;
    if (at + 1 + size > bytes.length) return -1;
    if (collect) collect.push(bytes.subarray(at + 1, at + 1 + size));
    at += 1 + size;
  }
  return -1;
}

function walkGif(bytes) {
  const found = newStructure('GIF');
  found.missing = 'its trailer';
  found.rects = []; // where each frame is drawn on the screen, of the first MOST_FRAMES
  found.wholeEnd = 0; // the offset after the last whole frame
  if (bytes.length < 13) return found;
  const tableBytes = (packed) => (packed & 0x80 ? 3 << ((packed & 7) + 1) : 0);
  let at = 13 + tableBytes(bytes[10]);
  let frames = 0;
  let delay = 0;
  while (at < bytes.length) {
    const introducer = bytes[at];
    if (introducer === 0x3b) {
      found.complete = true;
      break;
    }
    if (introducer === 0x21) {
      if (at + 2 > bytes.length) break;
      const label = bytes[at + 1];
      const start = at;
      if (label === 0xf9 && at + 8 <= bytes.length) delay = 10 * le16(bytes, at + 4);
      let collected = null;
      if (label === 0xff && at + 14 <= bytes.length && ascii(bytes, at + 3, 11) === 'ICCRGBG1012') collected = [];
      at = skipSubBlocks(bytes, at + 2);
      if (at < 0) break;
      if (collected) {
        // The profile is in the sub-blocks after the application's name.
        skipSubBlocks(bytes, start + 14, collected);
        found.profile = joinedBytes(collected);
        found.cuts.push([start, at]);
      }
      continue;
    }
    if (introducer !== 0x2c || at + 10 > bytes.length) {
      if (introducer !== 0x2c) found.missing = 'its trailer (a block it cannot have stands in its way)';
      break;
    }
    const rect = { x: le16(bytes, at + 1), y: le16(bytes, at + 3), width: le16(bytes, at + 5), height: le16(bytes, at + 7) };
    at += 10 + tableBytes(bytes[at + 9]) + 1; // the descriptor, its colour table, the code size
    at = skipSubBlocks(bytes, at);
    if (at < 0) break;
    frames += 1;
    found.wholeEnd = at;
    if (found.rects.length < MOST_FRAMES) {
      timeFrame(found, delay);
      found.rects.push(rect);
    }
    delay = 0;
  }
  found.frameCount = frames;
  if (frames <= 1) dropTiming(found);
  return found;
}

// A GIF cut short, as far as its last whole frame and a trailer: what
// every decoder then reads alike.
export function wholeFramesOfGif(structure, bytes) {
  if (structure.complete || !structure.wholeEnd) return bytes;
  const out = new Uint8Array(structure.wholeEnd + 1);
  out.set(bytes.subarray(0, structure.wholeEnd));
  out[structure.wholeEnd] = 0x3b;
  return out;
}

// ----------------------------------------------------------------- WebP

function walkWebp(bytes) {
  const found = newStructure('WebP');
  found.missing = 'the bytes its header counts';
  if (bytes.length < 12) return found;
  const riffEnd = 8 + le32(bytes, 4);
  found.complete = bytes.length >= riffEnd;
  let frames = 0;
  for (let at = 12; at + 8 <= Math.min(bytes.length, riffEnd);) {
    const type = ascii(bytes, at, 4);
    const end = at + 8 + le32(bytes, at + 4) + (le32(bytes, at + 4) & 1);
    if (end > bytes.length) break;
    if (type === 'ICCP') {
      found.profile = bytes.subarray(at + 8, at + 8 + le32(bytes, at + 4));
      found.cuts.push([at, end]);
    }
    if (type === 'ANMF' && at + 24 <= bytes.length) {
      frames += 1;
      if (found.delays.length < MOST_FRAMES) timeFrame(found, le24(bytes, at + 20));
    }
    at = end;
  }
  if (frames > 1) found.frameCount = frames;
  else dropTiming(found);
  return found;
}

// --------------------------------------------------------------- whole

const WALKS = { PNG: walkPng, JPEG: walkJpeg, GIF: walkGif, WebP: walkWebp };

// The structure of a file of `kindName` ('PNG', 'JPEG', 'GIF', 'WebP'),
// or null for a kind that is not walked here.
export function structureOf(kindName, bytes) {
  const walk = WALKS[kindName];
  return walk ? walk(bytes) : null;
}

// The file's bytes without its colour information: every engine then
// decodes the values as they are stored.
export function withoutColourInformation(structure, bytes) {
  if (!structure || structure.cuts.length === 0) return bytes;
  const kept = [];
  let from = 0;
  for (const [start, end] of structure.cuts) {
    kept.push(bytes.subarray(from, start));
    from = end;
  }
  kept.push(bytes.subarray(from));
  const out = joinedBytes(kept);
  if (structure.format === 'WebP') {
    // The RIFF size counts what is left, and the extended header no
    // longer says that a profile follows.
    new DataView(out.buffer).setUint32(4, out.length - 8, true);
    if (ascii(out, 12, 4) === 'VP8X') out[20] &= ~0x20;
  }
  return out;
}
