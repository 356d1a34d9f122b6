#!/usr/bin/env node
// velmorn's command line on the WebAssembly build, for comparing it with the
// native one:  node web-cli.js BMP-path [rnz-path]
// Same standard output, standard error, exit status and rnz file as
// `velmorn BMP-path [rnz-path]` on regular files. The BMP file is read by
// positional reads of the ranges the core asks for, never as a whole.
'use strict';

const fs = require('fs');
const path = require('path');
const createVelmornModule = require(path.join(__dirname, 'velmorn_module.js'));

// The C library's texts for the errors an open or a write can meet, so that
// the lines read as the command's do.
const errorTexts = {
  EACCES: 'Permission denied',
  EBADF: 'Bad file descriptor',
  EEXIST: 'File exists',
  EFBIG: 'File too large',
  EIO: 'Input/output error',
  EISDIR: 'Is a directory',
  ELOOP: 'Too many levels of symbolic links',
  ENAMETOOLONG: 'File name too long',
  ENOENT: 'No such file or directory',
  ENOSPC: 'No space left on device',
  ENOTDIR: 'Not a directory',
  ENXIO: 'No such device or address',
  EPERM: 'Operation not permitted',
  EPIPE: 'Broken pipe',
  EROFS: 'Read-only file system',
  ETXTBSY: 'Text file busy',
};

function reason(error) {
  return errorTexts[error.code] || error.message;
}

// Reads up to `count` bytes at `offset`, retrying short reads as pread does.
function readAt(fd, offset, count) {
  const bytes = new Uint8Array(count);
  let delivered = 0;
  while (delivered < count) {
    let got;
    try {
      got = fs.readSync(fd, bytes, delivered, count - delivered, offset + delivered);
    } catch (error) {
      break;
    }
    if (got <= 0) break;
    delivered += got;
  }
  return bytes.subarray(0, delivered);
}

function openBitmap(bitmapPath) {
  const fd = fs.openSync(bitmapPath, fs.constants.O_RDONLY | fs.constants.O_CLOEXEC);
  if (fs.fstatSync(fd).isDirectory()) {
    fs.closeSync(fd);
    const error = new Error('is a directory');
    error.code = 'EISDIR';
    throw error;
  }
  return fd;
}

function sameFile(firstFd, secondFd) {
  const first = fs.fstatSync(firstFd, { bigint: true });
  const second = fs.fstatSync(secondFd, { bigint: true });
  return first.dev === second.dev && first.ino === second.ino;
}

// Writes the page image over the rnz file, which was opened without
// truncation so that an early end leaves it as it was.
function writePage(fd, bytes) {
  if (fs.fstatSync(fd).isFile()) fs.ftruncateSync(fd, 0);
  let written = 0;
  while (written < bytes.length) written += fs.writeSync(fd, bytes, written, bytes.length - written, written);
}

async function main(args) {
  const stdout = [];
  const stderr = [];
  let bitmapFd = -1;
  let page = null;
  const host = {
    readAt: (offset, count) => readAt(bitmapFd, offset, count),
    writeText: (stream, bytes) => (stream === 1 ? stdout : stderr).push(bytes),
    writePage: (bytes) => { page = bytes; },
  };
  const core = await createVelmornModule({ velmornHost: host });
  const report = (line) => stderr.push(Buffer.from(`velmorn : ${line}\n`));
  const finish = (status) => {
    try {
      fs.writeSync(1, Buffer.concat(stdout));
    } catch (error) {
      report(`cannot write standard output: ${reason(error)}`);
      status = core._velmorn_web_exit_failure();
    }
    fs.writeSync(2, Buffer.concat(stderr));
    return status;
  };
  const endEarly = () => {
    core._velmorn_web_usage();
    return finish(core._velmorn_web_exit_failure());
  };

  if (args.length < 1) {
    core._velmorn_web_usage();
    return finish(core._velmorn_web_exit_usage());
  }
  const [bitmapPath, pagePath] = args;
  // Only as the sole argument: a file of that name is still ./--help.
  if (args.length === 1 && bitmapPath === '--help') {
    core._velmorn_web_usage();
    return finish(core._velmorn_web_exit_complete());
  }
  if (args.length === 1 && bitmapPath === '--version') {
    core._velmorn_web_version();
    return finish(core._velmorn_web_exit_complete());
  }
  try {
    bitmapFd = openBitmap(bitmapPath);
  } catch (error) {
    report(`cannot open ${bitmapPath}: ${reason(error)}`);
    return endEarly();
  }
  let pageFd = -1;
  if (pagePath !== undefined) {
    try {
      pageFd = fs.openSync(pagePath, fs.constants.O_RDWR | fs.constants.O_CREAT | fs.constants.O_CLOEXEC, 0o666);
    } catch (error) {
      report(`cannot create ${pagePath}: ${reason(error)}`);
      fs.closeSync(bitmapFd);
      return endEarly();
    }
    // The same file under two names: writing the page image would destroy the picture.
    if (sameFile(bitmapFd, pageFd)) {
      report(`${pagePath}: is the bitmap being read; give another rnz path`);
      fs.closeSync(bitmapFd);
      fs.closeSync(pageFd);
      return endEarly();
    }
  }

  let status = core.ccall('velmorn_web_run', 'number', ['string', 'number'], [bitmapPath, pageFd >= 0 ? 1 : 0]);
  fs.closeSync(bitmapFd);
  if (pageFd >= 0) {
    try {
      if (page !== null) writePage(pageFd, page);
      fs.closeSync(pageFd);
    } catch (error) {
      report(`cannot write ${pagePath}: ${reason(error)}`);
      status = core._velmorn_web_exit_failure();
    }
  }
  return finish(status);
}

main(process.argv.slice(2)).then((status) => {
  process.exitCode = status;
});
