// What the wizard's browser tests and benches share: a page booted on a new
// project, dialog answers handed to the server, and the Audio step's waits.
import assert from 'node:assert/strict';
import { chromiumPath } from './desktop-browser.mjs';

export function launchChromium(chromium) {
  return chromium.launch({
    executablePath: chromiumPath,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
}

export async function post(server, route, body) {
  const r = await fetch(new URL(route, server.origin), { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
  assert.equal(r.status, 200, `${route} answered ${r.status}`);
}

// A fresh page on the server, booted on a new project.
export async function open(browser, server) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(server.origin);
  await page.waitForFunction(() => typeof state === 'object' && state.project !== null && document.querySelector('#screen h2'));
  return { page, context, errors, server };
}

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

export async function rowsSettled(page, timeout = 30000) {
  await page.waitForFunction(() => !document.querySelector('tr.row-pending') && !state.ch.pending, null, { timeout });
}

export const rowStates = (page, area) =>
  page.$$eval(`.track-table[data-area="${area}"] tbody tr`, (rows) => rows.map((r) => r.className));
