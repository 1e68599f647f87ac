// The shared table, second half: track numbering, index marks, pauses,
// languages, the file system switch and the addresses of the back end's
// refusals. The page's rule and velnomar-devtool answer every row alike.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { loadPage, local, pageGlobal } from './page.mjs';
import { SKIP, checkProjects, familyKinds, mismatches, pool, project, run, stereoArea, table } from './shared-table.mjs';

const R = pageGlobal(loadPage(), 'VelnomarSpecRules');

test('first track number: the page refuses exactly what the build refuses', { skip: SKIP }, async () => {
  const t = table('numbering.json');
  // The page writes the offset (the number minus one) only for a number it
  // reads; the row's disc is the given one of a set of three, or no set.
  const discOf = (row) => {
    const area = stereoArea(row.tracks, { trackOffset: Number(row.value.trim()) - 1 });
    return project(row.sequence === null ? {} : { set: { size: 3, sequence: row.sequence } }, [area]);
  };
  const discs = t.rows.map(discOf);
  const answers = await checkProjects(discs);
  const m = mismatches();
  t.rows.forEach((row, i) => {
    const fault = R.firstTrackNumberFault(row.value, row.tracks);
    const conflict = R.firstDiscNumberingConflict(discs[i], discs[i].areas[0]);
    m.check(row.name, 'firstTrackNumberFault', fault, row.page);
    m.check(row.name, 'firstDiscNumberingConflict', conflict, row.conflict);
    m.check(row.name, 'check-project', familyKinds(answers[i], t.kinds), row.backend);
    m.check(row.name, 'the verdicts', fault === null && !conflict, row.backend.length === 0);
    if (fault === 'overField') m.check(row.name, 'overField', row.backend.includes('TrackOffsetTooLarge'), true);
    if (fault === 'overMax') m.check(row.name, 'overMax', row.backend, ['DisplayTrackNumberTooLarge']);
  });
  assert.deepEqual(m.list, []);
});

// Every piece of a line as the back end's record, also the pieces the page
// stops at.
function pointsOf(line) {
  return line
    .trim()
    .split(/[\s,;]+/)
    .filter((piece) => piece !== '')
    .map((piece) => {
      const [minutes, seconds, frames = 0] = piece.split(':').map(Number);
      return { minutes, seconds, frames };
    });
}

test('index marks: a line the page reads whole is one the build takes', { skip: SKIP }, async () => {
  const t = table('marks.json');
  const lines = t.rows.map((row) => row.line ?? Array.from({ length: row.marks }, (_, i) => `0:${Math.floor((i + 1) / 75)}:${(i + 1) % 75}`).join(' '));
  const withMarks = (line) => {
    const area = stereoArea(2);
    area.tracks[1].indexes = pointsOf(line);
    return project({}, [area]);
  };
  const answers = await checkProjects(lines.map(withMarks));
  const m = mismatches();
  t.rows.forEach((row, i) => {
    const read = R.parseIndexMarks(lines[i]);
    m.check(row.name, 'parseIndexMarks', { read: read.marks.length, error: read.error }, row.page);
    m.check(row.name, 'check-project', familyKinds(answers[i], t.kinds), row.backend);
    m.check(row.name, 'the verdicts', read.error === null, row.backend.length === 0);
  });
  assert.deepEqual(m.list, []);
});

test('pauses: the split the page stores is the pause the build lays out', { skip: SKIP }, async () => {
  const t = table('pause.json');
  const m = mismatches();
  const jobs = t.rows.map((row) => {
    const frames = R.parsePauseFrames(row.text);
    m.check(row.name, 'parsePauseFrames', frames, row.frames);
    if (frames === null) {
      // The page keeps the stored pause; the frame count itself is no field value.
      return () => run(['pause-plan', row.count, '0', '0']).then((r) => ({ row, refused: r.code }));
    }
    const split = R.splitPause(frames, R.pauseCapacity({ pauseBefore: 0 }, { pauseInFile: row.inFile }));
    return () => run(['pause-plan', String(split.pauseBefore), String(split.pauseInFile), String(row.inFile)]).then((r) => ({ row, frames, split, r }));
  });
  for (const { row, frames, split, r, refused } of await pool(jobs)) {
    if (refused !== undefined) {
      m.check(row.name, 'pause-plan refuses the count', refused, 2);
      continue;
    }
    const plan = Object.fromEntries(r.out.trim().split(' ').reduce((pairs, w, i, all) => (i % 2 ? pairs : [...pairs, [w, Number(all[i + 1])]]), []));
    m.check(row.name, 'pause-plan', [r.code, plan.whole, plan.silence, plan.lead], [0, frames, split.pauseBefore, split.pauseInFile]);
    m.check(row.name, 'the plan', plan, row.plan);
  }
  assert.deepEqual(m.list, []);
});

const TEXT_KINDS = [
  'TextChannelCountMismatch',
  'TrackTextLengthMismatch',
  'AreaTextLengthMismatch',
  'ChannelListUnknownLanguage',
  'ChannelListRepeatedLanguage',
  'ChannelListOmitsTextLanguage',
  'ChannelListEmptyChannel',
  'EmptyTextChannel',
];
const CODES = ['en', 'de', 'fr', 'ru', 'ja', 'it', 'es', 'nl', 'sv'];

function rng(seed) {
  let s = seed;
  return (n) => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s % n;
  };
}

function textEntries(master, count = 1) {
  const probe = { textChannels: Array.from({ length: count }, () => ({})), masterText: [], areas: [] };
  R.alignTextChannelLists(probe);
  return probe.masterText.map((e) => ({ ...local(e), ...master }));
}

// A project as a loaded file may hold it: lists short or long, text in some
// channels, stale channel orders.
function looseProject(channels, trackCounts, pick) {
  const p = project({
    textChannels: Array.from({ length: channels }, (_, c) => ({ languageCode: CODES[c], characterSet: 'Iso8859_1' })),
    masterText: [],
    masterChannelOrder: pick(2) ? Array.from({ length: pick(5) }, () => pick(channels + 2)) : null,
  }, trackCounts.map((n) => stereoArea(n)));
  const masterEntries = pick(channels + 2);
  for (let c = 0; c < masterEntries; c++) {
    const [entry] = textEntries({});
    if (pick(2)) entry.albumTitle = `Album ${c}`;
    p.masterText.push(entry);
  }
  p.areas.forEach((area, a) => {
    area.trackText = [];
    const entries = pick(channels + 2);
    for (let c = 0; c < entries; c++) {
      const rows = Array.from({ length: pick(area.tracks.length + 2) }, () => local(R.emptyTrackTextFields()));
      if (rows.length > 0 && pick(3) === 0) rows[0].title = `Title ${a}.${c}`;
      area.trackText.push({ tracks: rows });
    }
    area.areaText = pick(2) ? [] : Array.from({ length: 1 + pick(channels + 1) }, (_, c) => ({ description: pick(4) ? '' : `Area ${c}`, copyright: '', descriptionPhonetic: '', copyrightPhonetic: '' }));
    area.textChannelOrder = pick(2) ? [pick(channels + 1), pick(channels)] : null;
  });
  return p;
}

test("languages: after the page's list operations the build finds the lists in step", { skip: SKIP }, async () => {
  const pick = rng(55);
  const cases = [];
  for (let channels = 1; channels <= 8; channels++) {
    for (const trackCounts of [[0], [1], [3], [2, 0], [3, 1]]) {
      const p = looseProject(channels, trackCounts, pick);
      const steps = [];
      steps.push(`align ${JSON.stringify(local(R.alignTextChannelLists(p)))}`);
      if (pick(2) && R.canAddTextChannel(p.textChannels.length)) steps.push(`add ${JSON.stringify(local(R.addTextChannel(p, { languageCode: CODES[8], characterSet: 'Iso8859_1' })))}`);
      if (R.canRemoveTextChannel(p.textChannels.length)) {
        const index = pick(p.textChannels.length);
        steps.push(`remove ${index} ${JSON.stringify(local(R.removeTextChannel(p, index)))}`);
      }
      R.reconcileChannelOrders(p);
      cases.push({ name: `${channels} channels, tracks ${trackCounts.join('+')}: ${steps.join(', ')}`, project: local(p) });
    }
  }
  const answers = await checkProjects(cases.map((c) => c.project));
  const m = mismatches();
  cases.forEach((c, i) => {
    const empty = R.textChannelsWithNoText(c.project);
    m.check(c.name, 'check-project', familyKinds(answers[i], TEXT_KINDS), empty.map(() => 'EmptyTextChannel'));
  });
  assert.deepEqual(m.list, []);
});

test('file system: the page reads the switch as the back end writes it back', { skip: SKIP }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velnomar-fs-'));
  try {
    const variants = [['no key', project()]];
    for (const on of [true, false, 'yes', null]) {
      const p = project();
      R.setFileSystem(p, on);
      variants.push([`set to ${JSON.stringify(on)}`, p]);
    }
    const read = await pool(
      variants.map(([name, p], i) => () => {
        const file = path.join(dir, `${i}.json`);
        fs.writeFileSync(file, JSON.stringify(p));
        return run(['project-read', file]);
      })
    );
    const m = mismatches();
    variants.forEach(([name, p], i) => {
      m.check(name, 'project-read', read[i].code, 0);
      if (read[i].code === 0) m.check(name, 'fileSystemOn', R.fileSystemOn(p), JSON.parse(read[i].out).fileSystem);
    });
    assert.deepEqual(m.list, []);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// The wizard step of each address root, and whether it names a language.
const ROUTE_STEPS = {
  firstTrackNumber: [2, false],
  language: [3, true],
  master: [3, true],
  areaText: [3, true],
  albumCatalog: [3, false],
  discCatalog: [3, false],
  date: [3, false],
  albumGenre: [3, false],
  discGenre: [3, false],
  discWebLink: [3, false],
  setSize: [3, false],
  setSequence: [3, false],
  trackText: [4, true],
  isrc: [4, false],
  trackGenre: [4, false],
  trackWebLink: [4, false],
};

// Projects that between them provoke every kind the back end routes to a
// field, and a refused text at every place text can stand.
function routeProjects() {
  const areaText = (fields) => ({ description: '', copyright: '', descriptionPhonetic: '', copyrightPhonetic: '', ...fields });
  const trackText = (tracks, fields) => ({ tracks: Array.from({ length: tracks }, (_, i) => ({ ...local(R.emptyTrackTextFields()), ...(i === tracks - 1 ? fields : {}) })) });
  const bell = '\u0007';

  const texts = project(
    {
      textChannels: [
        { languageCode: 'en', characterSet: 'Iso8859_1' },
        { languageCode: 'de', characterSet: 'Iso646' },
        { languageCode: 'x1', characterSet: 'Iso8859_1' },
        { languageCode: 'fr', characterSet: { Reserved: 9 } },
        { languageCode: 'it', characterSet: 'Iso8859_1' },
      ],
      masterText: [
        ...textEntries({ albumTitle: 'Album', albumArtist: `A${bell}`, discPublisherPhonetic: `P${bell}` }),
        ...textEntries({ albumTitle: 'Album', discTitle: 'Tr\u00e4ume' }),
        ...textEntries({ albumTitle: 'Album' }),
        ...textEntries({ albumTitle: 'Album' }),
        ...textEntries({}),
      ],
      albumCatalog: 'C'.repeat(40),
      discCatalog: 'D'.repeat(40),
      date: { year: 2024, month: 13, day: 1 },
      albumGenres: [{ table: 7, index: 1 }],
      discGenres: [{ table: 1, index: 99 }],
      discWebLink: 'not a link',
      set: { size: 2, sequence: 3 },
    },
    [
      stereoArea(2, {
        trackText: [
          trackText(2, { title: `T${bell}`, performerPhonetic: `P${bell}` }),
          trackText(2, { composer: 'K\u00f6nig' }),
          trackText(2, {}),
          trackText(2, {}),
          trackText(2, {}),
        ],
        areaText: [areaText({ description: `D${bell}`, copyright: `C${bell}` }), areaText({}), areaText({}), areaText({}), areaText({})],
        isrcGenre: [
          { isrc: 'XX', genre: null },
          { isrc: '', genre: { table: 9, index: 1 } },
        ],
        trackOffset: 300,
      }),
    ]
  );
  texts.areas[0].tracks[1].webLink = 'nope';

  const sets = project({ set: { size: 0, sequence: 1 } }, [stereoArea(1, { trackOffset: 17 }), { ...stereoArea(300), kind: 'multichannel' }]);
  const numbers = project({ set: { size: 3, sequence: 2 }, masterText: textEntries({ albumTitle: '' }) }, [stereoArea(300, { trackOffset: 250 })]);
  const links = project({}, [stereoArea(3)]);
  links.areas[0].tracks[0].webLink = `http://${'a'.repeat(200)}.com`;
  links.areas[0].tracks[2].webLink = 'http://caf\u00e9.com';
  return [texts, sets, numbers, links];
}

const ROUTED_KINDS = [
  'TrackOffsetOnFirstDisc',
  'TrackOffsetTooLarge',
  'DisplayTrackNumberTooLarge',
  'TrackWebLinkNotEncodable',
  'TrackWebLinkTooLong',
  'TrackWebLinkNotAUrl',
  'InvalidIsrc',
  'SetSizeZero',
  'SetSequenceOutOfRange',
  'CatalogTooLong',
  'InvalidDate',
  'GenreTableInvalid',
  'GenreIndexInvalid',
  'WebLinkNotAUrl',
  'AlbumTitleMissing',
  'InvalidCharacterSet',
  'InvalidLanguageCode',
  'EmptyTextChannel',
  'TextNotEncodable',
  'TextHasControlChar',
];

test('routes: every address the field check answers has its place and its language', { skip: SKIP }, async () => {
  const projects = routeProjects();
  const answers = await pool(
    projects.map((p) => () => run(['desktop-call', 'validate_fields', JSON.stringify({ project: p, lang: 'en' })]))
  );
  const m = mismatches();
  const kinds = new Set();
  const places = new Set();
  answers.forEach((r, i) => {
    assert.equal(r.code, 0, `project ${i}: ${r.out} ${r.err}`);
    for (const problem of JSON.parse(r.out)) {
      kinds.add(problem.kind);
      const route = problem.route;
      if (route === null) continue;
      const root = route.split('.')[0];
      places.add(root === 'areaText' || root === 'trackText' || root === 'master' ? `${root}.${route.split('.').pop()}` : root);
      const [screen, hasChannel] = ROUTE_STEPS[root] ?? [undefined, false];
      const at = R.problemAddress(route);
      m.check(`${problem.kind} ${route}`, 'problemAddress step', at && at.screen, screen ?? 'a known root');
      m.check(`${problem.kind} ${route}`, 'channelOfProblemKey', R.channelOfProblemKey(route), hasChannel ? Number(route.split('.')[1]) : null);
      if (hasChannel && at) m.check(`${problem.kind} ${route}`, 'its channel', at.channel, Number(route.split('.')[1]));
    }
  });
  for (const kind of ROUTED_KINDS) m.check(kind, 'provoked', kinds.has(kind), true);
  for (const place of ['master.albumArtist', 'master.discPublisherPhonetic', 'master.discTitle', 'trackText.title', 'trackText.performerPhonetic', 'trackText.composer', 'areaText.description', 'areaText.copyright', 'language', 'trackGenre', 'albumGenre', 'discGenre', 'isrc', 'trackWebLink']) {
    m.check(place, 'a text place answered', places.has(place), true);
  }
  assert.deepEqual(m.list, []);
});
