// What the wizard shows after the person acted, in Debian's chromium on
// velnomar-devtool desktop-serve (the real back end): the list of fields to
// fix goes with its last problem, another step opens at its top, and a new
// output folder takes the last build's card away. PNGs under build/page-shots/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { loadProject, shots, writeProjectFile } from './desktop-browser.mjs';
import { post, toStep, wizardSession } from './wizard-page.mjs';

const session = wizardSession('wizard-after-edits-', (s) => {
  mkdirSync(shots, { recursive: true });
  const one = s.gen('one.dsf', ['--channels', '2', '--seconds', '1']);
  // Twelve tracks make the Metadata and Tracks steps taller than the window.
  const files = [one, ...Array.from({ length: 11 }, (_, i) => s.alias(one, `t${i + 2}.dsf`))];
  const project = (name, albumTitle, fileList) => {
    const file = path.join(s.work, name);
    writeProjectFile(file, {
      areas: [{ kind: 'stereo', files: fileList, titles: [fileList.map((_, i) => `Track ${i + 1}`)] }],
      master: [{ albumTitle, albumArtist: 'Velnomar' }],
    });
    return file;
  };
  const out1 = path.join(s.work, 'out1');
  const out2 = path.join(s.work, 'out2');
  mkdirSync(out1);
  mkdirSync(out2);
  return { untitled: project('untitled.json', '', [one]), long: project('long.json', 'Long', files), short: project('short.json', 'Short', [one]), out1, out2 };
});
const { skip } = session;

const bannerState = (page) =>
  page.evaluate(() => ({
    banner: state.banner,
    listed: [...document.querySelectorAll('.field-problem-banner .field-problem-link')].map((n) => n.getAttribute('data-problem')),
    drawn: !!document.querySelector('#screen .error-banner'),
  }));

test('the list of fields to fix goes once its last field is mended, and comes back only with Next', { skip }, async () => {
  const view = await session.open();
  const { page } = view;
  await loadProject(view, session.files.untitled);
  await toStep(page, 3);
  await page.click('#nav-next');
  await page.waitForSelector('.field-problem-banner .field-problem-link');
  assert.deepEqual((await bannerState(page)).listed, ['master.0.albumTitle']);
  await page.screenshot({ path: path.join(shots, 'fix-fields-listed-en.png') });

  await page.fill('[data-fid="master.0.albumTitle"]', 'Mended');
  await page.waitForFunction(() => !state.fieldProblems['master.0.albumTitle'] && validateTimer === null);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
  assert.deepEqual(await bannerState(page), { banner: null, listed: [], drawn: false });
  await page.screenshot({ path: path.join(shots, 'fix-fields-mended-en.png') });

  // A problem made again stays at its field; the list waits for Next.
  await page.fill('[data-fid="master.0.albumTitle"]', '');
  await page.waitForFunction(() => (state.fieldProblems['master.0.albumTitle'] || []).length > 0 && validateTimer === null);
  assert.equal((await bannerState(page)).drawn, false);
  assert.equal(await page.getAttribute('[data-fid="master.0.albumTitle"]', 'class').then((c) => /has-problem/.test(c)), true);
  await page.click('#nav-next');
  await page.waitForSelector('.field-problem-banner .field-problem-link');
  assert.equal(await page.evaluate(() => state.screen), 3);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('another step opens at its top, whichever way it is reached', { skip }, async () => {
  const view = await session.open();
  const { page } = view;
  await loadProject(view, session.files.long);
  // Every block open, so both steps run well past the window's height.
  await page.evaluate(() => {
    state.advancedOpen = true;
    for (let t = 0; t < 12; t++) state.expandedTracks[`0.${t}`] = true;
  });
  await toStep(page, 3);
  const headingInView = () =>
    page.evaluate(() => {
      const appbar = document.querySelector('.appbar').getBoundingClientRect().bottom;
      const heading = document.querySelector('#screen h2').getBoundingClientRect();
      return { scrollY: window.scrollY, headingBelowBar: heading.top >= appbar - 1, headingInWindow: heading.bottom <= innerHeight };
    });
  const bottom = async () => {
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    const y = await page.evaluate(() => window.scrollY);
    assert.ok(y > 300, `step ${await page.evaluate(() => state.screen)} scrolls (scrollY ${y})`);
  };
  const moves = [
    ['Next', () => page.click('#nav-next'), 4],
    ['Back', () => page.click('#nav-back'), 3],
    ['a rail step', () => page.click('#rail .rail-step[data-screen="4"]'), 4],
  ];
  for (const [how, move, to] of moves) {
    await bottom();
    await move();
    await page.waitForFunction((n) => state.screen === n, to);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
    assert.deepEqual(await headingInView(), { scrollY: 0, headingBelowBar: true, headingInWindow: true }, how);
  }
  await page.screenshot({ path: path.join(shots, 'step-opens-at-top-en.png') });
  await toStep(page, 3);
  // The album title, the step's first field, is in view under the bar.
  const title = await page.$eval('[data-fid="master.0.albumTitle"]', (n) => {
    const r = n.getBoundingClientRect();
    return r.top >= document.querySelector('.appbar').getBoundingClientRect().bottom && r.bottom <= innerHeight;
  });
  assert.equal(title, true);
  // A redraw of the same step keeps where the person scrolled to.
  await bottom();
  const y = await page.evaluate(() => window.scrollY);
  await page.evaluate(() => render());
  assert.equal(await page.evaluate(() => window.scrollY), y);
  assert.deepEqual(view.errors, []);
  await view.context.close();
});

test('a new output folder takes the last build card away; the same folder keeps it', { skip }, async () => {
  const view = await session.open();
  const { page } = view;
  await loadProject(view, session.files.short);
  await post(view.server, '/dialog-answers', [session.files.out1]);
  await page.click('#choose-output-dir');
  await page.waitForFunction((dir) => state.outDir === dir, session.files.out1);
  await toStep(page, 5);
  await page.waitForFunction(() => !document.getElementById('build-now')?.disabled, null, { timeout: 60000 });
  await page.click('#build-now');
  await page.waitForSelector('.build-result.ok', { timeout: 300000 });
  const built = await page.textContent('.build-result .build-path');
  assert.equal(path.dirname(built), session.files.out1);

  const chooseFolder = async (dir) => {
    await toStep(page, 1);
    await post(view.server, '/dialog-answers', [dir]);
    await page.click('#choose-output-dir');
    await page.waitForFunction((d) => state.outDir === d, dir);
    await toStep(page, 5);
    await page.waitForSelector('#build-now');
  };
  await chooseFolder(session.files.out1);
  assert.equal(await page.textContent('.build-result .build-path'), built, 'the same folder: the card still tells the truth');

  await chooseFolder(session.files.out2);
  assert.equal(await page.$('.build-result'), null);
  assert.equal(await page.evaluate(() => state.build), null);
  assert.equal(path.dirname(await page.evaluate(() => state.outPath)), session.files.out2);
  await page.screenshot({ path: path.join(shots, 'output-changed-en.png'), fullPage: true });
  assert.deepEqual(view.errors, []);
  await view.context.close();
});
