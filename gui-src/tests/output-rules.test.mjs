// Where the image goes and in which format, what Settings saves, the update
// link, help sections, the finished build's card, failures and their mail
// line, locks under dialogs and builds, and which field refusals count.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';
import { eq, loadPage, local, pageGlobal } from './page.mjs';

const R = pageGlobal(loadPage(), 'VelnomarSpecRules');

test('output formats: the plant format is known, never offered, and healed', () => {
  eq(R.knownOutputFormats(), ['iso2048', 'dat2064']);
  eq(R.offeredOutputFormats(), ['iso2048']);
  const rows = [
    // outFormat, offered list, in force
    ['dat2064', [{ id: 'iso2048' }], 'iso2048'],
    ['iso2048', [], 'iso2048'],
    ['dat2064', undefined, 'iso2048'],
    ['dat2064', ['iso2048', 'dat2064'], 'dat2064'],
    ['cue', [{ id: 'iso2048' }, 'dat2064'], 'iso2048'],
  ];
  for (const [fmt, offered, want] of rows) assert.equal(R.outputFormatInForce(fmt, offered), want, `${fmt} of ${JSON.stringify(offered)}`);
  for (const fmt of ['dat2064', '', null, 'ISO2048']) assert.equal(R.resolveOutputFormat(fmt), 'iso2048');
  assert.equal(R.resolveOutputFormat('iso2048'), 'iso2048');
  assert.equal(R.maskNames('dat2064'), 'folder');
  assert.equal(R.maskNames('iso2048'), 'imageFile');
  assert.equal(R.initialOutputDir({ outputDir: '  /srv/discs ' }), '/srv/discs');
  for (const s of [{ outputDir: '   ' }, {}, null]) assert.equal(R.initialOutputDir(s), null);
  assert.equal(R.outputMissingKey('full'), 'review.noOutputDirExpert');
  assert.equal(R.outputMissingKey('wizard'), 'review.noOutputDirWizard');
});

// Folders and names whose joined path the outside check below splits again.
const OUTPUT_ROWS = [
  // outDir, outName, path
  ['D:\\Discs', 'Album.iso', 'D:\\Discs\\Album.iso'],
  ['C:', 'a.iso', 'C:\\a.iso'],
  ['C:\\', 'a.iso', 'C:\\a.iso'],
  ['d:/music/out', 'a.iso', 'd:/music/out\\a.iso'],
  ['\\\\server\\share\\discs', 'a.iso', '\\\\server\\share\\discs\\a.iso'],
  ['relative\\folder', 'b.iso', 'relative\\folder\\b.iso'],
  ['/home/u/out/', 'a.iso', '/home/u/out/a.iso'],
  ['/home/u/out', 'a.iso', '/home/u/out/a.iso'],
  ['/', 'a.iso', '/a.iso'],
  // A backslash is a file-name character in a "/" folder.
  ['/home/u/a\\b', 'Album.iso', '/home/u/a\\b/Album.iso'],
  ['/home/u/a\\', 'Album.iso', '/home/u/a\\/Album.iso'],
  ['/srv/C:', 'x.iso', '/srv/C:/x.iso'],
];

test('the output path: a hand-picked path, the folder\'s own separator', () => {
  for (const [outDir, outName, want] of OUTPUT_ROWS) {
    assert.equal(R.outputPathFor({ outByHand: false, outDir, outName }), want, `${outDir} + ${outName}`);
  }
  assert.equal(R.outputPathFor({ outByHand: true, outPath: '', outDir: '/x', outName: 'a.iso' }), null);
  assert.equal(R.outputPathFor({ outByHand: true, outPath: '/elsewhere/b.iso', outDir: '/x', outName: 'a.iso' }), '/elsewhere/b.iso');
  for (const out of [null, {}, { outDir: '/x', outName: '' }, { outDir: '', outName: 'a.iso' }, { outDir: 7, outName: 'a.iso' }]) {
    assert.equal(R.outputPathFor(out), null, JSON.stringify(out));
  }
});

test('the output path splits back into the chosen folder and the name, and the folder of a picked path is the one Python finds', () => {
  // Python's own path modules: Windows forms for folders not beginning with
  // "/", POSIX forms for the others.
  const script = [
    'import json, ntpath, posixpath, sys',
    'for row in json.load(sys.stdin):',
    '    folder, name, joined = row',
    '    m = posixpath if folder.startswith("/") else ntpath',
    '    print(json.dumps(list(m.split(joined))))',
  ].join('\n');
  const rows = OUTPUT_ROWS.map(([dir, name]) => [dir, name, R.outputPathFor({ outDir: dir, outName: name })]);
  const r = spawnSync('python3', ['-c', script], { input: JSON.stringify(rows), encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const splits = r.stdout.trim().split('\n').map((l) => JSON.parse(l));
  const trailing = (dir) => (dir.length > 1 && /[\\/]$/.test(dir) && !/^[A-Za-z]:[\\/]$/.test(dir) ? dir.slice(0, -1) : dir);
  rows.forEach(([dir, name], i) => {
    const [head, tail] = splits[i];
    assert.equal(tail, name, `${dir}: the name`);
    // ntpath keeps a bare drive's root ("C:\\"), and posixpath strips a "/" folder's trailing separator
    // only, so compare up to one trailing separator.
    const folder = dir.startsWith('/') ? dir.replace(/\/$/, '') || '/' : trailing(dir);
    assert.ok(head === folder || head === dir || head === `${dir}\\`, `${dir}: the folder came back as ${head}`);
    // A path the save dialog picked moves the output folder to this one.
    assert.equal(R.folderOfPath(rows[i][2]), head, `the folder of ${rows[i][2]}`);
  });
  for (const bare of ['a.iso', '', null]) assert.equal(R.folderOfPath(bare), null, String(bare));
});

test('settings to save, the update link and the help sections', () => {
  const langs = [{ code: 'en' }, { code: 'ru' }];
  eq(R.settingsForSave({ language: 'de', outputDir: ' /d/ ', imageMask: '  x  ' }, langs), {
    language: 'en',
    outputDir: '/d/',
    imageMask: 'x',
    checkUpdates: true,
    replaceUnsupportedChars: true,
  });
  eq(R.settingsForSave({ language: 'ru', outputDir: 5, imageMask: '   ', checkUpdates: false, replaceUnsupportedChars: 0 }, ['en', 'ru']), {
    language: 'ru',
    outputDir: '',
    imageMask: '',
    checkUpdates: false,
    replaceUnsupportedChars: true,
  });
  assert.equal(R.settingsForSave({ language: 'de' }, []).language, 'de', 'no list offered: any language');
  assert.equal(R.settingsForSave({ language: '' }, []).language, 'en');

  const offers = [
    [{}, '2.7.0', true],
    [{ checkUpdates: false }, '2.7.0', false],
    [{ checkUpdates: 0 }, '2.7.0', true],
    [null, '2.7.0', true],
    [{}, '', false],
    [{}, null, false],
  ];
  for (const [s, v, want] of offers) assert.equal(R.shouldOfferUpdate(s, v), want, `${JSON.stringify(s)} ${v}`);

  eq(local(R.HELP_SECTIONS), ['about', 'disc', 'audio', 'metadata', 'tracks', 'review', 'settings']);
  assert.equal(R.helpSectionFor('wizard', 3), 'metadata');
  for (const screen of [1, 3, 5]) assert.equal(R.helpSectionFor('full', screen), 'about');
  assert.equal(R.helpSectionFor('wizard', 6), 'about');
  assert.equal(R.helpSectionToShow('tracks', 'wizard', 1), 'tracks');
  assert.equal(R.helpSectionToShow('nowhere', 'wizard', 1), 'disc');
  assert.equal(R.helpSectionToShow('__proto__', 'wizard', 2), 'audio');
  assert.equal(R.helpSectionAfterClose(), null);
  assert.equal(R.helpSectionForWindow('settings'), 'settings');
  assert.equal(R.helpSectionForWindow('about'), null);
});

test("the finished build's card: size rows and the time it took", () => {
  eq(R.buildSizeRows({ lines: ['Image 4.2 GB.', '', 7, 'Fits a dual-layer disc.'], tooBig: '' }), [
    { text: 'Image 4.2 GB.', warn: false },
    { text: 'Fits a dual-layer disc.', warn: false },
  ]);
  eq(R.buildSizeRows({ lines: ['Image 9.1 GB.'], tooBig: 'Larger than a dual-layer disc.' }), [
    { text: 'Image 9.1 GB.', warn: false },
    { text: 'Larger than a dual-layer disc.', warn: true },
  ]);
  for (const odd of [{ tooBig: 'Larger.' }, { lines: 'Image.' }, 'Image.', null]) eq(R.buildSizeRows(odd), []);

  const done = { running: false, ok: true, sizeBytes: 4_500_000_000 };
  assert.equal(R.sizeReportWanted(done, 'iso2048'), true);
  assert.equal(R.sizeReportWanted(done, 'dat2064'), false);
  for (const b of [{ ...done, running: true }, { ...done, ok: false }, { ...done, sizeBytes: 0 }, { ...done, sizeBytes: NaN }, { ...done, sizeBytes: '9' }]) {
    assert.equal(R.sizeReportWanted(b, 'iso2048'), false, JSON.stringify(b));
  }

  const clocks = [
    [59_999, '0:59'],
    [61_000, '1:01'],
    [0, '0:00'],
    [3_600_000, '1:00:00'],
    [3_723_000, '1:02:03'],
    [36_005_000, '10:00:05'],
    [-1, null],
    [NaN, null],
    ['61000', null],
  ];
  for (const [ms, want] of clocks) assert.equal(R.buildDurationClock(ms), want, String(ms));
});

test('failures: a refusal in the language shown, a page fault as one mail line', () => {
  const both = { en: 'No audio.', ru: 'Нет звука.' };
  assert.equal(R.saidIn(both, 'ru'), 'Нет звука.');
  assert.equal(R.saidIn(both, 'de'), 'No audio.');
  assert.equal(R.saidIn({ message: 'Broken link.' }, 'ru'), 'Broken link.');
  assert.equal(R.saidIn(null, 'en'), '');
  assert.equal(R.saidIn('Refused: /home/u/x.dff', 'ru'), 'Refused: /home/u/x.dff');
  assert.equal(R.saidIn(42, 'en'), '42');

  const e = new TypeError('cannot read "x"  \n   of undefined');
  e.stack = 'TypeError: cannot read "x"\n    at doImport (page/main.js:512:9)\n    at page/main.js:7:1';
  assert.equal(R.isWindowFault(e), true);
  for (const s of ['TypeError: x is undefined\n    at f (main.js:1:1)', { message: 'm' }, { stack: 's' }, null]) {
    assert.equal(R.isWindowFault(s), false, JSON.stringify(s));
  }

  const places = [
    [e.stack, 'main.js:512, doImport'],
    ['Error: m\n    at page/main.js:7:1', 'main.js:7'],
    ['Error\n    at async load (C:\\app\\page\\spec-rules.js:30:2)', 'spec-rules.js:30, load'],
    // The Linux window's engine writes its frames its own way.
    ['doImport@file:///app/page/main.js:512:9\nglobal code@file:///app/page/main.js:7:1', 'main.js:512, doImport'],
    ['global code@file:///app/page/main.js:7:1', 'main.js:7'],
    ['Error: nothing here', ''],
    [null, ''],
  ];
  for (const [stack, want] of places) assert.equal(R.windowFaultPlace(stack), want, String(stack));

  // The mail line.
  assert.equal(
    R.windowFaultLine('2.6.0', 'Importing tags: ', e),
    'velnomar 2.6.0 | Importing tags | cannot read "x" of undefined | main.js:512, doImport'
  );
  assert.equal(R.windowFaultLine('', 'Saving', new Error('disk')).split(' | ')[0], 'velnomar');
  assert.equal(R.windowFaultLine(undefined, 'Saving', 'plain words'), 'velnomar | Saving | plain words');

  eq(R.failureView(e, 'ru', '2.6.0', 'Importing tags:'), {
    fault: true,
    mail: 'velnomar 2.6.0 | Importing tags | cannot read "x" of undefined | main.js:512, doImport',
  });
  eq(R.failureView('ReferenceError: at main.js:1:1', 'en', '2.6.0', 't'), { fault: false, said: 'ReferenceError: at main.js:1:1' });
  eq(R.backendFailureView(both, 'ru', '2.6.0', 'Checking fields'), { fault: false, said: 'Нет звука.', prefixed: true });
  assert.equal(R.backendFailureView(e, 'ru', '2.6.0', 'Checking fields').prefixed, false);

  eq(R.addAudioFailure('pickFiles', 'dialog gone'), { key: 'err.pickFiles', cause: 'dialog gone' });
  eq(R.addAudioFailure('pickFolder', new Error('no access')), { key: 'err.pickFolder', cause: 'no access' });
  eq(R.addAudioFailure('scan', 'the folder could not be read'), { text: 'The folder could not be read' });
  eq(R.addAudioFailure('scan', new Error('énorme')), { text: 'Énorme' });
});

test('locks: a build, and dialogs over dialogs', () => {
  assert.equal(R.offWhileBuilding('btn-save', true), false);
  assert.equal(R.offWhileBuilding('nav-back', true), true);
  assert.equal(R.offWhileBuilding('nav-back', false), false);
  for (const c of ['rail', 'nav-next', 'btn-new', 'btn-load', 'btn-mode']) assert.equal(R.offWhileBuilding(c, true), true, c);

  const top = { key: 'top-bar' };
  const main = { key: 'main' };
  const help = { key: 'help-panel' };
  const settings = { key: 'settings', cover: 'dialog' };
  const confirm = { key: 'confirm', cover: 'dialog' };
  eq(R.coveredParts([top, main, help, settings]), [0, 1]);
  eq(R.coveredParts([top, main, help, settings, confirm]), [0, 1, 3]);
  eq(R.coveredParts([top, main, help, { key: 'about' }]), []);
  eq(R.coveredParts([]), []);
});

test('moving on, the Build button and the latest check', () => {
  assert.equal(R.forwardMove(false, 0), 'checkFailed');
  assert.equal(R.forwardMove(true, 2), 'fixFields');
  assert.equal(R.forwardMove(true, 0), 'go');

  const ready = { checked: true, checking: false, problems: 0, windowProblems: 0, outPath: '/d/a.iso', running: false };
  assert.equal(R.buildReady(ready), true);
  const notReady = [{ windowProblems: undefined }, { checked: false }, { checking: true }, { problems: 1 }, { windowProblems: 2 }, { outPath: '' }, { outPath: null }, { running: true }];
  for (const change of notReady) assert.equal(R.buildReady({ ...ready, ...change }), false, JSON.stringify(change));
  assert.equal(R.recheckOff({ checking: true }), true);
  assert.equal(R.recheckOff({ running: true }), true);
  assert.equal(R.recheckOff({}), false);
  eq(R.clearedOnFailedReviewCheck(), { reviewChecked: false });

  // Check 3 answers after check 4 started: it does not count.
  let st = {};
  const seqs = [];
  for (let i = 0; i < 4; i++) {
    st = { reviewCheckSeq: R.nextReviewCheckSeq(st) };
    seqs.push(st.reviewCheckSeq);
  }
  eq(seqs, [1, 2, 3, 4]);
  assert.equal(R.checkAnswerCounts(3, st.reviewCheckSeq), false);
  assert.equal(R.checkAnswerCounts(4, st.reviewCheckSeq), true);
  assert.equal(R.checkAnswerCounts(undefined, undefined), false);
});

test("field problems: the page's own refusals survive and count where the back end is silent", () => {
  const project = {
    areas: [
      { kind: 'stereo', tracks: [{}, {}, {}] },
      { kind: 'multichannel', tracks: [{}] },
    ],
  };
  assert.equal(R.fieldProblemFieldExists('pause.0.5', project), false);
  assert.equal(R.fieldProblemFieldExists('pause.0.2', project), true);
  assert.equal(R.fieldProblemFieldExists('firstTrackNumber.2', project), false);
  assert.equal(R.fieldProblemFieldExists('catalogNumber', project), true);
  assert.equal(R.fieldProblemFieldExists('no.such.place', project), true);

  const previous = {
    'date.year': ['Year?'],
    'pause.0.5': ['gone'],
    'pause.0.1': ['Pause?'],
    'isrc.0.0': ['ISRC?'],
    'firstTrackNumber.1': [],
    catalogNumber: ['old back-end refusal'],
  };
  const rebuilt = { setSize: ['Set?'] };
  const kept = R.keepClientFieldProblems(previous, rebuilt, project);
  assert.equal(kept, rebuilt, 'the rebuilt map itself');
  eq(kept, { setSize: ['Set?'], 'date.year': ['Year?'], 'pause.0.1': ['Pause?'], 'isrc.0.0': ['ISRC?'], 'firstTrackNumber.1': [] });
  eq(R.keepClientFieldProblems(previous, undefined)['pause.0.5'], ['gone'], 'no project: nothing is judged gone');

  const engine = [{ route: 'date' }, { route: 'setSize' }, { route: 'isrc.0' }];
  eq(R.windowOnlyProblemKeys(kept, engine, project), ['pause.0.1']);
  eq(R.windowOnlyProblemKeys({ 'date.year': ['Year?'] }, [{ route: 'date' }], project), []);
  eq(R.windowOnlyProblemKeys({ 'dates.x': ['?'] }, [{ route: 'date' }], project), ['dates.x'], 'a route covers only its own keys');
  eq(R.windowOnlyProblemKeys({ 'pause.0.5': ['gone'] }, [], project), []);

  eq(R.reviewSummaryFlags({ 'pause.0.1': ['?'] }, [{ route: 'setSequence' }], project), { pauses: true, set: true, date: false });
  eq(R.reviewSummaryFlags({ 'pause.0.9': ['?'], 'date.year': [] }, [], project), { pauses: false, set: false, date: false });
});
