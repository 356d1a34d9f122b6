// The mutation test of the page's scripts, by StrykerJS: a seeded sample
// of the mutants of web/page/*.js, each run by the command runner
// (run_mutant.mjs: the page built again, the node tests, the browser
// tests in each engine). A mutant the tests fail on, or that runs out of
// time, is killed; one they all pass is a survivor, and so is one that
// no test reaches. The score is counted on the sample alone.
//
//   node web/tests/mutation/mutation_test.mjs --build build [--seed 24] [--count 220]
//        [--concurrency 4] [--engines chromium,firefox,webkit] [--out build/mutation]
//        [--rerun build/mutation-before [--only web/page/main.js:99:18,...]] [--summarize]
//
// --rerun runs again only the mutants that survived the run made before
// in that folder (with the same seed and count): after tests were added,
// or in an engine that run left out. The others keep their results.
// --only FILE:LINE:COLUMN,... runs again only the survivors at those
// places (as the summary shows them); the other survivors stay survivors.
// --summarize counts the score again from the report of a run made
// before in --out, without running anything.
//
// Run from anywhere; it works from the top of the repository and writes
// only into --out: the sample (sample.json), the mutants run (to_run.json),
// StrykerJS's report (mutation.json), each sampled mutant's result
// (results.json), and the score with the survivors (summary.md). Slow:
// hours, each mutant a run of the suite. Not part of CI.
import fs from 'node:fs';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { Stryker } from '@stryker-mutator/core';
import { allMutants, mutantKey, sampleOf, shown } from './sample.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const TOP = path.resolve(HERE, '..', '..', '..');

function options(argv) {
  const given = { seed: 24, count: 220, concurrency: 4, engines: 'chromium,firefox,webkit', build: null, out: null,
    rerun: null, only: null, summarize: false };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (key === 'summarize') {
      given.summarize = true;
      i -= 1;
      continue;
    }
    if (!(key in given) || i + 1 >= argv.length) throw new Error(`unknown argument ${argv[i]}`);
    given[key] = ['seed', 'count', 'concurrency'].includes(key) ? Number(argv[i + 1]) : argv[i + 1];
  }
  if (!given.build) throw new Error('--build is needed: the build folder of velmorn, velmorn-view and the page');
  given.build = path.resolve(given.build);
  given.out = path.resolve(given.out || path.join(given.build, 'mutation'));
  if (given.rerun) given.rerun = path.resolve(given.rerun);
  if (given.rerun === given.out) throw new Error('--rerun needs the folder of a run made before, not --out');
  if (given.only && !given.rerun) throw new Error('--only goes with --rerun');
  return given;
}

// A mutate pattern of StrykerJS for a mutant's place: lines from 1.
const placeOf = ({ fileName, location: { start, end } }) =>
  `${fileName}:${start.line + 1}:${start.column}-${end.line + 1}:${end.column}`;

const DETECTED = new Set(['Killed', 'Timeout']);
const UNDETECTED = new Set(['Survived', 'NoCoverage']);

// Every mutant of StrykerJS's report (mutation-testing-report-schema,
// lines and columns from 1), with the place and file name the sample has.
function reported(report) {
  const from1 = ({ line, column }) => ({ line: line - 1, column: column - 1 });
  return Object.entries(report.files).flatMap(([fileName, file]) => file.mutants.map((mutant) => ({ ...mutant,
    fileName: path.relative(TOP, path.resolve(TOP, fileName)),
    location: { start: from1(mutant.location.start), end: from1(mutant.location.end) } })));
}

// The mutants of the report that share a sampled one's place were passed
// over, which the runner's exit status made look killed: the report says
// they were not run.
function markNotSampled(file, sample) {
  const sampled = new Set(sample.map(mutantKey));
  const report = JSON.parse(fs.readFileSync(file, 'utf8'));
  const mutants = Object.values(report.files).flatMap((entry) => entry.mutants);
  reported(report).forEach((mutant, i) => {
    if (mutant.status === 'Ignored' || sampled.has(mutantKey(mutant))) return;
    mutants[i].status = 'Ignored';
    mutants[i].statusReason = 'shares a sampled mutant\'s place, but is no part of the seeded sample: not run';
  });
  fs.writeFileSync(file, JSON.stringify(report));
}

// Each sampled mutant's result: from this run when it was run in it,
// else from the run it was left to (--rerun), with the engines of the run
// that gave it.
function merged(given, sample, ranHere, earlier) {
  const fresh = new Map(ranHere.map((result) => [mutantKey(result), result]));
  return sample.map((mutant) => {
    const key = mutantKey(mutant);
    if (fresh.has(key)) return { key, status: fresh.get(key).status, engines: given.engines, run: given.out };
    return earlier.get(key) || { key, status: 'not run', engines: given.engines, run: given.out };
  });
}

// The score of the sample and its survivors, in words for docs/testing.md.
function summary(given, sample, results) {
  const rows = sample.map((mutant, i) => ({ mutant, result: results[i] }));
  const counted = rows.filter(({ result }) => DETECTED.has(result.status) || UNDETECTED.has(result.status));
  const killed = counted.filter(({ result }) => DETECTED.has(result.status));
  const survivors = counted.filter(({ result }) => UNDETECTED.has(result.status));
  const others = rows.filter((row) => !counted.includes(row));
  const tally = (list, of) => Object.entries(list.reduce((found, row) => {
    found[of(row)] = (found[of(row)] || 0) + 1;
    return found;
  }, {})).map(([status, n]) => `${n} ${status}`).join(', ');
  const status = ({ result }) => result.status;
  const score = counted.length ? (100 * killed.length) / counted.length : 0;
  const lines = [
    `Seed ${given.seed}, ${sample.length} of ${given.total} mutants of web/page.`,
    `Killed ${killed.length} of ${counted.length} (${score.toFixed(1)} %): ${tally(counted, status)}` +
      (others.length ? `; not counted: ${tally(others, status)}` : '') + '.',
    `Engines of the browser tests, by the run that gave each result: ${tally(rows, ({ result }) => result.engines)}.`,
    '',
    'Survivors:',
    '',
    ...survivors.map(({ mutant, result }) => `- ${shown(mutant)} (${result.status})`),
    ...others.map(({ mutant, result }) => `- ${shown(mutant)}: ${result.status}`),
  ];
  return { score, text: `${lines.join('\n')}\n` };
}

async function main() {
  const given = options(process.argv.slice(2));
  fs.mkdirSync(given.out, { recursive: true });
  process.chdir(TOP);
  const mutants = await allMutants(TOP, path.join(TOP, 'web', 'page'));
  const sample = sampleOf(mutants, given.count, given.seed);
  given.total = mutants.length;
  fs.writeFileSync(path.join(given.out, 'sample.json'), JSON.stringify(sample, null, 1));
  // With --rerun, only the mutants that survived the run made before are
  // run again; the others keep that run's result.
  const earlier = new Map(given.rerun
    ? JSON.parse(fs.readFileSync(path.join(given.rerun, 'results.json'), 'utf8')).map((result) => [result.key, result])
    : []);
  const places = given.only ? new Set(given.only.split(',')) : null;
  const placed = (mutant) => !places || places.has(shown(mutant).split(' ')[0]);
  const toRun = given.rerun
    ? sample.filter((mutant) => !DETECTED.has((earlier.get(mutantKey(mutant)) || {}).status) && placed(mutant)) : sample;
  const toRunPath = path.join(given.out, 'to_run.json');
  fs.writeFileSync(toRunPath, JSON.stringify(toRun, null, 1));
  process.env.VELMORN_MUTATION_SAMPLE = toRunPath;
  process.env.VELMORN_MUTATION_BUILD = given.build;
  process.env.VELMORN_MUTATION_NODE_MODULES = path.join(TOP, 'web', 'node_modules');
  process.env.VELMORN_MUTATION_ENGINES = given.engines;
  process.env.VELMORN_MUTATION_PLAN = path.join(given.out, 'plan.json');
  process.env.VELMORN_MUTATION_LOG = path.join(given.out, 'runs.jsonl');
  // The engines a run used are kept beside its report, for --summarize.
  const enginesPath = path.join(given.out, 'engines.txt');
  if (given.summarize && fs.existsSync(enginesPath)) given.engines = fs.readFileSync(enginesPath, 'utf8').trim();
  if (!given.summarize && toRun.length) {
    fs.writeFileSync(enginesPath, `${given.engines}\n`);
    await runStryker(given, toRun);
    markNotSampled(path.join(given.out, 'mutation.json'), toRun);
  }
  const report = path.join(given.out, 'mutation.json');
  const ranHere = toRun.length && fs.existsSync(report) ? reported(JSON.parse(fs.readFileSync(report, 'utf8')))
    .filter((result) => result.status !== 'Ignored') : [];
  const results = merged(given, sample, ranHere, earlier);
  fs.writeFileSync(path.join(given.out, 'results.json'), JSON.stringify(results, null, 1));
  const { score, text } = summary(given, sample, results);
  fs.writeFileSync(path.join(given.out, 'summary.md'), text);
  process.stdout.write(`\n${text}`);
  process.stdout.write(`\nThe sample, StrykerJS's report and this summary are in ${given.out}.\n`);
  return score;
}

async function runStryker(given, sample) {
  const stryker = new Stryker({
    testRunner: 'command',
    commandRunner: { command: `"${process.execPath}" web/tests/mutation/run_mutant.mjs` },
    mutate: [...new Set(sample.map(placeOf))],
    plugins: ['@stryker-mutator/*', path.join(HERE, 'sample_plugins.mjs')],
    ignorers: ['velmorn-sample'],
    coverageAnalysis: 'off',
    concurrency: given.concurrency,
    // A run of the whole suite takes minutes, more when the runs share
    // the machine; a mutant that makes it hang is stopped at three times
    // the first run's time, and counted as killed.
    timeoutFactor: 3,
    timeoutMS: 120_000,
    dryRunTimeoutMinutes: 60,
    reporters: ['velmorn-sample', 'progress', 'json'],
    jsonReporter: { fileName: path.join(given.out, 'mutation.json') },
    tempDirName: path.relative(TOP, path.join(given.out, 'sandboxes')),
    cleanTempDir: true,
    // Only what the tests read goes into each sandbox; web/node_modules is
    // linked by the runner.
    ignorePatterns: ['/*', '!/web', '!/examples', '!/tests', '/tests/*', '!/tests/fixtures', '!/fuzz', '/fuzz/*',
      '!/fuzz/seeds', '/web/node_modules', '/web/wasm'],
    symlinkNodeModules: false,
    disableTypeChecks: false,
    incremental: false,
    logLevel: 'info',
  });
  await stryker.runMutationTest();
}

main().catch((error) => {
  process.stderr.write(`mutation_test.mjs: ${error.stack || error}\n`);
  process.exit(1);
});
