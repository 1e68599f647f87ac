// Window state: the resets of New, Load and Clear all, the wizard's reach and
// the list fit; areas and the disc type; the per-track data and position keys
// that travel with their files.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eq, loadPage, local, pageGlobal } from './page.mjs';

const R = pageGlobal(loadPage(), 'VelnomarSpecRules');

// Every state field the resets answer for, with its value after a reset.
const RESET_VALUES = {
  stashedAreas: { stereo: null, multichannel: null },
  tagImportOn: false,
  tagImportStatus: null,
  tagImportFlash: false,
  probes: {},
  fieldProblems: {},
  banner: null,
  bannerKind: null,
  selChannel: 0,
  webLinksCameWith: [],
  listFitKey: null,
  projectPath: '',
  outPath: null,
  outExists: false,
  outFormat: 'iso2048',
  outDir: null,
  outName: null,
  outByHand: false,
  reviewProblems: [],
  reviewSummary: null,
  reviewPlacement: null,
  reviewPlacementFailure: null,
  reviewChannelWarnings: [],
  reviewChange: null,
  reviewChecked: false,
  reviewChecking: false,
  reviewOkTimer: null,
  build: null,
  rawPause: {},
  rawMarks: {},
  tracksAreaTab: 0,
  firstTrackNumberDraft: {},
  genreBlankRows: {},
  ch: { pending: null, wholeRun: null, plans: {}, roles: {}, byPerson: {}, moved: {}, refused: {}, whole: {}, open: {}, sound: {}, stamps: {}, stale: {}, loaded: {}, kept: {}, chosen: {} },
};

test('all resets at once leave nothing of the previous project', () => {
  const previous = {
    stashedAreas: { stereo: { kind: 'stereo' }, multichannel: null },
    tagImportOn: true,
    tagImportStatus: { filled: 3, skippedCap: 0 },
    tagImportFlash: true,
    probes: { '/a.dff': { status: 'probed' } },
    fieldProblems: { 'pause.0.0': ['x'] },
    banner: 'Old',
    bannerKind: 'warn',
    selChannel: 3,
    webLinksCameWith: ['http://old'],
    listFitKey: '2:1/1/1',
    projectPath: '/old/project.json',
    outPath: '/old.iso',
    outExists: true,
    outFormat: 'dat2064',
    outDir: '/old',
    outName: 'old.iso',
    outByHand: true,
    reviewProblems: [{ kind: 'InvalidDate' }],
    reviewSummary: { checked: ['x'], filled: [] },
    reviewPlacement: [null],
    reviewPlacementFailure: new Error('gone'),
    reviewChannelWarnings: ['warning - track 1, channel 2: ...'],
    reviewChange: { files: ['/a.dff'] },
    reviewChecked: true,
    reviewChecking: true,
    reviewOkTimer: 17,
    build: { running: false, ok: true },
    rawPause: { 'pause.0.0': '1:x' },
    rawMarks: { 'indexMark.0.0.0': 'x' },
    tracksAreaTab: 1,
    firstTrackNumberDraft: { 0: '5' },
    genreBlankRows: { albumGenre: 1 },
    ch: { pending: '/a.dff', wholeRun: { path: '/a.dff' }, plans: { '/a.dff': {} }, roles: {}, byPerson: {}, moved: {}, refused: {}, whole: {}, open: {}, sound: {}, stamps: { '/a.dff': '1:2.000000003:4:5' }, stale: { '/a.dff': true, '/b.dff': { dropped: true, channels: 5 } } },
    // Kept across projects.
    tagImportBusy: true,
    langOptions: [{ id: 'en' }],
    advancedOpen: true,
    reviewCheckSeq: 12,
  };
  assert.deepEqual(Object.keys(RESET_VALUES).filter((k) => !(k in previous)), [], 'the fixture fills every field');
  const state = structuredClone(previous);
  Object.assign(
    state,
    local(R.clearedOnNewProject()),
    local(R.clearedReviewState()),
    local(R.clearedProjectTypingState()),
    local(R.clearedChannelState())
  );
  for (const [field, value] of Object.entries(RESET_VALUES)) assert.deepEqual(state[field], value, field);
  for (const field of ['tagImportBusy', 'langOptions', 'advancedOpen', 'reviewCheckSeq']) {
    assert.deepEqual(state[field], previous[field], `${field} is kept`);
  }
  // Each reset hands out new records: a page that fills one fills no other.
  assert.notEqual(R.clearedOnNewProject().probes, R.clearedOnNewProject().probes);
  const kept = local(R.keptAcrossProjects());
  assert.deepEqual(Object.keys(kept), ['tagImportBusy', 'langOptions', 'advancedOpen']);
  assert.equal(kept.tagImportBusy, 'an import in flight clears its own flag when it ends; clearing it would not cancel the import');
  assert.equal(kept.langOptions, "the engine's list of languages, read once when the window starts; the same for every project");
  assert.equal(kept.advancedOpen, 'how the person keeps the Advanced block (Metadata step, full view); a view, not a fact about the project');
  for (const field of Object.keys(kept)) assert.ok(!(field in RESET_VALUES), `${field} is in no reset`);
});

test("the wizard's reach, the list fit and the title width", () => {
  eq(R.wizardOnOpen('load', 5), { screen: 1, maxScreen: 5 });
  eq(R.wizardOnOpen('load', 4.7), { screen: 1, maxScreen: 4 });
  eq(R.wizardOnOpen('new', 5), { screen: 1, maxScreen: 1 });
  eq(R.wizardOnOpen('load', 'five'), { screen: 1, maxScreen: 1 });
  eq(R.wizardOnOpen('load', 0), { screen: 1, maxScreen: 1 });
  for (const [reach, visit, after] of [[4, 2, 4], [2, 3, 3], [3, NaN, 3], [undefined, 2, 2], ['x', 'y', 1]]) {
    assert.equal(R.maxScreenAfterVisit(reach, visit), after, `${reach} then ${visit}`);
  }
  const pair = (full, shown) => ({ full, shown });
  assert.equal(R.listShortfall([pair(1196, 995), pair(300, 400)]), 201);
  assert.equal(R.listShortfall([pair(10.2, 10)]), 1);
  assert.equal(R.listShortfall([pair(300, 400)]), 0);
  assert.equal(R.listShortfall([pair('x', 1), pair(5, null)]), 0);

  const files = (n) => Array.from({ length: n }, (_, i) => ({ dffPath: `/m/${i}.dff` }));
  const project = { areas: [{ audio: { tracks: files(9) }, tracks: files(9) }] };
  const probes = { '/m/0.dff': { status: 'probed' }, '/m/1.dff': { status: 'red' }, '/m/2.dff': { status: 'probed' }, '/m/3.dff': { status: 'red' }, '/m/4.dff': { status: 'pending' } };
  assert.equal(R.listFitKey(2, project, probes), '2:9/9/4');
  assert.equal(R.listFitKey(3, project, probes), null);
  assert.equal(R.listFitKey(4, { areas: [{ audio: { tracks: files(2) }, tracks: [] }, {}] }, {}), '4:2/0/0,0/0/0');
  assert.equal(R.titleFieldWidth([120.2, 80, 'x'], 14), 135);
  assert.equal(R.titleFieldWidth([50], -3), 50);
  assert.equal(R.titleFieldWidth([], 10), null);
});

test('disc type and the area stash: no area in two places', () => {
  const stereo = { kind: 'stereo', audio: { tracks: [{ dffPath: '/s.dff' }] } };
  const mch = { kind: 'multichannel', audio: { tracks: [{ dffPath: '/m.dff' }] } };
  assert.equal(R.discTypeFromAreas([stereo, mch]), 'hybrid');
  assert.equal(R.discTypeFromAreas([mch]), 'mch');
  assert.equal(R.discTypeFromAreas([stereo, { kind: 'stereo' }]), 'stereo');
  assert.equal(R.discTypeFromAreas([]), 'stereo');

  // Hybrid, then stereo, then hybrid, then stereo again: the same objects.
  let areas = [stereo, mch];
  let stash = { stereo: null, multichannel: null };
  for (const type of ['stereo', 'hybrid', 'stereo', 'mch', 'hybrid']) {
    const plan = R.planAreasForDiscType(areas, stash, type);
    assert.equal(plan.stereo, stereo, type);
    assert.equal(plan.mch, mch, type);
    areas = plan.order.map((kind) => (kind === 'stereo' ? plan.stereo : plan.mch));
    stash = plan.stash;
    const placed = [...areas, stash.stereo, stash.multichannel].filter((a) => a !== null);
    assert.equal(placed.length, 2, `${type}: each area once`);
    assert.equal(new Set(placed).size, 2, `${type}: each area once`);
  }
  eq(areas.map((a) => a.kind), ['stereo', 'multichannel']);
  const fresh = R.planAreasForDiscType([], null, 'mch');
  eq(fresh, { order: ['multichannel'], stereo: null, mch: null, stash: { stereo: null, multichannel: null } });

  assert.equal(R.tracksAreaTab([stereo], 1), 0);
  assert.equal(R.tracksAreaTab([stereo, mch], 1), 1);
  assert.equal(R.tracksAreaTab([stereo, mch], 1.5), 0);
  const problems = { 'trackText.0.1.3.title': ['x'], 'pause.0.0': ['y'], 'isrc.0.2': [] };
  assert.equal(R.areaHasTrackProblem(problems, 1), true);
  assert.equal(R.areaHasTrackProblem(problems, 0), false, 'empty lists and pauses mark no tab');
  assert.equal(R.areaHasTrackProblem({ 'trackGenre.0.4': ['z'] }, 0), true);
});

test('filling empty fields from the other area never replaces anything', () => {
  const text = (title, more = {}) => ({ ...local(R.emptyTrackTextFields()), title, ...more });
  const genre = { table: 1, index: 7 };
  const mark = { minutes: 0, seconds: 30, frames: 0 };
  const project = {
    areas: [
      {
        tracks: [{ pauseBefore: 0 }, { pauseBefore: 0, webLink: '  ' }],
        trackText: [{ tracks: [text(''), text('Own')] }],
        isrcGenre: [],
      },
      {
        tracks: [
          { pauseBefore: 150, webLink: 'http://one', indexes: [mark, null] },
          { pauseBefore: 75, webLink: 'http://two' },
          { pauseBefore: 1 },
        ],
        trackText: [{ tracks: [text('One', { composer: 'C' }), text('Two')] }, { tracks: [text('Uno')] }],
        isrcGenre: [{ isrc: 'USABC2400001', genre }, { isrc: 'USABC2400002', genre: null }],
      },
    ],
  };
  assert.equal(R.fillEmptyFromOtherArea(project, 0), 6);
  const [target, source] = project.areas;
  eq(target.trackText[0].tracks.map((t) => [t.title, t.composer]), [['One', 'C'], ['Own', '']]);
  eq(target.isrcGenre, [{ isrc: '', genre }], 'the genre, never the ISRC');
  assert.notEqual(target.isrcGenre[0].genre, source.isrcGenre[0].genre, 'a copy of the genre');
  eq(target.tracks.map((t) => t.webLink), ['http://one', 'http://two']);
  eq(target.tracks[0].indexes, [mark]);
  eq(target.tracks.map((t) => t.pauseBefore), [0, 0], 'pauses are never filled');
  assert.equal(target.trackText.length, 1, 'a language the target lacks is not added');
  assert.equal(R.fillEmptyFromOtherArea(project, 0), 0, 'a second fill finds nothing empty');
  assert.equal(R.fillEmptyFromOtherArea({ areas: [{ tracks: [] }] }, 0), 0, 'no other area');
  assert.equal(R.fillEmptyFromOtherArea(project, 5), 0, 'no such area');

  const cleared = R.clearedTrackText(project.areas[1].trackText, R.emptyTrackTextFields);
  eq(cleared.map((l) => l.tracks.length), [2, 1]);
  eq(cleared[1].tracks[0], local(R.emptyTrackTextFields()));
  assert.equal(project.areas[1].trackText[1].tracks[0].title, 'Uno', 'a new list');
  eq(R.expandedTracksAfterCounts({ '0.1': true, '0.2': true, '1.0': true, '1.1': false, 'trkphon.0.0': true, x: true }, [2, 1]), { '0.1': true, '1.0': true });
});

const PATHS = ['/m/A.dff', '/m/B.dff', '/m/C.dff'];

// An area of three files, each track's data naming its file.
function area(paths) {
  const name = (p) => (p === '' ? '-' : p.slice(3, 4));
  return {
    tracks: paths.map((p) => ({ start: { minutes: 0, seconds: 0, frames: 0 }, pauseBefore: p.length, webLink: `http://${name(p)}`, indexes: [{ minutes: 1, seconds: 0, frames: 0 }] })),
    trackText: [
      { tracks: paths.map((p) => ({ title: name(p) })) },
      { tracks: paths.map((p) => ({ title: name(p).toLowerCase() })), extra: 'kept' },
    ],
    isrcGenre: paths.map((p) => ({ isrc: `XX${name(p)}`, genre: null })),
  };
}

test('reordering carries every list and every position key with its file', () => {
  const before = area(PATHS);
  const after = ['/m/C.dff', '/m/A.dff', '/m/B.dff'];
  const carried = R.carryTrackDataByPath(PATHS, after, before, R.emptyTrackTextFields);
  eq(carried.trackText.map((l) => l.tracks.map((t) => t.title)), [['C', 'A', 'B'], ['c', 'a', 'b']]);
  eq(carried.isrcGenre.map((g) => g.isrc), ['XXC', 'XXA', 'XXB']);
  eq(carried.tracks.map((t) => t.webLink), ['http://C', 'http://A', 'http://B']);
  assert.equal(carried.tracks[0], before.tracks[2], 'moved as it is');
  assert.equal(carried.trackText[1].extra, 'kept');
  eq(area(PATHS), before, 'the area itself is untouched');

  const map = { 'pause.0.2': ['on C'], 'trackText.1.0.0.title': ['on A'], '0.1': true, 'indexMark.0.2.3': 'x', 'pause.1.2': ['other area'], 'firstTrackNumber.0': ['area'], date: ['no place'] };
  eq(R.carryWindowKeysForFiles(map, 0, PATHS, after), {
    'pause.0.0': ['on C'],
    'trackText.1.0.1.title': ['on A'],
    '0.2': true,
    'indexMark.0.0.3': 'x',
    'pause.1.2': ['other area'],
    'firstTrackNumber.0': ['area'],
    date: ['no place'],
  });
});

test('a repeated path: the first takes the data, a repeat gets its own copy', () => {
  // A, A, B becomes B, A: the first A goes to place 1, the second A's data
  // and keys are dropped.
  const prev = ['/m/A.dff', '/m/A.dff', '/m/B.dff'];
  const before = area(prev);
  before.trackText[0].tracks[1].title = 'second A';
  const carried = R.carryTrackDataByPath(prev, ['/m/B.dff', '/m/A.dff'], before, R.emptyTrackTextFields);
  eq(carried.trackText[0].tracks.map((t) => t.title), ['B', 'A']);
  assert.equal(carried.tracks[1], before.tracks[0]);
  const keys = { 'pause.0.0': ['first A'], 'pause.0.1': ['second A'], 'isrc.0.2': ['B'], '0.1': true };
  eq(R.carryWindowKeysForFiles(keys, 0, prev, ['/m/B.dff', '/m/A.dff']), { 'pause.0.1': ['first A'], 'isrc.0.0': ['B'] });

  // A list carried onto itself: each listing of a repeated path keeps its own
  // entries (the second's title, and its channel map).
  before.tracks[1].channelMap = [2, 1, 3, 4, 5, 6];
  const same = R.carryTrackDataByPath(prev, prev, before, R.emptyTrackTextFields);
  eq(same.trackText[0].tracks.map((t) => t.title), ['A', 'second A', 'B']);
  assert.deepEqual([same.tracks[0], same.tracks[1], same.tracks[2]], before.tracks.slice(0, 3));
  assert.equal(same.tracks[1], before.tracks[1], 'the second listing keeps its own record');

  // A path that now stands twice: equal data at both places, separate
  // objects, so that typing into one row leaves the other.
  const twice = R.carryTrackDataByPath(PATHS, ['/m/A.dff', '/m/B.dff', '/m/A.dff'], area(PATHS), R.emptyTrackTextFields);
  for (const [name, l] of [['tracks', twice.tracks], ['isrcGenre', twice.isrcGenre], ['trackText', twice.trackText[0].tracks]]) {
    assert.deepEqual(local(l[2]), local(l[0]), `${name}: equal`);
    assert.notEqual(l[2], l[0], `${name}: separate`);
  }
  twice.trackText[0].tracks[2].title = 'Edited';
  twice.tracks[2].indexes[0].seconds = 9;
  twice.isrcGenre[2].isrc = 'YY';
  assert.equal(twice.trackText[0].tracks[0].title, 'A');
  assert.equal(twice.tracks[0].indexes[0].seconds, 0);
  assert.equal(twice.isrcGenre[0].isrc, 'XXA');
  eq(R.carryWindowKeysForFiles({ 'pause.0.0': ['A'] }, 0, PATHS, ['/m/A.dff', '/m/B.dff', '/m/A.dff']), { 'pause.0.0': ['A'], 'pause.0.2': ['A'] });

  // A new file, an empty path, and a path that is unusual text.
  const odd = ['constructor', '__proto__', 'a#b.dff'];
  const fresh = R.carryTrackDataByPath(odd, ['new.dff', '', '__proto__', 'constructor'], area(odd), R.emptyTrackTextFields);
  eq(fresh.tracks[0], { start: { minutes: 0, seconds: 0, frames: 0 }, pauseBefore: 0, webLink: null });
  eq(fresh.isrcGenre[1], { isrc: '', genre: null });
  eq(fresh.trackText[0].tracks[0], local(R.emptyTrackTextFields()));
  eq(fresh.tracks.slice(2).map((t) => t.pauseBefore), [9, 11]);
});

// An area whose every row's data names the row: file letter and place.
function rowArea(paths) {
  const name = (p, i) => `${p.slice(3, 4)}${i}`;
  return {
    tracks: paths.map((p, i) => ({ start: { minutes: 0, seconds: 0, frames: 0 }, pauseBefore: i, webLink: null, indexes: [{ minutes: i, seconds: 0, frames: 0 }], channelMap: [i + 1] })),
    trackText: [{ tracks: paths.map((p, i) => ({ title: name(p, i) })) }, { tracks: paths.map((p, i) => ({ title: name(p, i).toLowerCase() })) }],
    isrcGenre: paths.map((p, i) => ({ isrc: `XX${name(p, i)}`, genre: { code: i } })),
  };
}

// What each row of an area carries, read back as the row's name.
const rowsCarried = (c) => ({
  titles: c.trackText.map((l) => l.tracks.map((t) => t.title)),
  isrc: c.isrcGenre.map((g) => g.isrc),
  genre: c.isrcGenre.map((g) => g.genre.code),
  pause: c.tracks.map((t) => t.pauseBefore),
  marks: c.tracks.map((t) => t.indexes[0].minutes),
  maps: c.tracks.map((t) => t.channelMap[0]),
});

test('a row the person removes or moves takes its own data, its keys and its opened maps, whatever its file', () => {
  const [A, B] = ['/m/A.dff', '/m/B.dff'];
  const cases = [
    // the listing, the rows the person leaves (the old place of each new
    // row), and the names the rows then carry
    { name: 'a file listed twice, the first listing removed', paths: [A, A], rows: [1], names: ['A1'] },
    { name: 'a file listed twice, the second moved up', paths: [A, A], rows: [1, 0], names: ['A1', 'A0'] },
    { name: 'a row moved down past a row of another file', paths: [A, B, A], rows: [0, 2, 1], names: ['A0', 'A2', 'B1'] },
    { name: 'a row of another file moved up between two listings', paths: [A, A, B], rows: [0, 2, 1], names: ['A0', 'B2', 'A1'] },
    { name: 'three listings, the middle removed', paths: [A, A, A], rows: [0, 2], names: ['A0', 'A2'] },
    { name: 'three listings, the last moved up', paths: [A, A, A], rows: [0, 2, 1], names: ['A0', 'A2', 'A1'] },
  ];
  for (const c of cases) {
    const before = rowArea(c.paths);
    const carried = R.carryTrackDataByRows(c.rows, before, R.emptyTrackTextFields);
    const at = c.names.map((n) => Number(n.slice(1)));
    eq(
      rowsCarried(carried),
      { titles: [c.names, c.names.map((n) => n.toLowerCase())], isrc: c.names.map((n) => `XX${n}`), genre: at, pause: at, marks: at, maps: at.map((i) => i + 1) },
      c.name
    );
    at.forEach((i, j) => assert.equal(carried.tracks[j], before.tracks[i], `${c.name}: row ${j} is the record it was`));

    // The page's memory of each row goes with the row: a field's problem, a
    // half-typed pause, an unfolded row, a text of the second language; the
    // other area's rows and the keys of no place stay.
    const keys = {};
    c.paths.forEach((_, i) => Object.assign(keys, { [`pause.0.${i}`]: [`r${i}`], [`0.${i}`]: true, [`trackText.1.0.${i}.title`]: [`t${i}`], [`indexMark.0.${i}.1`]: `m${i}` }));
    Object.assign(keys, { 'pause.1.0': ['other area'], date: ['no place'] });
    const want = { 'pause.1.0': ['other area'], date: ['no place'] };
    at.forEach((i, j) => Object.assign(want, { [`pause.0.${j}`]: [`r${i}`], [`0.${j}`]: true, [`trackText.1.0.${j}.title`]: [`t${i}`], [`indexMark.0.${j}.1`]: `m${i}` }));
    eq(R.carryWindowKeysForRows(keys, 0, c.rows), want, c.name);

    // The channel editor's record of the maps each track was opened with.
    const loaded = { [A]: { count: 6, tracks: c.paths.flatMap((p, i) => (p === A ? [{ track: i, map: [i + 1], byArea: false }] : [])) } };
    const followed = R.carryLoadedMapsByRows(loaded, c.rows);
    eq(
      followed[A].tracks.map((e) => [e.track, e.map[0]]),
      at.flatMap((i, j) => (c.paths[i] === A ? [[j, i + 1]] : [])),
      `${c.name}: each opened map on its row, in row order`
    );
    assert.equal(followed[A].count, 6);
  }

  // Only the listings' own rows: a file whose opened maps all left loses its
  // record, unless the area's map came with it; a place that names no row
  // gives new entries.
  const loaded = { [A]: { count: 6, tracks: [{ track: 0, map: [1], byArea: false }] }, [B]: { count: 6, tracks: [{ track: 0, map: [2], byArea: true }], areaMap: true } };
  eq(R.carryLoadedMapsByRows(loaded, [1]), { [B]: { count: 6, tracks: [], areaMap: true } });
  const odd = R.carryTrackDataByRows([1, -1, 0.5, 'x', 7], rowArea([A, B]), R.emptyTrackTextFields);
  eq(odd.trackText[0].tracks.map((t) => t.title), ['B1', '', '', '', '']);
  eq(odd.isrcGenre.slice(1), Array(4).fill({ isrc: '', genre: null }));
});

test('position keys: removing a file, and areas that move', () => {
  const keys = { 'pause.0.2': ['x'], 'pause.0.1': ['y'], 'pause.1.2': ['z'], 'areaText.0.1.copyright': ['a'], 2: 'draft of area 2' };
  eq(R.carryWindowKeysForFiles(keys, 0, PATHS, PATHS.slice(0, 2)), { 'pause.0.1': ['y'], 'pause.1.2': ['z'], 'areaText.0.1.copyright': ['a'], 2: 'draft of area 2' });

  const kinds = [
    ['trackText.0.1.2.title', 'track'],
    ['trkphon.0.3', 'track'],
    ['indexMark.1.0.4', 'track'],
    ['0.3', 'track'],
    ['firstTrackNumber.1', 'area'],
    ['1', 'area'],
    ['areaText.0.1.description', 'area'],
    ['date.year', null],
    ['master.0.albumTitle', null],
    ['1.2.3.4.5.6', null],
    ['__proto__', null],
    ['pause.0', null],
  ];
  for (const [key, kind] of kinds) assert.equal(R.positionKeyKind(key), kind, key);

  // A hybrid disc becomes stereo only: the multichannel area goes to the
  // stash with its keys; back again, it comes first in a new order.
  const stereo = { kind: 'stereo' };
  const mch = { kind: 'multichannel' };
  const map = { 'pause.0.1': ['s'], 'pause.1.0': ['m'], 1: '7', 'firstTrackNumber.1': ['m'], 'trackText.2.1.0.title': ['m'], setSize: ['no place'] };
  eq(R.carryWindowKeysForAreas(map, [stereo, mch], [stereo]), { 'pause.0.1': ['s'], setSize: ['no place'] });
  eq(R.carryWindowKeysForAreas(map, [stereo, mch], [mch, stereo]), {
    'pause.1.1': ['s'],
    'pause.0.0': ['m'],
    0: '7',
    'firstTrackNumber.0': ['m'],
    'trackText.2.0.0.title': ['m'],
    setSize: ['no place'],
  });
  const special = JSON.parse('{"__proto__": ["data"], "pause.0.0": ["p"]}');
  const moved = R.carryWindowKeys(special, (a) => a + 1, (a, t) => [t, t + 1]);
  assert.ok(Object.prototype.hasOwnProperty.call(moved, '__proto__'));
  eq(Object.keys(moved), ['__proto__', 'pause.1.0', 'pause.1.1']);
  eq(local(R.POSITION_STATE_MAPS), ['fieldProblems', 'rawPause', 'rawMarks', 'expandedTracks', 'genreBlankRows', 'firstTrackNumberDraft']);
});
