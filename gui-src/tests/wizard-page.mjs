// What the wizard's browser tests and benches share: a page booted on a new
// project, dialog answers handed to the server, and the Audio step's waits.
import { after, before } from 'node:test';
import { execFileSync } from 'node:child_process';
import { linkSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browserMissing, devtool, launchChromium, openPage, post, serveDesktop } from './desktop-browser.mjs';

export { openPage as open, post };

export async function toStep(page, n) {
  await page.evaluate((step) => {
    state.maxScreen = Math.max(state.maxScreen, step);
    return goToScreen(step);
  }, n);
}

export async function chooseDiscType(page, type) {
  await page.click(`.disc-type-choice[data-type="${type}"]`);
}

// Hands the next dialog its answer and presses an area's add button.
export async function addViaDialog(view, area, answer, which = 'files') {
  const count = () => view.page.evaluate((a) => state.project.areas[a].audio.tracks.length, area);
  const before = await count();
  await post(view.server, '/dialog-answers', [answer]);
  await view.page.click(`.audio-area-panel[data-area="${area}"] button[data-add="${which}"]`);
  await view.page.waitForFunction(
    ([a, n]) => state.project.areas[a].audio.tracks.length !== n || document.querySelector('#screen .info-banner, #screen .error-banner'),
    [area, before]
  );
}

// No row waiting for its probe, no measurement in flight and no answer
// waiting to be drawn. The last: the slot frees as a measurement answers, and
// the next file's measurement is asked for by the redraw that answer
// schedules; a step left in between would never ask for it.
export async function rowsSettled(page, timeout = 60000) {
  await page.waitForFunction(
    () => !document.querySelector('tr.row-pending') && !state.ch.pending && answerRenderTimer === null,
    null,
    { timeout }
  );
}

export const rowStates = (page, area) =>
  page.$$eval(`.track-table[data-area="${area}"] tbody tr`, (rows) => rows.map((r) => r.className));

// One browser and one scratch folder for a test file: registers the file's
// before and after hooks. `makeFiles(session)` makes the fixtures.
export function wizardSession(prefix, makeFiles) {
  const why = browserMissing();
  if (why && process.env.CI === 'true') throw new Error(`${why} - under CI=true every test must run`);
  const session = {
    skip: why ?? false,
    servers: [],
    serve(language = 'en', flags = []) {
      const settings = { language, outputDir: '', imageMask: '', checkUpdates: false, replaceUnsupportedChars: true };
      return serveDesktop(session.work, settings, flags, session.servers);
    },
    async open(language = 'en', flags = []) {
      return openPage(session.browser, await session.serve(language, flags));
    },
    // A DSF or DSDIFF of dsd-gen in the scratch folder.
    gen(name, args) {
      const out = path.join(session.work, name);
      execFileSync(devtool, ['dsd-gen', ...args, out]);
      return out;
    },
    // Another name for the same bytes: many files cost no disk.
    alias(file, name) {
      const out = path.join(session.work, name);
      linkSync(file, out);
      return out;
    },
  };
  before(async () => {
    if (why) return;
    session.work = mkdtempSync(path.join(os.tmpdir(), prefix));
    // The fixtures first: a failure there must not leave a browser running.
    session.files = await makeFiles(session);
    session.browser = await launchChromium();
  });
  after(async () => {
    await session.browser?.close();
    for (const s of session.servers) s.child.kill('SIGTERM');
    if (session.work) rmSync(session.work, { recursive: true, force: true });
  });
  return session;
}

// Counts renders in window.renders (a test notes the count in
// window.rendersAtKey and waits for the first render after it) and the field
// checks in flight.
export async function countRenders(page) {
  await page.evaluate(() => {
    window.renders = 0;
    window.rendersAtKey = 0;
    window.checksInFlight = 0;
    const inner = render;
    render = function () {
      window.renders++;
      return inner.apply(this, arguments);
    };
    const check = refreshFieldProblems;
    refreshFieldProblems = function () {
      window.checksInFlight++;
      return Promise.resolve(check.apply(this, arguments)).finally(() => window.checksInFlight--);
    };
  });
}

// No field check waiting or running (after countRenders): the next fill
// cannot race the re-render of the last one.
export async function fieldChecksIdle(page) {
  await page.waitForFunction(() => validateTimer === null && window.checksInFlight === 0);
}
