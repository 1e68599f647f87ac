// What the browser test files share: whether the browser run can happen, and
// a desktop-serve of its own settings file on a free port.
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
// errors are kept in `errors`.
export async function openPage(browser, server, { viewport = { width: 1100, height: 760 }, prepare } = {}) {
  const context = await browser.newContext({ viewport });
  if (prepare) await prepare(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(server.origin);
  await page.waitForFunction(() => typeof state === 'object' && state.project !== null && document.querySelector('#screen h2'));
  return { page, context, errors, server };
}
