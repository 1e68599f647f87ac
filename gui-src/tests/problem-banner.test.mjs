// The list of fields to fix that Next puts over a step, in Debian's chromium on
// velnomar-devtool desktop-serve (the real back end): every kind of field it
// can list, made wrong, Next pressed, then mended by typing, by a paste, from
// the list's own link, or by Undo in the field; the list follows each mend
// and goes with the last one, in English and in Russian. Some fields store
// their value and paint their own frame without redrawing the step (the
// pause), some redraw at once (ISRC, date, web links), some only once the
// back end's check answers (texts, catalogue numbers, genres, the set).
// PNGs under build/page-shots/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { answersSettled, loadProject, settledFill, shots, writeProjectFile } from './desktop-browser.mjs';
import { countRenders, fieldChecksIdle, toStep, wizardSession } from './wizard-page.mjs';

const session = wizardSession('problem-banner-', (s) => {
  mkdirSync(shots, { recursive: true });
  const one = s.gen('one.dsf', ['--channels', '2', '--seconds', '1']);
  const file = path.join(s.work, 'second-disc.json');
  // The second disc of two on version 1.30: its first track number is the
  // person's to type, and the disc and its tracks carry web links.
  writeProjectFile(file, {
    areas: [{ kind: 'stereo', files: [one, s.alias(one, 'two.dsf')], titles: [['One', 'Two']] }],
    master: [{ albumTitle: 'Album', albumArtist: 'Velnomar' }],
    set: { size: 2, sequence: 2 },
  });
  const project = JSON.parse(readFileSync(file, 'utf8'));
  project.specVersion = { major: 1, minor: 30 };
  writeFileSync(file, JSON.stringify(project, null, 2));
  return { file };
});
const { skip } = session;

// The lists offer only genres a disc can hold: a wrong one comes with a
// project file, as it does here.
const WRONG_GENRE = '{ table: 1, index: 99 }';

// Each kind: the step it is on, the field, what opens the block it sits in,
// and either a wrong and a right text, or (a list) how it is spoilt and the
// genre chosen to mend it. `listed` is what Next lists when it is not the
// field alone.
const KINDS = [
  { kind: 'first track number', step: 2, fid: 'firstTrackNumber.0', bad: '', good: '3' },
  { kind: 'album title', step: 3, fid: 'master.0.albumTitle', bad: '', good: 'Album' },
  { kind: 'catalogue number', step: 3, fid: 'albumCatalog', bad: 'CAT-\u00e9', good: 'CAT-1', listed: ['albumCatalog', 'discCatalog'] },
  { kind: 'set size', step: 3, fid: 'setSize', bad: '0', good: '2', listed: ['setSize', 'setSequence'] },
  { kind: 'date', step: 3, fid: 'date.year', bad: '20x4', good: '2024' },
  { kind: 'album genre', step: 3, fid: 'albumGenre', spoil: `state.project.albumGenres = [${WRONG_GENRE}]`, choose: '5' },
  { kind: 'disc web link', step: 3, fid: 'discWebLink', open: 'advanced', bad: 'no link', good: 'https://a.example' },
  { kind: 'pause', step: 4, fid: 'pause.0.1', bad: 'abc', good: '2', shows: '2:00' },
  { kind: 'track text', step: 4, fid: 'trackText.0.0.0.performer', open: 'track', bad: 'Tab\there', good: 'Performer' },
  { kind: 'ISRC', step: 4, fid: 'isrc.0.0', open: 'track', bad: 'U1', good: 'USABC0512345' },
  { kind: 'track web link', step: 4, fid: 'trackWebLink.0.0', open: 'track', bad: 'no link', good: 'https://b.example' },
  { kind: 'track genre', step: 4, fid: 'trackGenre.0.0', open: 'track', spoil: `state.project.areas[0].isrcGenre[0].genre = ${WRONG_GENRE}`, choose: '7' },
];

const HEADING = { en: 'Fix the highlighted fields before continuing:', ru: 'Исправьте подсвеченные поля, прежде чем продолжить:' };

const field = (fid) => `[data-fid="${fid}"]`;

const bannerNow = (page) =>
  page.evaluate(() => {
    const b = document.querySelector('#screen .field-problem-banner');
    return {
      banner: state.banner,
      drawn: !!b,
      heading: b ? b.firstChild.textContent : null,
      listed: b ? [...b.querySelectorAll('.field-problem-link')].map((n) => n.getAttribute('data-problem')) : [],
    };
  });

// Opens (or folds) the block the field sits in, as its button would.
async function openBlock(page, c, open) {
  await page.evaluate(
    ([what, on]) => {
      if (what === 'advanced') state.advancedOpen = on;
      if (what === 'track') {
        if (on) state.expandedTracks['0.0'] = true;
        else delete state.expandedTracks['0.0'];
      }
      render();
    },
    [c.open, open]
  );
}

// Makes the field wrong as a person would (a list by its file), then presses
// Next: the step stays, and the list names what was made wrong.
async function spoilAndPressNext(page, c, lang, { fold }) {
  await toStep(page, c.step);
  await answersSettled(page);
  if (c.open) await openBlock(page, c, true);
  if (c.spoil) await page.evaluate(`${c.spoil}; render()`);
  else await settledFill(page, field(c.fid), c.bad);
  if (fold && c.open) await openBlock(page, c, false);
  await fieldChecksIdle(page);
  await page.click('#nav-next');
  await page.waitForSelector('#screen .field-problem-banner');
  const shown = await bannerNow(page);
  assert.equal(await page.evaluate(() => state.screen), c.step);
  assert.equal(shown.heading, HEADING[lang]);
  assert.deepEqual(shown.listed.slice().sort(), (c.listed ?? [c.fid]).slice().sort());
}

// The ways a person mends the field once it is in view.
const MENDS = {
  typing: async (page, c) => {
    await page.click(field(c.fid));
    await page.keyboard.press('Control+A');
    await page.keyboard.type(c.good);
  },
  paste: async (page, c) => {
    await page.evaluate((text) => navigator.clipboard.writeText(text), c.good);
    await page.click(field(c.fid));
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Control+V');
  },
  // The list's link opens what hides the field and puts the caret in it.
  link: async (page, c) => {
    await page.click(`.field-problem-link[data-problem="${c.fid}"]`);
    await page.waitForFunction((fid) => document.activeElement?.getAttribute('data-fid') === fid, c.fid);
    if (c.choose) {
      await page.selectOption(field(c.fid), c.choose);
      return;
    }
    await page.keyboard.press('Control+A');
    await page.keyboard.type(c.good);
  },
  choose: async (page, c) => {
    await page.selectOption(field(c.fid), c.choose);
  },
};

// After the mend and whatever it set off (a field check and its redraw), the
// field is clear and the banner gone from the state and the screen; a pause
// left shows the mended text in its usual form.
async function assertMended(page, c, how) {
  await page.waitForFunction((fid) => !(state.fieldProblems[fid] || []).length && !document.querySelector(`[data-fid="${fid}"].has-problem`), c.fid);
  await fieldChecksIdle(page);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
  assert.deepEqual(await bannerNow(page), { banner: null, drawn: false, heading: null, listed: [] }, `${c.kind} mended by ${how}`);
  if (c.shows) {
    await page.keyboard.press('Tab');
    assert.equal(await page.inputValue(field(c.fid)), c.shows);
  }
}

// Both pauses of the disc wrong and listed. The one fixed by typing leaves the
// list, comes back when a slip (a key typed over it) spoils it, leaves
// again with Undo in the field and comes back with Redo; Undo once more, and
// the other is mended by a paste: the list goes.
async function pausesMendedAndUndone(page, lang) {
  await toStep(page, 4);
  await answersSettled(page);
  // Every row folded, so that the shots show the list over the pauses.
  await page.evaluate(() => {
    state.expandedTracks = {};
    render();
  });
  await settledFill(page, field('pause.0.0'), 'xyz');
  await settledFill(page, field('pause.0.1'), 'abc');
  await page.click('#nav-next');
  await page.waitForSelector('#screen .field-problem-banner');
  const line = await page.textContent('.field-problem-link[data-problem="pause.0.1"]');
  assert.equal(line, PAUSE_LINE[lang]);
  await page.screenshot({ path: path.join(shots, `problem-banner-pauses-listed-${lang}.png`) });
  const listed = async () => [await page.inputValue(field('pause.0.1')), (await bannerNow(page)).listed.slice().sort()];
  const retype = async (text) => {
    await page.keyboard.press('Control+A');
    await page.keyboard.type(text);
  };
  await page.click(field('pause.0.1'));
  await retype('2');
  assert.deepEqual(await listed(), ['2', ['pause.0.0']]);
  await retype('x');
  assert.deepEqual(await listed(), ['x', ['pause.0.0', 'pause.0.1']]);
  await page.keyboard.press('Control+Z');
  assert.deepEqual(await listed(), ['2', ['pause.0.0']]);
  await page.keyboard.press('Control+Shift+Z');
  assert.deepEqual(await listed(), ['x', ['pause.0.0', 'pause.0.1']]);
  await page.keyboard.press('Control+Z');
  assert.deepEqual(await listed(), ['2', ['pause.0.0']]);
  await MENDS.paste(page, { fid: 'pause.0.0', good: '1:30' });
  await assertMended(page, { kind: 'pause', fid: 'pause.0.0', shows: '1:30' }, 'paste');
  assert.equal(await page.inputValue(field('pause.0.1')), '2:00');
  await page.screenshot({ path: path.join(shots, `problem-banner-pauses-mended-${lang}.png`) });
}

const PAUSE_LINE = {
  en: 'Track 2 - Pause before (s:f) (Tracks): Enter seconds (for example 3) or seconds:frames (for example 3:37). Empty means no pause.',
  ru: 'Трек 2 - Пауза перед (с:к) (Треки): Введите секунды (например 3) или секунды:кадры (например 3:37). Пустое поле - без паузы.',
};

// Every kind mended one way (`how` of the kind), then the pauses' own walk
// and, for the pause, the `also` ways.
async function eachKind(lang, how, also) {
  const view = await session.open(lang);
  const { page } = view;
  page.setDefaultTimeout(10000);
  await view.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: view.server.origin });
  await loadProject(view, session.files.file);
  await countRenders(page);
  const pause = KINDS.find((c) => c.kind === 'pause');
  const runs = KINDS.map((c) => [c, c.choose && how !== 'link' ? 'choose' : how]).concat(also.map((way) => [pause, way]));
  for (const [c, way] of runs) {
    try {
      await spoilAndPressNext(page, c, lang, { fold: way === 'link' });
      await MENDS[way](page, c);
      await assertMended(page, c, way);
    } catch (e) {
      await page.screenshot({ path: path.join(shots, `problem-banner-failed-${lang}.png`) });
      e.message = `${c.kind} mended by ${way}: ${e.message}`;
      throw e;
    }
  }
  await pausesMendedAndUndone(page, lang);
  assert.deepEqual(view.errors, []);
  await view.context.close();
}

test('English: each kind of field the list names, wrong, Next, typed right: the list goes; a pause also by its link, by paste and Undo', { skip }, async () => {
  await eachKind('en', 'typing', ['link']);
});

test('Russian: each kind of field the list names, wrong, Next, mended from its link: the list goes; a pause also typed, by paste and Undo', { skip }, async () => {
  await eachKind('ru', 'link', ['typing']);
});
