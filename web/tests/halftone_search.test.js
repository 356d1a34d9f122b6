// The halftone search under node, on pictures small enough to follow: its
// score is the picture quality bench's, every move's predicted change is
// the change of the score worked out again from scratch, a result is a
// local minimum and never worse than its start, and the sets of looks it
// may not leave are kept. Also the portable arithmetic its numbers come
// from.
//
//   node --test web/tests/halftone_search.test.js
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as displayModel from '../page/display_model.js';
import * as search from '../page/halftone_search.js';
import * as prep from '../page/picture_preparation.js';
import * as tones from '../page/picture_tones.js';
import * as portable from '../page/portable_math.js';
import * as searchedTones from '../page/searched_tones.js';
import * as workerPool from '../page/worker_pool.js';
import { picture } from './fixtures.js';
import { inThreadWorker } from './in_thread_worker.js';

// The eight-tone looks at response 1, darkest first: 8 planes, 7, ... 2, clear.
const EIGHT = [0, 1 / 8, 2 / 8, 3 / 8, 4 / 8, 5 / 8, 6 / 8, 1];
const ONE = [0, 1];

// A little generator of its own, so that the pictures are the same on every run.
function randomOf(seed) {
  let state = seed;
  return () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
}

// A picture in linear light from a function of (x, y).
const pictureOf = (width, height, at) => Float64Array.from({ length: width * height }, (_, i) => at(i % width, Math.floor(i / width)));

// The examples: a ramp with a dark spot in eight tones, noise in one
// plane, each from the error diffusion's looks or from random ones.
function examples() {
  const random = randomOf(11);
  const ramp = pictureOf(7, 5, (x, y) => (x === 2 && y === 2 ? 0.02 : (x + 0.5) / 7));
  const noise = pictureOf(8, 5, () => random());
  return [
    { name: 'ramp, eight tones, from the diffusion', width: 7, height: 5, values: ramp, lights: EIGHT,
      start: tones.chooseLooks(ramp, 7, 5, EIGHT, 'sierra-lite') },
    { name: 'ramp, eight tones, from random looks', width: 7, height: 5, values: ramp, lights: EIGHT,
      start: Uint8Array.from({ length: 35 }, () => Math.floor(random() * 8)) },
    { name: 'noise, one plane, from the diffusion', width: 8, height: 5, values: noise, lights: ONE,
      start: tones.chooseLooks(noise, 8, 5, ONE, 'sierra-lite') },
    { name: 'a column, one plane, all black', width: 1, height: 6, values: pictureOf(1, 6, () => 0.3), lights: ONE,
      start: new Uint8Array(6) },
  ];
}

// Every single move of a set of looks, by the moves' definition, each
// once: each pixel to each other look; each pair of 4-neighbours of
// different looks swapped; each pixel a look lighter with a 4-neighbour a
// look darker (which, for two looks a level apart, is their swap).
function everyMove(looks, width, height, lightCount) {
  const moves = [];
  const neighbourPairs = [];
  for (let i = 0; i < looks.length; ++i) {
    const x = i % width;
    if (x + 1 < width) neighbourPairs.push([i, i + 1]);
    if (i + width < looks.length) neighbourPairs.push([i, i + width]);
    for (let look = 0; look < lightCount; ++look) if (look !== looks[i]) moves.push([[i, looks[i], look]]);
  }
  for (const [a, b] of neighbourPairs) {
    if (looks[a] !== looks[b]) moves.push([[a, looks[a], looks[b]], [b, looks[b], looks[a]]]);
    for (const [p, n] of [[a, b], [b, a]])
      if (looks[p] + 1 < lightCount && looks[n] > 0) moves.push([[p, looks[p], looks[p] + 1], [n, looks[n], looks[n] - 1]]);
  }
  return [...new Map(moves.map((changes) => [keyOf(changes), changes])).values()];
}

const keyOf = (changes) => JSON.stringify([...changes].sort((a, b) => a[0] - b[0]));

function after(looks, changes) {
  const changed = Uint8Array.from(looks);
  for (const [pixel, , to] of changes) changed[pixel] = to;
  return changed;
}

// ------------------------------------------------------------ the score

test('the score is the bench\'s: blurred by a Gaussian of sigma 1, in L*, as the RMS of the difference', () => {
  // Flat pictures stay flat: L* 76.069 against 49.496.
  const flat = (value) => new Float64Array(12).fill(value);
  const score = (shown, wanted, width, height) => {
    const lights = [...new Set(shown)].sort((a, b) => a - b);
    return search.halftoneError(wanted, width, height, lights, shown.map((v) => lights.indexOf(v))).score;
  };
  assert.ok(Math.abs(score(flat(0.5), flat(0.18), 4, 3) - 26.573) < 1e-3);
  assert.equal(score(flat(0.5), flat(0.5), 4, 3), 0);
  // A pixel of white in the middle of 13 x 13 black spreads as the bench's
  // blur spreads it: 0.15924 in the middle, 0.09658 beside it, 0.05858 on
  // the diagonal, nothing 4 pixels away; a step from black to white
  // leaves 0.42954 at the edge.
  const dot = new Uint8Array(169);
  dot[84] = 1;
  const { shown } = search.startSearch(new Float64Array(169), 13, 13, ONE, dot);
  for (const [i, value] of [[84, 0.15924], [85, 0.09658], [98, 0.05858], [88, 0]])
    assert.ok(Math.abs(shown[i] - value) < 5e-6, `pixel ${i}: ${shown[i]}`);
  const step = search.startSearch(new Float64Array(6), 6, 1, ONE, Uint8Array.from([0, 1, 1, 1, 1, 1]));
  assert.ok(Math.abs(step.shown[0] - 0.42954) < 5e-6);
  // Half black, half white in checks matches linear 0.5 far better than
  // the encoded middle gray, 0.216.
  const board = Uint8Array.from({ length: 64 }, (_, i) => (i + Math.floor(i / 8)) % 2);
  const against = (value) => search.halftoneError(new Float64Array(64).fill(value), 8, 8, ONE, board).score;
  assert.ok(against(0.5) < 3 && against(0.5) < against(0.21586) / 5);
});

test('the search\'s L* is a table within 0.0001 of the true L*', () => {
  let worst = 0;
  for (let i = 0; i <= 100000; ++i) {
    const y = i / 100000;
    worst = Math.max(worst, Math.abs(search.tableLightness(y) - displayModel.lightness(y)));
  }
  assert.ok(worst < 1e-4, `${worst}`);
  // 116 x 0.18^(1/3) - 16 and 903.3 Y below (6/29)^3.
  assert.ok(Math.abs(search.tableLightness(0.18) - 49.496) < 1e-3);
  assert.ok(Math.abs(search.tableLightness(0.001) - 0.9033) < 1e-4);
  assert.equal(search.tableLightness(1), 100);
});

// ------------------------------------------------------------- the moves

test('every single move is offered once, and its predicted change is the score worked out again', () => {
  for (const { name, width, height, values, lights, start } of examples()) {
    const state = search.startSearch(values, width, height, lights, start);
    const before = search.halftoneError(values, width, height, lights, start).sum;
    const offered = new Map();
    for (let i = 0; i < start.length; ++i)
      for (const move of search.movesAt(state, i)) {
        const key = keyOf(move.changes);
        assert.ok(!offered.has(key), `${name}: ${key} offered twice`);
        offered.set(key, move);
      }
    const wanted = everyMove(start, width, height, lights.length).map(keyOf).sort();
    assert.deepEqual([...offered.keys()].sort(), wanted, name);
    for (const move of offered.values()) {
      const actual = search.halftoneError(values, width, height, lights, after(start, move.changes)).sum - before;
      assert.ok(Math.abs(move.change - actual) < 1e-9 * Math.max(1, before), `${name}: ${keyOf(move.changes)} ${move.change} ${actual}`);
    }
  }
});

test('after moves are made, the state\'s error is still the error worked out from scratch', () => {
  for (const { name, width, height, values, lights, start } of examples()) {
    const state = search.startSearch(values, width, height, lights, start);
    const random = randomOf(5);
    for (let n = 0; n < 40; ++n) {
      const moves = search.movesAt(state, Math.floor(random() * start.length));
      if (moves.length > 0) search.applyMove(state, moves[Math.floor(random() * moves.length)]);
    }
    const kept = state.difference.reduce((sum, d) => sum + d * d, 0);
    const fresh = search.halftoneError(values, width, height, lights, state.looks).sum;
    assert.ok(Math.abs(kept - fresh) < 1e-9 * Math.max(1, fresh), `${name}: ${kept} against ${fresh}`);
  }
});

// ------------------------------------------------------------ the search

test('a search ends in a local minimum, never worse than its start', () => {
  // Beside the small examples, one large enough that a move far from the
  // last one made is missed if the search does not look there again.
  const random = randomOf(3);
  const wide = pictureOf(24, 14, (x, y) => ((x * y) % 7) / 7);
  const larger = { name: 'products, eight tones, from random looks', width: 24, height: 14, values: wide, lights: EIGHT,
    start: Uint8Array.from({ length: 24 * 14 }, () => Math.floor(random() * 8)) };
  for (const { name, width, height, values, lights, start } of [...examples(), larger]) {
    const found = search.searchHalftone(values, width, height, lights, start);
    assert.ok(found.after.sum <= found.before.sum, name);
    assert.equal(found.after.sum, search.halftoneError(values, width, height, lights, found.looks).sum, name);
    for (const changes of everyMove(found.looks, width, height, lights.length)) {
      const moved = search.halftoneError(values, width, height, lights, after(found.looks, changes)).sum;
      assert.ok(moved >= found.after.sum - 1e-8, `${name}: ${keyOf(changes)} lowers ${found.after.sum} to ${moved}`);
    }
  }
  // Gray 0.3 from all black in one plane: the search lightens it, as
  // far as six pixels in a column can.
  const column = examples()[3];
  const found = search.searchHalftone(column.values, 1, 6, ONE, column.start);
  assert.ok(found.after.score < found.before.score / 2);
  // A picture that is one of the looks already is left as it is.
  const half = new Float64Array(20).fill(0.5);
  const exact = search.searchHalftone(half, 5, 4, EIGHT, new Uint8Array(20).fill(4));
  assert.deepEqual([...exact.looks], new Array(20).fill(4));
  assert.equal(exact.moves, 0);
});

test('the search never leaves the sets of looks it is allowed', () => {
  // Flat 0.5, one of the looks, but for a black pixel and a clear one, as
  // the prepare step forces them: free, the search takes both away (and
  // spreads the difference around them); held to keep a black and a
  // clear pixel, it keeps one of each, wherever it puts them, and still
  // gains.
  const width = 12;
  const height = 8;
  const values = new Float64Array(width * height).fill(0.5);
  const start = new Uint8Array(width * height).fill(4);
  start[0] = 0;
  start[width * height - 1] = 7;
  const free = search.searchHalftone(values, width, height, EIGHT, start);
  assert.ok(!free.looks.includes(0) && !free.looks.includes(7));
  const kept = search.searchHalftone(values, width, height, EIGHT, start, (counts) => counts[0] > 0 && counts[7] > 0);
  assert.equal(kept.looks.filter((look) => look === 0).length, 1);
  assert.equal(kept.looks.filter((look) => look === 7).length, 1);
  assert.ok(kept.after.sum < kept.before.sum);
  // Two looks only, of neighbouring levels: no third look ever comes in.
  const two = search.searchHalftone(new Float64Array(24).fill(0.3), 6, 4, EIGHT,
    Uint8Array.from({ length: 24 }, (_, i) => 2 + (i % 2)), (counts) => counts.filter((c) => c > 0).length <= 2);
  assert.deepEqual([...new Set(two.looks)].sort(), [2, 3]);
});

test('a searched picture in the prepare step scores better than the diffusion it starts from', () => {
  const width = 40;
  const height = 24;
  const values = pictureOf(width, height, (x, y) => (0.5 + 0.5 * Math.sin(x / 4) * Math.cos(y / 5)) ** 2);
  const eightScore = (dither) => {
    const looks = tones.eightToneLooks(values, width, height, dither).map((planes) => EIGHT.indexOf(1 - planes / 8));
    return search.halftoneError(values, width, height, EIGHT, looks).score;
  };
  const oneScore = (dither) => {
    const looks = tones.onePlaneLooks(values, width, height, 188, dither).map((black) => 1 - black);
    return search.halftoneError(values, width, height, ONE, looks).score;
  };
  for (const [name, score] of [['eight tones', eightScore], ['one plane', oneScore]])
    assert.ok(score('search') < 0.9 * score('sierra-lite'), `${name}: ${score('search')} against ${score('sierra-lite')}`);
});

test('in the page\'s Workers, with one or three of them, the search gives the prepare step\'s own bytes', async () => {
  const source = picture(90, 60, (x, y) => [(x * 5) % 256, (y * 9) % 256, ((x + y) * 3) % 256]);
  const placed = prep.place(source, {});
  const settingsList = [{ eightToneDither: 'search' }, { tones: 'one', dither: 'search', threshold: 150 },
    { eightToneDither: 'search', response: 2.2 }];
  const wanted = settingsList.map((settings) => prep.toneBitmap(placed, settings));
  for (const workers of [1, 3]) {
    workerPool.setPagePool(new workerPool.WorkerPool({ size: workers, startWorker: inThreadWorker }));
    try {
      const found = await Promise.all(settingsList.map((settings) => searchedTones.searchTones(placed, settings)));
      found.forEach((result, i) => {
        const label = `${workers} Workers, ${JSON.stringify(settingsList[i])}`;
        assert.deepEqual(result.bmp, wanted[i].bmp, label);
        assert.deepEqual([...result.planes], [...wanted[i].planes], label);
        assert.equal(result.planeCount, wanted[i].planeCount, label);
      });
      assert.equal(placed.rgb.length, placed.width * placed.height * 3, 'the placed picture stays the caller\'s');
    } finally {
      workerPool.setPagePool(null);
    }
  }
  // What the page shows until then: the diffusion the search starts from.
  const start = searchedTones.searchStart({ tones: 'one', dither: 'search', threshold: 150 });
  assert.deepEqual(start, { tones: 'one', dither: 'sierra-lite', threshold: 150 });
  assert.deepEqual(searchedTones.searchStart({ eightToneDither: 'ordered' }), { eightToneDither: 'ordered' });
  assert.ok(searchedTones.searches({ eightToneDither: 'search' }) && !searchedTones.searches({ tones: 'one', eightToneDither: 'search' }));
});

// ------------------------------------------------- portable arithmetic

test('portable powers, logarithms and cube roots are the true values to a few units of the last place', () => {
  const close = (a, b, label) => assert.ok(Math.abs(a - b) <= 1e-14 * Math.max(1, Math.abs(b)), `${label}: ${a} against ${b}`);
  close(portable.naturalLog(2), 0.6931471805599453, 'ln 2');
  close(portable.naturalLog(10), 2.302585092994046, 'ln 10');
  close(portable.naturalLog(1e-5), -11.512925464970229, 'ln 1e-5');
  assert.equal(portable.naturalLog(1), 0);
  close(portable.naturalExp(1), 2.718281828459045, 'e');
  close(portable.naturalExp(-3.5), 0.0301973834223185, 'e^-3.5');
  close(portable.power(0.5, 2.4), 0.18946457081379978, '0.5^2.4');
  close(portable.power(0.75, 2.2), 0.5310492251033824, '0.75^2.2');
  close(portable.power(0.18, 1 / 2.4), 0.4894370895738783, '0.18^(1/2.4)');
  for (const x of [0, 0.3, 1, 7]) {
    assert.equal(portable.power(x, 1), x);
    assert.equal(portable.power(x, 0), 1);
  }
  assert.equal(portable.power(0, 2.4), 0);
  for (const [y, root] of [[0.125, 0.5], [27, 3], [1, 1], [0, 0], [0.001, 0.1], [0.18, 0.5646216173286169]]) close(portable.cubeRoot(y), root, `cbrt ${y}`);
  assert.equal(portable.cubeRoot(0), 0, 'the cube root of 0 is 0 itself, not a tiny number');
});
