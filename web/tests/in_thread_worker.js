// A Worker for node's tests of the page's pool (worker_pool.js): it runs
// the page's own jobs (worker_jobs.js) on this thread, a turn of the event
// loop later, and passes every message through structuredClone with its
// transfer list, as postMessage does, so that a buffer moved to it is gone
// from the sender (`cloned` false hands messages over as they are, for
// tests whose stand-ins for ImageBitmaps cannot be cloned). `jobsSeen`
// counts, across all of them, the jobs each
// took, by the Worker's number.
//
//   new WorkerPool({ size: 3, startWorker: inThreadWorker })
import { answer } from '../page/worker_jobs.js';

let made = 0;
export const jobsSeen = new Map();

export function inThreadWorker({ cloned = true } = {}) {
  const number = made++;
  const worker = { onmessage: null, onerror: null, stopped: false };
  worker.postMessage = (message, transfer = []) => {
    const pass = (value, moved) => (cloned ? structuredClone(value, { transfer: moved }) : value);
    const taken = pass(message, transfer);
    jobsSeen.set(number, (jobsSeen.get(number) || 0) + 1);
    setTimeout(async () => {
      if (worker.stopped) return;
      const { reply, transfer: back } = await answer(taken);
      if (!worker.stopped) worker.onmessage({ data: pass(reply, back) });
    }, 0);
  };
  worker.terminate = () => {
    worker.stopped = true;
  };
  return worker;
}
