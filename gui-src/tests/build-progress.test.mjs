// The running build's arithmetic, driven by "author-progress" events on a
// clock the test moves: the indeterminate start, percent and labels, the
// stall detector and its speed hold, the time left measured per area of a
// hybrid disc, the frame size by track count, and the progress line.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import vm from 'node:vm';
import { loadPage } from './page.mjs';

// The page's scripts with the few globals of main.js these functions read,
// and no elements: painting finds no node and does nothing.
function pageWithBuild(areas) {
  const page = loadPage();
  vm.runInContext(
    `var R = VelnomarSpecRules;
     var state = { project: { areas: [] }, build: null, ch: {} };
     var appVersion = '';
     var document = { getElementById: function () { return null; } };
     function building() { return !!(state.build && state.build.running); }
     var clockNow = 0;
     Date.now = function () { return clockNow; };`,
    page
  );
  page.state.project.areas = areas;
  page.state.build = page.runningBuildRecord(0);
  return page;
}

const tracks = (n) => Array.from({ length: n }, () => ({}));
const stereo = (n) => ({ kind: 'stereo', channels: { count: 2 }, tracks: tracks(n) });
const mch = (n, count = 6) => ({ kind: 'multichannel', channels: { count }, tracks: tracks(n) });

// Sends each event at its time and answers what `pick` reads of the build
// after it.
function run(page, events, pick) {
  return events.map(([ms, payload]) => {
    page.clockNow = ms;
    page.onAuthorProgress(payload);
    return pick(page.state.build, page);
  });
}

const enc = (done, total, track = 0, totalTracks = 3) => ({ phase: 'encoding', track, totalTracks, framesDone: done, framesTotal: total });

test('from preparing to the first frame the bar slides and says so; then it counts', () => {
  const page = pageWithBuild([stereo(3)]);
  const seen = run(
    page,
    [
      [100, { phase: 'preparing', framesDone: 0, framesTotal: 0 }],
      [900, enc(0, 16540)],
      [1000, enc(3200, 16540, 1)],
      [1100, { phase: 'assembling', framesDone: 0, framesTotal: 0 }],
      [1200, { phase: 'self-validating', framesDone: 50, framesTotal: 200 }],
      [1300, { phase: 'master', framesDone: 10, framesTotal: 40 }],
      [1400, { phase: 'whatever', framesDone: 99, framesTotal: 99 }],
    ],
    (b, p) => [p.isIndeterminate(b), b.phaseLabel, b.subStatus, Math.round(b.percent), b.trackLabel]
  );
  assert.deepEqual(seen, [
    [true, 'Preparing / validating...', 'Checking the project and the input files...', 0, ''],
    [true, 'Preparing / validating...', 'Reading and preparing the audio (track 1)...', 0, 'track 1/3'],
    [false, 'Encoding 19% (track 2/3)', '', 19, 'track 2/3'],
    [false, 'Assembling the disc...', '', 19, ''],
    [false, 'Self-validating 25%', '', 25, ''],
    [false, 'Writing production master... 25%', '', 25, ''],
    [false, 'Writing production master... 25%', '', 25, ''],
  ]);
});

test('frames standing still mid-encode: the stall strip, speed held, then a fresh sample', () => {
  const page = pageWithBuild([stereo(3)]);
  const bpf = 2 * 4704;
  const seen = run(
    page,
    [
      [0, enc(100, 10000)],
      [1000, enc(1100, 10000)],
      [1300, enc(1100, 10000)],
      [1500, enc(1100, 10000)],
      [5000, enc(1200, 10000)],
      [6000, enc(2200, 10000)],
    ],
    (b) => [b.stalled, b.subStatus, b.speed === null ? null : Math.round(b.speed / bpf)]
  );
  assert.deepEqual(seen, [
    [false, '', null],
    [false, '', 1000],
    [false, '', 1000], // 300 ms: not yet a stall
    [true, 'Decoding the input audio...', 1000], // 500 ms: stalled, speed held, not driven down
    [false, '', 1000], // the advance after the gap re-anchors without averaging the gap in
    [false, '', 1000],
  ]);
});

test('time left: per area of a hybrid disc, per phase, and none before a frame', () => {
  const page = pageWithBuild([stereo(2), mch(1)]);
  const seen = run(
    page,
    [
      [0, enc(0, 1000, 0, 2)],
      [10000, enc(500, 1000, 1, 2)],
      [100000, enc(990, 1000, 1, 2)],
      // the multichannel area starts from 0: measured from here, not from the start
      [101000, enc(0, 3000, 0, 1)],
      [111000, enc(1000, 3000, 0, 1)],
      [112000, { phase: 'self-validating', framesDone: 0, framesTotal: 400 }],
      [122000, { phase: 'self-validating', framesDone: 100, framesTotal: 400 }],
    ],
    (b) => b.etaLabel
  );
  assert.deepEqual(seen, ['', 'about 10s left', 'about 1s left', '', 'about 20s left', '', 'about 30s left']);
});

test('the speed unit follows the frame size of the area the event names', () => {
  const cases = [
    { name: 'stereo area of 2 tracks', areas: [stereo(2), mch(3)], totalTracks: 2, bpf: 2 * 4704, line: /- 9 MB\/s -/ },
    { name: 'five-channel area of 3 tracks', areas: [stereo(2), mch(3, 5)], totalTracks: 3, bpf: 5 * 4704, line: /- 24 MB\/s -/ },
    { name: 'two areas with the same count', areas: [stereo(2), mch(2)], totalTracks: 2, bpf: 0, line: /- 1,000 frames\/s -/ },
    { name: 'no area with that count', areas: [stereo(2)], totalTracks: 7, bpf: 0, line: /- 1,000 frames\/s -/ },
  ];
  for (const c of cases) {
    const page = pageWithBuild(c.areas);
    run(page, [[0, enc(10, 5000, 0, c.totalTracks)], [1000, enc(1010, 5000, 0, c.totalTracks)]], () => null);
    const b = page.state.build;
    assert.equal(b.bytesPerFrame, c.bpf, c.name);
    assert.match(page.progressLine(b, 65000), c.line, c.name);
  }
});

test('the progress line reads as one sentence; events after the end change nothing', () => {
  const page = pageWithBuild([stereo(3)]);
  run(page, [[0, enc(1000, 16540, 1)], [1000, enc(3200, 16540, 1)]], () => null);
  const b = page.state.build;
  b.startMs = -47000;
  assert.equal(
    page.progressLine(b, 1000),
    'Encoding 19% - 3,200 / 16,540 frames - 21 MB/s - track 2/3 - 0:48 elapsed - about 4s left'
  );
  page.state.build.phaseKind = 'preparing';
  assert.equal(page.progressLine(b, 1000), 'Encoding - 3,200 / 16,540 frames - track 2/3 - 0:48 elapsed - about 4s left');

  page.state.build = { running: false, ok: true, path: '/x.iso', sizeBytes: 1, durationMs: 5 };
  const before = JSON.stringify(page.state.build);
  run(page, [[2000, enc(5000, 16540, 2)]], () => null);
  assert.equal(JSON.stringify(page.state.build), before);
});

test('durations: seconds and minutes, the clock in m:ss', () => {
  const page = pageWithBuild([stereo(1)]);
  const rows = [
    [0, '0s', '0:00'],
    [59.4, '59s', '0:59'],
    [185, '3min 05s', '3:05'],
    [4680, '78min 00s', '78:00'],
  ];
  for (const [sec, duration, clock] of rows) {
    assert.equal(page.formatDuration(sec), duration);
    assert.equal(page.framesMsToClock(sec * 1000), clock);
  }
  assert.equal(page.groupThousands(1234567), '1,234,567');
  assert.equal(page.groupThousands(999), '999');
});
