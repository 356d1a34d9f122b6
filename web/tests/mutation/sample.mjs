// The mutants of the page's scripts and a seeded sample of them. Every
// mutant StrykerJS would make of web/page/*.js is listed by its
// instrumenter; a shuffle by a seeded generator picks the sample, the
// same for the same seed and the same scripts.
import fs from 'node:fs';
import path from 'node:path';
import { Instrumenter } from '@stryker-mutator/instrumenter';

// What a mutant is known by across runs: its file (from the top of the
// repository), where it stands (lines from 0, as StrykerJS gives them),
// its mutator and its replacement.
export function mutantKey({ fileName, location: { start, end }, mutatorName, replacement }) {
  return `${fileName}:${start.line}:${start.column}-${end.line}:${end.column} ${mutatorName} ${replacement}`;
}

// A mutant as an editor shows where it is, lines and columns from 1.
export const shown = ({ fileName, location: { start }, mutatorName, replacement }) =>
  `${fileName}:${start.line + 1}:${start.column + 1} ${mutatorName}: ${replacement.replace(/\s+/g, ' ').slice(0, 100)}`;

// A generator of numbers in [0, 1) from a 32-bit seed (mulberry32).
function seeded(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const quietLogger = {
  isDebugEnabled: () => false,
  isTraceEnabled: () => false,
  debug() {},
  trace() {},
  info() {},
  warn(...words) {
    process.stderr.write(`${words.join(' ')}\n`);
  },
  error(...words) {
    process.stderr.write(`${words.join(' ')}\n`);
  },
  fatal(...words) {
    process.stderr.write(`${words.join(' ')}\n`);
  },
};

// Every mutant of the scripts in `folder` (absolute), their file names
// given from `top`.
export async function allMutants(top, folder) {
  const files = fs.readdirSync(folder).filter((name) => name.endsWith('.js')).sort()
    .map((name) => path.relative(top, path.join(folder, name)))
    .map((name) => ({ name, mutate: true, content: fs.readFileSync(path.join(top, name), 'utf8') }));
  const instrumenter = new Instrumenter(quietLogger);
  const { mutants } = await instrumenter.instrument(files, { plugins: null, excludedMutations: [], ignorers: [],
    noHeader: true, legacyDecorators: false });
  return mutants.filter((mutant) => !mutant.status);
}

// `count` of the mutants, drawn by the seed: a shuffle, its first ones.
export function sampleOf(mutants, count, seed) {
  const random = seeded(seed);
  const order = mutants.map((_, i) => i);
  for (let i = order.length - 1; i > 0; --i) {
    const j = Math.floor(random() * (i + 1));
    [order[i], order[j]] = [order[j], order[i]];
  }
  return order.slice(0, Math.min(count, order.length)).sort((a, b) => a - b).map((i) => mutants[i]);
}
