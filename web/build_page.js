// Builds the page as one HTML file that works offline from file://:
// page.html with page.css in place of @VELMORN_STYLE@ and, in place of
// @VELMORN_SCRIPTS@, one script element holding the page's modules bundled
// by esbuild from page/main.js, with what they import: fflate (only what is
// used of it), omggif, the WebAssembly module's script, the sample
// pictures, and the script of the page's Workers, bundled from
// page/worker_main.js, with fast-png and iobuffer. The four libraries'
// licences stand at the top of the script.
//
//   node build_page.js --module velmorn_module.js --output velmorn.html [--prelude prelude.js]
//
// A prelude, when given, is a script run first, in the page and in each of
// its Workers (the mutation test sets the mutant it runs so).
//
// Writes OUTPUT.d beside the page, a depfile of every file the bundle was
// made of, as esbuild's metafile lists them, so that the build runs again
// when any of them changes. Fails when a script in page/, or in a folder
// inside it, is no part of the bundle: a module left out of the page is a
// mistake, not a choice.
import * as esbuild from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

const WEB_DIR = path.dirname(fileURLToPath(import.meta.url));
const PAGE_DIR = path.join(WEB_DIR, 'page');
const ENTRY = path.join(PAGE_DIR, 'main.js');
// The script of the page's Workers, bundled on its own and handed to the
// page as the text of VELMORN_WORKER_SCRIPT (worker_pool.js starts each
// Worker from it through a Blob URL).
const WORKER_ENTRY = path.join(PAGE_DIR, 'worker_main.js');
const FFLATE_LICENSE = path.join(WEB_DIR, 'node_modules', 'fflate', 'LICENSE');
// omggif's licence is the comment at the top of its one file.
const OMGGIF_SCRIPT = path.join(WEB_DIR, 'node_modules', 'omggif', 'omggif.js');
const FAST_PNG_LICENSE = path.join(WEB_DIR, 'node_modules', 'fast-png', 'LICENSE');
const IOBUFFER_LICENSE = path.join(WEB_DIR, 'node_modules', 'iobuffer', 'LICENSE');
// The name the page's modules import the WebAssembly module's script by;
// the script itself is made by the build, outside the source tree.
const MODULE_NAME = 'velmorn-module';

function options(argv) {
  const given = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!['module', 'output', 'prelude'].includes(key) || i + 1 >= argv.length) throw new Error(`unknown argument ${argv[i]}`);
    given[key] = path.resolve(argv[i + 1]);
  }
  for (const key of ['module', 'output']) if (!given[key]) throw new Error(`--${key} is needed`);
  return given;
}

// Resolves the module's name to the script the build made.
function moduleScript(script) {
  return {
    name: MODULE_NAME,
    setup(build) {
      build.onResolve({ filter: new RegExp(`^${MODULE_NAME}$`) }, () => ({ path: script }));
    },
  };
}

// Text inside a <script> or <style> element ends at the first "</script"
// or "</style", and "<!--" changes how the parser looks for that end.
function checkEmbeddable(name, text, closing) {
  const lower = text.toLowerCase();
  for (const sequence of [`</${closing}`, '<!--'])
    if (lower.includes(sequence)) throw new Error(`${name} contains "${sequence}" and cannot be embedded in the page`);
}

// A path as a make rule may hold it.
const makePath = (file) => file.replace(/([ #$\\])/g, '\\$1');

// The comment lines that open a script, without their slashes.
function openingComment(file) {
  const lines = [];
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (!line.startsWith('//')) break;
    lines.push(line.replace(/^\/\/ ?/, ''));
  }
  if (!lines.some((line) => /Permission is hereby granted/.test(line))) throw new Error(`${file} opens with no licence`);
  return lines.join('\n') + '\n';
}

// What both bundles are built with.
const COMMON = {
  bundle: true,
  write: false,
  metafile: true,
  format: 'iife',
  platform: 'browser',
  target: ['es2020'],
  minify: true,
  legalComments: 'none',
  logLevel: 'warning',
};

const inputsOf = (result) => Object.keys(result.metafile.inputs).map((input) => path.resolve(input));

export async function workerBundle(prelude = '') {
  const result = await esbuild.build({ ...COMMON, entryPoints: [WORKER_ENTRY], banner: { js: prelude } });
  return { code: result.outputFiles[0].text, inputs: inputsOf(result) };
}

async function bundle(script, prelude = '') {
  const worker = await workerBundle(prelude);
  const license = fs.readFileSync(FFLATE_LICENSE, 'utf8');
  const gifLicense = openingComment(OMGGIF_SCRIPT);
  const pngLicense = fs.readFileSync(FAST_PNG_LICENSE, 'utf8');
  const bufferLicense = fs.readFileSync(IOBUFFER_LICENSE, 'utf8');
  for (const [file, text] of [[FFLATE_LICENSE, license], [OMGGIF_SCRIPT, gifLicense], [FAST_PNG_LICENSE, pngLicense],
    [IOBUFFER_LICENSE, bufferLicense]])
    if (text.includes('*/')) throw new Error(`${file}'s licence cannot stand inside a comment`);
  const result = await esbuild.build({
    ...COMMON,
    entryPoints: [ENTRY],
    define: { VELMORN_WORKER_SCRIPT: JSON.stringify(worker.code) },
    banner: {
      js: `/* The page's zip library is fflate:\n\n${license}*/\n/* The page's GIF decoder, where the browser has none, is omggif:\n\n${gifLicense}*/\n` +
        `/* The page's PNG decoder, which inflates and unfilters PNG and APNG images, is fast-png:\n\n${pngLicense}*/\n` +
        `/* fast-png reads binary data with iobuffer:\n\n${bufferLicense}*/${prelude ? `\n${prelude}` : ''}`,
    },
    loader: { '.bmp': 'binary' },
    // The WebAssembly module's script runs in node too; in the page its
    // node branch, which asks for these, is never taken.
    external: ['fs', 'path'],
    plugins: [moduleScript(script)],
  });
  const [output] = result.outputFiles;
  return { code: output.text, inputs: [...new Set([...inputsOf(result), ...worker.inputs])] };
}

// The scripts under `folder`, in its subfolders too, that are not among
// `bundled` (absolute paths), as paths from `folder`, sorted.
export function scriptsLeftOut(folder, bundled) {
  const inBundle = new Set(bundled);
  return fs
    .readdirSync(folder, { recursive: true })
    .filter((name) => name.endsWith('.js'))
    .filter((name) => !inBundle.has(path.join(folder, name)))
    .sort();
}

// Every script of the page's folder, and of the folders in it, must be in
// the bundle.
function checkAllBundled(inputs) {
  const left = scriptsLeftOut(PAGE_DIR, inputs);
  if (left.length > 0)
    throw new Error(`not imported by the page, so not in it: ${left.map((name) => path.join('page', name)).join(', ')}`);
}

async function main() {
  const given = options(process.argv.slice(2));
  const prelude = given.prelude ? fs.readFileSync(given.prelude, 'utf8') : '';
  const { code, inputs } = await bundle(given.module, prelude);
  checkAllBundled(inputs);
  checkEmbeddable('the bundled scripts', code, 'script');

  const htmlPath = path.join(PAGE_DIR, 'page.html');
  const cssPath = path.join(PAGE_DIR, 'page.css');
  const style = fs.readFileSync(cssPath, 'utf8');
  checkEmbeddable('page.css', style, 'style');
  let page = fs.readFileSync(htmlPath, 'utf8');
  for (const marker of ['@VELMORN_STYLE@', '@VELMORN_SCRIPTS@'])
    if (!page.includes(marker)) throw new Error(`page.html lacks the marker ${marker}`);
  // Functions as replacements: the texts are taken as they are, "$" and all.
  page = page.replace('@VELMORN_STYLE@', () => style).replace('@VELMORN_SCRIPTS@', () => `<script>\n${code}</script>`);

  const part = `${given.output}.part`;
  fs.writeFileSync(part, page);
  fs.renameSync(part, given.output);
  const sources = [...inputs, htmlPath, cssPath, FFLATE_LICENSE, OMGGIF_SCRIPT, FAST_PNG_LICENSE, IOBUFFER_LICENSE,
    fileURLToPath(import.meta.url)];
  fs.writeFileSync(`${given.output}.d`, `${makePath(given.output)}: ${sources.map(makePath).join(' \\\n  ')}\n`);
}

// Run as a program, not imported (by the tests).
if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((error) => {
    process.stderr.write(`build_page.js: ${error.message}\n`);
    process.exit(1);
  });
}
