// The shared table's runner: the rows' JSON files, velnomar-devtool run on
// many rows at once, and the small projects the rows are checked in.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { GUI_DIR, REPO_ROOT, local } from './page.mjs';

export const TABLE_DIR = path.join(GUI_DIR, 'tests', 'shared-table');
export const table = (name) => JSON.parse(fs.readFileSync(path.join(TABLE_DIR, name), 'utf8'));

export const DEVTOOL = process.env.VELNOMAR_DEVTOOL || path.join(REPO_ROOT, 'build', 'tools', 'velnomar-devtool');
export const HAVE_DEVTOOL = fs.existsSync(DEVTOOL);
// Under CI the tool is built first, so its absence is a failure there.
export const SKIP = HAVE_DEVTOOL || process.env.CI === 'true' ? false : `velnomar-devtool not found at ${DEVTOOL}: build it or set VELNOMAR_DEVTOOL`;

export function run(args, input) {
  return new Promise((resolve, reject) => {
    const child = spawn(DEVTOOL, args, { stdio: [input === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.setEncoding('utf8').on('data', (d) => (out += d));
    child.stderr.setEncoding('utf8').on('data', (d) => (err += d));
    child.on('error', reject);
    child.on('close', (code) => resolve({ code, out, err }));
    if (input !== undefined) {
      child.stdin.on('error', reject);
      child.stdin.end(input);
    }
  });
}

// Runs the jobs with a few devtool processes at a time.
export async function pool(jobs, width = Math.max(2, Math.min(8, os.availableParallelism?.() ?? 4))) {
  const results = new Array(jobs.length);
  let next = 0;
  const worker = async () => {
    while (next < jobs.length) {
      const i = next++;
      results[i] = await jobs[i]();
    }
  };
  await Promise.all(Array.from({ length: Math.min(width, jobs.length) }, worker));
  return results;
}

// check-project of many projects in one run: per project its issue kinds
// (the first word of each issue line), or a refusal.
export async function checkProjects(projects) {
  const r = await run(['check-project', '--lines'], projects.map((p) => JSON.stringify(p)).join('\n') + '\n');
  assert.equal(r.code, 0, r.err);
  const blocks = [];
  let lines = [];
  for (const line of r.out.split('\n')) {
    if (line === 'end') {
      blocks.push(lines);
      lines = [];
    } else if (line !== '') {
      lines.push(line);
    }
  }
  assert.equal(blocks.length, projects.length, 'one answer per project');
  return blocks.map((b) => (b[0]?.startsWith('refused ') ? { refused: b[0] } : { kinds: b.filter((l) => l !== 'no issues').map((l) => l.split(' ')[0]) }));
}

// The kinds of one family, sorted, or the refusal itself.
export function familyKinds(answer, kinds) {
  if (answer.refused) return [answer.refused];
  return answer.kinds.filter((k) => kinds.includes(k)).sort();
}

export const startPoint = { minutes: 0, seconds: 0, frames: 0 };

export function project(fields = {}, areas = [stereoArea(1)]) {
  return {
    specVersion: { major: 1, minor: 30 },
    textChannels: [{ languageCode: 'en', characterSet: 'Iso8859_1' }],
    ...fields,
    areas,
  };
}

export function stereoArea(tracks, extra = {}) {
  return {
    kind: 'stereo',
    channels: { count: 2 },
    frameFormat: 'plainDsd',
    audio: { tracks: Array.from({ length: tracks }, (_, i) => ({ dffPath: `/nowhere/${i + 1}.dff` })) },
    tracks: Array.from({ length: tracks }, () => ({ start: startPoint })),
    ...extra,
  };
}

// Collects every row where a side differs; the test fails naming them all.
export function mismatches() {
  const list = [];
  return {
    list,
    check(row, side, actual, expected) {
      const a = JSON.stringify(local(actual));
      const e = JSON.stringify(expected);
      if (a !== e) list.push(`${row}: ${side} gave ${a}, the table says ${e}`);
    },
  };
}
