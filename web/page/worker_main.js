// The script each of the page's Workers runs (worker_pool.js): it takes a
// job by its name, runs it, and sends back its result, or the error it
// threw, by the job's number (worker_jobs.js).
import { answer } from './worker_jobs.js';

self.onmessage = async (event) => {
  const { reply, transfer } = await answer(event.data);
  self.postMessage(reply, transfer);
};
