// Timings of the page rules that run per keystroke or per drawing, on the
// page's own files: node bench/page_rules.mjs. Each figure is the median of
// several rounds, printed beside the budget it must stay under.
import { performance } from 'node:perf_hooks';
import { CHARSET_TEXTS, loadPage, pageGlobal } from '../gui-src/tests/page.mjs';

const page = loadPage();
const R = pageGlobal(page, 'VelnomarSpecRules');
const SubstituteLogic = pageGlobal(page, 'SubstituteLogic');
const CharsetNames = pageGlobal(page, 'CharsetNames');

// Median and fastest time of one call of `fn`, in microseconds, over `rounds`
// rounds of `calls` calls each.
function perCall(fn, calls, rounds = 9) {
  const times = [];
  for (let r = 0; r < rounds; r++) {
    const start = performance.now();
    for (let i = 0; i < calls; i++) fn(i);
    times.push(((performance.now() - start) * 1000) / calls);
  }
  times.sort((a, b) => a - b);
  // The fastest round is shown too: on a shared machine the median carries
  // the other work's load.
  return { median: times[Math.floor(rounds / 2)], best: times[0] };
}

const rows = [];
function report(name, { median, best }, budgetMicros) {
  const scale = budgetMicros >= 1000 ? 1000 : 1;
  const unit = scale === 1000 ? 'ms' : 'µs';
  rows.push(
    `${name.padEnd(58)} ${(median / scale).toFixed(3).padStart(9)} ${unit}  (best ${(best / scale).toFixed(3)}, budget ${budgetMicros / scale} ${unit}) ${median <= budgetMicros ? 'ok' : 'OVER'}`
  );
}

// Per keystroke, on a 127-character value.
const isrc = ('ISRC de-a12-24-00123 ' + 'x'.repeat(200)).slice(0, 127);
const link = ('https://example.com/' + 'path/'.repeat(40)).slice(0, 127);
const typed = ('It\u2019s \u201cquoted\u201d \u2014 a\u2026 ' + 'plain words '.repeat(20)).slice(0, 127);
const blocked = ['\u2019', '\u201c', '\u201d', '\u2014', '\u2026'];
report('isrcFault, 127 characters', perCall((i) => R.isrcFault(i % 2 ? isrc : isrc.toLowerCase(), true), 20000), 20);
report('webLinkFault, 127 characters', perCall((i) => R.webLinkFault(i % 2 ? link : link + '', [link]), 20000), 20);
report('substituteBlocked, 127 characters', perCall((i) => SubstituteLogic.substituteBlocked(typed, blocked, i % 127), 20000), 20);

// Per drawing of the Review: 200 sentences, each cut and turned into markup.
const names = CharsetNames.namesFrom(CHARSET_TEXTS);
const sentences = Array.from(
  { length: 200 },
  (_, i) =>
    `Track ${i + 1}, text channel ${(i % 8) + 1} (${Object.values(CHARSET_TEXTS)[i % 7]}): the title holds "${'\u00e9'.repeat(i % 5)}" that ` +
    `ISO 646 IRV cannot hold <${i}> & more - choose ISO 8859-1 with ESC or Big5.`
);
report(
  'keepTogether + html, 200-sentence Review list',
  perCall(() => {
    for (const s of sentences) {
      CharsetNames.keepTogether(s, names);
      CharsetNames.html(s, names);
    }
  }, 20),
  2000
);

// Per editor drawing, 255 tracks.
const SIX = ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'];
const paths = Array.from({ length: 255 }, (_, i) => `/music/album/${String(i + 1).padStart(3, '0')} track.dff`);
const rolesByPath = {};
const plans = {};
paths.forEach((p, i) => {
  rolesByPath[p] = i % 3 ? SIX : ['L', 'R', 'C', 'LFE', 'Rs', 'Ls'];
  plans[p] = {
    rows: SIX.map((role, k) => ({ declared: ['SLFT', 'SRGT', 'C', 'LFE', 'LS', 'RS'][k], evidence: k === 3 ? 'low' : 'full' })),
  };
});
const input = { projectCount: 6, paths, trackPaths: paths, rolesByPath };
report('areaChannelWrite, 255 tracks', perCall(() => R.areaChannelWrite(input), 200), 1000);
report('signatureConflicts, 255 tracks', perCall(() => R.signatureConflicts(plans, rolesByPath, paths), 200), 1000);

// The largest project: two areas of 255 tracks, 8 languages, 254 index marks
// on each of 20 tracks, every text filled.
function largestProject(tracksPerArea) {
  const track = (i) => {
    const text = R.emptyTrackTextFields();
    for (const k of Object.keys(text)) text[k] = `${k} ${i}`;
    return text;
  };
  const marks = Array.from({ length: 254 }, (_, k) => ({ minutes: Math.floor((k + 1) / 60), seconds: (k + 1) % 60, frames: 0 }));
  const p = { specVersion: { major: 1, minor: 30 }, textChannels: [], masterText: [], masterChannelOrder: [7, 6, 5, 4, 3, 2, 1, 0], areas: [] };
  for (let a = 0; a < 2; a++) {
    p.areas.push({
      kind: a ? 'multichannel' : 'stereo',
      audio: { tracks: Array.from({ length: tracksPerArea }, (_, i) => ({ dffPath: `/music/${a}/${i}.dff` })) },
      tracks: Array.from({ length: tracksPerArea }, (_, i) => ({
        start: { minutes: i, seconds: 0, frames: 0 },
        pauseBefore: 150,
        indexes: i < 10 ? [...marks.slice(0, 253), null, marks[253]] : [],
      })),
      trackText: [],
      areaText: [],
      textChannelOrder: [1, 0],
      isrcGenre: Array.from({ length: tracksPerArea }, () => ({ isrc: 'DEA122400123', genre: null })),
    });
  }
  for (let c = 0; c < 8; c++) {
    R.addTextChannel(p, { languageCode: 'en', characterSet: 'Iso8859_1' });
    p.masterText[c].albumTitle = `Album ${c}`;
    for (const area of p.areas) area.trackText[c].tracks = area.tracks.map((_, i) => track(i));
  }
  return p;
}

const largest = largestProject(255);
const half = largestProject(127);
const engineFull = perCall(() => R.projectForEngine(largest), 1, 21);
const engineHalf = perCall(() => R.projectForEngine(half), 1, 21);
report('projectForEngine, 2 x 255 tracks, 8 languages', engineFull, 20000);
report('projectForEngine, 2 x 127 tracks (linear: about half)', engineHalf, 10000);

// A reorder of 255 files with 2,000 position keys on the page.
const area0 = largest.areas[0];
const oldPaths = area0.audio.tracks.map((t) => t.dffPath);
const newPaths = oldPaths.slice(1).concat(oldPaths[0]).reverse();
const keys = {};
for (let k = 0; k < 2000; k++) {
  const t = k % 255;
  keys[['pause', 'isrc', 'trackWebLink', 'trackText.3'][k % 4] + `.${Math.floor(k / 1000)}.${t}` + (k % 4 === 3 ? '.title' : '')] = ['refused'];
}
report(
  'carryTrackDataByPath + carryWindowKeysForFiles, 2,000 keys',
  perCall(() => {
    R.carryTrackDataByPath(oldPaths, newPaths, area0, R.emptyTrackTextFields);
    R.carryWindowKeysForFiles(keys, 0, oldPaths, newPaths);
  }, 1, 21),
  5000
);
report(
  'alignTextChannelLists + reconcileChannelOrders',
  perCall(() => {
    R.alignTextChannelLists(largest);
    R.reconcileChannelOrders(largest);
  }, 1, 21),
  5000
);

const addresses = [];
for (let k = 0; k < 10000; k++) {
  addresses.push(
    [`trackText.${k % 8}.${k % 2}.${k % 255}.performerPhonetic`, `pause.1.${k % 255}`, `master.${k % 8}.discArtist`, `areaText.${k % 8}.0.copyright`, 'date.year', `language.${k % 8}`, `x.${k}`][k % 7]
  );
}
report(
  'problemAddress, 10,000 keys',
  perCall(() => {
    for (const key of addresses) R.problemAddress(key);
  }, 1, 21),
  10000
);

console.log(rows.join('\n'));
