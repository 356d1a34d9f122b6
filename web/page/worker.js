// The conversion worker. It runs after the module's script in one Blob, so
// createVelmornModule is in scope. One File at a time: the core asks for
// byte ranges and each is read on its own with File.slice, so a file costs
// the same whatever its size.
'use strict';

const reader = new FileReaderSync();
let job = null;

const host = {
  readAt(offset, count) {
    job.reads += 1;
    const end = Math.min(offset + count, job.file.size);
    if (offset >= end) return new Uint8Array(0);
    let bytes;
    try {
      bytes = new Uint8Array(reader.readAsArrayBuffer(job.file.slice(offset, end)));
    } catch (error) {
      // A file that went away or changed reads as nothing, as a failed read does.
      return new Uint8Array(0);
    }
    job.bytesRead += bytes.length;
    return bytes;
  },
  writeText(stream, bytes) {
    (stream === 1 ? job.stdout : job.stderr).push(bytes);
  },
  writePage(bytes) {
    job.page = bytes;
  },
};

let core = createVelmornModule({ velmornHost: host });

function joined(parts) {
  const all = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    all.set(part, at);
    at += part.length;
  }
  return all;
}

async function convert(request) {
  const instance = await core;
  job = { file: request.file, reads: 0, bytesRead: 0, stdout: [], stderr: [], page: null };
  const started = performance.now();
  const status = instance.ccall('velmorn_web_run', 'number', ['string', 'number'], [request.file.name, 1]);
  const milliseconds = performance.now() - started;
  const result = {
    id: request.id,
    status,
    stdout: joined(job.stdout),
    stderr: joined(job.stderr),
    page: job.page,
    reads: job.reads,
    bytesRead: job.bytesRead,
    milliseconds,
  };
  job = null;
  return result;
}

self.onmessage = async (event) => {
  try {
    self.postMessage(await convert(event.data));
  } catch (error) {
    // A trap leaves the module's memory in no known state: start afresh.
    job = null;
    core = createVelmornModule({ velmornHost: host });
    self.postMessage({ id: event.data.id, failure: String(error && error.message ? error.message : error) });
  }
};
