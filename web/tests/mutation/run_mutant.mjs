// One run of StrykerJS's command runner, in its sandbox (the working
// folder), whose page scripts hold the mutants: the page built again
// with the mutant switched on in it and in its Workers, then the node
// tests, a file at a time, then the browser tests in each engine, ending
// at the first that fails. Exits 0 when every test passed: the mutant
// survived. With no mutant (StrykerJS's first run) it is the suite as it
// stands.
//
// From the environment: __STRYKER_ACTIVE_MUTANT__, the mutant's id;
// VELMORN_MUTATION_BUILD, the build folder (velmorn, velmorn-view and
// web/velmorn_module.js); VELMORN_MUTATION_NODE_MODULES, web/node_modules;
// VELMORN_MUTATION_ENGINES, the engines, by default chromium,firefox,webkit;
// VELMORN_MUTATION_PLAN, the ids of the mutants outside the seeded sample,
// which are passed over (exit status 3) rather than run, and each
// mutant's file; VELMORN_MUTATION_LOG, a file to which each run adds a
// line: the mutant, where it is, what ended its run and how long it took.
import childProcess from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';

const sandbox = process.cwd();
const build = process.env.VELMORN_MUTATION_BUILD;
const engines = (process.env.VELMORN_MUTATION_ENGINES || 'chromium,firefox,webkit').split(',').filter(Boolean);
const mutant = process.env.__STRYKER_ACTIVE_MUTANT__;

// Runs a program, its output passed on; whether it ended well, and what
// it wrote on standard error. A program given `limit` seconds that is
// still running then is stopped, with all it started, and counts as
// failed: the mutant made it hang.
function run(program, args, env = {}, limit = 0) {
  const done = childProcess.spawnSync(program, args, { cwd: sandbox, stdio: ['ignore', 'inherit', 'pipe'],
    env: { ...process.env, ...env }, maxBuffer: 1 << 28, detached: limit > 0, timeout: limit * 1000,
    killSignal: 'SIGKILL' });
  if (limit > 0 && done.pid) {
    try {
      process.kill(-done.pid, 'SIGKILL');
    } catch {
      // The group had ended.
    }
  }
  if (done.error && done.error.code !== 'ETIMEDOUT') throw done.error;
  process.stderr.write(done.stderr || '');
  if (done.error) process.stderr.write(`run_mutant.mjs: ${args.join(' ')} still running after ${limit} s: stopped\n`);
  return { passed: done.status === 0, errors: (done.stderr || '').toString() };
}
const ran = (...args) => run(...args).passed;

// The browser tests in one engine, to the first that fails: its name,
// or null when they all passed. Some of them time things (the
// animation's rate, the frames' times), which a machine busy with other
// mutants' runs can upset: a test that fails is run again on its own,
// and the mutant is taken as killed only when it fails again.
// A test that then passes is taken for the machine's doing: the engine's
// tests are run once more, and a second such upset lets the mutant be.
// A failure outside any test (the browser would not start) is also run
// once more before it counts.
function browserTestFailed(engine, page) {
  const args = ['web/tests/browser_test.py', '--engine', engine, '--page', page, '--native', path.join(build, 'velmorn'),
    '--view', path.join(build, 'velmorn-view'), '--repository', sandbox, '--node', process.execPath];
  for (let attempt = 0; attempt < 2; ++attempt) {
    const { passed, errors } = run('/usr/bin/python3', [...args, '--failfast']);
    if (passed) return null;
    const failed = /^(?:FAIL|ERROR): test_\w+ \(__main__\.(\w+\.test_\w+)\)/m.exec(errors);
    if (!failed) {
      if (attempt === 0) continue;
      return 'a failure outside the tests';
    }
    if (!ran('/usr/bin/python3', [...args, failed[1]])) return failed[1];
    process.stderr.write(`run_mutant.mjs: ${failed[1]} passed on its own in ${engine}: the machine's doing\n`);
  }
  return null;
}

// The node test files, those that import the mutant's script first: they
// are the likeliest to fail, and the run ends at the first that does.
function nodeTestFiles(mutantFile) {
  const folder = path.join(sandbox, 'web', 'tests');
  const files = fs.readdirSync(folder).filter((name) => name.endsWith('.test.js')).sort();
  const script = mutantFile ? path.basename(mutantFile) : null;
  const imports = (name) => script !== null && fs.readFileSync(path.join(folder, name), 'utf8').includes(`/${script}'`);
  return [...files.filter(imports), ...files.filter((name) => !imports(name))].map((name) => path.join('web', 'tests', name));
}

// A node test file that takes this long hangs (the longest takes seconds).
const NODE_TEST_LIMIT = 90;

let planRead = null;
const plan = () => {
  if (!planRead) {
    planRead = process.env.VELMORN_MUTATION_PLAN && mutant !== undefined
      ? JSON.parse(fs.readFileSync(process.env.VELMORN_MUTATION_PLAN, 'utf8')) : { notSampled: [], fileOf: {} };
  }
  return planRead;
};

// What ended the run: 'survived', 'not sampled', or what killed the mutant.
function main() {
  if (plan().notSampled.includes(mutant)) return 'not sampled';
  const modules = path.join(sandbox, 'web', 'node_modules');
  if (!fs.existsSync(modules)) fs.symlinkSync(process.env.VELMORN_MUTATION_NODE_MODULES, modules, 'dir');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'velmorn-mutant-'));
  try {
    const page = path.join(work, 'velmorn.html');
    const built = ['web/build_page.js', '--module', path.join(build, 'web', 'velmorn_module.js'), '--output', page];
    if (mutant !== undefined) {
      const prelude = path.join(work, 'prelude.js');
      fs.writeFileSync(prelude, `globalThis.__stryker__ = Object.assign(globalThis.__stryker__ || {}, ` +
        `{ activeMutant: ${JSON.stringify(mutant)} });\n`);
      built.push('--prelude', prelude);
    }
    if (!ran(process.execPath, built)) return 'killed by the build of the page';
    const environment = {
      VELMORN_MODULE: path.join(build, 'web', 'velmorn_module.js'), VELMORN_NATIVE: path.join(build, 'velmorn'),
      VELMORN_VIEW: path.join(build, 'velmorn-view'), VELMORN_EXAMPLES: path.join(sandbox, 'examples'),
    };
    for (const file of nodeTestFiles(plan().fileOf[mutant])) {
      if (!run(process.execPath, ['--test', file], environment, NODE_TEST_LIMIT).passed) return `killed by ${file}`;
    }
    for (const engine of engines) {
      const failed = browserTestFailed(engine, page);
      if (failed) return `killed in ${engine} by ${failed}`;
    }
    return 'survived';
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

const started = Date.now();
const outcome = main();
if (process.env.VELMORN_MUTATION_LOG && outcome !== 'not sampled') {
  fs.appendFileSync(process.env.VELMORN_MUTATION_LOG, `${JSON.stringify({ mutant: mutant ?? null,
    shown: (plan().shownOf || {})[mutant] ?? null, outcome, seconds: Math.round((Date.now() - started) / 1000) })}\n`);
}
process.exitCode = { survived: 0, 'not sampled': 3 }[outcome] ?? 1;
