// File fit, stereo controls, track notes, playing time, and the field rules:
// dates, web links, catalogue numbers, compression and genres.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eq, loadPage, pageGlobal } from './page.mjs';

const R = pageGlobal(loadPage(), 'VelnomarSpecRules');

const dsf = (channels, extra = {}) => ({ container: 'DSF', sampleRate: 2822400, channels, ...extra });

test('whether a file fits its area, and the words beside it', () => {
  const stereoArea = [{ kind: 'stereo' }];
  const both = [{ kind: 'stereo' }, { kind: 'multichannel' }];
  const mchOnly = [{ kind: 'multichannel' }];
  const rows = [
    // info, area kind, areas, fit, key
    [dsf(6), 'multichannel', mchOnly, 'green', 'audio.flagMchOk'],
    [dsf(6), 'stereo', stereoArea, 'red', 'audio.flagStereoOnlyHereNoMulti'],
    [dsf(6), 'stereo', both, 'red', 'audio.flagStereoOnlyHere'],
    [dsf(6, { sampleRate: 5644800 }), 'multichannel', mchOnly, 'red', 'audio.flagRed'],
    [dsf(6, { sampleRate: 5644800 }), 'stereo', stereoArea, 'red', 'audio.flagRed'],
    [dsf(2), 'multichannel', mchOnly, 'red', 'audio.flagMchNeedsMultiNoStereo'],
    [dsf(2), 'multichannel', both, 'red', 'audio.flagMchNeedsMulti'],
    [dsf(1), 'multichannel', mchOnly, 'red', 'audio.flagMonoNeedsStereoNoStereo'],
    [dsf(1), 'multichannel', both, 'red', 'audio.flagMonoNeedsStereo'],
    [dsf(1), 'stereo', stereoArea, 'green', 'audio.flagMono'],
    [dsf(2, { container: 'DSDIFF', coding: 'DST' }), 'stereo', stereoArea, 'green', 'audio.flagDst'],
    [dsf(2), 'stereo', stereoArea, 'green', 'audio.flagGreen'],
    [dsf(3), 'multichannel', mchOnly, 'green', 'audio.flagMchOk'],
    [dsf(7), 'multichannel', mchOnly, 'red', 'audio.flagRed'],
    [dsf(2, { container: 'WAV' }), 'stereo', stereoArea, 'red', 'audio.flagRed'],
    [null, 'stereo', stereoArea, 'red', 'audio.flagRed'],
  ];
  for (const [info, kind, areas, fit, key] of rows) {
    const status = R.probeFitsArea(info, kind);
    assert.equal(status, fit, `${JSON.stringify(info)} in ${kind}`);
    assert.equal(R.audioFlagKey(status, info, kind, areas), key, `${JSON.stringify(info)} in ${kind}`);
    assert.ok(R.AUDIO_FLAG_KEYS.includes(key));
  }
  assert.equal(R.AUDIO_FLAG_KEYS.length, 11);
});

test('the two stereo controls and the field they write, both ways', () => {
  const choices = [
    [undefined, { swapped: false, bothFrom: null }, null],
    [{ left: 'right', right: 'left' }, { swapped: true, bothFrom: null }, { left: 'right', right: 'left' }],
    [{ left: 'left', right: 'left' }, { swapped: false, bothFrom: 'left' }, { left: 'left', right: 'left' }],
    [{ left: 'right', right: 'right' }, { swapped: false, bothFrom: 'right' }, { left: 'right', right: 'right' }],
    [{ left: 'left', right: 'right' }, { swapped: false, bothFrom: null }, null],
    [{ left: 'right' }, { swapped: false, bothFrom: null }, null],
  ];
  for (const [field, choice, back] of choices) {
    eq(R.stereoChoiceOf({ stereoChannels: field }), choice, JSON.stringify(field));
    eq(R.stereoChannelsFor(choice), back, JSON.stringify(field));
  }
  eq(R.stereoChannelsFor({ swapped: true, bothFrom: 'right' }), { left: 'right', right: 'right' });

  assert.equal(R.oneChannelSounds({ evidence: ['full', 'silent'] }), 'left');
  assert.equal(R.oneChannelSounds({ evidence: ['silent', 'low'] }), 'right');
  assert.equal(R.oneChannelSounds({ evidence: ['silent', 'silent'] }), null);
  assert.equal(R.oneChannelSounds({ evidence: ['full', 'silent', 'full'] }), null);
  assert.equal(R.oneChannelSounds(null), null);

  const leftAlone = { evidence: ['full', 'silent'] };
  const swapped = { stereoChannels: { left: 'right', right: 'left' } };
  const both = { stereoChannels: { left: 'right', right: 'right' } };
  const cells = [
    [dsf(2), {}, null, { mono: false, swap: { checked: false, disabled: false }, copy: null }],
    [dsf(2), {}, leftAlone, { mono: false, swap: null, copy: { channel: 'left', checked: false } }],
    [dsf(2), swapped, leftAlone, { mono: false, swap: { checked: true, disabled: false }, copy: { channel: 'left', checked: false } }],
    [dsf(2), both, null, { mono: false, swap: { checked: false, disabled: true }, copy: { channel: 'right', checked: true } }],
    [dsf(1), {}, null, { mono: true, swap: null, copy: null }],
    [dsf(6), {}, null, { mono: false, swap: null, copy: null }],
    [undefined, {}, null, { mono: false, swap: null, copy: null }],
  ];
  for (const [info, track, sound, cell] of cells) eq(R.stereoControlsFor(info, track, sound), cell);
  const masterArea = { kind: 'stereo', channels: { count: 2 } };
  eq(R.masterStereoControlsFor(masterArea, both, null), cells[3][3]);
  eq(R.masterStereoControlsFor({ kind: 'multichannel', channels: { count: 6 } }, both, null), cells[5][3]);
});

test('what still needs a sound measurement', () => {
  assert.equal(R.masterTrackSoundKey('C:\\music\\m.dff', { startFrame: 4500 }), 'C:\\music\\m.dff#4500');
  assert.equal(R.masterTrackSoundKey('m.dff', { startFrame: '4500' }), null);
  assert.equal(R.masterTrackSoundKey('', { startFrame: 0 }), null);
  const keys = [
    ['C:\\music\\a#b.dff', null],
    ['C:\\music\\m.dff#4500', 'C:\\music\\m.dff'],
    ['/x/a#b.dff#0', '/x/a#b.dff'],
    ['#4500', null],
    ['m.dff#', null],
    ['m.dff#45a', null],
    [undefined, null],
  ];
  for (const [key, path] of keys) assert.equal(R.masterPathOfSoundKey(key), path, String(key));

  const area = {
    kind: 'stereo',
    channels: { count: 2 },
    audio: { tracks: [], editMaster: { path: '/m.dff', tracks: [
      { startFrame: 0, frameCount: 100 },
      { startFrame: 100, frameCount: 50 },
      { startFrame: 150 },
      { startFrame: 200, frameCount: 10 },
    ] } },
    tracks: [{}, {}, {}, {}],
  };
  eq(R.masterTracksToMeasure(area, { '/m.dff#100': null }), [
    { key: '/m.dff#0', path: '/m.dff', startFrame: 0, frameCount: 100 },
    { key: '/m.dff#200', path: '/m.dff', startFrame: 200, frameCount: 10 },
  ]);
  eq(R.masterTracksToMeasure({ ...area, kind: 'multichannel' }, {}), []);
  eq(R.masterTracksToMeasure({ kind: 'stereo', channels: { count: 2 }, audio: { tracks: [] } }, {}), []);

  const probes = {
    'a.dff': { status: 'probed', info: dsf(2) },
    'b.dff': { status: 'probed', info: dsf(1) },
    'c.dff': { status: 'red', info: dsf(2) },
    'd.dff': { status: 'probed', info: dsf(2) },
    constructor: { status: 'probed', info: dsf(2) },
  };
  eq(R.stereoPathsToMeasure(['a.dff', 'b.dff', 'c.dff', 'd.dff', 'e.dff', 'a.dff', 'constructor'], probes, { 'd.dff': null }), [
    'a.dff',
    'constructor',
  ]);
});

test('track notes: only tracks that differ from the usual one', () => {
  const rows = [
    [['A', 'A', 'B'], [false, false, true]],
    [['A', 'B'], [true, true]],
    [['A', 'A', 'B', 'B', 'C'], [true, true, true, true, true]],
    [['A', null, 'A'], [false, false, false]],
    [['A', null, 'B', 'A'], [false, false, true, false]],
    [[null, null], [false, false]],
    [[], []],
  ];
  for (const [sigs, out] of rows) eq(R.tracksThatDiffer(sigs), out, String(sigs));

  eq(R.mchTrackChannels(['L', 'R', 'Ls', 'Rs'], 6), { sounding: 4, of: 6, missing: ['C', 'LFE'] });
  eq(R.mchTrackChannels(['L', 'R', 'C', 'Ls', 'Rs'], 5), { sounding: 5, of: 5, missing: [] });
  assert.equal(R.mchTrackChannels([], 6), null);
  assert.equal(R.mchTrackChannels(['L'], 4), null);
  assert.equal(R.mchTrackSignature({ sounding: 4, of: 6, missing: ['C', 'LFE'] }), '4/C,LFE');
  assert.equal(R.mchTrackSignature(null), null);
  assert.equal(R.stereoTrackSignature(dsf(1), {}), 'mono');
  assert.equal(R.stereoTrackSignature(dsf(2), { stereoChannels: { left: 'left', right: 'left' } }), 'both-left');
  assert.equal(R.stereoTrackSignature(null, { stereoChannels: { left: 'right', right: 'left' } }), 'swapped');
  assert.equal(R.stereoTrackSignature(null, {}), 'plain');
});

test('an area plays its tracks and the pauses the build adds', () => {
  const master = {
    audio: { tracks: [], editMaster: { path: 'm.dff', tracks: [{ startFrame: 0, frameCount: 1000 }, { startFrame: 1000, frameCount: 2000 }] } },
    tracks: [{ pauseBefore: 150 }, { pauseBefore: 0 }],
  };
  assert.equal(R.areaPlayFrames(master, {}), 3150);
  const files = {
    audio: { tracks: [{ dffPath: 'a.dff' }, { dffPath: 'b.dff' }, { dffPath: 'c.dff' }] },
    tracks: [{ pauseBefore: 75 }, {}, { pauseBefore: 10 }],
  };
  const probes = { 'a.dff': { status: 'probed', info: { durationFrames: 500 } }, 'b.dff': { status: 'red' } };
  assert.equal(R.areaPlayFrames(files, probes), 585);
  assert.equal(R.areaPlayFrames(undefined, undefined), 0);
});

test('dates, box by box and as a whole', () => {
  const d = (year, month, day) => ({ year, month, day });
  const rows = [
    ['year', d(1899, 0, 0), 'year'],
    ['year', d(2100, 0, 0), 'year'],
    ['year', d(2099, 0, 0), null],
    ['year', d(0, 5, 0), null], // an empty box is never a fault on its own
    ['month', d(2024, 13, 0), 'month'],
    ['day', d(2023, 2, 29), 'day'],
    ['day', d(2024, 2, 29), null],
    ['day', d(0, 2, 29), null],
    ['day', d(1900, 2, 29), 'day'],
    ['day', d(2000, 2, 29), null],
    ['day', d(2024, 2, 30), 'day'],
    ['day', d(0, 2, 30), 'day'],
    ['day', d(3000, 2, 29), null], // a year out of range is not known yet
    ['day', d(2024, 0, 31), null],
    ['day', d(2024, 0, 32), 'day'],
    ['day', d(2024, 4, 31), 'day'],
    ['year', d(-1, 0, 0), 'year'],
    ['month', d(0, -1, 0), 'month'],
    ['day', d(0, 0, -1), 'day'],
    ['other', d(1, 1, 1), null],
  ];
  for (const [which, date, fault] of rows) assert.equal(R.dateFieldFault(which, date), fault, `${which} ${JSON.stringify(date)}`);

  for (const [text, fault] of [['12a', 'notANumber'], ['-1', 'notANumber'], [' 07 ', null], ['', null], ['   ', null], ['١٢', 'notANumber'], [undefined, null]]) {
    assert.equal(R.dateBoxFault(text), fault, String(text));
  }
  eq(R.dateAsymmetry(d(2011, 5, 0)), { month: false, year: false });
  eq(R.dateAsymmetry(d(2011, 0, 26)), { month: true, year: false });
  eq(R.dateAsymmetry(d(0, 5, 0)), { month: false, year: true });
  eq(R.dateAsymmetry(d(0, 0, 26)), { month: true, year: true });
  eq(R.dateAsymmetry(d(0, 0, 0)), { month: false, year: false });
  eq(R.dateAsymmetry(null), { month: false, year: false });
  assert.equal(R.isLeapYear(2024), true);
  assert.equal(R.isLeapYear(1900), false);
  assert.equal(R.daysInMonth(2, 2023, false), 29);
  assert.equal(R.daysInMonth(13, 2023, true), 31);
});

test('days in a month agree with the JavaScript calendar, 1900-2099', () => {
  for (let y = 1900; y <= 2099; y++) {
    for (let m = 1; m <= 12; m++) {
      assert.equal(R.daysInMonth(m, y, true), new Date(Date.UTC(y, m, 0)).getUTCDate(), `${y}-${m}`);
    }
  }
});

test('UTF-8 length agrees with Buffer.byteLength on random texts', () => {
  let seed = 7;
  const rand = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const pools = [[0x20, 0x7f], [0x80, 0x800], [0x800, 0xd800], [0xe000, 0x10000], [0x10000, 0x110000], [0xd800, 0xe000]];
  for (let k = 0; k < 500; k++) {
    let s = '';
    for (let i = rand(40); i > 0; i--) {
      const [lo, hi] = pools[rand(pools.length)];
      const cp = lo + rand(hi - lo);
      s += cp >= 0x10000 ? String.fromCodePoint(cp) : String.fromCharCode(cp); // lone surrogates too
    }
    assert.equal(R.utf8Length(s), Buffer.byteLength(s, 'utf8'), JSON.stringify(s));
    assert.equal(R.webLinkEncodedLength(s), Buffer.byteLength(s, 'utf8') + 1);
  }
  assert.equal(R.utf8Length(undefined), 0);
});

test('web link faults, in their order', () => {
  const pad = (n) => 'https://example.com/' + 'a'.repeat(n - 20);
  const rows = [
    // value, known, fault
    [pad(127), undefined, null],
    [pad(128), undefined, 'tooLong'],
    ['https://пример.рф/' + 'a'.repeat(200), undefined, 'notEncodable'],
    ['https:///path', ['https:///path'], 'notAUrl'],
    ['http://?', ['http://?'], 'notAUrl'],
    ['https://#f', ['https://#f'], 'notAUrl'],
    ['https:///path', undefined, 'notWeb'],
    ['ftp://example.com/a', ['ftp://example.com/a'], null],
    ['ftp://example.com/a', [], 'notWeb'],
    ['example.com', ['example.com'], 'notAUrl'],
    ['', undefined, null],
    [undefined, undefined, null],
  ];
  for (const [value, known, fault] of rows) assert.equal(R.webLinkFault(value, known), fault, String(value));
  assert.equal(R.WEBLINK_MAX_BYTES, 128);
  assert.equal(R.WEBLINK_MAX_INPUT_CHARS, 127);
  for (const [value, ok] of [['a+b.c-d://x', true], ['1a://x', false], ['://x', false], ['a://', false], ['a:// x', false], ['a://x/\u007F', false]]) {
    assert.equal(R.looksLikeUrl(value), ok, value);
  }
});

test('links the project came with, and those a tag import adds', () => {
  const before = {
    discWebLink: 'https://a.example',
    areas: [{ tracks: [{ webLink: 'typed://x' }, { webLink: '' }, {}] }],
  };
  eq(R.webLinksOf(before).sort(), ['https://a.example', 'typed://x']);
  const after = {
    discWebLink: 'https://a.example',
    areas: [{ tracks: [{ webLink: 'typed://x' }, { webLink: 'ftp://filled' }, { webLink: null }] }, { tracks: [{ webLink: 'https://new' }] }],
  };
  eq(R.webLinksAfterImport(['https://a.example'], before, after), ['https://a.example', 'ftp://filled', 'https://new']);
  eq(R.webLinksAfterImport(undefined, undefined, after), ['https://a.example', 'typed://x', 'ftp://filled', 'https://new']);
  eq(R.webLinksAfterImport(['k'], before, null), ['k']);
});

test('catalogue numbers, compression and genres', () => {
  const rows = [
    [null, null, 'A1', { album: 'A1', disc: 'A1' }],
    ['', undefined, 'A1', { album: 'A1', disc: 'A1' }],
    ['A1', 'D9', 'A2', { album: 'A2', disc: 'D9' }],
    ['A1', 'A1', 'A2', { album: 'A2', disc: 'A2' }],
    ['A1', 'A1', '', { album: null, disc: null }],
    ['A1', null, 'A2', { album: 'A2', disc: null }],
  ];
  for (const [album, disc, typed, out] of rows) eq(R.catalogsAfterAlbumEdit(album, disc, typed), out, `${album} ${disc} ${typed}`);

  assert.equal(R.compressionChoiceApplies({ kind: 'stereo', frameFormat: 'dst' }), true);
  assert.equal(R.compressionChoiceApplies({ kind: 'stereo', frameFormat: 'plainDsd' }), false);
  assert.equal(R.compressionChoiceApplies({ kind: 'multichannel', frameFormat: 'dst' }), false);
  assert.equal(R.compressionOf({ compression: 'fastest' }), 'max');
  assert.equal(R.compressionOf({ compression: 'turbo' }), 'turbo');
  eq(R.COMPRESSION_LEVELS, ['max', 'high', 'fast', 'turbo']);

  const g = (table, index) => ({ table, index });
  eq(R.genresForProject([g(5, 1), g(0, 0), g(7, 3)]), [g(5, 1), g(7, 3)]);
  eq(R.genresForProject([g(1, 1), g(1, 2), g(1, 3), g(1, 4), g(1, 5)]), [g(1, 1), g(1, 2), g(1, 3), g(1, 4)]);
  eq(R.genresForProject([{ table: 1, index: 2, extra: 1 }, g(1, 0), null]), [g(1, 2)]);
  eq(R.genreSlotsToShow([g(1, 1), g(1, 2), g(1, 3), g(1, 4), g(1, 5)]).length, 4);
  eq(R.genreSlotsToShow(undefined), [g(0, 0)]);
  const shown = R.genreSlotsOnScreen([], 2);
  eq(shown, [g(0, 0), g(0, 0), g(0, 0)]);
  assert.equal(R.genreBlankRowsToKeep(shown), 2);
  assert.equal(R.genreBlankRowsToKeep([g(1, 1), g(0, 0)]), 1);
  assert.equal(R.genreBlankRowsToKeep([g(0, 0)]), 0);
  eq(R.genreSlotsOnScreen([g(1, 1)], 9).length, 4);
  eq(R.genreSlotsOnScreen([g(1, 1)], -1).length, 1);
  eq(R.genreSlotsOnScreen([g(1, 1)], 1.5).length, 1);
  assert.equal(R.canAddGenre(3), true);
  assert.equal(R.canAddGenre(4), false);
  assert.equal(R.canRemoveGenre(1), false);
  assert.equal(R.canRemoveGenre(2), true);

  const project = { albumGenres: [], discGenres: [g(1, 9)], areas: [{ isrcGenre: [{ isrc: '', genre: g(1, 3) }] }] };
  const back = R.applyAlbumGenres(project, [g(1, 2), g(0, 0)]);
  assert.equal(back, project);
  eq(project, { albumGenres: [g(1, 2)], discGenres: [g(1, 9)], areas: [{ isrcGenre: [{ isrc: '', genre: g(1, 3) }] }] });
  assert.equal(R.applyAlbumGenres(undefined, [g(1, 2)]), undefined);
});
