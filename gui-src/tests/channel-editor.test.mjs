// The channel editor of the multichannel area in Debian's chromium on
// velnomar-devtool desktop-serve (the real back end), with files made by
// dsd-gen and handed to the page through scripted dialog answers. One browser
// for the file.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { addFiles, block, channelKit, choose, cli, discImageBack, discReadBack, ffmpegChannels, ffmpegMissing, measured, mch, pressChoice, pressSave, reviewAfter, reviewIn, saveThroughPage, TONE_SIGNALS, TONES, toneOf, trackMapsSaid, tracksApart } from './channel-page.mjs';
import { browserMissing, countAsked, devtool, loadProject, post, repo, reviewLinesAfter, serveDesktop, shots, writeProjectFile } from './desktop-browser.mjs';
import { appendDiin, dffChannels, setDffChannelIds } from './dff-ids.mjs';
import { GUI_DIR } from './page.mjs';

const why = browserMissing();
if (why && process.env.CI === 'true') throw new Error(`${why} - under CI=true every test must run`);
const skip = why ?? false;

const { env, openMch, placementFile, projectListing } = channelKit('channel-editor-', why);
const servers = env.servers;
let work, files;

const serve = (language, flags = []) =>
  serveDesktop(work, { language, outputDir: '', imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, flags, servers);

function gen(name, args) {
  const out = path.join(work, name);
  execFileSync(devtool, ['dsd-gen', '--seconds', '1', ...args, out]);
  return out;
}

// A generated file of these channel signals; a DSDIFF gets the CHNL ids `ids`
// in place of the kit's own when they are given.
function genSignals(name, signals, ids) {
  const out = gen(name, ['--seed', '3', '--channel-signals', signals]);
  if (ids) setDffChannelIds(out, ids.split(','));
  return out;
}

// The Audio step in `lang` once every file is measured and the heading over
// the table of `file` reads `heading`: the build's answer, which held maps
// wait for, arrives from the back end after the table is drawn.
async function audioWithHeading(page, lang, file, heading) {
  await audioIn(page, lang);
  await page.waitForFunction(([b, want]) => document.querySelector(`${b} .ch-heading`)?.textContent === want, [block(file), heading]);
}

// The Audio step in `lang` once every file is measured and the back end's answers are in.
async function audioIn(page, lang) {
  await page.evaluate((l) => {
    switchUiLang(l);
    return goToScreen(2);
  }, lang);
  await measured(page);
}

// The server's log lines of answered measurements: once they are as many as
// the page asked (countAsked), the log holds every one.
const measuredLines = (server) => () => server.err.filter((l) => /^done measure_channels \d+$/.test(l));

// How many `measure_channels` the server's log shows, and the most in flight at once.
function channelMeasurements(server) {
  let inFlight = 0;
  let most = 0;
  let calls = 0;
  for (const line of server.err) {
    if (/^call measure_channels$/.test(line)) {
      calls++;
      most = Math.max(most, ++inFlight);
    }
    if (/^done measure_channels \d+$/.test(line)) inFlight--;
  }
  return { calls, most };
}

before(async () => {
  if (why) return;
  ({ work } = env);
  files = {
    // The first file's channel 1 is an LFE feed (a 40 Hz tone); the others are the kit's music.
    six: Array.from({ length: 12 }, (_, i) =>
      gen(`six-${String(i + 1).padStart(2, '0')}.dsf`, ['--channels', '6', '--seed', String(i + 1), ...(i === 0 ? ['--channel-signals', 'sine:40,music,music,music,music,music'] : [])])
    ),
    // Five full-band channels: no low one for the LFE, so the proposal is 5.0.
    fiveA: gen('five-a.dsf', ['--seed', '1', '--channel-signals', 'music,music,music,music,music']),
    quietTail: gen('quiet-tail.dsf', ['--channel-signals', 'music,music,music,music,silence,silence']),
    // Named MLFT MRGT C LFE LS RS (a DSF by its channel type), with the bass
    // on channel 6: the sound swaps the named LFE and right surround.
    bassLast: ['dff', 'dsf'].map((ext) =>
      gen(`bass-last.${ext}`, ['--channels', '6', '--seed', '6', '--channel-signals', 'music,music,music,music,music,sine:40'])
    ),
  };
  // Names against sound. A full-band channel the file calls the LFE; names
  // the sound bears out for four, five and six channels in the film order; a
  // file that names nothing with its one low channel last.
  const M6 = 'music,music,music,music,music,music';
  files.fullLfe = [genSignals('full-lfe.dff', M6), genSignals('full-lfe.dsf', M6)];
  files.agreeing = [
    genSignals('four.dff', 'music,music,music,sine:40', 'MLFT,MRGT,C,LFE'),
    genSignals('five.dff', 'music,music,sine:40,music,music', 'MLFT,MRGT,LFE,LS,RS'),
    genSignals('film.dff', 'music,music,sine:40,music,music,music', 'MLFT,MRGT,LFE,C,LS,RS'),
  ];
  files.lowLast = genSignals('low-last.dff', 'music,music,music,music,music,sine:40', 'C000,C001,C002,C003,C004,C005');
  // Files that name no channel (ids C000 ...): an LFE feed (noise low-passed
  // at 120 Hz) among music on each place of six channels, on the third of
  // five and the fourth of four; two feeds; none; a silent fourth channel.
  const ids = (n) => Array.from({ length: n }, (_, i) => `C00${i}`).join(',');
  const signals = (n, at) => Array.from({ length: n }, (_, i) => at[i + 1] ?? 'music').join(',');
  const FEED = 'lowpass:120';
  files.unnamed = [
    ...[1, 2, 3, 4, 5, 6].map((k) => genSignals(`unnamed-feed-${k}.dff`, signals(6, { [k]: FEED }), ids(6))),
    genSignals('unnamed-five-feed-3.dff', signals(5, { 3: FEED }), ids(5)),
    genSignals('unnamed-four-feed-4.dff', signals(4, { 4: FEED }), ids(4)),
    genSignals('unnamed-feeds-4-6.dff', signals(6, { 4: FEED, 6: FEED }), ids(6)),
    genSignals('unnamed-no-feed.dff', signals(6, {}), ids(6)),
    genSignals('unnamed-silent-4.dff', signals(6, { 4: 'silence' }), ids(6)),
  ];
  files.unnamedFive = genSignals('unnamed-five.dff', signals(5, {}), ids(5));
  files.bassLastNamed = genSignals('bass-last-named.dff', 'music,music,music,music,music,sine:40');
  // Named MLFT MRGT C LFE LS RS (a DSF by its channel type), the LFE silent
  // and the centre low: one contradiction, which moves no name.
  files.silentLfeLowC = ['dff', 'dsf'].map((ext) => genSignals(`silent-lfe-low-c.${ext}`, 'music,music,sine:40,silence,music,music'));
  // A six-channel file whose sound bears out its channel type.
  files.plainSix = genSignals('plain-six.dsf', 'music,music,music,sine:40,music,music');
  // A twin: the same signature (names and the shape of the sound).
  files.fiveB = path.join(work, 'five-b.dsf');
  copyFileSync(files.fiveA, files.fiveB);
  // Ten minutes of six channels over a file system hole: long enough for the
  // whole-track check to be watched and stopped, and no disk spent on it.
  const short = gen('short.dff', ['--channels', '6']);
  files.long = path.join(work, 'long.dsf');
  execFileSync('python3', [path.join(repo, 'bench', 'lib', 'dsd_long.py'), 'sparse-dsf', short, '10', files.long]);
  files.odd = ['x <b>bold.dsf', 'say "hi" it\'s.dsf', 'back\\slash.dsf', 'cost $& more.dsf', 'Кириллица Ж.dsf', `${'n'.repeat(196)}.dsf`].map((name) => {
    const to = path.join(work, name);
    copyFileSync(files.fiveA, to);
    return to;
  });
});

test('every key the channel editor names exists in both languages', () => {
  const src = readFileSync(path.join(GUI_DIR, 'channel-editor.js'), 'utf8');
  const i18n = readFileSync(path.join(GUI_DIR, 'i18n.js'), 'utf8');
  const keys = new Set([...src.matchAll(/'((?:ch|layout|err)\.[A-Za-z0-9_]+)'/g)].map((m) => m[1]));
  assert.ok(keys.size > 40);
  for (const k of keys) {
    const n = i18n.split(`"${k}":`).length - 1 + i18n.split(`'${k}':`).length - 1;
    assert.equal(n, 2, `${k} in en and ru`);
  }
});

test('twelve six-channel files: measured one at a time, each table drawn as its answer lands', { skip }, async () => {
  const server = await serve('en', ['--log']);
  const view = await openMch(server);
  const { page } = view;
  // The most blocks ever shown reading at once.
  await page.evaluate(() => {
    window.mostReading = 0;
    new MutationObserver(() => {
      window.mostReading = Math.max(window.mostReading, document.querySelectorAll('.ch-file-block.ch-measuring').length);
    }).observe(document.getElementById('screen'), { childList: true, subtree: true });
  });
  const counted = await countAsked(page, 'measure_channels', measuredLines(server));
  await addFiles(view, files.six);
  await measured(page);
  await counted.asked();
  await counted.restore();

  const { calls, most } = channelMeasurements(server);
  assert.equal(calls, 12, 'each file measured once');
  assert.equal(most, 1, 'never two measurements in flight');
  assert.equal(await page.evaluate(() => window.mostReading), 1);
  assert.equal(await page.locator('.ch-file-block').count(), 12);
  assert.equal(await page.locator('.ch-file-block.ch-measuring').count(), 0);
  assert.equal(await page.textContent('.ch-count-line'), 'Channels in the area: six - by the files');

  const area = await mch(page);
  assert.deepEqual(
    [area.channels.count, area.channels.trackMuteFlags, area.channelMap, area.frameFormat],
    [6, 0, null, 'dst']
  );
  // The first file's channel 1 holds only low frequencies while channel 4, which
  // its channelType calls the LFE, is full band: the two change places.
  assert.deepEqual(area.tracks.map((t) => t.channelMap), [[4, 2, 3, 1, 5, 6], ...Array(11).fill([1, 2, 3, 4, 5, 6])]);

  for (const lang of ['en', 'ru']) {
    await page.evaluate((l) => switchUiLang(l), lang);
    // The first file's sound contradicts its channel type: its table stands open.
    assert.equal(await page.locator(`${block(files.six[0])} .ch-grid`).count(), 1, lang);
    assert.doesNotMatch(await page.textContent('.ch-editor'), /[\u2013\u2014{]/, lang);
    await page.screenshot({ path: path.join(shots, `channel-editor-${lang}.png`), fullPage: true });
    await page.evaluate(() => {
      state.ch.open = {};
      render();
    });
  }
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

// The heading over a file named MLFT MRGT C LFE LS RS (a DSDIFF, then a DSF
// by its channel type) whose sound does not fit its names.
const soundDiffersHeadings = {
  en: [
    'The file names its channels (MLFT MRGT C LFE LS RS), but what they sound like does not fit the names. Please check.',
    'The file names its channels (Left, Right, Centre, LFE, Left surround, Right surround), but what they sound like does not fit the names. Please check.',
  ],
  ru: [
    'В файле каналы подписаны (MLFT MRGT C LFE LS RS), но по звучанию они не подходят к подписям. Проверьте.',
    'В файле каналы подписаны (Левый, Правый, Центр, LFE, Левый тыловой, Правый тыловой), но по звучанию они не подходят к подписям. Проверьте.',
  ],
};

test('named channels whose sound swaps two of them: a red frame, a heading that says so, the table open', { skip }, async () => {
  const view = await openMch(await serve('en'));
  const { page } = view;
  await addFiles(view, files.bassLast);
  await measured(page);
  const look = () =>
    page.evaluate(
      (paths) =>
        paths.map((p) => {
          const b = [...document.querySelectorAll('.ch-file-block')].find((n) => n.getAttribute('data-path') === p);
          return {
            bad: b.classList.contains('ch-bad'),
            heading: b.querySelector('.ch-heading').textContent,
            open: !!b.querySelector('.ch-grid') && !b.querySelector('.ch-closed'),
            disputed: [...b.querySelectorAll('.ch-grid tbody tr')].map((r, i) => (r.classList.contains('ch-disputed') ? i + 1 : 0)).filter(Boolean),
            inFile: [...b.querySelectorAll('.ch-grid .ch-in-file')].map((c) => c.textContent),
          };
        }),
      files.bassLast
    );
  // What the file calls each channel: the DSDIFF's names, the DSF's roles from its channel type.
  const inFile = {
    en: [
      ['MLFT', 'MRGT', 'C', 'LFE', 'LS', 'RS'],
      ['Left', 'Right', 'Centre', 'LFE', 'Left surround', 'Right surround'],
    ],
    ru: [
      ['MLFT', 'MRGT', 'C', 'LFE', 'LS', 'RS'],
      ['Левый', 'Правый', 'Центр', 'LFE', 'Левый тыловой', 'Правый тыловой'],
    ],
  };
  for (const lang of ['en', 'ru']) {
    await page.evaluate((l) => switchUiLang(l), lang);
    assert.deepEqual(
      await look(),
      soundDiffersHeadings[lang].map((heading, k) => ({ bad: true, heading, open: true, disputed: [4, 6], inFile: inFile[lang][k] })),
      lang
    );
    await page.screenshot({ path: path.join(shots, `channel-sound-differs-${lang}.png`), fullPage: true });
  }
  // The proposal follows the sound: the named LFE goes to right surround and back.
  assert.deepEqual((await mch(page)).tracks.map((t) => t.channelMap), [[1, 2, 3, 6, 5, 4], [1, 2, 3, 6, 5, 4]]);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

// What each file's block shows: its frame, its heading, and the roles on screen.
const blockLooks = (page, paths) =>
  page.evaluate(
    (list) =>
      list.map((p) => {
        const b = [...document.querySelectorAll('.ch-file-block')].find((n) => n.getAttribute('data-path') === p);
        const frame = ['ch-ok', 'ch-warn', 'ch-bad'].filter((c) => b.classList.contains(c)).join();
        return { frame, heading: b.querySelector('.ch-heading').textContent, roles: state.ch.roles[p].join(' ') };
      }),
    paths
  );

test('names against sound: the frame and heading of a full-band LFE, of names the sound bears out, of an unnamed file\'s low channel', { skip }, async () => {
  const view = await openMch(await serve('en'));
  const { page } = view;
  const paths = [...files.fullLfe, ...files.agreeing, files.lowLast];
  await addFiles(view, paths);
  await measured(page);
  const want = {
    en: [
      'The file names its channels (MLFT MRGT C LFE LS RS), but what they sound like does not fit the names. Please check.',
      'The file names its channels (Left, Right, Centre, LFE, Left surround, Right surround), but what they sound like does not fit the names. Please check.',
      'Four channels: quadro or 3.1? The file cannot tell. Proposed: 3.1. Please check.',
      'Five channels: is the third one the centre or the LFE? The name in the file cannot tell - converters write names by channel count. Proposed: 4.1. Please check.',
      'The channels are named, but not in the usual order: MLFT MRGT LFE C LS RS. The layout is taken from the names. Please check.',
      'The file does not name its channels. Channel 6 holds only low frequencies and is placed as the LFE; the others are taken in the usual order (Left, Right, Centre, Left surround, Right surround) - check them by ear.',
    ],
    ru: [
      'В файле каналы подписаны (MLFT MRGT C LFE LS RS), но по звучанию они не подходят к подписям. Проверьте.',
      'В файле каналы подписаны (Левый, Правый, Центр, LFE, Левый тыловой, Правый тыловой), но по звучанию они не подходят к подписям. Проверьте.',
      'Четыре канала: квадро или 3.1? Из файла этого не понять. Предложено: 3.1. Проверьте.',
      'Пять каналов: третий - центр или LFE? По имени в файле этого не понять - конверторы пишут имена по числу каналов. Предложено: 4.1. Проверьте.',
      'Каналы подписаны, но не в обычном порядке: MLFT MRGT LFE C LS RS. Раскладка взята из подписей. Проверьте.',
      'В файле каналы не подписаны. В канале 6 только низкие частоты, он поставлен как LFE; остальные взяты в обычном порядке (Левый, Правый, Центр, Левый тыловой, Правый тыловой) - проверьте их на слух.',
    ],
  };
  // The full-band LFE is a conflict with the file; names the sound bears out are green; the
  // unnamed file follows its measured plan, the low channel as the LFE.
  const frames = ['ch-bad', 'ch-bad', 'ch-ok', 'ch-ok', 'ch-ok', 'ch-warn'];
  const roles = ['L R C LFE Ls Rs', 'L R C LFE Ls Rs', 'L R C LFE', 'L R LFE Ls Rs', 'L R LFE C Ls Rs', 'L R C Ls Rs LFE'];
  for (const lang of ['en', 'ru']) {
    await page.evaluate((l) => switchUiLang(l), lang);
    const got = await blockLooks(page, paths);
    assert.deepEqual(got, want[lang].map((heading, k) => ({ frame: frames[k], heading, roles: roles[k] })), lang);
    await page.screenshot({ path: path.join(shots, `channel-names-against-sound-${lang}.png`), fullPage: true });
  }
  // The unnamed file's track plays its low channel on the LFE's place.
  assert.deepEqual((await mch(page)).tracks.at(-1).channelMap, [1, 2, 3, 5, 6, 4]);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('a file that names no channel: the heading names the channel its sound found as the LFE and the order the others were taken in, or what the sound showed', { skip }, async () => {
  const view = await openMch(await serve('en'));
  const { page } = view;
  await addFiles(view, files.unnamed);
  await measured(page);
  const words = {
    en: { L: 'Left', R: 'Right', C: 'Centre', LFE: 'LFE', Ls: 'Left surround', Rs: 'Right surround' },
    ru: { L: 'Левый', R: 'Правый', C: 'Центр', LFE: 'LFE', Ls: 'Левый тыловой', Rs: 'Правый тыловой' },
  };
  const heads = {
    en: {
      found: (n, order) => `The file does not name its channels. Channel ${n} holds only low frequencies and is placed as the LFE; the others are taken in the usual order (${order}) - check them by ear.`,
      several: (list, order) => `The file does not name its channels, and channels ${list} hold only low frequencies, so the sound does not show which one is the LFE: they are taken in the usual order (${order}) - check them by ear.`,
      none: (order) => `The file does not name its channels, and none of them holds only low frequencies: they are taken in the usual order (${order}) - check them by ear.`,
      silent: 'Some channels carry no music.',
    },
    ru: {
      found: (n, order) => `В файле каналы не подписаны. В канале ${n} только низкие частоты, он поставлен как LFE; остальные взяты в обычном порядке (${order}) - проверьте их на слух.`,
      several: (list, order) => `В файле каналы не подписаны, а только низкие частоты - сразу в каналах ${list}, так что по звуку не понять, какой из них LFE: каналы взяты в обычном порядке (${order}) - проверьте их на слух.`,
      none: (order) => `В файле каналы не подписаны, и ни в одном из них нет только низких частот: они взяты в обычном порядке (${order}) - проверьте их на слух.`,
      silent: 'В некоторых каналах нет музыки.',
    },
  };
  const SIX = 'L R C LFE Ls Rs';
  // file by file: the roles, the frame, and the heading in a language
  const want = [
    ...[1, 2, 3, 4, 5, 6].map((n) => {
      const roles = ['L', 'R', 'C', 'Ls', 'Rs'];
      roles.splice(n - 1, 0, 'LFE');
      return { roles: roles.join(' '), frame: 'ch-warn', head: (h, w) => h.found(n, ['L', 'R', 'C', 'Ls', 'Rs'].map((r) => w[r]).join(', ')) };
    }),
    { roles: 'L R LFE Ls Rs', frame: 'ch-warn', head: (h, w) => h.found(3, [w.L, w.R, w.Ls, w.Rs].join(', ')) },
    { roles: 'L R C LFE', frame: 'ch-warn', head: (h, w) => h.found(4, [w.L, w.R, w.C].join(', ')) },
    { roles: SIX, frame: 'ch-warn', head: (h, w) => h.several('4, 6', SIX.split(' ').map((r) => w[r]).join(', ')) },
    { roles: SIX, frame: 'ch-warn', head: (h, w) => h.none(SIX.split(' ').map((r) => w[r]).join(', ')) },
    { roles: SIX, frame: 'ch-bad', head: (h) => h.silent },
  ];
  for (const lang of ['en', 'ru']) {
    await page.evaluate((l) => switchUiLang(l), lang);
    const expected = want.map((w) => ({ frame: w.frame, heading: w.head(heads[lang], words[lang]), roles: w.roles }));
    assert.deepEqual(await blockLooks(page, files.unnamed), expected, lang);
    await page.screenshot({ path: path.join(shots, `channel-unnamed-${lang}.png`), fullPage: true });
  }
  // The film order's centre stays on the Right, as the heading says: the
  // file's channel 6 (the LFE feed) plays the LFE, channels 4 and 5 the surrounds.
  assert.deepEqual((await mch(page)).tracks[5].channelMap, [1, 2, 3, 5, 6, 4]);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('a silent LFE beside a low centre: the names stand, the heading says the sound does not fit them', { skip }, async () => {
  const view = await openMch(await serve('en'));
  const { page } = view;
  await addFiles(view, files.silentLfeLowC);
  await measured(page);
  for (const lang of ['en', 'ru']) {
    await page.evaluate((l) => switchUiLang(l), lang);
    const want = soundDiffersHeadings[lang].map((heading) => ({ frame: 'ch-bad', heading, roles: 'L R C LFE Ls Rs' }));
    assert.deepEqual(await blockLooks(page, files.silentLfeLowC), want, lang);
    await page.screenshot({ path: path.join(shots, `channel-silent-lfe-low-centre-${lang}.png`), fullPage: true });
  }
  // The tables stand open, no row is said to be placed against its name, and
  // the tracks keep the names' places: the low centre on the centre, the silent LFE on the LFE.
  for (const p of files.silentLfeLowC) {
    assert.equal(await page.locator(`${block(p)} .ch-grid`).count(), 1);
    assert.equal(await page.locator(`${block(p)} .ch-grid tr.ch-disputed`).count(), 0);
  }
  assert.deepEqual((await mch(page)).tracks.map((t) => t.channelMap), [[1, 2, 3, 4, 5, 6], [1, 2, 3, 4, 5, 6]]);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('the review\'s all-clear says what the files named: nothing, names the sound overruled, names the sound does not confirm', { skip }, async () => {
  const server = await serveDesktop(work, { language: 'en', outputDir: work, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, [], servers);
  const view = await openMch(server);
  const { page } = view;
  const rows = [
    // file, the all-clear in English and in Russian
    [
      files.bassLastNamed,
      'All checks passed - the disc will build. One thing is left unchecked: the names of the channels in the files and their sound disagree, so the channels follow the sound. Listen to the order on the Audio step.',
      'Все проверки пройдены - диск соберётся. Осталось непроверенным: подписи каналов в файлах и их звучание расходятся, поэтому каналы расставлены по звучанию. Прослушайте порядок на шаге «Аудио».',
    ],
    // Names the sound goes against, kept: the build warns (a full-band LFE; a
    // silent LFE beside a low centre), and the all-clear says so.
    [
      files.fullLfe[0],
      'All checks passed - the disc will build, but the build warns about its channels (see below): a loudspeaker may get sound that is not its own, or none. Listen to the order on the Audio step.',
      'Все проверки пройдены - диск соберётся, но сборка предупреждает о каналах (см. ниже): громкоговоритель может получить не свой звук или тишину. Прослушайте порядок на шаге «Аудио».',
    ],
    [
      files.silentLfeLowC[0],
      'All checks passed - the disc will build, but the build warns about its channels (see below): a loudspeaker may get sound that is not its own, or none. Listen to the order on the Audio step.',
      'Все проверки пройдены - диск соберётся, но сборка предупреждает о каналах (см. ниже): громкоговоритель может получить не свой звук или тишину. Прослушайте порядок на шаге «Аудио».',
    ],
    // Nothing named: the sound found the LFE and the usual order placed the
    // others; or the sound found none (five channels of music, 5.0).
    [
      files.lowLast,
      'All checks passed - the disc will build. One thing is left unchecked: the files do not name their channels; the LFE was found by its sound, and the other channels are taken in the usual order. Listen to them on the Audio step.',
      'Все проверки пройдены - диск соберётся. Осталось непроверенным: в файлах каналы не подписаны; LFE найден по звуку, а остальные каналы взяты в обычном порядке. Прослушайте их на шаге «Аудио».',
    ],
    [
      files.unnamedFive,
      'All checks passed - the disc will build. One thing is left unchecked: the files did not say which channel is which, so the channels were placed by the layout. Look at the order on the Audio step.',
      'Все проверки пройдены - диск соберётся. Осталось непроверенным: из файлов не удалось понять, какой канал за что отвечает, поэтому каналы расставлены по раскладке. Посмотрите порядок на шаге «Аудио».',
    ],
  ];
  // The all-clear of a check started after the one numbered `seq`.
  const allClear = async (seq) => {
    await page.waitForFunction((n) => state.reviewCheckSeq > n && state.reviewChecked && !state.reviewChecking && document.querySelector('.review-ok'), seq);
    return (await page.textContent('.review-ok')).replace(/^\u25cf /, '');
  };
  const checkSeq = () => page.evaluate(() => state.reviewCheckSeq);
  for (const [k, [file, en, ru]] of rows.entries()) {
    // A project that carries no channel map of the person's: the placement is the program's.
    const projectFile = path.join(work, `review-${k}.json`);
    const written = writeProjectFile(projectFile, { areas: [{ kind: 'multichannel', files: [file], titles: [['One']] }], master: [{ albumTitle: 'Channels', albumArtist: 'Velnomar' }] });
    written.areas[0].tracks[0].channelMap = null;
    writeFileSync(projectFile, JSON.stringify(written));
    await page.evaluate(() => switchUiLang('en'));
    await loadProject(view, projectFile);
    let seq = await checkSeq();
    await page.evaluate(() => {
      state.maxScreen = 5;
      return goToScreen(5);
    });
    assert.equal(await allClear(seq), en, path.basename(file));
    if (file === files.lowLast) await page.screenshot({ path: path.join(shots, 'review-lfe-by-ear-en.png'), fullPage: true });
    seq = await checkSeq();
    await page.evaluate(() => switchUiLang('ru'));
    assert.equal(await allClear(seq), ru, path.basename(file));
    if (k === 0) await page.screenshot({ path: path.join(shots, 'review-names-differ-ru.png'), fullPage: true });
    if (file === files.lowLast) await page.screenshot({ path: path.join(shots, 'review-lfe-by-ear-ru.png'), fullPage: true });
  }
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('front left to centre on a five-channel file: a swap, carried to its twin, and back to the original', { skip }, async () => {
  const view = await openMch(await serve('en'));
  const { page } = view;
  await addFiles(view, [files.fiveA, files.fiveB]);
  await measured(page);
  const a = block(files.fiveA);
  const b = block(files.fiveB);
  const proposal = await page.evaluate((p) => state.ch.plans[p].rows.map((r) => r.role), files.fiveA);
  assert.deepEqual(proposal, ['L', 'R', 'C', 'Ls', 'Rs']);
  assert.match(await page.textContent(`${a} .ch-heading`), /^Five channels: .*Proposed: 5\.0\./);

  await choose(page, `${a} select[data-row="1"]`, 'C');
  const after = await page.evaluate(() => [state.ch.roles, state.ch.byPerson]);
  assert.deepEqual(after[0], { [files.fiveA]: ['C', 'R', 'L', 'Ls', 'Rs'], [files.fiveB]: ['C', 'R', 'L', 'Ls', 'Rs'] });
  assert.deepEqual(after[1], { [files.fiveA]: 'own', [files.fiveB]: 'same' });
  assert.equal(await page.textContent(`${a} .ch-moved-line`), 'Channels 1 and 3 have changed places. Back to the original');
  assert.deepEqual(await page.$$eval(`${a} .ch-grid tbody tr`, (rows) => rows.map((r) => r.classList.contains('ch-moved'))), [true, false, true, false, false]);
  assert.equal(await page.locator(`${b} tr.ch-moved`).count(), 0, 'the twin takes the answer without the highlight');
  assert.equal(await page.textContent(`${a} .ch-applied`), 'The answer was applied to 2 files with the same signature.');
  assert.deepEqual(await page.$$eval(`${a} .ch-pos`, (n) => n.map((x) => x.textContent)), ['\u2192 3', '\u2192 2', '\u2192 1', '\u2192 4', '\u2192 5']);
  assert.equal(await page.textContent('.ch-count-line'), 'Channels in the area: five - by the files');
  let area = await mch(page);
  assert.deepEqual([area.channels.count, area.tracks.map((t) => t.channelMap)], [5, [[3, 2, 1, 4, 5], [3, 2, 1, 4, 5]]]);

  // A hand correction of the twin is its own answer; both tables name the difference.
  await choose(page, `${b} select[data-row="4"]`, 'Rs');
  assert.deepEqual(await page.evaluate((p) => state.ch.roles[p], files.fiveA), ['C', 'R', 'L', 'Ls', 'Rs']);
  for (const sel of [a, b]) {
    assert.equal(
      await page.textContent(`${sel} .ch-twins`),
      'Files with the same signature are laid out differently: five-a.dsf - 5.0, five-b.dsf - 5.0. The specification allows it; by ear - please check.'
    );
  }

  // Back to the original: this file's group only; the corrected twin keeps its answer until its own link.
  await pressChoice(page, `${a} .ch-restore`);
  assert.deepEqual(await page.evaluate(() => [state.ch.roles, state.ch.byPerson, Object.keys(state.ch.moved)]), [
    { [files.fiveA]: proposal, [files.fiveB]: ['C', 'R', 'L', 'Rs', 'Ls'] },
    { [files.fiveB]: 'own' },
    [files.fiveB],
  ]);
  area = await mch(page);
  assert.deepEqual(area.tracks.map((t) => t.channelMap), [[1, 2, 3, 4, 5], [3, 2, 1, 5, 4]]);
  await pressChoice(page, `${b} .ch-restore`);
  assert.deepEqual(await page.evaluate(() => [state.ch.roles, state.ch.byPerson, state.ch.moved]), [{ [files.fiveA]: proposal, [files.fiveB]: proposal }, {}, {}]);
  assert.equal(await page.locator('.ch-restore, .ch-applied, .ch-twins, tr.ch-moved').count(), 0);
  area = await mch(page);
  assert.deepEqual(area.tracks.map((t) => t.channelMap), [[1, 2, 3, 4, 5], [1, 2, 3, 4, 5]]);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('a saved placement outlives the measurement; "Back to the original" brings the proposal', { skip }, async () => {
  const server = await serve('en', ['--log']);
  const view = await openMch(server);
  const { page } = view;
  const counted = await countAsked(page, 'measure_channels', measuredLines(server));
  // As Load leaves it: a saved project, the channel state cleared, the saved
  // placements given back, then a render that measures. The review check's own
  // measuring once the check is stale asks nothing: it runs before the probes
  // are asked, while no file has an answer, so a measuring would show (the
  // render's own may be done by any later look).
  const stale = await page.evaluate(
    async ([a, b]) => {
      const area = state.project.areas[0];
      area.audio.tracks = [{ dffPath: a }, { dffPath: b }];
      area.channels = { count: 5, trackMuteFlags: 0 };
      area.channelMap = [1, 2, 3, 4, 5];
      syncTrackSlices();
      area.tracks[0].channelMap = [2, 1, 3, 4, 5];
      state.ch = R.clearedChannelState().ch;
      restoreSavedPlacements(state.project);
      const asked = [];
      const pageInvoke = invoke;
      invoke = (cmd, args) => {
        asked.push(cmd);
        return pageInvoke(cmd, args);
      };
      try {
        await channelAnswersSettled(() => false);
      } finally {
        invoke = pageInvoke;
      }
      const seen = { asked, plans: Object.keys(state.ch.plans), pending: state.ch.pending };
      [a, b].forEach(probeOne);
      return seen;
    },
    [files.fiveA, files.fiveB]
  );
  assert.deepEqual(stale, { asked: [], plans: [], pending: null });
  // Else every file, beside the renders' measurements and never two at once.
  await page.evaluate(() => channelAnswersSettled(() => true));
  assert.equal(await page.evaluate(() => Object.keys(state.ch.plans).length), 2);
  await measured(page);
  assert.equal(await counted.asked(), 2);
  await counted.restore();
  assert.deepEqual(channelMeasurements(server), { calls: 2, most: 1 });
  const got = await page.evaluate(() => [state.ch.roles, state.ch.byPerson]);
  assert.deepEqual(got, [
    { [files.fiveA]: ['R', 'L', 'C', 'Ls', 'Rs'], [files.fiveB]: ['L', 'R', 'C', 'Ls', 'Rs'] },
    { [files.fiveA]: 'own', [files.fiveB]: 'own' },
  ], 'the track map first, else the area map; both the person\'s own');
  assert.deepEqual((await mch(page)).tracks[0].channelMap, [2, 1, 3, 4, 5]);
  await pressChoice(page, `${block(files.fiveA)} .ch-restore`);
  assert.deepEqual(await page.evaluate((p) => state.ch.roles[p], files.fiveA), ['L', 'R', 'C', 'Ls', 'Rs']);
  assert.deepEqual((await mch(page)).tracks[0].channelMap, [1, 2, 3, 4, 5]);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('a failed measurement keeps the project\'s count and map', { skip }, async () => {
  const view = await openMch(await serve('en', ['--fail', 'measure_channels=no sound today']));
  const { page } = view;
  // What the failure did not know stays as the project holds it; a saved
  // placement of the person still speaks for its file.
  const rows = [
    {
      name: 'no placement of the person',
      saved: false,
      count: 'Channels in the area: five - by the project',
      want: [{ count: 5, trackMuteFlags: 4 }, [1, 2, 4, 5], [2, 1, 4, 5], 'dst'],
    },
    // The project names quadro 4.0 on five channels (mask 4): the flags and
    // the count stay, only the area-wide map gives way to the track's own.
    {
      name: 'a saved placement of the person',
      saved: true,
      count: 'Channels in the area: five - by the project',
      want: [{ count: 5, trackMuteFlags: 4 }, null, [2, 1, 4, 5], 'dst'],
    },
  ];
  for (const row of rows) {
    await page.evaluate(
      ([p, saved]) => {
        const area = state.project.areas[0];
        area.audio.tracks = [{ dffPath: p }];
        area.channels = { count: 5, trackMuteFlags: 4 };
        area.channelMap = [1, 2, 4, 5];
        syncTrackSlices();
        area.tracks[0].channelMap = [2, 1, 4, 5];
        state.ch = R.clearedChannelState().ch;
        if (saved) restoreSavedPlacements(state.project);
        probeOne(p);
        render();
      },
      [files.fiveA, row.saved]
    );
    await measured(page);
    assert.match(await page.textContent(block(files.fiveA)), /could not be listened to/, row.name);
    assert.equal(await page.textContent('.ch-count-line'), row.count, row.name);
    const area = await mch(page);
    assert.deepEqual([area.channels, area.channelMap, area.tracks[0].channelMap, area.frameFormat], row.want, row.name);
  }
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('a channel marked off but sounding holds the table open until keep or mute', { skip }, async () => {
  const view = await openMch(await serve('en'));
  const { page } = view;
  const p = files.plainSix;
  await addFiles(view, [p]);
  await measured(page);
  const b = block(p);
  assert.equal(await page.locator(`${b} .ch-grid`).count(), 0, 'a plain six-channel file folds to one line');
  // The file marks channel 3 switched off although it carries sound.
  await page.evaluate((path) => {
    const plan = structuredClone(state.ch.plans[path]);
    plan.rows[2].unavailable = true;
    receiveFilePlan(path, plan);
  }, p);
  const look = () =>
    page.evaluate((sel) => {
      const n = document.querySelector(sel);
      const row3 = n.querySelectorAll('.ch-grid tbody tr')[2];
      return {
        open: !!n.querySelector('.ch-grid'),
        bad: n.classList.contains('ch-bad'),
        line: [...n.querySelectorAll('.ch-marked-line')].map((x) => [x.textContent, x.classList.contains('warn')]),
        ticked: [...n.querySelectorAll('.ch-marked-choice')].map((x) => x.checked),
        send: row3.querySelector('select') ? 'select' : row3.lastElementChild.textContent,
        choice: state.project.areas[0].tracks[0].markedChannelSound,
      };
    }, b);
  const line = 'Channel 3: the file says it is switched off, but it carries sound.';
  assert.deepEqual(await look(), { open: true, bad: true, line: [[line, true]], ticked: [false, false], send: 'switched off in the file', choice: undefined });
  await page.check(`${b} .ch-marked-choice[value="keep"]`);
  assert.deepEqual(await look(), { open: true, bad: false, line: [[line, false]], ticked: [true, false], send: 'select', choice: 'keep' });
  await page.check(`${b} .ch-marked-choice[value="mute"]`);
  assert.deepEqual(await look(), { open: true, bad: false, line: [[line, false]], ticked: [false, true], send: 'switched off in the file', choice: 'mute' });
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('the silence offer stays unticked until the person ticks it; a failed whole-track check says why', { skip }, async () => {
  const view = await openMch(await serve('en', ['--fail', 'measure_channels_whole=the file could not be read']));
  const { page } = view;
  await addFiles(view, [files.quietTail]);
  await measured(page);
  const box = `${block(files.quietTail)} .ch-blank-box`;
  await page.waitForSelector(box);
  assert.match(await page.textContent(`${block(files.quietTail)} .ch-blank`), /channels with no music: 5, 6 \(measured at 24 places of the track\)/);
  assert.equal(await page.isChecked(box), false);
  assert.notEqual((await mch(page)).silenceEmptyChannels, true, 'nothing written before a tick');
  await page.check(box);
  assert.equal((await mch(page)).silenceEmptyChannels, true);
  await page.evaluate(() => render());
  assert.equal(await page.isChecked(box), true);
  await page.uncheck(box);
  assert.equal((await mch(page)).silenceEmptyChannels, false);

  const b = block(files.quietTail);
  // A click on the element itself: a field check's re-render may move the
  // button from under a pointer click.
  await page.dispatchEvent(`${b} .ch-whole-btn`, 'click');
  await page.waitForSelector(`${b} .ch-whole-outcome`);
  assert.equal(await page.textContent(`${b} .ch-whole-outcome`), 'The whole track could not be read: the file could not be read');
  assert.equal(await page.locator(`${b} .ch-grid`).count(), 1, 'the sampled plan stays');
  assert.match(await page.textContent(`${b} .ch-blank`), /\(measured at 24 places of the track\)/);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('the whole-track check: progress rewrites only the banner text, Stop keeps the sampled answer', { skip }, async () => {
  const view = await openMch(await serve('en'));
  const { page } = view;
  const b = block(files.long);
  await addFiles(view, [files.long]);
  await measured(page);
  // The file system hole reads as low-only sound in every channel, which the
  // channelType's roles do not explain: the table is open without a click.
  assert.equal(await page.locator(`${b} .ch-grid`).count(), 1);
  await page.dispatchEvent(`${b} .ch-whole-btn`, 'click');
  await page.waitForSelector(`${b} .ch-whole-banner`);
  assert.equal(await page.isDisabled(`${b} .ch-whole-btn`), true, 'one check at a time');
  // The page's redraws are counted: a field check's answer may still redraw the
  // step while the check runs, which says nothing of the progress. A progress
  // change with no redraw between the look and the change shows that progress
  // touches the text alone; a progress that redraws never gives one.
  await page.evaluate(() => {
    const draw = render;
    window.draws = 0;
    window.render = function () {
      window.draws++;
      return draw.apply(this, arguments);
    };
  });
  let same;
  for (let look = 0; look < 5; look++) {
    await page.evaluate((sel) => {
      window.kept = { grid: document.querySelector(`${sel} .ch-grid`), text: document.querySelector(`${sel} .ch-whole-text`), first: document.querySelector(`${sel} .ch-whole-text`).textContent };
      window.draws = 0;
    }, b);
    await page.waitForFunction((sel) => document.querySelector(`${sel} .ch-whole-text`).textContent !== window.kept.first, b);
    same = await page.evaluate((sel) => {
      const k = window.kept;
      return [
        document.querySelector(`${sel} .ch-grid`) === k.grid,
        document.querySelector(`${sel} .ch-whole-text`) === k.text,
        /^Working out the channel layout from the sound - long\.dsf: \d+%$/.test(k.text.textContent),
        k.text.textContent === `Working out the channel layout from the sound - long.dsf: ${state.ch.wholeRun.percent}%`,
        window.draws,
      ];
    }, b);
    if (same[4] === 0) break;
  }
  assert.deepEqual(same, [true, true, true, true, 0]);
  await page.click(`${b} .ch-whole-stop`);
  await page.waitForSelector(`${b} .ch-whole-outcome`);
  assert.equal(await page.textContent(`${b} .ch-whole-outcome`), 'The check was stopped - the data from 24 places of the track remain.');
  assert.equal(await page.evaluate((p) => [state.ch.wholeRun, state.ch.plans[p].rows.length].join(), files.long), ',6');
  assert.equal(await page.locator(`${b} .ch-grid`).count(), 1);
  assert.equal(await page.isDisabled(`${b} .ch-whole-btn`), false);
  // A late event after the end changes nothing.
  await page.evaluate((p) => onWholeProgress({ path: p, percent: 99 }), files.long);
  assert.equal(await page.locator(`${b} .ch-whole-banner`).count(), 0);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('file names with markup, quotes, a backslash, "$&", Cyrillic or 200 characters show as written', { skip }, async () => {
  const view = await openMch(await serve('en'));
  const { page } = view;
  await addFiles(view, files.odd);
  await measured(page);
  for (const p of files.odd) {
    const name = path.basename(p);
    const shown = await page.evaluate(
      ([path, pct]) => {
        const b = [...document.querySelectorAll('.ch-file-block')].find((n) => n.getAttribute('data-path') === path);
        const title = b.querySelector('.ch-file-title').textContent;
        state.ch.wholeRun = { path, percent: 0 };
        render();
        onWholeProgress({ path, percent: pct });
        const banner = [...document.querySelectorAll('.ch-whole-banner')].find((n) => n.getAttribute('data-path') === path);
        const text = banner.querySelector('.ch-whole-text').textContent;
        state.ch.wholeRun = null;
        render();
        return [title, text, b.querySelectorAll('b').length];
      },
      [p, 37]
    );
    assert.deepEqual(shown, [`Channel layout - ${name}`, `Working out the channel layout from the sound - ${name}: 37%`, 0], name);
  }
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

// ---------------------------------------------------------------------------
// What the editor shows is what the saved project builds. For each accepted
// choice the project is saved through the page, the build's own placement of
// it (track-roles, the decision the build makes) is compared with the table,
// and a disc built from it is read back: its channel count is the one the
// editor announced, and each channel of the file lands on the position the
// table sends it to, sample for sample. A refused choice says why at once and
// leaves the project as it was.

// Where the table sends each channel of each file, and what it says about
// the disc. A sounding channel's position is the one its row shows ("-> n");
// a channel with no music goes to its role's position, which the quiet note
// must name.
const tablesShow = (page) =>
  page.evaluate(() => {
    const area = state.project.areas.find((x) => x.kind === 'multichannel');
    const count = areaCountInfo(area).count;
    return R.channelPathsOf(area).map((p) => {
      const b = [...document.querySelectorAll('.ch-file-block')].find((n) => n.getAttribute('data-path') === p);
      const rows = R.rowsUnderMarkedChoice(state.ch.plans[p].rows, R.markedChoiceOfPath(area, p));
      const roles = rolesShownFor(p);
      const shown = [...b.querySelectorAll('.ch-grid tbody tr')].map((tr) => tr.querySelector('.ch-pos')?.textContent ?? null);
      return {
        path: p,
        count,
        positions: roles.map((role, i) => (shown[i] !== null ? Number(shown[i].replace(/^\u2192 /, '')) : R.positionOfRole(role, count))),
        shownPositions: shown,
        sounding: R.soundingChannels(rows),
        quietRoles: rows.map((r, i) => (r.evidence === 'silent' && r.unavailable !== true ? roles[i] : null)).filter((r) => r !== null),
        willWrite: b.querySelector('.ch-will-write')?.textContent ?? null,
        notes: [...b.querySelectorAll('.ch-foot')].map((n) => n.textContent),
        heading: b.querySelector('.ch-heading').textContent,
      };
    });
  });

// The build's placement of a saved project: per track the position of each
// file channel and the track's mute mask.
function buildPlacement(projectFile) {
  const out = execFileSync(devtool, ['track-roles', projectFile, '--area', '0']).toString();
  return [...out.matchAll(/^track \d+ roles ([\d,]+) mask (\d+)$/gm)].map((m) => ({ positions: m[1].split(',').map(Number), mask: Number(m[2]) }));
}

// The positions a track mask switches off at a channel count (2 the surround
// pair, 4 the centre, 8 the LFE at six).
function mutedPositions(mask, count) {
  const out = [];
  if (mask & 4) out.push(3);
  if (mask & 8 && count === 6) out.push(4);
  if (mask & 2) out.push(...(count === 6 ? [5, 6] : [4, 5]));
  return out;
}

const SIX_MUSIC = 'music,music,music,music,music,music';
const placementRows = [
  // name, files ({ name, signals, ids, markers }), an Edited Master, choices
  // [file, row, role], the refusal (English and Russian) or null, notes the
  // tables must and must not show (English).
  {
    name: 'a silent LFE beside a centre that holds a 50 Hz tone: channel 3 to the LFE',
    files: [{ name: 'quiet-bass.dff', signals: 'music,music,sine:50,silence,music,music' }],
    choices: [[0, 3, 'LFE']],
    shows: [/^Nearly silent: the centre channel\. On the disc it stays just as quiet as in the file\.$/],
    hides: [/the LFE channel/, /These will be silent/],
  },
  {
    name: 'a named six-channel file: the surrounds swapped',
    files: [{ name: 'named-six.dff', signals: 'music,music,music,sine:40,music,music' }],
    choices: [[0, 5, 'Rs']],
    heading: 'Placed by hand: each channel goes where the table shows.',
  },
  {
    name: 'an unnamed five-channel file: the third channel to the LFE makes 4.1',
    files: [{ name: 'unnamed-five.dff', signals: 'music,music,sine:40,music,music', ids: 'C000,C001,C002,C003,C004' }],
    choices: [[0, 3, 'LFE']],
    shows: [/^These will be silent: Centre\.$/],
  },
  {
    name: 'a named five-channel file with a low third channel: put back on the centre',
    files: [{ name: 'low-five.dff', signals: 'music,music,sine:40,music,music', ids: 'MLFT,MRGT,C,LS,RS' }],
    choices: [[0, 3, 'C']],
  },
  {
    name: 'a quadro padded to six with two silent channels: the fronts swapped',
    files: [{ name: 'padded.dff', signals: 'music,music,silence,silence,music,music', ids: 'C000,C001,C002,C003,C004,C005' }],
    choices: [[0, 1, 'R']],
  },
  {
    name: 'two files of one signature: the answer on the first reaches the second',
    files: [
      { name: 'twin-a.dff', signals: 'music,music,sine:50,silence,music,music' },
      { name: 'twin-b.dff', signals: 'music,music,sine:50,silence,music,music' },
    ],
    choices: [[0, 3, 'LFE']],
  },
  {
    name: 'an Edited Master of two tracks: the surrounds swapped for both',
    files: [{ name: 'master.dff', signals: SIX_MUSIC, seconds: 2, markers: [{ type: 0, frame: 0 }, { type: 0, frame: 75 }, { type: 1, frame: 150 }] }],
    editMaster: true,
    choices: [[0, 6, 'Ls']],
  },
  {
    name: 'a file that switches its silent LFE off: a sounding channel cannot go there',
    files: [{ name: 'lfe-off.dff', signals: 'music,music,sine:50,silence,music,music', markers: [{ type: 0, frame: 0, flags: 1 }] }],
    choices: [[0, 3, 'LFE']],
    refused: [
      'Channel 3 stays where it was: the file switches off the LFE loudspeaker, so nothing sent there is heard.',
      'Канал 3 остался на месте: файл отключает громкоговоритель «LFE», и всё, что туда попадёт, не будет слышно.',
    ],
  },
  {
    name: 'two files of one signature that switch a sounding LFE off, one kept and one muted: the answer cannot reach both',
    files: [
      { name: 'marked-a.dff', signals: 'music,music,music,sine:40,music,music', markers: [{ type: 0, frame: 0, flags: 1 }] },
      { name: 'marked-b.dff', signals: 'music,music,music,sine:40,music,music', markers: [{ type: 0, frame: 0, flags: 1 }] },
    ],
    marked: [[0, 'keep'], [1, 'mute']],
    choices: [[0, 3, 'LFE']],
    refused: [
      'Channel 3 stays where it was: the same answer goes to place-8-marked-b.dff, which has the same signature, and there the file switches off the LFE loudspeaker, so nothing sent there is heard.',
      'Канал 3 остался на месте: тот же ответ получает place-8-marked-b.dff с такой же подписью, а там файл отключает громкоговоритель «LFE», и всё, что туда попадёт, не будет слышно.',
    ],
  },
];

test('every choice the channel editor takes is what the saved project builds; the others are refused at once', { skip }, async () => {
  const server = await serve('en');
  for (const [k, row] of placementRows.entries()) {
    const paths = row.files.map((f) => placementFile(`place-${k}-${f.name}`, f));
    const view = await openMch(server);
    const { page } = view;
    if (row.editMaster) {
      await post(server, '/dialog-answers', [paths[0]]);
      await page.click('#em-import-btn');
      await page.waitForFunction(() => state.project.areas[0].audio.editMaster && !document.querySelector('.run-hold'));
    } else {
      await addFiles(view, paths);
    }
    await measured(page);
    for (const [f, choice] of row.marked ?? []) await page.check(`${block(paths[f])} input.ch-marked-choice[value="${choice}"]`);
    // A disc needs an album title; the channels are what this table is about.
    await page.evaluate(() => {
      state.project.masterText[0].albumTitle = 'Channels';
    });
    const before = await saveThroughPage(view, path.join(work, `place-${k}-before.json`));
    const roles = () => page.evaluate(() => JSON.stringify(state.ch.roles));
    const rolesBefore = await roles();

    for (const [f, r, role] of row.choices) {
      // A table its heading folds opens with "Change", as a person opens it.
      if (await page.locator(`${block(paths[f])} .ch-change`).count()) await page.click(`${block(paths[f])} .ch-change`);
      await choose(page, `${block(paths[f])} select[data-row="${r}"]`, role);
    }
    const saved = await saveThroughPage(view, path.join(work, `place-${k}.json`));
    const tables = await tablesShow(page);
    const notes = tables.flatMap((x) => x.notes);

    if (row.refused) {
      for (const [i, lang] of ['en', 'ru'].entries()) {
        await page.evaluate((l) => switchUiLang(l), lang);
        assert.equal(await page.textContent(`${block(paths[row.choices[0][0]])} .ch-refused`), row.refused[i], `${row.name} (${lang})`);
        await page.screenshot({ path: path.join(shots, `channel-refused-${k}-${lang}.png`), fullPage: true });
      }
      assert.equal(await roles(), rolesBefore, `${row.name}: the roles on screen stay`);
      assert.deepEqual(saved.areas[0], before.areas[0], `${row.name}: the project stays`);
      await view.context.close();
      continue;
    }
    assert.equal(await page.locator('.ch-refused, .ch-illegal').count(), 0, `${row.name}: ${notes}`);

    // The build's placement of the saved project: every track plays its file
    // with each channel where the table sends it, every sounding one heard.
    const projectFile = path.join(work, `place-${k}.json`);
    const placed = buildPlacement(projectFile);
    const area = saved.areas[0];
    assert.equal(placed.length, area.tracks.length, row.name);
    const tableOf = (t) => tables.find((x) => x.path === (area.audio.editMaster ? area.audio.editMaster.path : area.audio.tracks[t].dffPath));
    placed.forEach((p, t) => {
      const table = tableOf(t);
      assert.deepEqual(p.positions, table.positions, `${row.name}: track ${t + 1}`);
      const muted = mutedPositions(p.mask, area.channels.count);
      for (const i of table.sounding) assert.ok(!muted.includes(table.positions[i]), `${row.name}: track ${t + 1} channel ${i + 1} is heard`);
    });

    // The disc read back: the channel count the table announced, and each
    // file channel's samples on its position.
    const back = discReadBack(projectFile, area.tracks.length);
    const sources = new Map();
    assert.equal(`The disc will carry ${back.channels} channels.`, tables[0].willWrite, row.name);
    assert.equal(back.muteFlags, placed.map((p) => p.mask).reduce((a, b) => a & b, 15), row.name);
    back.tracks.forEach((disc, t) => {
      const table = tableOf(t);
      if (!sources.has(table.path)) sources.set(table.path, dffChannels(table.path));
      const source = sources.get(table.path);
      const frames = area.audio.editMaster ? area.audio.editMaster.tracks[t] : null;
      const muted = mutedPositions(placed[t].mask, back.channels);
      table.positions.forEach((pos, i) => {
        if (muted.includes(pos)) return;
        const want = frames ? source[i].subarray(frames.startFrame * 4704, (frames.startFrame + frames.frameCount) * 4704) : source[i];
        assert.ok(disc[pos - 1].equals(want), `${row.name}: track ${t + 1}, file channel ${i + 1} on disc channel ${pos}`);
      });
    });
    // The notes say what this placement does.
    for (const re of row.shows ?? []) assert.ok(notes.some((n) => re.test(n)), `${row.name}: ${re} in ${JSON.stringify(notes)}`);
    for (const re of row.hides ?? []) assert.ok(!notes.some((n) => re.test(n)), `${row.name}: no ${re} in ${JSON.stringify(notes)}`);
    if (row.heading) assert.equal(tables[0].heading, row.heading, row.name);
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});

// After a move and after a swap, every note of the table says what the
// placement now does, in both languages: the quiet channel is named where it
// now goes, nothing says the freed loudspeaker is silent, and the heading no
// longer says the names or the sound placed the channels.
test('the notes after a move and after a swap say what the placement now does, in English and Russian', { skip }, async () => {
  const quiet = placementFile('notes-quiet-bass.dff', { signals: 'music,music,sine:50,silence,music,music' });
  const named = placementFile('notes-named.dff', { signals: 'music,music,music,sine:40,music,music' });
  const view = await openMch(await serve('en'));
  const { page } = view;
  await addFiles(view, [quiet, named]);
  await measured(page);
  await choose(page, `${block(quiet)} select[data-row="3"]`, 'LFE');
  await page.click(`${block(named)} .ch-change`);
  await choose(page, `${block(named)} select[data-row="5"]`, 'Rs');
  const want = {
    en: {
      heading: 'Placed by hand: each channel goes where the table shows.',
      quiet: [
        'Channels 3 and 4 have changed places. Back to the original',
        'The disc will carry 6 channels.',
        'Nearly silent: the centre channel. On the disc it stays just as quiet as in the file.',
      ],
      named: ['Channels 5 and 6 have changed places. Back to the original', 'The disc will carry 6 channels.'],
    },
    ru: {
      heading: 'Расставлено вручную: каждый канал идёт туда, куда показано в таблице.',
      quiet: [
        'Каналы 3 и 4 поменялись местами. Вернуть как было',
        'Каналов на диске: 6.',
        'В центральном канале почти тишина. На диске он останется - таким же тихим, как в файле.',
      ],
      named: ['Каналы 5 и 6 поменялись местами. Вернуть как было', 'Каналов на диске: 6.'],
    },
  };
  const notesOf = (p) => page.$$eval(`${block(p)} .ch-foot`, (n) => n.map((x) => x.textContent));
  for (const lang of ['en', 'ru']) {
    await page.evaluate((l) => switchUiLang(l), lang);
    for (const p of [quiet, named]) assert.equal(await page.textContent(`${block(p)} .ch-heading`), want[lang].heading, `${lang} ${path.basename(p)}`);
    assert.deepEqual(await notesOf(quiet), want[lang].quiet, lang);
    assert.deepEqual(await notesOf(named), want[lang].named, lang);
    await page.screenshot({ path: path.join(shots, `channel-notes-after-move-${lang}.png`), fullPage: true });
  }
  assert.deepEqual((await mch(page)).tracks.map((t) => t.channelMap), [[1, 2, 4, 3, 5, 6], [1, 2, 3, 4, 6, 5]]);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

// A map the editor cannot show (two channels on the LFE's position, as the
// editor once left it) opens as a fault the table names, is saved as it is and
// refused by the build, and one choice repairs it. A file that loses a channel
// on disk after the editor wrote its map is refused by the build before any
// image, never built with its channels elsewhere.
test('a project opened with a map the editor cannot show, and a file changed on disk after the choice', { skip }, async () => {
  const file = placementFile('opened-quiet-bass.dff', { signals: 'music,music,sine:50,silence,music,music' });
  const projectFile = path.join(work, 'opened.json');
  const written = writeProjectFile(projectFile, { areas: [{ kind: 'multichannel', files: [file], titles: [['One']] }], master: [{ albumTitle: 'Channels' }] });
  written.areas[0].tracks[0].channelMap = [1, 2, 4, 4, 5, 6];
  writeFileSync(projectFile, JSON.stringify(written));
  const view = await openMch(await serve('en'));
  const { page } = view;
  await loadProject(view, projectFile);
  await page.evaluate(() => goToScreen(2));
  await measured(page);
  assert.equal(await page.textContent(`${block(file)} .ch-illegal`), 'Channels 3 and 4 go to the LFE loudspeaker: two channels would go to one loudspeaker. Fix the placement.');
  assert.equal(await page.locator(`${block(file)} .ch-will-write`).count(), 0);
  const kept = await saveThroughPage(view, path.join(work, 'opened-saved.json'));
  assert.deepEqual(kept.areas[0].tracks[0].channelMap, [1, 2, 4, 4, 5, 6]);
  const image = path.join(work, 'opened.iso');
  assert.notEqual(spawnSync(cli, ['author', path.join(work, 'opened-saved.json'), image, '--yes']).status, 0);
  assert.equal(existsSync(image), false);

  // Channel 3 back on the centre: the fault is gone and the map says so.
  await choose(page, `${block(file)} select[data-row="3"]`, 'C');
  assert.equal(await page.locator(`${block(file)} .ch-illegal, ${block(file)} .ch-refused`).count(), 0);
  await choose(page, `${block(file)} select[data-row="3"]`, 'LFE');
  const saved = await saveThroughPage(view, path.join(work, 'opened-saved.json'));
  assert.deepEqual(saved.areas[0].tracks[0].channelMap, [1, 2, 4, 3, 5, 6]);

  // The file loses a channel on disk: the map no longer fits it.
  execFileSync(devtool, ['dsd-gen', '--seconds', '1', '--channel-signals', 'music,music,sine:50,music,music', file]);
  const refused = spawnSync(cli, ['author', path.join(work, 'opened-saved.json'), image, '--yes']);
  assert.notEqual(refused.status, 0);
  assert.equal(existsSync(image), false);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

// A project names its layout by the area's mute flags (with its channel
// count). The page keeps what it names through Load and Save, and writes the
// maps of the files' placement where the named count holds it (a project an
// older version saved without maps). Where the placement does not give the
// named layout, the review refuses the project in the build's own words,
// Build stays off, the console refuses the saved file alike, and the editor
// says so without calling the placement impossible: its tables say what the
// named layout silences. A change of a channel then names the layout the
// placement gives.
test('the layout a project names stays named through Load and Save until a channel changes; one its placement does not give is refused in the editor, the review and the console', { skip }, async () => {
  // Five channels named MLFT MRGT LFE LS RS, the third only a 50 Hz tone:
  // placed as named they make 4.1 (map 1,2,4,5,6 at six channels).
  const file = placementFile('named-four-one.dff', { signals: 'music,music,sine:50,music,music', ids: 'MLFT,MRGT,LFE,LS,RS' });
  // A new project of it names 4.1 so; the first rows write the same channels by hand.
  const fourOne = newProjectOf('named-new', file);
  assert.deepEqual(fourOne.channels, [6, 4]);
  const byHand = (mask) => () => {
    const projectFile = path.join(work, `named-${mask}.json`);
    const written = writeProjectFile(projectFile, { areas: [{ kind: 'multichannel', files: [file], titles: [['One']] }], master: [{ albumTitle: 'Channels', albumArtist: 'Velnomar' }] });
    written.areas[0].channels = { count: 6, trackMuteFlags: mask, maxAvailableChannels: 0 };
    written.areas[0].tracks[0].channelMap = [1, 2, 4, 5, 6];
    writeFileSync(projectFile, JSON.stringify(written));
    return { projectFile, file };
  };
  // The project project-from-folder writes for `made`, saved as an older
  // version saved it: without maps, its channels named [count, flags].
  const withoutMaps = (name, made, channels) => () => {
    const start = newProjectOf(name, made);
    const older = JSON.parse(readFileSync(start.projectFile, 'utf8'));
    [older.areas[0].channels.count, older.areas[0].channels.trackMuteFlags] = channels;
    delete older.areas[0].tracks[0].channelMap;
    const projectFile = path.join(work, `${name}-older.json`);
    writeFileSync(projectFile, JSON.stringify(older));
    return { projectFile, file: start.file };
  };
  const rows = [
    // the project; the channels and map Load keeps; what the table says it
    // silences (or that the named layout has no place for the channels) and
    // the editor's line (English and Russian; null: none); the review's
    // refusal (null: none); the choices of a change and what it writes
    {
      name: '4.1 named as 4.1',
      project: byHand(4),
      loaded: [6, 4, [1, 2, 4, 5, 6]],
      silent: ['These will be silent: Centre.', 'Будут молчать: Центр.'],
      editor: null,
      refused: null,
      change: [[4, 'Rs']],
      changed: [6, 4, [1, 2, 4, 6, 5]],
    },
    {
      name: '4.1 named as 5.0 on six',
      project: byHand(8),
      loaded: [6, 8, [1, 2, 4, 5, 6]],
      silent: ['These will be silent: LFE.', 'Будут молчать: LFE.'],
      editor: [
        'The project names the layout 5.0 (trackMuteFlags 8), but the channels as placed here make 4.1. A disc that is not what the project says is not built. Place the channels so that they make 5.0, or change any channel here: the project then names the layout the placement makes.',
        'В проекте задана раскладка 5.0 (trackMuteFlags 8), но каналы в этой расстановке дают 4.1. Диск, который не совпадает с проектом, не собирается. Расставьте каналы так, чтобы получилась 5.0, или измените здесь любой канал - тогда в проекте будет задана раскладка, которую даёт расстановка.',
      ],
      refused: [
        'The multichannel area names the layout 5.0 (trackMuteFlags 8), but the channels of its files make 4.1',
        'В мультиканальной области задана раскладка 5.0 (trackMuteFlags 8), но по каналам её файлов получается 4.1',
      ],
      // The same decision, told with the console's own lines (its advice is a command line).
      console: /the project names the layout 5\.0 \("trackMuteFlags": 8\): these files cannot be built as 5\.0 - their channels make 4\.1/,
      change: [[4, 'Rs']],
      changed: [6, 4, [1, 2, 4, 6, 5]],
    },
    {
      name: 'an older quadro without maps',
      project: withoutMaps('nomap-quadro', gen('nomap-quadro.dsf', ['--channels', '4', '--seed', '5']), [5, 4]),
      loaded: [5, 4, [1, 2, 4, 5]],
      silent: ['These will be silent: Centre.', 'Будут молчать: Центр.'],
      editor: null,
      refused: null,
    },
    {
      name: 'an older project without maps naming a quadro for a 4.1 file',
      project: withoutMaps('nomap-low-centre', placementFile('nomap-low-centre.dff', { signals: 'music,music,sine:40,music,music' }), [5, 4]),
      loaded: [5, 4, null],
      silent: [
        'At 5 channels the layout Quadro 4.0 the project names has no place for these channels, so this file is not built as shown; change any channel here to name the layout its placement makes.',
        'В раскладке Квадро 4.0 на 5 каналах, которую задаёт проект, этим каналам нет места, поэтому файл так не собирается; измените здесь любой канал - тогда будет задана раскладка, которую даёт расстановка.',
      ],
      editor: [
        'The project names the layout Quadro 4.0 (trackMuteFlags 4) on 5 channels, which cannot hold the channels as placed here: they make 4.1. Until a channel is changed the project keeps its own placement, and a disc that is not what the project says is not built. Place the channels so that they make Quadro 4.0, or change any channel here: the project then names the layout the placement makes and carries it.',
        'В проекте задана раскладка Квадро 4.0 (trackMuteFlags 4) на 5 каналах, а каналы в этой расстановке в неё не помещаются: они дают 4.1. Пока канал не изменён, в проекте остаётся его собственная расстановка, а диск, который не совпадает с проектом, не собирается. Расставьте каналы так, чтобы получилась Квадро 4.0, или измените здесь любой канал - тогда в проекте будут заданы эта расстановка и раскладка, которую она даёт.',
      ],
      refused: [
        'The multichannel area names the layout quadro 4.0 (trackMuteFlags 4), but the channels of its files make 5.0',
        'В мультиканальной области задана раскладка квадро 4.0 (trackMuteFlags 4), но по каналам её файлов получается 5.0',
      ],
      change: [[4, 'Rs']],
      changed: [6, 4, [1, 2, 4, 6, 5]],
    },
  ];
  const server = await serveDesktop(work, { language: 'en', outputDir: work, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, [], servers);
  const channelsOf = (saved) => [saved.areas[0].channels.count, saved.areas[0].channels.trackMuteFlags, saved.areas[0].tracks[0].channelMap ?? null];
  const author = (projectFile) => {
    const image = projectFile.replace(/\.json$/, '.iso');
    const run = spawnSync(cli, ['author', projectFile, image, '--yes']);
    rmSync(image, { force: true });
    return run;
  };
  for (const [k, row] of rows.entries()) {
    const { projectFile, file } = row.project();
    const view = await openMch(server);
    const { page } = view;
    await loadProject(view, projectFile);
    await page.evaluate(() => goToScreen(2));
    await measured(page);
    const loadedFile = projectFile.replace(/\.json$/, '-loaded.json');
    assert.deepEqual(channelsOf(await saveThroughPage(view, loadedFile)), row.loaded, `${row.name}: after Load`);

    // The editor and the review of the project as loaded, in both languages;
    // the console on the same file.
    for (const [i, lang] of ['en', 'ru'].entries()) {
      await page.evaluate((l) => {
        switchUiLang(l);
        return goToScreen(2);
      }, lang);
      if (await page.locator(`${block(file)} .ch-change`).count()) await page.click(`${block(file)} .ch-change`);
      const notes = await page.$$eval(`${block(file)} .ch-foot`, (n) => n.map((x) => x.textContent));
      assert.ok(notes.includes(row.silent[i]), `${row.name} (${lang}): ${notes}`);
      assert.equal(await page.locator(`${block(file)} .ch-illegal`).count(), 0, `${row.name} (${lang}): some layout holds the placement`);
      const editorLine = await page.$$eval('.ch-named-not-given', (n) => n.map((x) => x.textContent));
      assert.deepEqual(editorLine, row.editor === null ? [] : [row.editor[i]], `${row.name} (${lang})`);
      if (row.editor) await page.screenshot({ path: path.join(shots, `named-layout-${k}-editor-${lang}.png`), fullPage: true });

      const { problems, build } = await reviewIn(page, lang);
      const named = problems.filter((l) => /trackMuteFlags/.test(l));
      assert.equal(build, row.refused === null, `${row.name} (${lang}): Build ${row.refused === null ? 'on' : 'off'}: ${problems}`);
      assert.equal(named.length, row.refused === null ? 0 : 1, `${row.name} (${lang}): ${problems}`);
      if (row.refused) {
        assert.ok(named[0].includes(row.refused[i]), `${named[0]} (${lang})`);
        await page.screenshot({ path: path.join(shots, `named-layout-${k}-refused-${lang}.png`), fullPage: true });
      }
    }
    const byConsole = author(loadedFile);
    assert.equal(byConsole.status === 0, row.refused === null, `${row.name}: ${byConsole.stdout}${byConsole.stderr}`);
    if (row.console) assert.match(byConsole.stderr.toString(), row.console);

    if (row.change) {
      // A choice names the layout the placement gives, whatever the project
      // named; the review and the console then take it.
      await page.evaluate(() => {
        switchUiLang('en');
        return goToScreen(2);
      });
      if (await page.locator(`${block(file)} .ch-change`).count()) await page.click(`${block(file)} .ch-change`);
      for (const [r, role] of row.change) await choose(page, `${block(file)} select[data-row="${r}"]`, role);
      const changedFile = projectFile.replace(/\.json$/, '-changed.json');
      assert.deepEqual(channelsOf(await saveThroughPage(view, changedFile)), row.changed, `${row.name}: after a change`);
      assert.equal(await page.locator('.ch-named-not-given').count(), 0, row.name);
      const { problems, build } = await reviewIn(page, 'en');
      assert.deepEqual([problems, build], [[], true], `${row.name}: after a change`);
      const built = author(changedFile);
      assert.equal(built.status, 0, `${row.name}: ${built.stdout}${built.stderr}`);
    }
    await page.evaluate(() => switchUiLang('en'));
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});

// The project project-from-folder writes for a folder of this one file:
// where it is, the file as the project names it, and the area's count and
// mute flags.
function newProjectOf(name, file) {
  const folder = path.join(work, name);
  mkdirSync(folder);
  copyFileSync(file, path.join(folder, path.basename(file)));
  const projectFile = path.join(work, `${name}.json`);
  execFileSync(cli, ['project-from-folder', folder, projectFile, '--album-title', 'Channels']);
  const area = JSON.parse(readFileSync(projectFile, 'utf8')).areas[0];
  return { projectFile, file: area.audio.tracks[0].dffPath, channels: [area.channels.count, area.channels.trackMuteFlags] };
}

const ROLE_OF_WORD = { Left: 'L', Right: 'R', Centre: 'C', LFE: 'LFE', 'Left surround': 'Ls', 'Right surround': 'Rs' };
const POSITIONS = { 5: { L: 1, R: 2, C: 3, Ls: 4, Rs: 5 }, 6: { L: 1, R: 2, C: 3, LFE: 4, Ls: 5, Rs: 6 } };

// Projects project-from-folder writes name the layout they propose in
// trackMuteFlags: a four-channel DSF quadro, a five-channel file with a low
// centre 4.1, a five-channel file named in the usual order 5.0. `fresh` holds
// each file's new project (made under names that start with `prefix`),
// `named` the new project of the file that proposes each layout.
function namedLayoutStarts(prefix) {
  const made = {
    quadro: gen(`${prefix}-quadro.dsf`, ['--channels', '4', '--seed', '5']),
    lowCentre: placementFile(`${prefix}-low-centre.dff`, { signals: 'music,music,sine:40,music,music' }),
    five: placementFile(`${prefix}-five.dff`, { signals: 'music,music,music,music,music' }),
    threeOne: placementFile(`${prefix}-three-one.dff`, { signals: 'music,music,music,sine:40' }),
    six: placementFile(`${prefix}-six.dff`, { signals: 'music,music,music,sine:40,music,music' }),
  };
  const fresh = Object.fromEntries(Object.entries(made).map(([name, file]) => [name, newProjectOf(`${prefix}-${name}`, file)]));
  const named = { 'Quadro 4.0': fresh.quadro, '3.1': fresh.threeOne, '4.1': fresh.lowCentre, '5.0': fresh.five, '5.1': fresh.six };
  assert.deepEqual(Object.values(named).map((f) => f.channels), [[5, 4], [6, 2], [6, 4], [5, 0], [6, 0]]);
  return { fresh, named };
}

// Each starting layout corrected to every other layout its channels can make:
// from, to, choices [row, role], the roles "These will be silent" names.
const LAYOUT_CORRECTIONS = [
  { from: 'quadro', to: '3.1', choices: [[3, 'C'], [4, 'LFE']], silent: ['Ls', 'Rs'] },
  { from: 'quadro', to: '5.0', choices: [[3, 'C']], silent: ['Ls'] },
  { from: 'quadro', to: '4.1', choices: [[3, 'LFE']], silent: ['C', 'Ls'] },
  { from: 'quadro', to: '5.1', choices: [[2, 'C'], [4, 'LFE']], silent: ['R', 'Rs'] },
  { from: 'lowCentre', to: '5.0', choices: [[3, 'C']], silent: [] },
  { from: 'lowCentre', to: '5.1', choices: [[1, 'C']], silent: ['L'] },
  { from: 'five', to: '4.1', choices: [[3, 'LFE']], silent: ['C'] },
  { from: 'five', to: '5.1', choices: [[5, 'LFE']], silent: ['Rs'] },
];

// The roles a table's "These will be silent" line names.
const silentRolesOf = (table) => {
  const line = table.notes.find((n) => n.startsWith('These will be silent: '));
  return line ? line.slice('These will be silent: '.length, -1).split(', ').map((w) => ROLE_OF_WORD[w]) : [];
};

// The samples of each source file's channels, decoded once.
const sourceChannels = new Map();

// A one-track disc read back with its samples (discImageBack with `pcm`)
// carries each channel of `file` on the position the table's row shows, the
// format's silence on each loudspeaker of `silent`, and nothing else.
function discCarriesTable(disc, file, table, silent, what) {
  // ffmpeg's DSF and DSDIFF decoders start from different filter
  // histories: their first samples differ for the same bits, so the
  // comparison starts a few samples in.
  if (!sourceChannels.has(file)) sourceChannels.set(file, ffmpegChannels(file, table.positions.length));
  const source = sourceChannels.get(file);
  const settled = 4 * 64;
  const fed = new Set();
  table.positions.forEach((pos, i) => {
    fed.add(pos);
    const got = disc.pcm[0][pos - 1].subarray(settled);
    const want = source[i].subarray(settled, disc.pcm[0][pos - 1].length);
    assert.ok(want.length > 0 && got.equals(want), `${what}: file channel ${i + 1} on disc channel ${pos}`);
  });
  for (const role of silent) {
    const pos = POSITIONS[disc.channels][role];
    assert.ok(!fed.has(pos) && disc.tracks[0][pos - 1].every((b) => b === 0x69), `${what}: ${role} silent on disc channel ${pos}`);
    fed.add(pos);
  }
  assert.equal(fed.size, disc.channels, `${what}: every disc channel is a file channel or one the table calls silent`);
}

// Opened in the window, each new project is corrected to every other layout
// its channels can make. The saved project names that layout as
// project-from-folder names it for a file it proposes so; the review names it
// and finds nothing to refuse, in English and Russian; and the disc the
// console builds from the saved file carries that count and those flags, each
// file channel on the position its row shows (ffmpeg decodes the file and the
// disc, channel by channel), and the format's silence on every loudspeaker
// "These will be silent" names, and nothing else.
test('a project that names its layout is corrected in the window to each other layout: saved project, review and disc agree', { skip: skip || ffmpegMissing || false }, async () => {
  const { fresh, named } = namedLayoutStarts('pff');
  const cases = LAYOUT_CORRECTIONS;
  const out = path.join(work, 'pff-out');
  mkdirSync(out);
  const server = await serveDesktop(work, { language: 'en', outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, [], servers);
  for (const c of cases) {
    const start = fresh[c.from];
    const what = `${c.from} to ${c.to}`;
    const view = await openMch(server);
    const { page } = view;
    await loadProject(view, start.projectFile);
    await page.evaluate(() => goToScreen(2));
    await measured(page);
    const loaded = (await mch(page)).channels;
    assert.deepEqual([loaded.count, loaded.trackMuteFlags], start.channels, `${what}: Load keeps the named layout`);
    const file = start.file;
    for (const [r, role] of c.choices) {
      if (await page.locator(`${block(file)} .ch-change`).count()) await page.click(`${block(file)} .ch-change`);
      await choose(page, `${block(file)} select[data-row="${r}"]`, role);
      const said = await page.$$eval('.ch-refused, .ch-illegal, .ch-named-not-given', (n) => n.map((x) => x.textContent));
      assert.deepEqual(said, [], `${what}: row ${r} to ${role}`);
    }
    const savedFile = path.join(work, `pff-${c.from}-to-${c.to}.json`);
    const saved = (await saveThroughPage(view, savedFile)).areas[0];
    assert.deepEqual([saved.channels.count, saved.channels.trackMuteFlags], named[c.to].channels, `${what}: named as a new project names it`);
    const [table] = await tablesShow(page);
    assert.deepEqual(saved.tracks[0].channelMap, table.positions, what);

    // The editor and the review in both languages.
    const silent = silentRolesOf(table);
    assert.deepEqual(silent, c.silent, what);
    assert.equal(table.willWrite, `The disc will carry ${saved.channels.count} channels.`, what);
    for (const lang of ['en', 'ru']) {
      const review = await reviewIn(page, lang);
      const layoutName = await page.textContent('.channel-summary .layout-name');
      assert.deepEqual([review.problems, review.build, layoutName], [[], true, c.to], `${what} (${lang})`);
      if (c.from === 'quadro' && c.to === '3.1') await page.screenshot({ path: path.join(shots, `named-layout-corrected-review-${lang}.png`), fullPage: true });
      await page.evaluate(() => goToScreen(2));
      if (c.from === 'lowCentre' && c.to === '5.0') {
        if (await page.locator(`${block(file)} .ch-change`).count()) await page.click(`${block(file)} .ch-change`);
        await page.screenshot({ path: path.join(shots, `named-layout-corrected-editor-${lang}.png`), fullPage: true });
      }
    }
    await page.evaluate(() => switchUiLang('en'));

    // The disc of the saved project, channel by channel.
    const disc = discReadBack(savedFile, 1, { pcm: true });
    assert.deepEqual([disc.channels, disc.muteFlags], named[c.to].channels, `${what}: the disc`);
    discCarriesTable(disc, file, table, silent, what);
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});

// What the page holds of the multichannel area beside what its first table
// shows, read in one turn: the count, the mute flags and the track's map
// against the count the table shows and the position of each of its rows.
const heldAndShown = (page) =>
  page.evaluate(() => {
    const area = state.project.areas.find((x) => x.kind === 'multichannel');
    const p = R.channelPathsOf(area)[0];
    const count = areaCountInfo(area).count;
    return {
      settled: channelAnswersIn(),
      held: { count: area.channels.count, flags: area.channels.trackMuteFlags, map: area.tracks[0].channelMap },
      shown: { count, map: rolesShownFor(p).map((role) => R.positionOfRole(role, count)) },
    };
  });

// The back end's answers held back in several orders while a person corrects
// a new project's layout: the count slow and the measurement fast, the
// reverse, both, the file stamps slow, the build's answer about the opened
// maps slow. Each correction is made with Save pressed at once after the
// choices and with Save pressed once the page says every answer is in; in
// both, once the page says so, what it holds is what its table shows. The
// saved project, the Review and the disc Build makes equal the table every
// time, and Build sends what Save wrote.
test('the count, mute flags and maps are held, saved, checked and built as the table shows them, whatever order the answers come in', { skip: skip || ffmpegMissing || false }, async () => {
  const { fresh, named } = namedLayoutStarts('race');
  const out = path.join(work, 'race-out');
  mkdirSync(out);
  const settings = { language: 'en', outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true };
  // Every correction under both answers slow, Save pressed at once and once
  // settled in turn; two corrections under each other order, one each way.
  const [once, settled] = ['at once', 'once settled'];
  const byName = (from, to) => LAYOUT_CORRECTIONS.find((c) => c.from === from && c.to === to);
  const orders = [
    { name: 'both slow', delays: { measure_channels: 500, channel_count: 250 }, rounds: LAYOUT_CORRECTIONS.map((c, k) => [c, k % 2 ? settled : once]) },
    { name: 'the count slow', delays: { channel_count: 300 }, corrections: [byName('quadro', '3.1'), byName('lowCentre', '5.0')] },
    { name: 'the measurement slow', delays: { measure_channels: 400, channel_count: 20 }, corrections: [byName('quadro', '5.1'), byName('five', '4.1')] },
    { name: 'the stamps slow', delays: { file_stamp: 300, channel_count: 20 }, corrections: [byName('quadro', '4.1'), byName('five', '5.1')] },
    { name: 'the placement answer slow', delays: { channel_placement: 300, channel_count: 50 }, corrections: [byName('quadro', '5.0'), byName('lowCentre', '5.1')] },
  ];
  for (const order of orders) {
    const flags = Object.entries(order.delays).flatMap(([cmd, ms]) => ['--delay', `${cmd}=${ms}`]);
    const server = await serveDesktop(work, settings, flags, servers);
    const rounds = order.rounds ?? [[order.corrections[0], once], [order.corrections[1], settled]];
    for (const [c, saveAt] of rounds) {
      {
        const what = `${order.name}, ${c.from} to ${c.to}, Save ${saveAt}`;
        const start = fresh[c.from];
        const file = start.file;
        const view = await openMch(server);
        const { page } = view;
        await loadProject(view, start.projectFile);
        await page.evaluate(() => goToScreen(2));
        for (const [r, role] of c.choices) {
          const select = `${block(file)} select[data-row="${r}"]`;
          await page.waitForSelector(`${select}, ${block(file)} .ch-change`);
          if (await page.locator(`${block(file)} .ch-change`).count()) await page.click(`${block(file)} .ch-change`);
          await page.selectOption(select, role);
          if (saveAt === once) continue;
          await page.waitForFunction(() => channelAnswersIn());
          const now = await heldAndShown(page);
          assert.deepEqual([now.held.count, now.held.map], [now.shown.count, now.shown.map], `${what}: held after row ${r} to ${role}`);
        }
        const savedFile = path.join(work, `race-saved.json`);
        const saved = (await saveThroughPage(view, savedFile)).areas[0];
        const [table] = await tablesShow(page);
        const now = await heldAndShown(page);
        assert.ok(now.settled, `${what}: Save waited for every answer`);
        assert.deepEqual([now.held.count, now.held.flags, now.held.map], [saved.channels.count, saved.channels.trackMuteFlags, saved.tracks[0].channelMap], `${what}: held as saved`);
        assert.deepEqual([saved.channels.count, saved.channels.trackMuteFlags], named[c.to].channels, `${what}: saved as a new project names it`);
        assert.deepEqual(saved.tracks[0].channelMap, table.positions, `${what}: saved map`);
        assert.equal(table.willWrite, `The disc will carry ${saved.channels.count} channels.`, what);
        const silent = silentRolesOf(table);
        assert.deepEqual(silent, c.silent, what);
        assert.deepEqual(await page.$$eval('.ch-refused, .ch-illegal, .ch-named-not-given', (n) => n.map((x) => x.textContent)), [], what);

        const review = await reviewIn(page, 'en');
        assert.deepEqual([review.problems, review.build, await page.textContent('.channel-summary .layout-name')], [[], true, c.to], `${what}: the review`);
        await page.evaluate(() => {
          window.__authorProjects = [];
          const inner = invoke;
          invoke = (cmd, args) => {
            if (cmd === 'author') window.__authorProjects.push(args.project);
            return inner(cmd, args);
          };
        });
        const image = await page.evaluate(() => state.outPath);
        await page.click('#build-now');
        await page.waitForFunction(() => (state.build && !state.build.running) || state.reviewChange, null, { timeout: 300000 });
        const sent = await page.evaluate(() => [window.__authorProjects.map((p) => p.areas[0]), state.build && state.build.ok]);
        assert.equal(sent[1], true, `${what}: built`);
        assert.deepEqual(
          sent[0].map((a) => [a.channels.count, a.channels.trackMuteFlags, a.tracks[0].channelMap]),
          [[saved.channels.count, saved.channels.trackMuteFlags, saved.tracks[0].channelMap]],
          `${what}: Build sends what Save wrote`
        );
        const disc = discImageBack(image, 1, { pcm: true });
        assert.deepEqual([disc.channels, disc.muteFlags], named[c.to].channels, `${what}: the disc`);
        discCarriesTable(disc, file, table, silent, what);
        assert.deepEqual(view.errors, [], what);
        await view.context.close();
      }
    }
  }
});

// Maps edited by hand that the editor never makes itself: a sounding channel
// on the loudspeaker the file switches off, and two channels on one
// loudspeaker in one of two files of the same signature. Each table names the
// channels and the loudspeaker in both languages, and no line beside it calls
// the difference between the twins allowed.
test('a loaded map against the file\'s switch-off marks, and one with two channels on one loudspeaker, name their channels and loudspeaker', { skip }, async () => {
  // Named MLFT MRGT C LFE LS RS, the centre a 50 Hz tone; the file switches its silent LFE off.
  const off = placementFile('loaded-lfe-off.dff', { signals: 'music,music,sine:50,silence,music,music', markers: [{ type: 0, frame: 0, flags: 1 }] });
  const twins = ['loaded-twin-a.dff', 'loaded-twin-b.dff'].map((name) => placementFile(name, { signals: 'music,music,sine:50,silence,music,music' }));
  const cases = [
    {
      name: 'switched off',
      files: [off],
      maps: [[1, 2, 4, 3, 5, 6]],
      fault: {
        [off]: [
          'Channel 3 goes to the LFE loudspeaker, which the file switches off - fix the placement.',
          'Канал 3 идёт в громкоговоритель «LFE», который файл отключает, - поправьте расстановку.',
        ],
      },
    },
    {
      name: 'two on one',
      files: twins,
      maps: [[1, 2, 4, 3, 5, 6], [1, 1, 4, 3, 5, 6]],
      fault: {
        [twins[1]]: [
          'Channels 1 and 2 go to the Left loudspeaker: two channels would go to one loudspeaker. Fix the placement.',
          'Каналы 1 и 2 идут в громкоговоритель «Левый»: два канала попали бы в один громкоговоритель. Поправьте расстановку.',
        ],
      },
    },
  ];
  const server = await serve('en');
  for (const c of cases) {
    const projectFile = path.join(work, `loaded-${c.files.length}.json`);
    const written = writeProjectFile(projectFile, { areas: [{ kind: 'multichannel', files: c.files, titles: [c.files.map(() => 'One')] }], master: [{ albumTitle: 'Channels' }] });
    c.maps.forEach((m, i) => {
      written.areas[0].tracks[i].channelMap = m;
    });
    writeFileSync(projectFile, JSON.stringify(written));
    const view = await openMch(server);
    const { page } = view;
    await loadProject(view, projectFile);
    await page.evaluate(() => goToScreen(2));
    await measured(page);
    for (const [i, lang] of ['en', 'ru'].entries()) {
      await page.evaluate((l) => switchUiLang(l), lang);
      for (const f of c.files) {
        const shown = await page.$$eval(`${block(f)} .ch-illegal`, (n) => n.map((x) => x.textContent));
        assert.deepEqual(shown, c.fault[f] ? [c.fault[f][i]] : [], `${c.name}, ${path.basename(f)} (${lang})`);
      }
      assert.equal(await page.locator('.ch-twins').count(), 0, `${c.name} (${lang}): no line calls the twins' difference allowed`);
      await page.screenshot({ path: path.join(shots, `channel-loaded-fault-${c.files.length}-${lang}.png`), fullPage: true });
    }
    await page.evaluate(() => switchUiLang('en'));
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});

// A project whose map for a file the editor cannot draw as one loudspeaker per
// channel (another length than the file has channels, a position the area
// does not have): the table and the review name the fault in the console's
// words, in both languages; Build stays off and Save writes the project's map
// back as it came, until the person chooses in the table. A map of an older
// project written for the whole area is held alike; a negative position is
// refused by the project reader; a project with no map at all is placed by
// the file's names, as ever.
test('a loaded map the editor cannot show is named in the table and the review, held through Save and Build until a choice', { skip }, async () => {
  // Named MLFT MRGT C LFE LS RS, the sound bearing the names out; and an
  // Edited Master of two such tracks.
  const signals = 'music,music,music,sine:40,music,music';
  const six = placementFile('held-six.dff', { signals });
  const master = placementFile('held-master.dff', { signals, seconds: 2, editMaster: true, markers: [{ type: 0, frame: 0 }, { type: 0, frame: 75 }, { type: 1, frame: 150 }] });
  const out = path.join(work, 'held-out');
  mkdirSync(out, { recursive: true });
  const server = await serveDesktop(work, { language: 'en', outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, [], servers);
  const length = (map, track = 1) => [
    `Track ${track} in the multichannel area: the channel placement names ${map} channels, but this file has 6. Say where each of the 6 channels goes.`,
    `Трек ${track} в мультиканальной области: в расстановке каналов ${map} каналов, а в файле их 6. Укажите, куда идёт каждый из 6 каналов.`,
  ];
  // A map entry with no loudspeaker in six channels: the file channel and its position.
  const entry = (channel, position) => [
    `Track 1 in the multichannel area: the channel placement sends channel ${channel} to position ${position} - a 6-channel SACD area has no loudspeaker there. Give the channel the position of its loudspeaker, from 1 to 6.`,
    `Трек 1 в мультиканальной области: в расстановке каналов канал ${channel} идёт на позицию ${position} - в 6-канальной области SACD там нет громкоговорителя. Дайте каналу позицию его громкоговорителя, от 1 до 6.`,
  ];
  // One track's placement, or every track's where the file plays more than one.
  const kept = (maps, area) => {
    if (maps.length > 1) {
      const [en, ru] = trackMapsSaid(maps);
      return [
        `Until you choose where each channel goes, the project keeps each track's placement - ${en} - and the disc is not built.`,
        `Пока вы не выберете, куда идёт каждый канал, в проекте остаётся расстановка каждого трека - ${ru}, - и диск не собирается.`,
      ];
    }
    const map = `[${(maps[0] ?? area).join(', ')}]`;
    return [
      `Until you choose where each channel goes, the project keeps its placement ${map} and the disc is not built.`,
      `Пока вы не выберете, куда идёт каждый канал, в проекте остаётся его расстановка ${map}, и диск не собирается.`,
    ];
  };
  const cases = [
    // the tracks' maps, the area's, the fault in English and Russian, the languages looked at, the choice that ends it
    { name: 'wrong length', maps: [[2, 1, 3, 4, 5]], fault: length(5), langs: ['en', 'ru'], choose: { row: 1, role: 'R', map: [2, 1, 3, 4, 5, 6] } },
    {
      name: 'out of range',
      maps: [[2, 1, 3, 4, 5, 7]],
      fault: entry(6, 7),
      langs: ['en', 'ru'],
      choose: { take: true, map: [1, 2, 3, 4, 5, 6] },
    },
    { name: 'position zero', maps: [[0, 2, 3, 4, 5, 6]], fault: entry(1, 0), langs: ['en'] },
    { name: 'too many entries', maps: [[2, 1, 3, 4, 5, 6, 6]], fault: length(7), langs: ['en'] },
    { name: 'no entry', maps: [[]], fault: length(0), langs: ['en'] },
    { name: 'repeated and short', maps: [[1, 1, 3, 4, 5]], fault: length(5), langs: ['en'] },
    { name: 'an older project\'s area map', maps: [null], area: [2, 1, 3, 4, 5], fault: length(5), langs: ['en'] },
    // The master's table shows its first window's map; its second window's is held.
    { name: 'an Edited Master\'s second window', master: true, maps: [[1, 2, 3, 4, 5, 6], [2, 1, 3, 4, 5]], fault: length(5, 2), langs: ['en'] },
  ];
  const toReview = (page) =>
    page.evaluate(() => {
      state.maxScreen = Math.max(state.maxScreen, 5);
      return goToScreen(5);
    });
  for (const c of cases) {
    const file = c.master ? master : six;
    const heading = (page) => page.textContent(`${block(file)} .ch-heading`);
    const projectFile = path.join(work, `held-${c.name.replace(/\W+/g, '-')}.json`);
    const files = c.maps.map(() => file);
    const written = writeProjectFile(projectFile, { areas: [{ kind: 'multichannel', files, titles: [files.map((_, i) => `Track ${i + 1}`)] }], master: [{ albumTitle: 'Channels', albumArtist: 'Velnomar' }] });
    if (c.master) written.areas[0].audio = { tracks: [], editMaster: { path: master, tracks: [{ startFrame: 0, frameCount: 75 }, { startFrame: 75, frameCount: 75 }] } };
    c.maps.forEach((m, i) => {
      written.areas[0].tracks[i].channelMap = m;
    });
    written.areas[0].channelMap = c.area ?? null;
    writeFileSync(projectFile, JSON.stringify(written));
    const view = await openMch(server);
    const { page } = view;
    await loadProject(view, projectFile);
    for (const [i, lang] of ['en', 'ru'].entries()) {
      if (!c.langs.includes(lang)) continue;
      await audioWithHeading(page, lang, file, c.fault[i]);
      // The table shows the file's own 5.1, which one click takes.
      assert.equal(await page.textContent(`${block(file)} .ch-held`), `${kept(c.maps, c.area)[i]} ${['Place the channels as shown', 'Расставить каналы, как показано'][i]}`, `${c.name} (${lang})`);
      assert.equal(await page.locator(`${block(file)}.ch-bad`).count(), 1, `${c.name} (${lang}): a red frame`);
      assert.equal(await page.locator(`${block(file)} .ch-will-write`).count(), 0, `${c.name} (${lang}): nothing said to be written`);
      await page.screenshot({ path: path.join(shots, `channel-held-${c.name.replace(/\W+/g, '-')}-${lang}.png`), fullPage: true });
      const seq = await page.evaluate(() => state.reviewCheckSeq);
      await toReview(page);
      assert.deepEqual(await reviewLinesAfter(page, seq), [c.fault[i]], `${c.name} (${lang})`);
      assert.equal(await page.isDisabled('#build-now'), true, `${c.name} (${lang}): Build stays off`);
      if (c.choose) await page.screenshot({ path: path.join(shots, `review-held-${c.name.replace(/\W+/g, '-')}-${lang}.png`), fullPage: true });
    }
    const saved = await saveThroughPage(view, path.join(work, 'held-saved.json'));
    assert.deepEqual([saved.areas[0].tracks.map((t) => t.channelMap), saved.areas[0].channelMap, saved.areas[0].channels.count], [c.maps, c.area ?? null, 6], `${c.name}: Save keeps the project's map`);
    assert.notEqual(spawnSync(cli, ['author', path.join(work, 'held-saved.json')]).status, 0, `${c.name}: the console refuses the saved file alike`);

    if (c.choose) {
      await page.evaluate(() => {
        switchUiLang('en');
        return goToScreen(2);
      });
      await measured(page);
      if (c.choose.take) await pressChoice(page, `${block(file)} .ch-take-shown`);
      else await choose(page, `${block(file)} select[data-row="${c.choose.row}"]`, c.choose.role);
      assert.equal(await page.locator(`${block(file)} .ch-held`).count(), 0, `${c.name}: the choice ends the hold`);
      assert.notEqual(await heading(page), c.fault[0]);
      const chosen = await saveThroughPage(view, path.join(work, 'held-saved.json'));
      assert.deepEqual([chosen.areas[0].tracks[0].channelMap, chosen.areas[0].channelMap], [c.choose.map, null], `${c.name}: the choice is saved`);
      const seq = await page.evaluate(() => state.reviewCheckSeq);
      await toReview(page);
      assert.deepEqual(await reviewLinesAfter(page, seq), [], `${c.name}: the review is clean`);
      await page.waitForFunction(() => document.getElementById('build-now') && !document.getElementById('build-now').disabled);
    }
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }

  // A negative position is no project file at all: Load refuses it and keeps the project shown.
  const negative = path.join(work, 'held-negative.json');
  const written = writeProjectFile(negative, { areas: [{ kind: 'multichannel', files: [six], titles: [['One']] }], master: [{ albumTitle: 'Channels' }] });
  written.areas[0].tracks[0].channelMap = [-1, 2, 3, 4, 5, 6];
  writeFileSync(negative, JSON.stringify(written, null, 2));
  const view = await openMch(server);
  const { page } = view;
  const before = await page.evaluate(() => JSON.stringify(state.project));
  await post(server, '/dialog-answers', [negative]);
  await page.click('#btn-load');
  await page.waitForFunction(() => state.banner !== null && !document.querySelector('.run-hold'));
  assert.match(await page.textContent('#screen .error-banner'), /^Could not load the project: .*line \d+, column \d+/);
  assert.equal(await page.evaluate(() => JSON.stringify(state.project)), before);

  // A project saved with no map at all: the file's names place the channels, as ever.
  const older = path.join(work, 'held-older.json');
  const plain = writeProjectFile(older, { areas: [{ kind: 'multichannel', files: [six], titles: [['One']] }], master: [{ albumTitle: 'Channels', albumArtist: 'Velnomar' }] });
  plain.areas[0].tracks[0].channelMap = null;
  writeFileSync(older, JSON.stringify(plain));
  await loadProject(view, older);
  await page.evaluate(() => goToScreen(2));
  await measured(page);
  assert.equal(await page.textContent(`${block(six)} .ch-heading`), 'The file names every channel; the layout is taken from the names.');
  assert.deepEqual((await saveThroughPage(view, path.join(work, 'held-saved.json'))).areas[0].tracks[0].channelMap, [1, 2, 3, 4, 5, 6]);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

// An Edited Master of eight seconds of the six tones with a window from each
// start (frames).
function tonesMaster(name, starts) {
  const file = path.join(work, name);
  execFileSync(devtool, ['dsd-gen', '--channels', '6', '--seconds', '8', '--channel-signals', TONE_SIGNALS, file]);
  appendDiin(file, [...starts.map((frame) => ({ type: 0, frame })), { type: 1, frame: 600 }], { editMaster: true });
  return file;
}

// The project project-from-em writes for `file`, with album texts.
function projectOfMaster(name, file) {
  const projectFile = path.join(work, `${name}.json`);
  execFileSync(cli, ['project-from-em', file, projectFile]);
  const project = JSON.parse(readFileSync(projectFile, 'utf8'));
  Object.assign(project.masterText[0], { albumTitle: 'Maps', albumArtist: 'Velnomar' });
  return project;
}

// What a held table says of a file played by `n` tracks: that a choice places
// them alike, and once chosen that they are.
const heldAllSaid = (n) =>
  n === 2
    ? ['A choice in this table places the channels of both tracks of this file alike.', 'Выбор в этой таблице расставит каналы одинаково в обоих треках этого файла.']
    : [`A choice in this table places the channels of all ${n} tracks of this file alike.`, `Выбор в этой таблице расставит каналы одинаково во всех ${n} треках этого файла.`];
const placedAllSaid = (n) =>
  n === 2
    ? ['The channels of both tracks of this file are placed alike, as this table shows.', 'Каналы обоих треков этого файла расставлены одинаково, как показывает эта таблица.']
    : [`The channels of all ${n} tracks of this file are placed alike, as this table shows.`, `Каналы всех ${n} треков этого файла расставлены одинаково, как показывает эта таблица.`];

// Tracks of one file that play it by different maps (two or three windows of
// an Edited Master, one file listed twice), and maps the build refuses
// whatever the reason (one window's map with two channels on one
// loudspeaker, an area map with a position twice): the table and the review
// name the tracks and their maps, or the build's own sentences, in both
// languages; Build stays off and Save writes every map back as it came. A
// choice in the table then places every track of the file alike, and the
// disc built in the window carries each tone where the saved project says.
test('tracks of one file keep their own maps and a map the build refuses is held, until a choice the disc follows', { skip: skip || ffmpegMissing || false }, async () => {
  const tones = TONE_SIGNALS;
  const master = tonesMaster;
  const em2 = master('maps-em2.dff', [0, 300]);
  const em3 = master('maps-em3.dff', [0, 200, 400]);
  const six = placementFile('maps-six.dff', { signals: tones });
  // Named MLFT MRGT C LFE LS RS; the LFE and the right surround carry nothing.
  const quiet = placementFile('maps-quiet.dff', { signals: 'music,music,music,silence,music,silence' });
  const fromEm = projectOfMaster;
  const listed = projectListing;
  const differ = tracksApart;
  const noLayout = (track, en, ru) => [
    `Track ${track} in the multichannel area: SACD has no such channel layout. This file sounds only ${en}. Check this track's channel layout.`,
    `Трек ${track} в мультиканальной области: в SACD нет такой раскладки каналов. Звук в этом файле есть только в каналах: ${ru}. Проверьте раскладку каналов этого трека.`,
  ];
  const twoLeft = noLayout(2, 'Left, Left, Center, LFE, Left Surround, Right Surround', 'левый передний, левый передний, центральный, LFE, левый тыловой, правый тыловой');
  const twoLs = noLayout(1, 'Left, Right, Center, LFE, Left Surround, Left Surround', 'левый передний, правый передний, центральный, LFE, левый тыловой, левый тыловой');
  const areaMap = [
    'In the multichannel area the channel map is 1,2,3,4,5,5, but this layout has the positions 1,2,3,4,5,6, each once. The exception: if the file has no front left or front right, or only one surround, the program writes silence into the missing front or the second surround itself.',
    'В мультиканальной области карта каналов 1,2,3,4,5,5, а в этой раскладке позиции 1,2,3,4,5,6, каждая по одному разу. Исключение: если в файле нет левого или правого переднего канала или есть только один тыловой, программа сама запишет тишину в недостающий передний или во второй тыловой.',
  ];
  const A = [1, 2, 3, 4, 5, 6];
  const SWAP = [2, 1, 3, 4, 5, 6];
  const cases = [
    // the project, its file, the tracks' maps, the area's, the heading and
    // the review's lines (English, Russian), and the choice that ends the hold
    { name: 'an Edited Master\'s second window swapped', project: () => fromEm('maps-em2', em2), file: em2, maps: [A, SWAP], ...differ([A, SWAP]), choose: { row: 1, role: 'R', map: SWAP } },
    { name: 'an Edited Master\'s second window with two channels on one loudspeaker', project: () => fromEm('maps-em2-twice', em2), file: em2, maps: [A, [1, 1, 3, 4, 5, 6]], heading: twoLeft, review: () => [[twoLeft[0]], [twoLeft[1]]], choose: { take: true, map: A } },
    { name: 'one file listed twice', project: () => listed('maps-listed', [six, six]), file: six, maps: [SWAP, A], ...differ([SWAP, A]) },
    { name: 'an area map with a position twice', project: () => listed('maps-area', [six]), file: six, maps: [null], area: [1, 2, 3, 4, 5, 5], heading: [`${areaMap[0]} ${twoLs[0]}`, `${areaMap[1]} ${twoLs[1]}`], review: () => [[areaMap[0], twoLs[0]], [areaMap[1], twoLs[1]]], choose: { row: 6, role: 'Rs', map: A } },
    { name: 'three windows, three maps', project: () => fromEm('maps-em3', em3), file: em3, maps: [A, SWAP, [1, 2, 4, 3, 5, 6]], ...differ([A, SWAP, [1, 2, 4, 3, 5, 6]]) },
    { name: 'maps that differ only where the file is silent', project: () => listed('maps-quiet', [quiet, quiet]), file: quiet, maps: [A, [1, 2, 3, 6, 5, 4]], ...differ([A, [1, 2, 3, 6, 5, 4]]) },
  ];
  const out = path.join(work, 'maps-out');
  mkdirSync(out, { recursive: true });
  const server = await serveDesktop(work, { language: 'en', outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, [], servers);
  const toReview = (page) =>
    page.evaluate(() => {
      state.maxScreen = Math.max(state.maxScreen, 5);
      return goToScreen(5);
    });
  const mapsOf = (area) => [area.tracks.map((t) => t.channelMap), area.channelMap];
  for (const c of cases) {
    const project = c.project();
    c.maps.forEach((m, i) => {
      project.areas[0].tracks[i].channelMap = m;
    });
    project.areas[0].channelMap = c.area ?? null;
    const slug = c.name.replace(/\W+/g, '-');
    const projectFile = path.join(work, `maps-${slug}.json`);
    writeFileSync(projectFile, JSON.stringify(project));
    const view = await openMch(server);
    const { page } = view;
    await loadProject(view, projectFile);
    for (const [i, lang] of ['en', 'ru'].entries()) {
      await audioWithHeading(page, lang, c.file, c.heading[i]);
      // A file listed twice has a table under each listing, both alike.
      assert.deepEqual(await page.$$eval(block(c.file), (n) => [...new Set(n.map((x) => x.classList.contains('ch-bad')))]), [true], `${c.name} (${lang}): a red frame`);
      assert.equal(await page.locator(`${block(c.file)} .ch-will-write`).count(), 0, `${c.name} (${lang}): nothing said to be written`);
      const all = c.maps.length > 1 ? [heldAllSaid(c.maps.length)[i]] : [];
      assert.deepEqual(await page.$$eval(`${block(c.file)} .ch-held-all`, (n) => [...new Set(n.map((x) => x.textContent))]), all, `${c.name} (${lang})`);
      assert.deepEqual(mapsOf(await mch(page)), [c.maps, c.area ?? null], `${c.name} (${lang}): the project keeps its maps`);
      await page.screenshot({ path: path.join(shots, `channel-held-tracks-${slug}-${lang}.png`), fullPage: true });
      const seq = await page.evaluate(() => state.reviewCheckSeq);
      await toReview(page);
      assert.deepEqual(await reviewLinesAfter(page, seq), c.review(c.file)[i], `${c.name} (${lang})`);
      assert.equal(await page.isDisabled('#build-now'), true, `${c.name} (${lang}): Build stays off`);
      assert.equal(await page.locator('.review-ok').count(), 0, `${c.name} (${lang}): no all-clear`);
      if (c.choose) await page.screenshot({ path: path.join(shots, `review-held-tracks-${slug}-${lang}.png`), fullPage: true });
    }
    const saved = await saveThroughPage(view, path.join(work, 'maps-saved.json'));
    assert.deepEqual(mapsOf(saved.areas[0]), [c.maps, c.area ?? null], `${c.name}: Save writes every map back as it came`);

    if (c.choose) {
      await page.evaluate(() => {
        switchUiLang('en');
        return goToScreen(2);
      });
      await measured(page);
      if (c.choose.take) await pressChoice(page, `${block(c.file)} .ch-take-shown`);
      else await choose(page, `${block(c.file)} select[data-row="${c.choose.row}"]`, c.choose.role);
      assert.equal(await page.locator(`${block(c.file)} .ch-held`).count(), 0, `${c.name}: the choice ends the hold`);
      const chosen = await saveThroughPage(view, path.join(work, `maps-${slug}-chosen.json`));
      assert.deepEqual(mapsOf(chosen.areas[0]), [c.maps.map(() => c.choose.map), null], `${c.name}: every track takes the choice`);
      const seq = await page.evaluate(() => state.reviewCheckSeq);
      await toReview(page);
      assert.deepEqual(await reviewLinesAfter(page, seq), [], `${c.name}: the review is clean`);
      if (c.file === em2 && !c.choose.take) {
        // Built in the window: each file channel's tone on the disc channel the saved map names, in every track.
        await page.waitForFunction(() => document.getElementById('build-now') && !document.getElementById('build-now').disabled);
        const image = await page.evaluate(() => state.outPath);
        await page.click('#build-now');
        await page.waitForFunction(() => state.build && !state.build.running, null, { timeout: 300000 });
        assert.equal(await page.evaluate(() => state.build.ok), true, c.name);
        const disc = discImageBack(image, c.maps.length, { pcm: true });
        chosen.areas[0].tracks.forEach((track, t) => {
          const heard = disc.pcm[t].map((samples) => toneOf(samples, TONES));
          assert.deepEqual(heard, TONES.map((_, k) => TONES[track.channelMap.indexOf(k + 1)]), `${c.name}: track ${t + 1}, the tones of disc channels 1 to 6`);
        });
      }
    }
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});

// What a held table says of its tracks: every track's placement kept, and
// the way back that drops the project's maps (English, Russian).
const keptTracksSaid = (maps) => {
  const [en, ru] = trackMapsSaid(maps);
  return [
    `Until you choose where each channel goes, the project keeps each track's placement - ${en} - and the disc is not built.`,
    `Пока вы не выберете, куда идёт каждый канал, в проекте остаётся расстановка каждого трека - ${ru}, - и диск не собирается.`,
  ];
};
const TAKE_SHOWN = ['Place the channels as shown', 'Расставить каналы, как показано'];
const RESTORE_HELD = [
  "Back to the original: drop the project's maps for this file and give every track of it the placement proposed from its names and sound",
  'Вернуть как было: убрать карты проекта для этого файла и дать каждому его треку расстановку, предложенную по подписям каналов и звучанию',
];

// The lines under each table of `file` (one per listing).
const tablesOf = (page, file) =>
  page.$$eval(block(file), (blocks) =>
    blocks.map((b) => ({
      bad: b.classList.contains('ch-bad'),
      willWrite: b.querySelector('.ch-will-write') !== null,
      held: b.querySelector('.ch-held')?.textContent ?? null,
      all: b.querySelector('.ch-held-all')?.textContent ?? null,
      restore: b.querySelector('.ch-restore')?.textContent ?? null,
      placed: b.querySelector('.ch-placed-all')?.textContent ?? null,
      applied: b.querySelector('.ch-applied')?.textContent ?? null,
    }))
  );

// The Review once a check later than the one running now has answered: its
// problems, the all-clear, the summary's layout source lines and Build.
async function reviewNow(page, lang) {
  const seq = await page.evaluate(() => state.reviewCheckSeq);
  await page.evaluate((l) => {
    switchUiLang(l);
    state.maxScreen = Math.max(state.maxScreen, 5);
    return goToScreen(5);
  }, lang);
  await reviewLinesAfter(page, seq);
  return page.evaluate(() => ({
    problems: Array.from(document.querySelectorAll('.review-problem'), (x) => x.textContent),
    ok: document.querySelector('.review-ok')?.textContent ?? null,
    sources: Array.from(document.querySelectorAll('.review-summary .layout-source'), (x) => x.textContent),
    build: Boolean(document.getElementById('build-now')) && !document.getElementById('build-now').disabled,
  }));
}

// A track with no map is placed by its file's names, and that is a placement
// too. One file listed twice and Edited Masters whose windows play the file
// by a map and by none, in either order (also three listings with a map, none
// and another map, and three windows with none in the middle): the build
// places the tracks differently, so the file is held whatever the order of its
// tracks. The table and the review name every track's placement, in English
// and Russian; Build stays off and Save writes the project back byte for
// byte, its null maps included. A choice (or "Back to the original", which
// says what it does to the maps) then places every track alike and the table
// says so; built in the window, each disc channel of each track carries the
// tone the saved map sends there, as in the console's build of the saved
// project.
test('a track with no map is a placement too: tracks of one file the build places differently are held, in any order, until a choice the disc follows', { skip: skip || ffmpegMissing || false }, async () => {
  const A = [1, 2, 3, 4, 5, 6];
  const SWAP = [2, 1, 3, 4, 5, 6];
  const TAIL = [1, 2, 3, 4, 6, 5];
  const six = placementFile('nomap-six.dff', { signals: TONE_SIGNALS });
  const em2 = tonesMaster('nomap-em2.dff', [0, 300]);
  const em3 = tonesMaster('nomap-em3.dff', [0, 200, 400]);
  const cases = [
    // the project, its file, the tracks' maps, the languages looked at, and
    // the choice that ends the hold (a row moved, the shown placement taken,
    // or the way back) with the map every track then has; `build`: the disc
    // is built in the window and by the console
    { name: 'one file listed twice, a map then none', project: () => projectListing('nomap-listed', [six, six]), file: six, maps: [SWAP, null], langs: ['en', 'ru'], choose: { row: 1, role: 'L', map: A }, build: true },
    { name: 'an Edited Master, a map on window 1 and none on window 2', project: () => projectOfMaster('nomap-em2', em2), file: em2, maps: [SWAP, null], langs: ['en', 'ru'], choose: { row: 1, role: 'L', map: A }, build: true },
    { name: 'one file listed twice, none then a map', project: () => projectListing('nomap-listed-after', [six, six]), file: six, maps: [null, SWAP], langs: ['en'], choose: { row: 1, role: 'R', map: SWAP } },
    { name: 'three listings: a map, none, another map', project: () => projectListing('nomap-three', [six, six, six]), file: six, maps: [SWAP, null, TAIL], langs: ['en', 'ru'], choose: { restore: true, map: A } },
    { name: 'an Edited Master of three windows, none in the middle', project: () => projectOfMaster('nomap-em3', em3), file: em3, maps: [SWAP, null, SWAP], langs: ['en', 'ru'], choose: { take: true, map: SWAP } },
  ];
  const out = path.join(work, 'nomap-out');
  mkdirSync(out, { recursive: true });
  const server = await serveDesktop(work, { language: 'en', outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, [], servers);
  const mapsOf = (area) => [area.tracks.map((t) => t.channelMap), area.channelMap];
  for (const c of cases) {
    const slug = c.name.replace(/\W+/g, '-');
    const n = c.maps.length;
    const project = c.project();
    c.maps.forEach((m, k) => {
      project.areas[0].tracks[k].channelMap = m;
    });
    // One ISRC record and one text record per track, as the window keeps them.
    const area = project.areas[0];
    if (area.isrcGenre.length !== n) area.isrcGenre = c.maps.map(() => ({ isrc: '', genre: null }));
    const TEXTS = ['title', 'performer', 'songwriter', 'composer', 'arranger', 'message', 'extraMessage', 'copyright'];
    const noText = () => Object.fromEntries(TEXTS.flatMap((k) => [[k, ''], [`${k}Phonetic`, '']]));
    if (area.trackText.length === 0) area.trackText = project.textChannels.map(() => ({ tracks: c.maps.map(noText) }));
    // The project in the form the back end writes, so that Save can give it back byte for byte.
    const raw = path.join(work, `nomap-${slug}.raw.json`);
    writeFileSync(raw, JSON.stringify(project));
    const projectFile = path.join(work, `nomap-${slug}.json`);
    writeFileSync(projectFile, execFileSync(devtool, ['project-read', raw]));
    const view = await openMch(server);
    const { page } = view;
    await loadProject(view, projectFile);
    const apart = tracksApart(c.maps);
    const kept = keptTracksSaid(c.maps);
    for (const [i, lang] of ['en', 'ru'].entries()) {
      if (!c.langs.includes(lang)) continue;
      await audioWithHeading(page, lang, c.file, apart.heading[i]);
      const tables = await tablesOf(page, c.file);
      assert.equal(tables.length, c.file === six ? n : 1, `${c.name} (${lang}): a table per listing`);
      // The way back is offered where the first track's map is on screen as a person's.
      const restore = c.maps[0] ? RESTORE_HELD[i] : null;
      for (const seen of tables) {
        assert.deepEqual(seen, { bad: true, willWrite: false, held: `${kept[i]} ${TAKE_SHOWN[i]}`, all: heldAllSaid(n)[i], restore, placed: null, applied: null }, `${c.name} (${lang})`);
      }
      assert.deepEqual(mapsOf(await mch(page)), [c.maps, null], `${c.name} (${lang}): the project keeps its maps`);
      await page.screenshot({ path: path.join(shots, `channel-held-nomap-${slug}-${lang}.png`), fullPage: true });
      const review = await reviewNow(page, lang);
      assert.deepEqual([review.problems, review.ok, review.build], [apart.review(c.file)[i], null, false], `${c.name} (${lang}): named, Build off`);
    }
    const savedFile = path.join(work, `nomap-${slug}-saved.json`);
    await saveThroughPage(view, savedFile);
    assert.equal(readFileSync(savedFile, 'utf8'), readFileSync(projectFile, 'utf8'), `${c.name}: Save writes the project back byte for byte`);

    await page.evaluate(() => {
      switchUiLang('en');
      return goToScreen(2);
    });
    await measured(page);
    if (c.choose.restore) await pressChoice(page, `${block(c.file)} .ch-restore`);
    else if (c.choose.take) await pressChoice(page, `${block(c.file)} .ch-take-shown`);
    else await choose(page, `${block(c.file)} select[data-row="${c.choose.row}"]`, c.choose.role);
    for (const seen of await tablesOf(page, c.file)) {
      assert.deepEqual([seen.held, seen.all, seen.placed, seen.applied], [null, null, placedAllSaid(n)[0], null], `${c.name}: every track placed alike, and said so`);
    }
    const chosenFile = path.join(work, `nomap-${slug}-chosen.json`);
    const chosen = await saveThroughPage(view, chosenFile);
    assert.deepEqual(mapsOf(chosen.areas[0]), [c.maps.map(() => c.choose.map), null], `${c.name}: every track takes the choice`);
    // Where the layout comes from: the person's choice, or after the way
    // back the file's names, which the proposal follows here.
    const source = c.choose.restore ? ['Layout from the names in the file', 'Раскладка по подписям в файле'] : ['Layout set by hand', 'Раскладка задана руками'];
    for (const [i, lang] of ['en', 'ru'].entries()) {
      if (!c.langs.includes(lang)) continue;
      const review = await reviewNow(page, lang);
      assert.deepEqual(
        [review.problems, review.ok, review.sources, review.build],
        [[], ['\u25cf All checks passed - ready to build.', '\u25cf Все проверки пройдены - можно собирать.'][i], [`${source[i]}: ${path.basename(c.file)} - 5.1`], true],
        `${c.name} (${lang}): the review is clean and says where the layout came from`
      );
    }
    if (c.build) {
      // Built in the window, and by the console from the saved project: each
      // file channel's tone on the disc channel the saved map names, in every track.
      const image = await page.evaluate(() => state.outPath);
      await page.click('#build-now');
      await page.waitForFunction(() => state.build && !state.build.running, null, { timeout: 300000 });
      assert.equal(await page.evaluate(() => state.build.ok), true, c.name);
      const heard = (disc) => disc.pcm.map((channels) => channels.map((samples) => toneOf(samples, TONES)));
      const owed = chosen.areas[0].tracks.map((track) => TONES.map((_, k) => TONES[track.channelMap.indexOf(k + 1)]));
      assert.deepEqual(heard(discImageBack(image, n, { pcm: true })), owed, `${c.name}: the window's disc, tracks by disc channels 1 to 6`);
      assert.deepEqual(heard(discReadBack(chosenFile, n, { pcm: true })), owed, `${c.name}: the console's disc of the saved project`);
    }
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});

// The review's summary names every file's layout source: one file listed
// twice whose tracks the build places differently ([2, 1, ...] and
// [1, 2, ...]) is held as the project has it, and its line says so; another
// file opened with the map its names give is said to take its layout from
// them. English and Russian.
test('the review\'s summary names a held file\'s layout as held until a choice, beside the other files\' sources', { skip }, async () => {
  const A = [1, 2, 3, 4, 5, 6];
  const SWAP = [2, 1, 3, 4, 5, 6];
  const six = placementFile('held-summary-six.dff', { signals: TONE_SIGNALS });
  const other = placementFile('held-summary-other.dff', { signals: TONE_SIGNALS });
  const project = projectListing('held-summary', [six, six, other]);
  [SWAP, A, A].forEach((m, k) => {
    project.areas[0].tracks[k].channelMap = m;
  });
  const projectFile = path.join(work, 'held-summary.json');
  writeFileSync(projectFile, JSON.stringify(project));
  const server = await serve('en');
  const view = await openMch(server);
  const { page } = view;
  await loadProject(view, projectFile);
  const apart = tracksApart([SWAP, A]);
  const sources = [
    [
      `Layout held as the project has it until you choose on the Audio step: ${path.basename(six)} - 5.1`,
      `Layout from the names in the file: ${path.basename(other)} - 5.1`,
    ],
    [
      `Раскладка оставлена, как в проекте, пока вы не выберете на шаге «Аудио»: ${path.basename(six)} - 5.1`,
      `Раскладка по подписям в файле: ${path.basename(other)} - 5.1`,
    ],
  ];
  for (const [i, lang] of ['en', 'ru'].entries()) {
    await audioWithHeading(page, lang, six, apart.heading[i]);
    const review = await reviewNow(page, lang);
    assert.deepEqual([review.problems, review.sources, review.build], [apart.review(six)[i], sources[i], false], lang);
    await page.evaluate(() => document.querySelector('.review-summary .channel-summary').scrollIntoView({ block: 'center' }));
    await page.screenshot({ path: path.join(shots, `review-summary-held-${lang}.png`) });
  }
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

// The words over a file played by several tracks count files and tracks as
// they are and give the real reason, in English and Russian. One file listed
// twice by one map: no "applied to" line before any answer nor after one (it
// is one file), and after the answer a line that both tracks are placed
// alike. Two files of one signature opened with one map: no "applied to"
// line before an answer. One file listed twice by equal maps in an area of
// five channels: the build refuses each track for its six channels, which is
// what the heading says, not that the tracks differ; the held line names both
// tracks' placements.
test('the words over a file of several tracks: files and tracks counted as they are, and the real reason a placement is held', { skip }, async () => {
  const A = [1, 2, 3, 4, 5, 6];
  const six = placementFile('words-six.dff', { signals: TONE_SIGNALS });
  const twin = path.join(work, 'words-twin.dff');
  copyFileSync(six, twin);
  const server = await serve('en');
  const open = async (name, files, maps, count = 6) => {
    const project = projectListing(name, files);
    project.areas[0].channels.count = count;
    maps.forEach((m, k) => {
      project.areas[0].tracks[k].channelMap = m;
    });
    const file = path.join(work, `${name}.json`);
    writeFileSync(file, JSON.stringify(project));
    const view = await openMch(server);
    await loadProject(view, file);
    return view;
  };
  const shown = (page, lang) =>
    page.evaluate((l) => {
      switchUiLang(l);
      return goToScreen(2);
    }, lang);
  const swapped = ['Channels 1 and 2 have changed places.', 'Каналы 1 и 2 поменялись местами.'];

  // One file listed twice by one map.
  let view = await open('words-listed', [six, six], [A, A]);
  await shown(view.page, 'en');
  await measured(view.page);
  if (await view.page.locator(`${block(six)} .ch-change`).count()) await view.page.click(`${block(six)} .ch-change`);
  assert.deepEqual((await tablesOf(view.page, six)).map((x) => [x.held, x.applied, x.placed]), [[null, null, null], [null, null, null]], 'before an answer');
  await choose(view.page, `${block(six)} select[data-row="1"]`, 'R');
  for (const [i, lang] of ['en', 'ru'].entries()) {
    await shown(view.page, lang);
    const after = await view.page.$$eval(block(six), (b) => b.map((x) => [x.querySelector('.ch-moved-line')?.textContent ?? null, x.querySelector('.ch-applied')?.textContent ?? null, x.querySelector('.ch-placed-all')?.textContent ?? null]));
    const line = [`${swapped[i]} ${['Back to the original', 'Вернуть как было'][i]}`, null, placedAllSaid(2)[i]];
    assert.deepEqual(after, [line, line], `${lang}: after the answer, one file of two tracks`);
    await view.page.screenshot({ path: path.join(shots, `channel-words-listed-${lang}.png`), fullPage: true });
  }
  assert.deepEqual(view.errors, []);
  await view.context.close();

  // Two files of one signature opened with one map: nothing was applied yet.
  view = await open('words-twins', [six, twin], [A, A]);
  await shown(view.page, 'en');
  await measured(view.page);
  await view.page.click(`${block(six)} .ch-change`);
  assert.deepEqual((await tablesOf(view.page, six)).map((x) => x.applied), [null], 'twins before an answer');
  assert.deepEqual(view.errors, []);
  await view.context.close();

  // One file listed twice by equal maps in an area of five.
  const MAP = [1, 2, 3, 4, 6, 5];
  view = await open('words-five', [six, six], [MAP, MAP], 5);
  const sixInFive = [
    (k) => `Track ${k}: the file has 6 channels, but the multichannel area has 5. Make the area six-channel or remove the file from it.`,
    (k) => `Трек ${k}: в файле 6 каналов, а в мультиканальной области их 5. Сделайте область шестиканальной или уберите из неё файл.`,
  ];
  for (const [i, lang] of ['en', 'ru'].entries()) {
    await audioWithHeading(view.page, lang, six, `${sixInFive[i](1)} ${sixInFive[i](2)}`);
    const tables = await tablesOf(view.page, six);
    assert.deepEqual(
      tables.map((x) => [x.bad, x.held, x.all]),
      tables.map(() => [true, keptTracksSaid([MAP, MAP])[i], heldAllSaid(2)[i]]),
      `${lang}: held for the real reason, both tracks' placements named`
    );
    assert.deepEqual((await mch(view.page)).tracks.map((t) => t.channelMap), [MAP, MAP], `${lang}: the maps stay`);
    const review = await reviewNow(view.page, lang);
    assert.deepEqual([review.problems, review.build], [[sixInFive[i](1), sixInFive[i](2)], false], `${lang}: the review gives the same reason`);
    await view.page.screenshot({ path: path.join(shots, `review-words-five-${lang}.png`), fullPage: true });
  }
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

// A file listed twice by two maps in an area of five is held; a file with an
// LFE added beside it would have the files call for six, under which those
// maps would send its Left Surround to the LFE and its Right Surround to the
// Left Surround. The count is the back end's count rule's, asked over the
// files as the editor holds them: it stays five, the count line names the
// file that holds it, the held sentence stands word for word, and Save writes
// count 5 with the maps as opened, so that the build places the held file's
// tracks as the opened project did. With the new file removed again, the
// held file's own maps call for five. English and Russian.
test('a held file keeps its placement whatever the area\'s count: a file with an LFE added beside it leaves the count the project has', { skip }, async () => {
  const M1 = [2, 1, 3, 4, 5];
  const M2 = [1, 2, 3, 4, 5];
  const held = placementFile('count-held.dff', { signals: 'sine:300,sine:500,sine:700,sine:900,sine:1100', ids: 'SLFT,SRGT,C,LS,RS' });
  const lfe = placementFile('count-lfe.dff', { signals: TONE_SIGNALS });
  const project = projectListing('count-held', [held, held]);
  project.areas[0].channels.count = 5;
  project.areas[0].tracks[0].channelMap = M1;
  project.areas[0].tracks[1].channelMap = M2;
  const opened = path.join(work, 'count-held.json');
  writeFileSync(opened, JSON.stringify(project));
  // Where the build places each track of the held file: its loudspeakers.
  const ROLE_AT = { 5: ['L', 'R', 'C', 'Ls', 'Rs'], 6: ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'] };
  const heldPlacement = (file) => {
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    const answer = JSON.parse(execFileSync(devtool, ['desktop-call', 'channel_placement', JSON.stringify({ project: saved, lang: 'en' })]).toString());
    const count = saved.areas[0].channels.count;
    return saved.areas[0].audio.tracks
      .map((t, k) => (t.dffPath === held ? answer[0].trackPlacements[k].positions.map((p) => ROLE_AT[count][p - 1]) : null))
      .filter((x) => x !== null);
  };
  const before = heldPlacement(opened);
  assert.deepEqual(before, [['R', 'L', 'C', 'Ls', 'Rs'], ['L', 'R', 'C', 'Ls', 'Rs']]);

  const view = await openMch(await serve('en'));
  const { page } = view;
  await loadProject(view, opened);
  const countLine = () => page.textContent('.ch-count-line');
  const heldLines = async () => (await tablesOf(page, held)).map((x) => x.held);
  const kept = keptTracksSaid([M1, M2]).map((line, i) => `${line} ${TAKE_SHOWN[i]}`);
  const byFiles = ['Channels in the area: five - by the files', 'Каналов в области: пять - по файлам'];
  for (const [i, lang] of ['en', 'ru'].entries()) {
    await audioWithHeading(page, lang, held, tracksApart([M1, M2]).heading[i]);
    assert.deepEqual([await countLine(), await heldLines()], [byFiles[i], [kept[i], kept[i]]], `${lang}: opened`);
  }

  await page.evaluate(() => switchUiLang('en'));
  await post(view.server, '/dialog-answers', [[lfe]]);
  await page.click('.audio-area-panel[data-area="0"] button[data-add="files"]');
  await page.waitForFunction(() => state.project.areas[0].audio.tracks.length === 3);
  await measured(page);
  const holds = [
    'Channels in the area: five - by the project: at six, the maps the project keeps for count-held.dff would place its channels otherwise',
    'Каналов в области: пять - по проекту: при шести каналах карты, которые проект хранит для count-held.dff, расставили бы его каналы иначе',
  ];
  for (const [i, lang] of ['en', 'ru'].entries()) {
    await audioWithHeading(page, lang, held, tracksApart([M1, M2]).heading[i]);
    assert.deepEqual([await countLine(), await heldLines()], [holds[i], [kept[i], kept[i]]], `${lang}: the file with an LFE added`);
    await page.screenshot({ path: path.join(shots, `channel-count-held-${lang}.png`), fullPage: true });
    const file = path.join(work, `count-held-saved-${lang}.json`);
    const saved = await saveThroughPage(view, file);
    assert.deepEqual([saved.areas[0].channels.count, saved.areas[0].tracks.map((t) => t.channelMap)], [5, [M1, M2, null]], `${lang}: saved`);
    assert.deepEqual(heldPlacement(file), before, `${lang}: the build places the held tracks as the opened project did`);
  }
  // The console builds no disc of it: the file with an LFE does not fit five.
  const image = path.join(work, 'count-held.iso');
  const built = spawnSync(cli, ['author', path.join(work, 'count-held-saved-en.json'), image, '--yes']);
  assert.notEqual(built.status, 0, `${built.stdout}${built.stderr}`);
  assert.equal(existsSync(image), false);

  // The file with an LFE removed again: the held maps alone call for five.
  await page.evaluate(() => switchUiLang('en'));
  await page.locator('.audio-area-panel[data-area="0"] button[data-act="remove"]').nth(2).click();
  await page.waitForFunction(() => state.project.areas[0].audio.tracks.length === 2);
  await measured(page);
  assert.deepEqual([await countLine(), await heldLines()], [byFiles[0], [kept[0], kept[0]]], 'removed again');
  const again = await saveThroughPage(view, path.join(work, 'count-held-removed.json'));
  assert.deepEqual([again.areas[0].channels.count, again.areas[0].tracks.map((t) => t.channelMap)], [5, [M1, M2]], 'removed again: saved');
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

// A choice made on the Audio step, then the file replaced on disk by one of
// the same name and size whose channels come in another order (C LFE MLFT
// MRGT LS RS): the check measures it again, names the choice made for the
// file that was there before and the channels that now measure otherwise as
// a problem (Build off) and lists the warnings
// author prints for the same project, in both languages; choosing again
// clears both.
test('a file replaced on disk after a choice: measured again, the choice named before Build, the build\'s warnings listed', { skip }, async () => {
  const out = path.join(work, 'replaced-out');
  mkdirSync(out, { recursive: true });
  const file = placementFile('replaced.dff', { signals: 'music,music,music,sine:50,music,music' });
  const projectFile = path.join(work, 'replaced.json');
  writeProjectFile(projectFile, { areas: [{ kind: 'multichannel', files: [file], titles: [['One']] }], master: [{ albumTitle: 'Channels', albumArtist: 'Velnomar' }] });
  const server = await serveDesktop(work, { language: 'en', outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, [], servers);
  const view = await openMch(server);
  const { page } = view;
  await loadProject(view, projectFile);
  await page.evaluate(() => goToScreen(2));
  await measured(page);
  if (await page.locator(`${block(file)} .ch-change`).count()) await page.click(`${block(file)} .ch-change`);
  await choose(page, `${block(file)} select[data-row="1"]`, 'R');
  assert.deepEqual((await mch(page)).tracks[0].channelMap, [2, 1, 3, 4, 5, 6]);
  const toReview = () =>
    page.evaluate(() => {
      state.maxScreen = Math.max(state.maxScreen, 5);
      return goToScreen(5);
    });
  const seqNow = () => page.evaluate(() => state.reviewCheckSeq);
  let seq = await seqNow();
  await toReview();
  const before = await reviewAfter(page, seq);
  assert.deepEqual([before.problems, before.warnings, before.ok], [[], [], '\u25cf All checks passed - ready to build.']);
  await page.waitForFunction(() => document.getElementById('build-now') && !document.getElementById('build-now').disabled);

  // The same name and size, the channels in another order.
  execFileSync(devtool, ['dsd-gen', '--seconds', '1', '--seed', '5', '--channel-signals', 'music,sine:50,music,music,music,music', file]);
  setDffChannelIds(file, ['C', 'LFE', 'MLFT', 'MRGT', 'LS', 'RS']);
  seq = await seqNow();
  await page.click('#review-recheck');
  const stale = {
    en: {
      problem:
        'The file replaced.dff changed on disk after its channels were chosen on the Audio step, and channels 1, 2, 3, 4 no longer measure as before: that placement was made for the file that was there before. On the Audio step, keep the placement shown or choose the channels again.',
      warnings: [
        'warning - track 1, channel 2: only low frequencies, but the chosen layout makes it the Left',
        'warning - track 1, channel 4: it sounds full band, but the chosen layout makes it the LFE',
      ],
    },
    ru: {
      problem:
        'Файл replaced.dff изменился на диске после того, как на шаге «Аудио» для него выбрали каналы, и каналы 1, 2, 3, 4 теперь измеряются иначе: эта расстановка сделана для прежнего файла. На шаге «Аудио» оставьте показанную расстановку или выберите каналы ещё раз.',
      warnings: [
        'внимание - трек 1, канал 2: только низкие частоты, а по выбранной раскладке это левый передний',
        'внимание - трек 1, канал 4: звучит во всём диапазоне, а по выбранной раскладке это LFE',
      ],
    },
  };
  for (const lang of ['en', 'ru']) {
    if (lang === 'ru') {
      seq = await seqNow();
      await page.evaluate(() => switchUiLang('ru'));
    }
    const seen = await reviewAfter(page, seq);
    assert.deepEqual(await page.evaluate((p) => state.ch.plans[p].rows.map((r) => r.declared), file), ['C', 'LFE', 'MLFT', 'MRGT', 'LS', 'RS'], 'measured again');
    assert.deepEqual(seen.problems, [stale[lang].problem], lang);
    assert.deepEqual(seen.warnings, stale[lang].warnings, lang);
    assert.equal(seen.build, false, lang);
    assert.notEqual(seen.outPath, null, `${lang}: only the problem holds Build`);
    await page.screenshot({ path: path.join(shots, `review-replaced-file-${lang}.png`), fullPage: true });
  }
  // The project the window holds gets the same warnings from the console.
  const saved = path.join(work, 'replaced-saved.json');
  await saveThroughPage(view, saved);
  const checked = spawnSync(cli, ['author', saved, '--lang', 'ru'], { encoding: 'utf8' });
  assert.equal(checked.status, 0, checked.stderr);
  assert.deepEqual(checked.stderr.split('\n').filter((l) => l.startsWith('внимание - ')), stale.ru.warnings);

  // Chosen again as the new file's channels sound: no problem, no warning.
  await page.evaluate(() => switchUiLang('en'));
  await page.evaluate(() => goToScreen(2));
  await measured(page);
  if (await page.locator(`${block(file)} .ch-change`).count()) await page.click(`${block(file)} .ch-change`);
  for (const [row, role] of [[1, 'C'], [2, 'LFE'], [3, 'L']]) await choose(page, `${block(file)} select[data-row="${row}"]`, role);
  assert.deepEqual((await mch(page)).tracks[0].channelMap, [3, 4, 1, 2, 5, 6]);
  seq = await seqNow();
  await toReview();
  const after = await reviewAfter(page, seq);
  assert.deepEqual([after.problems, after.warnings], [[], []]);
  await page.waitForFunction(() => document.getElementById('build-now') && !document.getElementById('build-now').disabled);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

// Rows the person removes or moves on the Audio step, where a path cannot
// say which row it was: one file listed twice with two maps, and three
// listings of one file beside another file. Each row takes its own map,
// titles of both text channels, ISRC, genre, pause and index mark where it
// goes, and so does the page's memory of it (a half-typed pause with its
// problem, an unfolded row). The table shows the map of the file's first
// listing, as a project opened so shows it, or holds the file where its
// listings now differ, in English and Russian. Save writes, byte for byte,
// what it writes for a project opened with its rows in that order; after a
// choice, the disc built in the window and the console's build of the saved
// project decode (ffmpeg) to the same samples, each tone where the map sends it.
test('a row removed or moved on the Audio step takes its own data and the page\'s memory of it; the table, Save and the disc follow', { skip: skip || ffmpegMissing || false }, async () => {
  const TONES = [300, 500, 700, 40, 900, 1100];
  const f = placementFile('rows-f.dff', { signals: TONES.map((t) => `sine:${t}`).join(','), seconds: 2 });
  const g = placementFile('rows-g.dff', { signals: SIX_MUSIC, seconds: 2 });
  const A = [1, 2, 3, 4, 5, 6];
  const SWAP = [2, 1, 3, 4, 5, 6];
  const X = [1, 2, 3, 4, 6, 5];
  // Row n of a project: its file and map, and its own data, each naming n.
  const row = (n, file, map) => ({
    file,
    map,
    titles: [`Part ${n}`, `Teil ${n}`],
    isrc: `DEA12240000${n}`,
    genre: { table: 1, index: n + 3 },
    pause: 10 * n,
    marks: [{ minutes: 0, seconds: 1, frames: 10 * n }],
  });
  const projectOf = (name, rows) => {
    const file = path.join(work, `${name}.json`);
    const project = writeProjectFile(file, {
      areas: [{ kind: 'multichannel', files: rows.map((r) => r.file), titles: [0, 1].map((c) => rows.map((r) => r.titles[c])) }],
      channels: [['en', 'Iso8859_1'], ['de', 'Iso8859_1']],
      master: [{ albumTitle: 'Rows', albumArtist: 'Velnomar' }, { albumTitle: 'Zeilen', albumArtist: 'Velnomar' }],
    });
    const area = project.areas[0];
    rows.forEach((r, i) => Object.assign(area.tracks[i], { channelMap: r.map, pauseBefore: r.pause, indexes: r.marks }));
    area.isrcGenre = rows.map((r) => ({ isrc: r.isrc, genre: r.genre }));
    writeFileSync(file, JSON.stringify(project, null, 2));
    return file;
  };
  const heldHeading = (list) => [
    `The tracks of this file place its channels differently: ${list.map(([n, m]) => `track ${n} [${m.join(', ')}]`).join(', ')}. This table shows one placement for the whole file.`,
    `Треки этого файла расставляют его каналы по-разному: ${list.map(([n, m]) => `трек ${n} [${m.join(', ')}]`).join(', ')}. Эта таблица показывает одну расстановку на весь файл.`,
  ];
  const heldReview = (list) => [
    `rows-f.dff: its tracks place its channels differently - ${list.map(([n, m]) => `track ${n} [${m.join(', ')}]`).join(', ')}; the Audio step shows one placement for the file. Choose the channels on the Audio step.`,
    `rows-f.dff: треки расставляют каналы этого файла по-разному - ${list.map(([n, m]) => `трек ${n} [${m.join(', ')}]`).join(', ')}; шаг «Аудио» показывает одну расстановку на файл. Выберите каналы на шаге «Аудио».`,
  ];
  const cases = [
    // the rows, the buttons pressed ([act, row]), the old place of each row
    // left, what the file's table then shows (held: the tracks and maps it
    // names), and the choice made afterwards
    { name: 'the first of two listings removed', lang: 'en', rows: [row(1, f, A), row(2, f, SWAP)], press: [['remove', 0]], after: [1], shows: SWAP },
    {
      name: 'the second of two listings moved up',
      lang: 'ru',
      rows: [row(1, f, A), row(2, f, SWAP)],
      press: [['up', 1]],
      after: [1, 0],
      held: [[1, SWAP], [2, A]],
      choose: { row: 5, role: 'Rs', map: [2, 1, 3, 4, 6, 5] },
    },
    {
      name: 'three listings beside another file: the last moved up past the other file, then the first removed',
      lang: 'en',
      rows: [row(1, f, A), row(2, g, A), row(3, f, SWAP), row(4, f, X)],
      press: [['up', 3], ['up', 2], ['remove', 0]],
      after: [3, 1, 2],
      held: [[1, X], [3, SWAP]],
    },
  ];
  const out = path.join(work, 'rows-out');
  mkdirSync(out, { recursive: true });
  const server = await serveDesktop(work, { language: 'en', outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, [], servers);
  const toScreen = (page, n, lang) =>
    page.evaluate(
      ([screen, l]) => {
        if (l) switchUiLang(l);
        state.maxScreen = Math.max(state.maxScreen, 5);
        return goToScreen(screen);
      },
      [n, lang]
    );
  // Measured, and the build's answer about the maps in.
  const settled = async (page) => {
    await measured(page);
    await page.waitForFunction(() => placementAnswer() !== null);
  };
  const rowData = (area) =>
    area.tracks.map((t, i) => ({
      file: area.audio.tracks[i].dffPath,
      map: t.channelMap,
      titles: area.trackText.map((l) => l.tracks[i].title),
      isrc: area.isrcGenre[i].isrc,
      genre: area.isrcGenre[i].genre,
      pause: t.pauseBefore,
      marks: t.indexes,
    }));
  const memory = (page) => page.evaluate(() => ({ rawPause: state.rawPause, problems: Object.keys(state.fieldProblems).filter((k) => state.fieldProblems[k].length).sort(), open: state.expandedTracks }));
  for (const c of cases) {
    const slug = c.name.replace(/\W+/g, '-').slice(0, 60);
    const view = await openMch(server);
    const { page } = view;
    await loadProject(view, projectOf(`rows-${slug}`, c.rows));
    await toScreen(page, 2, c.lang);
    await settled(page);
    // The page's memory of each row: a half-typed pause ("n:") and its
    // problem on every row, every second row unfolded.
    await toScreen(page, 4);
    for (let i = 0; i < c.rows.length; i++) {
      await page.fill(`input[data-fid="pause.0.${i}"]`, `${i + 1}:`);
      if (i % 2) await page.click(`[data-fid="tracks.more.0.${i}"]`);
    }
    await toScreen(page, 2);
    for (const [act, at] of c.press) await page.click(`.track-table[data-area="0"] tbody tr:nth-child(${at + 1}) button[data-act="${act}"]`);
    await settled(page);

    const want = c.after.map((i) => c.rows[i]);
    assert.deepEqual(rowData(await mch(page)), want.map(({ file, map, titles, isrc, genre, pause, marks }) => ({ file, map, titles, isrc, genre, pause, marks })), `${c.name}: each row's own data`);
    assert.deepEqual(
      await memory(page),
      {
        rawPause: Object.fromEntries(c.after.map((i, j) => [`0.${j}`, `${i + 1}:`])),
        problems: c.after.map((_, j) => `pause.0.${j}`),
        open: Object.fromEntries(c.after.flatMap((i, j) => (i % 2 ? [[`0.${j}`, true]] : []))),
      },
      `${c.name}: the page's memory of each row`
    );
    await toScreen(page, 4);
    const tracksStep = await page.evaluate(() =>
      [...document.querySelectorAll('tr[data-mark-row]')].map((tr) => {
        const pause = tr.querySelector('.pause-box');
        const j = tr.getAttribute('data-mark-row').split('.')[1];
        return { title: tr.querySelector('.track-title').value, pause: pause.value, red: pause.classList.contains('has-problem'), isrc: document.querySelector(`[data-fid="isrc.0.${j}"]`)?.value ?? null };
      })
    );
    assert.deepEqual(
      tracksStep,
      c.after.map((i) => ({ title: c.rows[i].titles[0], pause: `${i + 1}:`, red: true, isrc: i % 2 ? c.rows[i].isrc : null })),
      `${c.name}: the Tracks step`
    );

    // The file's table: the first listing's map, or the listings held apart.
    for (const [k, lang] of ['en', 'ru'].entries()) {
      await toScreen(page, 2, lang);
      await settled(page);
      if (c.held) {
        await page.waitForFunction(([b, w]) => document.querySelector(`${b} .ch-heading`)?.textContent === w, [block(f), heldHeading(c.held)[k]]);
        assert.deepEqual(await page.$$eval(block(f), (n) => [...new Set(n.map((x) => x.classList.contains('ch-bad')))]), [true], `${c.name} (${lang}): a red frame`);
      } else {
        assert.equal(await page.locator(`${block(f)} .ch-held`).count(), 0, `${c.name} (${lang}): nothing held`);
        assert.deepEqual((await tablesShow(page)).find((x) => x.path === f).positions, c.shows, `${c.name} (${lang}): the table shows the row's map`);
      }
      const seq = await page.evaluate(() => state.reviewCheckSeq);
      await toScreen(page, 5);
      // The half-typed pauses are the page's own problems, listed after the build's.
      const lines = await reviewLinesAfter(page, seq);
      assert.deepEqual(lines.slice(0, c.held ? 1 : 0), c.held ? [heldReview(c.held)[k]] : [], `${c.name} (${lang}): the review`);
      assert.equal(lines.length, (c.held ? 1 : 0) + c.after.length, `${c.name} (${lang}): the review lists the pauses`);
      assert.equal(await page.isDisabled('#build-now'), true, `${c.name} (${lang}): Build stays off`);
    }

    // Save, byte for byte what the page saves for a project opened with these rows.
    const savedFile = path.join(work, `rows-${slug}-saved.json`);
    await saveThroughPage(view, savedFile);
    const saved = readFileSync(savedFile);

    if (c.choose || !c.held) {
      // The pauses typed out whole again, as the project has them.
      await toScreen(page, 4, 'en');
      for (let j = 0; j < want.length; j++) {
        await page.fill(`input[data-fid="pause.0.${j}"]`, `0:${want[j].pause}`);
        await page.press(`input[data-fid="pause.0.${j}"]`, 'Tab');
      }
      await toScreen(page, 2);
      await settled(page);
      if (c.choose) await choose(page, `${block(f)} select[data-row="${c.choose.row}"]`, c.choose.role);
      const chosenFile = path.join(work, `rows-${slug}-chosen.json`);
      const chosen = await saveThroughPage(view, chosenFile);
      const maps = want.map((r) => (c.choose && r.file === f ? c.choose.map : r.map));
      assert.deepEqual(chosen.areas[0].tracks.map((t) => t.channelMap), maps, `${c.name}: the saved maps`);
      const seq = await page.evaluate(() => state.reviewCheckSeq);
      await toScreen(page, 5);
      assert.deepEqual(await reviewLinesAfter(page, seq), [], `${c.name}: the review is clean`);
      await page.waitForFunction(() => document.getElementById('build-now') && !document.getElementById('build-now').disabled);
      const image = await page.evaluate(() => state.outPath);
      await page.click('#build-now');
      await page.waitForFunction(() => state.build && !state.build.running, null, { timeout: 300000 });
      assert.equal(await page.evaluate(() => state.build.ok), true, c.name);
      const disc = discImageBack(image, want.length, { pcm: true });
      const fromConsole = discReadBack(chosenFile, want.length, { pcm: true });
      maps.forEach((map, t) => {
        assert.deepEqual(disc.pcm[t].map((s) => toneOf(s, TONES)), TONES.map((_, k) => TONES[map.indexOf(k + 1)]), `${c.name}: track ${t + 1}, the tones of disc channels 1 to 6`);
        disc.pcm[t].forEach((s, k) => assert.ok(s.equals(fromConsole.pcm[t][k]), `${c.name}: track ${t + 1} channel ${k + 1} as the console builds it`));
      });
    }

    const mirror = projectOf(`rows-${slug}-mirror`, want);
    await loadProject(view, mirror);
    await toScreen(page, 2);
    await settled(page);
    const mirrorFile = path.join(work, `rows-${slug}-mirror-saved.json`);
    await saveThroughPage(view, mirrorFile);
    assert.ok(saved.equals(readFileSync(mirrorFile)), `${c.name}: Save writes what it writes for the rows opened in this order`);
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});

// A choice is taken once the back end has answered the count it gives; with
// that answer held three seconds, Save, the review's check and Build wait for
// every choice still waiting, two choices in a row are both taken in turn,
// and a count question that fails is said in the table and the count line
// instead of being taken for the project's count; Save then says why and
// writes nothing.
test('Save, the check and Build wait for the choices that wait for the back end\'s count; a failed count answer is said', { skip }, async () => {
  const file = placementFile('waiting-five.dff', { signals: 'music,music,music,music,music' });
  const out = path.join(work, 'waiting-out');
  mkdirSync(out, { recursive: true });
  const opened = path.join(work, 'waiting.json');
  const project = writeProjectFile(opened, { areas: [{ kind: 'multichannel', files: [file], titles: [['One']] }], master: [{ albumTitle: 'Waiting', albumArtist: 'Velnomar' }] });
  project.areas[0].channels.count = 5;
  project.areas[0].tracks[0].channelMap = [1, 2, 3, 4, 5];
  writeFileSync(opened, JSON.stringify(project));
  const settings = { language: 'en', outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true };
  // `ready`: what the page shows once the answers are in.
  const open = async (flags, ready = measured) => {
    const view = await openMch(await serveDesktop(work, settings, flags, servers));
    await loadProject(view, opened);
    await view.page.evaluate(() => goToScreen(2));
    await ready(view.page);
    // The file's names and sound agree with the opened map: the table opens on "Change".
    if (await view.page.locator(`${block(file)} .ch-change`).count()) await view.page.click(`${block(file)} .ch-change`);
    return view;
  };
  const select = (row) => `${block(file)} select[data-row="${row}"]`;

  const held = await open(['--delay', 'channel_count=3000']);
  const cases = [
    // the choices [row, role] made one after another at once, the map they give
    { name: 'one choice', choices: [[1, 'R']], map: [2, 1, 3, 4, 5] },
    { name: 'two choices in a row', choices: [[1, 'L'], [4, 'Rs']], map: [1, 2, 3, 5, 4] },
  ];
  for (const c of cases) {
    for (const [row, role] of c.choices) await held.page.selectOption(select(row), role);
    assert.equal(await held.page.evaluate(() => channelAnswersIn()), false, `${c.name}: the count is still out when Save is pressed`);
    const saved = await saveThroughPage(held, path.join(work, 'waiting-saved.json'));
    assert.deepEqual(saved.areas[0].tracks[0].channelMap, c.map, `${c.name}: Save writes the choice`);
  }
  // Save pressed twice while a choice waits: each writes it.
  await held.page.selectOption(select(1), 'R');
  await post(held.server, '/dialog-answers', [1, 2].map((n) => path.join(work, `waiting-twice-${n}.json`)));
  await held.page.evaluate(() => Promise.all([doSave(), doSave()]));
  for (const n of [1, 2]) {
    assert.deepEqual(JSON.parse(readFileSync(path.join(work, `waiting-twice-${n}.json`), 'utf8')).areas[0].tracks[0].channelMap, [2, 1, 3, 5, 4], `Save ${n} of two`);
  }
  // A choice, then a file added at once: the count is asked again with the
  // file, and Save writes the choice and the new file's map.
  // Named otherwise, so that the choice does not reach it as a twin.
  const other = placementFile('waiting-other.dff', { signals: 'music,music,music,music,music', ids: 'C000,C001,C002,C003,C004' });
  await held.page.selectOption(select(4), 'Ls');
  await post(held.server, '/dialog-answers', [[other]]);
  await held.page.click('.audio-area-panel[data-area="0"] button[data-add="files"]');
  await held.page.waitForFunction((p) => state.project.areas[0].audio.tracks.length === 2 && state.ch.plans[p] !== undefined, other);
  // Until the count for the new file is in, the count line and the new
  // file's table say they wait for it, in both languages, read in the turn
  // the page shows it.
  const waiting = await held.page.waitForFunction((p) => {
    const line = document.querySelector('.ch-count-line.ch-count-waiting');
    if (!line) return null;
    const said = [];
    for (const lang of ['en', 'ru']) {
      switchUiLang(lang);
      const b = [...document.querySelectorAll('.ch-file-block')].find((n) => n.getAttribute('data-path') === p);
      said.push([document.querySelector('.ch-count-line').textContent, b.querySelector('.ch-will-write-waiting')?.textContent ?? null]);
    }
    switchUiLang('en');
    return said;
  }, other);
  assert.deepEqual(await waiting.jsonValue(), [
    ["Channels in the area: waiting for the program's answer", "What the disc will carry waits for the program's answer."],
    ['Каналов в области: ждём ответа программы', 'Что будет на диске, ждёт ответа программы.'],
  ]);
  await held.page.screenshot({ path: path.join(shots, 'channel-count-waiting-en.png'), fullPage: true });
  const added = await saveThroughPage(held, path.join(work, 'waiting-added.json'));
  assert.deepEqual(added.areas[0].tracks.map((t) => t.channelMap), [[2, 1, 3, 4, 5], [1, 2, 3, 4, 5]], 'a choice, then a file added');
  // A choice, then the review at once: its check waits for the choice, and
  // Build sends it; the disc carries each file channel where the table sends it.
  await held.page.selectOption(select(4), 'Rs');
  const seq = await held.page.evaluate(() => {
    const s = state.reviewCheckSeq;
    state.maxScreen = 5;
    goToScreen(5);
    return s;
  });
  assert.deepEqual(await reviewLinesAfter(held.page, seq), [], 'the review is clean');
  await held.page.evaluate(() => {
    window.__authorProjects = [];
    const inner = invoke;
    invoke = (c, args) => {
      if (c === 'author') window.__authorProjects.push(args.project);
      return inner(c, args);
    };
  });
  await held.page.waitForFunction(() => document.getElementById('build-now') && !document.getElementById('build-now').disabled);
  const image = await held.page.evaluate(() => state.outPath);
  await held.page.click('#build-now');
  await held.page.waitForFunction(() => (state.build && !state.build.running) || state.reviewChange, null, { timeout: 300000 });
  const sent = await held.page.evaluate(() => [window.__authorProjects.map((p) => p.areas[0].tracks[0].channelMap), state.build && state.build.ok]);
  assert.deepEqual(sent, [[[2, 1, 3, 5, 4]], true], 'Build sends the choice');
  const disc = discImageBack(image, 1);
  dffChannels(file).forEach((samples, i) => assert.ok(disc.tracks[0][[2, 1, 3, 5, 4][i] - 1].equals(samples), `file channel ${i + 1} where the table sends it`));
  assert.deepEqual(held.errors, []);
  await held.context.close();

  // The back end refuses the count: the count line says so, a choice stays
  // where it was with the back end's words, and Save says why and writes nothing.
  const failing = await open(['--fail', 'channel_count=the count is out today'], (page) =>
    page.waitForFunction((b) => !document.querySelector('tr.row-pending') && document.querySelector('.ch-count-unasked') && document.querySelector(`${b} .ch-grid, ${b} .ch-change`), block(file))
  );
  assert.equal(
    await failing.page.textContent('.ch-count-unasked'),
    "The program could not say how many channels the files call for (the count is out today); until it can, the count is the project's."
  );
  await failing.page.selectOption(select(1), 'R');
  await failing.page.waitForSelector(`${block(file)} .ch-refused`);
  assert.equal(
    await failing.page.textContent(`${block(file)} .ch-refused`),
    'Channel 1 stays where it was: the program could not say how many channels the area would then have (the count is out today); choose again to ask once more'
  );
  await failing.page.evaluate(() => switchUiLang('ru'));
  assert.deepEqual(
    [await failing.page.textContent('.ch-count-unasked'), await failing.page.textContent(`${block(file)} .ch-refused`)],
    [
      'Программа не смогла сказать, сколько каналов требуют файлы (the count is out today); пока не сможет, число каналов - как в проекте.',
      'Канал 1 остался на месте: программа не смогла сказать, сколько тогда будет каналов в области (the count is out today); выберите ещё раз, чтобы спросить снова',
    ]
  );
  await failing.page.screenshot({ path: path.join(shots, 'channel-count-failed-ru.png'), fullPage: true });
  await failing.page.evaluate(() => switchUiLang('en'));
  const failedSave = path.join(work, 'waiting-failed.json');
  assert.equal(await pressSave(failing, failedSave), 'Could not save the project: the program could not say how many channels the multichannel area has (the count is out today)');
  assert.equal(existsSync(failedSave), false);
  assert.deepEqual((await mch(failing.page)).tracks[0].channelMap, [1, 2, 3, 4, 5]);
  assert.deepEqual(failing.errors, []);
  await failing.context.close();
});

// A five-channel Edited Master (no LFE) of three windows opened at six
// channels with the maps [2, 1, 3, 4, 5], none and [1, 2, 3, 4, 5]: the first
// map read at six puts the left surround on the LFE. That map holds six, not
// the file, and the count line says so; the table shows the file's own
// placement, which "Place the channels as shown" takes at the five channels
// the file calls for.
test('kept maps that hold six are said to, and "Place the channels as shown" takes the file\'s own placement', { skip }, async () => {
  const master = placementFile('kept-six-master.dff', {
    signals: 'music,music,music,music,music',
    seconds: 3,
    editMaster: true,
    markers: [{ type: 0, frame: 0 }, { type: 0, frame: 75 }, { type: 0, frame: 150 }, { type: 1, frame: 225 }],
  });
  const project = projectOfMaster('kept-six', master);
  project.areas[0].channels.count = 6;
  [[2, 1, 3, 4, 5], null, [1, 2, 3, 4, 5]].forEach((m, k) => {
    project.areas[0].tracks[k].channelMap = m;
  });
  const opened = path.join(work, 'kept-six.json');
  writeFileSync(opened, JSON.stringify(project));
  const answer = JSON.parse(execFileSync(devtool, ['desktop-call', 'channel_count', JSON.stringify({ project })]).toString());
  assert.deepEqual(answer, [{ count: 6, byFiles: false, heldBy: [master] }]);

  const view = await openMch(await serve('en'));
  const { page } = view;
  await loadProject(view, opened);
  const lines = [
    'Channels in the area: six - by the project: at five, the maps the project keeps for kept-six-master.dff would place its channels otherwise',
    'Каналов в области: шесть - по проекту: при пяти каналах карты, которые проект хранит для kept-six-master.dff, расставили бы его каналы иначе',
  ];
  for (const [i, lang] of ['en', 'ru'].entries()) {
    await audioIn(page, lang);
    assert.equal(await page.textContent('.ch-count-line'), lines[i], lang);
    await page.screenshot({ path: path.join(shots, `channel-kept-six-${lang}.png`), fullPage: true });
  }
  // The table shows the file's own placement: the left surround on its own loudspeaker.
  assert.deepEqual(await page.evaluate((p) => rolesShownFor(p), master), ['L', 'R', 'C', 'Ls', 'Rs']);
  await page.evaluate(() => switchUiLang('en'));
  await pressChoice(page, `${block(master)} .ch-take-shown`);
  assert.equal(await page.textContent('.ch-count-line'), 'Channels in the area: five - by the files');
  const saved = await saveThroughPage(view, path.join(work, 'kept-six-saved.json'));
  assert.deepEqual([saved.areas[0].channels.count, saved.areas[0].tracks.map((t) => t.channelMap)], [5, [[1, 2, 3, 4, 5], [1, 2, 3, 4, 5], [1, 2, 3, 4, 5]]]);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

// What placed each file is said as what did: a six-channel file that names
// no channel (C000 ... C005, its low channel fourth) opened with the map
// project-from-folder writes for it is placed in the usual order, never by
// names it does not have; a named file beside it in the same area by its
// names. Each has its own line, in English and Russian.
test('the review\'s summary says the usual order placed a file that names no channel, and the names a named one', { skip }, async () => {
  const folder = path.join(work, 'order-folder');
  mkdirSync(folder, { recursive: true });
  const unnamed = path.join(folder, '01.dff');
  copyFileSync(files.unnamed[3], unnamed);
  const named = placementFile('order-named.dff', { signals: 'music,music,music,sine:40,music,music' });
  const projectFile = path.join(work, 'order.json');
  execFileSync(cli, ['project-from-folder', folder, projectFile]);
  const project = JSON.parse(readFileSync(projectFile, 'utf8'));
  assert.deepEqual(project.areas[0].tracks[0].channelMap, [1, 2, 3, 4, 5, 6]);
  Object.assign(project.masterText[0], { albumTitle: 'Order', albumArtist: 'Velnomar' });
  const area = project.areas[0];
  area.audio.tracks.push({ dffPath: named });
  area.tracks.push({ ...area.tracks[0], channelMap: [1, 2, 3, 4, 5, 6] });
  area.trackText.forEach((c) => c.tracks.push({ ...c.tracks[0] }));
  if (area.isrcGenre.length) area.isrcGenre.push({ ...area.isrcGenre[0] });
  writeFileSync(projectFile, JSON.stringify(project));
  const view = await openMch(await serve('en'));
  const { page } = view;
  await loadProject(view, projectFile);
  const sources = [
    ['Layout by the usual channel order, the file names no channel: 01.dff - 5.1', 'Layout from the names in the file: order-named.dff - 5.1'],
    ['Раскладка по обычному порядку каналов, в файле каналы не подписаны: 01.dff - 5.1', 'Раскладка по подписям в файле: order-named.dff - 5.1'],
  ];
  for (const [i, lang] of ['en', 'ru'].entries()) {
    await audioIn(page, lang);
    const review = await reviewNow(page, lang);
    assert.deepEqual(review.sources, sources[i], lang);
    await page.evaluate(() => document.querySelector('.review-summary .channel-summary').scrollIntoView({ block: 'center' }));
    await page.screenshot({ path: path.join(shots, `review-summary-order-${lang}.png`) });
  }
  assert.deepEqual(view.errors, []);
  await view.context.close();
});
