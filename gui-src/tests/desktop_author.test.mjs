// The authoring run through velnomar-devtool desktop-serve, as the page reaches
// it over HTTP: a cancel before `author` cancels nothing; of two `author` calls
// sent at once the second waits for the first, the first settles first, and
// the two runs' "author-progress" events on /events never interleave.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { firstLine, until } from './desktop-browser.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const devtool = path.resolve(repo, process.env.VELNOMAR_DEVTOOL ?? 'build/tools/velnomar-devtool');
const why = existsSync(devtool) ? null : `${devtool} is not built`;
if (why && process.env.CI === 'true') throw new Error(`${why} - under CI=true every test must run`);

let work, server, port;
const events = [];
let eventsRequest;


function invoke(cmd, args) {
  return new Promise((resolve, reject) => {
    const body = JSON.stringify({ cmd, args });
    const req = http.request({ host: '127.0.0.1', port, path: '/invoke', method: 'POST',
                               headers: { 'Content-Type': 'application/json', Host: `127.0.0.1:${port}` } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve(JSON.parse(text)));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// Collects the event stream: "event: <name>" and "data: <json>" lines.
function listen() {
  return new Promise((resolve) => {
    eventsRequest = http.get({ host: '127.0.0.1', port, path: '/events', headers: { Host: `127.0.0.1:${port}` } },
      (res) => {
        let buf = '';
        res.setEncoding('utf8');
        res.on('data', (d) => {
          buf += d;
          let cut;
          while ((cut = buf.indexOf('\n\n')) >= 0) {
            const block = buf.slice(0, cut);
            buf = buf.slice(cut + 2);
            const name = /^event: (.*)$/m.exec(block)?.[1];
            const data = /^data: (.*)$/m.exec(block)?.[1];
            if (name === 'author-progress') events.push(JSON.parse(data));
          }
        });
        resolve();
      });
    eventsRequest.on('error', () => {});
  });
}

function project(dff) {
  const text = Object.fromEntries(['albumTitle', 'albumArtist', 'albumPublisher', 'albumCopyright', 'discTitle',
    'discArtist', 'discPublisher', 'discCopyright', 'albumTitlePhonetic', 'albumArtistPhonetic',
    'albumPublisherPhonetic', 'albumCopyrightPhonetic', 'discTitlePhonetic', 'discArtistPhonetic',
    'discPublisherPhonetic', 'discCopyrightPhonetic'].map((k) => [k, '']));
  text.albumTitle = 'Served';
  text.albumArtist = 'Artist';
  return {
    specVersion: { major: 1, minor: 20 }, fileSystem: true,
    textChannels: [{ languageCode: 'en', characterSet: 'Iso8859_1' }], masterText: [text],
    areas: [{ kind: 'stereo', channels: { count: 2 }, frameFormat: 'plainDsd',
              audio: { tracks: [{ dffPath: dff }] }, tracks: [{ start: { minutes: 0, seconds: 0, frames: 0 } }] }],
  };
}

before(async () => {
  if (why) return;
  work = mkdtempSync(path.join(os.tmpdir(), 'desktop-author-'));
  mkdirSync(path.join(work, 'config'));
  mkdirSync(path.join(work, 'out'));
  execFileSync(devtool, ['dsd-gen', '--channels', '2', '--seconds', '3', '--seed', '1', path.join(work, 'stereo.dff')]);
  server = spawn(devtool, ['desktop-serve', '--port', '0'],
                 { env: { ...process.env, XDG_CONFIG_HOME: path.join(work, 'config'), APPDATA: '' },
                   stdio: ['ignore', 'pipe', 'inherit'] });
  const m = /^listening http:\/\/127\.0\.0\.1:(\d+)\/$/.exec(await firstLine(server));
  assert.ok(m);
  port = Number(m[1]);
  await listen();
});

after(() => {
  eventsRequest?.destroy();
  server?.kill('SIGTERM');
  if (work) rmSync(work, { recursive: true, force: true });
});

test('one run at a time, and a cancel before a run cancels nothing', { skip: why ?? false }, async () => {
  assert.deepEqual(await invoke('cancel_author', {}), { ok: true, value: null });
  const p = project(path.join(work, 'stereo.dff'));
  const order = [];
  const call = (name) => invoke('author', { project: p, outPath: path.join(work, 'out', name), overwrite: false,
                                            outFormat: 'iso2048' })
    .then((answer) => { order.push(name); return answer; });
  const had = events.length;
  const first = call('first.iso');
  // The second is asked for once the first has begun.
  await until(() => events.slice(had).some((e) => e.phase === 'preparing'), 'the first run\'s first progress');
  const second = call('second.iso');
  const [a, b] = await Promise.all([first, second]);
  assert.equal(a.ok, true, JSON.stringify(a));
  assert.equal(b.ok, true, JSON.stringify(b));
  assert.deepEqual(order, ['first.iso', 'second.iso']);
  assert.deepEqual(readdirSync(path.join(work, 'out')).sort(), ['first.iso', 'second.iso']);

  // Two runs, each from "preparing" to a complete "self-validating", one after
  // the other. The stream is a channel of its own: its last events may come
  // after the answers.
  const rank = ['preparing', 'encoding', 'assembling', 'self-validating'];
  const runsSoFar = () => {
    const runs = [];
    for (const e of events) {
      const last = runs.at(-1)?.at(-1);
      if (e.phase === 'preparing' && (!last || last.phase === 'self-validating')) runs.push([]);
      runs.at(-1).push(e);
    }
    return runs;
  };
  const ended = (run) => run.at(-1).phase === 'self-validating' && run.at(-1).framesDone === run.at(-1).framesTotal;
  await until(() => runsSoFar().length >= 2 && runsSoFar().slice(-1).every(ended), 'the second run\'s last progress');
  const runs = runsSoFar();
  assert.equal(runs.length, 2, JSON.stringify(events));
  for (const run of runs) {
    for (let k = 1; k < run.length; k++) assert.ok(rank.indexOf(run[k].phase) >= rank.indexOf(run[k - 1].phase));
    const end = run.at(-1);
    assert.equal(end.phase, 'self-validating');
    assert.equal(end.framesDone, end.framesTotal);
  }
});
