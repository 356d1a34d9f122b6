// The StrykerJS plugins that keep a run to the seeded sample. The
// ignorer leaves only the sampled mutants' places: a node of a page script
// is ignored, with all it holds, when no sampled mutant stands in it. A
// place may hold other mutants than the sampled one (a comparison turned
// each of four ways): the reporter names those before the runs begin, in
// the plan (the JSON file VELMORN_MUTATION_PLAN names), and the runner
// passes over them. The plan also gives each mutant's file, so that the
// runner can start with the node tests that import it, and name it in
// its log.
// The sample is the JSON file that VELMORN_MUTATION_SAMPLE names.
import fs from 'node:fs';
import path from 'node:path';
import { PluginKind, declareValuePlugin } from '@stryker-mutator/api/plugin';
import { mutantKey, shown } from './sample.mjs';

let places = null; // file name -> [{ start, end }], lines from 1 as in the syntax tree

function sampledPlaces() {
  if (places) return places;
  places = new Map();
  for (const { fileName, location } of JSON.parse(fs.readFileSync(process.env.VELMORN_MUTATION_SAMPLE, 'utf8'))) {
    const place = { start: { line: location.start.line + 1, column: location.start.column },
      end: { line: location.end.line + 1, column: location.end.column } };
    if (!places.has(fileName)) places.set(fileName, []);
    places.get(fileName).push(place);
  }
  return places;
}

const before = (a, b) => a.line < b.line || (a.line === b.line && a.column <= b.column);
const holds = (outer, inner) => before(outer.start, inner.start) && before(inner.end, outer.end);

const ignorer = {
  shouldIgnore(path) {
    const { loc } = path.node;
    const file = path.hub && path.hub.file && path.hub.file.opts.filename;
    if (!loc || !file) return undefined;
    const name = [...sampledPlaces().keys()].find((sampled) => file.endsWith(sampled));
    const inFile = name ? sampledPlaces().get(name) : [];
    return inFile.some((place) => holds(loc, place)) ? undefined : 'not in the seeded sample';
  },
};

const reporter = {
  onMutationTestingPlanReady({ mutantPlans }) {
    const sampled = new Set(JSON.parse(fs.readFileSync(process.env.VELMORN_MUTATION_SAMPLE, 'utf8')).map(mutantKey));
    const mutants = mutantPlans.map(({ mutant }) => ({ ...mutant,
      fileName: path.relative(process.cwd(), path.resolve(mutant.fileName)) }));
    const notSampled = mutants.filter((mutant) => !sampled.has(mutantKey(mutant))).map((mutant) => mutant.id);
    const fileOf = Object.fromEntries(mutants.map((mutant) => [mutant.id, mutant.fileName]));
    const shownOf = Object.fromEntries(mutants.map((mutant) => [mutant.id, shown(mutant)]));
    fs.writeFileSync(process.env.VELMORN_MUTATION_PLAN, JSON.stringify({ notSampled, fileOf, shownOf }));
  },
};

export const strykerPlugins = [declareValuePlugin(PluginKind.Ignore, 'velmorn-sample', ignorer),
  declareValuePlugin(PluginKind.Reporter, 'velmorn-sample', reporter)];
