// The Settings, About and Support dialogs, the version beside the name and the
// update link, in Debian's chromium on velnomar-devtool desktop-serve (the real
// back end and its settings file). One browser for the file; a PNG per dialog
// and language under build/page-shots/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browserMissing, launchChromium, openPage, serveDesktop, shots } from './desktop-browser.mjs';
import { loadPage, pageGlobal } from './page.mjs';

const why = browserMissing();
if (why && process.env.CI === 'true') throw new Error(`${why} - under CI=true every test must run`);
const skip = why ?? false;

const SETTINGS = (more = {}) => ({ language: 'en', outputDir: '', imageMask: '', checkUpdates: false, replaceUnsupportedChars: true, ...more });
// Opening links is answered by a refusal: nothing starts a browser, and the
// page's calls are recorded by the shell wrapper below.
const QUIET_LINKS = ['--log', '--fail', 'open_url=no browser here'];

let work, browser;
const servers = [];

// Every call the page makes, recorded in window.__calls; `answers` replaces
// the back end's answer of the named commands.
function recordCalls(answers) {
  window.__calls = [];
  let shell;
  Object.defineProperty(window, 'velnomarShell', {
    configurable: true,
    get: () => shell,
    set: (s) => {
      const invoke = s.invoke.bind(s);
      shell = Object.freeze({
        ...s,
        invoke: (cmd, args) => {
          window.__calls.push([cmd, args]);
          return Object.prototype.hasOwnProperty.call(answers, cmd) ? Promise.resolve(answers[cmd]) : invoke(cmd, args);
        },
      });
    },
  });
}

const open = (server, answers = {}) =>
  openPage(browser, server, {
    viewport: { width: 1100, height: 860 },
    prepare: async (context) => {
      await context.addInitScript(recordCalls, answers);
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
    },
  });

// settings.json as Python's json module reads it.
function settingsFile(server) {
  const file = path.join(server.config, 'velnomar', 'settings.json');
  return JSON.parse(execFileSync('python3', ['-c', 'import json,sys; print(json.dumps(json.load(open(sys.argv[1], encoding="utf-8"))))', file], { encoding: 'utf8' }));
}

const serve = (settings, flags) => serveDesktop(work, settings, flags, servers);

before(async () => {
  if (why) return;
  work = mkdtempSync(path.join(os.tmpdir(), 'settings-about-'));
  mkdirSync(shots, { recursive: true });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const s of servers) s.child.kill('SIGTERM');
  if (work) rmSync(work, { recursive: true, force: true });
});

const dialogTitle = (page) => page.textContent('.about-modal .modal-title');

test('the build time reads "YYYY-MM-DD HH:MM UTC", nothing for a time that is not a positive number', () => {
  const buildTimeText = pageGlobal(loadPage(), 'buildTimeText');
  const rows = [
    ['1700000000', '2023-11-14 22:13 UTC'],
    ['86399', '1970-01-01 23:59 UTC'],
    [' 951782400 ', '2000-02-29 00:00 UTC'],
    [1700000000, '2023-11-14 22:13 UTC'],
    ['0', null],
    ['-5', null],
    ['1.5e9', null],
    ['', null],
    [null, null],
    ['99999999999999999', null],
  ];
  for (const [built, want] of rows) assert.equal(buildTimeText(built), want, JSON.stringify(built));
});

test('settings: a language switch carries the typed folder into the file and the reopened dialog', { skip }, async () => {
  const server = await serve(SETTINGS(), QUIET_LINKS);
  const view = await open(server);
  const { page } = view;
  const folder = path.join(work, 'Готовые диски');
  await page.click('#btn-settings');
  await page.fill('#set-output-dir', `  ${folder} `);
  assert.doesNotMatch(await page.textContent('.about-modal'), /[\u2013\u2014{]/);
  await page.screenshot({ path: path.join(shots, 'settings-en.png') });
  await page.click('.set-langs button[data-lang="ru"]');
  await page.waitForFunction(() => document.querySelector('.about-modal .modal-title')?.textContent === 'Настройки');
  assert.equal(await page.locator('.about-modal').count(), 1, 'one dialog, reopened');
  assert.equal(await page.inputValue('#set-output-dir'), folder);
  assert.equal(await page.getAttribute('.set-langs button[data-lang="ru"]', 'class'), 'btn btn-primary');
  assert.equal(await page.textContent('#btn-about'), 'О программе');
  assert.doesNotMatch(await page.textContent('.about-modal'), /[\u2013\u2014{]/);
  await page.screenshot({ path: path.join(shots, 'settings-ru.png') });
  await waitForFile(server, (s) => s.language === 'ru');
  assert.deepEqual(settingsFile(server), SETTINGS({ language: 'ru', outputDir: folder }));
  // The switch already wrote the folder: Cancel undoes neither.
  await page.click('#set-cancel');
  assert.equal(await page.locator('.about-modal').count(), 0);
  assert.deepEqual(settingsFile(server), SETTINGS({ language: 'ru', outputDir: folder }));
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('settings: the mask field, its tokens and example; an empty mask saves "" and shows the default name', { skip }, async () => {
  const server = await serve(SETTINGS({ imageMask: '{album}', checkUpdates: true, replaceUnsupportedChars: false }), ['--log', '--fail', 'check_update=offline']);
  const view = await open(server);
  const { page } = view;
  await page.click('#btn-settings');
  const mask = '#set-image-mask';
  const example = () => page.textContent('#set-mask-example');
  const defaultMask = await page.evaluate(() => invoke('default_image_mask'));
  await page.waitForFunction((d) => document.querySelector('#set-image-mask').placeholder === d, defaultMask);
  await page.waitForSelector('.mask-token');

  // Only the tokens that name a whole disc.
  const pieces = await page.evaluate(() => invoke('mask_placeholders'));
  const tokens = await page.$$eval('.mask-token', (b) => b.map((n) => n.textContent));
  assert.deepEqual(tokens, pieces.filter((x) => !x.perTrack).map((x) => x.token));
  assert.ok(pieces.some((x) => x.perTrack), 'the back end names per-track tokens the dialog leaves out');
  // The boxes read as the file says; a missing "replace" would read as on.
  assert.deepEqual([await page.isChecked('#set-check-updates'), await page.isChecked('#set-replace-unsupported')], [true, false]);

  // A token goes in at the selection, the caret after it, the example follows.
  await page.fill(mask, 'AB');
  await page.evaluate(() => document.querySelector('#set-image-mask').setSelectionRange(1, 1));
  await page.click(`.mask-token >> text="${tokens[0]}"`);
  assert.equal(await page.inputValue(mask), `A${tokens[0]}B`);
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.selectionStart]), ['set-image-mask', 1 + tokens[0].length]);
  const want = await page.evaluate((m) => invoke('image_mask_preview', { mask: m }), `A${tokens[0]}B`);
  await page.waitForFunction((w) => document.querySelector('#set-mask-example').textContent === w, want);

  // Empty: the example is the default mask's name.
  const ofDefault = await page.evaluate((m) => invoke('image_mask_preview', { mask: m }), defaultMask);
  await page.fill(mask, '');
  await page.waitForFunction((w) => document.querySelector('#set-mask-example').textContent === w, ofDefault);
  assert.ok(ofDefault.endsWith('.iso') && ofDefault.length > 4, ofDefault);
  await page.uncheck('#set-check-updates');
  await page.click('#set-save');
  await waitForFile(server, (s) => s.imageMask === '');
  assert.deepEqual(settingsFile(server), SETTINGS({ imageMask: '', checkUpdates: false, replaceUnsupportedChars: false }));
  assert.deepEqual(await page.evaluate(() => state.settings), SETTINGS({ imageMask: '', checkUpdates: false, replaceUnsupportedChars: false }));
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('update check: asked only when switched on; a newer version lights the link to the program page', { skip }, async () => {
  const offServer = await serve(SETTINGS(), QUIET_LINKS);
  const off = await open(offServer);
  const onServer = await serve(SETTINGS({ checkUpdates: true }), QUIET_LINKS);
  const on = await open(onServer, { check_update: '9.9.9' });
  await on.page.waitForSelector('#update-link:not([hidden])');
  // Start-up asks for the check, when it does, before it makes the first
  // project, which open() waits for: the page's own record is whole.
  assert.ok(await off.page.evaluate(() => !window.__calls.some((c) => c[0] === 'check_update')));
  assert.equal(offServer.err.filter((l) => l === 'call check_update').length, 0, offServer.err.join('\n'));
  assert.ok(await off.page.isHidden('#update-link'));
  assert.equal(await off.page.textContent('#app-version'), 'v2.6.0');

  const { page } = on;
  assert.equal(await page.textContent('#update-link'), 'version 9.9.9 available');
  await page.click('#update-link');
  const opened = await page.evaluate(() => window.__calls.filter((c) => c[0] === 'open_url').map((c) => c[1].url));
  assert.deepEqual(opened, [await page.evaluate(() => PROGRAM_PAGE_URL)]);
  assert.match(opened[0], /^https:\/\//);
  // The number sits inside the text: a language switch redraws it.
  await page.evaluate(() => switchUiLang('ru'));
  assert.equal(await page.textContent('#update-link'), 'вышла версия 9.9.9');
  // Switched off in Settings, the link goes.
  await page.click('#btn-settings');
  await page.uncheck('#set-check-updates');
  await page.click('#set-save');
  assert.ok(await page.isHidden('#update-link'));
  assert.deepEqual([...off.errors, ...on.errors], []);
  await off.context.close();
  await on.context.close();
});

test('about: version and build time; the address copies and comes back after 1.5 s; thank-you links open the fixed addresses', { skip }, async () => {
  const server = await serve(SETTINGS(), QUIET_LINKS);
  const view = await open(server);
  const { page } = view;
  const info = await page.evaluate(() => invoke('backend_info'));
  const built = new Date(Number(info.built) * 1000).toISOString().slice(0, 16).replace('T', ' ') + ' UTC';
  await page.click('#btn-about');
  await page.waitForSelector('.copy-email');
  assert.equal(await dialogTitle(page), 'About velnomar');
  assert.equal(await page.textContent('.about-headline'), `velnomar\u00a0\u00a0v${info.version}\u00a0\u00b7\u00a0Version ${built}`);
  assert.match(built, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2} UTC$/);
  const body = await page.textContent('.about-modal');
  assert.doesNotMatch(body, /[\u2013\u2014{]/);
  await page.screenshot({ path: path.join(shots, 'about-en.png') });

  const email = await page.evaluate(() => CONTACT_EMAIL);
  const mail = page.locator('.copy-email');
  // What the address shows, watched from inside the page: the watcher runs as
  // soon as "Copied" is put up, before any timer can fall due, so its click
  // lands while "Copied" shows however busy the machine is. Timers fall due in
  // order: one of the same length set then runs after the one that gives the
  // address back.
  await page.evaluate(() => {
    const node = document.querySelector('.copy-email');
    window.__copyShown = new Promise((resolve) => {
      const shown = [];
      const at = [];
      let clickedWhileCopied = false;
      const watch = new MutationObserver(() => {
        if (node.textContent !== (shown.at(-1) ?? CONTACT_EMAIL)) {
          shown.push(node.textContent);
          at.push(performance.now());
        }
        if (clickedWhileCopied || !node.classList.contains('copied')) return;
        clickedWhileCopied = true;
        node.click();
        setTimeout(() => {
          watch.disconnect();
          // A timer never falls due early, however busy the machine.
          const keptLongEnough = at.length === 2 && at[1] - at[0] >= COPIED_SHOWN_MS - 5;
          resolve({ shown, keptLongEnough, text: node.textContent, className: node.className });
        }, COPIED_SHOWN_MS);
      });
      watch.observe(node, { attributes: true, childList: true, characterData: true, subtree: true });
    });
  });
  await mail.click();
  await mail.click({ delay: 0 });
  assert.deepEqual(await page.evaluate(() => window.__copyShown), { shown: ['Copied', email], keptLongEnough: true, text: email, className: 'copy-email' });
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), email);

  await page.click('.about-thanks .maker-link >> nth=0');
  await page.click('.about-thanks .maker-link >> nth=1');
  await page.click('.about-head button[title="Close"]');

  // Support: the two routes of the browser's language, in order.
  await page.click('#btn-support');
  await page.waitForSelector('.support-route');
  assert.equal(await dialogTitle(page), 'Support velnomar');
  assert.deepEqual(await page.$$eval('.support-route button', (b) => b.map((n) => n.textContent)), ['PayPal: paypal.me/brenavolkat', 'Card (Stripe)']);
  await page.screenshot({ path: path.join(shots, 'support-en.png') });
  await page.click('.support-route button[data-route="stripe"]');
  await page.click('.support-route button[data-route="paypal"]');
  const routes = await page.evaluate(() => [PayLogic.PAYPAL_URL, PayLogic.stripeUrlFor(navigator.language)]);
  const opened = await page.evaluate(() => window.__calls.filter((c) => c[0] === 'open_url').map((c) => c[1].url));
  assert.deepEqual(opened, [routes[0], routes[1], routes[1], routes[0]]);
  assert.ok(opened.every((u) => u.startsWith('https://')));
  // A refused open shows nothing.
  assert.equal(await page.locator('#screen .error-banner').count(), 0);
  await page.keyboard.press('Escape');

  await page.evaluate(() => switchUiLang('ru'));
  await page.click('#btn-about');
  await page.waitForSelector('.copy-email');
  assert.equal(await dialogTitle(page), 'О программе velnomar');
  await page.screenshot({ path: path.join(shots, 'about-ru.png') });
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

async function waitForFile(server, ready, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    let s = null;
    try {
      s = JSON.parse(readFileSync(path.join(server.config, 'velnomar', 'settings.json'), 'utf8'));
    } catch {
      s = null;
    }
    if (s && ready(s)) return;
    if (Date.now() > end) throw new Error('settings.json was not written');
    await new Promise((r) => setTimeout(r, 20));
  }
}
