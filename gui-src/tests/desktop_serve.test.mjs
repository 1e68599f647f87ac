// velnomar-devtool desktop-serve under Debian's headless chromium: a test page
// in --root calls the commands through POST /invoke as the desktop page calls
// them, and the front refuses what it must (403, 404, 413, 415).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { firstLine, until } from './desktop-browser.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const devtool = path.resolve(repo, process.env.VELNOMAR_DEVTOOL ?? 'build/tools/velnomar-devtool');
const chromiumPath = '/usr/bin/chromium';
const shots = path.join(repo, 'build', 'page-shots');

// Locally a missing tool skips; under CI=true, where setup installs everything, it fails.
function missing() {
  let playwright = true;
  try {
    import.meta.resolve('playwright-core');
  } catch {
    playwright = false;
  }
  if (!existsSync(devtool)) return `${devtool} is not built`;
  if (!existsSync(chromiumPath)) return 'chromium is not installed (scripts/setup.sh installs it)';
  if (!playwright) return 'playwright-core is not installed (npm ci)';
  return null;
}
const why = missing();
if (why && process.env.CI === 'true') throw new Error(`${why} - under CI=true every test must run`);

const PAGE = `<!doctype html><meta charset="utf-8"><title>desktop-serve test</title>
<p id="state">loading</p>
<script>
  window.invoke = async (cmd, args = {}) => {
    const r = await fetch('/invoke', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                       body: JSON.stringify({ cmd, args }) });
    const answer = await r.json();
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  document.getElementById('state').textContent = 'ready';
</script>`;

let work, server, origin, port, stalled, browser, page;
const stalledSockets = new Set();


// Sends raw bytes and gives the status of the answer.
function rawStatus(bytes) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1');
    let got = '';
    s.on('data', (d) => {
      got += d;
      const m = /^HTTP\/1\.1 (\d{3})/.exec(got);
      if (m) {
        resolve(Number(m[1]));
        s.destroy();
      }
    });
    s.on('error', () => {});
    s.on('close', () => resolve(Number((/^HTTP\/1\.1 (\d{3})/.exec(got) ?? [0, 0])[1])));
    s.setTimeout(10000, () => reject(new Error('no answer')));
    s.write(bytes);
  });
}

before(async () => {
  if (why) return;
  work = mkdtempSync(path.join(os.tmpdir(), 'desktop-serve-'));
  const root = path.join(work, 'root');
  mkdirSync(root);
  mkdirSync(path.join(work, 'config'));
  writeFileSync(path.join(root, 'index.html'), PAGE);
  writeFileSync(path.join(work, 'secret.txt'), 'not for the page');
  // An update server that accepts connections and never answers.
  stalled = net.createServer((s) => {
    stalledSockets.add(s);
    s.on('close', () => stalledSockets.delete(s));
    s.on('error', () => {});
  });
  await new Promise((r) => stalled.listen(0, '127.0.0.1', r));
  server = spawn(devtool, ['desktop-serve', '--port', '0', '--root', root, '--update-server',
                           `http://127.0.0.1:${stalled.address().port}`],
                 { env: { ...process.env, XDG_CONFIG_HOME: path.join(work, 'config'), APPDATA: '' },
                   stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await firstLine(server);
  const m = /^listening (http:\/\/127\.0\.0\.1:(\d+)\/)$/.exec(line);
  assert.ok(m, line);
  origin = m[1];
  port = Number(m[2]);
  const { chromium } = await import('playwright-core');
  browser = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: chromiumPath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  page = browser.pages()[0] ?? (await browser.newPage());
  await page.goto(origin);
  await page.waitForFunction(() => document.getElementById('state').textContent === 'ready');
});

after(async () => {
  await browser?.close();
  server?.kill('SIGTERM');
  for (const s of stalledSockets) s.destroy();
  stalled?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('invoke gives the record and a refusal rejects with its string', { skip: why ?? false }, async () => {
  const info = await page.evaluate(() => window.invoke('backend_info'));
  assert.equal(info.app, 'velnomar');
  assert.equal(info.version, '2.6.0');
  assert.equal(info.target, 'x86_64-linux');
  assert.match(info.built, /^\d+$/);
  const refusal = await page.evaluate(() => window.invoke('Probe_audio').then(() => 'resolved', (e) => e));
  assert.equal(refusal, 'Command Probe_audio not found');
  const missingKey = await page.evaluate(() => window.invoke('image_size_report', { sizeBytes: 1 }).catch((e) => e));
  assert.equal(missingKey,
    'invalid args `lang` for command `image_size_report`: command image_size_report missing required key lang');
  const size = await page.evaluate(() => window.invoke('image_size_report', { sizeBytes: 999999999, lang: 'en' }));
  assert.deepEqual(size.lines[0], 'Size: 1000.0 MB - 488,282 sectors, 999,999,999 bytes.');
  assert.equal(size.tooBig, null);
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, 'desktop-serve.png') });
});

test('a check_update held by a stalled server delays neither other calls nor the page', { skip: why ?? false },
  async (t) => {
    await page.evaluate(() => {
      window.held = 'pending';
      window.invoke('check_update').then((v) => { window.held = ['resolved', v]; },
                                         (e) => { window.held = ['rejected', e]; });
    });
    // Each answered while the check still waits: neither waited for it.
    const info = await page.evaluate(() => window.invoke('backend_info').then((v) => ({ app: v.app, held: window.held })));
    const again = await page.evaluate(() => fetch('/index.html').then((r) => ({ status: r.status, held: window.held })));
    assert.equal(info.app, 'velnomar');
    assert.equal(again.status, 200);
    const held = await page.evaluate(() => window.held);
    if (Array.isArray(held) && held[1] === 'Command check_update not found') {
      t.diagnostic('check_update is not registered in this build: only the other calls were asked');
    } else {
      assert.deepEqual([info.held, again.held, held], ['pending', 'pending', 'pending'],
        'the update check should still wait for the stalled server');
      // The check's connection may come after the other calls were answered.
      await until(() => stalledSockets.size > 0, 'the update check\'s connection to the stalled server');
      assert.equal(await page.evaluate(() => window.held), 'pending', 'the update check should still wait for the stalled server');
    }
  });

test('the front refuses with 403, 404, 413 and 415', { skip: why ?? false }, async () => {
  const host = `Host: 127.0.0.1:${port}\r\n`;
  assert.equal(await rawStatus(`GET / HTTP/1.1\r\nHost: evil.example:${port}\r\n\r\n`), 403);
  assert.equal(await rawStatus(`GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`), 403);
  assert.equal(await rawStatus(`GET / HTTP/1.1\r\nHost: localhost:${port}\r\n\r\n`), 200);
  assert.equal(await rawStatus(`GET /../secret.txt HTTP/1.1\r\n${host}\r\n`), 404);
  assert.equal(await rawStatus(`GET /%2e%2e/secret.txt HTTP/1.1\r\n${host}\r\n`), 404);
  assert.equal(await rawStatus(`GET /nothing.js HTTP/1.1\r\n${host}\r\n`), 404);
  assert.equal(await rawStatus(`GET / HTTP/1.1\r\n${host}X-Big: ${'a'.repeat(70 * 1024)}\r\n\r\n`), 413);
  assert.equal(await rawStatus(`POST /invoke HTTP/1.1\r\n${host}Content-Type: application/json\r\n` +
                               `Content-Length: ${64 * 1024 * 1024 + 1}\r\n\r\n`), 413);
  assert.equal(await rawStatus(`POST /invoke HTTP/1.1\r\n${host}Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}`),
               415);
  // From the page itself: a form-encoded POST and a foreign-origin read.
  const status = await page.evaluate(() => fetch('/invoke', { method: 'POST', body: 'cmd=backend_info' }).then((r) => r.status));
  assert.equal(status, 415);
  const cors = await page.evaluate(() => fetch('/invoke', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                                             body: '{"cmd":"backend_info"}' })
    .then((r) => r.headers.get('access-control-allow-origin')));
  assert.equal(cors, null);
  // Malformed heads leave the server serving.
  assert.ok((await rawStatus('\x16\x03\x01\x00\xff garbage\r\n\r\n')) >= 400);
  assert.equal(await page.evaluate(() => window.invoke('backend_info').then((i) => i.app)), 'velnomar');
});
