// The jobs the page's Workers run, by name (worker_pool.js runs them,
// worker_main.js is the Workers' side). A job is a function of one input,
// a plain object of what postMessage carries (numbers, strings, arrays,
// typed arrays, ImageBitmaps), giving a result of the same kinds, or a
// promise of one. Each is plain code that node's tests import and run as
// it is, without a Worker, where it needs nothing of a browser.
//
// To add a job: write it in a module of its own and name it here.
import { keepingJobs } from './picture_keeping.js';
import { pngJobs } from './png_decoding.js';
import { searchJobs } from './searched_tones.js';

export const JOBS = Object.freeze({
  // Answers at once: for starting the Workers and timing a round trip.
  echo: (input) => input,
  ...keepingJobs,
  ...pngJobs,
  ...searchJobs,
});

export function runJob(name, input) {
  const job = Object.hasOwn(JOBS, name) ? JOBS[name] : null;
  if (!job) throw new Error(`No job is named ${name}.`);
  return job(input);
}

// A Worker's answer to the message { id, name, input } of the job asked
// for: { reply: { id, result } or { id, error: { name, message } },
// transfer }, what of the result is moved back.
export async function answer({ id, name, input }) {
  try {
    const result = await runJob(name, input);
    return { reply: { id, result }, transfer: transferablesOf(result) };
  } catch (error) {
    const sent = { name: (error && error.name) || 'Error', message: (error && error.message) || String(error) };
    return { reply: { id, error: sent }, transfer: [] };
  }
}

// What of `value` is moved rather than copied when it is posted: every
// ArrayBuffer (of a typed array too), ImageBitmap and VideoFrame in it,
// once each.
export function transferablesOf(value, found = new Set()) {
  if (value === null || typeof value !== 'object') return [...found];
  if (value instanceof ArrayBuffer) found.add(value);
  else if (ArrayBuffer.isView(value)) {
    if (value.buffer instanceof ArrayBuffer) found.add(value.buffer);
  } else if ((typeof ImageBitmap !== 'undefined' && value instanceof ImageBitmap) ||
    (typeof VideoFrame !== 'undefined' && value instanceof VideoFrame)) found.add(value);
  else for (const item of Array.isArray(value) ? value : Object.values(value)) transferablesOf(item, found);
  return [...found];
}
