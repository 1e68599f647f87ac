// The Review step's figures: node bench/review_build.mjs. In Debian's chromium
// on velnomar-devtool desktop-serve (VELNOMAR_DEVTOOL, else build-release's,
// else build's):
// - a hybrid disc of BENCH_MINUTES (10) minutes of stereo and as many of six
//   channels, built through the page and by velnomar-cli author of the saved
//   project, one after the other, BENCH_ROUNDS (1) times: wall times and the
//   ratio of their sums (budget 1.05), and whether the images are the same
//   bytes;
// - the page's own work per "author-progress" event (budget 2 ms) and the
//   renders during the build (budget: the one draw of the progress block);
// - in a project of 255 tracks, a keystroke into a track title to the
//   repainted problem note under it, the 120 ms wait included (budget 300 ms).
// The machine's load is printed with the figures.
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { REPO_ROOT } from '../gui-src/tests/page.mjs';
import { loadProject, openPage, serveDesktop, writeProjectFile } from '../gui-src/tests/desktop-browser.mjs';

const line = (name, value, budget) => console.log(`${name.padEnd(48)} ${value}${budget ? `   (budget ${budget})` : ''}`);
const load = () => os.loadavg().map((x) => x.toFixed(2)).join(' ');
const sha256 = (file) => {
  const hash = createHash('sha256');
  const fd = fs.openSync(file, 'r');
  const buf = Buffer.alloc(1 << 24);
  for (let n; (n = fs.readSync(fd, buf, 0, buf.length, null)) > 0; ) hash.update(buf.subarray(0, n));
  fs.closeSync(fd);
  return hash.digest('hex');
};

const pick = (...candidates) => candidates.filter(Boolean).map((p) => path.resolve(REPO_ROOT, p)).find((p) => fs.existsSync(p));
const devtool = pick(process.env.VELNOMAR_DEVTOOL, 'build-release/tools/velnomar-devtool', 'build/tools/velnomar-devtool');
const cli = pick(process.env.VELNOMAR_CLI, 'build-release/velnomar/velnomar-cli', 'build/velnomar/velnomar-cli');
if (!devtool || !cli || !fs.existsSync('/usr/bin/chromium')) {
  console.log('review figures skipped: velnomar-devtool, velnomar-cli or chromium is missing');
  process.exit(0);
}
process.env.VELNOMAR_DEVTOOL = devtool;
const minutes = Number(process.env.BENCH_MINUTES ?? 10);

const work = fs.mkdtempSync(path.join(process.env.BENCH_DIR ?? os.tmpdir(), 'review-bench-'));
const out = path.join(work, 'out');
fs.mkdirSync(out);
const servers = [];
const { chromium } = await import('playwright-core');
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
try {
  line('binaries', `${path.relative(REPO_ROOT, devtool)}, ${path.relative(REPO_ROOT, cli)}`);
  line('load average at start (1, 5, 15 min)', load());
  const gen = (name, channels, seconds, seed) => {
    const file = path.join(work, name);
    execFileSync(devtool, ['dsd-gen', '--channels', String(channels), '--seconds', String(seconds), '--seed', String(seed), file]);
    return file;
  };
  const projectFile = path.join(work, 'disc.json');
  writeProjectFile(projectFile, {
    areas: [
      { kind: 'stereo', files: [gen('stereo.dsf', 2, minutes * 60, 1)], titles: [['Stereo']] },
      { kind: 'multichannel', files: [gen('six.dsf', 6, minutes * 60, 2)], titles: [['Six']] },
    ],
    master: [{ albumTitle: 'Bench', albumArtist: 'Velnomar' }],
  });
  // No substitution: the typed character must stay to raise its problem.
  const settings = { language: 'en', outputDir: out, imageMask: '', checkUpdates: false, replaceUnsupportedChars: false };
  const server = await serveDesktop(work, settings, [], servers);

  // The disc through the page and by the console program, BENCH_ROUNDS (1)
  // rounds taking turns which goes first, so a drift of the machine's load
  // weighs on both alike.
  {
    const rounds = Math.max(1, Number(process.env.BENCH_ROUNDS ?? 1));
    const pageRuns = [];
    const cliRuns = [];
    let saved = null;
    let events = [];
    let renders = 0;
    let same = true;
    const throughPage = async () => {
      const view = await openPage(browser, server);
      const { page } = view;
      await loadProject(view, projectFile);
      await page.evaluate(() => {
        state.maxScreen = 5;
        return goToScreen(5);
      });
      await page.waitForFunction(() => document.getElementById('build-now') && !document.getElementById('build-now').disabled, null, { timeout: 600000 });
      await page.evaluate(() => {
        window.eventMs = [];
        window.rendersWhileBuilding = 0;
        // From the press of Build to the first drawing of the result, on the
        // page's own clock: the bench's polling adds nothing.
        window.clickedAt = null;
        window.resultAt = null;
        document.addEventListener('click', () => { clickedAt ??= performance.now(); }, { capture: true, once: true });
        const handle = window.onAuthorProgress;
        window.onAuthorProgress = function (payload) {
          const start = performance.now();
          handle(payload);
          eventMs.push(performance.now() - start);
        };
        const plain = window.render;
        window.render = function () {
          if (building()) rendersWhileBuilding++;
          const drawn = plain.apply(this, arguments);
          if (state.build && !state.build.running && clickedAt !== null) resultAt ??= performance.now();
          return drawn;
        };
      });
      await page.click('#build-now');
      await page.waitForFunction(() => resultAt !== null, null, { timeout: 4 * 3600 * 1000, polling: 200 });
      pageRuns.push(await page.evaluate(() => resultAt - clickedAt));
      const built = await page.evaluate(() => ({ ok: state.build.ok, path: state.build.path, error: state.build.error }));
      if (!built.ok) throw new Error(`the page's build failed: ${JSON.stringify(built.error)}`);
      events = (await page.evaluate(() => eventMs)).sort((a, b) => a - b);
      renders = await page.evaluate(() => rendersWhileBuilding);
      if (!saved) {
        saved = path.join(work, 'saved.json');
        await page.evaluate((p) => invoke('save_project', { project: projectForBuild(), path: p, overwrite: false, lang: 'en' }), saved);
      }
      await view.context.close();
      return built.path;
    };
    const byConsole = () => {
      const byCli = path.join(work, 'cli.iso');
      const cliStart = Date.now();
      const run = spawnSync(cli, ['author', saved, byCli], { stdio: ['ignore', 'ignore', 'pipe'] });
      cliRuns.push(Date.now() - cliStart);
      if (run.status !== 0) throw new Error(`velnomar-cli author failed: ${run.stderr}`);
      return byCli;
    };
    // The console builds the project the page saved, so the page goes first once.
    let byPage = await throughPage();
    let byCli = byConsole();
    same &&= sha256(byPage) === sha256(byCli);
    for (let round = 1; round < rounds; round++) {
      fs.rmSync(byPage, { force: true });
      fs.rmSync(byCli, { force: true });
      if (round % 2) {
        byCli = byConsole();
        byPage = await throughPage();
      } else {
        byPage = await throughPage();
        byCli = byConsole();
      }
      same &&= sha256(byPage) === sha256(byCli);
    }
    const sum = (xs) => xs.reduce((a, b) => a + b, 0);
    const each = (xs) => xs.map((ms) => (ms / 1000).toFixed(1)).join(', ');
    line(`disc of ${minutes} min stereo + ${minutes} min 6 channels`, `${fs.statSync(byPage).size.toLocaleString('en')} bytes`);
    line('build through the page (Build pressed to result)', `${each(pageRuns)} s`);
    line('velnomar-cli author of the saved project', `${each(cliRuns)} s`);
    line(`ratio page / console${rounds > 1 ? `, ${rounds} rounds` : ''}`, (sum(pageRuns) / sum(cliRuns)).toFixed(3), '1.05');
    line('the same image bytes', String(same));
    const at = (q) => events[Math.min(events.length - 1, Math.floor(q * events.length))] ?? 0;
    line(`page work per progress event (${events.length} events)`, `median ${at(0.5).toFixed(3)} ms, p99 ${at(0.99).toFixed(3)} ms, max ${(events.at(-1) ?? 0).toFixed(3)} ms`, '2 ms');
    line('renders while the build ran', String(renders), '1 (the progress block drawn once)');
    fs.rmSync(byPage, { force: true });
    fs.rmSync(byCli, { force: true });
  }

  // Keystroke to repainted note, 255 tracks.
  {
    const one = gen('short.dsf', 2, 1, 3);
    const files = Array.from({ length: 255 }, (_, i) => {
      const link = path.join(work, `t${String(i + 1).padStart(3, '0')}.dsf`);
      fs.symlinkSync(one, link);
      return link;
    });
    const many = path.join(work, 'many.json');
    writeProjectFile(many, {
      areas: [{ kind: 'stereo', files, titles: [files.map((_, i) => `Track ${i + 1}`)] }],
      master: [{ albumTitle: 'Many', albumArtist: 'Velnomar' }],
    });
    const view = await openPage(browser, server);
    const { page } = view;
    await loadProject(view, many);
    await page.evaluate(() => {
      state.maxScreen = 4;
      return goToScreen(4);
    });
    const fid = 'trackText.0.0.200.title';
    const rounds = [];
    for (let i = 0; i < 7; i++) {
      await page.focus(`[data-fid="${fid}"]`);
      await page.evaluate((f) => {
        window.noteMs = null;
        const input = document.querySelector(`[data-fid="${f}"]`);
        input.addEventListener('keydown', () => {
          const start = performance.now();
          const seen = () => {
            const now = document.querySelector(`[data-fid="${f}"]`);
            return now && now.classList.contains('has-problem') && now.closest('td, .form-row')?.querySelector('.field-problem');
          };
          new MutationObserver((_, obs) => {
            if (!seen()) return;
            obs.disconnect();
            noteMs = performance.now() - start;
          }).observe(document.getElementById('screen'), { childList: true, subtree: true });
        }, { once: true });
      }, fid);
      await page.keyboard.press('End');
      await page.keyboard.type('\u20ac');
      await page.waitForFunction(() => noteMs !== null, null, { timeout: 10000 });
      rounds.push(await page.evaluate(() => noteMs));
      await page.focus(`[data-fid="${fid}"]`);
      await page.keyboard.press('End');
      await page.keyboard.press('Backspace');
      await page.waitForFunction((f) => !document.querySelector(`[data-fid="${f}"]`).classList.contains('has-problem'), fid, { timeout: 10000 });
    }
    rounds.sort((a, b) => a - b);
    line('keystroke to repainted note, 255 tracks', `median ${rounds[3].toFixed(0)} ms, worst ${rounds.at(-1).toFixed(0)} ms`, '300 ms');
    await view.context.close();
  }
  line('load average at end (1, 5, 15 min)', load());
} finally {
  await browser.close();
  for (const s of servers) s.child.kill('SIGTERM');
  fs.rmSync(work, { recursive: true, force: true });
}
