// The wizard steps at their edges, in Debian's chromium on velnomar-devtool
// desktop-serve (the real back end): the walk by keyboard alone, dropped
// files, track numbering at its limits, typed values the project cannot hold,
// and files and names that are not what they claim. One browser for the file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { linkSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browserMissing, devtool, serveDesktop } from './desktop-browser.mjs';
import { addViaDialog, chooseDiscType, launchChromium, open as openPage, rowStates, rowsSettled, toStep } from './wizard-page.mjs';

const why = browserMissing();
if (why && process.env.CI === 'true') throw new Error(`${why} - under CI=true every test must run`);
const skip = why ?? false;

let work, browser, files;
const servers = [];

const serve = (language = 'en') =>
  serveDesktop(work, { language, outputDir: '', imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, [], servers);
const open = async (language) => openPage(browser, await serve(language));

function gen(name, channels, seconds = '1') {
  const out = path.join(work, name);
  execFileSync(devtool, ['dsd-gen', '--channels', String(channels), '--seconds', seconds, out]);
  return out;
}

// Another name for the same bytes: many files cost no disk.
function alias(file, name) {
  const out = path.join(work, name);
  linkSync(file, out);
  return out;
}

before(async () => {
  if (why) return;
  work = mkdtempSync(path.join(os.tmpdir(), 'wizard-edges-'));
  const { chromium } = await import('playwright-core');
  const launched = launchChromium(chromium);
  files = { a: gen('a.dsf', 2), six: gen('six.dsf', 6), mono: gen('mono.dsf', 1), ragged: gen('ragged.dsf', 2, '1.005') };
  browser = await launched;
});

after(async () => {
  await browser?.close();
  for (const s of servers) s.child.kill('SIGTERM');
  if (work) rmSync(work, { recursive: true, force: true });
});

// A stereo and a multichannel area with files, ready for steps 3 and 4.
async function hybridWithFiles(language) {
  const view = await open(language);
  await chooseDiscType(view.page, 'hybrid');
  await toStep(view.page, 2);
  await addViaDialog(view, 0, [files.a, alias(files.a, `a2-${language}-${Date.now()}.dsf`)]);
  await addViaDialog(view, 1, [files.six]);
  await rowsSettled(view.page);
  return view;
}

// Counts renders, and remembers the count at each key press, so a test can
// wait for the first render after the keys it typed.
async function countRenders(page) {
  await page.evaluate(() => {
    window.renders = 0;
    window.rendersAtKey = 0;
    const inner = render;
    render = function () {
      window.renders++;
      return inner.apply(this, arguments);
    };
    document.addEventListener('keydown', () => (window.rendersAtKey = window.renders), true);
  });
}

const ACCENT = 'rgb(212, 168, 67)';

// Tabs through the whole page from the top and answers every stop that shows
// neither an accent outline nor an accent border.
async function stopsWithoutRing(page) {
  // A click on the program's name sets where Tab starts from.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.click('.brand-name');
  const seen = new Set();
  const bad = [];
  for (let i = 0; i < 120; i++) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate((accent) => {
      const n = document.activeElement;
      if (!n || n === document.body) return null;
      const cs = getComputedStyle(n);
      const ring = cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) > 0 && cs.outlineColor === accent;
      const border = ['Top', 'Right', 'Bottom', 'Left'].every((s) => cs[`border${s}Color`] === accent && parseFloat(cs[`border${s}Width`]) > 0);
      if (!n.dataset.stop) n.dataset.stop = String(Math.random());
      const name = n.getAttribute('data-fid') || n.getAttribute('data-control') || n.id || (n.textContent || '').trim().slice(0, 24) || n.type;
      return { key: n.dataset.stop, ok: ring || border, name: `${n.tagName.toLowerCase()} ${name}` };
    }, ACCENT);
    if (!stop || seen.has(stop.key)) break;
    seen.add(stop.key);
    if (!stop.ok) bad.push(stop.name);
  }
  return { count: seen.size, bad };
}

test('by keyboard alone: focus ring, Tab order, caret, Esc and Clear all', { skip }, async () => {
  const view = await hybridWithFiles('en');
  const { page } = view;
  await toStep(page, 4);
  await page.click('[data-control="tracks.more.0.0"]');

  for (const step of [1, 2, 3, 4]) {
    await toStep(page, step);
    const { count, bad } = await stopsWithoutRing(page);
    assert.ok(count > 5, `step ${step}: only ${count} stops`);
    assert.deepEqual(bad, [], `step ${step}: stops without the accent ring`);
  }

  // Leaving a pause by Tab goes on to the row's next field, whatever was typed.
  await toStep(page, 4);
  for (const [typed, shown] of [['1:5', '1:05'], ['x1', 'x1']]) {
    await page.focus('[data-fid="pause.0.1"]');
    await page.keyboard.press('Control+A');
    await page.keyboard.type(typed);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-control')), 'tracks.more.0.1', typed);
    assert.equal(await page.inputValue('[data-fid="pause.0.1"]'), shown, typed);
  }
  await page.fill('[data-fid="pause.0.1"]', '0');

  // Typing in the middle of a field survives the field check's re-render with
  // the caret where it was; the project holds what the field shows.
  await countRenders(page);
  const caretRows = [
    { step: 3, fid: 'master.0.albumTitle', typed: 'Walk', want: 'WaXlk', read: () => state.project.masterText[0].albumTitle },
    { step: 3, fid: 'date.year', typed: '202', want: '20X2', read: () => String(state.project.date?.year) },
    { step: 4, fid: 'trackText.0.0.0.title', typed: 'Song', want: 'SoXng', read: () => state.project.areas[0].trackText[0].tracks[0].title },
    { step: 4, fid: 'isrc.0.0', typed: 'DEA12', want: 'DEAX12', read: () => state.project.areas[0].isrcGenre[0].isrc },
  ];
  for (const row of caretRows) {
    await toStep(page, row.step);
    const sel = `[data-fid="${row.fid}"]`;
    await page.focus(sel);
    await page.keyboard.type(row.typed);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    if (row.fid === 'date.year') await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => window.renders > window.rendersAtKey);
    await page.keyboard.type('X');
    const got = await page.evaluate((s) => {
      const n = document.querySelector(s);
      return [n.value, n.selectionStart, document.activeElement === n];
    }, sel);
    assert.deepEqual(got, [row.want, row.want.indexOf('X') + 1, true], row.fid);
    if (row.fid !== 'date.year') assert.equal(await page.evaluate(row.read), row.want, `${row.fid} in the project`);
    else assert.equal(await page.evaluate(row.read), '202', 'an unreadable year keeps the stored date');
  }
  await toStep(page, 3);
  await page.fill('[data-fid="date.year"]', '2024');
  // Each key of a date box renders the step: the leading zero stays.
  await page.focus('[data-fid="date.month"]');
  await page.keyboard.type('05');
  assert.deepEqual([await page.inputValue('[data-fid="date.month"]'), await page.evaluate(() => state.project.date.month)], ['05', 5]);
  await page.fill('[data-fid="date.month"]', '');
  await page.fill('[data-fid="date.year"]', '');

  // Esc gives a changed field back the value it had on entry, and the project
  // follows; in an unchanged field it does nothing.
  const escRows = [
    { step: 3, fid: 'master.0.albumTitle', read: () => state.project.masterText[0].albumTitle },
    { step: 4, fid: 'trackText.0.0.1.title', read: () => state.project.areas[0].trackText[0].tracks[1].title },
    { step: 4, fid: 'pause.0.0', read: () => state.project.areas[0].tracks[0].pauseBefore },
  ];
  for (const row of escRows) {
    await toStep(page, row.step);
    const sel = `[data-fid="${row.fid}"]`;
    const before = [await page.inputValue(sel), await page.evaluate(row.read)];
    await page.focus(sel);
    await page.keyboard.press('Escape');
    assert.deepEqual([await page.inputValue(sel), await page.evaluate(row.read)], before, `${row.fid}: Esc unchanged`);
    assert.equal(await page.evaluate((s) => document.activeElement === document.querySelector(s), sel), true);
    await page.keyboard.press('End');
    await page.keyboard.type('9');
    assert.notDeepEqual([await page.inputValue(sel), await page.evaluate(row.read)], before, `${row.fid}: typed`);
    await page.keyboard.press('Escape');
    assert.deepEqual([await page.inputValue(sel), await page.evaluate(row.read)], before, `${row.fid}: Esc restores`);
  }

  // "Clear all" asks first with the focus on Cancel: Enter clears nothing.
  const kept = () =>
    page.evaluate(() => [
      state.project.areas.map((a) => a.audio.tracks.length),
      state.project.masterText[0].albumTitle,
      state.project.areas[0].trackText[0].tracks[0].title,
    ]);
  const want = await kept();
  for (const step of [2, 3, 4]) {
    await toStep(page, step);
    await page.focus('#clear-all');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.modal-overlay');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel', `step ${step}`);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.modal-overlay', { state: 'detached' });
    assert.deepEqual(await kept(), want, `step ${step}`);
  }
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('dropped files go to the area that takes them', { skip }, async () => {
  const view = await open('en');
  const { page } = view;
  await page.evaluate(() => velnomarShell.eventsReady());
  const drop = (paths) =>
    page.evaluate((p) => fetch('/shell-event', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ event: 'drag-drop', payload: { paths: p } }) }).then((r) => r.status), paths);
  const rows = [
    { type: 'hybrid', paths: [files.six, files.a], want: [[['a.dsf'], ['state-green']], [['six.dsf'], ['state-green']]] },
    { type: 'mch', paths: [files.mono], want: [[['six.dsf', 'mono.dsf'], ['state-green', 'state-red']]] },
  ];
  for (const row of rows) {
    await toStep(page, 1);
    await chooseDiscType(page, row.type);
    await toStep(page, 2);
    const before = await page.evaluate(() => state.project.areas.reduce((n, a) => n + a.audio.tracks.length, 0));
    assert.equal(await drop(row.paths), 200);
    await page.waitForFunction((n) => state.project.areas.reduce((m, a) => m + a.audio.tracks.length, 0) === n, before + row.paths.length);
    await rowsSettled(page);
    const got = [];
    for (const ai of row.want.keys()) {
      const names = await page.evaluate((a) => state.project.areas[a].audio.tracks.map((t) => t.dffPath.split('/').pop()), ai);
      got.push([names, await rowStates(page, ai)]);
    }
    assert.deepEqual(got, row.want, row.type);
  }
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('first track numbers at their limits, the padding note and pauses past 32 bits', { skip }, async () => {
  const view = await open('en');
  const { page } = view;
  const twelve = Array.from({ length: 12 }, (_, i) => alias(files.a, `n${String(i).padStart(2, '0')}.dsf`));
  await toStep(page, 3);
  await page.fill('[data-fid="setSize"]', '2');
  await page.fill('[data-fid="setSequence"]', '2');
  await toStep(page, 2);
  const field = '[data-fid="firstTrackNumber.0"]';
  assert.deepEqual(
    [await page.inputValue(field), await page.isDisabled(field), /has-problem/.test(await page.getAttribute(field, 'class'))],
    ['', false, true],
    'disc 2 of 2 opens the field empty and red'
  );
  await addViaDialog(view, 0, [...twelve, files.ragged]);
  await rowsSettled(page);
  assert.match(
    await page.textContent('.tail-padding'),
    /^Tracks 13: the last frame is not complete, so up to \d+\.\d ms of silence will be added at the end/
  );
  await page.click('.track-table[data-area="0"] tbody tr:last-child button[data-act="remove"]');
  assert.equal(await page.locator('.tail-padding').count(), 0);

  const numbers = () => page.$$eval('.track-table[data-area="0"] tbody tr td:first-child', (c) => c.map((x) => Number(x.textContent)));
  const problem = () => page.evaluate(() => state.fieldProblems['firstTrackNumber.0'] ?? []);
  const empty = 'Enter the number of the first track - numbering starts from it.';
  const rows = [
    { typed: '256', want: [256, 267, 255, []] },
    { typed: '257', want: [256, 267, 255, [empty]] },
    { typed: '499', want: [256, 267, 255, [empty]] },
    { typed: '12', want: [12, 23, 11, []] },
  ];
  for (const row of rows) {
    await page.fill(field, row.typed);
    const n = await numbers();
    assert.deepEqual([n[0], n.at(-1), await page.evaluate(() => state.project.areas[0].trackOffset), await problem()], row.want, row.typed);
  }

  // 300 files in one answer (most of them gone from the disk): the page keeps working.
  const gone = Array.from({ length: 288 }, (_, i) => path.join(work, 'gone', `g${String(i).padStart(3, '0')}.dsf`));
  await addViaDialog(view, 0, gone);
  await rowsSettled(page, 60000);
  assert.equal((await rowStates(page, 0)).length, 300);
  await page.fill(field, '212');
  assert.deepEqual(await problem(), ['With this number the last track would be 511, and 510 is the maximum.']);
  await page.fill(field, '1');
  assert.deepEqual(await problem(), []);
  await page.click('#clear-all');
  await page.click('.modal-overlay .btn-danger');
  await page.waitForFunction(() => state.project.areas[0].audio.tracks.length === 0);

  // A whole pause above 4,294,967,295 frames stays unread text and red; the
  // project keeps its pause. The largest one that fits is taken.
  await addViaDialog(view, 0, [files.a]);
  await rowsSettled(page);
  await toStep(page, 4);
  const pause = '[data-fid="pause.0.0"]';
  const notANumber = await page.evaluate(() => t('pauseFault.notANumber'));
  const pauseRows = [
    { typed: '57266230:45', want: [4294967295, false, null] },
    { typed: '57266230:46', want: [4294967295, true, notANumber] },
    { typed: '99999999999', want: [4294967295, true, notANumber] },
    { typed: '2:37', want: [187, false, null] },
  ];
  for (const row of pauseRows) {
    await page.fill(pause, row.typed);
    await page.keyboard.press('Tab');
    await page.evaluate(() => render());
    const got = await page.evaluate(() => {
      const t0 = state.project.areas[0].tracks[0];
      return [t0.pauseBefore + (t0.pauseInFile ?? 0), (state.fieldProblems['pause.0.0'] ?? [null])[0]];
    });
    const red = /has-problem/.test(await page.getAttribute(pause, 'class'));
    assert.deepEqual([got[0], red, got[1]], row.want, row.typed);
    assert.equal(await page.inputValue(pause), row.typed, 'the box shows what was typed');
  }
  // The pause a file carries is used first; the build adds the rest.
  await page.evaluate(() => (state.probes[state.project.areas[0].audio.tracks[0].dffPath].info.pauseInFile = 150));
  for (const [typed, want] of [['1', [0, 75]], ['3', [75, 150]], ['2', [0, 150]]]) {
    await page.fill(pause, typed);
    assert.deepEqual(await page.evaluate(() => [state.project.areas[0].tracks[0].pauseBefore, state.project.areas[0].tracks[0].pauseInFile]), want, typed);
  }
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('a stereo Edited Master: its own track table, each track measured in turn', { skip }, async () => {
  const server = await serveDesktop(work, { language: 'en', outputDir: '', imageMask: '', checkUpdates: false }, ['--log'], servers);
  const view = await openPage(browser, server);
  const { page } = view;
  const master = path.join(work, 'master.dff');
  execFileSync(devtool, ['dsd-gen', '--channel-signals', 'music,silence', '--seconds', '3', master]);
  await toStep(page, 2);
  await page.evaluate((p) => {
    const a = state.project.areas[0];
    const windows = [{ startFrame: 0, frameCount: 75 }, { startFrame: 75, frameCount: 150 }, { startFrame: 225, frameCount: 0 }];
    a.audio = { editMaster: { path: p, tracks: windows } };
    a.tracks = windows.map(() => ({ start: { minutes: 0, seconds: 0, frames: 0 }, pauseBefore: 0, webLink: null, indexes: [], channelMap: null }));
    a.trackOffset = 4;
    render();
  }, master);
  const table = '.master-track-table[data-area="0"]';
  await page.waitForFunction(() => Object.keys(state.ch.sound).length === 3 && !state.ch.pending);
  const rows = await page.$$eval(`${table} tbody tr`, (trs) => trs.map((r) => [...r.cells].slice(0, 2).map((c) => c.textContent)));
  assert.deepEqual(rows, [['5', '0:01'], ['6', '0:02'], ['7', '0:00']]);
  assert.deepEqual(await page.evaluate(() => Object.keys(state.ch.sound).map((k) => k.split('#')[1])), ['0', '75', '225']);
  assert.equal(await page.locator('.audio-area-panel[data-area="0"] button[data-add]').count(), 0, 'no add buttons over a master');
  assert.equal(await page.locator(`${table} button`).count(), 0, 'no reorder, no remove');
  // The silent right channel is offered as a copy of the left, unticked.
  const first = `${table} tbody tr:first-child`;
  assert.match(await page.textContent(first), /Only the left channel carries sound/);
  assert.equal(await page.isChecked(`${first} .copy-box`), false);
  await page.check(`${first} .copy-box`);
  assert.deepEqual(await page.evaluate(() => state.project.areas[0].tracks[0].stereoChannels), { left: 'left', right: 'left' });
  let inFlight = 0;
  let most = 0;
  for (const line of server.err) {
    if (/^call measure_stereo_sound_segment\b/.test(line)) most = Math.max(most, ++inFlight);
    if (/^done measure_stereo_sound_segment\b/.test(line)) inFlight--;
  }
  assert.equal(most, 1, 'never two measurements in flight');
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('tracks: "↓" fills the language on screen only', { skip }, async () => {
  const view = await hybridWithFiles('en');
  const { page } = view;
  await page.evaluate(() => {
    const latin = state.langOptions.find((o) => o.characterSet === 'Iso8859_1');
    R.addTextChannel(state.project, { languageCode: 'de', characterSet: latin.characterSet });
    state.selChannel = 1;
  });
  await toStep(page, 4);
  await page.click('[data-control="tracks.more.0.0"]');
  await page.fill('[data-fid="trackText.1.0.0.performer"]', 'Zweite');
  await page.click('[data-fid="trackText.1.0.0.performer"] ~ .btn-fill');
  const performers = await page.evaluate(() => state.project.areas[0].trackText.map((c) => c.tracks.map((e) => e.performer)));
  assert.deepEqual(performers, [['', ''], ['Zweite', 'Zweite']]);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('bad files and odd names: red rows with their reason, names shown as written', { skip }, async () => {
  const view = await open('en');
  const { page } = view;
  await chooseDiscType(page, 'hybrid');
  await toStep(page, 2);
  await addViaDialog(view, 1, [files.six]);

  const empty = path.join(work, 'empty.dsf');
  writeFileSync(empty, '');
  const text = path.join(work, 'text.dsf');
  writeFileSync(text, 'not audio at all\n');
  const folder = path.join(work, 'folder.dsf');
  mkdirSync(folder);
  const removed = alias(files.a, 'removed.dsf');
  rmSync(removed);
  const names = ['<b>bold.dsf', 'say "hi" \'there\'.dsf', 'back\\slash.dsf', 'cost $& more.dsf', 'Кириллица.dsf', `${'n'.repeat(196)}.dsf`];
  const odd = names.map((n) => alias(files.a, n));

  await addViaDialog(view, 0, [files.a, empty, text, folder, removed, ...odd]);
  await rowsSettled(page);
  const red = await page.evaluate(() => t(R.audioFlagKey('red', null, 'stereo', state.project.areas)));
  const rows = await page.$$eval('.track-table[data-area="0"] tbody tr', (trs) =>
    trs.map((r) => [r.className, r.querySelector('.file-name').textContent, r.querySelector('.flag').textContent.trim()])
  );
  const want = [['state-green', 'a.dsf']]
    .concat(['empty.dsf', 'text.dsf', 'folder.dsf', 'removed.dsf'].map((n) => ['state-red', n]))
    .concat(names.map((n) => ['state-green', n]));
  assert.deepEqual(rows.map((r) => r.slice(0, 2)), want);
  for (const r of rows.filter((x) => x[0] === 'state-red')) assert.equal(r[2], red, r[1]);
  assert.equal(await page.locator('#screen b:text("bold")').count(), 0, 'a name is text, never markup');
  assert.deepEqual(await rowStates(page, 1), ['state-green'], 'the other area is untouched');
  assert.equal(await page.locator('#screen .error-banner').count(), 0);
  assert.equal(await page.isDisabled('#nav-next'), true);

  // Removing the bad rows gives Next back; the odd names reach the Tracks step whole.
  for (let i = 0; i < 4; i++) await page.click('.track-table[data-area="0"] tbody tr.state-red button[data-act="remove"]');
  assert.equal(await page.isDisabled('#nav-next'), false);
  assert.deepEqual(await page.evaluate(() => state.project.areas[0].audio.tracks.map((t) => t.dffPath)), [files.a, ...odd]);

  // A 100 KB paste into a title leaves the page working.
  await toStep(page, 4);
  await countRenders(page);
  const big = 'x'.repeat(100 * 1024);
  await page.evaluate(() => (window.rendersAtKey = window.renders));
  await page.fill('[data-fid="trackText.0.0.0.title"]', big);
  await page.waitForFunction(() => window.renders > window.rendersAtKey && !validateTimer);
  assert.equal(await page.evaluate(() => state.project.areas[0].trackText[0].tracks[0].title.length), big.length);
  await page.click('[data-control="tracks.more.0.1"]');
  await page.waitForSelector('[data-fid="isrc.0.1"]');
  assert.deepEqual(view.errors, []);
  await view.context.close();
});
