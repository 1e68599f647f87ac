// The channel editor's figures: node bench/channel_editor.mjs. In Debian's
// chromium on velnomar-devtool desktop-serve (VELNOMAR_DEVTOOL, else
// build-release's, else build's), twelve one-second six-channel DSF files in
// the multichannel area: the time from the dialog's answer to the last table
// drawn (the files are measured one at a time), and the Audio step's render
// with the twelve tables (median of 20, closed and opened tables).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { REPO_ROOT } from '../gui-src/tests/page.mjs';
import { firstLine } from '../gui-src/tests/desktop-browser.mjs';

const line = (name, value, budget) => console.log(`${name.padEnd(44)} ${value}${budget ? `   (budget ${budget})` : ''}`);

const devtool = [process.env.VELNOMAR_DEVTOOL, 'build-release/tools/velnomar-devtool', 'build/tools/velnomar-devtool']
  .filter(Boolean)
  .map((p) => path.resolve(REPO_ROOT, p))
  .find((p) => fs.existsSync(p));
if (!devtool || !fs.existsSync('/usr/bin/chromium')) {
  console.log('channel editor figures skipped: velnomar-devtool or chromium is missing');
  process.exit(0);
}
console.log(`load: ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}, ${os.cpus().length} processors`);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'channel-editor-bench-'));
const files = Array.from({ length: 12 }, (_, i) => {
  const out = path.join(work, `six-${i + 1}.dsf`);
  execFileSync(devtool, ['dsd-gen', '--channels', '6', '--seconds', '1', '--seed', String(i + 1), out]);
  return out;
});
fs.mkdirSync(path.join(work, 'velnomar'));
fs.writeFileSync(path.join(work, 'velnomar', 'settings.json'), JSON.stringify({ language: 'en', outputDir: '', imageMask: '', checkUpdates: false, replaceUnsupportedChars: true }));
const server = spawn(devtool, ['desktop-serve', '--port', '0'], {
  env: { ...process.env, XDG_CONFIG_HOME: work, APPDATA: '' },
  stdio: ['ignore', 'pipe', 'inherit'],
});
let browser;
try {
  const origin = /^listening (\S+)$/.exec(await firstLine(server))[1];
  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
  const page = await (await browser.newContext({ viewport: { width: 1100, height: 760 } })).newPage();
  await page.goto(origin);
  await page.waitForFunction(() => typeof state === 'object' && state.project !== null && document.querySelector('#screen h2'));
  await page.click('.disc-type-choice[data-type="mch"]');
  await page.evaluate(() => {
    state.maxScreen = 2;
    return goToScreen(2);
  });
  await fetch(new URL('/dialog-answers', origin), { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify([files]) });
  const started = Date.now();
  await page.click('button[data-add="files"]');
  await page.waitForFunction(
    (n) => Object.keys(state.ch.plans).length === n && !state.ch.pending && !document.querySelector('.ch-measuring, tr.row-pending'),
    files.length,
    { timeout: 120000 }
  );
  line('12 six-channel files: answer to last table', `${Date.now() - started} ms`);
  // A render, timed to the end of the layout it causes.
  const renders = (open) =>
    page.evaluate((opened) => {
      state.ch.open = {};
      if (opened) Object.keys(state.ch.plans).forEach((p) => (state.ch.open[p] = true));
      render();
      const times = [];
      for (let i = 0; i < 20; i++) {
        const t0 = performance.now();
        render();
        void document.body.offsetHeight;
        times.push(performance.now() - t0);
      }
      times.sort((a, b) => a - b);
      return [times[10], times[0], times[19], document.querySelectorAll('.ch-grid').length];
    }, open);
  for (const open of [false, true]) {
    const [median, best, worst, grids] = await renders(open);
    line(`Audio step render, ${grids} open tables`, `${median.toFixed(1)} ms median (best ${best.toFixed(1)}, worst ${worst.toFixed(1)})`, '50 ms');
  }
} finally {
  await browser?.close();
  server.kill('SIGTERM');
  fs.rmSync(work, { recursive: true, force: true });
}
