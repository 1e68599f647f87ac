// The desktop program's main road in Debian's chromium on velnomar-devtool
// desktop-serve (the real back end): a hybrid project of DSF files from
// dsd-gen opened by Load, the Review step's check, Build with live progress,
// the result card, and an image identical to the console program's build of
// the saved project; then Overwrite cancelled and Cancel in the middle of a
// build, its refusal shown again in Russian; and outputs the build refuses
// (a folder that is not there or is a file, a name too long, one of the
// project's audio files, the project's own file, a folder, a FIFO, a socket
// or a device in its place), said by the check before Build; and the
// review's channel lines against the disc read back. PNGs under
// build/page-shots/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, copyFileSync, existsSync, linkSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {
  browserMissing,
  launchChromium,
  devtool,
  loadProject,
  openPage,
  post,
  repo,
  reviewLinesAfter,
  serveDesktop,
  shots,
  until,
  writeProjectFile,
} from './desktop-browser.mjs';

const cli = path.resolve(repo, process.env.VELNOMAR_CLI ?? path.join(path.dirname(devtool), '..', 'velnomar', 'velnomar-cli'));
const why = browserMissing() ?? (existsSync(cli) ? null : `${cli} is not built`);
if (why && process.env.CI === 'true') throw new Error(`${why} - under CI=true every test must run`);
const skip = why ?? false;

let work, out, browser, view, projectFile;
const servers = [];

// Bounds on the waits for the check and for a build: they only end a hang,
// and a machine busy with other work may take many times the usual.
const CHECK_MS = 60000;
const BUILD_MS = 300000;

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
const calls = (server, cmd) => server.err.filter((l) => l === `call ${cmd}`).length;

before(async () => {
  if (why) return;
  work = mkdtempSync(path.join(os.tmpdir(), 'review-build-'));
  out = path.join(work, 'out');
  mkdirSync(out);
  mkdirSync(shots, { recursive: true });
  const launched = launchChromium();
  const gen = (name, channels, seed, signals) => {
    const file = path.join(work, name);
    const sound = signals ? ['--channel-signals', signals] : [];
    execFileSync(devtool, ['dsd-gen', '--channels', String(channels), '--seconds', '2', '--seed', String(seed), ...sound, file]);
    return file;
  };
  projectFile = path.join(work, 'road.json');
  writeProjectFile(projectFile, {
    areas: [
      { kind: 'stereo', files: [gen('one.dsf', 2, 1), gen('two.dsf', 2, 2)], titles: [['One', 'Two']] },
      // A low tone on the LFE: a project the build has nothing to warn of.
      { kind: 'multichannel', files: [gen('six.dsf', 6, 3, 'music,music,music,sine:50,music,music')], titles: [['Six']] },
    ],
    master: [{ albumTitle: 'Road', albumArtist: 'Velnomar' }],
  });
  browser = await launched;
});

after(async () => {
  await browser?.close();
  for (const s of servers) s.child.kill('SIGTERM');
  if (work) rmSync(work, { recursive: true, force: true });
});

test('the build road: Load, the check, Build with progress, the same image as the console program', { skip }, async () => {
  const settings = { language: 'en', outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true };
  const server = await serveDesktop(work, settings, ['--log'], servers);
  view = await openPage(browser, server);
  const { page } = view;
  await loadProject(view, projectFile);

  // Every state of the Build button the screen ever shows, with the check's state.
  await page.evaluate(() => {
    window.buildButtonSeen = [];
    new MutationObserver(() => {
      const b = document.getElementById('build-now');
      if (b) buildButtonSeen.push({ on: !b.disabled, checked: state.reviewChecked, checking: state.reviewChecking });
    }).observe(document.getElementById('screen'), { childList: true, subtree: true });
    state.maxScreen = 5;
    return goToScreen(5);
  });
  await page.waitForFunction(() => !document.getElementById('build-now')?.disabled, null, { timeout: CHECK_MS });
  const seen = await page.evaluate(() => buildButtonSeen);
  assert.ok(seen.some((s) => !s.on && s.checking), 'Build is drawn off while the check runs');
  assert.deepEqual(seen.filter((s) => s.on && (!s.checked || s.checking)), [], 'Build is live only after the check answered');
  assert.equal(await page.textContent('.review-ok'), '\u25cf All checks passed - ready to build.');
  const composed = path.join(out, 'Velnomar - Road.iso');
  assert.equal(await page.textContent('#review-output-path'), `Output file: ${composed}`);
  await page.screenshot({ path: path.join(shots, 'review-ready-en.png'), fullPage: true });

  // What the progress block shows, and every render while the build runs.
  await page.evaluate(() => {
    window.progressSeen = [];
    window.rendersWhileBuilding = 0;
    const plain = window.render;
    window.render = function () {
      if (building()) rendersWhileBuilding++;
      return plain.apply(this, arguments);
    };
    new MutationObserver(() => {
      const line = document.getElementById('bp-line');
      if (!line) return;
      progressSeen.push({
        line: line.textContent,
        width: document.getElementById('bp-fill').style.width,
        sliding: document.getElementById('bp-track').classList.contains('indeterminate'),
        cancel: !!document.getElementById('bp-cancel'),
      });
    }).observe(document.getElementById('screen'), { childList: true, subtree: true, characterData: true });
  });
  await page.click('#build-now');
  await page.waitForFunction(() => state.build && !state.build.running, null, { timeout: BUILD_MS });
  const progress = await page.evaluate(() => progressSeen);
  const encoding = progress.filter((p) => /^Encoding \d+% - [\d,]+ \/ [\d,]+ frames - /.test(p.line));
  assert.ok(encoding.length > 0, JSON.stringify(progress.slice(0, 5)));
  for (const p of encoding) {
    assert.match(p.width, /^\d+%$/);
    assert.equal(p.sliding, false);
    assert.equal(p.cancel, true);
  }
  assert.ok(progress.some((p) => p.sliding && p.line.startsWith('Preparing / validating...')), 'the bar slides before the first frame');
  assert.equal(await page.evaluate(() => rendersWhileBuilding), 1, 'one draw of the progress block, no render after it');

  await page.waitForSelector('.size-line');
  const card = await page.$eval('.build-result', (n) => [...n.children].map((c) => [c.className, c.textContent]));
  assert.equal(card[0][1], 'Disc built; its structure and all the data written to it were checked.');
  assert.equal(card[1][1], composed);
  assert.equal(card[2][1], 'The recording level was not checked.');
  assert.deepEqual(card.slice(3, -1).map((c) => c[0]), ['size-line', 'size-line']);
  assert.match(card[3][1], /^Size: .* sectors, [\d,]+ bytes\.$/);
  assert.match(card.at(-1)[1], /^Took \d+:\d\d to build$/);
  assert.deepEqual(view.errors, []);
  await page.screenshot({ path: path.join(shots, 'review-built-en.png'), fullPage: true });

  const conform = execFileSync(devtool, ['conform', composed], { encoding: 'utf8' });
  assert.match(conform, / fail 0 /);
  assert.doesNotMatch(conform, / Fail$/m);

  const saved = path.join(work, 'saved.json');
  await post(server, '/dialog-answers', [saved]);
  await page.click('#btn-save');
  await page.waitForFunction(() => !document.querySelector('.modal-overlay'));
  await until(() => existsSync(saved), `${saved}`);
  const byCli = path.join(work, 'cli.iso');
  execFileSync(cli, ['author', saved, byCli], { stdio: ['ignore', 'ignore', 'pipe'] });
  assert.equal(sha256(composed), sha256(byCli));
});

test('an existing output with Overwrite cancelled starts nothing', { skip }, async () => {
  const { page, server } = view;
  const composed = path.join(out, 'Velnomar - Road.iso');
  const before = sha256(composed);
  const built = await page.evaluate(() => state.build);
  const authors = calls(server, 'author');
  await page.click('#build-now');
  await page.waitForSelector('.modal');
  assert.equal(await page.textContent('.modal-title'), 'File already exists');
  assert.equal(
    await page.textContent('.modal-message'),
    'The file Velnomar - Road.iso already exists. Overwrite it? This permanently replaces the existing file.'
  );
  await page.screenshot({ path: path.join(shots, 'review-overwrite-en.png') });
  await page.click('.modal .btn:not(.btn-danger)');
  await page.waitForFunction(() => !document.querySelector('.modal-overlay'));
  assert.deepEqual(await page.evaluate(() => state.build), built, 'the card stays as it was');
  assert.equal(calls(server, 'author'), authors);
  assert.equal(await page.isDisabled('#build-now'), false);
  assert.equal(sha256(composed), before);
});

test('Cancel in the middle of a build: the back end\'s refusal, no file, and again in Russian', { skip }, async () => {
  const { page, server } = view;
  const target = path.join(out, 'cancelled.iso');
  await post(server, '/dialog-answers', [target]);
  await page.click('#review-change-name');
  await page.waitForFunction((p) => state.outPath === p && !document.getElementById('build-now').disabled, target);
  assert.equal(await page.isVisible('text=name set by hand'), true);
  await page.click('#build-now');
  await page.waitForFunction(() => state.build && state.build.running && state.build.framesTotal > 0, null, { timeout: BUILD_MS });
  await page.click('#bp-cancel');
  await page.waitForFunction(() => state.build && !state.build.running, null, { timeout: BUILD_MS });
  assert.equal(await page.textContent('.build-failed-head'), 'The build did not finish:');
  assert.equal(await page.textContent('.build-failed-text'), 'the build was cancelled');
  assert.equal(existsSync(target), false);
  assert.deepEqual(readdirSync(out), ['Velnomar - Road.iso'], 'nothing half-written is left');

  await page.evaluate(() => switchUiLang('ru'));
  const ru = await page.evaluate(() => state.build.error.ru);
  assert.match(ru, /[а-я]/);
  assert.equal(await page.textContent('.build-failed-text'), ru);
  assert.equal(await page.textContent('.build-failed-head'), 'Сборка не завершилась:');
  // the full check runs again, its verdict in the new language
  await page.waitForFunction(() => !document.getElementById('build-now').disabled);
  assert.match(await page.textContent('.review-ok'), /[а-я]/);
  const text = await page.textContent('#screen');
  assert.doesNotMatch(text, /[\u2013\u2014{]/);
  await page.screenshot({ path: path.join(shots, 'review-failed-ru.png'), fullPage: true });
  assert.equal(view.errors.length, 0);
});

// Keeps every answer to the existence question (existsAnswers) and the title
// of every dialog the page opens (dialogsSeen).
function watchExistsAndDialogs(page) {
  return page.evaluate(() => {
    window.existsAnswers = [];
    window.dialogsSeen = [];
    const plain = window.invoke;
    window.invoke = async function (cmd, args) {
      const answer = await plain.apply(this, arguments);
      if (cmd === 'output_exists') existsAnswers.push([args.path, answer]);
      return answer;
    };
    new MutationObserver(() => {
      const title = document.querySelector('.modal .modal-title');
      if (title) dialogsSeen.push(title.textContent);
    }).observe(document.body, { childList: true, subtree: true });
  });
}

// "Change name..." answered with `target`: waits until the output is that
// path, the check it set off has answered and the page has asked whether it
// is there.
async function pickOutputByName(server, page, target) {
  await post(server, '/dialog-answers', [target]);
  await page.click('#review-change-name');
  await page.waitForFunction(
    (p) => state.outPath === p && state.reviewChecked && !state.reviewChecking && existsAnswers.some(([q]) => q === p),
    target,
    { timeout: CHECK_MS }
  );
}

// A window whose settings put the output in `folder`, with the project loaded,
// its existence answers and dialogs watched, on the Review step.
async function reviewWithOutputFolder(folder) {
  const settings = { language: 'en', outputDir: folder, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true };
  const server = await serveDesktop(work, settings, [], servers);
  const v = await openPage(browser, server);
  const { page } = v;
  await loadProject(v, projectFile);
  await watchExistsAndDialogs(page);
  await page.evaluate(() => {
    state.maxScreen = 5;
    return goToScreen(5);
  });
  return { server, v, page };
}

// The Review step of an output the build refuses whatever is answered to
// replacing what is there, once the check of that output has answered (the
// check a new output or a save sets off starts in the same turn): the build's
// refusal `en` is the one problem, no file is "already there", Build is off;
// the same in Russian (`ru`), and in English again. Then the build's own road, as Build would take
// it: no overwrite question, and the back end refuses in the check's words.
// PNGs review-refused-<shot>-en.png and -ru.png.
async function refusedBeforeBuild(page, { output, en, ru, shot }) {
  const answered = (p) =>
    page
      .waitForFunction(
        (o) =>
          state.outPath === o && checkedOutPath === o && state.reviewChecked && !state.reviewChecking
            ? Array.from(document.querySelectorAll('.review-problem'), (x) => x.textContent)
            : null,
        p,
        { timeout: CHECK_MS }
      )
      .then((h) => h.jsonValue());
  const sayOnce = async (lang, said) => {
    assert.equal(await page.locator('.out-exists').count(), 0, `${lang}: no "already there" notice`);
    assert.equal(await page.isDisabled('#build-now'), true, `${lang}: Build is off`);
    await page.screenshot({ path: path.join(shots, `review-refused-${shot}-${lang}.png`), fullPage: true });
    assert.deepEqual(await page.locator('.review-problem').allTextContents(), [said]);
  };
  assert.deepEqual(await answered(output), [en]);
  assert.doesNotMatch(await page.textContent('#screen'), /already there|All checks passed/);
  assert.equal(await page.textContent('.build-hint'), 'Resolve the problems above first.');
  await sayOnce('en', en);

  let seq = await page.evaluate(() => state.reviewCheckSeq);
  await page.evaluate(() => switchUiLang('ru'));
  assert.deepEqual(await reviewLinesAfter(page, seq), [ru]);
  assert.equal(await page.textContent('.build-hint'), 'Сначала устраните проблемы выше.');
  await sayOnce('ru', ru);
  seq = await page.evaluate(() => state.reviewCheckSeq);
  await page.evaluate(() => switchUiLang('en'));
  assert.deepEqual(await reviewLinesAfter(page, seq), [en]);

  await page.evaluate(() => (dialogsSeen.length = 0));
  await page.evaluate(() => startBuild());
  await page.waitForFunction(() => state.build && !state.build.running, null, { timeout: BUILD_MS });
  assert.deepEqual(await page.evaluate(() => dialogsSeen), [], 'no overwrite question');
  assert.equal(await page.textContent('.build-failed-text'), en);
}

// The output folder the settings name is not there, or is a regular file:
// nothing is "already there" to replace, and the check names the folder
// before Build, in the words the build refuses with.
test('an output folder that is not there, or is a regular file: the check says so before Build, and nothing asks to replace', { skip }, async () => {
  const regular = path.join(work, 'regular.txt');
  writeFileSync(regular, 'a file, not a folder');
  const gone = path.join(work, 'gone');
  const rows = [
    {
      shot: 'folder-gone',
      folder: gone,
      en: `the folder ${gone} for the output does not exist - create it or choose another output path`,
      ru: `папки ${gone} для выходного файла нет - создайте её или выберите другой выходной путь`,
    },
    {
      shot: 'folder-is-file',
      folder: path.join(regular, 'discs'),
      en: `${path.join(regular, 'discs')}, where the output is to go, is not a folder - choose another output path`,
      ru: `${path.join(regular, 'discs')}, куда должен лечь выходной файл, - не папка - выберите другой выходной путь`,
    },
  ];
  for (const row of rows) {
    const { v, page } = await reviewWithOutputFolder(row.folder);
    const output = path.join(row.folder, 'Velnomar - Road.iso');
    await page.waitForFunction((o) => state.outPath === o, output, { timeout: CHECK_MS });
    assert.equal(await page.textContent('#review-output-path'), `Output file: ${output}`);
    await refusedBeforeBuild(page, { output, ...row });
    assert.deepEqual(await page.evaluate(() => existsAnswers.filter(([, answer]) => answer !== false)), [], 'nothing is there');
    assert.equal(existsSync(gone), false);
    assert.equal(readFileSync(regular, 'utf8'), 'a file, not a folder');
    assert.deepEqual(v.errors, []);
    await v.context.close();
  }
});

// A name of 255 bytes is a name like any other; one of 256 cannot exist: no
// file is "already there" and nothing asks to replace it; the check names the
// cause before Build, and the build itself refuses in the same words.
test('an output name too long: no "already there", no overwrite question, the check says why before Build', { skip }, async () => {
  const folder = path.join(work, 'long names');
  mkdirSync(folder);
  const fits = path.join(folder, `${'n'.repeat(251)}.iso`);
  writeFileSync(fits, 'an earlier image');
  const tooLong = path.join(folder, `${'n'.repeat(252)}.iso`);
  const { server, v, page } = await reviewWithOutputFolder(folder);
  await page.waitForFunction(() => !document.getElementById('build-now')?.disabled, null, { timeout: CHECK_MS });
  const pick = (target) => pickOutputByName(server, page, target);

  await pick(fits);
  assert.equal(await page.locator('.out-exists').count(), 1, 'the 255-byte name is already there');
  assert.equal(await page.locator('.review-problem').count(), 0);
  assert.equal(await page.isDisabled('#build-now'), false);

  await pick(tooLong);
  const refusal = `the output path ${tooLong} cannot be used: the name is too long`;
  // The page asks once for the new path and again once the check it set off
  // has ended: every answer is "not there".
  const longAnswers = await page.evaluate((p) => existsAnswers.filter(([q]) => q === p).map(([, a]) => a), tooLong);
  assert.ok(longAnswers.length > 0);
  assert.deepEqual(longAnswers.filter((a) => a !== false), []);
  assert.equal(await page.locator('.out-exists').count(), 0, 'no "already there" notice');
  assert.doesNotMatch(await page.textContent('#screen'), /already there/);
  assert.deepEqual(await page.locator('.review-problem').allTextContents(), [refusal]);
  assert.equal(await page.isDisabled('#build-now'), true);
  assert.equal(await page.textContent('.build-hint'), 'Resolve the problems above first.');
  await page.screenshot({ path: path.join(shots, 'review-name-too-long-en.png'), fullPage: true });

  // Build is off; the build's own road (as Build would take it) asks nothing
  // either, and the back end refuses in the words the check used.
  await page.evaluate(() => startBuild());
  await page.waitForFunction(() => state.build && !state.build.running, null, { timeout: BUILD_MS });
  assert.deepEqual(await page.evaluate(() => dialogsSeen), [], 'no overwrite question');
  assert.equal(await page.textContent('.build-failed-text'), refusal);
  assert.deepEqual(readdirSync(folder), [path.basename(fits)]);

  await page.evaluate(() => switchUiLang('ru'));
  await page.waitForFunction(() => state.reviewChecked && !state.reviewChecking && /[а-я]/.test(document.querySelector('.review-problem')?.textContent));
  assert.deepEqual(await page.locator('.review-problem').allTextContents(), [`выходной путь ${tooLong} использовать нельзя: имя слишком длинное`]);
  assert.equal(await page.locator('.out-exists').count(), 0);
  assert.deepEqual(v.errors, []);
  await v.context.close();
});


// One of the project's audio files, the project file the page loaded it from,
// the one it then saved it to, and a name picked as the output before the
// project was saved there: each output is refused by the check before Build,
// by the file's name, in English and Russian; nothing asks to replace it, and
// every file keeps its bytes.
test('an audio file or the project file as the output: the check refuses it by name before Build, and nothing asks to replace it', { skip }, async () => {
  const { server, v, page } = await reviewWithOutputFolder(work);
  await page.waitForFunction(() => !document.getElementById('build-now')?.disabled, null, { timeout: CHECK_MS });
  const isProjectFile = (file) => ({
    en: `the output path ${file} is the project file (${file}) - the image would destroy it; choose another output path`,
    ru: `выходной путь ${file} - это файл проекта (${file}) - образ уничтожил бы его; выберите другой выходной путь`,
  });
  const save = async (file) => {
    await post(server, '/dialog-answers', [file]);
    await page.click('#btn-save');
    await page.waitForFunction((p) => state.projectPath === p, file);
  };
  const kept = (file) => {
    const bytes = readFileSync(file);
    const names = readdirSync(path.dirname(file));
    return () => {
      assert.ok(readFileSync(file).equals(bytes), `${file} keeps its bytes`);
      assert.deepEqual(readdirSync(path.dirname(file)), names, 'nothing is left beside it');
    };
  };

  const track = path.join(work, 'two.dsf');
  let unchanged = kept(track);
  await pickOutputByName(server, page, track);
  await refusedBeforeBuild(page, {
    output: track,
    shot: 'audio-file',
    en: `the output path ${track} is the audio file of track 2 in the stereo area (${track}) - the image would destroy it; choose another output path`,
    ru: `выходной путь ${track} - это звуковой файл трека 2 в стереообласти (${track}) - образ уничтожил бы его; выберите другой выходной путь`,
  });
  unchanged();

  unchanged = kept(projectFile);
  await pickOutputByName(server, page, projectFile);
  await refusedBeforeBuild(page, { output: projectFile, shot: 'loaded-from', ...isProjectFile(projectFile) });
  unchanged();

  const saved = path.join(work, 'saved again.json');
  await save(saved);
  unchanged = kept(saved);
  await pickOutputByName(server, page, saved);
  await refusedBeforeBuild(page, { output: saved, shot: 'saved-to', ...isProjectFile(saved) });
  unchanged();

  // A name that is nothing yet passes the check; once the project is saved
  // there, the check asks again and refuses it.
  const later = path.join(work, 'saved later.json');
  await pickOutputByName(server, page, later);
  assert.equal(await page.locator('.review-problem').count(), 0);
  assert.equal(await page.isDisabled('#build-now'), false);
  await save(later);
  unchanged = kept(later);
  await refusedBeforeBuild(page, { output: later, shot: 'saved-later', ...isProjectFile(later) });
  unchanged();
  assert.deepEqual(v.errors, []);
  await v.context.close();
});

// A folder, a FIFO, a socket or a device where the image is to go: nothing
// replaces it whatever is answered, so the check says why before Build, in
// the words the build refuses with; no "already there" notice, no question
// to replace it, and each node stays what it was.
test('an output that is a folder, a FIFO, a socket or a device: the check says so before Build, and nothing asks to replace it', { skip }, async () => {
  const folder = path.join(work, 'no files');
  mkdirSync(folder);
  const inFolder = (name) => path.join(folder, name);
  mkdirSync(inFolder('a folder.iso'));
  writeFileSync(inFolder('a folder.iso/kept.txt'), 'kept');
  execFileSync('mkfifo', [inFolder('fifo.iso')]);
  // Unreferenced: a failed assertion does not leave it holding the run open.
  const socket = createServer();
  await new Promise((resolve) => socket.listen(inFolder('s.iso'), resolve));
  socket.unref();
  const { server, v, page } = await reviewWithOutputFolder(folder);
  await page.waitForFunction(() => !document.getElementById('build-now')?.disabled, null, { timeout: CHECK_MS });
  const rows = [
    { output: inFolder('a folder.iso'), shot: 'folder', en: 'it is a folder', ru: 'это папка' },
    { output: inFolder('fifo.iso'), shot: 'fifo', en: 'it is a pipe', ru: 'это канал (pipe)' },
    { output: inFolder('s.iso'), shot: 'socket', en: 'it is a socket', ru: 'это сокет' },
    { output: '/dev/null', shot: 'device', en: 'it is a device', ru: 'это устройство' },
  ];
  const node = (p) => {
    const st = lstatSync(p);
    return [st.mode, st.ino, st.rdev];
  };
  for (const row of rows) {
    const before = node(row.output);
    await pickOutputByName(server, page, row.output);
    await refusedBeforeBuild(page, {
      output: row.output,
      shot: row.shot,
      en: `the output path ${row.output} cannot be used: ${row.en}`,
      ru: `выходной путь ${row.output} использовать нельзя: ${row.ru}`,
    });
    assert.deepEqual(node(row.output), before, `${row.output} is what it was`);
  }
  assert.equal(readFileSync(inFolder('a folder.iso/kept.txt'), 'utf8'), 'kept');
  assert.deepEqual(readdirSync(folder).sort(), ['a folder.iso', 'fifo.iso', 's.iso']);
  socket.close();
  assert.deepEqual(v.errors, []);
  await v.context.close();
});

// Files that killed builds left in the output folder (build temporaries by
// their names, held by no running build): the back end names them as the
// build starts, the progress block shows the note while the build runs and
// the result card keeps it, in the language shown when it is drawn. The files
// stay where they are.
test('temporaries killed builds left in the output folder: named under the progress and with the result, again in Russian', { skip }, async () => {
  const folder = path.join(work, 'stranded');
  mkdirSync(folder);
  const left = ['Velnomar - Road.4-5-6.build-temp', 'audio.1-2-3.partial'];
  writeFileSync(path.join(folder, left[0]), Buffer.alloc(500_000));
  writeFileSync(path.join(folder, left[1]), Buffer.alloc(2_000_000));
  const { v, page } = await reviewWithOutputFolder(folder);
  await page.waitForFunction(() => !document.getElementById('build-now')?.disabled, null, { timeout: CHECK_MS });
  await page.evaluate(() => {
    window.notesWhileBuilding = [];
    new MutationObserver(() => {
      const note = document.getElementById('bp-note');
      if (note && !note.hidden && building()) notesWhileBuilding.push(note.textContent);
    }).observe(document.getElementById('screen'), { childList: true, subtree: true, characterData: true, attributes: true });
  });
  await page.click('#build-now');
  await page.waitForFunction(() => state.build && !state.build.running, null, { timeout: BUILD_MS });
  const en = `note - 2 files left by an interrupted build take 2.5 MB in ${folder}: ${left.join(', ')}`;
  const ru = `замечание - 2 файла, оставленных прерванной сборкой, занимают 2.5 МБ в ${folder}: ${left.join(', ')}`;
  assert.equal(await page.textContent('.build-done'), 'Disc built; its structure and all the data written to it were checked.');
  assert.equal(await page.textContent('.build-note'), en);
  assert.ok((await page.evaluate(() => notesWhileBuilding)).includes(en), 'the note shows while the build runs');
  await page.screenshot({ path: path.join(shots, 'review-stranded-en.png'), fullPage: true });

  await page.evaluate(() => switchUiLang('ru'));
  await page.waitForFunction(() => /[а-я]/.test(document.querySelector('.build-done')?.textContent));
  assert.equal(await page.textContent('.build-note'), ru);
  await page.screenshot({ path: path.join(shots, 'review-stranded-ru.png'), fullPage: true });
  assert.deepEqual(readdirSync(folder).sort(), [...left, 'Velnomar - Road.iso'].sort());
  assert.deepEqual(v.errors, []);
  await v.context.close();
});

// What the disc says of its multichannel area, read back from the image with
// velnomar-cli disc-doc: N_Channels, and each track's Track_Flags TMF1-TMF4
// as a switch-off mask (1 front pair, 2 surround pair, 4 centre, 8 LFE).
function discTrackFlags(iso) {
  const doc = execFileSync(cli, ['disc-doc', iso], { encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 });
  const count = Number(/N_Channels\s+Uint8 \(2, 5, 6\)\s+\S+\s+(\d+)/.exec(doc)[1]);
  const masks = [];
  for (const m of doc.matchAll(/Track_Flags\[(\d+)\]\s+Track_Flags\s+\S+\s+0x([0-9a-f]{2})/g)) {
    const k = Number(m[1]) - 1;
    if (masks[k] === undefined) masks[k] = (parseInt(m[2], 16) >> 3) & 15;
  }
  return { count, masks };
}

// Each legal channel count and track mask: the name the review gives that
// layout in English and in Russian, and its loudspeakers in the review's
// chip order.
const DISC_LAYOUTS = {
  '6:0': { en: '5.1', ru: '5.1', chips: ['L', 'R', 'C', 'Ls', 'Rs', 'LFE'] },
  '6:8': { en: '5.0', ru: '5.0', chips: ['L', 'R', 'C', 'Ls', 'Rs'] },
  '6:4': { en: '4.1', ru: '4.1', chips: ['L', 'R', 'Ls', 'Rs', 'LFE'] },
  '6:12': { en: 'Quadro 4.0', ru: 'Квадро 4.0', chips: ['L', 'R', 'Ls', 'Rs'] },
  '6:2': { en: '3.1', ru: '3.1', chips: ['L', 'R', 'C', 'LFE'] },
  '6:10': { en: '3.0', ru: '3.0', chips: ['L', 'R', 'C'] },
  '5:0': { en: '5.0', ru: '5.0', chips: ['L', 'R', 'C', 'Ls', 'Rs'] },
  '5:4': { en: 'Quadro 4.0', ru: 'Квадро 4.0', chips: ['L', 'R', 'Ls', 'Rs'] },
  '5:2': { en: '3.0', ru: '3.0', chips: ['L', 'R', 'C'] },
};

// The loudspeaker each file channel is heard on from the disc: the channel
// map the saved project gives the track (the build lays a map down as it
// stands) and the positions the disc's track flags switch off (null there).
function heardOn(map, count, mask) {
  const names = count === 6 ? ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'] : ['L', 'R', 'C', 'Ls', 'Rs'];
  const off = [];
  if (mask & 2) off.push(...(count === 6 ? [5, 6] : [4, 5]));
  if (mask & 4) off.push(3);
  if (mask & 8) off.push(4);
  return map.map((p) => (off.includes(p) ? null : names[p - 1]));
}

const CHANNEL_LINES = {
  en: {
    byHand: (file, layout) => `Layout set by hand: ${file} - ${layout}`,
    fromNames: (file, layout) => `Layout from the names in the file: ${file} - ${layout}`,
    fromSound: (file, layout) => `Layout from the sound: ${file} - ${layout}`,
    fromMap: (file, layout) => `Layout from the project's channel map: ${file} - ${layout}`,
    differs: (file, channels, layout) =>
      `${file}: the disc would not get the channels the Audio step shows - ${channels}; the disc would be ${layout}. Choose the channels again on the Audio step.`,
    channel: (n, shown, heard) =>
      heard ? `channel ${n} is shown on ${shown}, the disc puts it on ${heard}` : `channel ${n} is shown on ${shown}, the disc puts it on no loudspeaker`,
  },
  ru: {
    byHand: (file, layout) => `Раскладка задана руками: ${file} - ${layout}`,
    fromNames: (file, layout) => `Раскладка по подписям в файле: ${file} - ${layout}`,
    fromSound: (file, layout) => `Раскладка по звучанию: ${file} - ${layout}`,
    fromMap: (file, layout) => `Раскладка по карте каналов проекта: ${file} - ${layout}`,
    differs: (file, channels, layout) =>
      `${file}: на диске каналы окажутся не так, как показывает шаг «Аудио» - ${channels}; на диске будет ${layout}. Выберите каналы на шаге «Аудио» ещё раз.`,
    channel: (n, shown, heard) =>
      heard ? `канал ${n} показан на ${shown}, на диске он попадёт на ${heard}` : `канал ${n} показан на ${shown}, на диске он не попадёт ни на один громкоговоритель`,
  },
};

// The review's channel lines as the screen shows them.
const reviewChannelLines = (page) =>
  page.evaluate(() => {
    const box = document.querySelector('.review-summary .channel-summary');
    const line = box.querySelector('.channel-summary-line');
    return {
      name: line ? line.querySelector('.layout-name').textContent : null,
      chips: line ? [...line.querySelectorAll('.chip')].map((c) => c.textContent) : [],
      files: [...box.querySelectorAll('.channel-summary-file')].map((n) => n.textContent),
      byHand: [...box.querySelectorAll('.layout-source')].map((n) => n.textContent),
      problems: [...document.querySelectorAll('.review-problem')].map((n) => n.textContent),
      build: !document.getElementById('build-now').disabled,
    };
  });

// The lines the review owes the disc: each track's layout as the disc read
// back has it, with where it came from for every file whose sounding channels
// the disc hears where the Audio step shows them ("set by hand" where the
// person placed them, else the file's names, which the opened project's map
// and the measurement's proposal follow in these projects), and a problem for
// each file whose sounding channels the disc puts elsewhere.
function linesOwed(disc, saved, screen, titles, lang) {
  const area = saved.areas[0];
  const layouts = disc.masks.map((mask) => DISC_LAYOUTS[`${disc.count}:${mask}`]);
  const names = layouts.map((l) => l[lang]);
  const owed = { name: null, chips: [], files: [], byHand: [], problems: [], build: true };
  if (names.every((n) => n === names[0])) {
    owed.name = names[0];
    owed.chips = layouts[0].chips;
  } else {
    owed.files = names.map((n, k) => `${k + 1}. ${titles[k]} - ${n}`);
  }
  const texts = CHANNEL_LINES[lang];
  area.audio.tracks.forEach(({ dffPath }, k) => {
    const file = path.basename(dffPath);
    const heard = heardOn(area.tracks[k].channelMap, disc.count, disc.masks[k]);
    const { roles, sounding, byPerson, chosen } = screen[dffPath];
    const off = sounding.filter((i) => heard[i] !== roles[i]);
    if (off.length) {
      owed.problems.push(texts.differs(file, off.map((i) => texts.channel(i + 1, roles[i], heard[i])).join('; '), names[k]));
      owed.build = false;
    } else {
      owed.byHand.push((byPerson && chosen ? texts.byHand : texts.fromNames)(file, names[k]));
    }
  });
  return owed;
}

// Projects of two tracks, each with the channel editor's own control moved as
// a person moves it: the fault's six-channel file named MLFT MRGT C LFE LS RS
// whose LFE is silent and whose centre holds only a 50 Hz tone, channel 3
// moved onto the LFE (a placement the project cannot carry); and a five-channel
// file moved from 5.0 to 4.1 beside a 5.1 file, with no map of the person's
// in the project (layouts that differ by track, one set by hand).
const CHANNEL_ROWS = [
  {
    name: 'quiet-bass',
    files: [
      ['01 Opening.dff', 6, 'music,music,music,sine:40,music,music'],
      ['04 Quiet Bass.dff', 6, 'music,music,sine:50,silence,music,music'],
    ],
    titles: ['Opening', 'Quiet Bass'],
    keepMaps: true,
    moves: [[1, 3, 'LFE']],
  },
  {
    name: 'five-to-four-one',
    files: [
      ['01 Six.dsf', 6, 'music,music,music,sine:40,music,music'],
      ['02 Five.dsf', 5, 'music,music,music,music,music'],
    ],
    titles: ['Six', 'Five'],
    keepMaps: false,
    moves: [[1, 3, 'LFE']],
  },
];

test('the review names each track\'s layout and where its channels go as the disc read back has them, in both languages', { skip }, async () => {
  const server = await serveDesktop(work, { language: 'en', outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, [], servers);
  const own = await openPage(browser, server);
  const { page } = own;
  for (const row of CHANNEL_ROWS) {
    const dir = path.join(work, row.name);
    mkdirSync(dir);
    const files = row.files.map(([name, channels, signals]) => {
      const file = path.join(dir, name);
      execFileSync(devtool, ['dsd-gen', '--channels', String(channels), '--seconds', '1', '--seed', '5', '--channel-signals', signals, file]);
      return file;
    });
    const projectPath = path.join(dir, 'project.json');
    const written = writeProjectFile(projectPath, { areas: [{ kind: 'multichannel', files, titles: [row.titles] }], master: [{ albumTitle: row.name, albumArtist: 'Velnomar' }] });
    if (!row.keepMaps) {
      for (const t of written.areas[0].tracks) t.channelMap = null;
      writeFileSync(projectPath, JSON.stringify(written));
    }
    await page.evaluate(() => switchUiLang('en'));
    await loadProject(own, projectPath);
    await page.evaluate(() => {
      state.maxScreen = 5;
      return goToScreen(2);
    });
    await page.waitForFunction((n) => Object.keys(state.ch.plans).length === n && !state.ch.pending, files.length, { timeout: CHECK_MS });
    for (const [k, channel, role] of row.moves) {
      await page.selectOption(`.ch-file-block[data-path="${files[k]}"] select[data-row="${channel}"]`, role);
      // A choice is taken once the back end has said what count it gives.
      await page.waitForFunction(() => channelAnswersIn());
    }

    // The project as Save writes it, and the disc the console program builds from it.
    const saved = path.join(dir, 'saved.json');
    await page.evaluate((p) => invoke('save_project', { project: projectForBuild(), path: p, overwrite: true, lang: 'en' }), saved);
    const iso = path.join(dir, 'saved.iso');
    execFileSync(cli, ['author', saved, iso], { stdio: ['ignore', 'ignore', 'pipe'] });
    const disc = discTrackFlags(iso);
    const project = JSON.parse(readFileSync(saved, 'utf8'));

    // What the Audio step shows of each file: its roles, its sounding channels, who set them.
    const screen = await page.evaluate(
      (paths) =>
        Object.fromEntries(
          paths.map((p) => [p, { roles: rolesShownFor(p), sounding: R.soundingChannels(markedRowsOf(state.project.areas[0], p)), byPerson: !!state.ch.byPerson[p], chosen: !!state.ch.chosen[p] }])
        ),
      files
    );
    for (const [k, channel, role] of row.moves) assert.equal(screen[files[k]].roles[channel - 1], role, `${row.name}: the Audio step shows the move`);

    // The check that entering the step starts answers first: a language
    // switched while it runs would start no check of its own.
    const entered = await page.evaluate(() => state.reviewCheckSeq);
    await page.evaluate(() => goToScreen(5));
    await page.waitForFunction((n) => state.reviewCheckSeq > n && state.reviewChecked && !state.reviewChecking, entered, { timeout: CHECK_MS });
    for (const lang of ['en', 'ru']) {
      // A new language runs the check again; its lines are those of that check.
      const seq = await page.evaluate((l) => {
        const before = state.reviewCheckSeq;
        switchUiLang(l);
        return before;
      }, lang);
      await page.waitForFunction((n) => state.reviewCheckSeq > n && state.reviewChecked && !state.reviewChecking && validateTimer === null, seq, {
        timeout: CHECK_MS,
      });
      assert.deepEqual(await reviewChannelLines(page), linesOwed(disc, project, screen, row.titles, lang), `${row.name} ${lang}`);
      await page.screenshot({ path: path.join(shots, `review-channel-lines-${row.name}-${lang}.png`), fullPage: true });
    }
  }
  assert.deepEqual(own.errors, []);
  await own.context.close();
});

// ---------------------------------------------------------------------------
// Build builds only what the last check saw.
//
// A six-channel file (the kit's names MLFT MRGT C LFE LS RS) whose project
// sends its first two channels to R and L. After a clear check the file
// changes on disk while the window stays open; Build, pressed without
// checking again, asks what the check asked, starts no run, and the review
// names the file and shows the build's channel warnings, the same lines
// velnomar-cli author prints for that project now.

const TONE_ON_LFE = 'music,music,music,sine:50,music,music';
const TONE_ON_CENTRE = 'music,music,sine:50,music,music,music';
const SWAPPED = [2, 1, 3, 4, 5, 6];

// A file beside `file` for what takes its place.
const nextTo = (file) => file.replace(/\.dff$/, '-next.dff');

function dsdFile(file, channels, signals) {
  execFileSync(devtool, ['dsd-gen', '--channels', String(channels), '--seconds', '1', '--seed', '5', '--channel-signals', signals, file]);
  return file;
}

// A project of that one file with the swapped map, written where the
// console can read it too; its album title names the output.
function swappedProject(name, signals) {
  const file = dsdFile(path.join(work, `${name}.dff`), 6, signals);
  const project = path.join(work, `${name}.json`);
  const written = writeProjectFile(project, { areas: [{ kind: 'multichannel', files: [file], titles: [['One']] }], master: [{ albumTitle: name, albumArtist: 'Velnomar' }] });
  written.areas[0].tracks[0].channelMap = SWAPPED;
  writeFileSync(project, JSON.stringify(written, null, 2));
  return { file, project, output: path.join(out, `Velnomar - ${name}.iso`) };
}

// The lines velnomar-cli author prints about the channels of the project as
// its files are now.
function consoleWarnings(project, lang) {
  const r = spawnSync(cli, ['--lang', lang, 'author', project], { encoding: 'utf8' });
  return r.stderr.split('\n').filter((l) => l.startsWith(lang === 'ru' ? 'внимание - ' : 'warning - '));
}

// The review once a check later than `afterSeq` has answered, or (unless
// `checkOnly`) once a build has ended: the change notice, the problem lines,
// the channel warnings, whether Build is on and whether a build ended.
const reviewSeen = async (page, afterSeq, checkOnly = false) =>
  (
    await page.waitForFunction(
      ([n, only]) =>
        (state.reviewCheckSeq > n && state.reviewChecked && !state.reviewChecking && !state.ch.pending) || (!only && state.build && !state.build.running)
          ? {
              built: Boolean(state.build && state.build.ok),
              changed: document.querySelector('.review-changed')?.textContent ?? null,
              problems: Array.from(document.querySelectorAll('.review-problem'), (x) => x.textContent),
              warnings: Array.from(document.querySelectorAll('.review-warning'), (x) => x.textContent),
              build: !document.getElementById('build-now').disabled,
            }
          : null,
      [afterSeq, checkOnly],
      { timeout: CHECK_MS }
    )
  ).jsonValue();

// Waits until the change time a file written now gets differs from `file`'s:
// it moves in clock ticks, and a rewrite within the tick of the check's look
// would keep it.
function pastTheChangeTimeOf(file) {
  const probe = path.join(work, 'change-time-probe');
  const was = statSync(file, { bigint: true }).ctimeNs;
  for (let i = 0; i < 100000; i++) {
    writeFileSync(probe, 't');
    if (statSync(probe, { bigint: true }).ctimeNs !== was) return;
  }
  assert.fail('the change time never moved');
}

// A picture of the window with `selector` in the middle, clear of the page's bars.
async function shotOf(page, selector, name) {
  await page.evaluate((sel) => document.querySelector(sel).scrollIntoView({ block: 'center' }), selector);
  await page.screenshot({ path: path.join(shots, name) });
}

// Opens the project in a page of its own in `lang`; the page and what the
// check of the Review step shows.
async function openedReview(server, p, lang) {
  const own = await openPage(browser, server);
  const { page } = own;
  await page.evaluate((l) => switchUiLang(l), lang);
  await loadProject(own, p.project);
  const seq = await page.evaluate(() => state.reviewCheckSeq);
  await page.evaluate(() => {
    state.maxScreen = 5;
    return goToScreen(5);
  });
  return { own, seen: await reviewSeen(page, seq) };
}

// The same, once the check is clear.
async function clearReview(server, p, lang) {
  const { own, seen } = await openedReview(server, p, lang);
  assert.deepEqual([seen.changed, seen.problems, seen.build], [null, [], true], `${path.basename(p.file)}: a clear check first`);
  return own;
}

const serveForBuilds = () =>
  serveDesktop(work, { language: 'en', outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }, ['--log'], servers);

const changedNotice = {
  en: (file) => `The build did not start: ${file} changed on disk after the last check. The check ran again - what it says below is about the files as they are now.`,
  ru: (file) => `Сборка не начата: после последней проверки на диске изменилось: ${file}. Проверка выполнена заново - ниже сказано о файлах, какие они сейчас.`,
};
// A run that started and ended without a disc.
const changedDuringRun = {
  en: (file) => `The build did not finish: ${file} changed on disk after the last check, and no disc was written. The check ran again - what it says below is about the files as they are now.`,
  ru: (file) => `Сборка не завершена: после последней проверки на диске изменилось: ${file}, и диск не записан. Проверка выполнена заново - ниже сказано о файлах, какие они сейчас.`,
};
// What placed a file's channels, as the sentences about a file changed on
// disk since name it: a person's choice on the Audio step, the project's map,
// the file's names, its sound (the same judgement as the summary's layout line).
const PLACED_BY = {
  en: {
    hand: 'its channels were chosen on the Audio step',
    map: "its channels were placed by the project's channel map",
    names: 'its channels were placed by the names in the file',
    sound: 'its channels were placed by their sound',
  },
  ru: {
    hand: 'на шаге «Аудио» для него выбрали каналы',
    map: 'его каналы расставила карта каналов проекта',
    names: 'его каналы расставили по подписям в файле',
    sound: 'его каналы расставили по звучанию',
  },
};
// A placement made for a file whose channels `list` no longer measure as
// before, placed `by` (the project's map of swappedProject unless told).
const placedBefore = {
  en: (file, by = 'map', list = '3, 4') =>
    `The file ${file} changed on disk after ${PLACED_BY.en[by]}, and channels ${list} no longer measure as before: that placement was made for the file that was there before. On the Audio step, keep the placement shown or choose the channels again.`,
  ru: (file, by = 'map', list = '3, 4') =>
    `Файл ${file} изменился на диске после того, как ${PLACED_BY.ru[by]}, и каналы ${list} теперь измеряются иначе: эта расстановка сделана для прежнего файла. На шаге «Аудио» оставьте показанную расстановку или выберите каналы ещё раз.`,
};
const mapLongerThanFile = {
  en: () => 'Track 1 in the multichannel area: the channel placement names 6 channels, but this file has 5. Say where each of the 5 channels goes.',
  ru: () => 'Трек 1 в мультиканальной области: в расстановке каналов 6 каналов, а в файле их 5. Укажите, куда идёт каждый из 5 каналов.',
};
const placementNoLongerApplies = {
  en: (file) =>
    `The file ${file} changed on disk after ${PLACED_BY.en.map}, and that placement no longer applies to it: the file now has 5 channels. Choose its channels on the Audio step.`,
  ru: (file) =>
    `Файл ${file} изменился на диске после того, как ${PLACED_BY.ru.map}, и эта расстановка к нему больше не подходит: теперь в файле 5 каналов. Выберите его каналы на шаге «Аудио».`,
};

// How the file changes after the clear check: replaced by a re-export of the
// same names and size with the tone moved to the centre; rewritten in place
// by cp -p (size, modification time and inode kept); replaced by a file of
// five channels.
const changes = [
  {
    name: 'replaced',
    change(file) {
      const next = dsdFile(nextTo(file), 6, TONE_ON_CENTRE);
      assert.equal(statSync(next).size, statSync(file).size);
      renameSync(next, file);
    },
    problems: [placedBefore],
    warned: 2,
  },
  {
    name: 'cp-p',
    change(file) {
      const next = dsdFile(nextTo(file), 6, TONE_ON_CENTRE);
      execFileSync('touch', ['-r', file, next]);
      const was = statSync(file, { bigint: true });
      pastTheChangeTimeOf(file);
      execFileSync('cp', ['-p', next, file]);
      const now = statSync(file, { bigint: true });
      assert.deepEqual([now.size, now.mtimeNs, now.ino], [was.size, was.mtimeNs, was.ino], 'cp -p keeps size, time and inode');
    },
    problems: [placedBefore],
    warned: 2,
  },
  {
    name: 'five',
    change(file) {
      renameSync(dsdFile(nextTo(file), 5, 'music,music,sine:50,music,music'), file);
    },
    // The project's map of six now names a channel too many: the build's own
    // refusal of it comes first, then why the choice behind it no longer holds.
    problems: [mapLongerThanFile, placementNoLongerApplies],
    warned: 0,
  },
];

test('a file changed on disk after a clear check: Build starts no run, and the review names the file and shows the build\'s warnings', { skip }, async () => {
  const server = await serveForBuilds();
  for (const c of changes) {
    for (const lang of ['en', 'ru']) {
      const p = swappedProject(`changed-${c.name}-${lang}`, TONE_ON_LFE);
      const own = await clearReview(server, p, lang);
      const { page } = own;
      const authors = calls(server, 'author');
      c.change(p.file);
      const seq = await page.evaluate(() => state.reviewCheckSeq);
      await page.click('#build-now');
      const seen = await reviewSeen(page, seq);
      const name = path.basename(p.file);
      assert.equal(calls(server, 'author'), authors, `${c.name} ${lang}: no run started`);
      assert.equal(seen.changed, changedNotice[lang](name), `${c.name} ${lang}`);
      assert.deepEqual(seen.problems, c.problems.map((problem) => problem[lang](name)), `${c.name} ${lang}`);
      const printed = consoleWarnings(p.project, lang);
      assert.equal(printed.length, c.warned, `${c.name}: ${printed}`);
      assert.deepEqual(seen.warnings, printed, `${c.name} ${lang}: the warnings author prints`);
      assert.equal(seen.build, false, `${c.name} ${lang}`);
      assert.equal(existsSync(p.output), false);
      await shotOf(page, '.review-changed', `build-refused-changed-${c.name}-${lang}.png`);
      await shotOf(page, '.review-problems', `build-refused-changed-${c.name}-${lang}-problems.png`);
      assert.deepEqual(own.errors, []);
      await own.context.close();
    }
  }
});

// A file replaced after the click, before the run starts (between the page's
// last look and the back end's): the run itself holds the files to the
// stamps the page looked at, refuses by name, and the review names the file.
test('a file replaced between the click and the start of the run: the run refuses it by name and builds nothing', { skip }, async () => {
  const server = await serveForBuilds();
  const p = swappedProject('raced', TONE_ON_LFE);
  const own = await clearReview(server, p, 'en');
  const { page } = own;
  await page.exposeFunction('replaceTheFile', () => renameSync(dsdFile(nextTo(p.file), 6, TONE_ON_CENTRE), p.file));
  await page.evaluate(() => {
    const plain = window.invoke;
    window.invoke = async (cmd, args) => {
      if (cmd === 'author') await replaceTheFile();
      return plain(cmd, args);
    };
  });
  const authors = calls(server, 'author');
  const seq = await page.evaluate(() => state.reviewCheckSeq);
  await page.click('#build-now');
  const seen = await reviewSeen(page, seq);
  assert.equal(calls(server, 'author'), authors + 1);
  assert.equal(seen.built, false, 'nothing was built');
  await page.waitForFunction(() => state.reviewChecked && !state.reviewChecking && !state.ch.pending && document.querySelector('.review-changed'), null, { timeout: CHECK_MS });
  Object.assign(seen, await reviewSeen(page, seq));
  assert.equal(
    await page.textContent('.build-failed-text'),
    `the audio file ${p.file} changed on disk after the last check - nothing was built; look at the check of the file as it is now before you build`
  );
  assert.equal(seen.changed, changedDuringRun.en('raced.dff'));
  assert.deepEqual(seen.problems, [placedBefore.en('raced.dff')]);
  assert.deepEqual(seen.warnings, consoleWarnings(p.project, 'en'));
  assert.equal(existsSync(p.output), false);
  await shotOf(page, '.build-result', 'build-refused-raced-en.png');
  assert.deepEqual(own.errors, []);
  await own.context.close();
});

// Nothing changed: Build builds, and the finished card lists the build's
// channel warnings as the console prints them, in the language shown.
test('a clean Build of a project the build warns about: the disc, and its warnings as the console prints them', { skip }, async () => {
  const server = await serveForBuilds();
  const p = swappedProject('warned', TONE_ON_CENTRE);
  const { own, seen: before } = await openedReview(server, p, 'en');
  const { page } = own;
  const printed = { en: consoleWarnings(p.project, 'en'), ru: consoleWarnings(p.project, 'ru') };
  assert.equal(printed.en.length, 2, printed.en.join('\n'));
  assert.deepEqual([before.problems, before.warnings, before.build], [[], printed.en, true]);
  await page.click('#build-now');
  await page.waitForFunction(() => state.build && !state.build.running, null, { timeout: BUILD_MS });
  assert.equal(await page.textContent('.build-done'), 'Disc built; its structure and all the data written to it were checked.');
  assert.ok(existsSync(p.output));
  for (const lang of ['en', 'ru']) {
    const seq = await page.evaluate(() => state.reviewCheckSeq);
    if (lang === 'ru') {
      await page.evaluate(() => switchUiLang('ru'));
      await reviewSeen(page, seq);
    }
    const card = await page.$$eval('.build-result .build-warning', (n) => n.map((x) => x.textContent));
    assert.deepEqual(card, printed[lang], lang);
    await shotOf(page, '.build-result', `build-done-warnings-${lang}.png`);
  }
  assert.deepEqual(own.errors, []);
  await own.context.close();
});

// ---------------------------------------------------------------------------
// A file whose stamp moved but whose sound did not keeps its placement.
//
// A project project-from-folder wrote (its maps are the project's own, held
// as a person's choice) is checked clear and built through the page. The
// file is then touched, its mode changed, or given a second name: its stamp
// moves, its measurement does not, so the choice stands, the check is clear
// and Build builds the same disc. Rewritten with its low tone on another
// channel, the file is named, and the check after it measures as before
// again says nothing more.

// The project project-from-folder writes for one six-channel file of
// `signals` (the kit's names MLFT MRGT C LFE LS RS) in a folder of its own.
function folderProject(name, signals, seconds = 1) {
  const folder = path.join(work, name);
  mkdirSync(folder);
  const file = path.join(folder, `${name}.dff`);
  execFileSync(devtool, ['dsd-gen', '--channels', '6', '--seconds', String(seconds), '--seed', '5', '--channel-signals', signals, file]);
  const project = path.join(work, `${name}.json`);
  execFileSync(cli, ['project-from-folder', folder, project, '--album-title', name]);
  return { file, project };
}

// Build pressed on the page until its run ends; answers the disc's digest
// and moves the disc away, so that the next Build asks nothing about it.
async function buildThroughPage(page, label) {
  await page.evaluate(() => {
    window.buildBefore = state.build;
  });
  await page.click('#build-now');
  await page.waitForFunction(() => state.build && state.build !== buildBefore && !state.build.running, null, { timeout: BUILD_MS });
  const built = await page.evaluate(() => ({ ok: state.build.ok, path: state.build.path, said: document.querySelector('.build-failed-text')?.textContent ?? null }));
  assert.equal(built.ok, true, `${label}: ${built.said}`);
  const digest = sha256(built.path);
  rmSync(built.path);
  return digest;
}

// Check again pressed; what the check shows once it has answered.
async function checkAgain(page) {
  const seq = await page.evaluate(() => state.reviewCheckSeq);
  await page.click('#review-recheck');
  return reviewSeen(page, seq, true);
}

const stampOf = (page, file) => page.evaluate((f) => invoke('file_stamp', { path: f }), file);

test('a file whose sound did not change keeps its placement: touched, its mode changed or given a second name after a clear check, the check is clear and Build builds the same disc; a changed sound is named until it measures as before', { skip }, async () => {
  const server = await serveForBuilds();
  const p = folderProject('kept', TONE_ON_LFE);
  const own = await clearReview(server, p, 'en');
  const { page } = own;
  const disc = await buildThroughPage(page, 'before any change');
  const clear = [null, [], true];

  // Touched: Build pressed at once starts no run and checks again, and that
  // check is clear, so Build builds.
  pastTheChangeTimeOf(p.file);
  let stamp = await stampOf(page, p.file);
  execFileSync('touch', [p.file]);
  assert.notEqual(await stampOf(page, p.file), stamp, 'touch: the stamp moved');
  const authors = calls(server, 'author');
  const seq = await page.evaluate(() => state.reviewCheckSeq);
  await page.click('#build-now');
  const seen = await reviewSeen(page, seq, true);
  assert.equal(calls(server, 'author'), authors, 'touch: Build started no run');
  assert.deepEqual([seen.changed, seen.problems, seen.build], [changedNotice.en('kept.dff'), [], true], 'touch');
  assert.equal(await buildThroughPage(page, 'touch'), disc, 'touch: the same disc');

  // A new mode, a second name: Check again is clear, and Build builds the same disc.
  const stampOnly = [
    ['chmod', (file) => chmodSync(file, 0o600)],
    ['a second name', (file) => linkSync(file, `${file}.link`)],
  ];
  // The Audio step's table, opened before, stays open: nothing changed for it.
  const sel = `.ch-file-block[data-path="${p.file}"]`;
  const toStep = async (n) => {
    const seq = await page.evaluate(() => state.reviewCheckSeq);
    await page.evaluate((k) => goToScreen(k), n);
    if (n === 5) await reviewSeen(page, seq, true);
  };
  await toStep(2);
  await page.click(`${sel} .ch-change`);
  await toStep(5);
  for (const [how, change] of stampOnly) {
    pastTheChangeTimeOf(p.file);
    stamp = await stampOf(page, p.file);
    change(p.file);
    assert.notEqual(await stampOf(page, p.file), stamp, `${how}: the stamp moved`);
    const again = await checkAgain(page);
    assert.deepEqual([again.changed, again.problems, again.build], clear, how);
    await toStep(2);
    assert.equal(await page.locator(`${sel} select`).count(), 6, `${how}: the table is still open`);
    await toStep(5);
    assert.equal(await buildThroughPage(page, how), disc, `${how}: the same disc`);
  }

  // Rewritten with the low tone on the centre: the placement the file's
  // names made was made for another sound, which the review names, in both
  // languages, Build off.
  const rewrite = (signals) => renameSync(dsdFile(nextTo(p.file), 6, signals), p.file);
  rewrite(TONE_ON_CENTRE);
  const moved = await checkAgain(page);
  assert.deepEqual([moved.problems, moved.build], [[placedBefore.en('kept.dff', 'names')], false], 'the tone moved');
  const ruSeq = await page.evaluate(() => {
    const n = state.reviewCheckSeq;
    switchUiLang('ru');
    return n;
  });
  assert.deepEqual((await reviewSeen(page, ruSeq, true)).problems, [placedBefore.ru('kept.dff', 'names')], 'the tone moved (ru)');
  await shotOf(page, '.review-problems', 'sound-changed-after-choice-ru.png');
  await page.evaluate(() => switchUiLang('en'));

  // The file as it was: the next check says nothing more, and the disc is the same.
  rewrite(TONE_ON_LFE);
  const back = await checkAgain(page);
  assert.deepEqual([back.changed, back.problems, back.build], clear, 'the file as it was');
  assert.equal(await buildThroughPage(page, 'the file as it was'), disc, 'the file as it was: the same disc');

  // Moved again: the Audio step says so above the table, and keeping the
  // placement shown there ends it.
  rewrite(TONE_ON_CENTRE);
  assert.deepEqual((await checkAgain(page)).build, false, 'moved again');
  await toStep(2);
  assert.equal(
    await page.textContent(`${sel} .ch-stale`),
    'The file changed on disk after its channels were placed by the names in the file, and channels 3, 4 no longer measure as before. Keep the placement shown, or choose the channels again. Place the channels as shown'
  );
  await shotOf(page, `${sel} .ch-stale`, 'sound-changed-audio-step-en.png');
  await page.click(`${sel} .ch-keep-stale`);
  await page.waitForFunction(() => channelAnswersIn());
  const keptSeq = await page.evaluate(() => {
    const n = state.reviewCheckSeq;
    goToScreen(5);
    return n;
  });
  const kept = await reviewSeen(page, keptSeq, true);
  assert.deepEqual(kept.problems.filter((l) => l.startsWith('The file kept.dff changed on disk')), [], 'kept: the choice is the person\'s for the file now there');
  assert.equal(await page.locator(`.ch-stale`).count(), 0);
  // Rewritten once more: the placement is now the one the person chose.
  rewrite(TONE_ON_LFE);
  const again = await checkAgain(page);
  assert.deepEqual(again.problems.filter((l) => l.startsWith('The file kept.dff changed on disk')), [placedBefore.en('kept.dff', 'hand')], 'chosen, then rewritten');
  assert.deepEqual(own.errors, []);
  await own.context.close();
});

// `change` made to `file` once Check again has looked at the files, while
// the back end validates: that check saw the file before and is clear; Build
// then notices the new stamp, starts no run and checks again. What that check
// shows.
async function changedDuringTheCheck(page, server, file, change) {
  pastTheChangeTimeOf(file);
  await page.exposeFunction('changeTheFile', () => change(file));
  await page.evaluate(() => {
    const plain = window.invoke;
    window.invoke = async (cmd, args) => {
      if (cmd === 'validate_project' && !window.changedOnce) {
        window.changedOnce = true;
        await changeTheFile();
      }
      return plain(cmd, args);
    };
  });
  const during = await checkAgain(page);
  assert.deepEqual([during.problems, during.build], [[], true], 'the check itself saw the file before it changed');
  const authors = calls(server, 'author');
  const seq = await page.evaluate(() => state.reviewCheckSeq);
  await page.click('#build-now');
  const seen = await reviewSeen(page, seq, true);
  assert.equal(calls(server, 'author'), authors, 'Build started no run on the stale look');
  return seen;
}

// A file whose channels measure alike though its sound is not the same:
// the project's map [2, 1, 3, 4, 5, 6] puts right a file whose first two
// channels (two full-band tones) came in the wrong order. After a clear check
// the source is exported again with the same names and size and the two in
// the right order: the measurement is the same, yet the bytes it read are
// not, so the review names the file until the person keeps the placement or
// chooses. A touch, the same bytes written anew (a new inode), and the same
// bytes written anew while the check runs say nothing and build the same disc.
const TRADED = {
  first: 'sine:500,sine:300,sine:700,sine:40,sine:900,sine:1100',
  again: 'sine:300,sine:500,sine:700,sine:40,sine:900,sine:1100',
};
const measuresAlike = {
  en: (file, by = 'map') =>
    `The file ${file} changed on disk after ${PLACED_BY.en[by]}; its channels measure as before, but measuring cannot tell two channels that traded places, and that placement was made for the file that was there before. On the Audio step, keep the placement shown or choose the channels again.`,
  ru: (file, by = 'map') =>
    `Файл ${file} изменился на диске после того, как ${PLACED_BY.ru[by]}; его каналы измеряются как прежде, но измерение не отличит каналы, поменявшиеся местами, а эта расстановка сделана для прежнего файла. На шаге «Аудио» оставьте показанную расстановку или выберите каналы ещё раз.`,
};

test('a file exported again with two full-band channels traded is named though it measures as before, in both languages, until the person keeps the placement or chooses; a touch and the same bytes written anew, even during the check, build the same disc', { skip }, async () => {
  const server = await serveForBuilds();
  const p = swappedProject('traded', TRADED.first);
  const own = await clearReview(server, p, 'en');
  const { page } = own;
  const name = path.basename(p.file);
  const disc = await buildThroughPage(page, 'before any change');
  const clear = [null, [], true];
  const sameBytesAnew = (file) => {
    copyFileSync(file, nextTo(file));
    renameSync(nextTo(file), file);
  };

  const stampOnly = [
    ['touch', (file) => execFileSync('touch', [file])],
    ['the same bytes written anew', sameBytesAnew],
  ];
  for (const [how, change] of stampOnly) {
    pastTheChangeTimeOf(p.file);
    const stamp = await stampOf(page, p.file);
    change(p.file);
    assert.notEqual(await stampOf(page, p.file), stamp, `${how}: the stamp moved`);
    const again = await checkAgain(page);
    assert.deepEqual([again.changed, again.problems, again.build], clear, how);
    assert.equal(await buildThroughPage(page, how), disc, `${how}: the same disc`);
  }

  // The same bytes written anew once the check has looked at the files,
  // while the back end validates: Build notices the new stamp, checks again,
  // and that check is clear.
  const seen = await changedDuringTheCheck(page, server, p.file, sameBytesAnew);
  assert.deepEqual([seen.changed, seen.problems, seen.build], [changedNotice.en(name), [], true], 'written anew during the check');
  assert.equal(await buildThroughPage(page, 'written anew during the check'), disc, 'written anew during the check: the same disc');

  // Exported again with the two tones in the right order: the same names,
  // size and measurement, other bytes.
  const rowsBefore = await page.evaluate((f) => state.ch.plans[f].rows, p.file);
  const exported = (signals) => {
    const next = dsdFile(nextTo(p.file), 6, signals);
    assert.equal(statSync(next).size, statSync(p.file).size);
    renameSync(next, p.file);
  };
  exported(TRADED.again);
  const traded = await checkAgain(page);
  assert.deepEqual(await page.evaluate((f) => state.ch.plans[f].rows, p.file), rowsBefore, 'the channels measure as before');
  assert.deepEqual([traded.problems, traded.build], [[measuresAlike.en(name)], false], 'traded');
  const ruSeq = await page.evaluate(() => {
    const n = state.reviewCheckSeq;
    switchUiLang('ru');
    return n;
  });
  const ru = await reviewSeen(page, ruSeq, true);
  assert.deepEqual([ru.problems, ru.build], [[measuresAlike.ru(name)], false], 'traded (ru)');
  await shotOf(page, '.review-problems', 'sound-alike-after-choice-ru.png');
  await page.evaluate(() => switchUiLang('en'));

  // The Audio step says so above the table; keeping the placement shown ends it.
  const sel = `.ch-file-block[data-path="${p.file}"]`;
  const toReview = async () => {
    const n = await page.evaluate(() => {
      const k = state.reviewCheckSeq;
      goToScreen(5);
      return k;
    });
    return reviewSeen(page, n, true);
  };
  await page.evaluate(() => goToScreen(2));
  assert.equal(
    await page.textContent(`${sel} .ch-stale`),
    "The file changed on disk after its channels were placed by the project's channel map; its channels measure as before, but measuring cannot tell two channels that traded places. Keep the placement shown, or choose the channels again. Place the channels as shown"
  );
  await shotOf(page, `${sel} .ch-stale`, 'sound-alike-audio-step-en.png');
  await page.click(`${sel} .ch-keep-stale`);
  await page.waitForFunction(() => channelAnswersIn());
  const kept = await toReview();
  assert.deepEqual([kept.problems, kept.build], [[], true], 'kept');
  assert.deepEqual(await page.evaluate(() => state.project.areas[0].tracks[0].channelMap), SWAPPED, 'kept');

  // The first export back: named again, now as placed by the person's
  // choice (keeping the placement shown was one), and choosing the channels
  // ends it.
  exported(TRADED.first);
  assert.deepEqual((await checkAgain(page)).problems, [measuresAlike.en(name, 'hand')], 'the first export back');
  await page.evaluate(() => goToScreen(2));
  if (!(await page.locator(`${sel} select`).count())) await page.click(`${sel} .ch-change`);
  // The first channel to the left: the second takes its place on the right.
  await page.selectOption(`${sel} select[data-row="1"]`, 'L');
  await page.waitForFunction(() => channelAnswersIn());
  const chosen = await toReview();
  assert.deepEqual([chosen.problems, chosen.build], [[], true], 'chosen');
  assert.deepEqual(await page.evaluate(() => state.project.areas[0].tracks[0].channelMap), [1, 2, 3, 4, 5, 6], 'chosen');
  assert.equal(await page.locator('.ch-stale').count(), 0);
  assert.deepEqual(own.errors, []);
  await own.context.close();
});

// A project an older version saved without maps holds no choice: a touched
// file changes nothing. A file touched while the check runs: that check
// looked at it before, so Build notices and checks again, and that check is
// clear.
test('a touched file in a project without maps, and one touched while the check runs', { skip }, async () => {
  const server = await serveForBuilds();
  const p = folderProject('older', TONE_ON_LFE);
  const older = JSON.parse(readFileSync(p.project, 'utf8'));
  for (const t of older.areas[0].tracks) delete t.channelMap;
  older.areas[0].channelMap = null;
  writeFileSync(p.project, JSON.stringify(older));
  const own = await clearReview(server, p, 'en');
  const { page } = own;
  pastTheChangeTimeOf(p.file);
  execFileSync('touch', [p.file]);
  const again = await checkAgain(page);
  assert.deepEqual([again.changed, again.problems, again.build], [null, [], true], 'no maps');

  // Touched once the check has looked at the files, while the back end validates.
  const seen = await changedDuringTheCheck(page, server, p.file, (file) => execFileSync('touch', [file]));
  assert.deepEqual([seen.changed, seen.problems, seen.build], [changedNotice.en('older.dff'), [], true]);
  await buildThroughPage(page, 'after the check again');
  assert.deepEqual(own.errors, []);
  await own.context.close();
});

// The run's own refusal of a file whose stamp moved while it built.
const changedWhileBuilt = {
  en: (file) => `the audio file ${file} changed while the disc was being built - nothing was left behind; build again once the file no longer changes`,
  ru: (file) => `звуковой файл ${file} изменился, пока собирался диск, - ничего не оставлено; соберите заново, когда файл перестанет меняться`,
};

// A run that started and was refused at its end: the Checks card says the
// build did not finish, above the check that ran again (clear: only the
// stamp moved).
test('a file touched while the disc is built: the run ends without a disc, the review says the build did not finish, and the check after it is clear', { skip }, async () => {
  const server = await serveForBuilds();
  for (const lang of ['en', 'ru']) {
    const p = folderProject(`mid-run-${lang}`, TONE_ON_LFE, 4);
    const own = await clearReview(server, p, lang);
    const { page } = own;
    pastTheChangeTimeOf(p.file);
    // Touched once the run has encoded its first frames: after it took the
    // files' stamps, before it ends.
    await page.exposeFunction('touchTheFile', () => execFileSync('touch', [p.file]));
    await page.evaluate(() => {
      const plain = window.onAuthorProgress;
      window.onAuthorProgress = (e) => {
        if (e && e.phase === 'encoding' && e.framesDone > 0 && !window.touched) {
          window.touched = true;
          touchTheFile();
        }
        return plain(e);
      };
    });
    const seq = await page.evaluate(() => state.reviewCheckSeq);
    await page.click('#build-now');
    await page.waitForFunction(
      (n) => state.build && !state.build.running && state.reviewCheckSeq > n && state.reviewChecked && !state.reviewChecking && document.querySelector('.review-changed'),
      seq,
      { timeout: BUILD_MS }
    );
    const seen = await reviewSeen(page, seq);
    const name = path.basename(p.file);
    assert.equal(await page.textContent('.build-failed-text'), changedWhileBuilt[lang](p.file), lang);
    assert.deepEqual([seen.built, seen.changed, seen.problems, seen.build], [false, changedDuringRun[lang](name), [], true], lang);
    await shotOf(page, '.review-changed', `build-ended-changed-${lang}.png`);
    assert.deepEqual(own.errors, []);
    await own.context.close();
  }
});

// Build pressed and Overwrite answered, with the page counting the
// overwrite questions it asks (window.asked): the press is given twice, the
// second while the first has not been answered yet, as a key can give it.
async function buildAndOverwrite(page) {
  await page.evaluate(() => {
    if (window.asked === undefined) {
      window.asked = 0;
      const plain = window.confirmDialog;
      window.confirmDialog = (o) => {
        window.asked++;
        return plain(o);
      };
    }
    window.askedBefore = window.asked;
    document.getElementById('build-now').click();
    document.getElementById('build-now').click();
  });
  await page.waitForSelector('.modal .btn-danger');
  await page.evaluate(() => document.getElementById('build-now').click());
  // The question on top, the one a person sees.
  await page.locator('.modal .btn-danger').last().click();
}

// A disc built in the window, then its source exported again with other
// bytes: Build and Overwrite start no run, and the Build card shows no card
// of the earlier run (the disc it names was made from the file as it was,
// and it stays on disk untouched); Build pressed again while the question is
// open asks nothing more. The file then as it was, a disc is built again;
// the next run is refused by the run itself (the file exported again between
// the click and the run): only this run's failure shows. In both languages.
test('a Build refused after a disc was built shows no earlier disc as built: refused before the run, Build pressed twice, and refused by the run', { skip }, async () => {
  const server = await serveForBuilds();
  for (const lang of ['en', 'ru']) {
    const p = swappedProject(`rebuilt-${lang}`, TONE_ON_LFE);
    const name = path.basename(p.file);
    const own = await clearReview(server, p, lang);
    const { page } = own;
    const buildCard = () =>
      page.evaluate(() => ({
        done: document.querySelectorAll('.build-done').length,
        results: document.querySelectorAll('.build-result').length,
        failed: document.querySelector('.build-failed-text')?.textContent ?? null,
        record: state.build === null ? null : { ok: state.build.ok, running: state.build.running },
      }));
    await page.click('#build-now');
    await page.waitForFunction(() => state.build && !state.build.running, null, { timeout: BUILD_MS });
    assert.deepEqual(await buildCard(), { done: 1, results: 1, failed: null, record: { ok: true, running: false } }, `${lang}: the first disc`);
    const disc = sha256(p.output);
    const rewrite = (signals) => renameSync(dsdFile(nextTo(p.file), 6, signals), p.file);

    // Exported again with the low tone on the centre.
    rewrite(TONE_ON_CENTRE);
    const authors = calls(server, 'author');
    let seq = await page.evaluate(() => state.reviewCheckSeq);
    await buildAndOverwrite(page);
    const refused = await reviewSeen(page, seq, true);
    assert.equal(calls(server, 'author'), authors, `${lang}: no run started`);
    assert.deepEqual([refused.changed, refused.problems, refused.build], [changedNotice[lang](name), [placedBefore[lang](name)], false], lang);
    assert.deepEqual(await buildCard(), { done: 0, results: 0, failed: null, record: null }, `${lang}: no card of the earlier run`);
    assert.equal(await page.evaluate(() => window.asked - window.askedBefore), 1, `${lang}: one overwrite question`);
    assert.equal(await page.locator('.modal').count(), 0, `${lang}: no question left open`);
    assert.equal(sha256(p.output), disc, `${lang}: the earlier disc is on disk as it was`);
    await shotOf(page, '.review-build', `build-refused-after-disc-${lang}.png`);

    // The file as it was: the check is clear, and Build builds the disc again.
    rewrite(TONE_ON_LFE);
    assert.deepEqual((await checkAgain(page)).problems, [], `${lang}: the file as it was`);
    await buildAndOverwrite(page);
    await page.waitForFunction(() => state.build && !state.build.running, null, { timeout: BUILD_MS });
    assert.deepEqual(await buildCard(), { done: 1, results: 1, failed: null, record: { ok: true, running: false } }, `${lang}: the disc again`);

    // Exported again between the click and the run: the run refuses it.
    await page.exposeFunction('exportAgain', () => rewrite(TONE_ON_CENTRE));
    await page.evaluate(() => {
      const plain = window.invoke;
      window.invoke = async (cmd, args) => {
        if (cmd === 'author') await exportAgain();
        return plain(cmd, args);
      };
    });
    seq = await page.evaluate(() => state.reviewCheckSeq);
    await buildAndOverwrite(page);
    await page.waitForFunction(
      (n) => state.build && !state.build.running && state.reviewCheckSeq > n && state.reviewChecked && !state.reviewChecking && document.querySelector('.review-changed'),
      seq,
      { timeout: BUILD_MS }
    );
    const ran = await reviewSeen(page, seq);
    assert.equal(calls(server, 'author'), authors + 2, `${lang}: one run more`);
    assert.deepEqual([ran.built, ran.changed], [false, changedDuringRun[lang](name)], lang);
    const card = await buildCard();
    assert.deepEqual([card.done, card.results, card.record], [0, 1, { ok: false, running: false }], `${lang}: only this run's failure`);
    assert.match(card.failed, new RegExp(name.replace('.', '\\.')), lang);
    assert.equal(await page.evaluate(() => window.asked - window.askedBefore), 1, `${lang}: one overwrite question`);
    await page.screenshot({ path: path.join(shots, `build-refused-by-run-after-disc-${lang}.png`), fullPage: true });
    assert.deepEqual(own.errors, []);
    await own.context.close();
  }
});

// Where the layout of a file a map places comes from, as the review's
// summary says it: the map project-from-folder wrote from the file's names,
// the one it wrote from the sound (the names put the full-band fourth
// channel on the LFE, the sound puts the low third there), a project's own
// map that is neither, and a person's choice on the Audio step (the swapped
// map put right). The file then exported again with its low tone moved: the
// review says it changed on disk after its channels were placed by that
// same source, in the same judgement.
test('the review\'s summary names where each map\'s layout came from, and a file changed on disk since is said to have changed after the same: the names, the sound, the project\'s map, a person\'s choice, in both languages', { skip }, async () => {
  const server = await serveForBuilds();
  const rows = [
    { name: 'by-names', make: (n) => folderProject(n, TONE_ON_LFE), line: 'fromNames', by: 'names', next: TONE_ON_CENTRE },
    { name: 'by-sound', make: (n) => folderProject(n, TONE_ON_CENTRE), line: 'fromSound', by: 'sound', next: TONE_ON_LFE },
    { name: 'by-map', make: (n) => swappedProject(n, TONE_ON_LFE), line: 'fromMap', by: 'map', next: TONE_ON_CENTRE },
    { name: 'by-hand', make: (n) => swappedProject(n, TONE_ON_LFE), line: 'byHand', by: 'hand', next: TONE_ON_CENTRE, choose: { row: 1, role: 'L' } },
  ];
  for (const row of rows) {
    for (const lang of ['en', 'ru']) {
      const p = row.make(`${row.name}-${lang}`);
      const own = await clearReview(server, p, lang);
      const { page } = own;
      const file = path.basename(p.file);
      if (row.choose) {
        const sel = `.ch-file-block[data-path="${p.file}"]`;
        await page.evaluate(() => goToScreen(2));
        await page.waitForSelector(sel);
        if (!(await page.locator(`${sel} select`).count())) await page.click(`${sel} .ch-change`);
        await page.selectOption(`${sel} select[data-row="${row.choose.row}"]`, row.choose.role);
        const seq = await page.evaluate(() => {
          const n = state.reviewCheckSeq;
          goToScreen(5);
          return n;
        });
        const chosen = await reviewSeen(page, seq, true);
        assert.deepEqual([chosen.problems, chosen.build], [[], true], `${row.name} ${lang}: chosen, the check is clear`);
      }
      const said = await page.$$eval('.review-summary .channel-summary .layout-source', (n) => n.map((x) => x.textContent));
      assert.deepEqual(said, [CHANNEL_LINES[lang][row.line](file, '5.1')], `${row.line} ${lang}`);
      await shotOf(page, '.review-summary', `layout-source-${row.line}-${lang}.png`);

      renameSync(dsdFile(nextTo(p.file), 6, row.next), p.file);
      const changed = await checkAgain(page);
      assert.deepEqual([changed.problems, changed.build], [[placedBefore[lang](file, row.by)], false], `${row.name} ${lang}: changed on disk`);
      await shotOf(page, '.review-problems', `layout-source-${row.line}-changed-${lang}.png`);
      assert.deepEqual(own.errors, []);
      await own.context.close();
    }
  }
});

// ---------------------------------------------------------------------------
// The multichannel area's count unanswered.
//
// The check and Build wait for the back end's count of the multichannel area
// before they judge or build anything. A count the back end refuses (asked of
// a desktop-serve that refuses it, the page's own serving the rest) and one it
// never answers (held in the page, with a short wait) end the check with the
// reason and no verdict, Build off; Build's own road, taken anyway, starts no
// run and writes nothing. Each look asks the refusing back end again. With
// the question back on the page's own back end, the next check asks it there
// and is clear.

const COUNT_REFUSED = 'the count is out today';
const COUNT_UNANSWERED = [
  {
    name: 'refused',
    how: 'refuse',
    waitMs: null,
    countOut: false,
    reason: {
      en: `the program could not say how many channels the multichannel area has (${COUNT_REFUSED})`,
      ru: `программа не смогла сказать, сколько каналов в мультиканальной области (${COUNT_REFUSED})`,
    },
  },
  {
    name: 'never answered',
    how: 'hold',
    waitMs: 300,
    countOut: true,
    reason: {
      en: 'the program did not answer about the channels of the multichannel area in time; try again',
      ru: 'программа вовремя не ответила о каналах мультиканальной области; попробуйте ещё раз',
    },
  },
];
const CANNOT = {
  check: { en: 'Could not check the project:', ru: 'Не удалось проверить проект:' },
  build: { en: 'Could not start the build:', ru: 'Не удалось начать сборку:' },
};
const ALL_CLEAR_RU = '\u25cf Все проверки пройдены - можно собирать.';

// What the Review step shows once a check later than `afterSeq` has ended,
// answered or not: the error banner over the step, the verdict, whether it
// says "not checked", whether Build is on. A check that never ends names what
// the channel editor still waits on.
async function checkEnded(page, afterSeq) {
  const shown = () => ({
    banner: document.querySelector('#screen > .error-banner')?.textContent ?? null,
    verdict: document.querySelector('.review-ok')?.textContent ?? null,
    notChecked: document.querySelector('.review-not-checked') !== null,
    build: !document.getElementById('build-now').disabled,
  });
  try {
    const h = await page.waitForFunction(`state.reviewCheckSeq > ${afterSeq} && !state.reviewChecking ? (${shown})() : null`, null, { timeout: CHECK_MS });
    return h.jsonValue();
  } catch (e) {
    const left = await page.evaluate(() => channelAnswersLeft()).catch(() => 'unknown');
    throw new Error(`the check did not end in ${CHECK_MS} ms; the channels wait on ${JSON.stringify(left)}`, { cause: e });
  }
}

test('the multichannel count refused or never answered: the check ends saying why with no verdict, Build starts nothing, and the next check asks again and is clear, in both languages', { skip }, async () => {
  for (const row of COUNT_UNANSWERED) {
    const folder = path.join(work, `count-${row.how}`);
    mkdirSync(folder);
    const file = dsdFile(path.join(folder, 'six.dff'), 6, TONE_ON_LFE);
    const project = path.join(folder, 'project.json');
    writeProjectFile(project, { areas: [{ kind: 'multichannel', files: [file], titles: [['Six']] }], master: [{ albumTitle: 'Unanswered', albumArtist: 'Velnomar' }] });
    const output = path.join(folder, 'out');
    mkdirSync(output);
    const image = path.join(output, 'Velnomar - Unanswered.iso');
    const settings = { language: 'en', outputDir: output, imageMask: '', checkUpdates: false, replaceUnsupportedChars: true };
    const server = await serveDesktop(work, settings, ['--log'], servers);
    const own = await openPage(browser, server);
    const { page } = own;
    if (row.how === 'refuse') {
      const refusing = await serveDesktop(work, settings, ['--fail', `channel_count=${COUNT_REFUSED}`], servers);
      await page.exposeFunction('askRefusing', async (cmd, args) => {
        const r = await fetch(new URL('/invoke', refusing.origin), { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ cmd, args }) });
        return r.json();
      });
    }
    // Every command the page asks is kept; the count goes to the refusing
    // back end, or is never answered.
    await page.evaluate((how) => {
      window.askedCommands = [];
      window.plainInvoke = invoke;
      window.plainWaitMs = window.CHANNEL_ANSWER_WAIT_MS;
      invoke = (cmd, args) => {
        askedCommands.push(cmd);
        if (cmd !== 'channel_count') return plainInvoke(cmd, args);
        if (how === 'hold') return new Promise(() => {});
        return askRefusing(cmd, args).then((a) => {
          if (a.ok) return a.value;
          throw a.error;
        });
      };
    }, row.how);
    const countsAsked = () => page.evaluate(() => askedCommands.filter((c) => c === 'channel_count').length);
    await loadProject(own, project);
    // The file measured on the Audio step and the maps judged: the count,
    // refused or still out, is all the area waits on.
    await page.evaluate(() => {
      state.maxScreen = 5;
      return goToScreen(2);
    });
    await page.waitForFunction(
      (countOut) => {
        const left = channelAnswersLeft();
        return ['measuring', 'unmeasured', 'placement'].every((w) => !left.includes(w)) && left.includes('count') === countOut;
      },
      row.countOut,
      { timeout: CHECK_MS }
    );
    if (row.waitMs !== null) await page.evaluate((ms) => (window.CHANNEL_ANSWER_WAIT_MS = ms), row.waitMs);

    for (const lang of ['en', 'ru']) {
      const label = `${row.name} ${lang}`;
      // The step entered in English; Check again pressed in Russian (a check
      // that did not answer leaves no verdict for a new language to check again).
      if (lang !== 'en') await page.evaluate((l) => switchUiLang(l), lang);
      let asked = await countsAsked();
      const seq = await page.evaluate(() => state.reviewCheckSeq);
      if (lang === 'en') await page.evaluate(() => goToScreen(5));
      else await page.click('#review-recheck');
      assert.deepEqual(
        await checkEnded(page, seq),
        { banner: `${CANNOT.check[lang]} ${row.reason[lang]}`, verdict: null, notChecked: true, build: false },
        `${label}: the check`
      );
      // A refusal is asked again at each look (a question still out is waited on).
      if (row.how === 'refuse') assert.ok((await countsAsked()) > asked, `${label}: the check asked the count again`);
      await page.screenshot({ path: path.join(shots, `review-count-${row.how}-${lang}.png`), fullPage: true });

      // Build's own road, as a press would take it (once the output is
      // named), waits for the same answer.
      await page.waitForFunction((o) => state.outPath === o, image, { timeout: CHECK_MS });
      asked = await countsAsked();
      await page.evaluate(() => startBuild());
      const built = await page.evaluate(() => ({
        banner: document.querySelector('#screen > .error-banner')?.textContent ?? null,
        build: state.build,
        author: askedCommands.includes('author'),
      }));
      assert.deepEqual(built, { banner: `${CANNOT.build[lang]} ${row.reason[lang]}`, build: null, author: false }, `${label}: Build`);
      if (row.how === 'refuse') assert.ok((await countsAsked()) > asked, `${label}: Build asked the count again`);
    }
    assert.equal(calls(server, 'author'), 0, `${row.name}: no run reached the back end`);
    assert.deepEqual(readdirSync(output), [], `${row.name}: no image`);

    // The count back on the page's own back end: the next check asks it
    // there (neither the refusal nor the question left unanswered is kept).
    await page.evaluate(() => {
      invoke = plainInvoke;
      window.CHANNEL_ANSWER_WAIT_MS = plainWaitMs;
    });
    const seq = await page.evaluate(() => state.reviewCheckSeq);
    await page.click('#review-recheck');
    assert.deepEqual(await checkEnded(page, seq), { banner: null, verdict: ALL_CLEAR_RU, notChecked: false, build: true }, `${row.name}: the next check`);
    await until(() => calls(server, 'channel_count') > 0, `${row.name}: the count asked of the page's own back end`);
    assert.deepEqual(own.errors, []);
    await own.context.close();
  }
});
