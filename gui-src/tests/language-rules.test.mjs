// Disc languages across the four per-language lists, channel orders, problem
// addresses and the project-wide switches.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eq, loadPage, local, pageGlobal } from './page.mjs';

const R = pageGlobal(loadPage(), 'VelnomarSpecRules');

const channel = (languageCode, characterSet = 'Iso8859_1') => ({ languageCode, characterSet });
const MASTER_FIELDS = ['album', 'disc'].flatMap((w) => ['Title', 'Artist', 'Publisher', 'Copyright'].map((f) => w + f));
const emptyMaster = () => Object.fromEntries([...MASTER_FIELDS, ...MASTER_FIELDS.map((f) => f + 'Phonetic')].map((f) => [f, '']));

function project(channels, trackCounts) {
  return {
    textChannels: channels.map((c) => channel(c)),
    masterText: channels.map(emptyMaster),
    areas: trackCounts.map((n) => ({
      kind: 'stereo',
      tracks: Array.from({ length: n }, () => ({})),
      trackText: channels.map(() => ({ tracks: Array.from({ length: n }, () => local(R.emptyTrackTextFields())) })),
      areaText: [],
    })),
  };
}

// Every per-language list of a project has one entry per language, each track
// list one entry per track.
function assertInStep(p) {
  const n = p.textChannels.length;
  assert.equal(p.masterText.length, n);
  for (const area of p.areas) {
    if (area.tracks.length > 0 || area.trackText.length > 0) assert.equal(area.trackText.length, n);
    for (const locale of area.trackText) assert.equal(locale.tracks.length, area.tracks.length);
    if (area.areaText.length > 0) assert.ok(area.areaText.length <= n);
  }
}

test('adding and removing a language keeps every list in step', () => {
  const p = project(['en'], [2, 0]);
  const added = R.addTextChannel(p, channel('ru', 'Iso8859_1Esc'));
  eq(added, { ok: true, index: 1 });
  assertInStep(p);
  eq(p.textChannels[1], channel('ru', 'Iso8859_1Esc'));
  assert.equal(Object.keys(p.masterText[1]).length, 16);
  assert.equal(Object.keys(p.areas[0].trackText[1].tracks[1]).length, 16);
  assert.equal(Object.keys(p.areas[0].areaText[0]).length, 4);
  eq(R.addTextChannel(p, {}), { ok: true, index: 2 });
  eq(p.textChannels[2], channel('en'), 'English when no code is given');
  eq(R.addTextChannel(p, channel('ru', 'Iso8859_1Esc')), { ok: true, index: 3 }, 'the same language twice');
  while (R.canAddTextChannel(p.textChannels.length)) R.addTextChannel(p, channel('de'));
  assert.equal(p.textChannels.length, 8);
  const full = structuredClone(p);
  eq(R.addTextChannel(p, channel('fr')), { ok: false, fault: 'tooManyTextChannels' });
  eq(p, full, 'a refused ninth language changes nothing');
  eq(R.addTextChannel(null, channel('fr')), { ok: false, fault: 'noProject' });

  const three = project(['en', 'de', 'ru'], [1]);
  three.masterChannelOrder = [2, 1, 0];
  three.areas[0].textChannelOrder = null;
  eq(R.removeTextChannel(three, 5), { ok: false, fault: 'noSuchTextChannel' });
  eq(R.removeTextChannel(three, 1), { ok: true });
  eq(three.masterChannelOrder, [1, 0]);
  assert.equal(three.areas[0].textChannelOrder, null);
  eq(three.textChannels.map((c) => c.languageCode), ['en', 'ru']);
  assertInStep(three);
  const one = project(['en'], [1]);
  eq(R.removeTextChannel(one, 0), { ok: false, fault: 'lastTextChannel' });
  eq(R.removeTextChannel(undefined, 0), { ok: false, fault: 'noProject' });
  assert.equal(R.canRemoveTextChannel(1), false);
  assert.equal(R.textChannelCount({}), 0);
});

test('aligning a loaded project: three languages, one master entry, four tracks', () => {
  const p = {
    textChannels: [channel('en'), channel('de'), channel('ja', 'RisShiftJis')],
    masterText: [{ ...emptyMaster(), albumTitle: 'Kept' }],
    areas: [{ kind: 'stereo', tracks: [{}, {}, {}, {}] }],
  };
  const report = R.alignTextChannelLists(p);
  eq(report, ['masterTextShort', 'masterTextShort', 'trackTextShort', 'trackTextShort', 'trackTextShort']);
  assert.equal(p.masterText.length, 3);
  assert.equal(p.masterText[0].albumTitle, 'Kept', 'nothing typed is lost');
  assert.equal(p.areas[0].trackText.length, 3);
  for (const locale of p.areas[0].trackText) assert.equal(locale.tracks.length, 4);
  assert.equal(p.areas[0].areaText, undefined, 'no area text stays no area text');
  eq(R.alignTextChannelLists(p), [], 'all in step now');

  const long = {
    textChannels: [channel('en')],
    masterText: [{}, {}],
    areas: [
      { tracks: [{}], trackText: [{ tracks: [{}, {}] }, { tracks: [] }], areaText: [{}, {}, {}] },
      { tracks: [], trackText: [] },
      { tracks: [{}, {}], trackText: [{ tracks: [{ title: 'a' }] }], areaText: [] },
      { tracks: [], trackText: [], areaText: [{ description: 'Typed before any file' }, {}] },
    ],
  };
  eq(R.alignTextChannelLists(long), ['masterTextLong', 'trackTextLong', 'trackRowsLong', 'areaTextLong', 'trackRowsShort', 'areaTextLong']);
  eq(long.areas[1], { tracks: [], trackText: [] }, 'an area without tracks or text is left alone');
  eq(long.areas[3], { tracks: [], trackText: [], areaText: [{ description: 'Typed before any file' }] }, 'its area text still fits the languages');
  eq(long.areas[2].areaText, []);
  assert.equal(long.areas[2].trackText[0].tracks[0].title, 'a');
  eq(R.alignTextChannelLists({ textChannels: [], masterText: [{}] }), [], 'no language: nothing to align');
});

test('channel orders follow the text', () => {
  const carrying = [true, false, true];
  const rows = [
    [[2, 2, 5], [2, 0]],
    [[0, 2], null],
    [[2, 0], [2, 0]],
    [[1, 2], [2, 0]],
    [[1, 0], null],
    [[], null],
    [['2', 2.5, -1, 2], [2, 0]],
    [null, null],
    ['0,2', null],
  ];
  for (const [order, want] of rows) eq(R.reconcileChannelOrder(order, 3, carrying), want, JSON.stringify(order));
  eq(R.reconcileChannelOrder([1, 0], 2, [true, true]), [1, 0]);
  eq(R.reconcileChannelOrder([1], 2 ** 53, [true, true]), [1, 0], 'the count is bounded by the flags');

  const p = project(['en', 'de', 'fr'], [1]);
  p.masterText[0].albumTitle = 'A';
  p.masterText[2].discTitlePhonetic = 'C';
  p.masterChannelOrder = [2, 2, 5];
  p.areas[0].trackText[1].tracks[0].title = 'B';
  p.areas[0].textChannelOrder = [0, 1];
  assert.equal(R.reconcileChannelOrders(p), p);
  eq(p.masterChannelOrder, [2, 0]);
  eq(p.areas[0].textChannelOrder, null, 'only channel 1 carries text in the area: the default');
  assert.ok(!('masterChannelOrder' in R.reconcileChannelOrders(project(['en'], []))), 'an absent order stays absent');
});

test('languages with no text anywhere', () => {
  const p = project(['en', 'de', 'fr', 'ru'], [2, 1]);
  p.masterText[0].albumTitle = 'A';
  p.areas[1].trackText[2].tracks[0].composerPhonetic = 'x';
  p.areas[0].areaText = [{}, { copyright: ' ' }];
  eq(R.textChannelsWithNoText(p), [3]);
  eq(R.textChannelsWithNoText({}), []);
});

test('the language offered for a channel', () => {
  eq(R.languageChoices('RU', ['en', 'de']), { codes: ['ru', 'en', 'de'], selected: 'ru' });
  eq(R.languageChoices('de', ['en', 'de']), { codes: ['en', 'de'], selected: 'de' });
  eq(R.languageChoices('e1', ['en', 'de']), { codes: ['en', 'de'], selected: 'en' });
  eq(R.languageChoices('\u212Aa', ['en']), { codes: ['en'], selected: 'en' }, 'only ASCII letters lower-case');
  eq(R.languageChoices('xx', []), { codes: ['xx'], selected: 'xx' });
  eq(R.languageChoices(undefined, []), { codes: [], selected: '' });
  eq(R.reviewLanguageRow(project(['en', 'ru'], [])), { labelKey: 'review.sumLanguages', channels: [channel('en'), channel('ru')] });
  eq(R.reviewLanguageRow(project(['en'], [])).labelKey, 'review.sumLanguage');
});

test('filling a track field down one language of an area', () => {
  const p = project(['en', 'de'], [3]);
  assert.equal(R.fillTrackTextDown(p.areas[0], 1, 'composer', 'Bach'), 3);
  eq(p.areas[0].trackText[1].tracks.map((t) => t.composer), ['Bach', 'Bach', 'Bach']);
  eq(p.areas[0].trackText[0].tracks.map((t) => t.composer), ['', '', '']);
  assert.equal(R.fillTrackTextDown(p.areas[0], 2, 'composer', 'x'), 0);
  assert.equal(R.fillTrackTextDown(p.areas[0], 0, '__proto__', 'x'), 0, 'only the track text fields');
});

test('addresses: the language of a key and where its field lives', () => {
  const channels = [
    ['trackText.3.1.0.title', 3],
    ['language.2', 2],
    ['master.0.albumTitle', 0],
    ['areaText.7.0.description', 7],
    ['pause.0.2', null],
    ['master.x.title', null],
    ['language', null],
    ['date.year', null],
    ['__proto__', null],
  ];
  for (const [key, c] of channels) assert.equal(R.channelOfProblemKey(key), c, key);

  const at = (screen, labelKey, fid, extra = {}) => ({ screen, labelKey, fid, advanced: false, phon: false, ...extra });
  const rows = [
    ['specVersion', at(1, 'meta.specVersion', 'specVersion')],
    ['fileSystem', at(1, 'disc.fileSystem', 'fileSystem')],
    ['firstTrackNumber.1', at(2, 'audio.firstTrackNumber', 'firstTrackNumber.1', { area: 1 })],
    ['language', at(3, 'meta.language', 'language.0', { channel: 0 })],
    ['language.4', at(3, 'meta.language', 'language.4', { channel: 4 })],
    ['date', at(3, 'meta.date', 'date.year')],
    ['date.month', at(3, 'meta.date', 'date.month')],
    ['discWebLink', at(3, 'meta.webLink', 'discWebLink', { advanced: true })],
    ['discGenre', at(3, 'meta.genreDisc', 'discGenre')],
    ['setSequence', at(3, 'meta.setSequence', 'setSequence')],
    ['master.0.albumTitle', at(3, 'meta.albumTitle', 'master.0.albumTitle', { channel: 0 })],
    ['master.0.discArtist', at(3, 'meta.discArtist', 'master.0.discArtist', { channel: 0, advanced: true })],
    ['master.1.albumPublisherPhonetic', at(3, 'meta.publisher', 'master.1.albumPublisherPhonetic', { channel: 1, advanced: true, phon: true })],
    ['master.2.liner', at(3, null, 'master.2.liner', { channel: 2, advanced: true, rawLabel: 'master.2.liner' })],
    ['areaText.0.1.copyright', at(3, 'meta.areaCopyright', 'areaText.0.1.copyright', { channel: 0, area: 1, advanced: true })],
    ['areaText.0.1.description', at(3, 'meta.areaDescription', 'areaText.0.1.description', { channel: 0, area: 1, advanced: true })],
    [
      'trackText.1.0.4.performerPhonetic',
      at(4, 'tracks.fPerformer', 'trackText.1.0.4.performerPhonetic', { channel: 1, area: 0, track: 4, phon: true, trackExpand: '0.4', phonExpand: 'trkphon.0.4' }),
    ],
    ['trackText.0.1.2.title', at(4, 'tracks.colTitle', 'trackText.0.1.2.title', { channel: 0, area: 1, track: 2 })],
    ['trackText.0.1.2.lyrics', at(4, null, 'trackText.0.1.2.lyrics', { channel: 0, area: 1, track: 2, rawLabel: 'lyrics', trackExpand: '1.2' })],
    ['isrc.0.3', at(4, 'tracks.fIsrc', 'isrc.0.3', { area: 0, track: 3, trackExpand: '0.3' })],
    ['pause.1.0', at(4, 'tracks.colPause', 'pause.1.0', { area: 1, track: 0, trackExpand: '1.0' })],
    ['tocB', null],
    ['__proto__', null],
    ['constructor', null],
    ['1.2.3.4.5.6', null],
    ['pause.0', null],
    ['isrc.a.1', null],
    ['trackText.1.0.4', null],
  ];
  for (const [key, want] of rows) eq(R.problemAddress(key), want, key);

  const p = { textChannels: [channel('en', 'Iso646'), channel('ja', 'RisShiftJis')] };
  assert.equal(R.substituteCharSetOf(p, 'trackText.1.0.0.title'), 'RisShiftJis');
  assert.equal(R.substituteCharSetOf(p, 'master.0.albumTitle'), 'Iso646');
  assert.equal(R.substituteCharSetOf(p, 'areaText.1.0.copyright'), 'RisShiftJis');
  for (const key of ['albumCatalog', 'language.1', 'master.5.albumTitle', 'outDir']) {
    assert.equal(R.substituteCharSetOf(p, key), null, key);
  }
});

test('the file system and the spec version', () => {
  for (const [p, on] of [[{}, true], [{ fileSystem: null }, true], [{ fileSystem: false }, false], [null, true], [{ fileSystem: 0 }, true]]) {
    assert.equal(R.fileSystemOn(p), on, JSON.stringify(p));
  }
  for (const [value, written] of [[true, true], ['yes', false], [1, false], [false, false]]) {
    const p = {};
    R.setFileSystem(p, value);
    assert.equal(p.fileSystem, written, JSON.stringify(value));
  }
  eq(R.reviewFileSystemRow({ fileSystem: false }), { labelKey: 'review.sumFileSystem', valueKey: 'review.fsNone' });
  eq(R.reviewFileSystemRow({}).valueKey, 'review.fsPresent');
  assert.equal(R.FILE_SYSTEM_IN_A_NEW_PROJECT, false);

  const p = { specVersion: { major: 1, minor: 20 } };
  assert.equal(R.raiseSpecVersion(p, { major: 1, minor: 30 }), true);
  eq(p.specVersion, { major: 1, minor: 30 });
  assert.equal(R.raiseSpecVersion(p, { major: 1, minor: 20 }), false);
  eq(p.specVersion, { major: 1, minor: 30 });
  assert.equal(R.raiseSpecVersion(p, { major: '2', minor: 0 }), false);
  const none = {};
  assert.equal(R.raiseSpecVersion(none, { major: 1, minor: 20 }), false, 'an absent version reads as 1.20');
  assert.equal(R.raiseSpecVersion(none, { major: 2, minor: 0 }), true);
  eq(none.specVersion, { major: 2, minor: 0 });
});
