// The Review step's full check and the problem links in Debian's chromium on
// velnomar-devtool desktop-serve (the real back end): only the latest of two
// checks counts, a failing check after a pass takes Build away, the page's own
// refusal holds Build and leads to its field, a problem in the second disc
// language leads there, and texts with markup stay text everywhere.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browserMissing, devtool, launchChromium, loadProject, openPage, reviewLinesAfter, serveDesktop, settledFill, shots, writeProjectFile } from './desktop-browser.mjs';
import { setDffChannelIds } from './dff-ids.mjs';

const why = browserMissing();
if (why && process.env.CI === 'true') throw new Error(`${why} - under CI=true every test must run`);
const skip = why ?? false;

let work, out, browser, audio;
const servers = [];

const serve = (flags = [], language = 'en') =>
  serveDesktop(work, { language, outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, flags, servers);


const toStep = (page, n) =>
  page.evaluate((step) => {
    state.maxScreen = Math.max(state.maxScreen, step);
    return goToScreen(step);
  }, n);

const buildOn = (page) => page.waitForFunction(() => document.getElementById('build-now') && !document.getElementById('build-now').disabled);

// A project file of one stereo track, with what `extra` adds.
function project(name, extra = {}) {
  const file = path.join(work, name);
  writeProjectFile(file, { areas: [{ kind: 'stereo', files: [audio], titles: [['One']] }], master: [{ albumTitle: 'Checks', albumArtist: 'Velnomar' }], ...extra });
  return file;
}

before(async () => {
  if (why) return;
  work = mkdtempSync(path.join(os.tmpdir(), 'review-check-'));
  out = path.join(work, 'out');
  mkdirSync(out);
  mkdirSync(shots, { recursive: true });
  const launched = launchChromium();
  audio = path.join(work, 'one.dsf');
  execFileSync(devtool, ['dsd-gen', '--channels', '2', '--seconds', '1', '--seed', '1', audio]);
  browser = await launched;
});

after(async () => {
  await browser?.close();
  for (const s of servers) s.child.kill('SIGTERM');
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a check started before the previous one answered: only the latest lights Build', { skip }, async () => {
  const server = await serve(['--log']);
  const view = await openPage(browser, server);
  const { page } = view;
  await loadProject(view, project('slow.json'));
  // Each validate_project answer is held in the page until the test lets it
  // go, so the second check starts while the first waits, and the first's
  // answer comes while the second waits. What the screen shows once the first
  // check's answer has been taken in (its summary answered) and dropped.
  await page.evaluate(() => {
    const plain = window.invoke;
    window.validated = 0;
    window.held = [];
    window.afterFirst = null;
    window.invoke = function (cmd, args) {
      let answer = plain(cmd, args);
      if (cmd === 'validate_project') {
        const given = answer;
        answer = new Promise((letGo) => held.push(() => letGo(given)));
        answer.then(() => validated++, () => {});
      }
      if (cmd === 'review_summary' && afterFirst === null) {
        afterFirst = 'pending';
        answer.then(null, () => {}).then(() => setTimeout(() => {
          afterFirst = {
            validated,
            buildOff: document.getElementById('build-now').disabled,
            checking: document.querySelector('.review-checking')?.textContent,
            recheckOff: document.getElementById('review-recheck').disabled,
          };
        }, 0));
      }
      return answer;
    };
  });
  await toStep(page, 5);
  await page.waitForFunction(() => held.length === 1);
  await toStep(page, 4);
  await toStep(page, 5);
  await page.waitForFunction(() => held.length === 2);
  await page.evaluate(() => held[0]());
  await page.waitForFunction(() => afterFirst && afterFirst !== 'pending');
  assert.deepEqual(await page.evaluate(() => afterFirst), { validated: 1, buildOff: true, checking: 'Checking...', recheckOff: true });
  await page.evaluate(() => held[1]());
  await buildOn(page);
  assert.deepEqual(await page.evaluate(() => [held.length, validated]), [2, 2]);
  await view.context.close();
});

test('a check failing after a pass turns Build off with its banner and no "all clear"', { skip }, async () => {
  const server = await serve();
  const view = await openPage(browser, server);
  const { page } = view;
  await loadProject(view, project('stopped.json'));
  await toStep(page, 5);
  await buildOn(page);
  const gone = new Promise((r) => server.child.once('exit', r));
  server.child.kill('SIGTERM');
  await gone;
  await page.click('#review-recheck');
  await page.waitForSelector('#screen .error-banner');
  assert.match(await page.textContent('#screen .error-banner'), /^Could not reach the backend: \S/);
  assert.equal(await page.isDisabled('#build-now'), true);
  assert.equal(await page.textContent('.build-hint'), 'Run the validation check first.');
  assert.equal(await page.$('.ok-banner, .review-ok'), null);
  assert.doesNotMatch(await page.textContent('#screen'), /All checks passed/);
  await view.context.close();
});

// Where the build puts the channels and what its channel check warns of them
// cannot be had (the call refused, or an answer of another shape): the page
// cannot tell what each loudspeaker gets, so Build stays off and the list says
// why, in both languages; a check that gets them again gives Build back.
test('the channel placement or the channel check not to be had: Build off, and the list says why', { skip }, async () => {
  const server = await serve();
  const view = await openPage(browser, server);
  const { page } = view;
  await loadProject(view, project('unplaced.json'));
  await toStep(page, 5);
  await buildOn(page);
  const cases = [
    {
      cmd: 'channel_placement',
      how: 'refused',
      en: 'Could not ask where the build puts the channels and what it warns of them (the back end went away), so nobody can tell what each loudspeaker would play. Check again before building.',
      ru: 'Не удалось узнать, куда сборка поставит каналы и о чём она предупредит (the back end went away), поэтому неизвестно, что будет звучать в каждом громкоговорителе. Проверьте ещё раз перед сборкой.',
    },
    {
      cmd: 'channel_warnings',
      how: 'null',
      en: 'Could not ask where the build puts the channels and what it warns of them (channel_warnings answered null), so nobody can tell what each loudspeaker would play. Check again before building.',
    },
  ];
  for (const c of cases) {
    await page.evaluate(({ cmd, how }) => {
      window.plainInvoke = window.plainInvoke || window.invoke;
      window.invoke = (name, args) =>
        name !== cmd ? plainInvoke(name, args) : how === 'refused' ? Promise.reject('the back end went away') : Promise.resolve(null);
    }, c);
    for (const lang of c.ru ? ['en', 'ru'] : ['en']) {
      const seq = await page.evaluate(() => state.reviewCheckSeq);
      if (lang === 'ru') await page.evaluate(() => switchUiLang('ru'));
      else await page.click('#review-recheck');
      assert.deepEqual(await reviewLinesAfter(page, seq), [c[lang]], `${c.cmd} ${lang}`);
      assert.equal(await page.isDisabled('#build-now'), true, `${c.cmd} ${lang}`);
      assert.equal(await page.$('.review-ok'), null);
      if (lang === 'ru') await page.evaluate(() => switchUiLang('en'));
    }
    await page.evaluate(() => {
      window.invoke = plainInvoke;
    });
  }
  await page.click('#review-recheck');
  await buildOn(page);
  await view.context.close();
});

test('disc 2 of a set with no first track number: Build off, a link line that leads to the field', { skip }, async () => {
  const server = await serve();
  const view = await openPage(browser, server);
  const { page } = view;
  await loadProject(view, project('set.json', { set: { size: 2, sequence: 1 } }));
  await toStep(page, 3);
  await settledFill(page, '[data-fid="setSequence"]', '2');
  await toStep(page, 5);
  await page.waitForSelector('.review-problem.own');
  assert.equal(await page.evaluate(() => state.reviewProblems.length), 0, 'the back end found nothing');
  assert.equal(await page.isDisabled('#build-now'), true);
  assert.equal(await page.textContent('.build-hint'), 'Resolve the problems above first.');
  const link = await page.textContent('.review-problem.own button.field-problem-link');
  assert.equal(link, 'First track gets number (Audio): Enter the number of the first track - numbering starts from it.');
  await page.screenshot({ path: path.join(shots, 'review-own-problem-en.png'), fullPage: true });
  await page.click('.review-problem.own button.field-problem-link');
  await page.waitForFunction(() => document.activeElement && document.activeElement.getAttribute('data-fid') === 'firstTrackNumber.0');
  assert.equal(await page.evaluate(() => state.screen), 2);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('a problem in the second disc language: the banner link shows that language and focuses the field', { skip }, async () => {
  const server = await serve();
  const view = await openPage(browser, server);
  const { page } = view;
  const file = project('two-languages.json', {
    channels: [
      ['en', 'Iso8859_1'],
      ['ja', 'RisShiftJis'],
    ],
    master: [{ albumTitle: 'Checks', albumArtist: 'Velnomar' }, { albumTitle: 'Z\u00e9', albumArtist: 'V' }],
  });
  await loadProject(view, file);
  await toStep(page, 3);
  assert.equal(await page.evaluate(() => state.selChannel), 0);
  await page.click('#nav-next');
  await page.waitForSelector('.field-problem-banner button.field-problem-link');
  const links = await page.$$eval('.field-problem-banner button.field-problem-link', (b) => b.map((n) => n.textContent));
  assert.equal(links.length, 1, links.join('\n'));
  assert.match(links[0], /^Album title \(Metadata, ja\): Text channel "ja - RIS 506"/);
  await page.screenshot({ path: path.join(shots, 'problem-banner-en.png') });
  await page.click('.field-problem-banner button.field-problem-link');
  await page.waitForFunction(() => document.activeElement && document.activeElement.getAttribute('data-fid') === 'master.1.albumTitle');
  assert.equal(await page.evaluate(() => [state.screen, state.selChannel, document.activeElement.value]).then(JSON.stringify), JSON.stringify([3, 1, 'Z\u00e9']));
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

// The one track is 75 frames long; its pause makes up the rest of the total.
test('a total play time past 255:59:74 is named as it is, in English and in Russian', { skip }, async () => {
  const server = await serve();
  const view = await openPage(browser, server);
  const { page } = view;
  const cases = [
    { pause: 1000000, time: null },
    { pause: 1151999 - 75, time: null }, // 255:59:74 exactly
    { pause: 1152000 - 75, time: '256:00:00' },
    { pause: 100000 * 75, time: '1666:41:00' }, // a pause typed as 100000 seconds
    { pause: 4294967295, time: '954437:11:45' }, // past 32 bits
  ];
  for (const { pause, time } of cases) {
    const file = project(`long-${pause}.json`);
    const text = JSON.parse(readFileSync(file, 'utf8'));
    text.areas[0].tracks[0].pauseBefore = pause;
    writeFileSync(file, JSON.stringify(text));
    await loadProject(view, file);
    const lines = {};
    for (const language of ['en', 'ru']) {
      const seq = await page.evaluate(() => state.reviewCheckSeq);
      if (language === 'ru') await page.evaluate(() => switchUiLang('ru'));
      else await toStep(page, 5);
      lines[language] = await reviewLinesAfter(page, seq);
    }
    if (pause === 4294967295) await page.screenshot({ path: path.join(shots, 'review-play-time-ru.png'), fullPage: true });
    await page.evaluate(() => switchUiLang('en'));
    assert.deepEqual(
      lines,
      time === null
        ? { en: [], ru: [] }
        : {
            en: [`The total play time of the stereo area - ${time} - exceeds the maximum of 255:59:74.`],
            ru: [`Общее время звучания стереообласти - ${time} - больше предельного 255:59:74.`],
          },
      `pause ${pause}`
    );
  }
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

// A multichannel area of a file that names its channels, one that names four
// of six and one that names none, each placed by a map of its own: the
// summary's layout line says the names did not place every channel, never
// that the files carry no names.
test('an area of named, partly named and unnamed files: the layout line says not every channel is placed by the names', { skip }, async () => {
  const files = [
    ['named.dff', null],
    ['partly.dff', 'MLFT,MRGT,C,LFE,C004,C005'],
    ['unnamed.dff', 'C000,C001,C002,C003,C004,C005'],
  ].map(([name, ids]) => {
    const file = path.join(work, name);
    execFileSync(devtool, ['dsd-gen', '--channels', '6', '--seconds', '1', '--seed', '2', '--channel-signals', 'music,music,music,sine:40,music,music', file]);
    if (ids) setDffChannelIds(file, ids.split(','));
    return file;
  });
  const file = path.join(work, 'mixed-names.json');
  writeProjectFile(file, { areas: [{ kind: 'multichannel', files, titles: [['One', 'Two', 'Three']] }], master: [{ albumTitle: 'Names', albumArtist: 'Velnomar' }] });
  const server = await serve();
  const view = await openPage(browser, server);
  const { page } = view;
  await loadProject(view, file);
  const layoutLine = (afterSeq) =>
    page
      .waitForFunction(
        (n) =>
          state.reviewCheckSeq > n && state.reviewChecked && !state.reviewChecking
            ? Array.from(document.querySelectorAll('.review-summary-list li'), (x) => x.textContent).filter((l) => /^(Channel layout|Раскладка каналов):/.test(l))
            : null,
        afterSeq,
        { timeout: 60000 }
      )
      .then((h) => h.jsonValue());
  const lines = {};
  for (const language of ['en', 'ru']) {
    const seq = await page.evaluate(() => state.reviewCheckSeq);
    if (language === 'ru') await page.evaluate(() => switchUiLang('ru'));
    else await toStep(page, 5);
    lines[language] = await layoutLine(seq);
    await page.screenshot({ path: path.join(shots, `review-layout-not-all-named-${language}.png`), fullPage: true });
  }
  await page.evaluate(() => switchUiLang('en'));
  assert.deepEqual(lines, {
    en: ['Channel layout: by the 5.1 layout, not every channel is placed by the names in the files - check by ear'],
    ru: ['Раскладка каналов: по раскладке 5.1, по подписям в файлах расставлены не все каналы - проверьте на слух'],
  });
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('markup in texts, paths and refusals shows as text, and nothing runs', { skip }, async () => {
  const album = '<img src=x onerror="window.ran=1">';
  const title = '</script><script>window.ran=2</script>';
  const missing = path.join(work, '<img src=x onerror=window.ran=3>.dsf');
  const refusal = `cannot read ${work}/a<b>/$&.dsf`;
  const cases = [
    {
      name: 'an album title and a track title with markup, a missing file with markup in its path',
      flags: [],
      file: () => {
        const file = path.join(work, 'markup.json');
        writeProjectFile(file, {
          areas: [{ kind: 'stereo', files: [audio, missing], titles: [[title, 'Two']] }],
          master: [{ albumTitle: album, albumArtist: 'Velnomar' }],
        });
        return file;
      },
      run: async (page) => {
        await toStep(page, 5);
        await page.waitForSelector('.review-problem');
        await page.click('#review-recheck');
        await page.waitForSelector('#screen .error-banner');
        return page.$$eval('.review-problem', (l) => l.map((n) => n.textContent).join('\n'));
      },
      shows: [missing],
    },
    {
      name: 'a refused check quoting a path with "<" and "$&"',
      flags: ['--fail', `validate_project=${refusal}`],
      file: () => project('refused-check.json'),
      run: async (page) => {
        await toStep(page, 5);
        await page.waitForSelector('#screen .error-banner');
        return page.textContent('#screen .error-banner');
      },
      shows: [`Could not reach the backend: ${refusal}`],
    },
    {
      name: 'a refused build quoting a path with "<" and "$&"',
      flags: ['--fail', `author=${refusal}`],
      file: () => project('refused-build.json', { master: [{ albumTitle: album, albumArtist: title }] }),
      run: async (page) => {
        await toStep(page, 5);
        await buildOn(page);
        const output = await page.textContent('#review-output-path');
        await page.click('#build-now');
        await page.waitForSelector('.build-failed-text');
        return [output, await page.textContent('.build-failed-text')].join('\n');
      },
      shows: [refusal],
    },
  ];
  for (const c of cases) {
    const server = await serve(c.flags);
    const view = await openPage(browser, server);
    const { page } = view;
    await loadProject(view, c.file());
    const shown = await c.run(page);
    for (const text of c.shows) assert.ok(shown.includes(text), `${c.name}: ${shown}`);
    assert.equal(await page.$('#screen img, #screen script, #screen b'), null, c.name);
    assert.equal(await page.evaluate(() => window.ran), undefined, c.name);
    assert.deepEqual(view.errors, [], c.name);
    await view.context.close();
  }
});
