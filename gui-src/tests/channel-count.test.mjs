// The multichannel area's channel count in Debian's chromium on
// velnomar-devtool desktop-serve (the real back end). The channel editor asks
// the back end for the count over the roles its tables show and the maps the
// project keeps for the other files, each read at the count it was written
// for; the answers converge whatever order they come in. Each case runs with
// the answers at their own pace and with one kind of answer held back in
// turn; it asserts on the page once every answer is in, on the saved project,
// and where it matters on the disc the console builds of it. A choice the
// area cannot take is refused in words that say why, and the project keeps
// what the table shows.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { addFiles, block, channelKit, choose, discReadBack, ffmpegMissing, mch, pressChoice, pressSave, reviewIn, saveThroughPage, TONE_SIGNALS, toneOf, tracksApart } from './channel-page.mjs';
import { answersSettled, browserMissing, loadProject, reviewLinesAfter, serveDesktop, shots } from './desktop-browser.mjs';

const why = browserMissing();
if (why && process.env.CI === 'true') throw new Error(`${why} - under CI=true every test must run`);
const skip = why ?? false;

const { env, openMch, placementFile, projectListing } = channelKit('channel-count-', why);
let work, out;

// The paces the answers come at: their own, and each of the editor's
// questions held back in turn (the build's judgement of the kept maps by
// `placementMs`).
const pacesWith = (placementMs) => [
  { name: 'the answers at their own pace', flags: [] },
  { name: `channel_placement ${placementMs} ms late`, flags: ['--delay', `channel_placement=${placementMs}`] },
  { name: 'channel_count 400 ms late', flags: ['--delay', 'channel_count=400'] },
  { name: 'measure_channels 300 ms late', flags: ['--delay', 'measure_channels=300'] },
];

// One server per set of flags, started when first asked for.
const started = new Map();
function serve(flags) {
  const key = flags.join(' ');
  if (!started.has(key)) {
    started.set(key, serveDesktop(work, { language: 'en', outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, flags, env.servers));
  }
  return started.get(key);
}

// Five tones on a file named MLFT MRGT C LS RS: five channels, no LFE.
const FIVE = [300, 500, 700, 900, 1100];
const FIVE_TONES = { signals: FIVE.map((f) => `sine:${f}`).join(','), ids: 'MLFT,MRGT,C,LS,RS' };

// A project of one multichannel area listing `files`, its count and each
// track's map (null: none).
function projectOf(name, files, count, maps, flags = 0) {
  const project = projectListing(name, files);
  project.areas[0].channels.count = count;
  project.areas[0].channels.trackMuteFlags = flags;
  maps.forEach((m, k) => {
    project.areas[0].tracks[k].channelMap = m;
  });
  const file = path.join(work, `${name}.json`);
  writeFileSync(file, JSON.stringify(project));
  return file;
}

// A fresh page of the server for `flags` with the project `file` loaded, on the Audio step.
async function openProject(flags, file) {
  const view = await openMch(await serve(flags));
  await loadProject(view, file);
  await view.page.evaluate(() => goToScreen(2));
  return view;
}

// The area's count, mute flags, own map and each track's map.
const channelsOf = (area) => ({ count: area.channels.count, flags: area.channels.trackMuteFlags, areaMap: area.channelMap, maps: area.tracks.map((t) => t.channelMap) });
// The same of an area of `count` channels naming no layout, with no map of its own.
const plainArea = (count, maps) => ({ count, flags: 0, areaMap: null, maps });

// The roles the table of `file` sends its channels to, row by row (opened
// first where its heading folds it).
async function rowsOf(page, file) {
  if (await page.locator(`${block(file)} .ch-change`).count()) await page.click(`${block(file)} .ch-change`);
  return page.$$eval(`${block(file)} select.ch-role`, (s) => s.map((x) => x.value));
}

before(() => {
  if (why) return;
  ({ work } = env);
  out = path.join(work, 'out');
  mkdirSync(out);
});

// A saved 5.0 project (the map [1, 2, 3, 4, 5] at five channels) gets a file
// with an LFE: the files call for six, and the saved map read at the five it
// was saved for is the file's L R C Ls Rs, which six places at 1, 2, 3, 5, 6.
// Nothing of the project holds five.
test('a saved 5.0 project gets a 5.1 file: the area settles at six by the files, its Review clean and its Save the same', { skip }, async () => {
  const L = placementFile('grow-L.dff', FIVE_TONES);
  const M = placementFile('grow-M.dff', { signals: TONE_SIGNALS });
  const opened = projectOf('grow', [L], 5, [[1, 2, 3, 4, 5]]);
  const want = plainArea(6, [[1, 2, 3, 5, 6], [1, 2, 3, 4, 5, 6]]);
  for (const pace of pacesWith(150)) {
    const view = await openProject(pace.flags, opened);
    const { page } = view;
    await addFiles(view, [M]);
    await answersSettled(page);
    assert.deepEqual(
      { ...channelsOf(await mch(page)), line: await page.textContent('.ch-count-line') },
      { ...want, line: 'Channels in the area: six - by the files' },
      `${pace.name}: settled`
    );
    const review = await reviewIn(page, 'en');
    assert.deepEqual([review.problems, review.build], [[], true], `${pace.name}: the Review`);
    const saved = await saveThroughPage(view, path.join(work, 'grow-saved.json'));
    assert.deepEqual(channelsOf(saved.areas[0]), want, `${pace.name}: saved`);
    assert.deepEqual(view.errors, [], pace.name);
    await view.context.close();
  }
});

// A project that declares six over two five-channel files without an LFE and
// without maps: the editor writes five channels, each file on its own
// loudspeakers. The second file is moved away and the Review's check, which
// measures a changed file again, cannot read it; Save still writes five and
// the map written for that file's own loudspeakers, never that map read at
// the six the project first declared (its left surround on the LFE). With
// the file back, the console builds the saved project and each file channel's
// tone sounds on its own loudspeaker.
test('a file away while the check measures it keeps the map written for its own loudspeakers: Save keeps five, the disc carries each channel on its own', { skip: skip || ffmpegMissing || false }, async () => {
  for (const [k, pace] of pacesWith(400).entries()) {
    const files = [1, 2].map((n) => placementFile(`away-${k}-${n}.dff`, FIVE_TONES));
    const opened = projectOf(`away-${k}`, files, 6, [null, null]);
    const view = await openProject(pace.flags, opened);
    const { page } = view;
    await answersSettled(page);
    const written = plainArea(5, [[1, 2, 3, 4, 5], [1, 2, 3, 4, 5]]);
    assert.deepEqual(channelsOf(await mch(page)), written, `${pace.name}: as Load leaves it`);

    const away = `${files[1]}.away`;
    const savedFile = path.join(work, `away-${k}-saved.json`);
    renameSync(files[1], away);
    let saved;
    try {
      const seq = await page.evaluate(() => state.reviewCheckSeq);
      await page.evaluate(() => {
        state.maxScreen = 5;
        return goToScreen(5);
      });
      await reviewLinesAfter(page, seq);
      await page.evaluate(() => goToScreen(2));
      await answersSettled(page);
      assert.match(await page.textContent(block(files[1])), /could not be listened to/, `${pace.name}: measured again, and not read`);
      saved = await saveThroughPage(view, savedFile);
    } finally {
      renameSync(away, files[1]);
    }
    assert.deepEqual(channelsOf(saved.areas[0]), written, `${pace.name}: saved`);
    // Every pace saves the same count and maps: one disc tells what they build.
    if (k === 0) {
      const disc = discReadBack(savedFile, 2, { pcm: true });
      assert.equal(disc.channels, 5);
      assert.deepEqual(
        disc.pcm.map((channels) => channels.map((samples) => toneOf(samples, FIVE))),
        [FIVE, FIVE],
        'the tones of disc channels 1 to 5, track by track'
      );
    }
    assert.deepEqual(view.errors, [], pace.name);
    await view.context.close();
  }
});

// A project that declares six over a five-channel file mapped for six
// ([1, 2, 3, 5, 6]: L R C Ls Rs). Once its answers are in the area holds five
// and [1, 2, 3, 4, 5]; on the way there the count changes at most once and
// never comes back to a count it left (the count after every render). Save
// pressed right after Load writes the same.
test('a six-channel project over a five-channel file: after Load the count changes once, to five, and Save pressed at once writes five', { skip }, async () => {
  const F = placementFile('once-F.dff', FIVE_TONES);
  const opened = projectOf('once', [F], 6, [[1, 2, 3, 5, 6]]);
  const want = plainArea(5, [[1, 2, 3, 4, 5]]);
  for (const pace of pacesWith(800)) {
    let view = await openMch(await serve(pace.flags));
    let { page } = view;
    await page.evaluate(() => {
      const draw = render;
      const shownBefore = state.project;
      window.__counts = [];
      window.render = function () {
        const drawn = draw.apply(this, arguments);
        if (state.project !== shownBefore) window.__counts.push(state.project.areas[0].channels.count);
        return drawn;
      };
    });
    await loadProject(view, opened);
    await page.evaluate(() => goToScreen(2));
    await answersSettled(page);
    const counts = await page.evaluate(() => window.__counts);
    const changes = counts.filter((c, i) => i === 0 || c !== counts[i - 1]);
    assert.ok(changes.length <= 2 && changes.at(-1) === 5, `${pace.name}: the count after every render: ${counts}`);
    assert.deepEqual(channelsOf(await mch(page)), want, `${pace.name}: settled`);
    assert.deepEqual(view.errors, [], pace.name);
    await view.context.close();

    view = await openMch(await serve(pace.flags));
    ({ page } = view);
    await loadProject(view, opened);
    const saved = await saveThroughPage(view, path.join(work, 'once-saved.json'));
    assert.deepEqual(channelsOf(saved.areas[0]), want, `${pace.name}: Save pressed right after Load`);
    assert.deepEqual(view.errors, [], pace.name);
    await view.context.close();
  }
});

// The same project with the back end refusing one of the editor's questions:
// the area keeps the count and map the project has, and Save ends with the
// reason in its banner and leaves the chosen file as it was.
test('a count or placement question the back end refuses leaves the area as the project has it, and Save says why without writing', { skip }, async () => {
  const F = placementFile('refused-F.dff', FIVE_TONES);
  const opened = projectOf('refused', [F], 6, [[1, 2, 3, 5, 6]]);
  const rows = [
    { name: 'channel_count refused', flags: ['--fail', 'channel_count=the count is out today'] },
    { name: 'channel_placement refused', flags: ['--fail', 'channel_placement=the maps are out today'] },
  ];
  for (const row of rows) {
    const view = await openProject(row.flags, opened);
    const { page } = view;
    const target = path.join(work, 'refused-kept.json');
    writeFileSync(target, 'an older project\n');
    const banner = await pressSave(view, target);
    assert.match(banner, /^Could not save the project: /, row.name);
    assert.equal(readFileSync(target, 'utf8'), 'an older project\n', `${row.name}: the file is left as it was`);
    assert.deepEqual(channelsOf(await mch(page)), plainArea(6, [[1, 2, 3, 5, 6]]), `${row.name}: the area as the project has it`);
    assert.deepEqual(view.errors, [], row.name);
    await view.context.close();
  }
});

// Five channels held by B.dff, listed twice with two maps ([1, 2, 3, 4, 5]
// and [2, 1, 3, 4, 5]: at six the first would put its left surround on the
// LFE). A.dff names its third channel the LFE and carries a 40 Hz tone there;
// its proposal is 4.1, which needs six channels. A choice that gives A's third
// channel the LFE (A mapped [1, 2, 3, 4, 5]: L R C Ls Rs) and "Back to the
// original" (A mapped [2, 1, 3, 4, 5]) are refused in words that name B.dff;
// where A's kept map is one the build refuses, its table shows the proposal
// and offers no "Place the channels as shown", saying why. In each case A's
// rows stay, Save writes the maps as opened and five, and the Review names
// what the tables name: B's tracks held, and A's kept map where it is refused.
test('a choice the area cannot take at the count a held file keeps is refused in words that name that file; the table, Save and the Review keep the placement', { skip }, async () => {
  mkdirSync(path.join(work, 'held'));
  const B = placementFile('held/B.dff', FIVE_TONES);
  const A = placementFile('held/A.dff', { signals: 'music,music,sine:40,music,music', ids: 'MLFT,MRGT,LFE,LS,RS' });
  const bMaps = [[1, 2, 3, 4, 5], [2, 1, 3, 4, 5]];
  const refused = [
    'Channel 3 stays where it was: the area keeps 5 channels, and no SACD layout of 5 channels holds this placement: at 6, the maps the project keeps for B.dff would place its channels otherwise. Choose the channels of B.dff here, and the count follows the files again.',
    'Канал 3 остался на месте: в области остаётся 5 каналов, а ни одна раскладка SACD на 5 каналов эту расстановку не вмещает: при 6 каналах карты, которые проект хранит для B.dff, расставили бы его каналы иначе. Выберите здесь каналы B.dff - и число каналов снова будет следовать за файлами.',
  ];
  // The build's words for A's map of four entries, in the table's heading and the Review.
  const fourOfFive = [
    'Track 3 in the multichannel area: the channel placement names 4 channels, but this file has 5. Say where each of the 5 channels goes.',
    'Трек 3 в мультиканальной области: в расстановке каналов 4 канала, а в файле их 5. Укажите, куда идёт каждый из 5 каналов.',
  ];
  const cannotHold = [
    /^The area keeps 5 channels, and no SACD layout of 5 channels holds this placement: at 6, the maps the project keeps for B\.dff\b/,
    /^В области остаётся 5 каналов, а ни одна раскладка SACD на 5 каналов эту расстановку не вмещает: при 6 каналах карты, которые проект хранит для B\.dff\b/,
  ];
  const cases = [
    // A's map, its rows, and the choice made (none: the table's own line)
    { name: 'row 3 to the LFE', map: [1, 2, 3, 4, 5], rows: ['L', 'R', 'C', 'Ls', 'Rs'], act: (page) => choose(page, `${block(A)} select[data-row="3"]`, 'LFE') },
    { name: '"Back to the original"', map: [2, 1, 3, 4, 5], rows: ['R', 'L', 'C', 'Ls', 'Rs'], act: (page) => pressChoice(page, `${block(A)} .ch-restore`) },
    { name: 'a kept map the build refuses', map: [1, 2, 3, 4], rows: ['L', 'R', 'LFE', 'Ls', 'Rs'], held: true },
  ];
  const bHeld = tracksApart(bMaps).review(B);
  for (const [k, c] of cases.entries()) {
    const maps = [...bMaps, c.map];
    const view = await openProject([], projectOf(`held-${k}`, [B, B, A], 5, maps));
    const { page } = view;
    await answersSettled(page);
    assert.deepEqual(await rowsOf(page, A), c.rows, `${c.name}: as opened`);
    if (c.act) {
      await c.act(page);
      await answersSettled(page);
    }
    for (const [i, lang] of ['en', 'ru'].entries()) {
      await page.evaluate((l) => switchUiLang(l), lang);
      if (c.held) {
        // The build's sentences come in the language asked.
        await page.waitForFunction(([b, w]) => document.querySelector(`${b} .ch-heading`)?.textContent === w, [block(A), fourOfFive[i]]);
        assert.equal(await page.locator(`${block(A)} .ch-take-shown`).count(), 0, `${c.name} (${lang}): nothing offered the area cannot take`);
        const lines = await page.$$eval(`${block(A)} .ch-illegal`, (n) => n.map((x) => x.textContent));
        assert.ok(lines.length === 1 && cannotHold[i].test(lines[0]), `${c.name} (${lang}): ${JSON.stringify(lines)}`);
      } else {
        assert.deepEqual(await page.$$eval(`${block(A)} .ch-refused`, (n) => n.map((x) => x.textContent)), [refused[i]], `${c.name} (${lang})`);
      }
      await page.screenshot({ path: path.join(shots, `channel-count-refused-${k}-${lang}.png`), fullPage: true });
    }
    await page.evaluate(() => switchUiLang('en'));
    assert.deepEqual(await rowsOf(page, A), c.rows, `${c.name}: A's rows stay`);
    const saved = await saveThroughPage(view, path.join(work, 'held-saved.json'));
    assert.deepEqual(channelsOf(saved.areas[0]), plainArea(5, maps), `${c.name}: saved`);
    for (const [i, lang] of ['en', 'ru'].entries()) {
      const review = await reviewIn(page, lang);
      const named = c.held ? [fourOfFive[i], ...bHeld[i]] : bHeld[i];
      assert.deepEqual([[...review.problems].sort(), review.build], [[...named].sort(), false], `${c.name} (${lang}): the Review`);
    }
    assert.deepEqual(view.errors, [], c.name);
    await view.context.close();
  }
});

// A project naming 3.0 on five channels (trackMuteFlags 2) over a file named
// MLFT MRGT LFE LS RS with a 40 Hz third channel and no map: its table shows
// the LFE on channel 3, which 3.0 at five has no place for; the build refuses
// the project. The table says that, never what the disc would carry or
// silence. A change of a channel names the layout its placement gives (4.1),
// and then the table says what the disc carries.
test('a named layout whose count has no place for the placement shown says so, not what the disc would carry; a change names the layout the placement gives', { skip }, async () => {
  const N = placementFile('named-three.dff', { signals: 'music,music,sine:40,music,music', ids: 'MLFT,MRGT,LFE,LS,RS' });
  const opened = projectOf('named-three', [N], 5, [null], 2);
  const noPlace = [
    'At 5 channels the layout 3.0 the project names has no place for these channels, so this file is not built as shown; change any channel here to name the layout its placement makes.',
    'В раскладке 3.0 на 5 каналах, которую задаёт проект, этим каналам нет места, поэтому файл так не собирается; измените здесь любой канал - тогда будет задана раскладка, которую даёт расстановка.',
  ];
  const carried = [/^The disc will carry|^These will be silent/, /^Каналов на диске|^Будут молчать/];
  const view = await openProject([], opened);
  const { page } = view;
  await answersSettled(page);
  assert.deepEqual(await rowsOf(page, N), ['L', 'R', 'LFE', 'Ls', 'Rs']);
  for (const [i, lang] of ['en', 'ru'].entries()) {
    await page.evaluate((l) => switchUiLang(l), lang);
    const notes = await page.$$eval(`${block(N)} .ch-foot`, (n) => n.map((x) => x.textContent));
    assert.ok(notes.includes(noPlace[i]), `${lang}: ${JSON.stringify(notes)}`);
    assert.deepEqual(notes.filter((n) => carried[i].test(n)), [], lang);
    await page.screenshot({ path: path.join(shots, `channel-named-no-place-${lang}.png`), fullPage: true });
  }
  await page.evaluate(() => switchUiLang('en'));
  await choose(page, `${block(N)} select[data-row="4"]`, 'Rs');
  const notes = await page.$$eval(`${block(N)} .ch-foot`, (n) => n.map((x) => x.textContent));
  assert.deepEqual(notes.filter((n) => carried[0].test(n) || n === noPlace[0]), ['The disc will carry 6 channels.', 'These will be silent: Centre.']);
  const saved = (await saveThroughPage(view, path.join(work, 'named-three-saved.json'))).areas[0];
  assert.deepEqual([saved.channels.count, saved.channels.trackMuteFlags, saved.tracks[0].channelMap], [6, 4, [1, 2, 4, 6, 5]]);
  const review = await reviewIn(page, 'en');
  assert.deepEqual([review.problems, review.build], [[], true]);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});
