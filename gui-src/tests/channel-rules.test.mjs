// Multichannel layouts and the channel editor's rules.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { setDffChannelIds } from './dff-ids.mjs';
import { eq, loadPage, pageGlobal } from './page.mjs';
import { DEVTOOL, SKIP, pool } from './shared-table.mjs';

const R = pageGlobal(loadPage(), 'VelnomarSpecRules');

const SIX = ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'];
const FIVE = ['L', 'R', 'C', 'Ls', 'Rs'];

test('the layout table and its order', () => {
  eq(Object.keys(R.LAYOUT_ROLES), [
    'surround51', 'surround50', 'surround50n6', 'surround41', 'quadro40',
    'quadro40n6', 'surround31', 'surround30', 'surround30n6',
  ]);
  eq(R.LAYOUT_ROLES.surround41, ['L', 'R', 'LFE', 'Ls', 'Rs']);
  eq(R.LAYOUT_CONFIG.quadro40n6, { count: 6, trackMuteFlags: 12 });
  eq(R.LAYOUT_CONFIG.surround30n6, { count: 6, trackMuteFlags: 10 });
  assert.ok(Object.isFrozen(R.LAYOUT_ROLES.surround51) && Object.isFrozen(R.LAYOUT_CONFIG));
  eq(R.layoutsForCount(3), ['surround30', 'surround30n6']);
  eq(R.layoutsForCount(4), ['quadro40', 'surround31', 'quadro40n6']);
  eq(R.layoutsForCount(5), ['surround50', 'surround41', 'surround50n6']);
  eq(R.layoutsForCount(6), ['surround51']);
  eq(R.layoutsForCount(2), []);
  eq(R.mutedRolesOf('quadro40n6'), ['C', 'LFE']);
  eq(R.mutedRolesOf('surround41'), ['C']);
  eq(R.mutedRolesOf('surround31'), ['Ls', 'Rs']);
  eq(R.mutedRolesOf('constructor'), []);
  eq(R.chipRolesOfLayout('surround51'), ['L', 'R', 'C', 'Ls', 'Rs', 'LFE']);
  eq(R.chipRolesOfLayout('surround31'), ['L', 'R', 'C', 'LFE']);
  eq(R.layoutLineKeys('surround50n6'), { name: 'layout.surround50n6' });
  assert.equal(R.layoutLineKeys('toString'), null);
  assert.equal(R.reviewLayoutKey('quadro40'), 'layout.quadro40');
  assert.equal(R.reviewLayoutKey(undefined), null);
  eq(R.rolesForFileCount(3), ['L', 'R', 'C']);
  eq(R.rolesForFileCount(4), SIX);
  eq(R.rolesForFileCount(5), SIX);
  eq(R.rolesForFileCount(6), SIX);
  eq(R.rolesForFileCount(7), []);
});

test('roles, positions and maps', () => {
  const positions = [
    ['L', 5, 1], ['R', 6, 2], ['C', 5, 3], ['LFE', 6, 4], ['Ls', 6, 5], ['Rs', 6, 6],
    ['Ls', 5, 4], ['Rs', 5, 5], ['LFE', 5, 0], ['Ls', 4, 0], ['X', 6, 0],
  ];
  for (const [role, count, p] of positions) assert.equal(R.positionOfRole(role, count), p, `${role}@${count}`);
  eq(R.rolesFromMap([1, 2, 3, 4, 5, 6], 6), SIX);
  eq(R.rolesFromMap([1, 2, 3, 4, 5], 5), FIVE);
  eq(R.rolesFromMap([3, 1, 2], 6), ['C', 'L', 'R']);
  assert.equal(R.rolesFromMap([1, 2, 7], 6), null);
  assert.equal(R.rolesFromMap([1, 2, 6], 5), null);
  assert.equal(R.rolesFromMap([1, 2, 3, 4], 4), null);
  assert.equal(R.rolesFromMap([], 6), null);
  assert.equal(R.rolesFromMap([1, 2.5], 6), null);
});

test('layouts from roles, with and without a count', () => {
  assert.equal(R.layoutFromRoles(FIVE, 'surround50n6'), 'surround50n6');
  assert.equal(R.layoutFromRoles(FIVE), 'surround50');
  assert.equal(R.layoutFromRoles(['Rs', 'Ls', 'C', 'R', 'L']), 'surround50');
  assert.equal(R.layoutFromRoles(FIVE, 'surround51'), 'surround50'); // a preference that does not fit
  assert.equal(R.layoutFromRoles(['L', 'L', 'C']), null);
  assert.equal(R.layoutFromRoles([]), null);

  const rows = [
    // roles, count, layout, map
    [FIVE, 6, 'surround50n6', [1, 2, 3, 5, 6]],
    [FIVE, 5, 'surround50', [1, 2, 3, 4, 5]],
    [SIX, 6, 'surround51', [1, 2, 3, 4, 5, 6]],
    [SIX, 5, null, null],
    [['R', 'C', 'Ls', 'Rs'], 5, 'surround50', [2, 3, 4, 5]], // L written as silence
    [['L', 'C', 'LFE', 'Ls', 'Rs'], 6, 'surround51', [1, 3, 4, 5, 6]], // R written as silence
    [['L', 'R', 'C', 'Ls'], 5, 'surround50', [1, 2, 3, 4]], // the lone surround's partner
    [['L', 'R', 'LFE'], 6, null, null],
    [['L', 'R', 'LFE'], 5, null, null],
    [['L', 'R', 'C'], 6, 'surround30n6', [1, 2, 3]],
    [['Ls', 'Rs', 'L', 'R'], 5, 'quadro40', [4, 5, 1, 2]],
    [['L', 'L', 'C'], 5, null, null], // a repeated role is never a layout
    [['L', 'R', 'C', 'Ls', 'Rs', 'C'], 6, null, null],
    [['C', 'C'], 5, null, null], // the fill would make it look whole
    [[], 6, null, null],
  ];
  for (const [roles, count, layout, map] of rows) {
    assert.equal(R.layoutForRolesAtCount(roles, count), layout, `${roles}@${count}`);
    eq(R.channelMapAtCount(roles, count), map, `map ${roles}@${count}`);
    assert.equal(R.illegalSetReason(roles, count), roles.length && !layout ? 'other' : null);
  }
  // A role the file carries but marks unavailable is present: it is not filled.
  assert.equal(R.layoutForRolesAtCount(['R', 'C', 'Ls', 'Rs'], 5, ['L', 'R', 'C', 'Ls', 'Rs']), null);
  eq(R.silenceFillRoles(['C', 'Rs'], 6), ['L', 'R', 'Ls']);
  eq(R.silenceFillRoles(['L', 'R', 'Ls'], 5), ['Rs']);
  eq(R.silenceFillRoles(['C'], 4), []);
  assert.equal(R.illegalSetKey('other'), 'ch.illegal');
  assert.equal(R.illegalSetKey(null), null);
});

test('channel fit, sounding channels and the area count', () => {
  const six = [{}, {}, { evidence: 'silent' }, {}, { evidence: 'silent' }, {}];
  eq(R.channelsFitLayout(six), { fits: false, total: 6, sounding: 4 });
  const centreMarked = [{}, {}, { evidence: 'silent', unavailable: true }, {}, {}];
  eq(R.channelsFitLayout(centreMarked), { fits: true, total: 4, sounding: 4 });
  eq(R.channelsFitLayout([]), { fits: false, total: 0, sounding: 0 });
  eq(R.soundingChannels(six), [0, 1, 3, 5]);
  // The count is the back end's answer; the project's stands without one.
  eq(R.countOfAnswer(5, { count: 6, byFiles: true, heldBy: [] }), { count: 6, source: 'files', heldBy: [] });
  eq(R.countOfAnswer(5, { count: 5, byFiles: false, heldBy: ['/m/b.dff'] }), { count: 5, source: 'held', heldBy: ['/m/b.dff'] });
  eq(R.countOfAnswer(6, { count: 6, byFiles: false }), { count: 6, source: 'project', heldBy: [] });
  for (const none of [null, undefined, {}, { count: '6' }]) eq(R.countOfAnswer(5, none), { count: 5, source: 'project', heldBy: [] });
  assert.equal(R.countLabelKey(5, 'held'), 'ch.countFiveHeld');
  assert.equal(R.countLabelKey(6, 'held'), 'ch.countSixHeld');
  assert.equal(R.countLabelKey(6, 'project'), 'ch.countSixByProject');
  assert.equal(R.countLabelKey(5, 'project'), 'ch.countFiveByProject');
  assert.equal(R.countLabelKey(6, 'files'), 'ch.countSixByFiles');
  assert.equal(R.countLabelKey(5, undefined), 'ch.countFiveByFiles');
});

test('the area write never erases what is unknown', () => {
  // Each row: name, input, count, source, track maps, clearAreaLayout (no
  // flags are written and no layout is named in any of these). The count is
  // the back end's answer (`counted`), or the project's while there is none.
  const files = (count) => ({ count, byFiles: true, heldBy: [] });
  const rows = [
    ['one of two files measured, no answer yet', { projectCount: 6, trackPaths: ['a', 'b'], rolesByPath: { a: FIVE } }, 6, 'project', [[1, 2, 3, 5, 6], null], false],
    ['one of two files measured, with an LFE', { projectCount: 5, trackPaths: ['a', 'b'], rolesByPath: { a: SIX, b: [] }, counted: files(6) }, 6, 'files', [[1, 2, 3, 4, 5, 6], null], false],
    ['every file known, none with an LFE', { projectCount: 6, trackPaths: ['a', 'b', 'a'], rolesByPath: { a: FIVE, b: ['L', 'L', 'C'] }, counted: files(5) }, 5, 'files', [[1, 2, 3, 4, 5], null, [1, 2, 3, 4, 5]], true],
    ['kept maps hold the count', { projectCount: 5, trackPaths: ['a', 'b'], rolesByPath: { a: SIX }, counted: { count: 5, byFiles: false, heldBy: ['b'] } }, 5, 'held', [null, null], false],
    ['nothing known', { projectCount: 5, trackPaths: ['a'], rolesByPath: {}, counted: { count: 5, byFiles: false, heldBy: [] } }, 5, 'project', [null], false],
    ['no tracks', { projectCount: 6, trackPaths: [], rolesByPath: { a: FIVE } }, 6, 'project', [], false],
    ['a track without a file', { projectCount: 5, trackPaths: ['a', null], rolesByPath: { a: FIVE }, counted: files(5) }, 5, 'files', [[1, 2, 3, 4, 5], null], false],
    ['flags 0 name no layout', { projectCount: 6, projectFlags: 0, trackPaths: ['a'], rolesByPath: { a: FIVE }, counted: files(5) }, 5, 'files', [[1, 2, 3, 4, 5]], true],
  ];
  for (const [name, input, count, source, trackMaps, clearAreaLayout] of rows) {
    const w = R.areaChannelWrite(input);
    eq([w.count, w.source, w.trackMaps, w.clearAreaLayout, w.trackMuteFlags, w.named], [count, source, trackMaps, clearAreaLayout, null, null], name);
  }
  eq(R.areaChannelWrite(undefined), { count: undefined, source: 'project', heldBy: [], trackMaps: [], clearAreaLayout: false, trackMuteFlags: null, named: null });
});

// A project names its layout by non-zero mute flags. Until a channel is
// changed the page keeps it (its count, no flags written) and says whether
// the placement gives it and what a change would name; a change writes the
// files' count and the flags the tracks' placement shares, as a new project
// of the files does (0 where a file's marks narrow a track's).
test('a named layout is kept until a channel changes; a change names what the placement gives', () => {
  const QUADRO = ['L', 'R', 'Ls', 'Rs'];
  const FOUR_ONE = ['L', 'R', 'LFE', 'Ls', 'Rs'];
  const lfeOff = [{}, {}, {}, { unavailable: true, role: 'LFE' }, {}, {}];
  // The back end's count for one measured file: six with an LFE, else five.
  const counted = (...lists) => ({ count: lists.some((r) => r.includes('LFE')) ? 6 : 5, byFiles: true, heldBy: [] });
  const one = (roles, more = {}) => ({ trackPaths: ['a', 'a'], rolesByPath: { a: roles }, counted: counted(roles), ...more });
  // name, input, count, source, the first track's map, flags written, named
  const rows = [
    ['quadro named at five and kept', one(QUADRO, { projectCount: 5, projectFlags: 4 }), 5, 'project', [1, 2, 4, 5], null, { given: true, held: true, built: 'quadro40' }],
    ['quadro named at five, the file now 3.1: kept, not given, no map at five', one(['L', 'R', 'C', 'LFE'], { projectCount: 5, projectFlags: 4 }), 5, 'project', null, null, { given: false, held: false, built: 'surround31' }],
    ['quadro named at five, changed to 3.1', one(['L', 'R', 'C', 'LFE'], { projectCount: 5, projectFlags: 4, changed: true }), 6, 'files', [1, 2, 3, 4], 2, null],
    ['4.1 named at six, changed back to 5.0', one(FIVE, { projectCount: 6, projectFlags: 4, changed: true }), 5, 'files', [1, 2, 3, 4, 5], 0, null],
    ['4.1 named at six, the file placed as 5.0 and not changed', one(FIVE, { projectCount: 6, projectFlags: 4 }), 6, 'project', [1, 2, 3, 5, 6], null, { given: false, held: true, built: 'surround50' }],
    ['5.0 named on six with maps of 4.1', one(FOUR_ONE, { projectCount: 6, projectFlags: 8 }), 6, 'project', [1, 2, 4, 5, 6], null, { given: false, held: true, built: 'surround41' }],
    ['5.0 named on six and given', one(FIVE, { projectCount: 6, projectFlags: 8 }), 6, 'project', [1, 2, 3, 5, 6], null, { given: true, held: true, built: 'surround50' }],
    ['an unnamed 5.0 changed to 4.1', one(FOUR_ONE, { projectCount: 5, projectFlags: 0, changed: true }), 6, 'files', [1, 2, 4, 5, 6], 4, null],
    ['a change to 5.0 with the right surround written as silence', one(['L', 'R', 'C', 'Ls'], { projectCount: 5, projectFlags: 4, changed: true }), 5, 'files', [1, 2, 3, 4], 0, null],
    ['a file that switches its LFE off, answered "mute": the tracks carry the layout', one(SIX, { projectCount: 6, projectFlags: 8, changed: true, rowsByPath: { a: lfeOff } }), 6, 'files', [1, 2, 3, 4, 5, 6], 0, null],
    ['the same, not changed: 5.0 named on six is what the marks make', one(SIX, { projectCount: 6, projectFlags: 8, rowsByPath: { a: lfeOff } }), 6, 'project', [1, 2, 3, 4, 5, 6], null, { given: true, held: true, built: 'surround50n6' }],
    ['two files of one area share the flags: 4.1 and quadro on six make 4.1', { projectCount: 6, projectFlags: 0, changed: true, trackPaths: ['a', 'b'], rolesByPath: { a: FOUR_ONE, b: QUADRO }, counted: counted(FOUR_ONE, QUADRO) }, 6, 'files', [1, 2, 4, 5, 6], 4, null],
    ['a file not measured: nothing named, nothing judged', { projectCount: 6, projectFlags: 4, changed: true, trackPaths: ['a', 'b'], rolesByPath: { a: FOUR_ONE }, counted: counted(FOUR_ONE) }, 6, 'files', [1, 2, 4, 5, 6], null, null],
    ['a named layout with a file not measured: not judged', { projectCount: 6, projectFlags: 4, trackPaths: ['a', 'b'], rolesByPath: { a: FIVE }, counted: { count: 6, byFiles: false, heldBy: [] } }, 6, 'project', [1, 2, 3, 5, 6], null, { given: null, held: null, built: null }],
    ['a change that leaves two channels on one loudspeaker writes no flags', one(['L', 'L', 'C'], { projectCount: 5, projectFlags: 2, changed: true }), 5, 'files', null, null, null],
  ];
  for (const [name, input, count, source, map, flags, named] of rows) {
    const w = R.areaChannelWrite(input);
    eq([w.count, w.source, w.trackMaps[0], w.trackMuteFlags, w.named], [count, source, map, flags, named], name);
  }
});

test('what stays silent on the disc and what stays quiet', () => {
  const rows = [
    // rows, roles on screen, layout, muted, quiet
    [[{}, {}, {}, {}], ['L', 'R', 'Ls', 'Rs'], 'quadro40n6', ['C', 'LFE'], []],
    [[{}, {}, { evidence: 'silent' }, {}, {}], FIVE, 'surround50', [], ['C']],
    [[{}, {}, { unavailable: true }, {}, {}, {}], SIX, 'surround41', ['C'], []],
    [[{}, {}, {}, {}], ['R', 'C', 'Ls', 'Rs'], 'surround50', ['L'], []],
    [[{}, {}, {}, {}, {}], ['L', 'C', 'LFE', 'Ls', 'Rs'], 'surround51', ['R'], []],
    [[{}, {}, {}], ['L', 'R', 'C'], 'surround30n6', ['LFE', 'Ls', 'Rs'], []],
    [[{}], ['L'], 'nothing', [], []],
  ];
  for (const [rowsIn, roles, layout, muted, quiet] of rows) {
    eq(R.silenceOnDisc(rowsIn, roles, layout), { muted, quiet }, `${roles} ${layout}`);
  }
});

// What stands in the way of building a file's channels where the table shows
// them, and what the fault is about (the channels and the loudspeaker its
// sentence names). Each row: rows, roles on screen, the area's count, the
// fault with its channel, second channel and role.
test('a placement the build cannot carry as the table shows it', () => {
  const low = { evidence: 'low' };
  const silent = { evidence: 'silent' };
  const off = { evidence: 'silent', unavailable: true };
  const rows = [
    ['six named channels', [{}, {}, {}, {}, {}, {}], SIX, 6, null],
    ['the low centre moved onto the LFE, the silent LFE left on it', [{}, {}, low, silent, {}, {}], ['L', 'R', 'LFE', 'LFE', 'Ls', 'Rs'], 6, { fault: 'twoOnOne', channel: 3, other: 4, role: 'LFE' }],
    ['the same with the silent channel on the freed centre', [{}, {}, low, silent, {}, {}], ['L', 'R', 'LFE', 'C', 'Ls', 'Rs'], 6, null],
    ['a sounding channel on the LFE the file switches off', [{}, {}, {}, off, {}, {}], ['L', 'R', 'LFE', 'LFE', 'Ls', 'Rs'], 6, { fault: 'switchedOff', channel: 3, role: 'LFE' }],
    ['the file switches the LFE off, nothing else goes there', [{}, {}, {}, off, {}, {}], SIX, 6, null],
    // An answer carried from a twin, or a map edited by hand, moves the
    // marked channel off its role; the mark still mutes the LFE's position,
    // and the channel named is the sounding one sent there.
    ['a sounding channel where the mark still mutes', [{}, {}, {}, { ...off, role: 'LFE' }, {}, {}], ['L', 'R', 'LFE', 'C', 'Ls', 'Rs'], 6, { fault: 'switchedOff', channel: 3, role: 'LFE' }],
    ['two sounding channels on one loudspeaker', [{}, {}, {}, {}, {}], ['L', 'L', 'C', 'Ls', 'Rs'], 5, { fault: 'twoOnOne', channel: 1, other: 2, role: 'L' }],
    ['three on one: the first two are named', [{}, {}, {}, {}, {}], ['Ls', 'R', 'Ls', 'L', 'Ls'], 5, { fault: 'twoOnOne', channel: 1, other: 3, role: 'Ls' }],
    ['a front pair and an LFE alone', [{}, {}, {}], ['L', 'R', 'LFE'], 6, { fault: 'other' }],
    ['an LFE in a five-channel area', [{}, {}, {}, {}, {}], ['L', 'R', 'LFE', 'Ls', 'Rs'], 5, { fault: 'other' }],
    ['nothing on screen', [], [], 6, null],
  ];
  for (const [name, rowsIn, roles, count, at] of rows) {
    assert.equal(R.placementFault(rowsIn, roles, count), at === null ? null : at.fault, name);
    eq(R.placementFaultAt(rowsIn, roles, count), at, name);
  }
  assert.equal(R.placementFaultKey('switchedOff'), 'ch.whySwitchedOff');
  assert.equal(R.placementFaultKey('twoOnOne'), 'ch.whyTwoOnOne');
  assert.equal(R.placementFaultKey('other'), 'ch.whyNoLayout');
  assert.equal(R.placementFaultKey('constructor'), null);

  // A proposal that leaves channels with no music on a role another channel
  // holds (a quadro padded to six) gives them the roles nobody holds.
  const padded = [{}, {}, {}, {}, silent, silent];
  eq(R.silentOnFreeRoles(padded, ['L', 'R', 'Ls', 'Rs', 'L', 'L']), ['L', 'R', 'Ls', 'Rs', 'C', 'LFE']);
  eq(R.silentOnFreeRoles([{}, {}, low, silent, {}, {}], SIX), SIX);
  eq(R.silentOnFreeRoles([silent, {}, {}], ['L', 'L', 'C']), ['R', 'L', 'C']);
  eq(R.silentOnFreeRoles([off, {}, {}], ['L', 'L', 'C']), ['L', 'L', 'C']);
});

test('the editor state and what clears it', () => {
  const cleared = R.clearedChannelState();
  eq(cleared, {
    ch: { pending: null, wholeRun: null, plans: {}, roles: {}, byPerson: {}, moved: {}, refused: {}, whole: {}, open: {}, sound: {}, stamps: {}, stale: {}, loaded: {}, kept: {}, chosen: {} },
  });
  assert.notEqual(R.clearedChannelState().ch.plans, cleared.ch.plans);

  const ch = {
    plans: { 'a.dff': { rows: [] }, 'gone.dff': null, constructor: null },
    roles: { 'a.dff': FIVE, 'gone.dff': FIVE },
    byPerson: { 'gone.dff': 'own' },
    moved: {},
    refused: { 'gone.dff': { row: 1, role: 'C', fault: 'other', file: null } },
    whole: { 'gone.dff': {} },
    open: { 'a.dff': true },
    sound: { 'm.dff#4500': { evidence: ['full', 'full'] }, 'x.dff#9': null, 'a#b.dff': null, 'a.dff': null },
    stamps: { 'a.dff': '9:1.000000000:2:3', 'gone.dff': null },
    stale: { 'gone.dff': true },
    loaded: { 'a.dff': { count: 6, maps: [[2, 1, 3, 4, 5]] }, 'gone.dff': { count: 6, maps: [[1, 2, 3, 4, 5, 7]] } },
    kept: { 'a.dff': { count: 5, tracks: [{ track: 0, map: [1, 2, 3, 4, 5] }] }, 'gone.dff': { count: 6, tracks: [] } },
    chosen: { 'gone.dff': true, 'a.dff': true },
    pending: 'gone.dff',
    wholeRun: { path: 'a.dff', percent: 40 },
  };
  const kept = R.channelStateWithoutPaths(ch, ['a.dff', 'm.dff', 'constructor']);
  eq(kept, {
    plans: { 'a.dff': { rows: [] }, constructor: null },
    roles: { 'a.dff': FIVE },
    byPerson: {},
    moved: {},
    refused: {},
    whole: {},
    open: { 'a.dff': true },
    sound: { 'm.dff#4500': { evidence: ['full', 'full'] }, 'a.dff': null },
    stamps: { 'a.dff': '9:1.000000000:2:3' },
    stale: {},
    loaded: { 'a.dff': { count: 6, maps: [[2, 1, 3, 4, 5]] } },
    kept: { 'a.dff': { count: 5, tracks: [{ track: 0, map: [1, 2, 3, 4, 5] }] } },
    chosen: { 'a.dff': true },
    pending: null,
    wholeRun: { path: 'a.dff', percent: 40 },
  });
  assert.equal(R.channelStateWithoutPaths({ ...ch, pending: 'm.dff#4500' }, ['m.dff']).pending, 'm.dff#4500');
  assert.equal(R.channelStateWithoutPaths(ch, ['m.dff']).wholeRun, null);
  eq(R.channelStateWithoutPaths(undefined, ['a']), local(cleared.ch));
  const proto = R.channelStateWithoutPaths({ roles: JSON.parse('{"__proto__": ["L"]}') }, ['__proto__']);
  eq(Object.keys(proto.roles), ['__proto__']);
});

const perTrack = {
  kind: 'multichannel',
  audio: { tracks: [{ dffPath: '/a/1.dff' }, { dffPath: '/a/2.dff' }, { dffPath: '/a/1.dff' }] },
  tracks: [{ markedChannelSound: 'keep' }, {}, { markedChannelSound: 'keep' }],
};
const master = {
  kind: 'multichannel',
  audio: { tracks: [], editMaster: { path: '/m/em.dff', tracks: [{ startFrame: 0 }, { startFrame: 4500 }] } },
  tracks: [{ markedChannelSound: 'mute' }, {}],
};

test('the files that describe an area', () => {
  eq(R.channelPathsOf(perTrack), ['/a/1.dff', '/a/2.dff', '/a/1.dff']);
  eq(R.channelPathsOf(master), ['/m/em.dff']);
  assert.equal(R.channelPathOfTrack(perTrack, 1), '/a/2.dff');
  assert.equal(R.channelPathOfTrack(perTrack, 3), null);
  assert.equal(R.channelPathOfTrack(master, 1), '/m/em.dff');
  assert.equal(R.channelPathOfTrack(master, 2), null);
  assert.equal(R.channelFileIsMaster(master, '/m/em.dff'), true);
  assert.equal(R.channelFileIsMaster(master, '/other/em.dff'), false);
  assert.equal(R.channelFileIsMaster(perTrack, '/a/1.dff'), false);
  eq(R.tracksOfChannelPath(perTrack, '/a/1.dff'), [0, 2]);
  eq(R.tracksOfChannelPath(master, '/m/em.dff'), [0, 1]);
  eq(R.channelPathsToMeasure(perTrack, { '/a/2.dff': null }), ['/a/1.dff']);
  eq(R.channelPathsToMeasure(perTrack, undefined), ['/a/1.dff', '/a/2.dff']);
  assert.equal(R.markedChoiceOfPath(perTrack, '/a/1.dff'), 'keep');
  assert.equal(R.markedChoiceOfPath(perTrack, '/a/2.dff'), null);
  assert.equal(R.markedChoiceOfPath(master, '/m/em.dff'), null); // the tracks disagree
});

test('roles after a measurement, the dropdown and the exchange', () => {
  assert.equal(R.rolesAfterMeasurement(null, FIVE, undefined), null);
  eq(R.rolesAfterMeasurement(null, FIVE, 'own'), FIVE);
  eq(R.rolesAfterMeasurement(SIX, ['C', 'L', 'R', 'LFE', 'Ls', 'Rs'], 'same'), ['C', 'L', 'R', 'LFE', 'Ls', 'Rs']);
  eq(R.rolesAfterMeasurement(SIX, FIVE, 'own'), SIX); // another channel count is no decision on this file
  eq(R.rolesAfterMeasurement(SIX, ['C', 'L', 'R', 'LFE', 'Ls', 'Rs'], undefined), SIX);

  eq(R.rolesOfferedFor(0, SIX, [], undefined), SIX);
  eq(R.rolesOfferedFor(1, ['L', 'X'], [], ['Rs', 'L', 'R', 'C']), ['L', 'R', 'C', 'Rs', 'X']);

  const swapped = R.assignRole(0, 'C', SIX, []);
  eq(swapped, ['C', 'R', 'L', 'LFE', 'Ls', 'Rs']);
  eq(R.rolesMovedBetween(SIX, swapped), [1, 3]);
  // A channel with no music takes the freed role: its quiet goes where no
  // music is, never onto a loudspeaker a sounding channel holds. A channel
  // the file switches off keeps its role, which its mark mutes.
  const rows = [{}, {}, { evidence: 'silent' }, {}, {}, {}];
  eq(R.assignRole(0, 'C', SIX, rows), ['C', 'R', 'L', 'LFE', 'Ls', 'Rs']);
  eq(R.assignRole(2, 'LFE', SIX, [{}, {}, { evidence: 'low' }, { evidence: 'silent' }, {}, {}]), ['L', 'R', 'LFE', 'C', 'Ls', 'Rs']);
  eq(R.assignRole(2, 'LFE', SIX, [{}, {}, {}, { evidence: 'silent', unavailable: true }, {}, {}]), ['L', 'R', 'LFE', 'LFE', 'Ls', 'Rs']);
  eq(R.assignRole(2, 'C', SIX, []), SIX);
  eq(R.assignRole(6, 'C', SIX, []), SIX);
  eq(R.assignRole(-1, 'C', SIX, []), SIX);
  eq(R.rolesMovedBetween(['L', 'R'], ['R', 'L', 'C']), [1, 2]);
  assert.equal(R.fileNamedAnyRole([{ declared: 'CH1' }, { declaredRole: 'R' }]), true);
  assert.equal(R.fileNamedAnyRole([{ declared: 'CH1' }]), false);
});

const plan = (names, shape = 'ffffff') => ({
  rows: names.map((declared, i) => ({
    declared,
    evidence: { f: 'full', l: 'low', s: 'silent', u: 'full' }[shape[i]],
    unavailable: shape[i] === 'u',
  })),
});

// Rows whose names mean roles, as a DSDIFF's channel ids do, in a plan of the
// six-channel layout.
const named = (roles, shape) => ({ ...plan(roles, shape), layout: 'surround51', rows: plan(roles, shape).rows.map((r, i) => ({ ...r, declaredRole: roles[i] })) });

// A plan as the back end proposes it: per channel the role the file gives it
// (null for none), the proposed role and the sound's shape letter.
const proposed = (declaredRoles, roles, shape, fields) => ({
  layout: 'surround51',
  ...fields,
  rows: roles.map((role, i) => ({
    declared: declaredRoles[i] === null ? `C00${i}` : declaredRoles[i],
    declaredRole: declaredRoles[i],
    role,
    evidence: { f: 'full', l: 'low', s: 'silent', u: 'full' }[shape[i]],
    unavailable: shape[i] === 'u',
  })),
});
const NONE = [null, null, null, null, null, null];
const FILM = ['L', 'R', 'LFE', 'C', 'Ls', 'Rs'];

test('one answer for the files of one signature', () => {
  assert.equal(
    R.trackSignature(plan(['SLFT', 'SRGT', 'C', 'LFE', 'LS', null], 'fflsuf')),
    '6:SLFT,SRGT,C,LFE,LS,-:fflsuf'
  );
  assert.equal(R.trackSignature({ rows: [] }), null);
  const same = plan(['SLFT', 'SRGT', 'C', 'LFE', 'LS', 'RS']);
  const plans = { a: same, b: same, c: same, d: plan(['1', '2', '3', '4', '5', '6']), e: null };
  const answer = ['L', 'R', 'C', 'LFE', 'Rs', 'Ls'];

  const first = R.applyAnswerToSameSignature('a', answer, plans, {}, {});
  eq(first.applied, ['a', 'b', 'c']);
  eq(first.byPerson, { a: 'own', b: 'same', c: 'same' });
  eq(first.roles.c, answer);

  const byHand = R.applyAnswerToSameSignature('c', SIX, plans, first.roles, first.byPerson);
  eq(byHand.applied, ['c', 'b']); // b only followed a; a is the person's own
  const again = R.applyAnswerToSameSignature('a', answer, plans, byHand.roles, byHand.byPerson);
  eq(again.applied, ['a', 'b']);
  eq(again.roles.c, SIX);
  eq(R.signatureConflicts(plans, again.roles, ['a', 'b', 'c', 'd', 'e']), [{ a: 'a', b: 'c' }]);
  eq(R.signatureConflicts(plans, { b: SIX, c: SIX }, ['a', 'b', 'c']), []);

  const lone = R.applyAnswerToSameSignature('e', answer, plans, {}, {});
  eq(lone.applied, ['e']);
  // The given maps are never changed.
  const roles = { a: SIX };
  R.applyAnswerToSameSignature('a', answer, plans, roles, {});
  eq(roles, { a: SIX });
});

test('the heading, the frame level and the block', () => {
  const silent6 = (source) => ({ ...plan(SIX, 'ffffss'), source });
  const rows = [
    [silent6('discPositions'), null, false, 'ch.headDisc'],
    [silent6('discPositions'), null, true, 'ch.headMaster'],
    [silent6('fileNames'), null, false, 'ch.headSilent'],
    [{ ...plan(SIX), namesContradict: true }, null, false, 'ch.headNamedConflict'],
    [{ ...named(SIX, 'ffflff'), source: 'fileNames', confidence: 'confirmed' }, null, false, 'ch.headNamedAll'],
    [{ ...plan(SIX), source: 'fileNames', confidence: 'measured' }, null, false, 'ch.headNamedOutOfOrder'],
    // Names the sound bears out in the film order are still not the usual order.
    [proposed(FILM, FILM, 'fflfff', { source: 'fileNames', confidence: 'confirmed' }), null, false, 'ch.headNamedOutOfOrder'],
    // Names that nothing in the sound contradicts are names, not a misfit.
    [proposed(SIX, SIX, 'ffflff', { source: 'fileNames', confidence: 'namesOnly' }), null, false, 'ch.headNamedAll'],
    // A named LFE that sounds full band does not fit its name, whatever the
    // confidence says, also in the film order; one the file switches off says nothing.
    [{ ...named(SIX), source: 'fileNames', confidence: 'confirmed' }, null, false, 'ch.headNamedSoundDiffers'],
    [proposed(FILM, FILM, 'ffffff', { source: 'fileNames', confidence: 'unknown' }), null, false, 'ch.headNamedSoundDiffers'],
    [{ ...named(SIX, 'fffuff'), source: 'fileNames', confidence: 'confirmed' }, null, false, 'ch.headNamedAll'],
    [{ ...named(SIX, 'ffflfl'), source: 'fileNames', confidence: 'unknown', layout: 'surround50n6' }, null, false, 'ch.headNamedSoundDiffers'],
    // Four and five channels keep their questions, agreeing names or not.
    [proposed(['L', 'R', 'C', 'LFE'], ['L', 'R', 'C', 'LFE'], 'fffl', { layout: 'surround31', source: 'fileNames', confidence: 'confirmed' }), null, false, 'ch.headFour'],
    [proposed(['L', 'R', 'LFE', 'Ls', 'Rs'], ['L', 'R', 'LFE', 'Ls', 'Rs'], 'fflff', { layout: 'surround41', source: 'fileNames', confidence: 'confirmed' }), null, false, 'ch.headFive'],
    // Channels the file does not name: the one low channel the sound found as
    // the LFE is all that was measured, wherever it is (its usual place too)
    // and however many channels, silent ones beside it or not; without one,
    // the heading says what the sound showed.
    [proposed(NONE, ['L', 'R', 'C', 'Ls', 'Rs', 'LFE'], 'fffffl', { source: 'measurement', confidence: 'lfeOnly' }), null, false, 'ch.headLowIsLfe'],
    [proposed(NONE, ['LFE', 'L', 'R', 'C', 'Ls', 'Rs'], 'lfffff', { source: 'measurement', confidence: 'lfeOnly' }), null, false, 'ch.headLowIsLfe'],
    [proposed(NONE, SIX, 'ffflff', { source: 'onlyLegalOne', confidence: 'lfeOnly' }), null, false, 'ch.headLowIsLfe'],
    [proposed(NONE, ['L', 'R', 'C', 'Ls', 'Rs', 'LFE'], 'fffsfl', { source: 'measurement', confidence: 'lfeOnly' }), null, false, 'ch.headLowIsLfe'],
    [proposed(NONE.slice(0, 5), ['L', 'R', 'LFE', 'Ls', 'Rs'], 'fflff', { layout: 'surround41', source: 'measurement', confidence: 'lfeOnly' }), null, false, 'ch.headLowIsLfe'],
    [proposed(NONE.slice(0, 4), ['LFE', 'L', 'R', 'C'], 'lfff', { layout: 'surround31', source: 'measurement', confidence: 'lfeOnly' }), null, false, 'ch.headLowIsLfe'],
    [proposed(NONE, SIX, 'ffffff', { source: 'onlyLegalOne', confidence: 'unknown' }), null, false, 'ch.headNoLow'],
    [proposed(NONE, SIX, 'ffflfl', { source: 'onlyLegalOne', confidence: 'unknown' }), null, false, 'ch.headSeveralLow'],
    [proposed(NONE, SIX, 'fffsff', { source: 'measurement', confidence: 'unknown' }), null, false, 'ch.headSilent'],
    [proposed(NONE.slice(0, 5), FIVE, 'fffff', { layout: 'surround50', source: 'assumed', confidence: 'unknown' }), null, false, 'ch.headFive'],
    // The file names every channel but the low one: the names placed them.
    [proposed(['L', 'R', 'C', null, 'Ls', 'Rs'], SIX, 'ffflff', { source: 'fileNames', confidence: 'measured' }), null, false, 'ch.headNamedOutOfOrder'],
    // Names in the usual order that the sound does not bear out, and names the
    // sound overruled; a measured conflict in a file that names nothing keeps
    // the plain heading.
    [{ ...named(SIX), source: 'fileNames', confidence: 'unknown' }, null, false, 'ch.headNamedSoundDiffers'],
    [{ ...named(['L', 'R', 'C', 'LFE', 'Rs', 'Ls'], 'ffflff'), source: 'fileNames', confidence: 'unknown' }, null, false, 'ch.headNamedOutOfOrder'],
    [{ ...named(SIX, 'ffflff'), source: 'fileNames', confidence: 'unknown', layout: 'surround50n6' }, null, false, 'ch.headNamedOutOfOrder'],
    [{ ...named(SIX), source: 'measurement', confidence: 'conflict' }, null, false, 'ch.headNamedSoundDiffers'],
    [{ ...plan(SIX), source: 'measurement', confidence: 'conflict' }, null, false, 'ch.headUsualOrder'],
    // A silent channel beside names the sound goes against: the names are
    // what is left to check (the names kept beside a silent LFE, or a plan
    // that moved them); silence alone beside names is said as silence.
    [proposed(SIX, SIX, 'fflsff', { source: 'fileNames', confidence: 'conflict' }), null, false, 'ch.headNamedSoundDiffers'],
    [proposed(SIX, ['L', 'R', 'C', 'Rs', 'Ls', 'LFE'], 'ffsffl', { source: 'measurement', confidence: 'conflict' }), null, false, 'ch.headNamedSoundDiffers'],
    [proposed(SIX, SIX, 'fffsff', { source: 'fileNames', confidence: 'namesOnly' }), null, false, 'ch.headSilent'],
    [proposed(NONE, SIX, 'fffsff', { source: 'measurement', confidence: 'conflict' }), null, false, 'ch.headSilent'],
    [{ ...plan(SIX), source: 'fileNames' }, { specSilence: [false, true] }, false, 'ch.headSilent'],
    [{ ...plan(SIX), source: 'fileNames' }, { evidence: ['full', 'silent'] }, false, 'ch.headSilent'],
    [plan(FIVE), null, false, 'ch.headFive'],
    [plan(['a', 'b', 'c', 'd']), null, false, 'ch.headFour'],
    [plan(['a', 'b', 'c']), null, false, 'ch.headThree'],
    [plan(SIX), null, false, 'ch.headUsualOrder'],
    [{ rows: [] }, null, false, null],
  ];
  for (const [p, whole, isMaster, key] of rows) assert.equal(R.channelHeadingKey(p, whole, isMaster), key, key);
  // Roles the person changed: whatever the file and its sound said, the
  // heading says the placement is the person's (and keeps the table open).
  for (const [p, whole, isMaster] of rows.filter((r) => r[3] !== null)) {
    assert.equal(R.channelHeadingKey(p, whole, isMaster, true), 'ch.headByHand', R.channelHeadingKey(p, whole, isMaster));
  }
  assert.equal(R.channelHeadingKey({ rows: [] }, null, false, true), null);
  assert.equal(R.headingIsQuestion('ch.headByHand'), true);

  assert.equal(R.headingIsQuestion('ch.headFive'), true);
  assert.equal(R.headingIsQuestion('ch.headNamedSoundDiffers'), true);
  assert.equal(R.headingIsQuestion('ch.headLowIsLfe'), true);
  assert.equal(R.headingIsQuestion('ch.headNoLow'), true);
  assert.equal(R.headingIsQuestion('ch.headSeveralLow'), true);
  assert.equal(R.lfeFoundAt(proposed(NONE, ['L', 'R', 'C', 'Ls', 'Rs', 'LFE'], 'fffffl', { confidence: 'lfeOnly' })), 6);
  assert.equal(R.lfeFoundAt(proposed(NONE, ['L', 'R', 'C', 'Ls', 'Rs', 'LFE'], 'fffffl', { confidence: 'measured' })), null);
  eq(R.lowChannels(proposed(NONE, SIX, 'lffflf', {}).rows), [1, 5]);
  assert.equal(R.headingIsQuestion('ch.headDisc'), false);
  assert.equal(R.fileTableOpen('ch.headFive', false, true), false);
  assert.equal(R.fileTableOpen('ch.headDisc', undefined, true), true);
  assert.equal(R.fileTableOpen('ch.headDisc', undefined, false), false);
  assert.equal(R.fileTableOpen('ch.headSilent', null, false), true);

  const levels = [
    [['confirmed', false, 0, true, false, 0], 'measured'],
    [['confirmed', false, 0, true, true, 0], 'confirmed'],
    [['confirmed', false, 0, true, undefined, 0], 'confirmed'],
    [['confirmed', true, 0, true, true, 0], 'measured'],
    [['confirmed', false, 0, false, true, 0], 'conflict'],
    [['measured', false, 0, true, true, 1], 'conflict'],
    [['measured', false, 2, true, true, 0], 'conflict'],
    [[undefined, false, 0, true, true, 0], 'unknown'],
    [['conflict', false, 0, true, true, 0], 'conflict'],
  ];
  for (const [args, level] of levels) assert.equal(R.channelLevel(...args), level, String(args));

  const blocks = [
    [[undefined, null, null, false, 6], 'empty'],
    [['a', { rows: [] }, 'a', true, 6], 'table'],
    [['a', null, 'a', false, 6], 'measuring'],
    [['a', null, null, true, 6], 'failed'],
    [['a', null, null, true, undefined], 'failed'],
    [['a', null, null, true, 2], 'empty'],
    [['a', null, null, true, 1], 'empty'],
    [['a', null, null, false, 6], 'empty'],
  ];
  for (const [args, state] of blocks) assert.equal(R.channelBlockState(...args), state, String(args));

  assert.equal(R.reviewShouldMentionChannels(null, false), false);
  assert.equal(R.reviewShouldMentionChannels({ rows: [{}], confidence: 'confirmed' }, false), true);
  assert.equal(R.reviewShouldMentionChannels({ rows: [{ declaredRole: 'L' }], confidence: 'confirmed' }, false), false);
  assert.equal(R.reviewShouldMentionChannels({ rows: [{ declaredRole: 'L' }], confidence: 'measured' }, false), true);
  assert.equal(R.reviewShouldMentionChannels({ rows: [{}] }, true), false);
});

test('what the review\'s all-clear says is left unchecked about the channels', () => {
  const overruled = proposed(SIX, ['L', 'R', 'C', 'Rs', 'Ls', 'LFE'], 'fffffl', { source: 'measurement', confidence: 'conflict' });
  const notes = [
    // plan, edited by the person, note
    [null, false, null],
    [{ rows: [] }, false, null],
    [overruled, true, null],
    // Nothing named: the layout placed the channels, the LFE found by its
    // sound or not.
    [proposed(NONE, SIX, 'ffffff', { source: 'onlyLegalOne', confidence: 'unknown' }), false, 'review.allClearCheckChannels'],
    [proposed(NONE, SIX, 'ffflfl', { source: 'onlyLegalOne', confidence: 'unknown' }), false, 'review.allClearCheckChannels'],
    [proposed(NONE, ['L', 'R', 'C', 'Ls', 'Rs', 'LFE'], 'fffffl', { source: 'measurement', confidence: 'lfeOnly' }), false, 'review.allClearLfeByEar'],
    [proposed(NONE, SIX, 'ffflff', { source: 'onlyLegalOne', confidence: 'lfeOnly' }), false, 'review.allClearLfeByEar'],
    // Named, and the sound moved a named channel.
    [overruled, false, 'review.allClearNamesDiffer'],
    [proposed(['L', 'R', 'Ls', 'Rs'], ['L', 'R', 'C', 'LFE'], 'fffl', { layout: 'surround31', source: 'measurement', confidence: 'conflict' }), false, 'review.allClearNamesDiffer'],
    // Named and placed by the names: confirmed says nothing more; else the
    // sound does not confirm them (a full-band LFE, names by channel count).
    [proposed(SIX, SIX, 'ffflff', { source: 'fileNames', confidence: 'confirmed' }), false, null],
    [proposed(FILM, FILM, 'fflfff', { source: 'fileNames', confidence: 'confirmed' }), false, null],
    [proposed(SIX, SIX, 'ffffff', { source: 'fileNames', confidence: 'unknown' }), false, 'review.allClearNamesUnconfirmed'],
    [proposed(FIVE, FIVE, 'fffff', { layout: 'surround50', source: 'fileNames', confidence: 'namesOnly' }), false, 'review.allClearNamesUnconfirmed'],
    [proposed(SIX, SIX, 'ffffff', { source: 'fileNames', confidence: 'conflict' }), false, 'review.allClearNamesUnconfirmed'],
    // A silent or switched-off channel's role moves nothing the file named.
    [proposed(SIX, ['L', 'R', 'C', 'LFE', 'Ls', 'L'], 'ffflfs', { source: 'measurement', confidence: 'unknown' }), false, 'review.allClearCheckChannels'],
    // Names that contradict each other said nothing usable.
    [proposed(['L', 'R', 'C', 'C'], ['L', 'R', 'Ls', 'Rs'], 'ffff', { layout: 'quadro40', source: 'assumed', confidence: 'unknown', namesContradict: true }), false, 'review.allClearCheckChannels'],
  ];
  for (const [p, edited, key] of notes) {
    assert.equal(R.reviewChannelNoteKey(p, edited), key, JSON.stringify(p));
    assert.equal(R.reviewShouldMentionChannels(p, edited), key !== null);
  }
  const lines = [
    [[], 'review.allClear'],
    [[null, null], 'review.allClear'],
    [[null, 'review.allClearCheckChannels'], 'review.allClearCheckChannels'],
    [[null, 'review.allClearLfeByEar'], 'review.allClearLfeByEar'],
    // A file whose LFE nothing found is not said to have one found.
    [['review.allClearLfeByEar', 'review.allClearCheckChannels'], 'review.allClearCheckChannels'],
    [['review.allClearCheckChannels', 'review.allClearNamesUnconfirmed'], 'review.allClearNamesUnconfirmed'],
    [['review.allClearNamesUnconfirmed', null, 'review.allClearNamesDiffer', 'review.allClearCheckChannels'], 'review.allClearNamesDiffer'],
  ];
  for (const [given, key] of lines) assert.equal(R.reviewAllClearKeyOf(given), key, String(given));
});

// Plans the back end gives for files whose sound fits their names or not: the
// heading says what happened, the frame's level agrees with it.
// Plans the back end gives for files whose sound fits their names or not, or
// that name nothing: the heading says what happened, the frame's level and
// the review's all-clear agree with it.
test('the heading, the level and the review\'s note over plans the back end measures', { skip: SKIP }, async () => {
  const run = promisify(execFile);
  const work = mkdtempSync(path.join(os.tmpdir(), 'channel-heading-'));
  const M = 'music';
  const signals = (...s) => ['--channel-signals', s.join(',')];
  // The bass on the channel named RS while the one named LFE is full band.
  const bassLast = ['--seconds', '2', '--seed', '6', ...signals(M, M, M, M, M, 'sine:40')];
  const twoLow = ['--seconds', '1', '--seed', '6', ...signals(M, M, M, 'sine:40', M, 'sine:50')];
  const lowAt = (n, k) => ['--seconds', '1', '--seed', '3', ...signals(...Array.from({ length: n }, (_, i) => (i === k ? 'sine:40' : M)))];
  // Noise low-passed at 120 Hz, an LFE feed.
  const FEED = 'lowpass:120';
  const feedAt = (n, k) => ['--seconds', '1', ...signals(...Array.from({ length: n }, (_, i) => (i === k ? FEED : M)))];
  const UNNAMED = 'C000,C001,C002,C003,C004,C005';
  const SIX_ROLES = 'L R C LFE Ls Rs';
  const cases = [
    // file, dsd-gen arguments, CHNL ids (the kit's own when null), then the
    // plan's confidence, source and roles, the heading, the level and the note
    ['bass-last.dff', bassLast, null, 'conflict', 'measurement', 'L R C Rs Ls LFE', 'ch.headNamedSoundDiffers', 'conflict', 'review.allClearNamesDiffer'],
    ['bass-last.dsf', bassLast, null, 'conflict', 'measurement', 'L R C Rs Ls LFE', 'ch.headNamedSoundDiffers', 'conflict', 'review.allClearNamesDiffer'],
    // Channel 1, called front left, holds only low frequencies.
    ['low-first.dsf', ['--seconds', '1', '--seed', '1', ...signals('sine:40', M, M, M, M, M)], null, 'conflict', 'measurement', 'LFE R C L Ls Rs', 'ch.headNamedSoundDiffers', 'conflict', 'review.allClearNamesDiffer'],
    ['two-low.dff', twoLow, null, 'conflict', 'fileNames', SIX_ROLES, 'ch.headNamedSoundDiffers', 'conflict', 'review.allClearNamesUnconfirmed'],
    ['two-low.dsf', twoLow, null, 'conflict', 'fileNames', SIX_ROLES, 'ch.headNamedSoundDiffers', 'conflict', 'review.allClearNamesUnconfirmed'],
    ['silent-lfe.dff', ['--seconds', '1', ...signals(M, M, M, 'silence', M, M)], null, 'namesOnly', 'fileNames', SIX_ROLES, 'ch.headSilent', 'conflict', 'review.allClearNamesUnconfirmed'],
    // A silent LFE says nothing against its name, and one low channel beside
    // it is too little to move two named ones: the names stand, and the sound
    // does not fit them.
    ['silent-lfe-low-c.dff', ['--seconds', '1', ...signals(M, M, 'sine:40', 'silence', M, M)], null, 'conflict', 'fileNames', SIX_ROLES, 'ch.headNamedSoundDiffers', 'conflict', 'review.allClearNamesUnconfirmed'],
    ['silent-lfe-low-c.dsf', ['--seconds', '1', ...signals(M, M, 'sine:40', 'silence', M, M)], null, 'conflict', 'fileNames', SIX_ROLES, 'ch.headNamedSoundDiffers', 'conflict', 'review.allClearNamesUnconfirmed'],
    ['silent-lfe-low-rs.dff', ['--seconds', '1', ...signals(M, M, M, 'silence', M, 'sine:40')], null, 'conflict', 'fileNames', SIX_ROLES, 'ch.headNamedSoundDiffers', 'conflict', 'review.allClearNamesUnconfirmed'],
    // Named so in order, all full band: the LFE does not sound like one.
    ['full-lfe.dff', ['--seconds', '1', '--seed', '2'], null, 'conflict', 'fileNames', SIX_ROLES, 'ch.headNamedSoundDiffers', 'conflict', 'review.allClearNamesUnconfirmed'],
    ['full-lfe.dsf', ['--seconds', '1', '--seed', '2'], null, 'conflict', 'fileNames', SIX_ROLES, 'ch.headNamedSoundDiffers', 'conflict', 'review.allClearNamesUnconfirmed'],
    // Names the sound bears out: green, and nothing left for the review;
    // four and five channels keep their questions, the film order its own.
    ['agreeing.dff', lowAt(6, 3), null, 'confirmed', 'fileNames', SIX_ROLES, 'ch.headNamedAll', 'confirmed', null],
    ['agreeing.dsf', lowAt(6, 3), null, 'confirmed', 'fileNames', SIX_ROLES, 'ch.headNamedAll', 'confirmed', null],
    ['four.dff', lowAt(4, 3), 'MLFT,MRGT,C,LFE', 'confirmed', 'fileNames', 'L R C LFE', 'ch.headFour', 'confirmed', null],
    ['five.dff', lowAt(5, 2), 'MLFT,MRGT,LFE,LS,RS', 'confirmed', 'fileNames', 'L R LFE Ls Rs', 'ch.headFive', 'confirmed', null],
    ['film.dff', lowAt(6, 2), 'MLFT,MRGT,LFE,C,LS,RS', 'confirmed', 'fileNames', 'L R LFE C Ls Rs', 'ch.headNamedOutOfOrder', 'confirmed', null],
    // Names without an LFE and no low channel: names, which the sound cannot confirm.
    ['five-by-count.dff', lowAt(5, -1), 'MLFT,MRGT,C,LS,RS', 'namesOnly', 'fileNames', 'L R C Ls Rs', 'ch.headFive', 'namesOnly', 'review.allClearNamesUnconfirmed'],
    // Nothing named: the one low channel is the LFE wherever it is, and only
    // it was found by its sound (an LFE feed among music here).
    ['low-last.dff', lowAt(6, 5), UNNAMED, 'lfeOnly', 'measurement', 'L R C Ls Rs LFE', 'ch.headLowIsLfe', 'lfeOnly', 'review.allClearLfeByEar'],
    ['low-on-1.dff', lowAt(6, 0), UNNAMED, 'lfeOnly', 'measurement', 'LFE L R C Ls Rs', 'ch.headLowIsLfe', 'lfeOnly', 'review.allClearLfeByEar'],
    ['low-on-4.dff', lowAt(6, 3), UNNAMED, 'lfeOnly', 'onlyLegalOne', SIX_ROLES, 'ch.headLowIsLfe', 'lfeOnly', 'review.allClearLfeByEar'],
    ['feed-on-3.dff', feedAt(6, 2), UNNAMED, 'lfeOnly', 'measurement', 'L R LFE C Ls Rs', 'ch.headLowIsLfe', 'lfeOnly', 'review.allClearLfeByEar'],
    ['five-feed-on-3.dff', feedAt(5, 2), UNNAMED.slice(0, 24), 'lfeOnly', 'measurement', 'L R LFE Ls Rs', 'ch.headLowIsLfe', 'lfeOnly', 'review.allClearLfeByEar'],
    ['four-feed-on-4.dff', feedAt(4, 3), UNNAMED.slice(0, 19), 'lfeOnly', 'measurement', 'L R C LFE', 'ch.headLowIsLfe', 'lfeOnly', 'review.allClearLfeByEar'],
    // Nor a silent LFE, nor two low channels, say where the LFE is.
    ['silent-on-4.dff', ['--seconds', '1', ...signals(M, M, M, 'silence', M, M)], UNNAMED, 'unknown', 'measurement', SIX_ROLES, 'ch.headSilent', 'conflict', 'review.allClearCheckChannels'],
    ['feeds-on-4-6.dff', ['--seconds', '1', ...signals(M, M, M, FEED, M, FEED)], UNNAMED, 'unknown', 'onlyLegalOne', SIX_ROLES, 'ch.headSeveralLow', 'unknown', 'review.allClearCheckChannels'],
  ];
  try {
    const plans = await pool(
      cases.map(([name, args, ids]) => async () => {
        const file = path.join(work, name);
        await run(DEVTOOL, ['dsd-gen', ...(args.includes('--channel-signals') ? [] : ['--channels', '6']), ...args, file]);
        if (ids) setDffChannelIds(file, ids.split(','));
        const { stdout } = await run(DEVTOOL, ['desktop-call', 'measure_channels', JSON.stringify({ path: file })]);
        return JSON.parse(stdout);
      }),
      4
    );
    const got = plans.map((p, i) => {
      const level = R.channelLevel(p.confidence, false, 0, R.channelsFitLayout(p.rows).fits, R.fileNamedAnyRole(p.rows), 0);
      const roles = p.rows.map((r) => r.role).join(' ');
      return [cases[i][0], p.confidence, p.source, roles, R.channelHeadingKey(p, null, false), level, R.reviewChannelNoteKey(p, false)];
    });
    eq(got, cases.map(([name, , , ...rest]) => [name, ...rest]));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});

test('channels the file marks unavailable', () => {
  const rows = [{}, {}, { unavailable: true }, {}, { unavailable: true, evidence: 'silent' }];
  eq(R.markedUnavailable(rows), { silent: [5], sounding: [3] });
  eq(R.markedSoundQuestion(rows, undefined), { show: true, sounding: [3], n: 1, undecided: 1, chosen: null });
  eq(R.markedSoundQuestion(rows, 'keep'), { show: true, sounding: [3], n: 1, undecided: 0, chosen: 'keep' });
  const silentOnly = [{}, { unavailable: true, evidence: 'silent' }];
  eq(R.markedSoundQuestion(silentOnly, undefined), { show: false, sounding: [], n: 1, undecided: 0, chosen: null });
  eq(R.markedSoundQuestion(silentOnly, 'mute'), { show: true, sounding: [], n: 1, undecided: 0, chosen: 'mute' });
  eq(R.markedSoundQuestion([{}], 'keep'), { show: false, sounding: [], n: 0, undecided: 0, chosen: null });
  const kept = R.rowsUnderMarkedChoice(rows, 'keep');
  eq(kept[2], {});
  eq(kept[4], { evidence: 'silent' });
  eq(rows[2], { unavailable: true });
  eq(R.rowsUnderMarkedChoice(rows, 'mute'), rows);
});

test('the whole-track summary and the silence offer', () => {
  eq(R.wholeTrackSummaryKeys({ evidence: ['full', 'full', 'low', 'full', 'silent', 'full'] }), [
    { key: 'ch.wholeLow', n: 3 },
    { key: 'ch.wholeSilent', n: 5 },
  ]);
  eq(R.wholeTrackSummaryKeys({ evidence: ['full', 'low'], specSilence: [false, true] }), [{ key: 'ch.wholeSilent', n: 2 }]);
  eq(R.wholeTrackSummaryKeys({ evidence: ['full', 'full'], specSilence: [false, false] }), [{ key: 'ch.wholeAllSound', n: 0 }]);
  eq(R.wholeTrackSummaryKeys(null), []);

  const rows = [{}, { evidence: 'silent', levelDb: -72.5 }, {}, { evidence: 'silent', levelDb: -60 }, { evidence: 'silent' }];
  eq(R.silenceOffer(rows), { show: true, channels: [2, 4, 5], levelDb: -60 });
  eq(R.silenceOffer([{ evidence: 'silent' }]), { show: true, channels: [1], levelDb: null });
  eq(R.silenceOffer([{}]), { show: false, channels: [], levelDb: null });
  eq(R.silenceOfferFor(rows, { specSilence: [true, false, false, false, false], evidence: ['full', 'full', 'silent'] }), {
    show: true,
    channels: [1, 2, 3, 4, 5],
    levelDb: -60,
  });
  eq(R.silenceOfferFor([{}], null), { show: false, channels: [], levelDb: null });
  assert.equal(R.silenceOfferSuffixKey({ frames: 10 }), 'ch.blankSuffixWhole');
  assert.equal(R.silenceOfferSuffixKey(null), 'ch.blankSuffixWindows');
  assert.equal(R.CHANNEL_EDITOR_KEYS.length, 23);
  eq(R.CHANNEL_EDITOR_KEYS.slice(0, 15), local(R.CHANNEL_HEADING_KEYS));
});

function local(v) {
  return structuredClone(v);
}
