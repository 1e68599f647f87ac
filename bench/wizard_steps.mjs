// The Audio and Tracks steps with a full area: node bench/wizard_steps.mjs.
// In Debian's chromium on velnomar-devtool desktop-serve (VELNOMAR_DEVTOOL,
// else build's), 255 one-second stereo DSF files in one dialog answer: the
// time to every row green and to the last stereo measurement, and the most
// measurements ever in flight (from --log). Then the Tracks step with those
// 255 tracks: a full render, a key press to the painted title over a typed
// phrase, and the field checks that burst of typing makes.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browserMissing, devtool, launchChromium, serveDesktop } from '../gui-src/tests/desktop-browser.mjs';
import { open, post, toStep } from '../gui-src/tests/wizard-page.mjs';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const line = (name, value, budget) => console.log(`${name.padEnd(48)} ${value}${budget ? `   (budget ${budget})` : ''}`);

const why = browserMissing();
if (why) {
  console.log(`wizard step figures skipped: ${why}`);
  process.exit(0);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'wizard-steps-bench-'));
const servers = [];
const browser = await launchChromium();
try {
  line('machine load (1, 5, 15 min)', os.loadavg().map((x) => x.toFixed(2)).join(', '));
  const one = path.join(work, 'one.dsf');
  execFileSync(devtool, ['dsd-gen', '--channels', '2', '--seconds', '1', one]);
  // Hard links: 255 paths the back end reads as 255 files, one file on disk.
  const paths = Array.from({ length: 255 }, (_, i) => {
    const p = path.join(work, `t${String(i).padStart(3, '0')}.dsf`);
    fs.linkSync(one, p);
    return p;
  });
  const server = await serveDesktop(work, { language: 'en', outputDir: '', imageMask: '', checkUpdates: false }, ['--log'], servers);
  const view = await open(browser, server);
  const { page } = view;
  await toStep(page, 2);
  await post(server, '/dialog-answers', [paths]);
  const start = Date.now();
  await page.click('.audio-area-panel[data-area="0"] button[data-add="files"]');
  await page.waitForFunction(() => document.querySelectorAll('.track-table tbody tr.state-green').length === 255, null, { timeout: 600000, polling: 20 });
  const green = Date.now() - start;
  await page.waitForFunction(() => Object.keys(state.ch.sound).length === 255 && !state.ch.pending, null, { timeout: 600000, polling: 20 });
  const measured = Date.now() - start;
  let inFlight = 0;
  let most = 0;
  let calls = 0;
  const backEnd = [];
  for (const l of server.err) {
    if (/^call measure_stereo_sound\b/.test(l)) {
      calls++;
      most = Math.max(most, ++inFlight);
    }
    const done = /^done measure_stereo_sound (\d+)/.exec(l);
    if (done) {
      inFlight--;
      backEnd.push(Number(done[1]));
    }
  }
  line('255 files: every row green', `${green} ms`);
  line('255 files: last stereo measurement', `${measured} ms (${calls} measurements, most in flight ${most})`, 'never 2');
  line('255 files: one measurement in the back end', `${median(backEnd)} ms median`);

  // The Tracks step with 255 tracks.
  await toStep(page, 4);
  await page.waitForSelector('.tracks-edit');
  // 15 runs of a page function with the layout it causes: the median, and
  // the best as the figure least disturbed by the other work on the machine.
  const timed = (name) =>
    page.evaluate(async (fn) => {
      const out = [];
      for (let i = 0; i < 15; i++) {
        const t0 = performance.now();
        window[fn]();
        document.body.getBoundingClientRect();
        out.push(performance.now() - t0);
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      }
      return out;
    }, name);
  const spread = (xs) => `${median(xs).toFixed(1)} ms median, best ${Math.min(...xs).toFixed(1)} ms, worst ${Math.max(...xs).toFixed(1)} ms`;
  line('Tracks step, 255 tracks: render with layout', spread(await timed('render')), '100 ms');
  line('Tracks step, 255 tracks: title widths after it', spread(await timed('sizeTitleFields')));

  const title = '[data-fid="trackText.0.0.200.title"]';
  await page.focus(title);
  await page.evaluate((sel) => {
    window.keyTimes = [];
    document.addEventListener('keydown', () => {
      const t0 = performance.now();
      requestAnimationFrame(() => setTimeout(() => window.keyTimes.push(performance.now() - t0), 0));
    }, true);
  }, title);
  const before = server.err.filter((l) => /^call validate_fields\b/.test(l)).length;
  await page.keyboard.type('A burst of typing', { delay: 30 });
  await page.waitForTimeout(800);
  const checks = server.err.filter((l) => /^call validate_fields\b/.test(l)).length - before;
  const keys = await page.evaluate(() => window.keyTimes);
  line('Tracks step: key press to painted title', `${spread(keys)} (${keys.length} keys)`, '30 ms');
  line('Tracks step: field checks per burst of typing', String(checks), '1');
  line('machine load after (1, 5, 15 min)', os.loadavg().map((x) => x.toFixed(2)).join(', '));
  if (view.errors.length) console.log('page errors:', view.errors.map(String).join('\n'));
} finally {
  await browser.close();
  for (const s of servers) s.child.kill('SIGTERM');
  fs.rmSync(work, { recursive: true, force: true });
}
