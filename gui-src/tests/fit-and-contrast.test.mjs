// The page's form controls in its own colours, and its dialogs inside the
// window at the window's default and smallest size, in Debian's chromium on
// velnomar-devtool desktop-serve, in English and Russian. PNGs under
// build/page-shots/. (The real window's pixels are measured by the window
// tests of velnomar-gui under each GTK theme.)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browserMissing, controlColours, launchChromium, openPage, serveDesktop, shots } from './desktop-browser.mjs';

const why = browserMissing();
if (why && process.env.CI === 'true') throw new Error(`${why} - under CI=true every test must run`);
const skip = why ?? false;

const SETTINGS = { language: 'en', outputDir: '', imageMask: '', checkUpdates: false, replaceUnsupportedChars: true };
let work, browser, server;
const servers = [];

before(async () => {
  if (why) return;
  work = mkdtempSync(path.join(os.tmpdir(), 'fit-contrast-'));
  mkdirSync(shots, { recursive: true });
  // Links open nothing: the Support and About dialogs are only looked at.
  [browser, server] = await Promise.all([launchChromium(), serveDesktop(work, SETTINGS, ['--fail', 'open_url=no browser here'], servers)]);
});

after(async () => {
  await browser?.close();
  for (const s of servers) s.child.kill('SIGTERM');
  if (work) rmSync(work, { recursive: true, force: true });
});

async function openIn(lang, viewport) {
  const view = await openPage(browser, server, { viewport });
  // The server's settings file keeps the last language switched to.
  await view.page.evaluate((l) => switchUiLang(l), lang);
  return view;
}

test('form controls: the page draws them itself, text at least 4.5:1 against its box, both languages', { skip }, async () => {
  for (const lang of ['en', 'ru']) {
    const view = await openIn(lang, { width: 1100, height: 760 });
    const { page } = view;
    for (const step of [1, 3]) {
      await page.evaluate((n) => {
        state.maxScreen = 5;
        state.advancedOpen = true;
        return goToScreen(n);
      }, step);
      const controls = await page.evaluate(controlColours);
      const tags = new Set(controls.map((c) => c.tag));
      for (const tag of step === 1 ? ['select', 'checkbox', 'button'] : ['select', 'text', 'number', 'button']) {
        assert.ok(tags.has(tag), `${lang} step ${step} shows a ${tag}`);
      }
      for (const c of controls) {
        assert.equal(c.appearance, 'none', `${lang} step ${step}: ${c.tag} ${c.name} keeps the engine's own look`);
        if (c.tag !== 'checkbox' && c.tag !== 'radio') assert.ok(c.ratio >= 4.5, `${lang} step ${step}: ${c.tag} ${c.name} reads ${c.ratio}:1`);
      }
      await page.screenshot({ path: path.join(shots, `controls-${lang}-step${step}.png`), fullPage: true });
    }
    // A ticked box looks ticked: the accent fills it; unticked it is a field.
    await page.evaluate(() => goToScreen(1));
    // Found and read in one step: a redraw between a lookup and its read
    // would leave the read on a box no longer drawn.
    const box = async () =>
      page.evaluate(() => {
        const n = document.querySelector('#file-system-toggle');
        return [n.checked, getComputedStyle(n).backgroundColor];
      });
    const before = await box();
    await page.click('#file-system-toggle');
    // The click redraws the step: read the box once the new one is drawn.
    await page.waitForFunction(() => {
      const n = document.querySelector('#file-system-toggle');
      return n && n.isConnected && n.checked && getComputedStyle(n).backgroundColor !== '';
    });
    const after = await box();
    assert.deepEqual([before, after].sort(), [[false, 'rgb(32, 36, 43)'], [true, 'rgb(212, 168, 67)']]);
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});

// Every dialog of the page, opened as its button or its caller opens it; each
// resolves once the dialog has all of its contents.
const DIALOGS = [
  ['settings', async (page) => {
    await page.click('#btn-settings');
    await page.waitForSelector('.mask-token');
  }],
  ['about', async (page) => {
    await page.click('#btn-about');
    await page.waitForSelector('.copy-email');
  }],
  ['support', async (page) => {
    await page.click('#btn-support');
    await page.waitForSelector('.support-route');
  }],
  ['language-add', (page) => page.evaluate(() => { addLanguage(); })],
  ['language-remove', (page) => page.evaluate(() => {
    R.addTextChannel(state.project, { languageCode: 'de', characterSet: state.project.textChannels[0].characterSet });
    removeLanguage();
  })],
  ['overwrite', (page) => page.evaluate(() => {
    confirmDialog({
      title: t('overwrite.title'),
      message: t('overwrite.message', { name: 'Johann Sebastian Bach - Die Kunst der Fuge BWV 1080 - Gesamtaufnahme.iso' }),
      confirmLabel: t('common.overwrite'),
      cancelLabel: t('common.cancel'),
      danger: true,
    });
  })],
  ['clear-audio', (page) => page.evaluate(() => { clearAudioTab(); })],
  ['clear-fields', (page) => page.evaluate(() => { clearMetadataTab(); })],
];

// Where the open dialog's parts lie in the viewport: its title and the
// buttons of its head and foot whole inside it; its body, when taller than the
// room it has, scrolled to its end to show that its last part can be reached.
function dialogPlaces() {
  const modal = document.querySelector('.modal-overlay:not(.run-hold) .modal');
  const box = modal.getBoundingClientRect();
  // Whole inside the viewport and the dialog's own box (which clips what it
  // scrolls), and on top where it lies.
  const inView = (n) => {
    const r = n.getBoundingClientRect();
    const within = (o) => r.left >= o.left && r.top >= o.top && r.right <= o.right && r.bottom <= o.bottom;
    const top = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return r.width > 0 && r.height > 0 && within({ left: 0, top: 0, right: innerWidth, bottom: innerHeight }) && within(box) && !!top && n.contains(top);
  };
  const title = modal.querySelector('.modal-title');
  const body = modal.querySelector('.about-body, .modal-message');
  const fixed = [...modal.querySelectorAll('.about-head button, .about-foot button, .modal-actions button')];
  const out = {
    title: title ? [title.textContent, inView(title)] : null,
    buttons: fixed.map((b) => [b.textContent, inView(b)]),
    bodyButtonsInside: [...body.querySelectorAll('button')].every((b) => {
      const r = b.getBoundingClientRect();
      return r.left >= 0 && r.right <= innerWidth;
    }),
    taller: body.scrollHeight > body.clientHeight + 1,
  };
  if (out.taller) {
    body.scrollTop = body.scrollHeight;
    const last = body.lastElementChild.getBoundingClientRect();
    const room = body.getBoundingClientRect();
    out.scrolled = body.scrollTop > 0;
    out.endShown = last.bottom <= room.bottom + 1 && room.bottom <= innerHeight;
  }
  return out;
}

const SIZES = [
  { width: 900, height: 600 },
  { width: 1100, height: 760 },
];

for (const size of SIZES) {
  for (const lang of ['en', 'ru']) {
    test(`dialogs at ${size.width}x${size.height} in ${lang}: title and buttons inside the window, a tall body scrolls`, { skip }, async () => {
      const view = await openIn(lang, size);
      const { page } = view;
      let scrolling = 0;
      for (const [name, openIt] of DIALOGS) {
        await openIt(page);
        await page.waitForSelector('.modal-overlay .modal');
        const at = await page.evaluate(dialogPlaces);
        const where = `${name} at ${size.width}x${size.height} in ${lang}: ${JSON.stringify(at)}`;
        assert.ok(at.title && at.title[1], where);
        assert.ok(at.buttons.length >= 2 && at.buttons.every(([, inside]) => inside), where);
        assert.ok(at.bodyButtonsInside, where);
        if (at.taller) {
          scrolling++;
          assert.ok(at.scrolled && at.endShown, where);
        }
        await page.screenshot({ path: path.join(shots, `dialog-${name}-${lang}-${size.width}x${size.height}.png`) });
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => !document.querySelector('.modal-overlay'));
      }
      // The Settings dialog is taller than the smallest window: its body
      // scrolls there.
      if (size.height === 600) assert.ok(scrolling >= 1, 'no dialog body had to scroll');
      assert.deepEqual(view.errors, []);
      await view.context.close();
    });
  }
}
