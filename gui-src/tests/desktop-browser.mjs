// What the browser test files share: whether the browser run can happen, and
// a desktop-serve of its own settings file on a free port.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const devtool = path.resolve(repo, process.env.VELNOMAR_DEVTOOL ?? 'build/tools/velnomar-devtool');
export const chromiumPath = '/usr/bin/chromium';
export const shots = path.join(repo, 'build', 'page-shots');

// The first line a desktop-serve prints (its "listening ..." line).
export function firstLine(child) {
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) resolve(out.slice(0, nl));
    });
    child.on('exit', (code) => reject(new Error(`desktop-serve ended with ${code}`)));
  });
}

// Why the browser tests cannot run here, or null.
export function browserMissing() {
  try {
    import.meta.resolve('playwright-core');
  } catch {
    return 'playwright-core is not installed (npm ci)';
  }
  if (!existsSync(devtool)) return `${devtool} is not built`;
  if (!existsSync(chromiumPath)) return 'chromium is not installed (scripts/setup.sh installs it)';
  return null;
}

// A desktop-serve under `work` with `settings` as its settings file under the
// folder `config` (its XDG_CONFIG_HOME); its stderr lines are kept in `err`.
// Every server started is pushed on `servers`.
export async function serveDesktop(work, settings, flags, servers) {
  const config = mkdtempSync(path.join(work, 'config-'));
  mkdirSync(path.join(config, 'velnomar'));
  writeFileSync(path.join(config, 'velnomar', 'settings.json'), JSON.stringify(settings, null, 2));
  const child = spawn(devtool, ['desktop-serve', '--port', '0', ...flags], {
    env: { ...process.env, XDG_CONFIG_HOME: config, APPDATA: '' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const server = { child, err: [], config };
  servers.push(server);
  let rest = '';
  child.stderr.setEncoding('utf8').on('data', (d) => {
    rest += d;
    const lines = rest.split('\n');
    rest = lines.pop();
    server.err.push(...lines);
  });
  server.origin = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.setEncoding('utf8').on('data', (d) => {
      out += d;
      const m = /^listening (http:\/\/127\.0\.0\.1:\d+\/)\n/.exec(out);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`desktop-serve ended with ${code}`)));
  });
  return server;
}

// Polls `check`, a condition on this side (a server's log, a file), until it
// holds. The bound only ends a hang: a test's verdict never rests on how soon
// the condition comes.
export async function until(check, what = 'the awaited condition', ms = 60000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`${what} did not come in ${ms} ms`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// From now on the page counts each call of `cmd` it asks, as it asks it.
// asked() gives that count once `lines()` (the server's log lines of those
// calls) holds as many: every one of them, and one asked too many shows. The
// log comes over a channel of its own and may lag what the page has seen.
export async function countAsked(page, cmd, lines) {
  await page.evaluate((name) => {
    window.__asked = 0;
    window.__pageInvoke = invoke;
    invoke = (c, args) => {
      if (c === name) window.__asked++;
      return window.__pageInvoke(c, args);
    };
  }, cmd);
  return {
    asked: async () => {
      const n = await page.evaluate(() => window.__asked);
      await until(() => lines().length >= n, `${n} ${cmd} lines`);
      return n;
    },
    restore: () => page.evaluate(() => {
      invoke = window.__pageInvoke;
    }),
  };
}

// POSTs `body` as JSON to the server (the dialog answers, for one).
export async function post(server, route, body) {
  const r = await fetch(new URL(route, server.origin), { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
  assert.equal(r.status, 200, `${route} answered ${r.status}`);
}

const TRACK_TEXT_BASES = ['title', 'performer', 'songwriter', 'composer', 'arranger', 'message', 'extraMessage', 'copyright'];
const MASTER_TEXT_BASES = ['albumTitle', 'albumArtist', 'albumPublisher', 'albumCopyright', 'discTitle', 'discArtist', 'discPublisher', 'discCopyright'];

function withPhonetic(bases, given) {
  const out = {};
  for (const k of bases) out[k] = '';
  for (const k of bases) out[`${k}Phonetic`] = '';
  return Object.assign(out, given);
}

// A project file in the form the back end reads and writes: `areas` lists
// { kind, files, titles } (titles per text channel), `channels` the text
// channels as [languageCode, characterSet], `master` the album texts per
// channel. Written to `file`; the project is answered.
export function writeProjectFile(file, { areas, channels = [['en', 'Iso8859_1']], master = [{}], set = { size: 1, sequence: 1 }, fileSystem = true }) {
  const project = {
    specVersion: { major: 1, minor: 20 },
    fileSystem,
    copyManagement: 'sacdR',
    set,
    textChannels: channels.map(([languageCode, characterSet]) => ({ languageCode, characterSet })),
    masterText: channels.map((_, c) => withPhonetic(MASTER_TEXT_BASES, master[c] ?? {})),
    masterChannelOrder: null,
    albumCatalog: null,
    discCatalog: null,
    date: null,
    albumGenres: [],
    discGenres: [],
    discWebLink: null,
    areas: areas.map(({ kind, files, titles = [] }) => ({
      kind,
      channels: { count: kind === 'stereo' ? 2 : 6, trackMuteFlags: 0, maxAvailableChannels: 0 },
      frameFormat: kind === 'stereo' ? 'plainDsd' : 'dst',
      audio: { tracks: files.map((dffPath) => ({ dffPath })), editMaster: null },
      tracks: files.map(() => ({
        start: { minutes: 0, seconds: 0, frames: 0 },
        pauseBefore: 0,
        pauseInFile: 0,
        webLink: null,
        indexes: [],
        channelMap: kind === 'stereo' ? null : [1, 2, 3, 4, 5, 6],
      })),
      trackText: channels.map((_, c) => ({ tracks: files.map((_f, i) => withPhonetic(TRACK_TEXT_BASES, { title: titles[c]?.[i] ?? '' })) })),
      areaText: [],
      textChannelOrder: null,
      isrcGenre: [],
      channelMap: null,
      silenceEmptyChannels: false,
      trackOffset: 0,
      compression: 'max',
      tocB: null,
    })),
    extensionArea: null,
    supplementaryData: null,
  };
  writeFileSync(file, JSON.stringify(project, null, 2));
  return project;
}

// Opens a project file as a person does: Load, the file dialog answered with
// the path; then waits until every audio file of it is probed.
export async function loadProject(view, file) {
  const { page } = view;
  const had = await page.evaluate(() => JSON.stringify(state.project));
  await post(view.server, '/dialog-answers', [file]);
  await page.click('#btn-load');
  await page.waitForFunction(
    (before) => JSON.stringify(state.project) !== before && Object.values(state.probes).every((p) => p.status !== 'pending'),
    had
  );
}

// Debian's chromium, headless, with nothing of its own on the network.
export async function launchChromium() {
  const { chromium } = await import('playwright-core');
  return chromium.launch({
    executablePath: chromiumPath,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
}

// A fresh page of its own context on the server's page, booted on a new
// project; `prepare(context)` runs before the page loads. Uncaught page
// errors are kept in `errors`, and so is any script dialog (none of the
// page's own dialogs is one), which is dismissed.
export async function openPage(browser, server, { viewport = { width: 1100, height: 760 }, prepare } = {}) {
  const context = await browser.newContext({ viewport });
  if (prepare) await prepare(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('dialog', (d) => {
    errors.push(new Error(`a script dialog opened: ${d.message()}`));
    d.dismiss();
  });
  await page.goto(server.origin);
  await page.waitForFunction(() => typeof state === 'object' && state.project !== null && document.querySelector('#screen h2'));
  return { page, context, errors, server };
}

// Every answer the page waits for has come and been drawn: no probe, no
// measurement and no field check in flight or waiting to be drawn, and the
// multichannel area holding what its tables show, by the page's own
// judgement (channelAnswersLeft, which Save, the check and Build wait on). A
// check of the project's contents or a walk through the controls taken before
// that can meet a later answer that redraws the step or fills in a channel map.
export async function answersSettled(page, timeout = 60000) {
  const unsettled = () => {
    const left = {
      measuring: state.ch.pending || null,
      answerToDraw: answerRenderTimer !== null,
      fieldCheck: validateTimer !== null,
      probing: Object.keys(state.probes).filter((k) => state.probes[k].status === 'pending'),
      channels: channelAnswersLeft(),
    };
    const open = Object.entries(left).filter(([, v]) => (Array.isArray(v) ? v.length > 0 : Boolean(v)));
    return open.length ? Object.fromEntries(open) : null;
  };
  try {
    await page.waitForFunction(`(${unsettled})() === null`, null, { timeout });
  } catch (e) {
    // Say what never settled: a bare timeout names no culprit.
    const left = await page.evaluate(`(${unsettled})()`).catch(() => 'unknown');
    throw new Error(`answers did not settle in ${timeout} ms: ${JSON.stringify(left)}`, { cause: e });
  }
}

// The Review's problem lines once a full check later than `afterSeq` has
// answered, read in the same turn as the state that says so: a check can end
// while the output's name is still on its way, and the name's arrival starts
// another check ("Checking..." in place of the lines) before a separate read.
export async function reviewLinesAfter(page, afterSeq, timeout = 60000) {
  const lines = await page.waitForFunction(
    (n) =>
      state.reviewCheckSeq > n && state.reviewChecked && !state.reviewChecking
        ? Array.from(document.querySelectorAll('.review-problem'), (x) => x.textContent)
        : null,
    afterSeq,
    { timeout }
  );
  return lines.jsonValue();
}

// Fills a field once no field check is waiting. A check's re-render can still
// replace the element between Playwright's select and its typing (the text
// then lands beside the old value), so the value is read back and the fill
// done again until the field holds exactly what was asked.
export async function settledFill(page, selector, value) {
  for (let attempt = 0; attempt < 3; attempt++) {
    await page.waitForFunction(() => validateTimer === null);
    await page.fill(selector, value);
    if ((await page.inputValue(selector)) === value) return;
  }
  assert.fail(`${selector} does not keep ${JSON.stringify(value)}`);
}

// Each control of the shown page (or of `selector`): its look (appearance),
// its text colour and the colour it stands on (its own background, else the
// first ancestor's that is not transparent), with WCAG's contrast ratio of the
// two; `parts` gives the same ratio for each element inside it that shows text
// of its own (a mark beside a tab's name, say). Runs in the page:
// page.evaluate(controlColours[, selector]).
export function controlColours(selector = '.appbar button, #screen button, #screen select, #screen input') {
  const parse = (c) => {
    const m = /rgba?\(([\d.]+), ([\d.]+), ([\d.]+)(?:, ([\d.]+))?\)/.exec(c);
    return m ? { rgb: [Number(m[1]), Number(m[2]), Number(m[3])], alpha: m[4] === undefined ? 1 : Number(m[4]) } : null;
  };
  const lum = ([r, g, b]) => {
    const lin = (v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const ground = (n) => {
    for (let at = n; at; at = at.parentElement) {
      const c = parse(getComputedStyle(at).backgroundColor);
      if (c && c.alpha === 1) return c.rgb;
    }
    return [255, 255, 255];
  };
  const ratio = (n) => {
    const [a, b] = [lum(parse(getComputedStyle(n).color).rgb), lum(ground(n))];
    return Math.round(((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)) * 100) / 100;
  };
  return [...document.querySelectorAll(selector)]
    .filter((n) => !n.disabled && n.getClientRects().length > 0)
    .map((n) => ({
      name: n.id || n.getAttribute('data-fid') || n.textContent.trim().slice(0, 30) || n.type,
      tag: n.tagName === 'INPUT' ? n.type : n.tagName.toLowerCase(),
      appearance: getComputedStyle(n).appearance,
      text: n.textContent,
      ratio: ratio(n),
      parts: [...n.querySelectorAll('*')].filter((p) => p.textContent.trim() !== '').map((p) => ({ text: p.textContent, ratio: ratio(p) })),
    }));
}
