// Page images (.rnz) as velmorn-view describes them: their kind, what the
// display shows of them, their planes, their text as C and why a file is
// none. All of it is velmorn-view's own C++, compiled into the module, so
// the page and velmorn-view say the same of the same file. `core` is what
// core_runs.loadCore gives. The names of the files the page offers are
// the page's own.
import { withJob } from './core_job.js';
import { DEFAULT_RESPONSE } from './display_model.js';

// The answer of one describing call of the module.
function ask(core, name, types, args) {
  let answer;
  const give = (value) => {
    answer = value;
  };
  withJob(core, { give }, () => core.module.ccall(name, null, types, args));
  return answer;
}

// The most bytes a page image file has.
export function largestFile(core) {
  return core.module.ccall('velmorn_web_largest_page_file', 'number', [], []);
}

// { planes, width, height } of the page image the bytes are, or null.
export function kindOf(core, bytes) {
  return ask(core, 'velmorn_web_page_kind', ['array', 'number'], [bytes, bytes.length]);
}

// "NAME: not an rnz page image: ...", as velmorn-view says it, for a
// file of `size` bytes whose first bytes are `head`.
export function notAPageImage(core, name, head, size) {
  return `${name}: ${ask(core, 'velmorn_web_not_a_page_image', ['array', 'number', 'number'], [head, head.length, size])}`;
}

// Grays, 0 black to 255 white: { width, height, pixels }.
function drawn(core, bytes, plane, response = DEFAULT_RESPONSE) {
  return ask(core, 'velmorn_web_draw', ['array', 'number', 'number', 'number'], [bytes, bytes.length, plane, response]);
}

// What a display of the given response shows, one plane's size, through
// velmorn-view's display model.
export const displayPicture = (core, bytes, response) => drawn(core, bytes, -1, response);
// The file's own bits, its whole size: set black.
export const storedPicture = (core, bytes) => drawn(core, bytes, -2);
// Plane k alone: set black.
export const planePicture = (core, bytes, plane) => drawn(core, bytes, plane);

// ------------------------------------------------------------ names

// sunrise.bmp -> sunrise; a name that is all extension (.bmp) stays whole.
export function stemOf(fileName) {
  const base = fileName.replace(/^.*\//, '');
  return base.replace(/(.)\.[^.]*$/, '$1');
}

export function pageFileName(fileName) {
  return stemOf(fileName) + '.rnz';
}

// The C name of the array that `velmorn-view PATH.rnz PATH.h` writes, for
// a file of any name: its last extension left out.
export function arrayName(core, fileName) {
  return ask(core, 'velmorn_web_c_name', ['string'], [fileName]);
}

// --------------------------------------------------------------- C text

// The bytes as the C array velmorn-view writes, named `name`.
export function cArray(core, name, bytes) {
  return ask(core, 'velmorn_web_c_array', ['string', 'array', 'number'], [name, bytes, bytes.length]);
}

// A comment may not hold the sequence that ends it.
export function commentSafe(text) {
  return text.replace(/\*\//g, '* /').replace(/[\r\n]+/g, ' ');
}

export const planesWords = (planes) => (planes === 1 ? 'one plane' : 'eight planes');

// A page image's kind in a C comment: "eight planes, 102x64".
export function kindWords(kind) {
  if (!kind) return 'not a page image';
  return `${planesWords(kind.planes)}, ${kind.width}x${kind.height}`;
}
