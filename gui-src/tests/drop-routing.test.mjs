// Where dropped audio files go: by the same fit rule that colours a row,
// never into an area that plays an Edited Master.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';
import { GUI_DIR, loadPage, local, pageGlobal } from './page.mjs';

const page = loadPage();
vm.runInContext(fs.readFileSync(path.join(GUI_DIR, 'main.js'), 'utf8'), page, { filename: 'main.js' });
const routeDrop = pageGlobal(page, 'routeDrop');

const RATE = 2822400;
const info = (channels) => ({ container: 'DSF', sampleRate: RATE, channels });
const area = (kind, editMaster = null) => ({ kind, audio: { tracks: [], editMaster } });
const EM = { path: '/m/em.dff', tracks: [] };

const ROWS = [
  // [what, areas, probes by path, expected]
  ['six channels on a hybrid disc go to multichannel', [area('stereo'), area('multichannel')], { '/a.dsf': info(6) },
    { stereo: [], multichannel: ['/a.dsf'], rest: [], stereoArea: 0, multichannelArea: 1, restArea: 0 }],
  ['stereo on a hybrid disc goes to stereo', [area('multichannel'), area('stereo')], { '/a.dsf': info(2) },
    { stereo: ['/a.dsf'], multichannel: [], rest: [], stereoArea: 1, multichannelArea: 0, restArea: 0 }],
  ['mono on a multichannel-only disc goes to the first area', [area('multichannel')], { '/a.dsf': info(1) },
    { stereo: [], multichannel: [], rest: ['/a.dsf'], stereoArea: null, multichannelArea: 0, restArea: 0 }],
  ['an unread file goes to the first area', [area('stereo')], { '/a.dsf': { status: 'red', info: null } },
    { stereo: [], multichannel: [], rest: ['/a.dsf'], stereoArea: 0, multichannelArea: null, restArea: 0 }],
  ['an Edited Master stereo area is skipped for the multichannel one', [area('stereo', EM), area('multichannel')], { '/a.dsf': info(2) },
    { stereo: [], multichannel: [], rest: [], stereoArea: null, multichannelArea: 1, restArea: null }],
  ['six channels pass an Edited Master stereo area', [area('stereo', EM), area('multichannel')], { '/a.dsf': info(6) },
    { stereo: [], multichannel: ['/a.dsf'], rest: [], stereoArea: null, multichannelArea: 1, restArea: null }],
  ['a disc whose only area plays an Edited Master takes nothing', [area('stereo', EM)], { '/a.dsf': info(2) },
    { stereo: [], multichannel: [], rest: [], stereoArea: null, multichannelArea: null, restArea: null }],
  ['drop order is kept within a group', [area('stereo')], { '/b.dsf': info(2), '/a.dsf': info(2) },
    { stereo: ['/b.dsf', '/a.dsf'], multichannel: [], rest: [], stereoArea: 0, multichannelArea: null, restArea: 0 }],
];

test('drop routing', () => {
  for (const [what, areas, probes, expected] of ROWS) {
    const paths = Object.keys(probes);
    const wrapped = Object.fromEntries(paths.map((p) => [p, probes[p].container ? { status: 'probed', info: probes[p] } : probes[p]]));
    assert.deepEqual(local(routeDrop(paths, areas, wrapped)), expected, what);
  }
});

test('drop routing takes odd input without throwing', () => {
  for (const args of [[], [null, null, null], ['x', 5, 'y'], [['/a.dsf'], [null, 7, {}], { '/a.dsf': null }]]) {
    assert.doesNotThrow(() => routeDrop(...args));
  }
});
