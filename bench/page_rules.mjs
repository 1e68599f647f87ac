// Timings of the page rules that run per keystroke or per drawing, on the
// page's own files: node bench/page_rules.mjs. Each figure is the median of
// several rounds, printed beside the budget it must stay under.
import { performance } from 'node:perf_hooks';
import { CHARSET_TEXTS, loadPage, pageGlobal } from '../gui-src/tests/page.mjs';

const page = loadPage();
const R = pageGlobal(page, 'VelnomarSpecRules');
const SubstituteLogic = pageGlobal(page, 'SubstituteLogic');
const CharsetNames = pageGlobal(page, 'CharsetNames');

// Median time of one call of `fn`, in microseconds, over `rounds` rounds of
// `calls` calls each.
function perCall(fn, calls, rounds = 9) {
  const times = [];
  for (let r = 0; r < rounds; r++) {
    const start = performance.now();
    for (let i = 0; i < calls; i++) fn(i);
    times.push(((performance.now() - start) * 1000) / calls);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(rounds / 2)];
}

const rows = [];
function report(name, micros, budgetMicros) {
  const unit = budgetMicros >= 1000 ? [micros / 1000, budgetMicros / 1000, 'ms'] : [micros, budgetMicros, 'µs'];
  rows.push(`${name.padEnd(58)} ${unit[0].toFixed(3).padStart(9)} ${unit[2]}  (budget ${unit[1]} ${unit[2]}) ${micros <= budgetMicros ? 'ok' : 'OVER'}`);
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

console.log(rows.join('\n'));
