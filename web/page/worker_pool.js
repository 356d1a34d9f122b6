// The page's Workers: a pool of them that runs named jobs (worker_jobs.js)
// away from the page's own thread, so that the page stays free to draw
// and take input while pictures are read and worked on.
//
// The page is one file opened from file://, so each Worker is a classic
// script started from a Blob URL (the jobs are bundled into that script:
// build_page.js). Module Workers from Blob URLs fail in Chromium there,
// and createImageBitmap of a Blob fails inside a Worker in WebKit from
// file://: a job is handed pixels (ArrayBuffers, typed arrays) or
// ImageBitmaps, never a Blob.
//
//   const pool = pagePool();
//   const result = await pool.run('job-name', { pixels, width }, { transfer: [pixels.buffer] });
//
// `input` is copied to the Worker as postMessage copies (structured
// clone), but for what `transfer` lists, which moves there and is gone
// here. The job's result comes back the same way, every ArrayBuffer,
// ImageBitmap and VideoFrame in it moved rather than copied. Jobs wait in the order they
// were asked for, each taken by the first Worker free. A job that throws
// rejects with an Error of its name and message; one cancelled by its
// `signal` rejects with an AbortError, and a Worker busy with it is
// stopped and replaced.
//
// The pool itself knows nothing of the page: `startWorker` makes each
// Worker, so that node's tests run the same pool over Workers of their own
// (tests/in_thread_worker.js).

// As many Workers as the machine has cores, at most this many: past four,
// a picture's pixels are read back faster than they are shared out.
export const MOST_WORKERS = 4;

export function workerCount(cores) {
  const known = Number.isInteger(cores) && cores > 0 ? cores : 1;
  return Math.min(MOST_WORKERS, known);
}

function abortError() {
  const error = new Error('The job was cancelled.');
  error.name = 'AbortError';
  return error;
}

// An Error of the name and message a Worker sent for a job that threw.
function jobError(sent) {
  const error = new Error(sent.message);
  error.name = sent.name;
  return error;
}

export class WorkerPool {
  // `size` Workers, each made by `startWorker()` when first needed: an
  // object with postMessage(message, transfer), terminate() and the
  // handlers onmessage and onerror, as a Worker has.
  constructor({ size, startWorker }) {
    if (!(Number.isInteger(size) && size > 0)) throw new RangeError(`A pool needs at least one Worker, not ${size}.`);
    this.size = size;
    this.startWorker = startWorker;
    this.slots = Array.from({ length: size }, () => ({ worker: null, job: null }));
    this.waiting = [];
    this.nextId = 1;
    this.closed = false;
  }

  // Runs the job named `name` on `input`; resolves with its result.
  run(name, input, { transfer = [], signal = null } = {}) {
    if (this.closed) return Promise.reject(new Error('The pool is closed.'));
    if (signal && signal.aborted) return Promise.reject(abortError());
    return new Promise((resolve, reject) => {
      const job = { id: this.nextId++, name, input, transfer, signal, resolve, reject, slot: null };
      if (signal) {
        job.onAbort = () => this.cancel(job);
        signal.addEventListener('abort', job.onAbort, { once: true });
      }
      this.waiting.push(job);
      this.dispatch();
    });
  }

  // Starts every Worker now rather than at the first job, so that the
  // first job does not wait for them.
  start() {
    for (const slot of this.slots) if (!slot.worker && !this.closed) this.startIn(slot);
  }

  // Stops every Worker; jobs waiting or under way reject.
  close() {
    this.closed = true;
    for (const job of this.waiting.splice(0)) this.finish(job, null, new Error('The pool is closed.'));
    for (const slot of this.slots) {
      if (slot.job) this.finish(slot.job, null, new Error('The pool is closed.'));
      if (slot.worker) slot.worker.terminate();
      slot.worker = null;
    }
  }

  startIn(slot) {
    const worker = this.startWorker();
    worker.onmessage = (event) => this.answered(slot, worker, event.data);
    // An error outside any job's own handling (the script failed to load,
    // or the Worker ran out of memory): its job fails, and the Worker is
    // replaced, since it may be in no known state.
    worker.onerror = (event) => {
      if (event && event.preventDefault) event.preventDefault();
      if (slot.worker !== worker) return;
      const job = slot.job;
      this.replace(slot);
      const words = (event && event.message) || 'a Worker stopped';
      if (job) this.finish(job, null, new Error(`The job ${job.name} failed: ${words}`));
      this.dispatch();
    };
    slot.worker = worker;
  }

  replace(slot) {
    if (slot.worker) slot.worker.terminate();
    slot.worker = null;
    slot.job = null;
  }

  dispatch() {
    for (const slot of this.slots) {
      if (this.waiting.length === 0) return;
      if (slot.job) continue;
      if (!slot.worker) this.startIn(slot);
      const job = this.waiting.shift();
      slot.job = job;
      job.slot = slot;
      try {
        slot.worker.postMessage({ id: job.id, name: job.name, input: job.input }, job.transfer);
      } catch (error) {
        // The input could not be sent (it cannot be cloned, or a buffer to
        // move is already gone): this job fails, the Worker goes on.
        slot.job = null;
        job.slot = null;
        this.finish(job, null, error);
      }
    }
  }

  answered(slot, worker, message) {
    if (slot.worker !== worker || !slot.job || slot.job.id !== message.id) return;
    const job = slot.job;
    slot.job = null;
    if (message.error) this.finish(job, null, jobError(message.error));
    else this.finish(job, message.result, null);
    this.dispatch();
  }

  cancel(job) {
    const at = this.waiting.indexOf(job);
    if (at >= 0) this.waiting.splice(at, 1);
    else if (job.slot && job.slot.job === job) {
      this.replace(job.slot);
      this.dispatch();
    } else return;
    this.finish(job, null, abortError());
  }

  finish(job, result, error) {
    if (job.signal) job.signal.removeEventListener('abort', job.onAbort);
    job.slot = null;
    if (error) job.reject(error);
    else job.resolve(result);
  }
}

// ------------------------------------------------------- the page's own

let pool = null;

// The pool pagePool() gives from now on: for tests that run the page's
// picture work over Workers of their own; null makes the next pagePool()
// start its own again.
export function setPagePool(given) {
  pool = given;
}

// The page's one pool, of as many Workers as the machine has cores (at
// most four), running the script of the jobs that the page is built with.
export function pagePool() {
  if (!pool) {
    const url = URL.createObjectURL(new Blob([workerScript()], { type: 'text/javascript' }));
    pool = new WorkerPool({ size: workerCount(navigator.hardwareConcurrency), startWorker: () => new Worker(url) });
  }
  return pool;
}

// The Workers' script, which build_page.js bundles from worker_main.js
// and hands the page as this global's text.
function workerScript() {
  // eslint-disable-next-line no-undef
  if (typeof VELMORN_WORKER_SCRIPT !== 'string') throw new Error('This page was built without its Workers\' script.');
  // eslint-disable-next-line no-undef
  return VELMORN_WORKER_SCRIPT;
}
