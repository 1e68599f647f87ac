// The wizard's Disc, Audio, Metadata and Tracks steps in Debian's chromium on
// velnomar-devtool desktop-serve (the real back end), with DSD files made by
// dsd-gen handed to the page through scripted dialog answers. One browser for
// the file; a PNG per step and language under build/page-shots/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync, copyFileSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { repo, shots } from './desktop-browser.mjs';
import { addViaDialog, chooseDiscType, countRenders, fieldChecksIdle, open as openPage, rowStates, rowsSettled, toStep, wizardSession } from './wizard-page.mjs';

let work, files;

// The files every test here uses; `work` is the session's scratch folder.
const session = wizardSession('wizard-steps-', (s) => {
  mkdirSync(shots, { recursive: true });
  mkdirSync(path.join(s.work, 'empty'));
  const two = (name, extra) => s.gen(name, ['--channels', '2', '--seconds', '2', ...extra]);
  const made = {
    a: two('a.dsf', ['--seed', '1']),
    b: two('b.dsf', ['--seed', '2']),
    six: s.gen('six.dsf', ['--channels', '6', '--seconds', '2', '--seed', '3']),
    leftOnly: s.gen('left-only.dsf', ['--channel-signals', 'music,silence', '--seconds', '2']),
    text: path.join(s.work, 'notes.dsf'),
    upper: path.join(s.work, 'LOUD.DSF'),
  };
  writeFileSync(made.text, 'this is text, not audio\n');
  copyFileSync(made.a, made.upper);
  files = made;
  work = s.work;
  return made;
});
const { skip } = session;

const serve = (language, flags = []) => session.serve(language, flags);
const open = (server) => openPage(session.browser, server);

const screenText = (page) => page.textContent('#screen');

test('disc type: set-aside areas come back whole, memory follows the area', { skip }, async () => {
  const view = await open(await serve('en'));
  const { page } = view;
  await countRenders(page);
  const rows = [
    {
      name: 'hybrid, stereo, hybrid hands back the multichannel area with its files, placement and texts',
      run: async () => {
        await chooseDiscType(page, 'hybrid');
        await page.evaluate(() => {
          const mch = state.project.areas[1];
          mch.audio.tracks = [{ dffPath: '/x/six.dsf' }];
          mch.tracks = [{ start: { minutes: 0, seconds: 0, frames: 0 }, pauseBefore: 0, webLink: null, channelMap: null }];
          mch.channelMap = [0, 1, 2, 3, 4, 5];
          mch.areaText = [{ description: 'kept words', copyright: '', descriptionPhonetic: '', copyrightPhonetic: '' }];
        });
        await chooseDiscType(page, 'stereo');
        assert.deepEqual(await page.evaluate(() => state.project.areas.map((a) => a.kind)), ['stereo']);
        await chooseDiscType(page, 'hybrid');
        return page.evaluate(() => {
          const m = state.project.areas[1];
          return [m.kind, m.audio.tracks[0].dffPath, m.channelMap.length, m.areaText[0].description];
        });
      },
      want: ['multichannel', '/x/six.dsf', 6, 'kept words'],
    },
    {
      name: 'a multichannel-only disc has its area in slot 0; a red pause of track 3 follows it to hybrid',
      run: async () => {
        // Each switch starts a field check, and a check's answer keeps a pause
        // problem only on a track that exists: the area gets three tracks, the
        // problem is planted once the checks before it have answered, and the
        // read waits for the check the last switch started.
        await chooseDiscType(page, 'mch');
        await fieldChecksIdle(page);
        await page.evaluate(() => {
          const mch = state.project.areas[0];
          mch.audio.tracks = ['/x/1.dsf', '/x/2.dsf', '/x/3.dsf'].map((dffPath) => ({ dffPath }));
          mch.tracks = mch.audio.tracks.map(() => ({ start: { minutes: 0, seconds: 0, frames: 0 }, pauseBefore: 0, webLink: null }));
          state.fieldProblems = { 'pause.0.2': ['red'] };
          state.rawPause = { '0.2': 'x' };
        });
        const before = await page.evaluate(() => state.project.areas.map((a) => a.kind));
        await chooseDiscType(page, 'hybrid');
        await fieldChecksIdle(page);
        return [
          before,
          await page.evaluate(() => [Object.keys(state.fieldProblems).filter((k) => k.startsWith('pause.')), Object.keys(state.rawPause)]),
        ];
      },
      want: [['multichannel'], [['pause.1.2'], ['1.2']]],
    },
    {
      name: 'the file-system box writes a real boolean both ways',
      run: async () => {
        const out = [await page.evaluate(() => state.project.fileSystem)];
        await page.click('#file-system-toggle');
        out.push(await page.evaluate(() => state.project.fileSystem));
        await page.click('#file-system-toggle');
        out.push(await page.evaluate(() => state.project.fileSystem));
        return out;
      },
      want: [false, true, false],
    },
    {
      name: '1.30 to 1.20 empties the disc web link, track web links and track copyrights',
      run: async () => {
        await page.selectOption('[data-fid="specVersion"]', '30');
        const warned = await page.isVisible('.spec-warn');
        await page.evaluate(() => {
          const p = state.project;
          p.discWebLink = 'https://example.org/';
          const a = p.areas[0];
          a.tracks = [{ pauseBefore: 0, pauseInFile: 0, indexes: [], webLink: 'https://example.org/t', channelMap: null }];
          a.trackText = [{ tracks: [{ title: 't', copyright: 'c', copyrightPhonetic: 'cp' }] }];
        });
        await page.selectOption('[data-fid="specVersion"]', '20');
        return [warned, await page.isVisible('.spec-warn'), await page.evaluate(() => {
          const p = state.project;
          const tt = p.areas[0].trackText[0].tracks[0];
          return [p.specVersion.minor, p.discWebLink, p.areas[0].tracks[0].webLink, tt.copyright, tt.copyrightPhonetic, tt.title];
        })];
      },
      want: [true, false, [20, null, null, '', '', 't']],
    },
  ];
  for (const row of rows) assert.deepEqual(await row.run(), row.want, row.name);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('audio step: files go in by dialog, each row judged for its area, Next waits for all green', { skip }, async () => {
  const view = await open(await serve('en'));
  const { page } = view;
  await chooseDiscType(page, 'hybrid');
  await page.click('#file-system-toggle');
  await page.click('#nav-next');
  await page.waitForSelector('.audio-area-panel', { timeout: 60000 }).catch(async (e) => {
    throw new Error(`${e.message}\n${await screenText(page)}`);
  });
  assert.equal(await page.isDisabled('#nav-next'), true, 'Next is off with no audio');

  await addViaDialog(view, 0, [files.a, files.b, files.a]);
  await addViaDialog(view, 1, [files.six]);
  await rowsSettled(page);
  assert.deepEqual(await rowStates(page, 0), ['state-green', 'state-green'], 'a file named twice is added once');
  assert.deepEqual(await rowStates(page, 1), ['state-green']);
  assert.equal(await page.isDisabled('#nav-next'), false);
  assert.match(await screenText(page), /a\.dsfDSF20:02 fits/);
  await page.screenshot({ path: path.join(shots, 'wizard-en-audio.png') });

  const rows = [
    {
      name: 'a .DSF in capitals is taken',
      add: [0, [files.upper]],
      want: async () => (await rowStates(page, 0)).length === 3,
    },
    {
      name: 'a six-channel file in the stereo area is red and steers to the other area; Next goes off',
      add: [0, [files.six]],
      want: async () =>
        (await rowStates(page, 0)).at(-1) === 'state-red' &&
        (await page.isDisabled('#nav-next')) &&
        /belongs in the Multichannel area/.test(await page.textContent('.track-table[data-area="0"] tbody tr:last-child')),
    },
    {
      name: 'a text file named .dsf is a red row and nothing else changes',
      add: [0, [files.text]],
      want: async () =>
        (await rowStates(page, 0)).at(-1) === 'state-red' &&
        (await page.evaluate(() => state.project.areas[0].audio.tracks.length)) === 5,
    },
  ];
  for (const row of rows) {
    await addViaDialog(view, row.add[0], row.add[1]);
    await rowsSettled(page);
    assert.ok(await row.want(), row.name);
  }

  // Removing the red rows gives Next back.
  for (let i = 0; i < 3; i++) await page.click('.track-table[data-area="0"] tbody tr:last-child button[data-act="remove"]');
  await rowsSettled(page);
  assert.equal(await page.isDisabled('#nav-next'), false);

  // An empty folder: the info banner, nothing added.
  await addViaDialog(view, 0, path.join(work, 'empty'), 'folder');
  await page.waitForSelector('.info-banner');
  assert.equal(await page.textContent('.info-banner'), 'No .dff or .dsf audio files in that folder.');
  assert.equal(await page.evaluate(() => state.project.areas[0].audio.tracks.length), 2);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('audio step: a reorder carries every per-track value, measurements go one at a time', { skip }, async () => {
  const view = await open(await serve('en', ['--log']));
  const { page } = view;
  await toStep(page, 2);
  await addViaDialog(view, 0, [files.a, files.b, files.leftOnly]);
  await rowsSettled(page);
  await page.evaluate(() => {
    const a = state.project.areas[0];
    a.trackText[0].tracks[0].title = 'first title';
    a.isrcGenre[0].isrc = 'DEA122400123';
    a.tracks[0].pauseBefore = 150;
    a.tracks[0].indexes = [{ minutes: 0, seconds: 1, frames: 0 }];
    state.fieldProblems['pause.0.0'] = ['red'];
    render();
  });
  await page.click('.track-table[data-area="0"] tbody tr:first-child button[data-act="down"]');
  const moved = await page.evaluate(() => {
    const a = state.project.areas[0];
    return [
      a.audio.tracks.map((t) => t.dffPath.split('/').pop()),
      a.trackText[0].tracks[1].title,
      a.isrcGenre[1].isrc,
      a.tracks[1].pauseBefore,
      a.tracks[1].indexes.length,
      Object.keys(state.fieldProblems).filter((k) => k.startsWith('pause.')),
    ];
  });
  assert.deepEqual(moved, [['b.dsf', 'a.dsf', 'left-only.dsf'], 'first title', 'DEA122400123', 150, 1, ['pause.0.1']]);

  // The silent right channel offers a copy of the left; both boxes off remove the field.
  const row = '.track-table[data-area="0"] tbody tr:nth-child(3)';
  await page.waitForSelector(`${row} .copy-box`);
  assert.match(await page.textContent(row), /Only the left channel carries sound/i);
  assert.equal(await page.isChecked(`${row} .copy-box`), false, 'the offer starts unticked');
  await page.check(`${row} .copy-box`);
  assert.deepEqual(await page.evaluate(() => state.project.areas[0].tracks[2].stereoChannels), { left: 'left', right: 'left' });
  await page.uncheck(`${row} .copy-box`);
  assert.equal(await page.evaluate(() => 'stereoChannels' in state.project.areas[0].tracks[2]), false);

  // Never two stereo measurements in flight.
  let inFlight = 0;
  let most = 0;
  for (const line of view.server.err) {
    if (/^call measure_stereo_sound\b/.test(line)) most = Math.max(most, ++inFlight);
    if (/^done measure_stereo_sound\b/.test(line)) inFlight--;
  }
  assert.equal(most, 1);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('tracks step: pauses, ISRC, index marks and tabs keep what was typed', { skip }, async () => {
  const view = await open(await serve('en'));
  const { page } = view;
  await chooseDiscType(page, 'hybrid');
  await toStep(page, 2);
  await addViaDialog(view, 0, [files.a, files.b]);
  await addViaDialog(view, 1, [files.six]);
  await rowsSettled(page);
  await toStep(page, 4);
  await page.waitForSelector('.tracks-edit');
  const pause = '[data-fid="pause.0.0"]';
  const project = () => page.evaluate(() => state.project.areas[0].tracks[0]);

  // Letters in a pause: red, kept across a render, the project keeps its pause.
  await page.fill(pause, '2:x7');
  await page.evaluate(() => render());
  assert.equal(await page.inputValue(pause), '2:x7');
  assert.match(await page.getAttribute(pause, 'class'), /has-problem/);
  assert.equal((await project()).pauseBefore + (await project()).pauseInFile, 0);
  // Fixed to 2:37, then Tab: 187 frames, the next field has the focus.
  await page.fill(pause, '2:37');
  await page.keyboard.press('Tab');
  assert.equal((await project()).pauseBefore + (await project()).pauseInFile, 187);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-control')), 'tracks.more.0.0');
  await page.screenshot({ path: path.join(shots, 'wizard-en-tracks.png') });

  await page.click('[data-control="tracks.more.0.0"]');
  const isrc = '[data-fid="isrc.0.0"]';
  await page.fill(isrc, 'isrc de-a12-24-00123');
  await page.locator(isrc).blur();
  assert.equal(await page.evaluate(() => state.project.areas[0].isrcGenre[0].isrc), 'DEA122400123');
  assert.equal(await page.inputValue(isrc), 'DEA122400123');

  // Marks: the second line out of order shows at once, before leaving it.
  await page.click('.mk-box .mk-add');
  await page.fill('[data-fid="indexMark.0.0.0"]', '0:04');
  await page.locator('[data-fid="indexMark.0.0.0"]').blur();
  // A field check's re-render while typing must not lose the mark.
  await page.click('.mk-box .mk-add');
  await page.locator('[data-fid="indexMark.0.0.1"]').pressSequentially('0:09');
  await page.evaluate(() => render());
  await page.locator('[data-fid="indexMark.0.0.1"]').blur();
  assert.deepEqual(await page.evaluate(() => state.project.areas[0].tracks[0].indexes[1]), { minutes: 0, seconds: 9, frames: 0 });
  await page.locator('.mk-line button').nth(1).click();
  await page.click('.mk-box .mk-add');
  await page.locator('[data-fid="indexMark.0.0.1"]').pressSequentially('0:03:10');
  assert.equal(await page.locator('.mk-line .mk-echo').nth(1).textContent(), 'Indexes go in order, each later than the one before it.');
  // An empty line is dropped from what the back end gets; the typed text stays.
  await page.fill('[data-fid="indexMark.0.0.1"]', '');
  await page.locator('[data-fid="indexMark.0.0.1"]').blur();
  assert.deepEqual(
    await page.evaluate(() => [state.project.areas[0].tracks[0].indexes.length, projectForBuild().areas[0].tracks[0].indexes]),
    [2, [{ minutes: 0, seconds: 4, frames: 0 }]]
  );

  // A red field in the other tab marks that tab.
  await page.evaluate(() => {
    state.fieldProblems['isrc.1.0'] = ['x'];
    render();
  });
  assert.match(await page.textContent('[data-control="tracks.areaTab.1"]'), / !$/);
  assert.doesNotMatch(await page.textContent('[data-control="tracks.areaTab.0"]'), /!/);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('metadata step: languages, set, date, catalogue numbers, genres and Advanced', { skip }, async () => {
  const view = await open(await serve('en'));
  const { page } = view;
  await toStep(page, 3);
  await page.waitForSelector('#lang-add');
  const p = (fn) => page.evaluate(fn);
  const addLanguage = async (setIndex, code) => {
    await page.click('#lang-add');
    await page.selectOption('#lang-add-set', String(setIndex));
    if (code) await page.selectOption('#lang-add-code', code);
    await page.click('#lang-add-confirm');
  };
  const latin = await p(() => state.langOptions.findIndex((o) => o.characterSet === 'Iso8859_1'));
  const rows = [
    {
      name: 'eight languages turn the add button off with its tooltip',
      run: async () => {
        for (let i = 0; i < 7; i++) await addLanguage(latin, 'de');
        return [await p(() => state.project.textChannels.length), await page.isDisabled('#lang-add'), await page.getAttribute('#lang-add', 'title')];
      },
      want: [8, true, 'A disc can hold 8 languages at most.'],
    },
    {
      name: 'removing the second of three shows the former third',
      run: async () => {
        await p(() => {
          while (state.project.textChannels.length > 3) R.removeTextChannel(state.project, 3);
          state.project.textChannels[2].languageCode = 'fr';
          state.selChannel = 1;
          render();
        });
        await page.click('#lang-remove');
        await page.click('.modal-overlay .btn-danger');
        return p(() => [state.project.textChannels.map((c) => c.languageCode), state.selChannel]);
      },
      want: [['en', 'fr'], 1],
    },
    {
      name: 'ISO 8859-1 to RIS 506 turns "de" into "ja"',
      run: async () => {
        await p(() => {
          state.project.textChannels[1].languageCode = 'de';
          render();
        });
        await page.selectOption('#charset-select', 'RisShiftJis');
        return p(() => state.project.textChannels[1]);
      },
      want: { languageCode: 'ja', characterSet: 'RisShiftJis' },
    },
    {
      name: 'letters in the year keep the stored date and show the problem at once',
      run: async () => {
        await p(() => {
          state.selChannel = 0;
          render();
        });
        await page.fill('[data-fid="date.year"]', '2024');
        await page.locator('[data-fid="date.year"]').pressSequentially('x');
        await page.fill('[data-fid="date.year"]', '20x4');
        return [await p(() => state.project.date), await p(() => state.fieldProblems['date.year'])];
      },
      want: [{ year: 2024, month: 0, day: 0 }, ['Digits only. Leave the box empty if there is no date.']],
    },
    {
      name: 'the disc catalogue number follows the album number while they were equal',
      run: async () => {
        await page.fill('[data-fid="albumCatalog"]', 'AB-1');
        const follow = await p(() => [state.project.albumCatalog, state.project.discCatalog]);
        await page.fill('[data-fid="discCatalog"]', 'OWN');
        await page.fill('[data-fid="albumCatalog"]', 'AB-2');
        return [follow, await p(() => [state.project.albumCatalog, state.project.discCatalog])];
      },
      want: [['AB-1', 'AB-1'], ['AB-2', 'OWN']],
    },
    {
      name: 'four genres: no add button, and a single row has no remove',
      run: async () => {
        const box = '[data-genres="albumGenre"]';
        const single = await page.locator(`${box} .genre-line button`).count();
        for (let i = 0; i < 3; i++) await page.click(`${box} .genre-add`);
        return [single, await page.locator(`${box} .genre-line`).count(), await page.locator(`${box} .genre-add`).count()];
      },
      want: [0, 4, 0],
    },
    {
      name: 'a set number outside 16 bits is stored as 0 and the box is marked',
      run: async () => {
        const out = [];
        for (const typed of ['70000', '-3', '2']) {
          await page.fill('[data-fid="setSize"]', typed);
          out.push(await p(() => state.project.set.size));
        }
        await page.fill('[data-fid="setSize"]', '70000');
        await page.waitForSelector('[data-fid="setSize"].has-problem');
        await page.fill('[data-fid="setSize"]', '2');
        return out;
      },
      want: [0, 0, 2],
    },
    {
      name: 'disc number 1 to 2 opens every first-track field empty and red',
      run: async () => {
        await page.fill('[data-fid="setSequence"]', '2');
        await toStep(page, 2);
        return [await page.inputValue('[data-fid="firstTrackNumber.0"]'), /has-problem/.test(await page.getAttribute('[data-fid="firstTrackNumber.0"]', 'class'))];
      },
      want: ['', true],
    },
    {
      name: 'Advanced on the third language grows area text to one entry per language',
      run: async () => {
        // Next waits until the Audio step's red first-track field is filled
        await page.fill('[data-fid="firstTrackNumber.0"]', '1');
        await toStep(page, 3);
        await addLanguage(latin, 'it');
        await p(() => {
          state.selChannel = 2;
          render();
        });
        await page.click('#advanced-toggle');
        return p(() => state.project.areas.map((a) => a.areaText.length));
      },
      want: [3],
    },
  ];
  for (const row of rows) assert.deepEqual(await row.run(), row.want, row.name);
  await page.screenshot({ path: path.join(shots, 'wizard-en-metadata.png') });
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('the walk from an empty project to a disc image velnomar-cli builds', { skip }, async () => {
  const cli = path.resolve(repo, process.env.VELNOMAR_CLI ?? 'build/velnomar/velnomar-cli');
  const view = await open(await serve('en'));
  const { page } = view;
  await chooseDiscType(page, 'hybrid');
  await page.check('#file-system-toggle');
  await page.screenshot({ path: path.join(shots, 'wizard-en-disc.png') });
  await page.click('#nav-next');
  await page.waitForSelector('.audio-area-panel');
  await addViaDialog(view, 0, [files.a, files.b]);
  await addViaDialog(view, 1, [files.six]);
  await rowsSettled(page);
  await page.waitForFunction((p) => state.ch.plans[p] && document.querySelector('.ch-editor .ch-file-block:not(.ch-measuring)'), files.six);
  assert.equal(await page.textContent('.ch-count-line'), 'Channels in the area: six - by the files');
  assert.equal(await page.isDisabled('#nav-next'), false);
  await page.click('#nav-next');
  await page.waitForSelector('[data-fid="master.0.albumTitle"]');
  await page.fill('[data-fid="master.0.albumTitle"]', 'Walk Album');
  await page.fill('[data-fid="master.0.albumArtist"]', 'Walk Artist');
  await page.fill('[data-fid="albumCatalog"]', 'WALK-001');
  await page.fill('[data-fid="date.year"]', '2024');
  await page.fill('[data-fid="date.month"]', '05');
  await page.fill('[data-fid="date.day"]', '17');
  await page.selectOption('[data-fid="albumGenre"]', '8');
  await page.waitForFunction(() => !document.querySelector('#screen .has-problem'));
  await page.click('#nav-next');
  await page.waitForSelector('.tracks-edit');
  for (const [tab, titles] of [[0, ['Stereo One', 'Stereo Two']], [1, ['Surround One']]]) {
    await page.click(`[data-control="tracks.areaTab.${tab}"]`);
    for (const [i, title] of titles.entries()) await page.fill(`[data-fid="trackText.0.${tab}.${i}.title"]`, title);
  }
  await page.click('[data-control="tracks.areaTab.0"]');
  await page.fill('[data-fid="pause.0.0"]', '2:37');
  await page.keyboard.press('Tab');
  await page.click('[data-control="tracks.more.0.0"]');
  await page.fill('[data-fid="isrc.0.0"]', 'isrc de-a12-24-00123');
  await page.locator('[data-fid="isrc.0.0"]').blur();
  await page.click('.mk-box .mk-add');
  await page.fill('[data-fid="indexMark.0.0.0"]', '0:01');
  await page.locator('[data-fid="indexMark.0.0.0"]').blur();
  const saved = path.join(work, 'p.json');
  await page.evaluate((p) => invoke('save_project', { project: projectForBuild(), path: p, overwrite: true, lang: 'en' }), saved);

  const project = JSON.parse(readFileSync(saved, 'utf8'));
  const [stereo, mch] = project.areas;
  assert.equal(stereo.tracks[0].pauseBefore + stereo.tracks[0].pauseInFile, 187);
  assert.equal(stereo.isrcGenre[0].isrc, 'DEA122400123');
  assert.deepEqual(stereo.tracks[0].indexes, [{ minutes: 0, seconds: 1, frames: 0 }]);
  assert.equal(mch.channels.count, 6);
  assert.deepEqual(mch.tracks[0].channelMap, [1, 2, 3, 4, 5, 6]);
  assert.equal(mch.frameFormat, 'dst');
  assert.equal(project.masterText[0].albumTitle, 'Walk Album');
  assert.equal(project.albumCatalog, 'WALK-001');
  assert.deepEqual(project.date, { year: 2024, month: 5, day: 17 });
  assert.equal(project.fileSystem, true);
  assert.equal(mch.trackText[0].tracks[0].title, 'Surround One');

  const iso = path.join(work, 'disc.iso');
  execFileSync(cli, ['author', saved, iso], { stdio: 'pipe' });
  const image = readFileSync(iso);
  const lsn = image.subarray(510 * 2048, 540 * 2048);
  assert.ok(lsn.includes(Buffer.from('Walk Album')), 'the album title is in LSN 510-539');
  const listing = execFileSync('isoinfo', ['-l', '-i', iso], { encoding: 'utf8' });
  assert.equal((listing.match(/TRACK\d+\.2CH/g) ?? []).length, 2, listing);
  assert.equal((listing.match(/TRACK\d+\.MCH/g) ?? []).length, 1, listing);
  rmSync(iso);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('every step in both languages: a screenshot, and no dash or unfilled "{" in its text', { skip }, async () => {
  for (const lang of ['en', 'ru']) {
    const view = await open(await serve(lang));
    const { page } = view;
    await chooseDiscType(page, 'hybrid');
    await toStep(page, 2);
    await addViaDialog(view, 0, [files.a, files.leftOnly]);
    await addViaDialog(view, 1, [files.six]);
    await rowsSettled(page);
    // an album title, so that Next leaves the Metadata step
    await page.evaluate(() => {
      state.project.masterText[0].albumTitle = 'Steps';
    });
    for (const step of [1, 2, 3, 4]) {
      await toStep(page, step);
      if (step === 4) await page.click('[data-control="tracks.more.0.0"]');
      const text = await screenText(page);
      assert.doesNotMatch(text, /[\u2013\u2014{]/, `${lang} step ${step}`);
      await page.screenshot({ path: path.join(shots, `wizard-${lang}-step${step}.png`), fullPage: true });
    }
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});
