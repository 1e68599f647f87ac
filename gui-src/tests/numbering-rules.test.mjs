// First track numbers (with their drafts across a disc-number change and a tag
// import), pauses, index marks, and the project the back end gets.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eq, loadPage, local, pageGlobal } from './page.mjs';

const R = pageGlobal(loadPage(), 'VelnomarSpecRules');

const disc = (sequence, offsets) => ({
  set: { size: 3, sequence },
  areas: offsets.map((trackOffset, i) => ({ kind: i ? 'multichannel' : 'stereo', trackOffset, tracks: [] })),
});

test('first track number: its faults, in the order of their steps', () => {
  const rows = [
    // value, track count, fault, the last track's number
    ['', 12, 'empty', 0],
    ['  ', 12, 'empty', 0],
    ['1a', 12, 'notANumber', 0],
    ['-1', 12, 'notANumber', 0],
    ['1.5', 12, 'notANumber', 0],
    ['0', 12, 'belowOne', 11],
    ['1', 12, null, 12],
    [' 13 ', 12, null, 24],
    ['256', 12, null, 267],
    ['257', 12, 'overField', 268],
    // The one-byte offset stops 499 first, whatever the track count.
    ['499', 12, 'overField', 510],
    ['500', 12, 'overField', 511],
    ['211', 300, null, 510],
    ['212', 300, 'overMax', 511],
    ['256', 255, null, 510],
    ['256', 256, 'overMax', 511],
    ['256', 0, null, 256],
    ['9'.repeat(400), 1, 'overField', Number('9'.repeat(400))],
  ];
  for (const [value, count, fault, last] of rows) {
    assert.equal(R.firstTrackNumberFault(value, count), fault, `${value.slice(0, 20)} on ${count}`);
    assert.equal(R.lastDisplayTrackNumber(value, count), last, `${value.slice(0, 20)} on ${count}`);
  }
});

test('first track number: numbers shown, open fields and the first-disc conflict', () => {
  const first = disc(1, [17, 0]);
  assert.equal(R.firstTrackNumberEditable(first), false);
  assert.equal(R.firstDiscNumberingConflict(first, 0), true);
  assert.equal(R.firstDiscNumberingConflict(first, first.areas[1]), false);
  eq(R.discNumberingConflictAreas(first), [0]);
  assert.equal(R.firstTrackNumberFieldOpen(first, 0), true);
  assert.equal(R.firstTrackNumberFieldOpen(first, 1), false);
  assert.equal(R.firstTrackNumberShown(true, undefined, first.areas[0]), '18');
  assert.equal(R.firstTrackNumberShown(false, '5', first.areas[1]), '1');
  assert.equal(R.firstTrackNumberShown(true, '', first.areas[0]), '');
  assert.equal(R.displayTrackNumber({ trackOffset: 12 }, 2), 15);
  for (const odd of [-3, 'x', null, undefined]) assert.equal(R.firstTrackNumberOf({ trackOffset: odd }), 1);
  assert.equal(R.firstTrackNumberEditable({}), false, 'no set is the first disc');
  assert.equal(R.firstTrackNumberEditable({ set: { sequence: '2' } }), false, 'a text is no number');

  // Typing 1 on the first disc closes the field, and its draft goes.
  const typed = { 0: '1', 1: '4' };
  first.areas[0].trackOffset = 0;
  eq(R.firstTrackNumberDraftsOfOpenFields(first, typed), {});
  eq(typed, { 0: '1', 1: '4' });
  eq(R.firstTrackNumberDraftsOfOpenFields(disc(2, [0, 0]), { 0: '7', 5: '2', x: '1' }), { 0: '7' });
});

test('first track number: drafts through a disc-number change and a tag import', () => {
  // First disc, area 0 in conflict at offset 17; the person makes it disc 2.
  const before = disc(1, [17, 0]);
  const conflicts = R.discNumberingConflictAreas(before);
  const after = disc(2, [17, 0]);
  const kept = R.firstTrackOffsetsKeptOnDiscChange(conflicts, after);
  eq(kept, [0]);
  const drafts = R.firstTrackNumberDraftsAfterDiscChange(after, kept);
  eq(drafts, { 1: '' });
  // Back to disc 1: nothing is kept and no field needs a number.
  eq(R.firstTrackOffsetsKeptOnDiscChange(conflicts, disc(1, [0, 0])), []);
  eq(R.firstTrackNumberDraftsAfterDiscChange(disc(1, [0, 0]), []), {});

  // What the tag import may change: never a number the person set.
  eq(R.firstTrackNumbersSetByPerson(after, drafts), [true, false]);
  eq(R.firstTrackNumbersSetByPerson(before, {}), [false, false]);
  eq(R.firstTrackNumbersSetByPerson(before, { 0: '18' }), [true, false]);
  eq(R.firstTrackNumbersSetByPerson(before, { 0: '' }), [false, false]);

  // The import gave area 1 its number from the tags; an empty draft of an
  // area it left alone stays empty and red.
  const imported = disc(2, [0, 4]);
  eq(R.firstTrackNumberDraftsAfterTagImport(imported, { 0: '', 1: '' }), { 0: '' });
  eq(R.firstTrackNumberDraftsAfterTagImport(disc(2, [0, 0]), { 0: '', 1: '9' }), { 0: '', 1: '9' });
});

test('pauses: the text, its frames, and the split against what the file holds', () => {
  const texts = [
    // text, fault, frames
    ['', null, 0],
    ['150', null, 11250],
    ['2:37', null, 187],
    [' 0:00 ', null, 0],
    ['2:75', 'framesTooBig', null],
    ['-1', 'notANumber', null],
    ['1:2:3', 'notANumber', null],
    ['a:b', 'notANumber', null],
    ['3:', 'notANumber', null],
    [':3', 'notANumber', null],
    ['1.5', 'notANumber', null],
    // The fields are unsigned 32-bit frame counts.
    ['57266230:45', null, 4294967295],
    ['57266230:40', null, 4294967290],
    ['57266230:46', 'notANumber', null],
    ['57266231', 'notANumber', null],
    ['99999999999', 'notANumber', null],
  ];
  for (const [text, fault, frames] of texts) {
    assert.equal(R.pauseFault(text), fault, text);
    assert.equal(R.parsePauseFrames(text), frames, text);
  }

  // The file carries 150 frames: each typed pause splits against that, not
  // against the shrinking pauseInFile of the previous split.
  const probe = { pauseInFile: 150 };
  let track = { pauseBefore: 0 };
  const sequence = [
    ['1:00', { pauseBefore: 0, pauseInFile: 75 }],
    ['2:00', { pauseBefore: 0, pauseInFile: 150 }],
    ['3:00', { pauseBefore: 75, pauseInFile: 150 }],
    ['0', { pauseBefore: 0, pauseInFile: 0 }],
  ];
  for (const [text, split] of sequence) {
    track = { ...track, ...local(R.splitPause(R.parsePauseFrames(text), R.pauseCapacity(track, probe))) };
    assert.deepEqual(track, split, text);
    assert.equal(R.wholePause(track), R.parsePauseFrames(text), text);
  }
  assert.equal(R.pauseCapacity({ pauseInFile: 40 }, null), 40, 'no probe yet: the track itself');
  assert.equal(R.pauseCapacity({ pauseInFile: 40 }, { pauseInFile: 0 }), 0, 'the probe wins, even at 0');
  assert.equal(R.pauseCapacity({}, { pauseInFile: -1 }), 0);
  eq(R.splitPause(-5, 10), { pauseBefore: 0, pauseInFile: 0 });
  eq(R.splitPause(10.9, 'x'), { pauseBefore: 10, pauseInFile: 0 });

  // A probe arrives.
  eq(R.pauseOnProbe({ pauseBefore: 0 }, 150), { pauseBefore: 0, pauseInFile: 150 });
  eq(R.pauseOnProbe({ pauseBefore: 0, pauseInFile: 0 }, 150), { pauseBefore: 0, pauseInFile: 0 });
  eq(R.pauseOnProbe({ pauseBefore: 100, pauseInFile: 50 }, 120), { pauseBefore: 30, pauseInFile: 120 });
});

test('index marks: reading, writing back, echo and order', () => {
  const mark = (minutes, seconds, frames = 0) => ({ minutes, seconds, frames });
  const lines = [
    // line, marks, error
    ['', [], null],
    ['2:15  4:03:40', [mark(2, 15), mark(4, 3, 40)], null],
    ['2:15,4:03:40;;7:00', [mark(2, 15), mark(4, 3, 40), mark(7, 0)], null],
    ['0:00', [], 'atStart'],
    ['0:00:01', [mark(0, 0, 1)], null],
    ['2:15 2:15', [mark(2, 15)], 'order'],
    ['1:60', [], 'seconds'],
    ['1:00:75', [], 'frames'],
    ['256:00', [], 'shape'],
    ['255:59:74', [mark(255, 59, 74)], null],
    ['1:5:3', [mark(1, 5, 3)], null],
    ['1000:00', [], 'shape'],
    ['2:15 x', [mark(2, 15)], 'shape'],
    ['2.15', [], 'shape'],
  ];
  for (const [line, marks, error] of lines) eq(R.parseIndexMarks(line), { marks, error }, line);

  const many = Array.from({ length: 255 }, (_, i) => `0:${String(Math.floor((i + 1) / 75)).padStart(2, '0')}:${(i + 1) % 75}`);
  eq(R.parseIndexMarks(many.slice(0, 254).join(' ')).marks.length, 254);
  eq(R.parseIndexMarks(many.join(' ')), { marks: [], error: 'tooMany' });

  assert.equal(R.formatIndexMarks([mark(2, 15), mark(4, 3, 40)]), '2:15  4:03:40');
  assert.equal(R.formatIndexMarks([mark(2, 15), null, mark(10, 5, 1)]), '2:15  10:05:01');
  assert.equal(R.formatIndexMarks([]), '');
  eq(R.parseIndexMarks(R.formatIndexMarks(R.parseIndexMarks('2:15  4:03:40').marks)).marks, [mark(2, 15), mark(4, 3, 40)]);

  eq(R.indexMarkEcho(mark(4, 3, 40)), { minutes: 4, seconds: 3.5 });
  eq(R.indexMarkEcho(mark(0, 59, 74)), { minutes: 0, seconds: 60 });
  assert.equal(R.firstIndexOutOfOrder([mark(0, 4), null, mark(0, 3, 10)]), 2);
  assert.equal(R.firstIndexOutOfOrder([mark(0, 4), null, mark(0, 4, 1)]), -1);
  assert.equal(R.firstIndexOutOfOrder([mark(1, 0), mark(1, 0)]), 1);
});

// A cost bound as a ratio: one 100,000-character line against a hundred lines
// of 1,000, the same characters read both ways. Reading in linear time costs
// the two about alike (the long line's pieces cost the memory a few times
// more); a quadratic reading (a backtracking pattern, a search restarted at
// every character) costs the long line a hundred times over. The two sides are
// timed in turns, each the best of its turns, so a busy spell weighs on both;
// a busy machine only ever adds time, so a ratio once seen under the bound is
// the reading's own, and a few fresh tries stand in for a quiet moment. No try
// of a quadratic reading comes under the bound: its cost is in the steps.
test('index marks: a 100,000-character line is read in linear time', () => {
  const shapes = [(n) => '1:00 '.repeat(n / 5), (n) => '9'.repeat(n), (n) => '1:'.repeat(n / 2), (n) => ' '.repeat(n - 1) + 'x'];
  const read = (line) => {
    R.parseIndexMarks(line);
    R.pauseFault(line);
    R.firstTrackNumberFault(line, 1);
  };
  const time = (lines) => {
    const start = performance.now();
    for (const line of lines) read(line);
    return performance.now() - start;
  };
  const ratioOf = (long, short) => {
    let longMs = Infinity;
    let shortMs = Infinity;
    for (let turn = 0; turn < 15; turn++) {
      longMs = Math.min(longMs, time([long]));
      shortMs = Math.min(shortMs, time(short));
    }
    return longMs / shortMs;
  };
  for (const shape of shapes) {
    const long = shape(100000);
    const short = Array.from({ length: 100 }, () => shape(1000));
    assert.equal(long.length, 100000);
    const ratios = [];
    while (ratios.length < 4 && !(ratios.at(-1) < 20)) ratios.push(ratioOf(long, short));
    assert.ok(ratios.at(-1) < 20,
      `${long.slice(0, 10)}... costs ${ratios.map((r) => r.toFixed(1)).join(', ')} times a hundred lines of a hundredth of it`);
  }
});

test('the project the back end gets: no unfilled index row, the page copy untouched', () => {
  const mark = { minutes: 0, seconds: 4, frames: 0 };
  const project = {
    areas: [
      { kind: 'stereo', tracks: [{ indexes: [mark] }, { indexes: [null, mark] }, {}] },
      JSON.parse('{"kind": "multichannel", "tracks": [{}, {"indexes": [{"minutes": 0, "seconds": 4, "frames": 0}, null]}], "__proto__": {"x": 1}}'),
    ],
  };
  const before = structuredClone(project);
  const sent = R.projectForEngine(project);
  eq(project, before);
  eq(sent.areas[0].tracks[1].indexes, [mark]);
  eq(sent.areas[1].tracks[1].indexes, [mark]);
  assert.notEqual(sent.areas[0].tracks[0].indexes, project.areas[0].tracks[0].indexes, 'a copy, not the list');
  assert.ok(Object.prototype.hasOwnProperty.call(sent.areas[1], '__proto__'), 'a "__proto__" key stays data');
  eq(R.tracksWithUnfilledIndexRow(project), [2]);
  eq(R.tracksWithUnfilledIndexRow({ areas: [{ tracks: [{}, {}, { indexes: [null] }] }] }), [3]);
});
