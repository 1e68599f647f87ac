// Typing into the page's fields in Debian's chromium on velnomar-devtool
// desktop-serve (the real back end): the ISRC and date checks as a person
// types and leaves a field, and the replacement of characters a text
// channel's character set cannot hold. One browser for the file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browserMissing, devtool, launchChromium, openPage, serveDesktop, shots } from './desktop-browser.mjs';

const why = browserMissing();
if (why && process.env.CI === 'true') throw new Error(`${why} - under CI=true every test must run`);
const skip = why ?? false;

let work, browser, server, view, dsf;
const servers = [];

before(async () => {
  if (why) return;
  work = mkdtempSync(path.join(os.tmpdir(), 'field-editing-'));
  mkdirSync(shots, { recursive: true });
  dsf = path.join(work, 'one.dsf');
  execFileSync(devtool, ['dsd-gen', '--channels', '2', '--seconds', '1', dsf]);
  [browser, server] = await Promise.all([
    launchChromium(),
    serveDesktop(work, { language: 'en', outputDir: '', imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, ['--log'], servers),
  ]);
  view = await openPage(browser, server);
});

after(async () => {
  await browser?.close();
  for (const s of servers) s.child.kill('SIGTERM');
  if (work) rmSync(work, { recursive: true, force: true });
});

const p = (fn, arg) => view.page.evaluate(fn, arg);
const text = (key) => p((k) => t(k), key);
const problems = (fid) => p((f) => state.fieldProblems[f] ?? null, fid);

async function toStep(n) {
  await p((step) => {
    state.maxScreen = Math.max(state.maxScreen, step);
    return goToScreen(step);
  }, n);
}

test('ISRC: a valid start says nothing, a wrong character at once, a short code once left', { skip }, async () => {
  const { page } = view;
  await p((file) => addPathsTo(0, [file]), dsf);
  await page.waitForFunction(() => Object.values(state.probes).every((x) => x.status !== 'pending'));
  await toStep(4);
  await page.click('[data-control="tracks.more.0.0"]');
  const isrc = '[data-fid="isrc.0.0"]';
  const rows = [
    { name: 'a valid prefix while typing', type: 'US', leave: false, want: null },
    { name: 'a digit where the country goes', type: 'U1', leave: false, want: 'isrcFault.country' },
    { name: 'a short code while still typing', type: 'USABC05', leave: false, want: null },
    { name: 'the same short code once left', type: 'USABC05', leave: true, want: 'isrcFault.incomplete' },
  ];
  for (const row of rows) {
    await page.fill(isrc, '');
    await page.locator(isrc).pressSequentially(row.type);
    if (row.leave) await page.locator(isrc).blur();
    const want = row.want === null ? null : [await text(row.want)];
    assert.deepEqual(await problems('isrc.0.0'), want, row.name);
    // The note under the field follows by the next redraw at the latest.
    await page.waitForFunction(([sel, w]) => {
      const note = document.querySelector(sel + ' ~ .field-problem');
      return w === null ? !note : !!note && note.textContent.endsWith(w);
    }, [isrc, want ? want[0] : null]);
  }
  await page.fill(isrc, '');
  await page.locator(isrc).blur();
  assert.deepEqual(view.errors, []);
});

test('date group: a day needs a month, a month or day needs a year, marked on the empty box when the group is left', { skip }, async () => {
  const { page } = view;
  await toStep(3);
  await page.waitForSelector('[data-fid="date.year"]');
  const box = (w) => `[data-fid="date.${w}"]`;
  async function fillDate(year, month, day) {
    for (const [w, v] of [['year', year], ['month', month], ['day', day]]) await page.fill(box(w), v);
  }
  const leave = () => page.focus('[data-fid="master.0.albumTitle"]');
  const marks = () => p(() => ['year', 'month', 'day'].map((w) => state.fieldProblems['date.' + w]?.[0] ?? null));
  const [monthNeeded, yearNeeded, notANumber] = [await text('dateFault.monthNeeded'), await text('dateFault.year'), await text('dateFault.notANumber')];

  const rows = [
    {
      name: 'a day alone: the month and the year box turn red on leaving, not before',
      run: async () => {
        await fillDate('', '', '');
        await leave();
        await fillDate('', '', '5');
        const typing = await marks();
        await leave();
        return [typing, await marks()];
      },
      want: [[null, null, null], [yearNeeded, monthNeeded, null]],
    },
    {
      name: 'typing a year removes its mark at once, the month mark stays',
      run: async () => {
        await page.locator(box('year')).pressSequentially('2');
        return marks();
      },
      want: [null, monthNeeded, null],
    },
    {
      name: 'a month without a year: only the year box is marked',
      run: async () => {
        await fillDate('', '7', '');
        await leave();
        return [await marks(), await p(() => state.project.date)];
      },
      want: [[yearNeeded, null, null], { year: 0, month: 7, day: 0 }],
    },
    {
      name: 'clearing the month (no day) removes the year mark before leaving',
      run: async () => {
        await page.fill(box('month'), '');
        return marks();
      },
      want: [null, null, null],
    },
    {
      name: 'moving between the boxes is not leaving the group',
      run: async () => {
        await fillDate('', '', '');
        await leave();
        await page.fill(box('day'), '9');
        await page.focus(box('month'));
        return marks();
      },
      want: [null, null, null],
    },
    {
      name: 'letters in the year: marked at once and after leaving, still in the box, the stored date kept',
      run: async () => {
        await fillDate('2024', '5', '');
        await page.fill(box('year'), '20x4');
        const now = await marks();
        await leave();
        await p(() => render());
        return [now, await marks(), await page.inputValue(box('year')), await p(() => state.project.date)];
      },
      want: [[notANumber, null, null], [notANumber, null, null], '20x4', { year: 2024, month: 5, day: 0 }],
    },
    {
      name: 'a whole date leaves no mark',
      run: async () => {
        await fillDate('2024', '5', '17');
        await leave();
        return marks();
      },
      want: [null, null, null],
    },
  ];
  for (const row of rows) assert.deepEqual(await row.run(), row.want, row.name);

  // The back end refuses a month without a year too: the page's mark points
  // at what the full check would refuse later.
  await fillDate('', '3', '');
  await leave();
  const refusal = await p(() => invoke('validate_project', { project: projectForBuild(), lang: 'en' }).then((list) => list.map((x) => x.kind)));
  assert.ok(refusal.some((k) => /Date/.test(k)), JSON.stringify(refusal));
  await fillDate('', '', '');
  await leave();
  assert.deepEqual(view.errors, []);
});

test('characters a set cannot hold: replaced after the pause with the caret kept; kept where the set holds them; never in a folder path', { skip }, async () => {
  const { page } = view;
  await toStep(3);
  const title = '[data-fid="master.0.albumTitle"]';
  const setChannel = (characterSet, languageCode) =>
    p(([cs, lc]) => {
      state.project.textChannels[0] = { languageCode: lc, characterSet: cs };
      render();
    }, [characterSet, languageCode]);
  // Types "Rockn", puts the caret between k and n and types the quotation
  // mark; the page notes when each value arrives.
  async function typeQuote() {
    await page.fill(title, 'Rockn');
    await page.focus(title);
    await p((sel) => {
      const n = document.querySelector(sel);
      n.setSelectionRange(4, 4);
      window.__seen = [];
      document.addEventListener('input', (e) => {
        if (e.target.getAttribute('data-fid') === 'master.0.albumTitle') window.__seen.push([e.target.value, performance.now()]);
      });
    }, title);
    await page.keyboard.type('\u2019');
  }

  await setChannel('Iso646', 'en');
  await typeQuote();
  await page.waitForFunction(() => document.querySelector('[data-fid="master.0.albumTitle"]').value === "Rock'n");
  const seen = await p(() => window.__seen);
  assert.equal(seen[0][0], 'Rock\u2019n');
  // Not before the pause after typing (a timer never runs early).
  const waited = seen[seen.length - 1][1] - seen[0][1];
  assert.ok(waited >= 150, `replaced after ${waited} ms`);
  // The caret stayed after the mark: the next key lands between it and "n".
  await page.keyboard.type('X');
  assert.equal(await page.inputValue(title), "Rock'Xn");
  assert.equal(await p(() => state.project.masterText[0].albumTitle), "Rock'Xn");
  await page.screenshot({ path: path.join(shots, 'field-editing-en-substituted.png') });

  // From here on the page keeps each unencodable_chars it asks, with its answer.
  await p(() => {
    window.__pageInvoke = invoke;
    window.__asked = [];
    invoke = (cmd, args) => {
      const answer = window.__pageInvoke(cmd, args);
      if (cmd === 'unencodable_chars') window.__asked.push({ text: args.texts[0], answer: answer.catch(() => null) });
      return answer;
    };
  });
  // Every answer asked for so far, and a turn more for what the page does with them.
  const answered = () => p(() => Promise.all(window.__asked.map((a) => a.answer)).then(() => new Promise((r) => setTimeout(r, 0))));
  // A timer of the pause after typing, set after the typing: the pause's own
  // timer, had one been set, has run by its end (timers fall due in order).
  const pauseOver = () => p(() => new Promise((r) => setTimeout(r, SUBSTITUTE_DEBOUNCE_MS)));
  const askedCount = () => p(() => window.__asked.length);

  // RIS 506 (Shift-JIS) holds the mark: asked, and left alone.
  await setChannel('RisShiftJis', 'ja');
  await typeQuote();
  // The value with the mark is asked about once the pause after typing ends
  // (the filled value before it may be asked about too).
  await page.waitForFunction(() => window.__asked.some((a) => a.text === 'Rock\u2019n'));
  await answered();
  assert.equal(await page.inputValue(title), 'Rock\u2019n');

  // With the setting off nothing is asked or replaced.
  await setChannel('Iso646', 'en');
  await p(() => {
    state.settings.replaceUnsupportedChars = false;
  });
  const off = await askedCount();
  await typeQuote();
  await pauseOver();
  await answered();
  assert.equal(await page.inputValue(title), 'Rock\u2019n');
  assert.equal(await askedCount(), off);
  await p(() => {
    state.settings.replaceUnsupportedChars = true;
  });

  // The folder for finished discs in Settings is a path: never touched.
  await page.click('#btn-settings');
  const dir = '#set-output-dir';
  await page.fill(dir, '/music/Rock\u2019n');
  const asked = await askedCount();
  await page.locator(dir).pressSequentially('\u2019s');
  await pauseOver();
  await answered();
  assert.equal(await page.inputValue(dir), '/music/Rock\u2019n\u2019s');
  assert.equal(await askedCount(), asked);
  await page.click('#set-cancel');
  await p(() => {
    invoke = window.__pageInvoke;
  });
  assert.deepEqual(view.errors, []);
});
