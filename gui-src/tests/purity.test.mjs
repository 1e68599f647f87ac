// Every operation of the page's modules, called with odd arguments, neither
// throws nor changes an argument. Only the rules that say they change their
// project (or, for keepClientFieldProblems, the rebuilt map) in place do so,
// and only that one argument.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { loadPage, pageGlobal } from './page.mjs';

const page = loadPage();
const MODULES = [
  'PluralLogic',
  'MaskLogic',
  'WebLinkLogic',
  'IsrcLogic',
  'SubstituteLogic',
  'CharsetNames',
  'HelpLogic',
  'VelnomarSpecRules',
  'PayLogic',
  'RunBarLogic',
];
// The argument each in-place rule changes.
const CHANGES_ARGUMENT = new Map([
  ['VelnomarSpecRules.applyAlbumGenres', 0],
  ['VelnomarSpecRules.addTextChannel', 0],
  ['VelnomarSpecRules.removeTextChannel', 0],
  ['VelnomarSpecRules.alignTextChannelLists', 0],
  ['VelnomarSpecRules.reconcileChannelOrders', 0],
  ['VelnomarSpecRules.fillTrackTextDown', 0],
  ['VelnomarSpecRules.setFileSystem', 0],
  ['VelnomarSpecRules.raiseSpecVersion', 0],
  ['VelnomarSpecRules.fillEmptyFromOtherArea', 0],
  ['VelnomarSpecRules.keepClientFieldProblems', 1],
]);

const MEGA = 'a\u2026 ISO 8859-1 #'.repeat(65536); // over a megabyte
const ODD = [
  undefined,
  null,
  NaN,
  0,
  -1,
  1.5,
  2 ** 53,
  Infinity,
  '',
  'x',
  'constructor',
  '__proto__',
  '#4500',
  true,
  [],
  [null],
  [undefined, NaN, -0],
  ['L', 'L', 'LFE', 'Zz'],
  {},
  Object.create(null),
  { a: { b: { c: [1, { d: null }] } } },
  JSON.parse('{"__proto__": {"x": 1}, "constructor": 5, "rows": 7, "paths": "p", "tracks": [null], "audio": {"tracks": [{"dffPath": 5}], "editMaster": {"path": 3, "tracks": "x"}}}'),
  [{ evidence: 5, unavailable: 'yes', levelDb: 'x' }, 'row', 3, [[]]],
  { rows: [null, {}], source: 'discPositions', evidence: 'silent', specSilence: 'yes' },
  { kind: 'multichannel', channels: null, tracks: [{ stereoChannels: { left: 7 } }], compression: {} },
  { year: '2024', month: -0, day: NaN, discWebLink: [], areas: [{ tracks: [{ webLink: {} }] }] },
  { status: 'probed', info: { channels: '2', sampleRate: '2822400', container: 'DSF' } },
  new Date(0),
  new Map([['a', 1]]),
];

function rng(seed) {
  let s = seed;
  return (n) => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s % n;
  };
}

function exportsOf(name) {
  const mod = pageGlobal(page, name);
  return Object.keys(mod)
    .filter((k) => typeof mod[k] === 'function')
    .map((k) => ({ name: `${name}.${k}`, fn: mod[k] }));
}

// Only objects can change; primitives (the megabyte text among them) are
// compared as they are.
const snapshot = (a) => (a !== null && typeof a === 'object' ? structuredClone(a) : a);

function callUnchanged(name, fn, given) {
  // An in-place rule gets copies, so that it cannot change the shared odd
  // values the other calls use.
  const changes = CHANGES_ARGUMENT.has(name) ? CHANGES_ARGUMENT.get(name) : -1;
  const args = changes >= 0 ? given.map(snapshot) : given;
  const before = args.map(snapshot);
  try {
    fn(...args);
  } catch (e) {
    assert.fail(`${name} threw ${e && e.stack} on ${describe(args)}`);
  }
  args.forEach((a, i) => {
    if (i === changes || (changes >= 0 && a === args[changes])) return;
    if (!isDeepStrictEqual(snapshot(a), before[i])) assert.fail(`${name} changed argument ${i} of ${describe(args)}`);
  });
}

function describe(args) {
  const one = (a) => {
    if (typeof a === 'string' && a.length > 40) return `<${a.length} characters>`;
    try {
      return JSON.stringify(a) ?? String(a);
    } catch (e) {
      return Object.prototype.toString.call(a);
    }
  };
  return args.map(one).join(', ');
}

for (const module of MODULES) {
  test(`${module}: odd arguments never throw and are never changed`, () => {
    const fns = exportsOf(module);
    assert.ok(fns.length > 0, `${module} publishes operations`);
    const pick = rng(module.length * 7919);
    for (const { name, fn } of fns) {
      for (const odd of ODD) callUnchanged(name, fn, [odd, odd, odd, odd, odd, odd]);
      for (let k = 0; k < 120; k++) {
        callUnchanged(name, fn, Array.from({ length: 6 }, () => ODD[pick(ODD.length)]));
      }
      callUnchanged(name, fn, [MEGA, MEGA, MEGA, MEGA, MEGA, MEGA]);
      for (let i = 0; i < 6; i++) {
        const args = [ODD[pick(ODD.length)], ODD[pick(ODD.length)], ODD[pick(ODD.length)], ODD[pick(ODD.length)], ODD[pick(ODD.length)], ODD[pick(ODD.length)]];
        args[i] = MEGA;
        callUnchanged(name, fn, args);
      }
    }
  });
}

test('applyAlbumGenres changes only the album genres of its project', () => {
  const R = pageGlobal(page, 'VelnomarSpecRules');
  const genres = [{ table: 1, index: 2 }];
  const project = { albumGenres: [{ table: 1, index: 9 }], discGenres: [{ table: 1, index: 3 }] };
  R.applyAlbumGenres(project, genres);
  assert.deepStrictEqual(structuredClone(project), { albumGenres: [{ table: 1, index: 2 }], discGenres: [{ table: 1, index: 3 }] });
  assert.deepStrictEqual(genres, [{ table: 1, index: 2 }]);
});
