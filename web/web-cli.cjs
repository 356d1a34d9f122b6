#!/usr/bin/env node
// Runs the WebAssembly core over a file's bytes, for comparing it with the
// native command:  node web-cli.cjs BMP-path [rnz-path]
// Writes what the run wrote on standard output and standard error, the
// page image to rnz-path when the run made one, and ends with the run's
// exit status. The command line around a run (its options, its files and
// their errors) is the native command's own, and is not repeated here.
'use strict';

const fs = require('fs');
const path = require('path');
const createVelmornModule = require(path.join(__dirname, 'velmorn_module.js'));

async function main([bitmapPath, pagePath]) {
  const bytes = fs.readFileSync(bitmapPath);
  const stdout = [];
  const stderr = [];
  let page = null;
  const host = {
    readAt: (offset, count) => bytes.subarray(Math.min(offset, bytes.length), Math.min(offset + count, bytes.length)),
    writeText: (stream, text) => (stream === 1 ? stdout : stderr).push(text),
    writePage: (image) => {
      page = image;
    },
    writeWarning: () => {},
    writeFacts: () => {},
  };
  const core = await createVelmornModule({ velmornHost: host });
  const status = core.ccall('velmorn_web_run', 'number', ['string', 'number'], [bitmapPath, pagePath ? 1 : 0]);
  if (pagePath && page !== null) fs.writeFileSync(pagePath, page);
  fs.writeSync(1, Buffer.concat(stdout));
  fs.writeSync(2, Buffer.concat(stderr));
  return status;
}

main(process.argv.slice(2)).then((status) => {
  process.exitCode = status;
});
