// Runs of the WebAssembly core over a file, on the page's own thread.
//
// A run asks for byte ranges through a synchronous read, and a browser
// reads a file only asynchronously. But which ranges a run asks for
// depends only on what it has read before them (the header, then the
// palette and the rows it locates), so the page runs the core against the
// bytes fetched so far, notes the ranges it asked for and lacked, fetches
// those in parallel with Blob.slice, and runs again until a run lacks
// nothing. That last run is the real one: every byte it read is the
// file's. A run takes microseconds; the fetches are the cost.
import { joinedBytes } from './byte_reading.js';
import { withJob } from './core_job.js';

const MOST_ROUNDS = 8;
// Ranges closer than this are fetched as one.
const JOINING_GAP = 1024;
// Ranges that all lie within this span are fetched as one slice: a
// browser's slice costs far more than the bytes between the rows it skips
// (64 slices of a 150 MB file take several times one slice over their
// 1.4 MB). Beyond it each range, or group of near ones, is fetched apart.
const ONE_RANGE_SPAN = 4 * 1024 * 1024;

// A read the browser refused: the file went away, changed, or may not
// be read. Reported as "cannot read FILE: REASON".
export class ReadRefused extends Error {
  constructor(name, cause) {
    const reason = ((cause && (cause.message || cause.name)) || String(cause)).trim();
    super(`cannot read ${name}: ${reason}`);
    this.cause = cause;
  }
}

// The bytes fetched of one file. Near ranges are fetched joined, so a
// range asked for is found inside whichever fetched range holds it.
class FetchedRanges {
  constructor() {
    this.held = [];
  }
  find(start, end) {
    for (const part of this.held)
      if (part.start <= start && end <= part.start + part.bytes.length)
        return part.bytes.subarray(start - part.start, end - part.start);
    return null;
  }
  add(start, bytes) {
    this.held.push({ start, bytes });
  }
}

// Sorted ranges with the near ones joined: [[start, end], ...]; one range
// over them all when their span is at most ONE_RANGE_SPAN.
export function joinRanges(ranges) {
  const sorted = ranges.map((r) => r.slice()).sort((a, b) => a[0] - b[0]);
  if (sorted.length === 0) return [];
  const end = Math.max(...sorted.map((range) => range[1]));
  if (end - sorted[0][0] <= ONE_RANGE_SPAN) return [[sorted[0][0], end]];
  const joined = [];
  for (const range of sorted) {
    const last = joined[joined.length - 1];
    if (last && range[0] <= last[1] + JOINING_GAP) last[1] = Math.max(last[1], range[1]);
    else joined.push(range);
  }
  return joined;
}

// One run of the core: (name, wantPage, readAt) -> { status, stdout,
// stderr, page, facts, reads, bytesRead }. `core` is { module, host } from
// loadCore; readAt(offset, count) gives a Uint8Array. `facts` is what the
// run found: { outcome ('complete', 'short-file', 'not-bmp' or
// 'read-failed'), header: { width, height, bitCount, compression,
// colourCount, paletteCount }, planes (of the page image made, 0 for none), warnings:
// [{ code, name, line }] in the order the run gave them, `name` the
// code's as the core names it ('top_down', 'cropped', ...) }.
function runOnce(core, name, wantPage, readAt) {
  const job = { reads: 0, bytesRead: 0, stdout: [], stderr: [], page: null, warnings: [], facts: null };
  return withJob(core, {
    readAt(offset, count) {
      job.reads += 1;
      const bytes = readAt(offset, count);
      job.bytesRead += bytes.length;
      return bytes;
    },
    writeText(stream, bytes) {
      (stream === 1 ? job.stdout : job.stderr).push(bytes);
    },
    writePage(bytes) {
      job.page = bytes;
    },
    writeWarning(code, name, line) {
      job.warnings.push({ code, name, line });
    },
    writeFacts(facts) {
      job.facts = { ...facts, warnings: job.warnings };
    },
  }, () => {
    const status = core.module.ccall('velmorn_web_run', 'number', ['string', 'number'], [name, wantPage ? 1 : 0]);
    const { page, facts, reads, bytesRead } = job;
    return { status, stdout: joinedBytes(job.stdout), stderr: joinedBytes(job.stderr), page, facts, reads, bytesRead };
  });
}

async function readSlice(blob, start, end, name) {
  try {
    return new Uint8Array(await blob.slice(start, end).arrayBuffer());
  } catch (error) {
    throw new ReadRefused(name, error);
  }
}

// Converts a Blob (a File) as `velmorn NAME NAME.rnz` would, fetching
// only what the runs ask for. Adds the fetches made and the bytes they
// brought to the result. Throws ReadRefused.
export async function convertBlob(core, blob, name) {
  const fetched = new FetchedRanges();
  const cost = { fetches: 0, bytesFetched: 0, rounds: 0 };
  for (let round = 0; round < MOST_ROUNDS; ++round) {
    const lacking = [];
    const result = runOnce(core, name, true, (offset, count) => {
      const end = Math.min(offset + count, blob.size);
      if (offset >= end) return new Uint8Array(0);
      const bytes = fetched.find(offset, end);
      if (bytes) return bytes;
      lacking.push([offset, end]);
      return new Uint8Array(0);
    });
    if (lacking.length === 0) return { ...result, ...cost };
    const ranges = joinRanges(lacking);
    cost.rounds += 1;
    cost.fetches += ranges.length;
    await Promise.all(
      ranges.map(async ([start, end]) => {
        // A slice that comes short (the file ended, or changed under the
        // read) holds what it holds; a later round asks for the rest.
        const bytes = await readSlice(blob, start, end, name);
        cost.bytesFetched += bytes.length;
        fetched.add(start, bytes);
      }),
    );
  }
  throw new Error(`${name}: the converter asked for new parts of the file ${MOST_ROUNDS} times over`);
}

// Converts bytes already in memory, such as a prepared BMP.
export function convertBytes(core, bytes, name) {
  return runOnce(core, name, true, (offset, count) => bytes.subarray(Math.min(offset, bytes.length), Math.min(offset + count, bytes.length)));
}

// Starts the module; its host object passes each call on to the job of
// the call under way.
export async function loadCore(createModule) {
  const host = {
    job: null,
    readAt: (offset, count) => host.job.readAt(offset, count),
    writeText: (stream, bytes) => host.job.writeText(stream, bytes),
    writePage: (bytes) => host.job.writePage(bytes),
    writeWarning: (code, name, line) => host.job.writeWarning(code, name, line),
    writeFacts: (facts) => host.job.writeFacts(facts),
    give: (value) => host.job.give(value),
  };
  const module = await createModule({ velmornHost: host });
  return { module, host };
}
