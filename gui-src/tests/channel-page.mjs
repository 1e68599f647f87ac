// What the channel editor's browser tests share: a page on the multichannel
// area's Audio step, the files and projects made for it, the waits for what
// the page holds once its answers are in, Save through the page, the Review,
// and a disc built from a saved project read back channel by channel.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { devtool, launchChromium, post, repo, shots, writeProjectFile } from './desktop-browser.mjs';
import { appendDiin, dffChannels, setDffChannelIds } from './dff-ids.mjs';

export const cli = path.resolve(repo, process.env.VELNOMAR_CLI ?? path.join(path.dirname(devtool), '..', 'velnomar', 'velnomar-cli'));
const demux = path.join(repo, 'velnomar', 'tests', 'cli', 'sacd_demux.py');

export const ffmpegMissing = spawnSync('ffmpeg', ['-version']).status === 0 ? null : 'ffmpeg is not installed';
if (ffmpegMissing && process.env.CI === 'true') throw new Error(`${ffmpegMissing} - under CI=true every test must run`);

// Six tones, one per channel of a file named MLFT MRGT C LFE LS RS (the 40 Hz
// one the LFE's): which disc channel carries which tells where each file
// channel went.
export const TONES = [300, 500, 700, 40, 900, 1100];
export const TONE_SIGNALS = TONES.map((f) => `sine:${f}`).join(',');

// A test file's work folder (named from `prefix`), its browser and the
// servers it starts (`env.servers`), made before its first test and removed
// after its last, unless `why` says the browser tests cannot run here; and the
// helpers that make pages and files there. The file's own hooks, registered
// after this call, find `env` made.
export function channelKit(prefix, why) {
  const env = { work: null, browser: null, servers: [] };
  before(async () => {
    if (why) return;
    env.work = mkdtempSync(path.join(os.tmpdir(), prefix));
    mkdirSync(shots, { recursive: true });
    env.browser = await launchChromium();
  });
  after(async () => {
    await env.browser?.close();
    for (const s of env.servers) s.child.kill('SIGTERM');
    if (env.work) rmSync(env.work, { recursive: true, force: true });
  });

  // A fresh page on a multichannel-only disc, on the Audio step.
  async function openMch(server) {
    const context = await env.browser.newContext({ viewport: { width: 1100, height: 760 } });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await page.goto(server.origin);
    await page.waitForFunction(() => typeof state === 'object' && state.project !== null && document.querySelector('#screen h2'));
    await page.click('.disc-type-choice[data-type="mch"]');
    await page.evaluate(() => {
      state.maxScreen = 2;
      return goToScreen(2);
    });
    await page.waitForSelector('.audio-area-panel');
    return { page, context, errors, server };
  }

  // One generated DSDIFF: its channel signals, its CHNL ids (the kit's own
  // MLFT MRGT C LFE LS RS for six when none are given) and DIIN markers.
  function placementFile(name, { signals, ids, markers, editMaster = false, seconds = 1 }) {
    const out = path.join(env.work, name);
    execFileSync(devtool, ['dsd-gen', '--seconds', String(seconds), '--seed', '5', '--channel-signals', signals, out]);
    if (ids) setDffChannelIds(out, ids.split(','));
    if (markers) appendDiin(out, markers, { editMaster });
    return out;
  }

  // A project of one multichannel area listing `files`, one track each.
  const projectListing = (name, files) =>
    writeProjectFile(path.join(env.work, `${name}.json`), {
      areas: [{ kind: 'multichannel', files, titles: [files.map((_, i) => `Track ${i + 1}`)] }],
      master: [{ albumTitle: 'Maps', albumArtist: 'Velnomar' }],
    });

  return { env, openMch, placementFile, projectListing };
}

// Adds `paths` to the multichannel area through its file dialog.
export async function addFiles(view, paths) {
  const had = await view.page.evaluate(() => state.project.areas[0].audio.tracks.length);
  await post(view.server, '/dialog-answers', [paths]);
  await view.page.click('.audio-area-panel[data-area="0"] button[data-add="files"]');
  await view.page.waitForFunction((n) => state.project.areas[0].audio.tracks.length === n, had + paths.length);
}

// Every file measured and the back end's answers in and written: the area's
// count, and where the project opened with maps, what the build says of them
// (the maps wait for it).
export async function measured(page) {
  await page.waitForFunction(() => !document.querySelector('tr.row-pending') && channelAnswersIn());
}

// A person's choice of a loudspeaker for one channel, taken once the page has
// asked the back end for the count it gives and written what it answered.
export async function choose(page, select, role) {
  await page.selectOption(select, role);
  await page.waitForFunction(() => channelAnswersIn());
}

// A link of a table that is a choice too ("Place the channels as shown",
// "Back to the original"): pressed, and taken or refused as a choice is.
export async function pressChoice(page, link) {
  await page.click(link);
  await page.waitForFunction(() => channelAnswersIn());
}

export const block = (p) => `.ch-file-block[data-path="${p.replace(/["\\]/g, '\\$&')}"]`;
export const mch = (page) => page.evaluate(() => state.project.areas.find((x) => x.kind === 'multichannel'));

// The page's Save through the Save dialog to `file`, until Save has ended:
// its banner (English while the page speaks it).
export async function pressSave(view, file) {
  await view.page.evaluate(() => {
    state.banner = null;
  });
  await post(view.server, '/dialog-answers', [file]);
  await view.page.click('#btn-save');
  const banner = await view.page.waitForFunction(
    () => state.banner !== null && !document.querySelector('.run-hold') && !(typeof saving === 'function' && saving()) && state.banner
  );
  return banner.jsonValue();
}

// The page's save, through the Save dialog and the back end's writer: the
// project written.
export async function saveThroughPage(view, file) {
  await pressSave(view, file);
  return JSON.parse(readFileSync(file, 'utf8'));
}

// The disc's multichannel area read back: N_Channels, Area_Mute_Flags and
// the samples of each channel of every track; with `pcm`, also each track's
// channels as ffmpeg decodes them.
export function discReadBack(projectFile, tracks, { pcm = false } = {}) {
  const image = projectFile.replace(/\.json$/, '.iso');
  rmSync(image, { force: true });
  const built = spawnSync(cli, ['author', projectFile, image, '--yes']);
  assert.equal(built.status, 0, `${path.basename(projectFile)}: ${built.stdout}${built.stderr}`);
  return discImageBack(image, tracks, { pcm });
}

// The same of a built image, which is removed after reading.
export function discImageBack(image, tracks, { pcm = false } = {}) {
  const doc = execFileSync(cli, ['disc-doc', image], { maxBuffer: 1 << 28 }).toString();
  const field = (name) => Number(doc.match(new RegExp(`\\b${name}\\s.*?\\s(\\d+) \\[`))[1]);
  // The flags sit in bits 6..3 of their byte.
  const back = { channels: field('N_Channels'), muteFlags: (field('Area_Mute_Flags') >> 3) & 15, tracks: [], pcm: [] };
  for (let t = 1; t <= tracks; t++) {
    const dst = `${image}.${t}.dst.dff`;
    const plain = `${image}.${t}.dff`;
    execFileSync('python3', [demux, image, 'mc', String(t), dst]);
    execFileSync(devtool, ['dst-decode', dst, plain]);
    back.tracks.push(dffChannels(plain));
    if (pcm) back.pcm.push(ffmpegChannels(plain, back.channels));
    rmSync(dst);
    rmSync(plain);
  }
  rmSync(image);
  return back;
}

// The samples of each channel of a DSD file as ffmpeg decodes them (one
// Buffer of 32-bit floats per channel): an outside judge of which channel
// went where.
export function ffmpegChannels(file, count) {
  const pcm = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'f32le', '-acodec', 'pcm_f32le', '-'], { maxBuffer: 1 << 28 });
  // Each sample moved as one 32-bit word: a copy call per sample takes seconds.
  const words = new Uint32Array(pcm.buffer.slice(pcm.byteOffset, pcm.byteOffset + pcm.length));
  const frames = words.length / count;
  return Array.from({ length: count }, (_, k) => {
    const channel = new Uint32Array(frames);
    for (let i = 0; i < frames; i++) channel[i] = words[i * count + k];
    return Buffer.from(channel.buffer);
  });
}

// Which of the tones `candidates` (Hz) the samples at ffmpeg's DSD64 output
// rate carry most of: a Goertzel filter per tone, since the noise the
// modulator shapes above the band drowns a count of zero crossings.
export function toneOf(samples, candidates) {
  const n = samples.length / 4;
  let best = null;
  let most = -1;
  for (const f of candidates) {
    const k = 2 * Math.cos((2 * Math.PI * f) / 352800);
    let s1 = 0;
    let s2 = 0;
    for (let i = 0; i < n; i++) {
      const s0 = samples.readFloatLE(i * 4) + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const power = s1 * s1 + s2 * s2 - k * s1 * s2;
    if (power > most) {
      most = power;
      best = f;
    }
  }
  return best;
}

// What the Review shows once a full check later than `afterSeq` has answered
// and no measurement is in flight: the problem lines, the channel warnings,
// the all-clear line, whether Build is on, and the output path Build needs.
export const reviewAfter = async (page, afterSeq) =>
  (
    await page.waitForFunction(
      (n) =>
        state.reviewCheckSeq > n && state.reviewChecked && !state.reviewChecking && !state.ch.pending
          ? {
              problems: Array.from(document.querySelectorAll('.review-problem'), (x) => x.textContent),
              warnings: Array.from(document.querySelectorAll('.review-warning'), (x) => x.textContent),
              ok: document.querySelector('.review-ok')?.textContent ?? null,
              build: Boolean(document.getElementById('build-now')) && !document.getElementById('build-now').disabled,
              outPath: state.outPath,
            }
          : null,
      afterSeq
    )
  ).jsonValue();

// The Review in language `lang`, once the check that entering it starts has answered.
export async function reviewIn(page, lang) {
  const seq = await page.evaluate(() => state.reviewCheckSeq);
  await page.evaluate((l) => {
    switchUiLang(l);
    state.maxScreen = 5;
    return goToScreen(5);
  }, lang);
  return reviewAfter(page, seq);
}

// Each track and its map (null: the file's names decide) as the editor and
// the review name them, English and Russian.
export const trackMapsSaid = (maps) =>
  [
    ['track', "no map (the file's names decide)"],
    ['трек', 'без карты (решают имена в файле)'],
  ].map(([word, none]) => maps.map((m, i) => `${word} ${i + 1} ${m ? `[${m.join(', ')}]` : none}`).join(', '));

// The heading and the review's lines over a file whose tracks the build
// places differently.
export function tracksApart(maps) {
  const [en, ru] = trackMapsSaid(maps);
  return {
    heading: [
      `The tracks of this file place its channels differently: ${en}. This table shows one placement for the whole file.`,
      `Треки этого файла расставляют его каналы по-разному: ${ru}. Эта таблица показывает одну расстановку на весь файл.`,
    ],
    review: (file) => [
      [`${path.basename(file)}: its tracks place its channels differently - ${en}; the Audio step shows one placement for the file. Choose the channels on the Audio step.`],
      [`${path.basename(file)}: треки расставляют каналы этого файла по-разному - ${ru}; шаг «Аудио» показывает одну расстановку на файл. Выберите каналы на шаге «Аудио».`],
    ],
  };
}
