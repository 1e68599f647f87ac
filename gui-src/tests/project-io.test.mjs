// New, Load, Save and the two imports in Debian's chromium on
// velnomar-devtool desktop-serve (the real back end). Project files are
// written here or by velnomar-devtool project-read; audio comes from dsd-gen,
// its tags from python3-mutagen, the Edited Master from a Python script that
// knows only the DSDIFF layout. One browser for the file; PNGs under
// build/page-shots/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, closeSync, lstatSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, symlinkSync, writeFileSync, writeSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { answersSettled, browserMissing, devtool, launchChromium, loadProject, openPage, post, repo, serveDesktop, shots, settledFill, writeProjectFile } from './desktop-browser.mjs';

const why = browserMissing();
if (why && process.env.CI === 'true') throw new Error(`${why} - under CI=true every test must run`);
const skip = why ?? false;

// One server and one page for the file: each test starts by loading its own
// project or by New, which is what those actions are for.
let work, browser, files, view;
const servers = [];

const serve = (flags = []) =>
  serveDesktop(work, { language: 'en', outputDir: '', imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, flags, servers);


function gen(name, channels, seed) {
  const out = path.join(work, name);
  execFileSync(devtool, ['dsd-gen', '--channels', String(channels), '--seconds', '2', '--seed', String(seed), out]);
  return out;
}

const project = (p) => JSON.parse(readFileSync(p, 'utf8'));
const write = (name, text) => {
  const p = path.join(work, name);
  writeFileSync(p, text);
  return p;
};

// The pretty form velnomar-devtool project-read writes of `json`.
function canonical(name, json) {
  const raw = write(`${name}.raw.json`, JSON.stringify(json));
  const out = path.join(work, name);
  writeFileSync(out, execFileSync(devtool, ['project-read', raw]));
  return out;
}

const emptyTrackText = () => ({
  title: '', performer: '', songwriter: '', composer: '', arranger: '', message: '', extraMessage: '', copyright: '',
  titlePhonetic: '', performerPhonetic: '', songwriterPhonetic: '', composerPhonetic: '', arrangerPhonetic: '',
  messagePhonetic: '', extraMessagePhonetic: '', copyrightPhonetic: '',
});

const emptyMasterText = () => {
  const out = {};
  for (const f of ['albumTitle', 'albumArtist', 'albumPublisher', 'albumCopyright', 'discTitle', 'discArtist', 'discPublisher', 'discCopyright']) {
    out[f] = '';
    out[`${f}Phonetic`] = '';
  }
  return out;
};

// A stereo project over `paths` with every per-channel and per-track list in
// step: one text channel per entry of `languages`.
function stereoProject(paths, languages = ['en']) {
  const track = () => ({ start: { minutes: 0, seconds: 0, frames: 0 }, pauseBefore: 0, pauseInFile: 0, webLink: null, indexes: [], channelMap: null });
  return {
    specVersion: { major: 1, minor: 20 },
    fileSystem: false,
    copyManagement: 'sacdR',
    set: { size: 1, sequence: 1 },
    textChannels: languages.map((code) => ({ languageCode: code, characterSet: 'Iso8859_1' })),
    masterText: languages.map(emptyMasterText),
    areas: [
      {
        kind: 'stereo',
        channels: { count: 2, trackMuteFlags: 0, maxAvailableChannels: 0 },
        frameFormat: 'plainDsd',
        audio: { tracks: paths.map((p) => ({ dffPath: p })), editMaster: null },
        tracks: paths.map(track),
        trackText: languages.map(() => ({ tracks: paths.map(emptyTrackText) })),
        areaText: [],
        isrcGenre: paths.map(() => ({ isrc: '', genre: null })),
        trackOffset: 0,
      },
    ],
  };
}

before(async () => {
  if (why) return;
  work = mkdtempSync(path.join(os.tmpdir(), 'project-io-'));
  mkdirSync(shots, { recursive: true });
  const launched = launchChromium();
  files = { a: gen('a.dsf', 2, 1), b: gen('b.dsf', 2, 2) };
  browser = await launched;
  view = await openPage(browser, await serve(['--log']));
  // No text of a project may open a script dialog; none of the page's own is one.
  view.page.on('dialog', (d) => {
    view.errors.push(new Error(`a script dialog opened: ${d.message()}`));
    d.dismiss();
  });
});

after(async () => {
  await browser?.close();
  for (const s of servers) s.child.kill('SIGTERM');
  if (work) rmSync(work, { recursive: true, force: true });
});

// Answers the next dialog with `answer` and presses the top bar's button.
async function viaDialog(view, button, answer) {
  await post(view.server, '/dialog-answers', [answer]);
  await view.page.click(button);
}

// Loads `file`; settles when the project object is replaced or a banner shows.
async function load(view, file) {
  await view.page.evaluate(() => {
    window.projectBeforeLoad = state.project;
    state.banner = null;
  });
  await viaDialog(view, '#btn-load', file);
  await view.page.waitForFunction(() => state.project !== window.projectBeforeLoad || state.banner !== null);
  await view.page.waitForFunction(() => !document.querySelector('.run-hold'));
}

// What the banner says while Save waits for the program's answers.
const SAVING = "Saving the project - waiting for the program's answers...";

// Save has ended: its own banner shows and nothing holds the page.
const saveEnded = (waiting) => state.banner !== null && state.banner !== waiting && !document.querySelector('.run-hold') && !(typeof saving === 'function' && saving());

async function save(view, file) {
  await view.page.evaluate(() => {
    state.banner = null;
  });
  await viaDialog(view, '#btn-save', file);
  await view.page.waitForFunction(saveEnded, SAVING);
  return view.page.evaluate(() => ({ text: state.banner, kind: state.bannerKind }));
}

const same = (a, b) => spawnSync('cmp', [a, b]).status === 0;

test('load and save: an in-step project comes back byte for byte, twice', { skip }, async () => {
  const json = stereoProject([files.a, files.b]);
  json.masterText[0].albumTitle = 'Album';
  json.masterText[0].albumArtist = 'Artist';
  json.areas[0].trackText[0].tracks[1].title = 'Second';
  json.areas[0].tracks[1].pauseBefore = 150;
  json.areas[0].tracks[0].indexes = [{ minutes: 0, seconds: 1, frames: 0 }];
  json.areas[0].isrcGenre[0].isrc = 'USABC0500001';
  json.date = { year: 2024, month: 5, day: 1 };
  const original = canonical('in-step.json', json);
  let from = original;
  for (const name of ['saved-1.json', 'saved-2.json']) {
    await load(view, from);
    const loaded = await view.page.evaluate(() => ({
      screen: state.screen,
      maxScreen: state.maxScreen,
      discType: state.discType,
      banner: state.banner,
      probed: Object.keys(state.probes).length,
    }));
    assert.deepEqual(loaded, { screen: 1, maxScreen: 5, discType: 'stereo', banner: null, probed: 2 }, `after loading ${from}`);
    await view.page.waitForFunction(() => Object.values(state.probes).every((p) => p.status === 'probed'));
    const saved = path.join(work, name);
    const said = await save(view, saved);
    assert.deepEqual(said, { text: 'Project saved.', kind: 'ok' });
    assert.ok(same(original, saved), `${saved} differs from ${original}`);
    from = saved;
  }
  await view.page.screenshot({ path: path.join(shots, 'project-io-en-saved.png') });
  assert.deepEqual(view.errors, []);
});

// A project kept in another folder and linked where the person saves it (as
// a dotfile manager keeps files): Save writes the file the link leads to and
// keeps its access, and the link stays a link.
test('save: a link at the chosen path is followed, the file it leads to gets the project', { skip }, async () => {
  const json = stereoProject([files.a, files.b]);
  json.masterText[0].albumTitle = 'Through a link';
  await load(view, canonical('linked-source.json', json));
  mkdirSync(path.join(work, 'kept'), { recursive: true });
  const real = write('kept/real.json', 'an older project');
  chmodSync(real, 0o640);
  const link = path.join(work, 'linked.json');
  symlinkSync('kept/real.json', link);
  const said = await save(view, link);
  assert.deepEqual(said, { text: 'Project saved.', kind: 'ok' });
  assert.ok(lstatSync(link).isSymbolicLink(), 'the link stays a link');
  assert.equal(readlinkSync(link), 'kept/real.json');
  assert.equal(project(real).masterText[0].albumTitle, 'Through a link');
  assert.equal(statSync(real).mode & 0o777, 0o640, 'the file keeps its access');
  assert.deepEqual(readdirSync(path.join(work, 'kept')), ['real.json'], 'no temporary stays beside it');
  assert.deepEqual(view.errors, []);
});

test('load: three declared channels with one master entry open aligned, a 1.20 file loses its 1.30 link, and the save checks clean', { skip }, async () => {
  const json = stereoProject([files.a, files.b], ['en', 'de', 'fr']);
  json.masterText = [emptyMasterText()];
  json.masterText[0].albumTitle = 'Only English';
  json.areas[0].trackText = [{ tracks: [emptyTrackText(), emptyTrackText()] }];
  json.areas[0].isrcGenre = [{ isrc: '', genre: null }, { isrc: '', genre: null }];
  // A disc web link exists only from version 1.30 on.
  json.discWebLink = 'https://example.org/disc';
  await load(view, write('three-channels.json', JSON.stringify(json, null, 1)));
  const lengths = await view.page.evaluate(() => ({
    master: state.project.masterText.length,
    trackText: state.project.areas[0].trackText.map((c) => c.tracks.length),
    title: state.project.masterText[0].albumTitle,
    link: state.project.discWebLink,
  }));
  assert.deepEqual(lengths, { master: 3, trackText: [2, 2, 2], title: 'Only English', link: null });
  // What the person types into the two new languages lands in their own entries.
  await view.page.evaluate(() => {
    state.project.masterText[1].albumTitle = 'Nur Deutsch';
    state.project.masterText[2].albumTitle = 'Seulement';
  });
  const saved = path.join(work, 'three-saved.json');
  assert.equal((await save(view, saved)).kind, 'ok');
  const check = spawnSync(devtool, ['check-project', saved], { encoding: 'utf8' });
  const lengthKinds = /^(TextChannelCountMismatch|TrackTextLengthMismatch|AreaTextLengthMismatch|IsrcGenreLengthMismatch)\b/m;
  assert.doesNotMatch(check.stdout, lengthKinds, check.stdout);
  assert.equal(check.stdout, 'no issues\n', check.stderr);
  assert.deepEqual(project(saved).masterText.map((m) => m.albumTitle), ['Only English', 'Nur Deutsch', 'Seulement']);
  assert.deepEqual(view.errors, []);
});

test('save: an index line without a time stays out of the file and is named in an amber banner', { skip }, async () => {
  const json = stereoProject([files.a, files.b]);
  json.areas[0].tracks[1].indexes = [{ minutes: 0, seconds: 1, frames: 0 }];
  await load(view, canonical('marks.json', json));
  // The Tracks step's "add index" leaves a line without a time.
  await view.page.evaluate(() => {
    state.project.areas[0].tracks[1].indexes.push(null);
  });
  const saved = path.join(work, 'marks-saved.json');
  const said = await save(view, saved);
  assert.equal(said.kind, 'warn');
  assert.equal(said.text, 'Project saved. An index row with no time in it was left out - tracks: 2. Type a time, or remove the row.');
  assert.deepEqual(project(saved).areas[0].tracks[1].indexes, [{ minutes: 0, seconds: 1, frames: 0 }]);
  assert.equal(await view.page.evaluate(() => state.project.areas[0].tracks[1].indexes.length), 2, 'the page keeps the line to be filled');
  await view.page.screenshot({ path: path.join(shots, 'project-io-en-save-dropped-index.png') });
  // A folder that is a file.
  const nowhere = path.join(files.a, 'x.json');
  const refused = await save(view, nowhere);
  assert.equal(refused.kind, 'error');
  assert.match(refused.text, /^Could not save the project: .*a\.dsf/);
  assert.ok(refused.text.endsWith(`${files.a} is not a folder`), refused.text);
  assert.equal(spawnSync('test', ['-e', nowhere]).status, 1, 'nothing was written');
  // The dialog's answer, as the page receives it, and then every step the
  // save takes after it (a turn of the event loop runs them all).
  await view.page.evaluate(() => {
    const pageInvoke = invoke;
    invoke = (cmd, args) => {
      const answer = pageInvoke(cmd, args);
      if (cmd === 'pick_project_save') {
        window.__picked = answer;
        invoke = pageInvoke;
      }
      return answer;
    };
  });
  await viaDialog(view, '#btn-save', null);
  await view.page.waitForFunction(() => window.__picked !== undefined);
  await view.page.evaluate(() => window.__picked.then(() => new Promise((r) => setTimeout(r, 0))));
  assert.equal(await view.page.evaluate(() => state.banner), refused.text, 'a cancelled save says nothing new');
  assert.deepEqual(view.errors, []);
});

// The state a running build leaves (the Review step sets `state.build` with
// `running` while its author call is out).
test('new and load do nothing while a build runs; new starts an empty project otherwise', { skip }, async () => {
  const { page } = view;
  const json = stereoProject([files.a, files.b]);
  json.masterText[0].albumTitle = 'Building';
  await load(view, canonical('building.json', json));
  // The answers the load asked for come first: a probe's answer may fill in
  // a track's pause, which is no doing of New or Load.
  await answersSettled(page);
  await page.evaluate(() => {
    state.screen = 3;
    state.build = { running: true };
    render();
  });
  assert.equal(await page.isDisabled('#btn-new'), true);
  assert.equal(await page.isDisabled('#btn-load'), true);
  const before = await page.evaluate(() => JSON.stringify({ p: state.project, s: state.screen }));
  // Every call the two ask of the back end, counted as it is asked.
  const asked = await page.evaluate(async () => {
    const pageInvoke = invoke;
    const calls = [];
    invoke = (cmd, args) => {
      calls.push(cmd);
      return pageInvoke(cmd, args);
    };
    try {
      doNew();
      await doLoad();
    } finally {
      invoke = pageInvoke;
    }
    return calls;
  });
  assert.equal(await page.evaluate(() => JSON.stringify({ p: state.project, s: state.screen })), before);
  assert.deepEqual(asked, [], 'the load under a build asked for no file');

  await page.evaluate(() => {
    state.build = null;
    state.tagImportBusy = true; // kept across projects
    state.advancedOpen = true;
    state.expandedTracks = { '0.1': true };
    state.fieldProblems = { 'trackTitle.0.0.0': ['x'] };
    state.selChannel = 0;
    render();
  });
  await page.click('#btn-new');
  const fresh = await page.evaluate(() => ({
    project: JSON.stringify(state.project) === JSON.stringify(emptyProject(defaultLangOption(state.langOptions))),
    discType: state.discType,
    screen: state.screen,
    maxScreen: state.maxScreen,
    probes: state.probes,
    expanded: state.expandedTracks,
    problems: state.fieldProblems,
    kept: [state.tagImportBusy, state.advancedOpen],
    build: state.build,
  }));
  assert.deepEqual(fresh, {
    project: true, discType: 'stereo', screen: 1, maxScreen: 1, probes: {}, expanded: {}, problems: {}, kept: [true, true], build: null,
  });
  await page.evaluate(() => {
    state.tagImportBusy = false;
    state.advancedOpen = false;
  });
  assert.deepEqual(view.errors, []);
});

// Save waits for the channel editor's answers before it writes. From its
// press to its end the page is held: New and Load pressed in that time (by a
// key on a focused button, which the overlay does not stop) do nothing,
// another Save waits for it to end, and the file gets the project Save was
// pressed on.
const OPENED_TITLE = 'Album as opened';
const EDITED_TITLE = 'Album as saved';

// A multichannel album of `paths` as the person keeps it in `file`.
const albumFile = (file, paths) =>
  writeProjectFile(file, {
    areas: [{ kind: 'multichannel', files: paths, titles: [paths.map((_, i) => `Part ${i + 1}`)] }],
    master: [{ albumTitle: OPENED_TITLE, albumArtist: 'Velnomar' }],
  });

// Opens the album from `file` and types a new album title, as a person does
// before saving.
async function openAlbumAndEdit(v, file) {
  await loadProject(v, file);
  await v.page.click('#rail .rail-step[data-screen="3"]');
  await settledFill(v.page, '[data-fid="master.0.albumTitle"]', EDITED_TITLE);
}

// Presses Save with `answers` queued for the file dialogs, and arms a press
// of `selector` made the way a key press on the focused button makes it (a
// click the overlay does not stop). When `when` is 'picked' it happens in the
// turn Save's file dialog answers, before Save goes on; when it is 'waiting',
// pressDuringWait makes it. Until the press no measurement reaches the page,
// so Save cannot be past its wait before it. The press records what the page
// showed then; `window.__calls` lists, in order, the press and the calls that
// choose, open or write a project file (a write by its file's name), until
// endPressRound.
async function saveWithPress(v, answers, selector, when) {
  await v.page.evaluate(
    ([sel, at]) => {
      state.banner = null;
      window.__press = null;
      window.__calls = [];
      const pageInvoke = invoke;
      window.__pageInvoke = pageInvoke;
      let release;
      const pressed = new Promise((r) => {
        release = r;
      });
      window.__pressNow = () => {
        window.__press = {
          held: document.querySelector('.run-hold') !== null,
          saving: typeof saving === 'function' && saving(),
          banner: state.banner,
          answersOut: channelAnswersLeft().length > 0,
        };
        window.__pressedOn = state.project;
        window.__calls.push('press');
        try {
          document.querySelector(sel).click();
        } finally {
          release();
        }
      };
      invoke = (cmd, args) => {
        if (cmd === 'save_project') window.__calls.push(`save_project ${args.path.split('/').pop()}`);
        else if (['pick_project_save', 'pick_project_open', 'load_project'].includes(cmd)) window.__calls.push(cmd);
        const answer = pageInvoke(cmd, args);
        if (cmd === 'pick_project_save' && window.__calls.filter((c) => c === cmd).length === 1) {
          answer.then(() => {
            window.__savePicked = true;
            if (at === 'picked') window.__pressNow();
          });
        }
        if (cmd === 'measure_channels') return answer.finally(() => pressed);
        return answer;
      };
      window.__savePicked = false;
    },
    [selector, when]
  );
  await post(v.server, '/dialog-answers', answers);
  await v.page.click('#btn-save');
}

// The page's own calls again, and no dialog answer left over for the next
// round (one queued for a press that asked nothing).
async function endPressRound(v) {
  await v.page.evaluate(() => {
    invoke = window.__pageInvoke;
  });
  await post(v.server, '/dialog-answers', []);
}

// Makes the armed press once Save has its file and waits for the channel
// answers, in the turn that sees it so; a Save seen past its wait first is
// recorded as a press that came too late.
const pressDuringWait = (page) =>
  page.waitForFunction(() => {
    if (window.__press) return true;
    if (!window.__savePicked) return false;
    if (channelAnswersLeft().length > 0) window.__pressNow();
    else window.__press = { late: true };
    return true;
  });

test('save: New and Load pressed while Save waits do nothing, a second Save waits its turn, and the file gets the project Save was pressed on', { skip }, async () => {
  const paths = [1, 2, 3].map((k) => gen(`held-${k}.dsf`, 6, 20 + k));
  const opened = path.join(work, 'held-album.json');
  const other = canonical('held-other.json', (() => {
    const json = stereoProject([files.a]);
    json.masterText[0].albumTitle = 'Another album';
    return json;
  })());
  const elsewhere = path.join(work, 'held-elsewhere.json');
  // Each measurement answers a second late: Save waits seconds for them.
  const slow = await openPage(browser, await serve(['--log', '--delay', 'measure_channels=1000']));

  // What Save writes of the edited album with nothing pressed meanwhile.
  const reference = path.join(work, 'held-reference.json');
  albumFile(opened, paths);
  await openAlbumAndEdit(slow, opened);
  await post(slow.server, '/dialog-answers', [reference]);
  await slow.page.evaluate(() => {
    state.banner = null;
  });
  await slow.page.click('#btn-save');
  await slow.page.waitForFunction(saveEnded, SAVING);
  assert.deepEqual(await slow.page.evaluate(() => [state.banner, state.projectPath]), ['Project saved.', reference]);
  assert.equal(project(reference).masterText[0].albumTitle, EDITED_TITLE);
  await answersSettled(slow.page);

  // Each round: the press, when it comes, and what follows Save's choice of
  // file besides the press. A second Save pressed meanwhile waits for the
  // first to end and then saves in its turn.
  const album = 'save_project held-album.json';
  const rounds = [
    { name: 'New', v: slow, press: '#btn-new', when: 'waiting', calls: [album], shot: 'project-io-en-save-waiting.png' },
    { name: 'Load of another project', v: slow, press: '#btn-load', when: 'waiting', answer: other, calls: [album] },
    {
      name: 'a second Save to another file',
      v: slow,
      press: '#btn-save',
      when: 'waiting',
      answer: elsewhere,
      calls: [album, 'pick_project_save', 'save_project held-elsewhere.json'],
      path: elsewhere,
    },
    // At the answers' own pace: pressed as the file is chosen, before Save waits.
    { name: 'New, the answers at their own pace', v: view, press: '#btn-new', when: 'picked', calls: [album] },
  ];
  for (const r of rounds) {
    const { page } = r.v;
    rmSync(elsewhere, { force: true });
    albumFile(opened, paths);
    await openAlbumAndEdit(r.v, opened);
    await saveWithPress(r.v, r.answer ? [opened, r.answer] : [opened], r.press, r.when);
    if (r.when === 'waiting') await pressDuringWait(page);
    if (r.shot) await page.screenshot({ path: path.join(shots, r.shot) });
    await page.waitForFunction(saveEnded, SAVING);
    const got = await page.evaluate(() => ({
      press: window.__press,
      calls: window.__calls,
      banner: [state.banner, state.bannerKind],
      sameProject: state.project === window.__pressedOn,
      title: state.project.masterText[0]?.albumTitle,
      path: state.projectPath,
    }));
    got.savedAsReference = same(opened, reference);
    got.elsewhere = spawnSync('test', ['-e', elsewhere]).status === 0 ? same(elsewhere, reference) : 'not written';
    assert.deepEqual(
      got,
      {
        press: { held: true, saving: true, banner: r.when === 'waiting' ? SAVING : null, answersOut: true },
        calls: ['pick_project_save', 'press', ...r.calls],
        banner: ['Project saved.', 'ok'],
        sameProject: true,
        title: EDITED_TITLE,
        path: r.path ?? opened,
        savedAsReference: true,
        elsewhere: r.path ? true : 'not written',
      },
      r.name
    );
    await endPressRound(r.v);
    await answersSettled(page);
  }
  assert.deepEqual(slow.errors, []);
  assert.deepEqual(view.errors, []);
  await slow.context.close();
});

// A Save that cannot have the channel answers or cannot write ends with the
// reason, leaves the chosen file as it was and lets the page go.
test('save: a refused save says why, leaves the file as it was, keeps the project and its path, and New works after it', { skip }, async () => {
  const paths = [gen('refused-1.dsf', 6, 31)];
  const head = 'Could not save the project: ';
  const rows = [
    { name: 'the write refused', flags: ['--fail', 'save_project=the drive is full today'], said: 'the drive is full today' },
    {
      name: 'the channel count refused',
      flags: ['--fail', 'channel_count=the count is out today'],
      said: 'the program could not say how many channels the multichannel area has (the count is out today)',
    },
    // The page's bound on a wait for an answer, shortened below the
    // measurement's slowness: the wait gives up.
    {
      name: 'a measurement later than the wait',
      flags: ['--delay', 'measure_channels=3000'],
      bound: 200,
      said: 'the program did not answer about the channels of the multichannel area in time; try again',
    },
  ];
  for (const row of rows) {
    const v = await openPage(browser, await serve(row.flags));
    const { page } = v;
    const opened = path.join(work, 'refused-album.json');
    albumFile(opened, paths);
    await openAlbumAndEdit(v, opened);
    if (row.bound) await page.evaluate((ms) => (CHANNEL_ANSWER_WAIT_MS = ms), row.bound);
    const folder = mkdtempSync(path.join(work, 'refused-'));
    const target = path.join(folder, 'kept.json');
    writeFileSync(target, 'an older project\n');
    await page.evaluate(() => {
      window.__saved = state.project;
      state.banner = null;
    });
    await post(v.server, '/dialog-answers', [target]);
    await page.click('#btn-save');
    await page.waitForFunction(saveEnded, SAVING);
    const got = await page.evaluate(() => ({
      banner: [state.banner, state.bannerKind],
      shown: document.querySelector('#screen .error-banner')?.textContent,
      sameProject: state.project === window.__saved,
      title: state.project.masterText[0].albumTitle,
      path: state.projectPath,
    }));
    assert.deepEqual(got, { banner: [head + row.said, 'error'], shown: head + row.said, sameProject: true, title: EDITED_TITLE, path: opened }, row.name);
    assert.equal(readFileSync(target, 'utf8'), 'an older project\n', `${row.name}: the file is left as it was`);
    assert.deepEqual(readdirSync(folder), ['kept.json'], `${row.name}: nothing else is left beside it`);
    // A person's mouse reaches New again.
    await page.click('#btn-new');
    assert.deepEqual(await page.evaluate(() => [state.project.masterText[0].albumTitle, state.projectPath, state.screen]), ['', '', 1], `${row.name}: New after it`);
    assert.deepEqual(v.errors, []);
    await v.context.close();
  }
});

test('load: files the back end refuses give one banner each and keep the project', { skip }, async () => {
  const { page } = view;
  await load(view, canonical('kept.json', stereoProject([files.a])));
  await page.evaluate(() => {
    state.project.masterText[0].albumTitle = 'Typed before the bad file';
  });
  const kept = await page.evaluate(() => JSON.stringify(state.project));
  const head = 'Could not load the project: ';
  const big = path.join(work, 'fifty-megabytes.json');
  const fd = openSync(big, 'w');
  writeSync(fd, '{"specVersion": {"major": 1, "minor": 20}, "areas": []}');
  const lines = Buffer.alloc(1 << 20, '\n');
  for (let i = 0; i < 50; i++) writeSync(fd, lines);
  writeSync(fd, 'x');
  closeSync(fd);
  const missing = path.join(work, '<img src=x onerror=window.pwned=1>$&$1.json');
  const rows = [
    {
      name: 'damaged',
      file: write('damaged.json', '{\n  "specVersion": {"major": 1, "minor": 20},\n  "areas": [,]\n}\n'),
      said: 'the project file is not valid: the project file is damaged - an error at line 3, column 13',
    },
    {
      name: 'truncated',
      file: write('truncated.json', '{\n  "specVersion": {\n    "major": 1,\n    "minor": 20\n  },\n  "areas": [\n    {\n      "kind": "ster'),
      said: 'the project file is not valid: the project file is damaged - it breaks off at line 8, column 19',
    },
    {
      name: 'UTF-16',
      file: write('utf16.json', Buffer.from('\ufeff{"specVersion": {"major": 1, "minor": 20}, "areas": []}', 'utf16le')),
      said: `could not read the project file ${path.join(work, 'utf16.json')}: the file could not be read`,
    },
    {
      name: '50 MB with its damage at the end',
      file: big,
      said: `the project file is not valid: the project file is damaged - an error at line ${50 * (1 << 20) + 1}, column 1`,
    },
    { name: 'a missing file whose name holds markup and $&', file: missing, said: `could not read the project file ${missing}: file not found` },
  ];
  for (const row of rows) {
    await load(view, row.file);
    const shown = await page.$$eval('#screen .error-banner, #screen .warn-banner, #screen .info-banner, #screen .ok-banner', (n) => n.map((b) => b.textContent));
    assert.deepEqual(shown, [head + row.said], row.name);
    assert.equal(await page.evaluate(() => JSON.stringify(state.project)), kept, `${row.name}: the project stays`);
    assert.equal(await page.evaluate(() => window.pwned), undefined, row.name);
  }
  await page.screenshot({ path: path.join(shots, 'project-io-en-load-refused.png') });
  rmSync(big);
  await viaDialog(view, '#btn-load', null);
  await page.waitForSelector('#screen .info-banner');
  assert.equal(await page.textContent('#screen .info-banner'), 'Load cancelled.');
  assert.equal(await page.evaluate(() => JSON.stringify(state.project)), kept, 'a cancelled load keeps the project');
  assert.deepEqual(view.errors, []);
});

test('load: markup in the project texts shows as text on every step and never runs', { skip }, async () => {
  const { page } = view;
  const albumTitle = '<img src=x onerror="window.pwned=1">';
  const trackTitle = '</script><script>window.pwned=2</script>';
  const json = stereoProject([files.a, files.b]);
  json.masterText[0].albumTitle = albumTitle;
  json.masterText[0].albumArtist = '<b>$&</b>';
  json.areas[0].trackText[0].tracks[0].title = trackTitle;
  await load(view, canonical('markup.json', json));
  for (const step of [1, 2, 3, 4, 5]) {
    await page.click(`#rail .rail-step[data-screen="${step}"]`);
    await page.waitForFunction((n) => state.screen === n && !document.querySelector('tr.row-pending'), step);
    const seen = await page.evaluate(() => ({
      elements: document.querySelectorAll('#screen img, #screen script, #screen b:not(.field-problem b)').length,
      values: Array.from(document.querySelectorAll('#screen input, #screen textarea')).map((n) => n.value),
      text: document.getElementById('screen').textContent,
      pwned: window.pwned,
    }));
    assert.equal(seen.pwned, undefined, `step ${step}`);
    assert.equal(seen.elements, 0, `step ${step} made elements of the texts`);
    assert.doesNotMatch(seen.text, /[\u2013\u2014{]/, `step ${step}`);
    if (step === 3) assert.ok(seen.values.includes(albumTitle) && seen.values.includes('<b>$&</b>'), `the album fields read ${seen.values}`);
    if (step === 4) assert.ok(seen.values.includes(trackTitle), `the track titles read ${seen.values}`);
    await page.screenshot({ path: path.join(shots, `project-io-en-markup-step${step}.png`) });
  }
  assert.deepEqual(view.errors, []);
});

// ID3 frames written into a DSF file by python3-mutagen: [frame, text] pairs,
// TXXX as ['TXXX:DESC', text].
function tag(file, frames) {
  const script = `
import sys, json
from mutagen.dsf import DSF
from mutagen import id3
f = DSF(sys.argv[1])
if f.tags is None:
    f.add_tags()
for name, text in json.loads(sys.argv[2]):
    if name.startswith('TXXX:'):
        f.tags.setall('TXXX:' + name[5:], [id3.TXXX(encoding=3, desc=name[5:], text=[text])])
    else:
        f.tags.setall(name, [getattr(id3, name)(encoding=3, text=[text])])
f.save()
`;
  execFileSync('/usr/bin/python3', ['-c', script, file, JSON.stringify(frames)]);
}

const importerScript = path.join(repo, 'velnomar/tests/audio_source/outside/write_em_markers.py');

// An Edited Master of `channels` channels and `frames` frames from the
// DSDIFF layout alone; marks as "type@frame" (0 TrackStart, 1 TrackStop,
// 2 ProgramStart, 4 Index).
function editMaster(name, channels, frames, artist, title, marks) {
  const out = path.join(work, name);
  execFileSync('/usr/bin/python3', [importerScript, out, String(channels), String(frames), artist, title, ...marks]);
  return out;
}

async function importTags(page) {
  await page.evaluate(() => {
    state.banner = null;
  });
  await page.click('#tag-import-btn');
  // Settled once the answer is drawn: the banner shows and the button is no longer busy.
  await page.waitForFunction(
    () =>
      !state.tagImportBusy &&
      typeof state.banner === 'string' &&
      !document.querySelector('.run-hold, #tag-import-btn.btn-busy') &&
      document.querySelector('#screen > div[class$="-banner"]')?.textContent === state.banner
  );
  return page.evaluate(() => ({
    banner: state.banner,
    kind: state.bannerKind,
    status: document.querySelector('.tag-import-status')?.textContent,
    button: document.querySelector('#tag-import-btn').textContent,
    green: document.querySelector('#tag-import-btn').classList.contains('btn-success'),
  }));
}

const firstTrackField = (page, area) =>
  page.$eval(`[data-fid="firstTrackNumber.${area}"]`, (n) => ({ value: n.value, red: n.classList.contains('has-problem') }));

async function setDiscNumber(page, size, sequence) {
  await page.click('#rail .rail-step[data-screen="3"]');
  await settledFill(page, '[data-fid="setSize"]', String(size));
  await settledFill(page, '[data-fid="setSequence"]', String(sequence));
  await page.click('#rail .rail-step[data-screen="2"]');
  await page.waitForSelector('[data-fid="firstTrackNumber.0"]');
}

test('tag import: fills only empty fields, says so once, and takes the first track number only where none was typed', { skip }, async () => {
  const { page } = view;
  const one = gen('tagged-1.dsf', 2, 11);
  const two = gen('tagged-2.dsf', 2, 12);
  const album = [['TALB', 'Tag Album'], ['TXXX:SACD_ALBUM_ARTIST', 'Tag Album Artist']];
  tag(one, [...album, ['TIT2', 'Tagged One'], ['TPE1', 'Tag Performer'], ['TRCK', '1']]);
  tag(two, [...album, ['TIT2', 'Tagged Two'], ['TPE1', 'Tag Performer'], ['TRCK', '2'], ['TXXX:SACD_MESSAGE', 'Tag message']]);
  await load(view, canonical('tags.json', stereoProject([one, two])));
  await page.click('#rail .rail-step[data-screen="4"]');
  await page.fill('[data-fid="trackText.0.0.0.title"]', 'Typed title');
  await page.click('#rail .rail-step[data-screen="2"]');
  await page.check('#tag-import-toggle');

  const first = await importTags(page);
  // Album title and artist; track 1's performer; track 2's title, performer and message.
  assert.deepEqual(first, { banner: 'Tags imported.', kind: 'ok', status: 'Imported - filled 6 empty fields.', button: 'Imported', green: true });
  await page.screenshot({ path: path.join(shots, 'project-io-en-tags-imported.png') });
  const saved = path.join(work, 'tags-saved.json');
  assert.equal((await save(view, saved)).kind, 'ok');
  const file = project(saved);
  assert.deepEqual(
    {
      album: [file.masterText[0].albumTitle, file.masterText[0].albumArtist],
      tracks: file.areas[0].trackText[0].tracks.map((x) => [x.title, x.performer, x.message]),
      offset: file.areas[0].trackOffset,
    },
    {
      album: ['Tag Album', 'Tag Album Artist'],
      tracks: [['Typed title', 'Tag Performer', ''], ['Tagged Two', 'Tag Performer', 'Tag message']],
      offset: 0,
    }
  );

  const again = await importTags(page);
  assert.deepEqual(again, {
    banner: 'Nothing was imported - the files carry no tags, or every field was already set.',
    kind: 'info',
    status: 'Nothing was imported - the files carry no tags, or every field was already set.',
    button: 'Import tags now',
    green: false,
  });

  // Disc 2 of 2: the first-track field opens empty and red; the tags of the
  // first file give it its number.
  await setDiscNumber(page, 2, 2);
  assert.deepEqual(await firstTrackField(page, 0), { value: '', red: true });
  tag(one, [['TRCK', '5']]);
  await importTags(page);
  assert.deepEqual(await firstTrackField(page, 0), { value: '5', red: false });
  assert.equal(await page.evaluate(() => state.project.areas[0].trackOffset), 4);

  // A number the person typed is theirs, even 1, which the tags would replace.
  await setDiscNumber(page, 3, 3);
  assert.deepEqual(await firstTrackField(page, 0), { value: '', red: true });
  await page.fill('[data-fid="firstTrackNumber.0"]', '1');
  await importTags(page);
  assert.deepEqual(await firstTrackField(page, 0), { value: '1', red: false });
  assert.equal(await page.evaluate(() => state.project.areas[0].trackOffset), 0);
  assert.doesNotMatch(await page.textContent('#screen'), /[\u2013\u2014{]/);

  // A file gone since it was added: the import fails whole.
  rmSync(two);
  const kept = await page.evaluate(() => JSON.stringify(state.project));
  const failed = await importTags(page);
  assert.equal(failed.kind, 'error');
  assert.match(failed.banner, /^Could not import tags: could not read the tags of track 2 - /);
  assert.equal(failed.button, 'Import tags now');
  assert.equal(await page.evaluate(() => JSON.stringify(state.project)), kept);
  assert.deepEqual(view.errors, []);
});

async function importMaster(view, answer) {
  await view.page.evaluate(() => {
    state.banner = null;
  });
  await post(view.server, '/dialog-answers', [answer]);
  await view.page.click('#em-import-btn');
  await view.page.waitForFunction(
    () => typeof state.banner === 'string' && !document.querySelector('.run-hold') && document.querySelector('#screen > div[class$="-banner"]')?.textContent === state.banner
  );
  return view.page.evaluate(() => ({ banner: state.banner, kind: state.bannerKind }));
}

test('edited master import: the master takes the area of its kind and keeps its first track number', { skip }, async () => {
  const { page } = view;
  const stereo = editMaster('stereo-em.dff', 2, 450, 'EM Artist', 'EM Title', ['2@0', '0@0', '4@100', '0@200', '1@450']);
  const six = editMaster('six-em.dff', 6, 300, '', '', ['4@10', '0@30', '1@300']);
  await page.click('#btn-new');
  await page.click('.disc-type-choice[data-type="hybrid"]');
  // A new project has no audio to pass the Audio step with: the rail is opened
  // as a person who walked the steps would find it.
  await page.evaluate(() => {
    state.maxScreen = 5;
    render();
  });
  await setDiscNumber(page, 2, 2);
  await page.fill('[data-fid="firstTrackNumber.0"]', '12');
  await page.fill('[data-fid="firstTrackNumber.1"]', '12');
  const before = await page.evaluate(() => JSON.parse(JSON.stringify(state.project)));

  assert.deepEqual(await importMaster(view, stereo), { banner: 'Edited Master imported.', kind: 'ok' });
  const afterStereo = await page.evaluate(() => JSON.parse(JSON.stringify(state.project)));
  assert.equal(afterStereo.areas[0].kind, 'stereo');
  assert.equal(afterStereo.areas[0].audio.editMaster.path, stereo);
  assert.equal(afterStereo.areas[0].tracks.length, 2);
  assert.deepEqual(afterStereo.areas[0].tracks[0].indexes, [{ minutes: 0, seconds: 1, frames: 25 }]);
  assert.equal(afterStereo.areas[0].trackOffset, 11);
  const mch = (a) => [a.kind, a.channels.count, a.audio.editMaster ?? null, a.audio.tracks, a.trackOffset];
  assert.deepEqual(mch(afterStereo.areas[1]), mch(before.areas[1]), 'the other area stays');
  assert.equal(before.areas[1].trackOffset, 11);
  assert.deepEqual([afterStereo.masterText[0].albumTitle, afterStereo.masterText[0].albumArtist], ['EM Title', 'EM Artist']);
  assert.deepEqual(afterStereo.set, { size: 2, sequence: 2 });
  assert.deepEqual(await firstTrackField(page, 0), { value: '12', red: false });

  // A mark before the first track has no track to go to.
  const six1 = await importMaster(view, six);
  assert.deepEqual(six1, {
    banner: 'Edited Master imported. Indexes that could not be carried over: 1. They sit in a pause or outside every track, and a disc keeps an index inside its own track.',
    kind: 'warn',
  });
  const afterSix = await page.evaluate(() => JSON.parse(JSON.stringify(state.project)));
  assert.equal(afterSix.areas[1].audio.editMaster.path, six);
  assert.equal(afterSix.areas[1].channels.count, 6);
  assert.equal(afterSix.areas[1].trackOffset, 11);
  assert.equal(afterSix.areas[0].audio.editMaster.path, stereo);
  await page.screenshot({ path: path.join(shots, 'project-io-en-edited-masters.png') });
  assert.doesNotMatch(await page.textContent('#screen'), /[\u2013\u2014{]/);

  // No stereo area to take a stereo master: refused, nothing changes.
  await page.click('#rail .rail-step[data-screen="1"]');
  await page.click('.disc-type-choice[data-type="mch"]');
  await page.click('#rail .rail-step[data-screen="2"]');
  await answersSettled(page);
  const mchOnly = await page.evaluate(() => JSON.stringify(state.project));
  assert.deepEqual(await importMaster(view, stereo), {
    banner: 'This Edited Master is stereo, but the disc has no Stereo area. Choose a Stereo or Stereo + Multichannel disc first.',
    kind: 'error',
  });
  assert.equal(await page.evaluate(() => JSON.stringify(state.project)), mchOnly);
  assert.deepEqual(await importMaster(view, null), { banner: 'Import cancelled.', kind: 'info' });
  assert.equal(await page.evaluate(() => JSON.stringify(state.project)), mchOnly);
  assert.deepEqual(view.errors, []);
});
