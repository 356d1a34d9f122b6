#!/usr/bin/env node
// velmorn's command line on the WebAssembly build, for comparing it with the
// native one:  node web-cli.cjs BMP-path [rnz-path]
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
  EAGAIN: 'Resource temporarily unavailable',
  EBADF: 'Bad file descriptor',
  EEXIST: 'File exists',
  EFBIG: 'File too large',
  EINVAL: 'Invalid argument',
  EIO: 'Input/output error',
  EISDIR: 'Is a directory',
  ELOOP: 'Too many levels of symbolic links',
  ENAMETOOLONG: 'File name too long',
  ENOENT: 'No such file or directory',
  ENOSPC: 'No space left on device',
  ENOTDIR: 'Not a directory',
  ENXIO: 'No such device or address',
  EOVERFLOW: 'Value too large for defined data type',
  EPERM: 'Operation not permitted',
  EPIPE: 'Broken pipe',
  EROFS: 'Read-only file system',
  ESPIPE: 'Illegal seek',
  ESTALE: 'Stale file handle',
  ETXTBSY: 'Text file busy',
};

function reason(error) {
  return errorTexts[error.code] || error.message;
}

// Reads up to `count` bytes at `offset`, retrying short reads as pread does.
// A read that fails gives { error } instead: a failure is no end of file.
function readAt(fd, offset, count) {
  const bytes = new Uint8Array(count);
  let delivered = 0;
  while (delivered < count) {
    let got;
    try {
      got = fs.readSync(fd, bytes, delivered, count - delivered, offset + delivered);
    } catch (error) {
      return { error };
    }
    if (got <= 0) break;
    delivered += got;
  }
  return { bytes: bytes.subarray(0, delivered) };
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

// A file as the file system knows it: its device and inode. Throws as fstat fails.
function identityOf(fd) {
  const status = fs.fstatSync(fd, { bigint: true });
  return { dev: status.dev, ino: status.ino };
}

function sameIdentity(first, second) {
  return first.dev === second.dev && first.ino === second.ino;
}

// Opens the rnz path write-only without emptying it: a path that names
// nothing is created exclusively, so that the run knows the file is its
// own; anything else is opened as it stands. Returns { fd, created }.
function openPageFile(pagePath) {
  const { O_WRONLY, O_CREAT, O_EXCL, O_CLOEXEC } = fs.constants;
  try {
    return { fd: fs.openSync(pagePath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0o666), created: true };
  } catch (error) {
    if (error.code !== 'EEXIST') throw error;
  }
  return { fd: fs.openSync(pagePath, O_WRONLY | O_CREAT | O_CLOEXEC, 0o666), created: false };
}

// Removes the file the run created, while the path still leads to it and
// it is still open: another program may have put its own file there.
function removeCreatedFile(page, pagePath) {
  if (!page.created) return;
  try {
    const status = fs.lstatSync(pagePath, { bigint: true });
    if (sameIdentity(status, page.identity)) fs.unlinkSync(pagePath);
  } catch (error) {
    // Nothing there, or nothing this run may remove: left as it is.
  }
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
  let readError = null;
  const host = {
    readAt: (offset, count) => {
      const read = readAt(bitmapFd, offset, count);
      if (read.error) readError = read.error;
      return read.error ? null : read.bytes;
    },
    readFailure: () => reason(readError),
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
    core._velmorn_web_help();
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
  let pageFile = null;
  if (pagePath !== undefined) {
    if (pagePath === '-') {
      report('-: standard output carries the console text; give an rnz path (./- for a file named -)');
      fs.closeSync(bitmapFd);
      return endEarly();
    }
    try {
      pageFile = openPageFile(pagePath);
    } catch (error) {
      report(`cannot create ${pagePath}: ${reason(error)}`);
      fs.closeSync(bitmapFd);
      return endEarly();
    }
    // The same file under two names: writing the page image would destroy
    // the picture. When either identity is unknown, so is the answer.
    let refusal = null;
    try {
      const bitmap = identityOf(bitmapFd);
      pageFile.identity = identityOf(pageFile.fd);
      if (sameIdentity(bitmap, pageFile.identity)) refusal = `${pagePath}: is the bitmap being read; give another rnz path`;
    } catch (error) {
      // Without its identity a created file cannot be told from another's.
      pageFile.created = false;
      refusal = `${pagePath}: cannot tell whether it is the bitmap being read: ${reason(error)}`;
    }
    if (refusal !== null) {
      report(refusal);
      removeCreatedFile(pageFile, pagePath);
      fs.closeSync(bitmapFd);
      fs.closeSync(pageFile.fd);
      return endEarly();
    }
  }

  let status = core.ccall('velmorn_web_run', 'number', ['string', 'number'], [bitmapPath, pageFile ? 1 : 0]);
  fs.closeSync(bitmapFd);
  if (pageFile) {
    let written = false;
    try {
      if (page !== null) {
        writePage(pageFile.fd, page);
        written = true;
      }
    } catch (error) {
      report(`cannot write ${pagePath}: ${reason(error)}`);
      status = core._velmorn_web_exit_failure();
    }
    // A file the run created goes again unless it holds the whole page image.
    if (!written) removeCreatedFile(pageFile, pagePath);
    try {
      fs.closeSync(pageFile.fd);
    } catch (error) {
      if (written) report(`cannot write ${pagePath}: ${reason(error)}`);
      removeCreatedFile(pageFile, pagePath);
      status = core._velmorn_web_exit_failure();
    }
  }
  return finish(status);
}

main(process.argv.slice(2)).then((status) => {
  process.exitCode = status;
});
