// The wizard steps at their limits, in Debian's chromium on velnomar-devtool
// desktop-serve (the real back end): track numbering, pauses past 32 bits, a
// stereo Edited Master, and files and names that are not what they claim.
// One browser for the file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { addViaDialog, chooseDiscType, countRenders, fieldChecksIdle, rowStates, rowsSettled, toStep, wizardSession } from './wizard-page.mjs';

const session = wizardSession('wizard-limits-', (s) => ({
  a: s.gen('a.dsf', ['--channels', '2', '--seconds', '1']),
  six: s.gen('six.dsf', ['--channels', '6', '--seconds', '1']),
  ragged: s.gen('ragged.dsf', ['--channels', '2', '--seconds', '1.005']),
}));
const { skip } = session;

test('first track numbers at their limits, the padding note and pauses past 32 bits', { skip }, async () => {
  const view = await session.open('en');
  const { page } = view;
  const twelve = Array.from({ length: 12 }, (_, i) => session.alias(session.files.a, `n${String(i).padStart(2, '0')}.dsf`));
  await countRenders(page);
  const fill = async (selector, text) => {
    await page.fill(selector, text);
    await fieldChecksIdle(page);
  };
  await toStep(page, 3);
  await fill('[data-fid="setSize"]', '2');
  await fill('[data-fid="setSequence"]', '2');
  await toStep(page, 2);
  const field = '[data-fid="firstTrackNumber.0"]';
  assert.deepEqual(
    [await page.inputValue(field), await page.isDisabled(field), /has-problem/.test(await page.getAttribute(field, 'class'))],
    ['', false, true],
    'disc 2 of 2 opens the field empty and red'
  );
  await addViaDialog(view, 0, [...twelve, session.files.ragged]);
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
    await fill(field, row.typed);
    const n = await numbers();
    assert.deepEqual([n[0], n.at(-1), await page.evaluate(() => state.project.areas[0].trackOffset), await problem()], row.want, row.typed);
  }

  // 300 files in one answer (most of them gone from the disk): the page keeps working.
  const gone = Array.from({ length: 288 }, (_, i) => path.join(session.work, 'gone', `g${String(i).padStart(3, '0')}.dsf`));
  await addViaDialog(view, 0, gone);
  await rowsSettled(page, 60000);
  assert.equal((await rowStates(page, 0)).length, 300);
  await fill(field, '212');
  assert.deepEqual(await problem(), ['With this number the last track would be 511, and 510 is the maximum.']);
  await fill(field, '1');
  assert.deepEqual(await problem(), []);
  await page.click('#clear-all');
  await page.click('.modal-overlay .btn-danger');
  await page.waitForFunction(() => state.project.areas[0].audio.tracks.length === 0);

  // A whole pause above 4,294,967,295 frames stays unread text and red; the
  // project keeps its pause. The largest one that fits is taken.
  await addViaDialog(view, 0, [session.files.a]);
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
  const view = await session.open('en', ['--log']);
  const { server } = view;
  const { page } = view;
  const master = session.gen('master.dff', ['--channel-signals', 'music,silence', '--seconds', '3']);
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
  // The page draws answers on a short timer after the last one: wait for that drawing too.
  await page.waitForFunction(() => Object.keys(state.ch.sound).length === 3 && !state.ch.pending && answerRenderTimer === null);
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

test('bad files and odd names: red rows with their reason, names shown as written', { skip }, async () => {
  const view = await session.open('en');
  const { page } = view;
  await chooseDiscType(page, 'hybrid');
  await toStep(page, 2);
  await addViaDialog(view, 1, [session.files.six]);

  const empty = path.join(session.work, 'empty.dsf');
  writeFileSync(empty, '');
  const text = path.join(session.work, 'text.dsf');
  writeFileSync(text, 'not audio at all\n');
  const folder = path.join(session.work, 'folder.dsf');
  mkdirSync(folder);
  const removed = session.alias(session.files.a, 'removed.dsf');
  rmSync(removed);
  const names = ['<b>bold.dsf', 'say "hi" \'there\'.dsf', 'back\\slash.dsf', 'cost $& more.dsf', 'Кириллица.dsf', `${'n'.repeat(196)}.dsf`];
  const odd = names.map((n) => session.alias(session.files.a, n));

  await addViaDialog(view, 0, [session.files.a, empty, text, folder, removed, ...odd]);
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
  assert.deepEqual(await page.evaluate(() => state.project.areas[0].audio.tracks.map((t) => t.dffPath)), [session.files.a, ...odd]);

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
