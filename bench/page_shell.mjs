// The page shell's figures: node bench/page_shell.mjs. 100,000 lookups with a
// plural selector in node; the page files' total and Brotli sizes; and, in
// Debian's chromium on velnomar-devtool desktop-serve (VELNOMAR_DEVTOOL, else
// build-release's, else build's): boot to the first finished render and a
// language switch with its render (medians of 10), and whether the moving
// progress and running bars cause layout per frame (a 5-second trace).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import vm from 'node:vm';
import zlib from 'node:zlib';
import { GUI_DIR, PAGE_SCRIPTS, REPO_ROOT } from '../gui-src/tests/page.mjs';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const line = (name, value, budget) => console.log(`${name.padEnd(44)} ${value}${budget ? `   (budget ${budget})` : ''}`);

// Lookups, timed in an ordinary global context as the page's scripts run in
// the browser (a node vm context reaches its globals through a slower path).
{
  for (const f of ['plural-logic.js', 'i18n.js']) vm.runInThisContext(fs.readFileSync(path.join(GUI_DIR, f), 'utf8'), { filename: f });
  const rounds = [];
  for (const lang of ['en', 'ru', 'en', 'ru', 'en', 'ru', 'en']) {
    globalThis.setLang(lang);
    const t = globalThis.t;
    const start = performance.now();
    for (let i = 0; i < 100000; i++) t('ch.appliedTo', { n: i });
    rounds.push(performance.now() - start);
  }
  line('100,000 t calls with a selector', `${median(rounds).toFixed(1)} ms median, best ${Math.min(...rounds).toFixed(1)} ms`, '100 ms');
}

// Sizes.
{
  const files = ['index.html', 'styles.css', ...PAGE_SCRIPTS];
  let raw = 0;
  let packed = 0;
  for (const f of files) {
    const bytes = fs.readFileSync(path.join(GUI_DIR, f));
    raw += bytes.length;
    packed += zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  }
  line(`page files (${files.length})`, `${raw.toLocaleString('en')} bytes, Brotli ${packed.toLocaleString('en')} bytes`);
}

// The browser.
const devtool = [process.env.VELNOMAR_DEVTOOL, 'build-release/tools/velnomar-devtool', 'build/tools/velnomar-devtool']
  .filter(Boolean)
  .map((p) => path.resolve(REPO_ROOT, p))
  .find((p) => fs.existsSync(p));
if (!devtool || !fs.existsSync('/usr/bin/chromium')) {
  console.log('browser figures skipped: velnomar-devtool or chromium is missing');
  process.exit(0);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'page-shell-bench-'));
const server = spawn(devtool, ['desktop-serve', '--port', '0'], {
  env: { ...process.env, XDG_CONFIG_HOME: work, APPDATA: '' },
  stdio: ['ignore', 'pipe', 'inherit'],
});
try {
  const origin = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.setEncoding('utf8').on('data', (d) => {
      out += d;
      const m = /^listening (\S+)\n/.exec(out);
      if (m) resolve(m[1]);
    });
    server.on('exit', (code) => reject(new Error(`desktop-serve ended with ${code}`)));
  });
  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
  // The first finished render: the moment the screen first holds its heading.
  await context.addInitScript(() => {
    new MutationObserver((_, obs) => {
      if (document.querySelector('#screen h2')) {
        window.__firstRender = performance.now();
        obs.disconnect();
      }
    }).observe(document, { subtree: true, childList: true });
  });
  const page = await context.newPage();
  const boots = [];
  for (let i = 0; i < 10; i++) {
    await page.goto(origin);
    await page.waitForFunction(() => window.__firstRender !== undefined);
    boots.push(await page.evaluate(() => window.__firstRender));
  }
  line('boot to the first finished render', `${median(boots).toFixed(0)} ms median of 10`, '300 ms');
  const switches = await page.evaluate(() => {
    const out = [];
    for (let i = 0; i < 10; i++) {
      const start = performance.now();
      switchUiLang(i % 2 ? 'en' : 'ru');
      out.push(performance.now() - start);
    }
    return out;
  });
  line('switchUiLang with its render', `${median(switches).toFixed(1)} ms median of 10`, '50 ms');
  await page.evaluate(() => {
    const track = document.createElement('div');
    track.className = 'progress-track indeterminate';
    track.appendChild(Object.assign(document.createElement('div'), { className: 'progress-fill' }));
    const strip = Object.assign(document.createElement('div'), { className: 'stall-strip' });
    document.getElementById('screen').append(track, strip);
    document.getElementById('run-bar').hidden = false;
  });
  await page.waitForTimeout(300);
  await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline.frame'] });
  await page.waitForTimeout(5000);
  const trace = JSON.parse((await browser.stopTracing()).toString('utf8'));
  const events = trace.traceEvents ?? trace;
  const count = (name) => events.filter((e) => e.name === name).length;
  const frames = Math.max(count('DrawFrame'), count('BeginFrame'));
  line('5 s of moving bars', `${count('Layout')} Layout events, ${frames} frames`, 'no Layout per frame');
  await browser.close();
} finally {
  server.kill('SIGTERM');
  fs.rmSync(work, { recursive: true, force: true });
}
