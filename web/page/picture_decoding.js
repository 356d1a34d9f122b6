// What the browser makes of a file as a picture: its pixels as RGBA, or
// why it cannot open it. The file is read whole first, so that a refused
// read is told apart from a picture the browser cannot decode.
'use strict';

const pictureDecoding = (() => {
  // Pictures larger than this many pixels are scaled down by the browser
  // first: still twenty times the display's width, and a bounded cost.
  const MOST_PIXELS = 2048 * 2048;

  // What a file's first bytes say it is, for the reason given when the
  // browser cannot open it.
  const SIGNATURES = [
    { name: 'PNG', type: 'image/png', test: (b) => starts(b, [0x89, 0x50, 0x4e, 0x47]) },
    { name: 'JPEG', type: 'image/jpeg', test: (b) => starts(b, [0xff, 0xd8, 0xff]) },
    { name: 'GIF', type: 'image/gif', test: (b) => starts(b, [0x47, 0x49, 0x46, 0x38]) },
    { name: 'WebP', type: 'image/webp', test: (b) => starts(b, [0x52, 0x49, 0x46, 0x46]) && ascii(b, 8, 4) === 'WEBP' },
    { name: 'BMP', type: 'image/bmp', test: (b) => starts(b, [0x42, 0x4d]) },
    { name: 'TIFF', type: 'image/tiff', test: (b) => starts(b, [0x49, 0x49, 0x2a, 0]) || starts(b, [0x4d, 0x4d, 0, 0x2a]) },
    { name: 'AVIF', type: 'image/avif', test: (b) => ascii(b, 4, 4) === 'ftyp' && /^avi[fs]/.test(ascii(b, 8, 4)) },
    { name: 'HEIF', type: 'image/heif', test: (b) => ascii(b, 4, 4) === 'ftyp' && /^(heic|heix|mif1|msf1)/.test(ascii(b, 8, 4)) },
    { name: 'SVG', type: 'image/svg+xml', test: (b) => /<svg[\s>]/.test(ascii(b, 0, Math.min(b.length, 1024))) },
  ];

  function starts(bytes, prefix) {
    return prefix.every((value, i) => bytes[i] === value);
  }

  function ascii(bytes, at, count) {
    return String.fromCharCode(...bytes.subarray(at, at + count));
  }

  function signatureOf(bytes) {
    return SIGNATURES.find((signature) => signature.test(bytes)) || null;
  }

  class CannotOpen extends Error {}

  function whyNot(bytes, signature) {
    if (bytes.length === 0) return 'the file is empty';
    if (signature) return `it is a ${signature.name} file, and this browser cannot open it as a picture`;
    return 'it is neither a picture this browser can open nor a page image (.rnz)';
  }

  // An ImageBitmap, or failing that (SVG in some engines) an image element.
  async function decode(blob) {
    try {
      return await createImageBitmap(blob);
    } catch (error) {
      const url = URL.createObjectURL(blob);
      try {
        const image = new Image();
        image.src = url;
        await image.decode();
        return image;
      } finally {
        URL.revokeObjectURL(url);
      }
    }
  }

  function sizeOf(source) {
    const width = source.naturalWidth ?? source.width;
    const height = source.naturalHeight ?? source.height;
    // An SVG without a size of its own is drawn at the display's size.
    return width > 0 && height > 0 ? { width, height } : { width: 102, height: 64 };
  }

  function pixelsOf(source) {
    const natural = sizeOf(source);
    const scale = Math.min(1, Math.sqrt(MOST_PIXELS / (natural.width * natural.height)));
    const width = Math.max(1, Math.round(natural.width * scale));
    const height = Math.max(1, Math.round(natural.height * scale));
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.imageSmoothingQuality = 'high';
    context.drawImage(source, 0, 0, width, height);
    const image = context.getImageData(0, 0, width, height);
    canvas.width = canvas.height = 0;
    return { width, height, data: image.data, natural };
  }

  // { width, height, data (RGBA), natural: {width, height} } of the file
  // as this browser draws it. Throws coreRuns.ReadRefused when the file
  // cannot be read, CannotOpen with the reason when it is no picture here.
  async function decodeFile(file) {
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      throw new coreRuns.ReadRefused(file.name, error);
    }
    const signature = signatureOf(bytes);
    const type = file.type || (signature ? signature.type : '');
    let source;
    try {
      source = await decode(new Blob([bytes], { type }));
    } catch (error) {
      throw new CannotOpen(whyNot(bytes, signature));
    }
    try {
      return pixelsOf(source);
    } finally {
      if (source.close) source.close();
    }
  }

  return { CannotOpen, decodeFile, signatureOf, whyNot };
})();
