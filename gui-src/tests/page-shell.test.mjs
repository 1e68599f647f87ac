// The page in Debian's chromium on velnomar-devtool desktop-serve: boot in
// English and Russian from a settings file written first, the theme by
// computed style, keyboard reach, the rail, dropped files, the running bar,
// dialogs, the help panel and failure banners. One browser for the file; a
// PNG per step and language under build/page-shots/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browserMissing, chromiumPath, countAsked, serveDesktop, shots, until } from './desktop-browser.mjs';

const why = browserMissing();
if (why && process.env.CI === 'true') throw new Error(`${why} - under CI=true every test must run`);
const skip = why ?? false;

const ACCENT = 'rgb(212, 168, 67)';
let work, browser;
const servers = [];

// A desktop-serve of its own settings file; its stderr lines are kept.
const serve = (settings, flags = []) => serveDesktop(work, settings, flags, servers);

async function open(server, init) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(server.origin);
  await page.waitForFunction(() => typeof state === 'object' && state.project !== null && document.querySelector('#screen h2'));
  return { page, context, errors };
}

const SETTINGS = (language) => ({ language, outputDir: '', imageMask: '', checkUpdates: false, replaceUnsupportedChars: true });
let en, ru;

before(async () => {
  if (why) return;
  work = mkdtempSync(path.join(os.tmpdir(), 'page-shell-'));
  mkdirSync(shots, { recursive: true });
  const { chromium } = await import('playwright-core');
  const launched = chromium.launch({
    executablePath: chromiumPath,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
  const [b, serverEn, serverRu] = await Promise.all([
    launched,
    serve(SETTINGS('en'), ['--log', '--delay', 'backend_info=500', '--delay', 'get_settings=100', '--fail', 'language_options=x']),
    serve(SETTINGS('ru')),
  ]);
  browser = b;
  en = { server: serverEn, ...(await open(serverEn, () => {
    window.__runBarSeen = false;
    new MutationObserver(() => {
      const bar = document.getElementById('run-bar');
      if (bar && !bar.hidden && !window.__runBarSeen) {
        // What a click at the top edge would reach while the bar is lit: it
        // is lit for a moment only, too short to be sure a poll from outside
        // catches it.
        window.__runBarSeen = true;
        window.__runBarUnder = document.elementFromPoint(500, 2)?.id ?? '';
      }
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['hidden'] });
  })) };
  ru = { server: serverRu, ...(await open(serverRu)) };
});

after(async () => {
  await browser?.close();
  for (const s of servers) s.child.kill('SIGTERM');
  if (work) rmSync(work, { recursive: true, force: true });
});

const style = (page, selector, props) =>
  page.evaluate(([sel, names]) => {
    const node = sel === ':root' ? document.documentElement : document.querySelector(sel);
    const cs = getComputedStyle(node);
    return Object.fromEntries(names.map((n) => [n, cs.getPropertyValue(n).trim()]));
  }, [selector, props]);

async function shotsOf(view, lang) {
  const { page } = view;
  for (let n = 1; n <= 5; n++) {
    await page.evaluate((step) => {
      state.maxScreen = 5;
      return goToScreen(step);
    }, n);
    await page.screenshot({ path: path.join(shots, `shell-${lang}-step${n}.png`) });
  }
  await page.evaluate(() => goToScreen(1));
}

test('boots in the language of the settings file', { skip }, async () => {
  assert.equal(await en.page.evaluate(() => document.documentElement.lang), 'en');
  assert.equal(await en.page.textContent('.rail-step[data-screen="2"] .rail-label'), 'Audio');
  assert.equal(await ru.page.evaluate(() => document.documentElement.lang), 'ru');
  assert.equal(await ru.page.textContent('.rail-step[data-screen="2"] .rail-label'), 'Аудио');
  assert.equal(await ru.page.textContent('#nav-next'), 'Далее');
  assert.deepEqual(ru.errors, []);
  await shotsOf(en, 'en');
  await shotsOf(ru, 'ru');
});

test('the dark theme by computed style', { skip }, async () => {
  const { page } = en;
  const body = await style(page, 'body', ['background-color', 'color', 'font-size', 'line-height', 'font-family']);
  assert.equal(body['background-color'], 'rgb(22, 24, 28)');
  assert.equal(body.color, 'rgb(230, 231, 234)');
  assert.equal(body['font-size'], '15px');
  assert.equal(body['line-height'], '22.5px');
  assert.match(body['font-family'], /^"Segoe UI"/);
  assert.equal((await style(page, '.brand-name', ['color'])).color, ACCENT);
  assert.equal((await style(page, '#nav-next', ['background-color']))['background-color'], ACCENT);
  assert.equal((await style(page, '.rail-step.active .rail-num', ['background-color']))['background-color'], ACCENT);
  assert.equal((await style(page, ':root', ['--help-w']))['--help-w'], '420px');
  const layers = await page.evaluate(() => {
    const probe = document.createElement('div');
    probe.className = 'modal-overlay';
    document.body.appendChild(probe);
    const z = (sel) => getComputedStyle(document.querySelector(sel)).zIndex;
    const out = {
      appbar: z('.appbar'), drop: z('.drop-overlay'), modal: z('.modal-overlay'), help: z('.help-panel'), bar: z('.run-bar'),
      barPointer: getComputedStyle(document.querySelector('.run-bar')).pointerEvents,
      hiddenWins: getComputedStyle(document.querySelector('#drop-overlay')).display,
    };
    probe.remove();
    return out;
  });
  assert.deepEqual(layers, { appbar: '5', drop: '50', modal: '100', help: '110', bar: '1000', barPointer: 'none', hiddenWins: 'none' });
});

test('Tab alone walks the top bar, the rail, Back and Next with the accent ring', { skip }, async () => {
  const { page } = en;
  await page.evaluate(() => {
    document.activeElement?.blur();
    state.maxScreen = 1;
    return goToScreen(1);
  });
  const walked = [];
  for (let i = 0; i < 9; i++) {
    await page.keyboard.press('Tab');
    walked.push(await page.evaluate(() => {
      const a = document.activeElement;
      return { id: a.id || `rail${a.getAttribute('data-screen')}`, ring: getComputedStyle(a).outlineColor };
    }));
  }
  assert.deepEqual(walked.map((w) => w.id),
    ['btn-new', 'btn-load', 'btn-save', 'btn-mode', 'btn-settings', 'btn-about', 'btn-help', 'rail1', 'nav-next']);
  for (const w of walked) assert.equal(w.ring, ACCENT, w.id);
  // Back is reached once there is a step to go back to.
  await page.evaluate(() => goToScreen(2));
  await page.focus('#btn-help');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'nav-back');
  await page.evaluate(() => goToScreen(1));
});

test('rail steps beyond the furthest visited are dead', { skip }, async () => {
  const { page } = en;
  const after = await page.evaluate(async () => {
    state.maxScreen = 1;
    await goToScreen(1);
    const step = document.querySelector('.rail-step[data-screen="3"]');
    const dead = step.disabled && step.classList.contains('disabled');
    step.disabled = false;
    // Every move the click asks for, seen through to its end.
    const pageGoTo = goToScreen;
    const asked = [];
    goToScreen = (n) => {
      const moved = pageGoTo(n);
      asked.push([n, moved]);
      return moved;
    };
    try {
      step.click();
      await Promise.all(asked.map(([, moved]) => moved));
    } finally {
      goToScreen = pageGoTo;
    }
    return { dead, asked: asked.map(([n]) => n), screen: state.screen };
  });
  assert.deepEqual(after, { dead: true, asked: [], screen: 1 });
  await page.click('#nav-next');
  await page.waitForFunction(() => state.screen === 2 && state.maxScreen === 2);
  await page.click('.rail-step[data-screen="1"]');
  await page.waitForFunction(() => state.screen === 1);
});

test('the drop overlay shows on the audio step only; other files are refused', { skip }, async () => {
  const { page, server } = en;
  await page.evaluate(() => velnomarShell.eventsReady());
  const send = (event, payload) =>
    page.evaluate(([e, p]) => fetch('/shell-event', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ event: e, payload: p }) }).then((r) => r.status), [event, payload]);
  await page.evaluate(() => goToScreen(1));
  // A listener of the test's own, added after the page's: once it has the
  // event, the page's listener has had it too.
  await page.evaluate(() => {
    window.__dragEnters = 0;
    velnomarShell.listen('drag-enter', () => { window.__dragEnters++; });
  });
  assert.equal(await send('drag-enter', null), 200);
  await page.waitForFunction(() => window.__dragEnters === 1);
  assert.equal(await page.isHidden('#drop-overlay'), true);
  await page.evaluate(() => goToScreen(2));
  await send('drag-enter', null);
  await page.waitForSelector('#drop-overlay', { state: 'visible' });
  await send('drag-drop', { paths: ['/tmp/notes.txt'] });
  await page.waitForSelector('#drop-overlay', { state: 'hidden' });
  await page.waitForSelector('.info-banner');
  assert.equal(await page.textContent('.info-banner'), 'Only .dff and .dsf audio files can be added.');
  // A malformed body changes nothing.
  for (const bad of [{ event: 'drag-drop' }, { event: 'drag-drop', payload: { paths: [1] } }, { event: 'quit' }]) {
    const status = await page.evaluate((b) => fetch('/shell-event', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(b) }).then((r) => r.status), bad);
    assert.equal(status, 400, JSON.stringify(bad));
  }
  assert.equal(await page.textContent('.info-banner'), 'Only .dff and .dsf audio files can be added.');
  assert.ok(server.err.length > 0);
  await page.evaluate(() => goToScreen(1));
});

test('the running bar lights for a slow answer only and lets clicks through', { skip }, async () => {
  const { page, server } = en;
  await page.waitForSelector('#run-bar', { state: 'hidden' });
  // The server holds a command with --delay.
  await page.evaluate(() => invoke('get_settings'));
  assert.ok(server.err.some((l) => /^done get_settings (\d+)$/.test(l) && Number(l.split(' ')[2]) >= 100));
  // Quick and slow by the test's own hand, as no held time is quick or slow
  // on every machine: a stand-in shell answers at once, or when let go. Timers
  // fall due in order, so one of twice the bar's wait set after the call has
  // run after the bar's own would have.
  const quick = await page.evaluate(async () => {
    const shellItself = window.velnomarShell;
    window.velnomarShell = { invoke: () => Promise.resolve('at once') };
    window.__runBarSeen = false;
    try {
      const answer = await invoke('get_settings');
      await new Promise((r) => setTimeout(r, 2 * RunBarLogic.DELAY_MS));
      return { answer, seen: window.__runBarSeen };
    } finally {
      window.velnomarShell = shellItself;
    }
  });
  assert.deepEqual(quick, { answer: 'at once', seen: false }, 'an answer at once never lights it');
  await page.evaluate(() => {
    window.__shellItself = window.velnomarShell;
    window.__slow = new Promise((answer) => {
      window.velnomarShell = { invoke: () => { window.__letGo = answer; return window.__slow; } };
    });
    window.__runBarSeen = false;
    window.__slowAnswer = invoke('backend_info');
    window.velnomarShell = window.__shellItself;
  });
  await page.waitForFunction(() => window.__runBarSeen);
  assert.notEqual(await page.evaluate(() => window.__runBarUnder), 'run-bar');
  assert.equal(await page.isHidden('#run-bar'), false, 'lit until the answer comes');
  assert.equal(await page.evaluate(() => { window.__letGo('late'); return window.__slowAnswer; }), 'late');
  await page.waitForSelector('#run-bar', { state: 'hidden' });
});

test('confirmDialog starts on Cancel, holds the keyboard and gives focus back', { skip }, async () => {
  const { page } = en;
  for (const key of ['Enter', 'Escape']) {
    await page.focus('#btn-about');
    await page.evaluate(() => { window.__answer = confirmDialog({ title: 'T', message: 'M', danger: true }); });
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('Tab');
      assert.ok(await page.evaluate(() => !!document.activeElement.closest('.modal-overlay')), 'Tab stays inside');
    }
    if (key === 'Enter') await page.focus('.modal-actions .btn:first-child');
    await page.keyboard.press(key);
    assert.equal(await page.evaluate(() => window.__answer), false, key);
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'btn-about');
    assert.equal(await page.evaluate(() => document.querySelector('.appbar').inert), false);
  }
});

test('the help panel widens by its width, keeps a picked section and follows the step', { skip }, async () => {
  const { page, server } = en;
  const helpLines = () => server.err.filter((l) => l.startsWith('window help_panel '));
  const { asked, restore } = await countAsked(page, 'help_panel', helpLines);
  await page.evaluate(() => goToScreen(2));
  await page.click('#btn-help');
  await page.waitForSelector('#help-panel', { state: 'visible' });
  assert.equal((await style(page, 'body', ['padding-right']))['padding-right'], '420px');
  assert.equal(await asked(), 1);
  assert.deepEqual(helpLines(), ['window help_panel {"open":true,"panel":420}']);
  assert.equal(await page.textContent('#help-toc .active'), 'Audio');
  await page.click('#help-toc [data-section="tracks"]');
  await page.click('#nav-back');
  await page.waitForFunction(() => state.screen === 1);
  assert.equal(await page.textContent('#help-toc .active'), 'Tracks');
  assert.equal(await page.textContent('#help-body h4'), 'Tracks');
  // Does `act`, then waits for one more of the server's log lines `count` counts.
  const thenLine = async (count, act) => {
    const had = count();
    await act();
    await until(() => count() > had, 'a log line');
  };
  // One switch at a time: each writes the settings file, and the later write must land last.
  const saved = () => server.err.filter((l) => l.startsWith('done save_settings')).length;
  for (const lang of ['ru', 'en']) await thenLine(saved, () => page.evaluate((l) => switchUiLang(l), lang));
  assert.equal(await asked(), 1, 'a language switch asks nothing of the window');
  assert.equal(helpLines().length, 1);
  // The test server answers each call on a thread of its own, so two quick
  // calls can reach its log in either order: each click waits for its line.
  const clickFor = (selector) => thenLine(() => helpLines().length, () => page.click(selector));
  await clickFor('#help-close');
  await clickFor('#btn-help');
  assert.equal(await page.textContent('#help-toc .active'), 'Disc');
  await clickFor('#help-close');
  assert.equal(await asked(), 4);
  assert.deepEqual(helpLines().slice(1), ['window help_panel {"open":false,"panel":420}', 'window help_panel {"open":true,"panel":420}',
    'window help_panel {"open":false,"panel":420}']);
  await restore();
});

test('a refused language list shows the back end\'s words', { skip }, async () => {
  const { context } = en;
  const page = await context.newPage();
  await page.goto(en.server.origin);
  await page.waitForSelector('.error-banner');
  assert.equal(await page.textContent('.error-banner'), 'Could not reach the backend: x');
  assert.deepEqual(await page.evaluate(() => state.project.textChannels), [{ languageCode: 'en', characterSet: 'Iso8859_1' }]);
  await page.close();
});

test('a fault of the page code names itself in a mail line', { skip }, async () => {
  const context = await browser.newContext();
  await context.addInitScript(() => {
    const invoke = (cmd, args) => fetch('/invoke', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd, args: args ?? {} }) }).then((r) => r.json()).then((a) => (a.ok ? a.value : Promise.reject(a.error)));
    Object.defineProperty(window, 'velnomarShell', { value: { invoke, listen: 5 }, writable: false });
  });
  const page = await context.newPage();
  await page.goto(ru.server.origin);
  await page.waitForSelector('.error-banner .fault-mail');
  const text = await page.evaluate(() => document.querySelector('.error-banner').firstChild.textContent);
  assert.equal(text, 'Это ошибка самой программы, а не вашего файла. Напишите автору программы и вставьте в письмо строку ниже.');
  assert.match(await page.textContent('.fault-mail'), /^velnomar( 2\.6\.0)? \| подписка на ход сборки \| .+ \| main\.js:\d+, (HTMLDocument\.)?boot$/);
  await context.close();
});

test('odd settings and failure shapes never throw; texts stay texts', { skip }, async () => {
  const context = await browser.newContext();
  await context.route('**/invoke', async (route) => {
    const body = JSON.parse(route.request().postData());
    if (body.cmd !== 'get_settings') return route.continue();
    return route.fulfill({ contentType: 'application/json',
      body: JSON.stringify({ ok: true, value: { language: 'de', outputDir: '  ', imageMask: '', checkUpdates: 'no' } }) });
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(ru.server.origin);
  await page.waitForFunction(() => typeof state === 'object' && state.project !== null && document.querySelector('#screen h2'));
  assert.equal(await page.evaluate(() => LANG), 'en');
  assert.deepEqual(await page.evaluate(() => state.settings),
    { language: 'en', outputDir: '', imageMask: '', checkUpdates: true, replaceUnsupportedChars: true });
  const shown = await page.evaluate(() => {
    const shapes = ['<b>x</b> & "q"', { en: '<b>en</b>', ru: 'ru' }, { message: 'm & <i>' }, null, 42, new Error('<b>boom</b>')];
    return shapes.map((s) => {
      backendFailureBanner('act.fieldCheck', s);
      render();
      const b = document.querySelector('#screen .error-banner');
      return { text: b ? b.textContent : null, markup: b ? b.querySelectorAll('b, i').length : -1 };
    });
  });
  for (const s of shown) {
    assert.ok(s.text, 'a banner is drawn');
    assert.equal(s.markup, 0);
  }
  assert.equal(shown[0].text, 'Could not reach the backend: <b>x</b> & "q"');
  // The shell rejects with a value, never an Error, also when a call cannot be sent.
  assert.equal(await page.evaluate(() => velnomarShell.invoke('backend_info', { n: 1n }).then(() => 'answered', (e) => typeof e)), 'string');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a list wider than its box asks the window once per arrangement', { skip }, async () => {
  const { page, server } = en;
  const fitLines = () => server.err.filter((l) => l.startsWith('window fit_window_to_list '));
  const before = fitLines().length;
  // desktop-serve logs each window call as it answers it, which can lag the page.
  const { asked: settled, restore } = await countAsked(page, 'fit_window_to_list', () => fitLines().slice(before));
  // A step's render, with a wide file table drawn into it as the audio step draws one.
  const drawWide = () => page.evaluate(async () => {
    state.maxScreen = 5;
    await goToScreen(2);
    render();
    const wrap = document.createElement('div');
    wrap.className = 'list-scroll';
    wrap.innerHTML = '<table><tr><td style="white-space:nowrap">' + 'long-file-name-'.repeat(120) + '.dsf</td></tr></table>';
    document.getElementById('screen').appendChild(wrap);
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  });
  {
    await page.evaluate(() => { state.listFitKey = null; });
    await drawWide();
    await drawWide();
  }
  assert.equal(await settled(), 1);
  const asked = fitLines().slice(before);
  assert.equal(asked.length, 1, asked.join('\n'));
  assert.ok(Number(JSON.parse(asked[0].slice('window fit_window_to_list '.length)).need) > 0);
  await page.evaluate(() => { state.project.areas[0].audio.tracks.push({ dffPath: '/x.dsf' }); });
  await drawWide();
  assert.equal(await settled(), 2, 'a new file asks again');
  assert.equal(fitLines().length - before, 2);
  await restore();
  await page.evaluate(() => {
    state.project.areas[0].audio.tracks = [];
    return goToScreen(1);
  });
});

test('the expert view draws every step on one page and gives the wizard back', { skip }, async () => {
  for (const [view, lang] of [[en, 'en'], [ru, 'ru']]) {
    const { page } = view;
    await page.click('#btn-mode');
    const seen = await page.evaluate(() => ({
      step: document.querySelector('#screen').getAttribute('data-step'),
      sections: [...document.querySelectorAll('#screen section.full-section')].map((s) => [
        s.querySelector('h3.full-section-h').textContent,
        s.children.length > 1,
      ]),
      folderOnDisc: document.querySelector('#choose-output-dir') !== null,
      folderOnReview: document.querySelector('#review-choose-dir') !== null,
      rail: document.querySelector('#rail').offsetParent !== null,
    }));
    assert.equal(seen.step, 'full');
    assert.deepEqual(seen.sections.map(([, filled]) => filled), [true, true, true, true, true], lang);
    assert.equal(seen.sections.length, 5);
    assert.equal(seen.folderOnDisc, false, 'the disc section leaves the folder to the review card');
    assert.equal(seen.folderOnReview, true);
    await page.screenshot({ path: path.join(shots, `shell-${lang}-expert.png`), fullPage: true });
    await page.click('#btn-mode');
    assert.notEqual(await page.evaluate(() => document.querySelector('#screen').getAttribute('data-step')), 'full');
    assert.deepEqual(view.errors, []);
  }
});

test('render keeps focus and caret by field id; Esc puts back what a field held', { skip }, async () => {
  const { page } = en;
  await page.evaluate(() => {
    window.renderDiscType = (root) => {
      const input = document.createElement('input');
      input.type = 'text';
      input.setAttribute('data-fid', 'master.0."albumTitle\\');
      input.value = window.__typed ?? 'Kind of Blue';
      input.addEventListener('input', () => { window.__typed = input.value; });
      root.appendChild(input);
    };
    state.maxScreen = 5;
    return goToScreen(1);
  });
  const field = 'input[data-fid]';
  await page.focus(field);
  await page.evaluate((sel) => document.querySelector(sel).setSelectionRange(2, 4), field);
  await page.evaluate(() => render());
  assert.deepEqual(await page.evaluate(() => {
    const a = document.activeElement;
    return [a.getAttribute('data-fid'), a.selectionStart, a.selectionEnd];
  }), ['master.0."albumTitle\\', 2, 4]);
  // Typing, then Esc: the text from when focus came, written back through the field's own handler.
  await page.keyboard.press('End');
  await page.keyboard.type(' (1959)');
  await page.evaluate(() => render());
  await page.keyboard.press('Escape');
  assert.equal(await page.inputValue(field), 'Kind of Blue');
  assert.equal(await page.evaluate(() => window.__typed), 'Kind of Blue');
  // With a dialog open Esc closes the dialog and leaves the field alone.
  await page.keyboard.type('!');
  await page.evaluate(() => { window.__answer = confirmDialog({ message: 'M' }); });
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.__answer), false);
  assert.equal(await page.inputValue(field), 'Kind of Blue!');
  await page.evaluate(() => { delete window.renderDiscType; return goToScreen(1); });
});

test('a redraw between press and release keeps the click; a press held over a second holds nothing back', { skip }, async () => {
  const { page } = ru;
  await page.evaluate(() => goToScreen(1));
  // Pressing the card takes focus from a field: that is no release.
  await page.focus('#btn-mode');
  const card = (type) => page.locator(`.disc-type-choice[data-type="${type}"]`).boundingBox();
  const press = async (type) => {
    // A field check's redraw may replace the card while its box is asked for;
    // the locator waits for the new one.
    let box = await card(type);
    for (let i = 0; !box && i < 100; i++) box = await card(type);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
  };
  const mark = () => page.evaluate(() => { window.__old = document.querySelector('#screen .disc-type-choice'); });
  const redrawn = () => page.evaluate(() => !window.__old.isConnected);

  // A field check's answer redraws the step while the button is down.
  await press('mch');
  await mark();
  await page.evaluate(() => render());
  assert.equal(await redrawn(), false, 'no redraw under a pressed button');
  await page.mouse.up();
  assert.equal(await page.evaluate(() => state.discType), 'mch');
  await page.waitForFunction(() => !window.__old.isConnected);
  assert.equal(await page.locator('.disc-type-choice.selected').getAttribute('data-type'), 'mch');

  await press('stereo');
  await mark();
  // Timers fall due in order: one of the hold's length set after the press
  // runs after the hold's own end, and one more turn after the redraw that
  // end asks for.
  const inTime = await page.evaluate(() => new Promise((resolve) => {
    render();
    setTimeout(() => setTimeout(() => resolve(!window.__old.isConnected), 0), PRESS_HOLD_MAX_MS);
  }));
  assert.equal(inTime, true, 'the redraw waits one second at most');
  await page.mouse.up();
  await page.click('.disc-type-choice[data-type="stereo"]');
  assert.equal(await page.evaluate(() => state.discType), 'stereo');
  assert.deepEqual(ru.errors, []);
});
