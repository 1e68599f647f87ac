// The wizard steps at their edges, in Debian's chromium on velnomar-devtool
// desktop-serve (the real back end): the walk by keyboard alone, dropped
// files and the fill-down of one language. One browser for the file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { answersSettled, controlColours, settledFill, shots } from './desktop-browser.mjs';
import { addViaDialog, chooseDiscType, countRenders, fieldChecksIdle, post, rowStates, rowsSettled, toStep, wizardSession } from './wizard-page.mjs';

const session = wizardSession('wizard-edges-', (s) => ({
  a: s.gen('a.dsf', ['--channels', '2', '--seconds', '1']),
  a2: s.gen('a2.dsf', ['--channels', '2', '--seconds', '1', '--seed', '2']),
  // Its sound bears out its channel type (the LFE holds only low
  // frequencies), so its channel table folds to one line.
  six: s.gen('six.dsf', ['--seconds', '1', '--seed', '2', '--channel-signals', 'music,music,music,sine:40,music,music']),
  mono: s.gen('mono.dsf', ['--channels', '1', '--seconds', '1']),
}));
const { skip } = session;

// A stereo and a multichannel area with files, ready for steps 3 and 4.
async function hybridWithFiles(language) {
  const view = await session.open(language);
  await chooseDiscType(view.page, 'hybrid');
  await toStep(view.page, 2);
  await addViaDialog(view, 0, [session.files.a, session.files.a2]);
  await addViaDialog(view, 1, [session.files.six]);
  await rowsSettled(view.page);
  // An album title: the Metadata step lets no one past without it.
  await view.page.evaluate(() => (state.project.masterText[0].albumTitle = 'Album'));
  return view;
}

const ACCENT = 'rgb(212, 168, 67)';

// Tabs through the whole page from the top and answers every stop that shows
// neither an accent outline nor an accent border.
async function stopsWithoutRing(page) {
  // A late answer's redraw would take the focus away mid-walk.
  await answersSettled(page);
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
    // One input event for the whole text: a redraw left over from the steps
    // above may land between two keystrokes, and a redraw shows a readable
    // pause in its stored form ("1" as "1:00"), under the caret.
    await page.keyboard.insertText(typed);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-control')), 'tracks.more.0.1', typed);
    assert.equal(await page.inputValue('[data-fid="pause.0.1"]'), shown, typed);
  }
  await page.fill('[data-fid="pause.0.1"]', '0');

  // Typing in the middle of a field survives the field check's re-render with
  // the caret where it was; the project holds what the field shows.
  await countRenders(page);
  const caretRows = [
    { step: 3, fid: 'master.0.albumTitle', typed: 'Walk', want: 'AlbumWaXlk', read: () => state.project.masterText[0].albumTitle },
    { step: 4, fid: 'trackText.0.0.0.title', typed: 'Song', want: 'SoXng', read: () => state.project.areas[0].trackText[0].tracks[0].title },
    { step: 4, fid: 'isrc.0.0', typed: 'DEA12', want: 'DEAX12', read: () => state.project.areas[0].isrcGenre[0].isrc },
    // Last: an unreadable year holds the Metadata step until it is mended below.
    { step: 3, fid: 'date.year', typed: '202', want: '20X2', read: () => String(state.project.date?.year) },
  ];
  for (const row of caretRows) {
    await toStep(page, row.step);
    const sel = `[data-fid="${row.fid}"]`;
    await fieldChecksIdle(page);
    await page.focus(sel);
    await page.keyboard.type(row.typed);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    if (row.fid === 'date.year') await page.keyboard.press('ArrowRight');
    // The field check the typing scheduled may already have drawn the step:
    // schedule one more, as the next key would, and wait for its render.
    await page.evaluate(() => {
      window.rendersAtKey = window.renders;
      scheduleValidate();
    });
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
  await fieldChecksIdle(page);
  await page.fill('[data-fid="date.year"]', '2024');
  await fieldChecksIdle(page);
  await page.fill('[data-fid="date.year"]', '');
  await fieldChecksIdle(page);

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
    await fieldChecksIdle(page);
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

// The data-fid of the focused control, or "body" when the focus fell to the
// page's body.
const focusedFid = (page) =>
  page.evaluate(() => (!document.activeElement || document.activeElement === document.body ? 'body' : document.activeElement.getAttribute('data-fid') || document.activeElement.outerHTML.slice(0, 80)));

// A picture of the window with the focused control in the middle of it.
async function shotAroundFocus(page, name) {
  mkdirSync(shots, { recursive: true });
  await page.evaluate(() => document.activeElement.scrollIntoView({ block: 'center' }));
  await page.screenshot({ path: path.join(shots, name) });
}

test('by keyboard alone: after each redraw the focus is on the control that acted or its successor', { skip }, async () => {
  const six = session.files.six;
  const folder = path.dirname(six);
  // Each action by key on the control; `answer` goes to the dialog it opens;
  // the step is drawn again once `done` holds and every answer has come.
  const rows = [
    { name: 'Enter on a disc-type card', key: 'disc-type', on: '.disc-type-choice[data-type="hybrid"]', done: () => state.discType === 'hybrid', want: 'discType.hybrid' },
    { name: 'Choose folder', key: 'choose-folder', on: '#choose-output-dir', answer: folder, done: (dir) => state.outDir === dir, want: 'choose-output-dir' },
    {
      name: 'Add files',
      key: 'add-files',
      step: 2,
      on: '.audio-area-panel[data-area="1"] button[data-add="files"]',
      answer: [six],
      done: () => state.project.areas[1].audio.tracks.length === 1,
      want: 'audio.addFiles.1',
    },
    // "Change" goes away as the table opens: its named successor is the
    // table's first role list.
    { name: '"Change" of a channel table', key: 'channel-change', on: '.ch-change', done: () => document.querySelector('.ch-grid') !== null, want: `ch.role.1.${six}` },
  ];
  for (const language of ['en', 'ru']) {
    const view = await session.open(language);
    const { page } = view;
    for (const row of rows) {
      if (row.step) await toStep(page, row.step);
      await answersSettled(page);
      if (row.answer) await post(view.server, '/dialog-answers', [row.answer]);
      await page.focus(row.on);
      await page.keyboard.press('Enter');
      await page.waitForFunction(row.done, row.answer);
      await answersSettled(page);
      assert.equal(await focusedFid(page), row.want, `${language}: ${row.name}`);
      await shotAroundFocus(page, `focus-${row.key}-${language}.png`);
    }

    // A role list keeps the focus through its change: two ArrowDown presses
    // step it two roles on, each one a swap the project takes.
    const list = `[data-fid="ch.role.1.${six.replace(/["\\]/g, '\\$&')}"]`;
    const offered = await page.$$eval(`${list} option`, (options) => options.map((o) => o.value));
    const start = offered.indexOf(await page.inputValue(list));
    for (const step of [1, 2]) {
      await page.keyboard.press('ArrowDown');
      await page.waitForFunction(([p, role]) => state.ch.roles[p][0] === role, [six, offered[start + step]]);
      await answersSettled(page);
      assert.equal(await focusedFid(page), `ch.role.1.${six}`, `${language}: ArrowDown ${step} on a role list`);
      assert.equal(await page.inputValue(list), offered[start + step], `${language}: ArrowDown ${step}`);
    }
    await shotAroundFocus(page, `focus-role-list-${language}.png`);

    // An answer drawn while a dialog is open replaces the control that opened
    // it; closing the dialog still gives the focus back to that control.
    await page.focus('#clear-all');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.modal-overlay');
    await page.evaluate(() => render());
    await page.keyboard.press('Escape');
    await page.waitForSelector('.modal-overlay', { state: 'detached' });
    assert.equal(await focusedFid(page), 'clear-all', `${language}: a dialog closed over a redrawn step`);
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});

test('tracks: a bad pause says so at once inside its cell, and the table stays inside its card', { skip }, async () => {
  for (const language of ['en', 'ru']) {
    const view = await hybridWithFiles(language);
    const { page } = view;
    await toStep(page, 4);
    // The open detail row puts the ISRC and genre boxes in the table too.
    await page.click('[data-control="tracks.more.0.0"]');
    await answersSettled(page);
    const pause = '[data-fid="pause.0.1"]';
    // What the pause's cell says once the page has handled a keystroke, and
    // as the focus leaves it: before any later frame or redraw could draw it.
    await page.evaluate((sel) => {
      const input = document.querySelector(sel);
      const note = () => input.closest('td').querySelector('.field-problem')?.textContent ?? null;
      window.pauseNote = {};
      input.addEventListener('input', () => (window.pauseNote.input = note()));
      document.addEventListener('focusout', (e) => {
        if (e.target === input) window.pauseNote.blur = note();
      });
    }, pause);
    await page.focus(pause);
    await page.keyboard.type('abc');
    await page.keyboard.press('Tab');
    const sentence = await page.evaluate(() => t('pauseFault.notANumber'));
    const seen = await page.evaluate(() => window.pauseNote);
    assert.ok(seen.input?.includes(sentence), `${language}: on input the cell says ${seen.input}`);
    assert.ok(seen.blur?.includes(sentence), `${language}: on leaving the cell says ${seen.blur}`);
    assert.equal(await page.$eval(pause, (n) => n.classList.contains('has-problem')), true);
    // A sentence in the open detail row widens nothing either.
    await settledFill(page, '[data-fid="isrc.0.0"]', 'U1');
    await page.waitForSelector('[data-fid="isrc.0.0"] ~ .field-problem');

    for (const width of [900, 1100]) {
      await page.setViewportSize({ width, height: 760 });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const fit = await page.evaluate((sel) => {
        const table = document.querySelector('.tracks-edit');
        const card = table.closest('.card');
        const cs = getComputedStyle(card);
        const inner = card.getBoundingClientRect().right - parseFloat(cs.borderRightWidth) - parseFloat(cs.paddingRight);
        const cell = document.querySelector(sel).closest('td');
        const note = cell.querySelector('.field-problem');
        const right = (q) => document.querySelector(q).getBoundingClientRect().right;
        return {
          table: Math.round(table.getBoundingClientRect().width),
          card: Math.round(inner - card.getBoundingClientRect().left - parseFloat(cs.borderLeftWidth) - parseFloat(cs.paddingLeft)),
          noteInCell: note !== null && cell.closest('tr').getAttribute('data-mark-row') === '0.1' && note.getBoundingClientRect().right <= cell.getBoundingClientRect().right + 0.5,
          noteWraps: note !== null && note.scrollWidth <= note.clientWidth,
          boxesInside: ['[data-fid="isrc.0.0"]', '[data-fid="trackGenre.0.0"]', '[data-fid="tracks.more.0.1"]'].every((q) => right(q) <= inner + 0.5),
        };
      }, pause);
      const name = `${language} at ${width}px`;
      assert.ok(fit.table <= fit.card, `${name}: the table is ${fit.table}px in a card of ${fit.card}px`);
      assert.deepEqual([fit.noteInCell, fit.noteWraps, fit.boxesInside], [true, true, true], name);
      mkdirSync(shots, { recursive: true });
      await page.$eval(pause, (n) => n.scrollIntoView({ block: 'center' }));
      await page.screenshot({ path: path.join(shots, `tracks-pause-note-${language}-${width}.png`) });
    }
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});

// The area tabs as the page's contrast check of its boxes measures them: the
// tab's name and its problem mark against the tab's fill.
const areaTabs = (page) => page.evaluate(controlColours, '.area-tabs-list .lang-tab');

test('tracks: the shown area tab and its problem mark read at least 4.5:1, both languages', { skip }, async () => {
  for (const language of ['en', 'ru']) {
    const view = await hybridWithFiles(language);
    const { page } = view;
    await toStep(page, 4);
    const readable = (tabs, when) => {
      for (const tab of tabs) {
        for (const [what, ratio] of [[tab.text, tab.ratio], ...tab.parts.map((p) => [`"${p.text}" of ${tab.text}`, p.ratio])]) {
          assert.ok(ratio >= 4.5, `${language}, ${when}: ${what} reads ${ratio}:1`);
        }
      }
    };
    const plain = await areaTabs(page);
    assert.deepEqual(plain.map((tab) => tab.parts.length), [0, 0], `${language}: no mark yet`);
    readable(plain, 'no problem');
    // A bad ISRC, then Next: the step stays, and the shown tab is marked.
    await page.click('[data-control="tracks.more.0.0"]');
    await settledFill(page, '[data-fid="isrc.0.0"]', 'BAD1');
    await page.waitForFunction(() => validateTimer === null);
    await page.click('#nav-next');
    await page.waitForSelector('[data-control="tracks.areaTab.0"].warn.active');
    assert.equal(await page.evaluate(() => state.screen), 4);
    const marked = await areaTabs(page);
    assert.match(marked[0].text, / !$/);
    readable(marked, 'the shown tab marked');
    assert.deepEqual(marked[0].parts.map((p) => p.text), ['!'], 'the mark is measured on its own');
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(shots, `tracks-tab-marked-${language}.png`) });
    // The marked tab behind the other one.
    await page.click('[data-control="tracks.areaTab.1"]');
    await page.waitForSelector('[data-control="tracks.areaTab.1"].active');
    readable(await areaTabs(page), 'the marked tab behind');
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});

test('tracks: every title field takes the width of the longest title, within its cell', { skip }, async () => {
  const view = await hybridWithFiles('en');
  const { page } = view;
  await toStep(page, 4);
  // The shown area's tab is filled with the accent; its name stays readable.
  const tab = await page.$eval('[data-control="tracks.areaTab.0"]', (n) => [getComputedStyle(n).color, getComputedStyle(n).backgroundColor, n.textContent]);
  assert.notEqual(tab[0], tab[1], `the active tab "${tab[2]}" has text of its own fill colour`);
  const widths = async (titles) => {
    await page.evaluate((list) => {
      list.forEach((title, i) => (state.project.areas[0].trackText[0].tracks[i].title = title));
      render();
    }, titles);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const fields = await page.$$eval('.tracks-edit input.track-title', (inputs) =>
      inputs.map((n) => ({ width: n.offsetWidth, clipped: n.scrollWidth > n.clientWidth, cell: n.closest('td').clientWidth }))
    );
    const scrolls = await page.$eval('.list-scroll:has(.tracks-edit)', (n) => n.scrollWidth > n.clientWidth);
    return { fields, scrolls };
  };
  // A title longer than the window widens the list, which then scrolls sideways.
  const rows = [
    { titles: ['One', 'Two'], scrolls: false },
    { titles: ['One', 'A title long enough to be wider than an empty field would be'], scrolls: false },
    { titles: ['One', 'W'.repeat(400)], scrolls: true },
  ];
  let before = 0;
  for (const row of rows) {
    const { fields, scrolls } = await widths(row.titles);
    const name = row.titles[1].slice(0, 20);
    assert.equal(new Set(fields.map((g) => g.width)).size, 1, `${name}: one width for all`);
    assert.deepEqual(fields.map((g) => g.clipped), [false, false], `${name}: every title shows whole`);
    assert.ok(fields.every((g) => g.width <= g.cell), `${name}: no wider than the cell`);
    assert.ok(fields[0].width >= before, `${name}: a longer title never narrows the fields`);
    assert.equal(scrolls, row.scrolls, name);
    before = fields[0].width;
  }
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('dropped files go to the area that takes them', { skip }, async () => {
  const view = await session.open('en');
  const { page } = view;
  await page.evaluate(() => velnomarShell.eventsReady());
  const drop = (paths) =>
    page.evaluate((p) => fetch('/shell-event', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ event: 'drag-drop', payload: { paths: p } }) }).then((r) => r.status), paths);
  const rows = [
    { type: 'hybrid', paths: [session.files.six, session.files.a], want: [[['a.dsf'], ['state-green']], [['six.dsf'], ['state-green']]] },
    { type: 'mch', paths: [session.files.mono], want: [[['six.dsf', 'mono.dsf'], ['state-green', 'state-red']]] },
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
  await settledFill(page, '[data-fid="trackText.1.0.0.performer"]', 'Zweite');
  await page.waitForFunction(() => validateTimer === null);
  await page.click('[data-fid="trackText.1.0.0.performer"] ~ .btn-fill');
  const performers = await page.evaluate(() => state.project.areas[0].trackText.map((c) => c.tracks.map((e) => e.performer)));
  assert.deepEqual(performers, [['', ''], ['Zweite', 'Zweite']]);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

