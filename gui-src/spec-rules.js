// The page's rule module. Every operation is pure: it reads only its
// arguments, returns new values instead of changing them (unless it says it
// changes a project in place), never throws on odd input, and answers with
// stable codes and catalogue keys, never with sentences. The back end checks
// everything again when it builds; these rules say the same thing live, while
// the person edits.
//
// Maps keyed by a file path are plain objects read through their own keys
// only, so a path such as "constructor" or "a#b.dff" is data like any other.
var VelnomarSpecRules = (function (WebLinkLogic, IsrcLogic, MaskLogic) {
  'use strict';

  // ---------------------------------------------------------------- helpers

  function isObj(v) {
    return v !== null && typeof v === 'object';
  }

  function list(v) {
    return Array.isArray(v) ? v : [];
  }

  function isNum(v) {
    return typeof v === 'number' && isFinite(v);
  }

  function own(map, key) {
    return isObj(map) && typeof key === 'string' && Object.prototype.hasOwnProperty.call(map, key)
      ? map[key]
      : undefined;
  }

  function has(map, key) {
    return isObj(map) && typeof key === 'string' && Object.prototype.hasOwnProperty.call(map, key);
  }

  // Sets an own entry; "__proto__" too stays an entry rather than changing the
  // map's prototype. Plain assignment for every other key keeps big maps fast.
  function put(map, key, value) {
    if (key === '__proto__') {
      Object.defineProperty(map, key, { value: value, writable: true, enumerable: true, configurable: true });
    } else {
      map[key] = value;
    }
    return map;
  }

  // A copy of a path-keyed map holding only the own entries `keep` accepts.
  function filteredMap(map, keep) {
    var out = {};
    if (!isObj(map) || Array.isArray(map)) return out;
    Object.keys(map).forEach(function (key) {
      if (keep(key)) put(out, key, map[key]);
    });
    return out;
  }

  function copyMap(map) {
    return filteredMap(map, function () {
      return true;
    });
  }

  // The rules read texts as they are; anything else counts as an empty text.
  function str(value) {
    return typeof value === 'string' ? value : '';
  }


  function rowOf(row) {
    return isObj(row) ? row : {};
  }

  function isSilentRow(row) {
    return rowOf(row).evidence === 'silent';
  }

  function isMarkedRow(row) {
    return rowOf(row).unavailable === true;
  }

  // ---------------------------------------------------- multichannel layouts

  var ROLE_ORDER = ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'];
  var CHIP_ORDER = ['L', 'R', 'C', 'Ls', 'Rs', 'LFE'];

  // Table order is part of the rules: each five-channel layout stands before
  // its "n6" twin (the same sound on six declared channels with a silent LFE),
  // so callers that do not care get the smaller disc.
  var LAYOUT_ROWS = [
    ['surround51', ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'], 6, 0],
    ['surround50', ['L', 'R', 'C', 'Ls', 'Rs'], 5, 0],
    ['surround50n6', ['L', 'R', 'C', 'Ls', 'Rs'], 6, 8],
    ['surround41', ['L', 'R', 'LFE', 'Ls', 'Rs'], 6, 4],
    ['quadro40', ['L', 'R', 'Ls', 'Rs'], 5, 4],
    ['quadro40n6', ['L', 'R', 'Ls', 'Rs'], 6, 12],
    ['surround31', ['L', 'R', 'C', 'LFE'], 6, 2],
    ['surround30', ['L', 'R', 'C'], 5, 2],
    ['surround30n6', ['L', 'R', 'C'], 6, 10],
  ];
  var LAYOUT_IDS = LAYOUT_ROWS.map(function (r) {
    return r[0];
  });
  var LAYOUT_ROLES = {};
  var LAYOUT_CONFIG = {};
  LAYOUT_ROWS.forEach(function (r) {
    LAYOUT_ROLES[r[0]] = Object.freeze(r[1].slice());
    LAYOUT_CONFIG[r[0]] = Object.freeze({ count: r[2], trackMuteFlags: r[3] });
  });
  Object.freeze(LAYOUT_ROLES);
  Object.freeze(LAYOUT_CONFIG);

  // Track mute flags: 2 the surround pair, 4 the centre, 8 the LFE.
  var MUTE_ORDER = [
    [4, ['C']],
    [8, ['LFE']],
    [2, ['Ls', 'Rs']],
  ];

  function isLayoutId(id) {
    return typeof id === 'string' && Object.prototype.hasOwnProperty.call(LAYOUT_CONFIG, id);
  }

  function roleList(roles) {
    return Array.isArray(roles) ? roles : [];
  }

  // A role list as a set of bits; -1 when a role is unknown or named twice.
  var ROLE_BIT = { L: 1, R: 2, C: 4, LFE: 8, Ls: 16, Rs: 32 };

  function roleMask(roles) {
    var mask = 0;
    for (var i = 0; i < roles.length; i++) {
      var role = roles[i];
      var bit = typeof role === 'string' && Object.prototype.hasOwnProperty.call(ROLE_BIT, role) ? ROLE_BIT[role] : 0;
      if (bit === 0 || mask & bit) return -1;
      mask |= bit;
    }
    return mask;
  }

  var LAYOUT_MASK = {};
  LAYOUT_IDS.forEach(function (id) {
    LAYOUT_MASK[id] = roleMask(LAYOUT_ROLES[id]);
  });

  function layoutsForCount(channels) {
    return LAYOUT_IDS.filter(function (id) {
      return LAYOUT_ROLES[id].length === channels;
    }).sort(function (a, b) {
      var ca = LAYOUT_CONFIG[a];
      var cb = LAYOUT_CONFIG[b];
      return ca.count - cb.count || ca.trackMuteFlags - cb.trackMuteFlags;
    });
  }

  function positionOfRole(role, count) {
    if (role === 'L') return 1;
    if (role === 'R') return 2;
    if (role === 'C') return 3;
    if (count === 6) return role === 'LFE' ? 4 : role === 'Ls' ? 5 : role === 'Rs' ? 6 : 0;
    if (count === 5) return role === 'Ls' ? 4 : role === 'Rs' ? 5 : 0;
    return 0;
  }

  var ROLES_AT = { 5: ['L', 'R', 'C', 'Ls', 'Rs'], 6: ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'] };

  // The role of each position of a stored channel map, or null.
  function rolesFromMap(map, count) {
    if (!Array.isArray(map) || map.length === 0 || (count !== 5 && count !== 6)) return null;
    var roles = [];
    for (var i = 0; i < map.length; i++) {
      var p = map[i];
      if (!Number.isInteger(p) || p < 1 || p > count) return null;
      roles.push(ROLES_AT[count][p - 1]);
    }
    return roles;
  }

  function layoutFromRoles(roles, preferred) {
    var r = roleList(roles);
    var mask = r.length === 0 ? -1 : roleMask(r);
    if (mask < 0) return null;
    if (isLayoutId(preferred) && LAYOUT_MASK[preferred] === mask) return preferred;
    for (var i = 0; i < LAYOUT_IDS.length; i++) {
      if (LAYOUT_MASK[LAYOUT_IDS[i]] === mask) return LAYOUT_IDS[i];
    }
    return null;
  }

  function mutedRolesOf(layoutId) {
    if (!isLayoutId(layoutId)) return [];
    var flags = LAYOUT_CONFIG[layoutId].trackMuteFlags;
    var out = [];
    MUTE_ORDER.forEach(function (m) {
      if (flags & m[0]) out.push.apply(out, m[1]);
    });
    return out;
  }

  // The roles the build writes as silence because the file has no channel for
  // them: a missing front channel, and the partner of a lone surround.
  function silenceFillRoles(present, count) {
    if (count !== 5 && count !== 6) return [];
    var p = roleList(present);
    var at = function (role) {
      return p.indexOf(role) >= 0;
    };
    var out = [];
    if (!at('L')) out.push('L');
    if (!at('R')) out.push('R');
    if (at('Ls') && !at('Rs')) out.push('Rs');
    if (at('Rs') && !at('Ls')) out.push('Ls');
    return out;
  }

  function layoutWithMaskAtCount(mask, count) {
    for (var i = 0; i < LAYOUT_IDS.length; i++) {
      var id = LAYOUT_IDS[i];
      if (LAYOUT_CONFIG[id].count === count && LAYOUT_MASK[id] === mask) return id;
    }
    return null;
  }

  // The layout a channel count and mute flags name (the first in table
  // order), or null.
  function layoutOfConfig(count, flags) {
    for (var i = 0; i < LAYOUT_IDS.length; i++) {
      var c = LAYOUT_CONFIG[LAYOUT_IDS[i]];
      if (c.count === count && c.trackMuteFlags === flags) return LAYOUT_IDS[i];
    }
    return null;
  }

  // The layout these roles make on a disc of `count` channels. A role named
  // twice makes none: two channels on one loudspeaker is no layout, and the
  // build refuses the map such a layout would store.
  function layoutForRolesAtCount(roles, count, present) {
    var r = roleList(roles);
    var mask = r.length === 0 ? -1 : roleMask(r);
    if (mask < 0) return null;
    var direct = layoutWithMaskAtCount(mask, count);
    if (direct !== null) return direct;
    var filled = mask;
    silenceFillRoles(Array.isArray(present) ? present : r, count).forEach(function (role) {
      filled |= ROLE_BIT[role];
    });
    return filled !== mask ? layoutWithMaskAtCount(filled, count) : null;
  }

  // One file's channel map at the area's count; never a half-valid map.
  function channelMapAtCount(roles, count) {
    if (layoutForRolesAtCount(roles, count) === null) return null;
    var map = roles.map(function (role) {
      return positionOfRole(role, count);
    });
    return map.indexOf(0) >= 0 ? null : map;
  }

  // What stands in the way of building one file's channels where the table
  // shows them, or null. A sounding channel on a loudspeaker the file switches
  // off would not be heard (the build mutes that position whatever feeds it);
  // two channels on one loudspeaker are refused by the build; and the roles
  // must make a layout at the area's count, the sounding ones as the table
  // says and all of them as the map is written.
  function placementFault(rows, roles, count) {
    var at = placementFaultAt(rows, roles, count);
    return at === null ? null : at.fault;
  }

  // The same fault with what it is about, so that the sentence can name it:
  // `channel` (1-based) and its `role` for a channel on a switched-off
  // loudspeaker, and `other`, the second channel, for two on one loudspeaker
  // (the first two that share it, in file order). No channel for "other".
  function placementFaultAt(rows, roles, count) {
    var r = list(rows);
    var onScreen = roleList(roles);
    if (onScreen.length === 0) return null;
    var sounding = soundingChannels(r).filter(function (i) {
      return i < onScreen.length;
    });
    var off = switchedOffRoles(r, onScreen);
    for (var k = 0; k < sounding.length; k++) {
      var heard = onScreen[sounding[k]];
      if (off.indexOf(heard) >= 0) return { fault: 'switchedOff', channel: sounding[k] + 1, role: heard };
    }
    for (var i = 0; i < onScreen.length; i++) {
      var first = onScreen.indexOf(onScreen[i]);
      if (first < i) return { fault: 'twoOnOne', channel: first + 1, other: i + 1, role: onScreen[i] };
    }
    var soundingRoles = sounding.map(function (j) {
      return onScreen[j];
    });
    var none = { fault: 'other' };
    if (soundingRoles.length > 0 && layoutForRolesAtCount(soundingRoles, count, onScreen) === null) return none;
    return channelMapAtCount(onScreen, count) === null ? none : null;
  }

  // The loudspeakers a file's switch-off marks mute: a marked row's own role
  // (the mark mutes that position, whichever channel a choice puts there).
  function switchedOffRoles(rows, roles) {
    var onScreen = roleList(roles);
    var off = [];
    list(rows).forEach(function (row, i) {
      if (!isMarkedRow(row) || i >= onScreen.length) return;
      off.push(typeof row.role === 'string' && row.role !== '' ? row.role : onScreen[i]);
    });
    return off;
  }

  // The layout the build gives a track of this file at `count`: the positions
  // of all its channels (a quiet one plays its own quiet) less those the
  // file's marks switch off, completed as the build completes them; null when
  // they make none. Its mute flags are the ones the build writes for the track.
  function placedLayoutAtCount(rows, roles, count) {
    var onScreen = roleList(roles);
    var off = switchedOffRoles(rows, onScreen);
    var placed = onScreen.filter(function (role) {
      return off.indexOf(role) < 0;
    });
    return layoutForRolesAtCount(placed, count, onScreen);
  }

  // True when some SACD layout holds this placement, at five channels or at
  // six: only where none does is it "no such channel combination".
  function heldBySomeLayout(rows, roles) {
    return placementFault(rows, roles, 5) === null || placementFault(rows, roles, 6) === null;
  }

  // The sentence of a placement fault, for a table that shows one.
  var PLACEMENT_FAULT_KEYS = { switchedOff: 'ch.whySwitchedOff', twoOnOne: 'ch.whyTwoOnOne', other: 'ch.whyNoLayout' };

  function placementFaultKey(fault) {
    return typeof fault === 'string' && Object.prototype.hasOwnProperty.call(PLACEMENT_FAULT_KEYS, fault)
      ? PLACEMENT_FAULT_KEYS[fault]
      : null;
  }

  // A channel with no music still takes a position on the disc (a map names
  // one for every channel of the file), so one that shares its role with
  // another channel gets the first role no channel holds: its own quiet goes
  // where no music would be, and no two channels meet on one loudspeaker.
  function silentOnFreeRoles(rows, roles) {
    var r = list(rows);
    var out = roleList(roles).slice();
    out.forEach(function (role, i) {
      if (!isSilentRow(r[i]) || isMarkedRow(r[i])) return;
      var shared = out.some(function (other, j) {
        return j !== i && other === role && (j < i || !isSilentRow(r[j]) || isMarkedRow(r[j]));
      });
      if (!shared) return;
      var free = ROLE_ORDER.filter(function (x) {
        return out.indexOf(x) < 0;
      })[0];
      if (free !== undefined) out[i] = free;
    });
    return out;
  }

  function illegalSetReason(roles, count, present) {
    if (roleList(roles).length === 0) return null;
    return layoutForRolesAtCount(roles, count, present) === null ? 'other' : null;
  }

  function illegalSetKey(reason) {
    return reason === null || reason === undefined || reason === '' ? null : 'ch.illegal';
  }

  function layoutLineKeys(layoutId) {
    return isLayoutId(layoutId) ? { name: 'layout.' + layoutId } : null;
  }

  // An "n6" layout's text is its sounding twin's name; the Review does not
  // mention the silent sixth channel.
  function reviewLayoutKey(layoutId) {
    return isLayoutId(layoutId) ? 'layout.' + layoutId : null;
  }

  function chipRolesOfLayout(layoutId) {
    if (!isLayoutId(layoutId)) return [];
    var roles = LAYOUT_ROLES[layoutId];
    return CHIP_ORDER.filter(function (r) {
      return roles.indexOf(r) >= 0;
    });
  }

  function rolesForFileCount(n) {
    var used = new Set();
    layoutsForCount(n).forEach(function (id) {
      LAYOUT_ROLES[id].forEach(function (r) {
        used.add(r);
      });
    });
    return ROLE_ORDER.filter(function (r) {
      return used.has(r);
    });
  }

  // A channel with no music takes no loudspeaker.
  function soundingChannels(rows) {
    var out = [];
    list(rows).forEach(function (row, i) {
      if (!isSilentRow(row) && !isMarkedRow(row)) out.push(i);
    });
    return out;
  }

  function channelsFitLayout(rows) {
    var r = list(rows);
    var total = r.filter(function (row) {
      return !isMarkedRow(row);
    }).length;
    var sounding = soundingChannels(r).length;
    return { fits: total > 0 && sounding === total, total: total, sounding: sounding };
  }

  function knownRoles(rolesByPath, path) {
    var roles = own(rolesByPath, path);
    return Array.isArray(roles) && roles.length > 0 ? roles : null;
  }

  // The area's count as the back end's count rule answered it for the files
  // as the editor holds them (`counted`: `count`, `byFiles`, `heldBy` the
  // files whose kept maps hold the project's count); the project's count while
  // there is no answer. Source "files" where the files decided it, "held"
  // where kept maps hold the project's, else "project".
  function countOfAnswer(projectCount, counted) {
    if (!isObj(counted) || !isNum(counted.count)) return { count: projectCount, source: 'project', heldBy: [] };
    var heldBy = list(counted.heldBy).filter(function (p) {
      return typeof p === 'string';
    });
    var source = heldBy.length ? 'held' : counted.byFiles === true ? 'files' : 'project';
    return { count: counted.count, source: source, heldBy: heldBy };
  }

  // The mute flags of a layout id, or null for none.
  function layoutFlags(layoutId) {
    return isLayoutId(layoutId) ? LAYOUT_CONFIG[layoutId].trackMuteFlags : null;
  }

  // Every track's map at `count`, and the area's mute flags as the build
  // gives them: the flags its tracks share (each track's own from its
  // placement, the file's switch-off marks included), and whether the marks
  // narrow any track's. `whole` is false when a track's file is unknown or
  // its roles make no layout at `count`; the flags then mean nothing.
  function areaPlacementAt(trackPaths, rolesByPath, rowsByPath, count) {
    var files = new Map(); // one answer per file, however many tracks play it
    var out = { trackMaps: [], known: trackPaths.length > 0, whole: trackPaths.length > 0, flags: 15, marksMatter: false };
    trackPaths.forEach(function (p) {
      if (!files.has(p)) {
        var roles = knownRoles(rolesByPath, p);
        var map = roles === null ? null : channelMapAtCount(roles, count);
        files.set(p, {
          known: roles !== null,
          map: map,
          placed: map === null ? null : layoutFlags(placedLayoutAtCount(own(rowsByPath, p), roles, count)),
          free: map === null ? null : layoutFlags(layoutForRolesAtCount(roles, count)),
        });
      }
      var f = files.get(p);
      if (!f.known) out.known = false;
      if (f.placed === null) out.whole = false;
      else {
        out.flags &= f.placed;
        if (f.placed !== f.free) out.marksMatter = true;
      }
      out.trackMaps.push(f.map ? f.map.slice() : null);
    });
    out.whole = out.whole && out.known;
    return out;
  }

  // What the channel editor may write into an area. What is unknown (a file
  // not measured, or whose measurement failed) is left as the project holds
  // it: the tracks' maps, the area's own map and its mute flags. The count is
  // the back end's (`counted`, its count rule's answer for the files as the
  // editor holds them; see countOfAnswer).
  //
  // A project names its layout by non-zero mute flags (`projectFlags`, the
  // area's trackMuteFlags) with its count. Until the person changes a channel
  // (`changed`) that layout is kept: the count stays the project's, the
  // flags are not written, and `named` says whether the placement gives it
  // (`given`: true, false, or null while a file is unknown), whether the
  // named count holds every file's placement at all (`held`: where it does
  // not, no map is written and the project keeps its own), and which layout a
  // change would name instead (`built`). Once a channel is changed, the count
  // is the answered one and `trackMuteFlags` names the layout the placement gives,
  // as a new project of the files names it: the flags every track's placement
  // shares, or 0 where a file's switch-off marks narrow a track's (the tracks
  // then carry the layout themselves). `rowsByPath` holds each file's rows
  // under its marked-sound answer.
  function areaChannelWrite(input) {
    var inp = isObj(input) ? input : {};
    var rolesByPath = inp.rolesByPath;
    var rowsByPath = inp.rowsByPath;
    var trackPaths = list(inp.trackPaths);
    var keepsNamed = isNum(inp.projectFlags) && inp.projectFlags !== 0 && inp.changed !== true;
    var byFiles = countOfAnswer(inp.projectCount, inp.counted);
    var decided = keepsNamed ? { count: inp.projectCount, source: 'project', heldBy: [] } : byFiles;
    var placed = areaPlacementAt(trackPaths, rolesByPath, rowsByPath, decided.count);
    var named = null;
    if (keepsNamed) {
      var change = areaPlacementAt(trackPaths, rolesByPath, rowsByPath, byFiles.count);
      named = {
        given: placed.known ? placed.whole && placed.flags === inp.projectFlags : null,
        held: placed.known ? placed.whole : null,
        built: change.whole ? layoutOfConfig(byFiles.count, change.flags) : null,
      };
    }
    var flags = null;
    if (inp.changed === true && placed.whole) flags = placed.marksMatter ? 0 : placed.flags;
    return {
      count: decided.count,
      source: decided.source,
      heldBy: decided.heldBy,
      trackMaps: placed.trackMaps,
      clearAreaLayout: placed.known,
      trackMuteFlags: flags,
      named: named,
    };
  }

  function countLabelKey(count, source) {
    if (source === 'held') return count === 6 ? 'ch.countSixHeld' : 'ch.countFiveHeld';
    if (source === 'project') return count === 6 ? 'ch.countSixByProject' : 'ch.countFiveByProject';
    return count === 6 ? 'ch.countSixByFiles' : 'ch.countFiveByFiles';
  }

  // The roles that will be silent on the disc (`muted`) and the quiet channels
  // that stay as quiet as they are in the file (`quiet`).
  function silenceOnDisc(rows, roles, layoutId) {
    var r = list(rows);
    var onScreen = roleList(roles);
    var quiet = [];
    r.forEach(function (row, i) {
      if (isSilentRow(row) && !isMarkedRow(row) && i < onScreen.length) quiet.push(onScreen[i]);
    });
    var muted = mutedRolesOf(layoutId).filter(function (role) {
      var i = onScreen.indexOf(role);
      return i < 0 || isMarkedRow(r[i]);
    });
    if (isLayoutId(layoutId)) {
      var layoutRoles = LAYOUT_ROLES[layoutId];
      silenceFillRoles(onScreen, LAYOUT_CONFIG[layoutId].count).forEach(function (role) {
        if (layoutRoles.indexOf(role) >= 0 && muted.indexOf(role) < 0) muted.push(role);
      });
    }
    return { muted: muted, quiet: quiet };
  }

  // ------------------------------------------------------ channel editor

  var CHANNEL_HEADING_KEYS = Object.freeze([
    'ch.headDisc',
    'ch.headMaster',
    'ch.headSilent',
    'ch.headNamedAll',
    'ch.headNamedOutOfOrder',
    'ch.headNamedConflict',
    'ch.headNamedSoundDiffers',
    'ch.headLowIsLfe',
    'ch.headNoLow',
    'ch.headSeveralLow',
    'ch.headUsualOrder',
    'ch.headFive',
    'ch.headFour',
    'ch.headThree',
    'ch.headByHand',
  ]);
  var CHANNEL_EDITOR_KEYS = Object.freeze(CHANNEL_HEADING_KEYS.concat([
    'ch.illegal',
    'ch.countSixByFiles',
    'ch.countFiveByFiles',
    'ch.wholeSilent',
    'ch.wholeLow',
    'ch.wholeAllSound',
    'ch.blankSuffixWindows',
    'ch.blankSuffixWhole',
  ]));
  var QUESTION_HEADINGS = [
    'ch.headFive',
    'ch.headSilent',
    'ch.headFour',
    'ch.headThree',
    'ch.headNamedOutOfOrder',
    'ch.headNamedConflict',
    'ch.headNamedSoundDiffers',
    'ch.headLowIsLfe',
    'ch.headNoLow',
    'ch.headSeveralLow',
    'ch.headByHand',
  ];
  // stamps: what file_stamp said of each file when it was measured; stale:
  // the files changed on disk after their channels were placed ({ was },
  // the measurement the placement was made on, and once measured again
  // otherwise `measured` and the channels that differ; { dropped, channels }
  // once the placement no longer fits the file; each with `by`, what placed
  // the channels: 'hand', 'map', 'held', 'names' or 'sound');
  // loaded: the maps an opened project plays each file by, until a person
  // chooses; chosen: the files whose channels a person changed since the
  // project was opened.
  var CH_MAPS = ['plans', 'roles', 'byPerson', 'moved', 'refused', 'whole', 'open', 'sound', 'stamps', 'stale', 'loaded', 'kept', 'chosen'];

  function clearedChannelState() {
    var ch = { pending: null, wholeRun: null };
    CH_MAPS.forEach(function (name) {
      ch[name] = {};
    });
    return { ch: ch };
  }

  // The editor state without the files that left: every per-path map keeps
  // only the entries of `paths` (the stereo answers also those of an Edited
  // Master's tracks while the master stays).
  function channelStateWithoutPaths(ch, paths) {
    var c = isObj(ch) ? ch : clearedChannelState().ch;
    var keep = new Set(
      list(paths).filter(function (p) {
        return typeof p === 'string';
      })
    );
    var stays = function (key) {
      return keep.has(key);
    };
    var staysOrMaster = function (key) {
      return keep.has(key) || keep.has(masterPathOfSoundKey(key));
    };
    var out = {};
    CH_MAPS.forEach(function (name) {
      out[name] = filteredMap(c[name], name === 'sound' ? staysOrMaster : stays);
    });
    out.pending = typeof c.pending === 'string' && staysOrMaster(c.pending) ? c.pending : null;
    out.wholeRun = isObj(c.wholeRun) && typeof c.wholeRun.path === 'string' && stays(c.wholeRun.path) ? c.wholeRun : null;
    return out;
  }

  function areaOf(area) {
    return isObj(area) ? area : {};
  }

  function editMasterOf(area) {
    var audio = areaOf(area).audio;
    var em = isObj(audio) ? audio.editMaster : null;
    return isObj(em) ? em : null;
  }

  function masterPathOf(area) {
    var em = editMasterOf(area);
    return em && typeof em.path === 'string' && em.path !== '' ? em.path : null;
  }

  function trackFilePath(area, i) {
    var audio = areaOf(area).audio;
    var entry = isObj(audio) ? list(audio.tracks)[i] : undefined;
    var p = isObj(entry) ? entry.dffPath : null;
    return typeof p === 'string' && p !== '' ? p : null;
  }

  function channelPathsOf(area) {
    var master = masterPathOf(area);
    if (editMasterOf(area)) return master === null ? [] : [master];
    var audio = areaOf(area).audio;
    var out = [];
    list(isObj(audio) ? audio.tracks : null).forEach(function (_, i) {
      var p = trackFilePath(area, i);
      if (p !== null) out.push(p);
    });
    return out;
  }

  function trackCount(area) {
    return list(areaOf(area).tracks).length;
  }

  function channelPathOfTrack(area, i) {
    if (!Number.isInteger(i) || i < 0 || i >= trackCount(area)) return null;
    if (editMasterOf(area)) return masterPathOf(area);
    return trackFilePath(area, i);
  }

  function channelFileIsMaster(area, path) {
    var master = masterPathOf(area);
    return master !== null && path === master;
  }

  function tracksOfChannelPath(area, path) {
    var out = [];
    if (typeof path !== 'string') return out;
    for (var i = 0; i < trackCount(area); i++) {
      if (channelPathOfTrack(area, i) === path) out.push(i);
    }
    return out;
  }

  function unique(values) {
    return Array.from(new Set(values));
  }

  function channelPathsToMeasure(area, plans) {
    return unique(channelPathsOf(area)).filter(function (p) {
      return !has(plans, p);
    });
  }

  // A measurement proposes; it never overwrites the person's roles while they
  // still fit the file, and a failed one deletes nothing.
  function rolesAfterMeasurement(proposed, current, byPerson) {
    var set = Boolean(byPerson) && Array.isArray(current);
    if (!Array.isArray(proposed) || proposed.length === 0) return set ? current.slice() : null;
    if (set && current.length === proposed.length) return current.slice();
    return proposed.slice();
  }

  function rolesOfferedFor(index, roles, rows, allRoles) {
    var allowed = Array.isArray(allRoles) ? allRoles : ROLE_ORDER;
    var out = ROLE_ORDER.filter(function (r) {
      return allowed.indexOf(r) >= 0;
    });
    var current = Number.isInteger(index) ? roleList(roles)[index] : undefined;
    if (typeof current === 'string' && current !== '' && out.indexOf(current) < 0) out.push(current);
    return out;
  }

  // Gives channel `index` the role `code`; whoever held it takes the channel's
  // previous role. A channel with no music is a partner too: it carries no
  // loudspeaker's sound, but the disc still gives it a position, and the one
  // just freed is where no music goes. A channel the file switches off is
  // never a partner: the file's mark mutes its position, whatever is moved
  // there (`placementFault` says so).
  function assignRole(index, code, roles, rows) {
    var out = roleList(roles).slice();
    if (!Number.isInteger(index) || index < 0 || index >= out.length) return out;
    var previous = out[index];
    out[index] = code;
    if (previous === code) return out;
    var r = list(rows);
    for (var j = 0; j < out.length; j++) {
      if (j !== index && out[j] === code && !isMarkedRow(r[j])) out[j] = previous;
    }
    return out;
  }

  function rolesMovedBetween(before, after) {
    var a = roleList(before);
    var b = roleList(after);
    var out = [];
    for (var i = 0; i < Math.min(a.length, b.length); i++) {
      if (a[i] !== b[i]) out.push(i + 1);
    }
    return out;
  }

  function fileNamedAnyRole(rows) {
    return list(rows).some(function (row) {
      var role = rowOf(row).declaredRole;
      return role !== undefined && role !== null && role !== '';
    });
  }

  function planRows(plan) {
    return isObj(plan) ? list(plan.rows) : [];
  }

  // count:names:shape; the names' order is part of it, since an answer is a
  // list indexed by file channel.
  function trackSignature(plan) {
    var rows = planRows(plan);
    if (rows.length === 0) return null;
    var names = rows.map(function (row) {
      var d = rowOf(row).declared;
      return str(d) === '' ? '-' : d;
    });
    var shape = rows
      .map(function (row) {
        if (isMarkedRow(row)) return 'u';
        var e = rowOf(row).evidence;
        return e === 'low' ? 'l' : e === 'silent' ? 's' : 'f';
      })
      .join('');
    return rows.length + ':' + names.join(',') + ':' + shape;
  }

  // The person answered `path`: the answer reaches every file of the same
  // signature that the person has not answered by hand.
  function applyAnswerToSameSignature(path, roles, plans, rolesByPath, byPerson) {
    var newRoles = copyMap(rolesByPath);
    var newBy = copyMap(byPerson);
    var applied = [];
    var answer = roleList(roles);
    var signature = trackSignature(own(plans, path));
    if (signature !== null && isObj(plans)) {
      Object.keys(plans).forEach(function (other) {
        if (other === path || own(byPerson, other) === 'own') return;
        if (trackSignature(plans[other]) !== signature) return;
        put(newRoles, other, answer.slice());
        put(newBy, other, 'same');
        applied.push(other);
      });
    }
    if (typeof path === 'string') {
      put(newRoles, path, answer.slice());
      put(newBy, path, 'own');
      applied.unshift(path);
    }
    return { roles: newRoles, byPerson: newBy, applied: applied };
  }

  function signatureConflicts(plans, rolesByPath, paths) {
    var first = new Map();
    var out = [];
    list(paths).forEach(function (p) {
      var signature = trackSignature(own(plans, p));
      var roles = knownRoles(rolesByPath, p);
      if (signature === null || roles === null) return;
      var joined = roles.map(str).join(',');
      var a = first.get(signature);
      if (!a) {
        first.set(signature, { path: p, joined: joined });
      } else if (a.joined !== joined) {
        out.push({ a: a.path, b: p });
      }
    });
    return out;
  }

  function anySilentInWhole(whole) {
    if (!isObj(whole)) return false;
    return (
      list(whole.specSilence).some(function (s) {
        return s === true;
      }) ||
      list(whole.evidence).some(function (e) {
        return e === 'silent';
      })
    );
  }

  // The roles the file's names give stand, channel by channel, in the order
  // the plan's layout lists them.
  function declaredInUsualOrder(plan) {
    var rows = planRows(plan);
    if (!isLayoutId(plan.layout)) return false;
    var usual = LAYOUT_ROLES[plan.layout];
    return (
      rows.length === usual.length &&
      rows.every(function (row, i) {
        return rowOf(row).declaredRole === usual[i];
      })
    );
  }

  // A sounding channel whose sound goes against the role the file gives it:
  // the one called the LFE is full band, or one called anything else holds
  // only low frequencies. A channel the file switches off plays nothing and
  // says nothing here.
  function soundAgainstNames(rows) {
    return rows.some(function (row) {
      var r = rowOf(row);
      if (isMarkedRow(r) || typeof r.declaredRole !== 'string' || r.declaredRole === '') return false;
      return r.declaredRole === 'LFE' ? r.evidence === 'full' : r.evidence === 'low';
    });
  }

  // The proposal follows the sound against the file's names: a sounding
  // channel the file names was given another role.
  function soundOverruledNames(plan) {
    if (plan.source !== 'measurement') return false;
    return planRows(plan).some(function (row) {
      var r = rowOf(row);
      if (isSilentRow(r) || isMarkedRow(r)) return false;
      var named = typeof r.declaredRole === 'string' && r.declaredRole !== '';
      return named && typeof r.role === 'string' && r.role !== r.declaredRole;
    });
  }

  // The 1-based channel whose sound alone placed it as the LFE of a file that
  // names nothing, the others taken in the usual order ("lfeOnly"); null for
  // any other plan.
  function lfeFoundAt(plan) {
    var rows = planRows(plan);
    if (!isObj(plan) || plan.confidence !== 'lfeOnly' || fileNamedAnyRole(rows)) return null;
    for (var i = 0; i < rows.length; i++) {
      var r = rowOf(rows[i]);
      if (r.role === 'LFE' && r.evidence === 'low') return i + 1;
    }
    return null;
  }

  // The 1-based channels that hold only low frequencies.
  function lowChannels(rows) {
    var out = [];
    list(rows).forEach(function (row, i) {
      if (rowOf(row).evidence === 'low') out.push(i + 1);
    });
    return out;
  }

  // `changed`: the roles on screen are not the proposal, so nothing the file
  // or its sound says placed them, and the heading says so.
  function channelHeadingKey(plan, whole, isMaster, changed) {
    var rows = planRows(plan);
    if (rows.length === 0) return null;
    if (changed === true) return 'ch.headByHand';
    var n = rows.length;
    if (plan.source === 'discPositions') return isMaster === true ? 'ch.headMaster' : 'ch.headDisc';
    // The sound goes against the file's names, whether the names stand or the
    // sound placed the channels: the names are there and in order, so neither
    // "usual order" nor "out of order" is true. A silent channel beside it
    // says nothing against a name (a silent LFE keeps its name beside a
    // low-only Center), so this is what the heading says.
    if (n === 6 && plan.confidence === 'conflict' && fileNamedAnyRole(rows) && plan.namesContradict !== true) {
      return 'ch.headNamedSoundDiffers';
    }
    // Nothing named: the sound found the LFE, and only the LFE.
    if (lfeFoundAt(plan) !== null) return 'ch.headLowIsLfe';
    var silent = rows.some(isSilentRow) || anySilentInWhole(whole);
    if (n === 6 && silent) return 'ch.headSilent';
    if (n === 6 && plan.namesContradict === true) return 'ch.headNamedConflict';
    if (n === 6 && plan.source === 'fileNames') {
      // The names stand, but a channel's sound does not fit its name (an LFE
      // that sounds full band): however sure the rest, that is what to say.
      if (soundAgainstNames(rows)) return 'ch.headNamedSoundDiffers';
      // Names the sound bears out, in the film order for one, are still not
      // the usual order, and the person should see where each went. Names
      // that nothing in the sound contradicts ("namesOnly") are names alike.
      if (plan.confidence === 'confirmed' || plan.confidence === 'namesOnly') {
        return declaredInUsualOrder(plan) ? 'ch.headNamedAll' : 'ch.headNamedOutOfOrder';
      }
      // Names in the usual order that the sound does not bear out.
      return declaredInUsualOrder(plan) ? 'ch.headNamedSoundDiffers' : 'ch.headNamedOutOfOrder';
    }
    if (n === 5) return 'ch.headFive';
    if (n === 4) return 'ch.headFour';
    if (n === 3) return 'ch.headThree';
    // Six channels named nowhere, none silent, and no single low channel: the
    // usual order, and what the sound showed against an LFE anywhere.
    if (!fileNamedAnyRole(rows) && plan.namesContradict !== true && plan.confidence === 'unknown') {
      var lows = lowChannels(rows).length;
      if (lows === 0) return 'ch.headNoLow';
      if (lows > 1) return 'ch.headSeveralLow';
    }
    return 'ch.headUsualOrder';
  }

  function headingIsQuestion(key) {
    return QUESTION_HEADINGS.indexOf(key) >= 0;
  }

  function fileTableOpen(headingKey, choice, trouble) {
    if (choice === true || choice === false) return choice;
    if (trouble === true) return true;
    return headingIsQuestion(headingKey);
  }

  function confidenceOf(confidence) {
    return typeof confidence === 'string' && confidence !== '' ? confidence : 'unknown';
  }

  // The frame's level, the worst of what is known. Green only when the file's
  // own names decided the layout.
  function channelLevel(confidence, changed, differingCount, fits, namedInFile, markedSounding) {
    if (fits === false) return 'conflict';
    if (isNum(markedSounding) && markedSounding > 0) return 'conflict';
    if (isNum(differingCount) && differingCount > 0) return 'conflict';
    if (changed === true) return 'measured';
    if (namedInFile === false && confidenceOf(confidence) === 'confirmed') return 'measured';
    return confidenceOf(confidence);
  }

  function channelBlockState(path, plan, pending, measured, fileChannels) {
    if (typeof path !== 'string' || path === '') return 'empty';
    if (isObj(plan)) return 'table';
    if (pending === path) return 'measuring';
    if (measured === true && fileChannels !== 1 && fileChannels !== 2) return 'failed';
    return 'empty';
  }

  // What the Review's all-clear says is left unchecked about one file's
  // channels, or null for nothing: the file named none of them (and its sound
  // found the LFE, the others being in the usual order, or not); the sound
  // placed them against the file's names; or the names placed them and the
  // sound does not confirm the names. A file whose names contradict each other
  // said nothing usable, as one that names nothing.
  function reviewChannelNoteKey(plan, edited) {
    var rows = planRows(plan);
    if (rows.length === 0 || edited === true) return null;
    if (!fileNamedAnyRole(rows)) return lfeFoundAt(plan) !== null ? 'review.allClearLfeByEar' : 'review.allClearCheckChannels';
    if (soundOverruledNames(plan)) return 'review.allClearNamesDiffer';
    if (plan.confidence === 'confirmed') return null;
    if (plan.source === 'fileNames' || plan.source === 'discPositions') return 'review.allClearNamesUnconfirmed';
    return 'review.allClearCheckChannels';
  }

  function reviewShouldMentionChannels(plan, edited) {
    return reviewChannelNoteKey(plan, edited) !== null;
  }

  // The all-clear line over the notes of every file (null for a file with
  // none); the note that says most about what the files recorded comes first,
  // and a found LFE is said only when every unnamed file had one.
  var REVIEW_CHANNEL_NOTE_KEYS = [
    'review.allClearNamesDiffer',
    'review.allClearNamesUnconfirmed',
    'review.allClearCheckChannels',
    'review.allClearLfeByEar',
  ];

  function reviewAllClearKeyOf(notes) {
    var given = list(notes);
    for (var i = 0; i < REVIEW_CHANNEL_NOTE_KEYS.length; i++) {
      if (given.indexOf(REVIEW_CHANNEL_NOTE_KEYS[i]) >= 0) return REVIEW_CHANNEL_NOTE_KEYS[i];
    }
    return 'review.allClear';
  }

  function markedUnavailable(rows) {
    var silent = [];
    var sounding = [];
    list(rows).forEach(function (row, i) {
      if (isMarkedRow(row)) (isSilentRow(row) ? silent : sounding).push(i + 1);
    });
    return { silent: silent, sounding: sounding };
  }

  function isMarkedChoice(choice) {
    return choice === 'keep' || choice === 'mute';
  }

  function markedSoundQuestion(rows, choice) {
    var marked = markedUnavailable(rows);
    var chose = isMarkedChoice(choice);
    var show = marked.sounding.length > 0 || (chose && marked.silent.length > 0);
    return {
      show: show,
      sounding: marked.sounding,
      n: marked.sounding.length > 0 ? marked.sounding.length : marked.silent.length,
      undecided: chose ? 0 : marked.sounding.length,
      chosen: show && chose ? choice : null,
    };
  }

  // Under "keep" the file's marks are dropped for its tracks: every channel
  // becomes an ordinary one.
  function rowsUnderMarkedChoice(rows, choice) {
    return list(rows).map(function (row) {
      if (choice !== 'keep' || !isMarkedRow(row)) return row;
      var copy = Object.assign({}, row);
      delete copy.unavailable;
      return copy;
    });
  }

  function markedChoiceOfPath(area, path) {
    var tracks = list(areaOf(area).tracks);
    var choices = tracksOfChannelPath(area, path).map(function (i) {
      var t = tracks[i];
      return isObj(t) ? t.markedChannelSound : undefined;
    });
    if (choices.length === 0 || !isMarkedChoice(choices[0])) return null;
    return choices.every(function (c) {
      return c === choices[0];
    })
      ? choices[0]
      : null;
  }

  function wholeSilentChannels(whole) {
    var out = [];
    if (!isObj(whole)) return out;
    var spec = list(whole.specSilence);
    var evidence = list(whole.evidence);
    for (var i = 0; i < Math.max(spec.length, evidence.length); i++) {
      if (spec[i] === true || evidence[i] === 'silent') out.push(i + 1);
    }
    return out;
  }

  function wholeTrackSummaryKeys(whole) {
    if (!isObj(whole)) return [];
    var silent = wholeSilentChannels(whole);
    var evidence = list(whole.evidence);
    var n = Math.max(list(whole.specSilence).length, evidence.length);
    var out = [];
    for (var i = 0; i < n; i++) {
      if (silent.indexOf(i + 1) >= 0) out.push({ key: 'ch.wholeSilent', n: i + 1 });
      else if (evidence[i] === 'low') out.push({ key: 'ch.wholeLow', n: i + 1 });
    }
    return out.length ? out : [{ key: 'ch.wholeAllSound', n: 0 }];
  }

  function silenceOffer(rows) {
    var channels = [];
    var level = null;
    list(rows).forEach(function (row, i) {
      if (!isSilentRow(row)) return;
      channels.push(i + 1);
      var db = row.levelDb;
      if (isNum(db) && (level === null || db > level)) level = db;
    });
    return { show: channels.length > 0, channels: channels, levelDb: level };
  }

  function silenceOfferFor(rows, whole) {
    var offer = silenceOffer(rows);
    var channels = unique(offer.channels.concat(wholeSilentChannels(whole))).sort(function (a, b) {
      return a - b;
    });
    return { show: channels.length > 0, channels: channels, levelDb: offer.levelDb };
  }

  function silenceOfferSuffixKey(whole) {
    return isObj(whole) ? 'ch.blankSuffixWhole' : 'ch.blankSuffixWindows';
  }

  // -------------------------------------- stereo, file fit and track notes

  var DSD64_RATE = 2822400;
  var AUDIO_FLAG_KEYS = Object.freeze([
    'audio.flagGreen',
    'audio.flagDst',
    'audio.flagMchOk',
    'audio.flagMono',
    'audio.flagRed',
    'audio.flagStereoOnlyHere',
    'audio.flagStereoOnlyHereNoMulti',
    'audio.flagMchNeedsMulti',
    'audio.flagMchNeedsMultiNoStereo',
    'audio.flagMonoNeedsStereo',
    'audio.flagMonoNeedsStereoNoStereo',
  ]);

  // The same acceptance as the back end's audio plan: DSD64 DSF or DSDIFF; 3
  // to 6 channels in a multichannel area, 1 or 2 in a stereo one.
  function probeFitsArea(info, areaKind) {
    if (!isObj(info) || (info.container !== 'DSDIFF' && info.container !== 'DSF')) return 'red';
    if (info.sampleRate !== DSD64_RATE) return 'red';
    var c = info.channels;
    var fits = areaKind === 'multichannel' ? Number.isInteger(c) && c >= 3 && c <= 6 : c === 1 || c === 2;
    return fits ? 'green' : 'red';
  }

  function hasAreaOfKind(areas, kind) {
    return list(areas).some(function (a) {
      return isObj(a) && a.kind === kind;
    });
  }

  function audioFlagKey(status, info, areaKind, areas) {
    var multi = areaKind === 'multichannel';
    var channels = isObj(info) ? info.channels : undefined;
    if (status === 'green') {
      if (multi) return 'audio.flagMchOk';
      if (channels === 1) return 'audio.flagMono';
      if (isObj(info) && info.coding === 'DST') return 'audio.flagDst';
      return 'audio.flagGreen';
    }
    var other = multi ? 'stereo' : 'multichannel';
    if (probeFitsArea(info, other) !== 'green') return 'audio.flagRed';
    var otherExists = hasAreaOfKind(areas, other);
    if (!multi) return otherExists ? 'audio.flagStereoOnlyHere' : 'audio.flagStereoOnlyHereNoMulti';
    if (channels === 1) return otherExists ? 'audio.flagMonoNeedsStereo' : 'audio.flagMonoNeedsStereoNoStereo';
    return otherExists ? 'audio.flagMchNeedsMulti' : 'audio.flagMchNeedsMultiNoStereo';
  }

  function isSide(v) {
    return v === 'left' || v === 'right';
  }

  function stereoChoiceOf(track) {
    var sc = isObj(track) ? track.stereoChannels : null;
    if (!isObj(sc) || !isSide(sc.left) || !isSide(sc.right)) return { swapped: false, bothFrom: null };
    if (sc.left === sc.right) return { swapped: false, bothFrom: sc.left };
    return { swapped: sc.left === 'right', bothFrom: null };
  }

  // One channel to both wins over a swap: with the same sound on both sides
  // there is nothing to swap. Nothing chosen writes nothing.
  function stereoChannelsFor(choice) {
    var c = isObj(choice) ? choice : {};
    if (isSide(c.bothFrom)) return { left: c.bothFrom, right: c.bothFrom };
    if (c.swapped === true) return { left: 'right', right: 'left' };
    return null;
  }

  function oneChannelSounds(sound) {
    var evidence = isObj(sound) ? sound.evidence : null;
    if (!Array.isArray(evidence) || evidence.length !== 2) return null;
    var leftSilent = evidence[0] === 'silent';
    var rightSilent = evidence[1] === 'silent';
    if (rightSilent && !leftSilent) return 'left';
    if (leftSilent && !rightSilent) return 'right';
    return null;
  }

  var NO_STEREO_CONTROLS = { mono: false, swap: null, copy: null };

  function twoChannelControls(track, sound) {
    var choice = stereoChoiceOf(track);
    var alone = oneChannelSounds(sound);
    var swap = alone !== null && !choice.swapped ? null : { checked: choice.swapped, disabled: choice.bothFrom !== null };
    var copy =
      alone !== null || choice.bothFrom !== null
        ? { channel: choice.bothFrom !== null ? choice.bothFrom : alone, checked: choice.bothFrom !== null }
        : null;
    return { mono: false, swap: swap, copy: copy };
  }

  function stereoControlsFor(info, track, sound) {
    if (probeFitsArea(info, 'stereo') !== 'green') return Object.assign({}, NO_STEREO_CONTROLS);
    if (info.channels === 1) return { mono: true, swap: null, copy: null };
    return twoChannelControls(track, sound);
  }

  function isStereoTwoChannelArea(area) {
    var a = areaOf(area);
    return a.kind === 'stereo' && isObj(a.channels) && a.channels.count === 2;
  }

  function masterStereoControlsFor(area, track, sound) {
    if (!isStereoTwoChannelArea(area)) return Object.assign({}, NO_STEREO_CONTROLS);
    return twoChannelControls(track, sound);
  }

  // One Edited Master track's key: its path, "#" and its first frame. The path
  // alone would give every track of the master one answer.
  function masterTrackSoundKey(path, window) {
    if (typeof path !== 'string' || path === '' || !isObj(window) || !isNum(window.startFrame)) return null;
    return path + '#' + window.startFrame;
  }

  function masterPathOfSoundKey(key) {
    if (typeof key !== 'string') return null;
    var hash = key.lastIndexOf('#');
    if (hash <= 0 || !/^[0-9]+$/.test(key.slice(hash + 1))) return null;
    return key.slice(0, hash);
  }

  function masterTracksToMeasure(area, sound) {
    var path = masterPathOf(area);
    if (path === null || !isStereoTwoChannelArea(area)) return [];
    var out = [];
    list(editMasterOf(area).tracks).forEach(function (w) {
      var key = masterTrackSoundKey(path, w);
      if (key === null || !isNum(w.frameCount) || has(sound, key)) return;
      out.push({ key: key, path: path, startFrame: w.startFrame, frameCount: w.frameCount });
    });
    return out;
  }

  function stereoPathsToMeasure(paths, probes, sound) {
    return unique(list(paths)).filter(function (p) {
      var probe = own(probes, p);
      return (
        isObj(probe) && probe.status === 'probed' && isObj(probe.info) && probe.info.channels === 2 && !has(sound, p)
      );
    });
  }

  // True for each track whose signature is not the area's usual one. A tie
  // for the most frequent signature leaves no usual one: picking the first
  // would silently hide a difference.
  function tracksThatDiffer(signatures) {
    var sigs = list(signatures);
    var known = function (s) {
      return s !== null && s !== undefined;
    };
    var counts = new Map();
    sigs.forEach(function (s) {
      if (known(s)) counts.set(s, (counts.get(s) || 0) + 1);
    });
    if (counts.size < 2) {
      return sigs.map(function () {
        return false;
      });
    }
    var top = 0;
    counts.forEach(function (n) {
      if (n > top) top = n;
    });
    var leaders = Array.from(counts.keys()).filter(function (s) {
      return counts.get(s) === top;
    });
    var usual = leaders.length === 1 ? leaders[0] : undefined;
    return sigs.map(function (s) {
      return known(s) && s !== usual;
    });
  }

  function mchTrackChannels(soundingRoles, count) {
    var roles = roleList(soundingRoles);
    if (roles.length === 0 || (count !== 5 && count !== 6)) return null;
    return {
      sounding: roles.length,
      of: count,
      missing: ROLES_AT[count].filter(function (r) {
        return roles.indexOf(r) < 0;
      }),
    };
  }

  function mchTrackSignature(channels) {
    if (!isObj(channels)) return null;
    return (isNum(channels.sounding) ? channels.sounding : '') + '/' + list(channels.missing).map(str).join(',');
  }

  function stereoTrackSignature(info, track) {
    if (isObj(info) && info.channels === 1) return 'mono';
    var choice = stereoChoiceOf(track);
    if (choice.bothFrom !== null) return 'both-' + choice.bothFrom;
    return choice.swapped ? 'swapped' : 'plain';
  }

  // Playing time in 1/75-second frames, the silence the build adds before
  // each track included (the disc's time code starts at the first pause).
  function areaPlayFrames(area, probes) {
    var a = areaOf(area);
    var total = 0;
    var em = editMasterOf(a);
    if (em) {
      list(em.tracks).forEach(function (w) {
        if (isObj(w) && isNum(w.frameCount)) total += w.frameCount;
      });
    } else {
      list(isObj(a.audio) ? a.audio.tracks : null).forEach(function (_, i) {
        var probe = own(probes, trackFilePath(a, i));
        var frames = isObj(probe) && isObj(probe.info) ? probe.info.durationFrames : undefined;
        if (isNum(frames)) total += frames;
      });
    }
    list(a.tracks).forEach(function (t) {
      if (isObj(t) && isNum(t.pauseBefore)) total += t.pauseBefore;
    });
    return total;
  }

  // --------------------------------------------------------- field rules

  var YEAR_MIN = 1900;
  var YEAR_MAX = 2099;
  var WEBLINK_MAX_BYTES = 128;
  var WEBLINK_MAX_INPUT_CHARS = 127;
  var COMPRESSION_LEVELS = Object.freeze(['max', 'high', 'fast', 'turbo']);
  var MAX_GENRES = 4;
  var MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

  function isLeapYear(year) {
    return isNum(year) && ((year % 4 === 0 && year % 100 !== 0) || year % 400 === 0);
  }

  // With the year still unknown February has 29 days: a year being typed
  // must not make the 29th a fault.
  function daysInMonth(month, year, yearKnown) {
    if (!Number.isInteger(month) || month < 1 || month > 12) return 31;
    if (month !== 2) return MONTH_DAYS[month - 1];
    if (!yearKnown) return 29;
    return isLeapYear(year) ? 29 : 28;
  }

  function box(date, which) {
    var v = isObj(date) ? date[which] : undefined;
    return isNum(v) ? v : 0;
  }

  function inYearRange(year) {
    return year >= YEAR_MIN && year <= YEAR_MAX;
  }

  // One box on its own; an empty box (0) is never a fault.
  function dateFieldFault(which, date) {
    var year = box(date, 'year');
    var month = box(date, 'month');
    var day = box(date, 'day');
    if (which === 'year') return year !== 0 && !inYearRange(year) ? 'year' : null;
    if (which === 'month') return month !== 0 && (month < 1 || month > 12) ? 'month' : null;
    if (which === 'day') {
      return day !== 0 && (day < 1 || day > daysInMonth(month, year, inYearRange(year))) ? 'day' : null;
    }
    return null;
  }

  function dateBoxFault(text) {
    var t = str(text).trim();
    return t === '' || /^[0-9]+$/.test(t) ? null : 'notANumber';
  }

  // What the date lacks as a whole: a month for a day (`month`), and a year
  // for a month or a day (`year`): the build takes a set date only with a
  // year of 1900-2099.
  function dateAsymmetry(date) {
    var year = box(date, 'year');
    var month = box(date, 'month');
    var day = box(date, 'day');
    return { month: day !== 0 && month === 0, year: year === 0 && (month !== 0 || day !== 0) };
  }

  function utf8Length(s) {
    var t = str(s);
    var n = 0;
    for (var i = 0; i < t.length; i++) {
      var u = t.charCodeAt(i);
      if (u < 0x80) {
        n += 1;
      } else if (u < 0x800) {
        n += 2;
      } else if (u >= 0xd800 && u <= 0xdbff && i + 1 < t.length) {
        var next = t.charCodeAt(i + 1);
        if (next >= 0xdc00 && next <= 0xdfff) {
          n += 4;
          i++;
        } else {
          n += 3;
        }
      } else {
        n += 3;
      }
    }
    return n;
  }

  function webLinkEncodedLength(value) {
    return utf8Length(value) + 1;
  }

  // The back end's check of a stored link: a scheme of a letter and then
  // letters, digits, "+", "-" or "."; "://"; no control character, blank or
  // DEL anywhere; a non-empty authority.
  function looksLikeUrl(value) {
    if (typeof value !== 'string') return false;
    var sep = value.indexOf('://');
    if (sep < 1 || !/^[A-Za-z][A-Za-z0-9+.-]*$/.test(value.slice(0, sep))) return false;
    if (/[\u0000-\u0020\u007F]/.test(value)) return false;
    var rest = value.slice(sep + 3);
    return rest !== '' && !/^[/?#]/.test(rest);
  }

  // The first fault of a link, in the order the person can fix them.
  function webLinkFault(value, known) {
    var s = str(value);
    if (s === '') return null;
    if (/[^\u0000-\u007F]/.test(s)) return 'notEncodable';
    if (webLinkEncodedLength(s) > WEBLINK_MAX_BYTES) return 'tooLong';
    if (WebLinkLogic.typedWebLinkFault(s, Array.isArray(known) ? known : []) === 'notWeb') return 'notWeb';
    if (!looksLikeUrl(s)) return 'notAUrl';
    return null;
  }

  function linkText(v) {
    return typeof v === 'string' && v !== '' ? v : null;
  }

  function trackAt(project, a, t) {
    var area = isObj(project) ? list(project.areas)[a] : undefined;
    var track = isObj(area) ? list(area.tracks)[t] : undefined;
    return isObj(track) ? track : {};
  }

  function webLinksOf(project) {
    var out = [];
    if (!isObj(project)) return out;
    var disc = linkText(project.discWebLink);
    if (disc !== null) out.push(disc);
    list(project.areas).forEach(function (area) {
      list(isObj(area) ? area.tracks : null).forEach(function (t) {
        var link = linkText(isObj(t) ? t.webLink : null);
        if (link !== null) out.push(link);
      });
    });
    return out;
  }

  // The known links after a tag import: every link the import put in (place
  // by place) joins them; a link it left alone keeps its standing.
  function webLinksAfterImport(known, before, after) {
    var out = list(known).slice();
    var add = function (was, now) {
      var link = linkText(now);
      if (link !== null && link !== was && out.indexOf(link) < 0) out.push(link);
    };
    if (!isObj(after)) return out;
    add(isObj(before) ? before.discWebLink : undefined, after.discWebLink);
    list(after.areas).forEach(function (area, a) {
      list(isObj(area) ? area.tracks : null).forEach(function (t, i) {
        add(trackAt(before, a, i).webLink, isObj(t) ? t.webLink : undefined);
      });
    });
    return out;
  }

  function isrcFault(value, committed) {
    return IsrcLogic.isrcFault(value, committed);
  }

  // The disc's catalogue number follows the album's while the two are equal
  // (empty and empty count as equal); one of its own is never changed here.
  function catalogsAfterAlbumEdit(album, disc, typed) {
    var t = str(typed);
    var newAlbum = t === '' ? null : t;
    var oldDisc = str(disc);
    var followed = oldDisc === str(album);
    return { album: newAlbum, disc: followed ? newAlbum : oldDisc === '' ? null : oldDisc };
  }

  // Plain DSD has no compression; a multichannel area is always compressed at
  // the maximum, so that its frames fit their sector limit.
  function compressionChoiceApplies(area) {
    var a = areaOf(area);
    return a.kind === 'stereo' && a.frameFormat === 'dst';
  }

  function compressionOf(area) {
    var c = areaOf(area).compression;
    return COMPRESSION_LEVELS.indexOf(c) >= 0 ? c : 'max';
  }

  function emptyGenre() {
    return { table: 0, index: 0 };
  }

  function genreRow(g) {
    return isObj(g) ? { table: g.table, index: g.index } : emptyGenre();
  }

  function isFilledGenre(g) {
    return isObj(g) && isNum(g.table) && isNum(g.index) && g.table > 0 && g.index > 0;
  }

  function genreSlotsToShow(stored) {
    var s = list(stored);
    return s.length === 0 ? [emptyGenre()] : s.slice(0, MAX_GENRES).map(genreRow);
  }

  function genreSlotsOnScreen(stored, blanks) {
    var rows = genreSlotsToShow(stored);
    var extra = Number.isInteger(blanks) && blanks > 0 ? blanks : 0;
    while (extra-- > 0 && rows.length < MAX_GENRES) rows.push(emptyGenre());
    return rows;
  }

  function genreBlankRowsToKeep(shown) {
    var rows = list(shown);
    var filled = rows.filter(isFilledGenre).length;
    var blank = rows.length - filled;
    return Math.max(filled === 0 ? blank - 1 : blank, 0);
  }

  function canAddGenre(shownCount) {
    return isNum(shownCount) && shownCount < MAX_GENRES;
  }

  function canRemoveGenre(shownCount) {
    return isNum(shownCount) && shownCount > 1;
  }

  // The filled rows one after another from the first, at most four.
  function genresForProject(shown) {
    return list(shown)
      .filter(isFilledGenre)
      .slice(0, MAX_GENRES)
      .map(function (g) {
        return { table: g.table, index: g.index };
      });
  }

  // Changes the project in place: only its album genres.
  function applyAlbumGenres(project, genres) {
    if (!isObj(project) || Array.isArray(project)) return project;
    project.albumGenres = genresForProject(genres);
    return project;
  }

  // ------------------------------------------------------ shared helpers

  function isDigits(s) {
    return typeof s === 'string' && /^[0-9]+$/.test(s);
  }

  // A whole number of frames from a count that may be absent, negative or a
  // fraction: those count as 0, fractions are cut down.
  function frameCount(v) {
    return isNum(v) && v > 0 ? Math.floor(v) : 0;
  }

  // A copy of JSON-like data: records and lists are copied member by member
  // (own keys only, "__proto__" included as data); other values are shared.
  function deepCopy(v) {
    if (Array.isArray(v)) return v.map(deepCopy);
    if (!isObj(v)) return v;
    var out = {};
    var keys = Object.keys(v);
    for (var i = 0; i < keys.length; i++) put(out, keys[i], deepCopy(v[keys[i]]));
    return out;
  }

  // Text for anything, never throwing (an object without a usable toString).
  function asText(v) {
    if (typeof v === 'string') return v;
    if (v === null || v === undefined) return '';
    try {
      return String(v);
    } catch (e) {
      return '';
    }
  }

  function capitalized(text) {
    var s = asText(text);
    if (s === '') return s;
    var first = String.fromCodePoint(s.codePointAt(0));
    return first.toUpperCase() + s.slice(first.length);
  }

  function isBlank(v) {
    return typeof v !== 'string' || v.trim() === '';
  }

  function areasOf(project) {
    return isObj(project) ? list(project.areas) : [];
  }

  // ------------------------------------ track numbering, pauses, index marks

  var MAX_FIRST_TRACK_NUMBER = 256;
  var MAX_DISPLAY_TRACK_NUMBER = 510;
  var FRAMES_PER_SECOND = 75;
  var MAX_INDEX_MARKS_PER_TRACK = 254;
  // The pause fields are unsigned 32-bit frame counts.
  var MAX_PAUSE_FRAMES = 4294967295;

  function setSequenceOf(project) {
    var set = isObj(project) ? project.set : null;
    return isObj(set) && isNum(set.sequence) ? set.sequence : 1;
  }

  function firstTrackNumberEditable(project) {
    return setSequenceOf(project) > 1;
  }

  // An area given by its index in the project, or the area itself.
  function areaArg(project, area) {
    if (isObj(area)) return area;
    return Number.isInteger(area) && area >= 0 ? areaOf(areasOf(project)[area]) : {};
  }

  function offsetOf(area) {
    var offset = areaOf(area).trackOffset;
    return isNum(offset) && offset > 0 ? offset : 0;
  }

  function firstDiscNumberingConflict(project, area) {
    return !firstTrackNumberEditable(project) && offsetOf(areaArg(project, area)) > 0;
  }

  function discNumberingConflictAreas(project) {
    var out = [];
    areasOf(project).forEach(function (area, i) {
      if (firstDiscNumberingConflict(project, areaOf(area))) out.push(i);
    });
    return out;
  }

  function firstTrackNumberFieldOpen(project, area) {
    return firstTrackNumberEditable(project) || firstDiscNumberingConflict(project, area);
  }

  function areaIndexKey(key) {
    return isDigits(key) ? Number(key) : -1;
  }

  function firstTrackNumberDraftsOfOpenFields(project, drafts) {
    return filteredMap(drafts, function (key) {
      var a = areaIndexKey(key);
      return a >= 0 && a < areasOf(project).length && firstTrackNumberFieldOpen(project, a);
    });
  }

  function firstTrackNumberOf(area) {
    return offsetOf(area) + 1;
  }

  function firstTrackNumberShown(editable, draft, area) {
    if (editable === true && typeof draft === 'string') return draft;
    return String(firstTrackNumberOf(area));
  }

  function displayTrackNumber(area, index) {
    return firstTrackNumberOf(area) + (Number.isInteger(index) && index > 0 ? index : 0);
  }

  function fieldText(value) {
    if (typeof value === 'number' && isFinite(value)) return String(value);
    return str(value);
  }

  function tracksAfterFirst(trackCount) {
    return isNum(trackCount) && trackCount > 0 ? Math.floor(trackCount) - 1 : 0;
  }

  function firstTrackNumberFault(value, trackCount) {
    var t = fieldText(value).trim();
    if (t === '') return 'empty';
    if (!isDigits(t)) return 'notANumber';
    var n = Number(t);
    if (n < 1) return 'belowOne';
    if (n > MAX_FIRST_TRACK_NUMBER) return 'overField';
    if (n + tracksAfterFirst(trackCount) > MAX_DISPLAY_TRACK_NUMBER) return 'overMax';
    return null;
  }

  function lastDisplayTrackNumber(value, trackCount) {
    var t = fieldText(value).trim();
    if (!isDigits(t)) return 0;
    return Number(t) + tracksAfterFirst(trackCount);
  }

  function firstTrackNumberDraftsAfterDiscChange(project, kept) {
    var out = {};
    if (!firstTrackNumberEditable(project)) return out;
    var keep = list(kept);
    areasOf(project).forEach(function (_, i) {
      if (keep.indexOf(i) < 0) put(out, String(i), '');
    });
    return out;
  }

  function firstTrackOffsetsKeptOnDiscChange(conflictsBefore, project) {
    if (!firstTrackNumberEditable(project)) return [];
    return list(conflictsBefore).filter(function (a) {
      return Number.isInteger(a);
    });
  }

  function firstTrackNumbersSetByPerson(project, drafts) {
    var editable = firstTrackNumberEditable(project);
    return areasOf(project).map(function (area, i) {
      var draft = own(drafts, String(i));
      if (editable) return draft !== '';
      return firstDiscNumberingConflict(project, areaOf(area)) && typeof draft === 'string' && draft !== '';
    });
  }

  function firstTrackNumberDraftsAfterTagImport(after, drafts) {
    return filteredMap(drafts, function (key) {
      if (drafts[key] !== '') return true;
      var a = areaIndexKey(key);
      return !(a >= 0 && offsetOf(areasOf(after)[a]) > 0);
    });
  }

  // "s" or "s:f" in its parts; null when the text is no pause.
  function pauseParts(text) {
    var t = str(text).trim();
    if (t === '') return { seconds: 0, frames: 0 };
    var parts = t.split(':');
    if (parts.length > 2 || !isDigits(parts[0])) return 'notANumber';
    var frames = 0;
    if (parts.length === 2) {
      if (!isDigits(parts[1])) return 'notANumber';
      frames = Number(parts[1]);
      if (frames >= FRAMES_PER_SECOND) return 'framesTooBig';
    }
    // Past the field's limit the back end would refuse every later call of
    // the whole project, so such a pause is no number the page takes.
    if (Number(parts[0]) * FRAMES_PER_SECOND + frames > MAX_PAUSE_FRAMES) return 'notANumber';
    return { seconds: Number(parts[0]), frames: frames };
  }

  function pauseFault(text) {
    var p = pauseParts(text);
    return typeof p === 'string' ? p : null;
  }

  function parsePauseFrames(text) {
    var p = pauseParts(text);
    return typeof p === 'string' ? null : p.seconds * FRAMES_PER_SECOND + p.frames;
  }

  function splitPause(whole, inFile) {
    var w = frameCount(whole);
    var inside = Math.min(w, frameCount(inFile));
    return { pauseBefore: w - inside, pauseInFile: inside };
  }

  function wholePause(track) {
    var t = isObj(track) ? track : {};
    return frameCount(t.pauseBefore) + frameCount(t.pauseInFile);
  }

  function pauseCapacity(track, probeInfo) {
    var probed = isObj(probeInfo) ? probeInfo.pauseInFile : undefined;
    if (isNum(probed) && probed >= 0) return Math.floor(probed);
    return frameCount(isObj(track) ? track.pauseInFile : undefined);
  }

  function pauseOnProbe(track, inFileFrames) {
    var t = isObj(track) ? track : {};
    if (!isNum(t.pauseInFile)) return { pauseBefore: 0, pauseInFile: frameCount(inFileFrames) };
    return splitPause(wholePause(t), inFileFrames);
  }

  var INDEX_MARK_PIECE = /^([0-9]{1,3}):([0-9]{1,2})(?::([0-9]{1,2}))?$/;

  function markFrames(minutes, seconds, frames) {
    return (minutes * 60 + seconds) * FRAMES_PER_SECOND + frames;
  }

  // Reads piece by piece and stops at the first bad one, so a long line
  // costs no more than the marks before its fault.
  function parseIndexMarks(text) {
    var t = str(text).trim();
    var marks = [];
    var pieces = /[^\s,;]+/g;
    var previous = -1;
    var piece;
    while ((piece = pieces.exec(t)) !== null) {
      var m = INDEX_MARK_PIECE.exec(piece[0]);
      if (m === null) return { marks: marks, error: 'shape' };
      var mark = { minutes: Number(m[1]), seconds: Number(m[2]), frames: m[3] === undefined ? 0 : Number(m[3]) };
      if (mark.seconds > 59) return { marks: marks, error: 'seconds' };
      if (mark.frames > 74) return { marks: marks, error: 'frames' };
      if (mark.minutes > 255) return { marks: marks, error: 'shape' };
      var at = markFrames(mark.minutes, mark.seconds, mark.frames);
      if (at === 0) return { marks: marks, error: 'atStart' };
      if (at <= previous) return { marks: marks, error: 'order' };
      previous = at;
      marks.push(mark);
    }
    if (marks.length > MAX_INDEX_MARKS_PER_TRACK) return { marks: [], error: 'tooMany' };
    return { marks: marks, error: null };
  }

  function wholeOf(v) {
    return isNum(v) && v > 0 ? Math.floor(v) : 0;
  }

  function twoDigits(n) {
    return n < 10 ? '0' + n : String(n);
  }

  function formatIndexMarks(marks) {
    return list(marks)
      .filter(isObj)
      .map(function (m) {
        var frames = wholeOf(m.frames);
        return wholeOf(m.minutes) + ':' + twoDigits(wholeOf(m.seconds)) + (frames !== 0 ? ':' + twoDigits(frames) : '');
      })
      .join('  ');
  }

  function indexMarkEcho(mark) {
    var m = isObj(mark) ? mark : {};
    var seconds = wholeOf(m.seconds) + wholeOf(m.frames) / FRAMES_PER_SECOND;
    return { minutes: wholeOf(m.minutes), seconds: Math.round(seconds * 10) / 10 };
  }

  function firstIndexOutOfOrder(marks) {
    var previous = -1;
    var rows = list(marks);
    for (var i = 0; i < rows.length; i++) {
      var m = rows[i];
      if (!isObj(m)) continue;
      var at = markFrames(wholeOf(m.minutes), wholeOf(m.seconds), wholeOf(m.frames));
      if (previous >= 0 && at <= previous) return i;
      previous = at;
    }
    return -1;
  }

  function isUnfilledRow(row) {
    return row === null || row === undefined;
  }

  // The copy the back end gets: an index row still without a time would make
  // it refuse the whole call.
  function projectForEngine(project) {
    var copy = deepCopy(project);
    areasOf(copy).forEach(function (area) {
      list(isObj(area) ? area.tracks : null).forEach(function (t) {
        if (isObj(t) && Array.isArray(t.indexes)) {
          t.indexes = t.indexes.filter(function (row) {
            return !isUnfilledRow(row);
          });
        }
      });
    });
    return copy;
  }

  function tracksWithUnfilledIndexRow(project) {
    var found = new Set();
    areasOf(project).forEach(function (area) {
      list(isObj(area) ? area.tracks : null).forEach(function (t, i) {
        if (isObj(t) && list(t.indexes).some(isUnfilledRow)) found.add(i + 1);
      });
    });
    return Array.from(found).sort(function (a, b) {
      return a - b;
    });
  }

  // ------------------------------------------------------ disc languages

  var MAX_TEXT_CHANNELS = 8;
  var FILE_SYSTEM_IN_A_NEW_PROJECT = false;
  var MASTER_TEXT_BASES = [
    'albumTitle',
    'albumArtist',
    'albumPublisher',
    'albumCopyright',
    'discTitle',
    'discArtist',
    'discPublisher',
    'discCopyright',
  ];
  var TRACK_TEXT_BASES = ['title', 'performer', 'songwriter', 'composer', 'arranger', 'message', 'extraMessage', 'copyright'];
  var AREA_TEXT_FIELDS = ['description', 'copyright', 'descriptionPhonetic', 'copyrightPhonetic'];
  var withPhonetic = function (bases) {
    return bases.concat(
      bases.map(function (b) {
        return b + 'Phonetic';
      })
    );
  };
  var MASTER_TEXT_FIELDS = withPhonetic(MASTER_TEXT_BASES);
  var TRACK_TEXT_FIELDS = withPhonetic(TRACK_TEXT_BASES);

  var MASTER_LABELS = {
    albumTitle: 'meta.albumTitle',
    albumArtist: 'meta.albumArtist',
    albumPublisher: 'meta.publisher',
    albumCopyright: 'meta.copyright',
    discTitle: 'meta.discTitle',
    discArtist: 'meta.discArtist',
    discPublisher: 'meta.discPublisher',
    discCopyright: 'meta.discCopyright',
  };
  var TRACK_TEXT_LABELS = {
    title: 'tracks.colTitle',
    performer: 'tracks.fPerformer',
    songwriter: 'tracks.fSongwriter',
    composer: 'tracks.fComposer',
    arranger: 'tracks.fArranger',
    message: 'tracks.fMessage',
    extraMessage: 'tracks.fExtraMessage',
    copyright: 'tracks.fCopyright',
  };
  var TRACK_ROW_LABELS = {
    isrc: 'tracks.fIsrc',
    trackGenre: 'tracks.fGenre',
    trackWebLink: 'tracks.fWebLink',
    pause: 'tracks.colPause',
  };

  function emptyEntry(fields) {
    var out = {};
    fields.forEach(function (f) {
      out[f] = '';
    });
    return out;
  }

  function emptyTrackTextFields() {
    return emptyEntry(TRACK_TEXT_FIELDS);
  }

  function emptyMasterText() {
    return emptyEntry(MASTER_TEXT_FIELDS);
  }

  function emptyAreaText() {
    return emptyEntry(AREA_TEXT_FIELDS);
  }

  function canAddTextChannel(count) {
    return isNum(count) && count < MAX_TEXT_CHANNELS;
  }

  function canRemoveTextChannel(count) {
    return isNum(count) && count > 1;
  }

  function textChannelCount(project) {
    return isObj(project) ? list(project.textChannels).length : 0;
  }

  function isProject(project) {
    return isObj(project) && !Array.isArray(project);
  }

  function ownList(record, key) {
    if (!Array.isArray(record[key])) record[key] = [];
    return record[key];
  }

  function trackCountOf(area) {
    return list(areaOf(area).tracks).length;
  }

  function emptyTrackTextLocale(tracks) {
    var entries = [];
    for (var i = 0; i < tracks; i++) entries.push(emptyTrackTextFields());
    return { tracks: entries };
  }

  // Changes the project in place: every per-language list gains the entry.
  function addTextChannel(project, channel) {
    if (!isProject(project)) return { ok: false, fault: 'noProject' };
    var n = textChannelCount(project);
    if (n >= MAX_TEXT_CHANNELS) return { ok: false, fault: 'tooManyTextChannels' };
    var c = isObj(channel) ? channel : {};
    var code = typeof c.languageCode === 'string' && c.languageCode !== '' ? c.languageCode : 'en';
    var set = typeof c.characterSet === 'string' && c.characterSet !== '' ? c.characterSet : 'Iso8859_1';
    ownList(project, 'textChannels').push({ languageCode: code, characterSet: set });
    ownList(project, 'masterText').push(emptyMasterText());
    list(project.areas).forEach(function (area) {
      if (!isObj(area)) return;
      ownList(area, 'trackText').push(emptyTrackTextLocale(trackCountOf(area)));
      ownList(area, 'areaText').push(emptyAreaText());
    });
    return { ok: true, index: n };
  }

  // A channel order without channel `index`, the higher numbers one lower.
  function orderWithout(order, index) {
    if (!Array.isArray(order)) return order;
    return order
      .filter(function (c) {
        return c !== index;
      })
      .map(function (c) {
        return isNum(c) && c > index ? c - 1 : c;
      });
  }

  function spliceAt(l, index) {
    if (Array.isArray(l) && index < l.length) l.splice(index, 1);
  }

  // Changes the project in place.
  function removeTextChannel(project, index) {
    if (!isProject(project)) return { ok: false, fault: 'noProject' };
    var n = textChannelCount(project);
    if (!Number.isInteger(index) || index < 0 || index >= n) return { ok: false, fault: 'noSuchTextChannel' };
    if (n <= 1) return { ok: false, fault: 'lastTextChannel' };
    spliceAt(project.textChannels, index);
    spliceAt(project.masterText, index);
    if (Array.isArray(project.masterChannelOrder)) project.masterChannelOrder = orderWithout(project.masterChannelOrder, index);
    list(project.areas).forEach(function (area) {
      if (!isObj(area)) return;
      spliceAt(area.trackText, index);
      spliceAt(area.areaText, index);
      if (Array.isArray(area.textChannelOrder)) area.textChannelOrder = orderWithout(area.textChannelOrder, index);
    });
    return { ok: true };
  }

  // Pads `l` with `make()` or cuts it to `n`; reports one `short` per entry
  // added, one `long` for a cut.
  function fitList(l, n, make, shortCode, longCode, report) {
    while (l.length < n) {
      l.push(make());
      report.push(shortCode);
    }
    if (l.length > n) {
      l.length = n;
      report.push(longCode);
    }
  }

  // Changes the project in place. Lists only gain empty entries; only
  // entries beyond the channel count (or the track count) are cut.
  function alignTextChannelLists(project) {
    var report = [];
    if (!isProject(project)) return report;
    var n = textChannelCount(project);
    if (n === 0) return report;
    fitList(ownList(project, 'masterText'), n, emptyMasterText, 'masterTextShort', 'masterTextLong', report);
    list(project.areas).forEach(function (area) {
      if (!isObj(area)) return;
      var tracks = trackCountOf(area);
      // An area with no tracks and no track text keeps its empty track text;
      // its area text is still brought to the channel count, which the build
      // asks of every area.
      if (tracks > 0 || list(area.trackText).length > 0) {
        var trackText = ownList(area, 'trackText');
        fitList(
          trackText,
          n,
          function () {
            return emptyTrackTextLocale(tracks);
          },
          'trackTextShort',
          'trackTextLong',
          report
        );
        trackText.forEach(function (locale, c) {
          if (!isObj(locale)) trackText[c] = locale = { tracks: [] };
          fitList(ownList(locale, 'tracks'), tracks, emptyTrackTextFields, 'trackRowsShort', 'trackRowsLong', report);
        });
      }
      if (Array.isArray(area.areaText) && area.areaText.length > 0) {
        fitList(area.areaText, n, emptyAreaText, 'areaTextShort', 'areaTextLong', report);
      }
    });
    return report;
  }

  function anyTextIn(entry, fields) {
    if (!isObj(entry)) return false;
    for (var i = 0; i < fields.length; i++) {
      var v = entry[fields[i]];
      if (typeof v === 'string' && v !== '') return true;
    }
    return false;
  }

  function masterCarries(project, c) {
    return anyTextIn(list(isObj(project) ? project.masterText : null)[c], MASTER_TEXT_FIELDS);
  }

  function areaCarries(area, c) {
    var a = areaOf(area);
    if (anyTextIn(list(a.areaText)[c], AREA_TEXT_FIELDS)) return true;
    var locale = list(a.trackText)[c];
    return list(isObj(locale) ? locale.tracks : null).some(function (t) {
      return anyTextIn(t, TRACK_TEXT_FIELDS);
    });
  }

  // `carries` holds one boolean per channel: whether it carries text.
  function reconcileChannelOrder(order, n, carries) {
    if (!Array.isArray(order)) return null;
    var flags = list(carries);
    var count = Number.isInteger(n) && n > 0 ? Math.min(n, flags.length) : 0;
    var carrying = [];
    for (var c = 0; c < count; c++) if (flags[c] === true) carrying.push(c);
    var out = [];
    order.forEach(function (c) {
      if (Number.isInteger(c) && out.indexOf(c) < 0 && carrying.indexOf(c) >= 0) out.push(c);
    });
    carrying.forEach(function (c) {
      if (out.indexOf(c) < 0) out.push(c);
    });
    var isDefault =
      out.length === carrying.length &&
      out.every(function (c, i) {
        return c === carrying[i];
      });
    return isDefault ? null : out;
  }

  function carryingFlags(n, carries) {
    var flags = [];
    for (var c = 0; c < n; c++) flags.push(carries(c));
    return flags;
  }

  // Changes the project in place; an order that is absent stays absent.
  function reconcileChannelOrders(project) {
    if (!isProject(project)) return project;
    var n = textChannelCount(project);
    if ('masterChannelOrder' in project) {
      project.masterChannelOrder = reconcileChannelOrder(
        project.masterChannelOrder,
        n,
        carryingFlags(n, function (c) {
          return masterCarries(project, c);
        })
      );
    }
    list(project.areas).forEach(function (area) {
      if (!isObj(area) || !('textChannelOrder' in area)) return;
      area.textChannelOrder = reconcileChannelOrder(
        area.textChannelOrder,
        n,
        carryingFlags(n, function (c) {
          return areaCarries(area, c);
        })
      );
    });
    return project;
  }

  function textChannelsWithNoText(project) {
    var out = [];
    for (var c = 0; c < textChannelCount(project); c++) {
      var used =
        masterCarries(project, c) ||
        areasOf(project).some(function (area) {
          return areaCarries(area, c);
        });
      if (!used) out.push(c);
    }
    return out;
  }

  function asciiLower(s) {
    return s.replace(/[A-Z]/g, function (ch) {
      return ch.toLowerCase();
    });
  }

  function languageChoices(currentCode, codes) {
    var offered = list(codes).filter(function (c) {
      return typeof c === 'string';
    });
    var code = str(currentCode);
    var current = code.length === 2 ? asciiLower(code) : '';
    if (!/^[a-z]{2}$/.test(current)) return { codes: offered, selected: offered.length > 0 ? offered[0] : '' };
    if (offered.indexOf(current) < 0) offered.unshift(current);
    return { codes: offered, selected: current };
  }

  function reviewLanguageRow(project) {
    var channels = isObj(project) ? deepCopy(list(project.textChannels)) : [];
    return { labelKey: channels.length > 1 ? 'review.sumLanguages' : 'review.sumLanguage', channels: channels };
  }

  // Changes the area in place.
  function fillTrackTextDown(area, channel, camelKey, value) {
    if (!isObj(area) || TRACK_TEXT_FIELDS.indexOf(camelKey) < 0 || !Number.isInteger(channel) || channel < 0) return 0;
    var locale = list(area.trackText)[channel];
    var written = 0;
    list(isObj(locale) ? locale.tracks : null).forEach(function (entry) {
      if (!isObj(entry)) return;
      entry[camelKey] = value;
      written++;
    });
    return written;
  }

  var CHANNEL_KEY_PREFIXES = ['language', 'master', 'trackText', 'areaText'];

  function channelOfProblemKey(key) {
    if (typeof key !== 'string') return null;
    var parts = key.split('.', 3);
    if (parts.length < 2 || CHANNEL_KEY_PREFIXES.indexOf(parts[0]) < 0 || !isDigits(parts[1])) return null;
    return Number(parts[1]);
  }

  function phoneticBase(field) {
    var suffix = 'Phonetic';
    return field.length > suffix.length && field.slice(-suffix.length) === suffix ? field.slice(0, -suffix.length) : null;
  }

  // A field name against its label table: the label of its base name and
  // whether it is a known phonetic variant.
  function labelOfField(field, labels) {
    var base = phoneticBase(field);
    var name = base === null ? field : base;
    var label = Object.prototype.hasOwnProperty.call(labels, name) ? labels[name] : null;
    return { label: label, base: name, phon: label !== null && base !== null };
  }

  function place(screen, labelKey, fid, extra) {
    var out = { screen: screen, labelKey: labelKey, fid: fid, advanced: false, phon: false };
    if (extra) Object.keys(extra).forEach(function (k) {
      out[k] = extra[k];
    });
    return out;
  }

  var PLAIN_STEP_3 = {
    albumCatalog: 'meta.catalog',
    discCatalog: 'meta.discCatalog',
    'date.year': 'meta.date',
    'date.month': 'meta.date',
    'date.day': 'meta.date',
    albumGenre: 'meta.genre',
    discGenre: 'meta.genreDisc',
    discWebLink: 'meta.webLink',
    setSize: 'meta.setSize',
    setSequence: 'meta.setSequence',
  };

  function problemAddress(key) {
    if (typeof key !== 'string') return null;
    if (key === 'specVersion') return place(1, 'meta.specVersion', key);
    if (key === 'fileSystem') return place(1, 'disc.fileSystem', key);
    if (key === 'language') return place(3, 'meta.language', 'language.0', { channel: 0 });
    if (key === 'date') return place(3, 'meta.date', 'date.year');
    if (Object.prototype.hasOwnProperty.call(PLAIN_STEP_3, key)) {
      return place(3, PLAIN_STEP_3[key], key, key === 'discWebLink' ? { advanced: true } : null);
    }
    var parts = key.split('.');
    var head = parts[0];
    var n = parts.length;
    if (head === 'firstTrackNumber' && n === 2 && isDigits(parts[1])) {
      return place(2, 'audio.firstTrackNumber', key, { area: Number(parts[1]) });
    }
    if (head === 'language' && n === 2 && isDigits(parts[1])) {
      return place(3, 'meta.language', key, { channel: Number(parts[1]) });
    }
    if (head === 'master' && n >= 3 && isDigits(parts[1])) {
      var mf = labelOfField(parts.slice(2).join('.'), MASTER_LABELS);
      var master = place(3, mf.label, key, {
        channel: Number(parts[1]),
        phon: mf.phon,
        advanced: mf.label === null || mf.phon || mf.base.slice(0, 4) === 'disc',
      });
      if (mf.label === null) master.rawLabel = key;
      return master;
    }
    if (head === 'areaText' && n >= 4 && isDigits(parts[1]) && isDigits(parts[2])) {
      var field = parts.slice(3).join('.');
      return place(3, field === 'copyright' ? 'meta.areaCopyright' : 'meta.areaDescription', key, {
        channel: Number(parts[1]),
        area: Number(parts[2]),
        advanced: true,
      });
    }
    if (head === 'trackText' && n >= 5 && isDigits(parts[1]) && isDigits(parts[2]) && isDigits(parts[3])) {
      var name = parts.slice(4).join('.');
      var tf = labelOfField(name, TRACK_TEXT_LABELS);
      var row = parts[2] + '.' + parts[3];
      var track = place(4, tf.label, key, {
        channel: Number(parts[1]),
        area: Number(parts[2]),
        track: Number(parts[3]),
        phon: tf.phon,
      });
      if (tf.label === null) track.rawLabel = name;
      if (name !== 'title') track.trackExpand = row;
      if (tf.phon) track.phonExpand = 'trkphon.' + row;
      return track;
    }
    if (n === 3 && Object.prototype.hasOwnProperty.call(TRACK_ROW_LABELS, head) && isDigits(parts[1]) && isDigits(parts[2])) {
      return place(4, TRACK_ROW_LABELS[head], key, {
        area: Number(parts[1]),
        track: Number(parts[2]),
        trackExpand: parts[1] + '.' + parts[2],
      });
    }
    return null;
  }

  function substituteCharSetOf(project, key) {
    var prefix = typeof key === 'string' ? key.split('.', 1)[0] : '';
    if (prefix !== 'master' && prefix !== 'trackText' && prefix !== 'areaText') return null;
    var c = channelOfProblemKey(key);
    var channel = c === null || !isObj(project) ? undefined : list(project.textChannels)[c];
    return isObj(channel) && channel.characterSet !== undefined ? channel.characterSet : null;
  }

  function fileSystemOn(project) {
    return !(isObj(project) && project.fileSystem === false);
  }

  // Changes the project in place.
  function setFileSystem(project, on) {
    if (isProject(project)) project.fileSystem = on === true;
    return project;
  }

  function reviewFileSystemRow(project) {
    return { labelKey: 'review.sumFileSystem', valueKey: fileSystemOn(project) ? 'review.fsPresent' : 'review.fsNone' };
  }

  function versionParts(v) {
    return isObj(v) && Number.isInteger(v.major) && Number.isInteger(v.minor) && v.major >= 0 && v.minor >= 0
      ? { major: v.major, minor: v.minor }
      : null;
  }

  // Changes the project in place; never lowers the version.
  function raiseSpecVersion(project, version) {
    var wanted = versionParts(version);
    if (!isProject(project) || wanted === null) return false;
    var current = versionParts(project.specVersion) || { major: 1, minor: 20 };
    var higher = wanted.major > current.major || (wanted.major === current.major && wanted.minor > current.minor);
    if (!higher) return false;
    project.specVersion = wanted;
    return true;
  }

  // ------------------------------------------------ window state resets

  function clearedOnNewProject() {
    return {
      stashedAreas: { stereo: null, multichannel: null },
      tagImportOn: false,
      tagImportStatus: null,
      tagImportFlash: false,
      probes: {},
      fieldProblems: {},
      banner: null,
      bannerKind: null,
      selChannel: 0,
      webLinksCameWith: [],
      listFitKey: null,
      // The file the project was loaded from or last saved to ('' for a new
      // project): the build never writes its image over it.
      projectPath: '',
    };
  }

  function clearedReviewState() {
    return {
      outPath: null,
      outExists: false,
      outFormat: resolveOutputFormat('iso2048'),
      outDir: null,
      outName: null,
      outByHand: false,
      reviewProblems: [],
      reviewSummary: null,
      reviewPlacement: null,
      reviewPlacementFailure: null,
      reviewChannelWarnings: [],
      reviewChange: null,
      reviewChecked: false,
      reviewChecking: false,
      reviewOkTimer: null,
      build: null,
    };
  }

  function clearedProjectTypingState() {
    return { rawPause: {}, rawMarks: {}, tracksAreaTab: 0, firstTrackNumberDraft: {}, genreBlankRows: {} };
  }

  var KEPT_ACROSS_PROJECTS = Object.freeze({
    tagImportBusy: 'an import in flight clears its own flag when it ends; clearing it would not cancel the import',
    langOptions: "the engine's list of languages, read once when the window starts; the same for every project",
    advancedOpen: 'how the person keeps the Advanced block (Metadata step, full view); a view, not a fact about the project',
  });

  function keptAcrossProjects() {
    return copyMap(KEPT_ACROSS_PROJECTS);
  }

  function wizardOnOpen(kind, lastScreen) {
    var reach = kind === 'load' && isNum(lastScreen) && lastScreen >= 1 ? Math.floor(lastScreen) : 1;
    return { screen: 1, maxScreen: reach };
  }

  function maxScreenAfterVisit(maxScreen, n) {
    if (!isNum(maxScreen)) return isNum(n) ? n : 1;
    if (!isNum(n)) return maxScreen;
    return Math.max(maxScreen, n);
  }

  function listShortfall(pairs) {
    var most = 0;
    list(pairs).forEach(function (p) {
      if (!isObj(p) || !isNum(p.full) || !isNum(p.shown)) return;
      most = Math.max(most, Math.ceil(p.full - p.shown));
    });
    return most;
  }

  function probeAnswered(probes, path) {
    var probe = own(probes, path);
    return isObj(probe) && (probe.status === 'probed' || probe.status === 'red');
  }

  function listFitKey(screen, project, probes) {
    if (screen !== 2 && screen !== 4) return null;
    return (
      screen +
      ':' +
      areasOf(project)
        .map(function (area) {
          var a = areaOf(area);
          var files = list(isObj(a.audio) ? a.audio.tracks : null);
          var read = files.filter(function (f) {
            return isObj(f) && probeAnswered(probes, f.dffPath);
          }).length;
          return files.length + '/' + trackCountOf(a) + '/' + read;
        })
        .join(',')
    );
  }

  function titleFieldWidth(textWidths, extra) {
    var widest = null;
    list(textWidths).forEach(function (w) {
      if (isNum(w) && (widest === null || w > widest)) widest = w;
    });
    if (widest === null) return null;
    return Math.ceil(widest + (isNum(extra) && extra > 0 ? extra : 0));
  }

  // --------------------------------------- areas, track lists, positions

  function discTypeFromAreas(areas) {
    var a = list(areas);
    var kinds = a.map(function (area) {
      return areaOf(area).kind;
    });
    if (a.length >= 2 && kinds.indexOf('stereo') >= 0 && kinds.indexOf('multichannel') >= 0) return 'hybrid';
    if (a.length === 1 && kinds[0] === 'multichannel') return 'mch';
    return 'stereo';
  }

  function firstAreaOfKind(areas, kind) {
    var found = list(areas).filter(function (area) {
      return areaOf(area).kind === kind;
    });
    return found.length > 0 ? found[0] : null;
  }

  // Every area object lives in one place: the new areas, or the stash.
  function planAreasForDiscType(areas, stash, type) {
    var order = type === 'stereo' ? ['stereo'] : type === 'mch' ? ['multichannel'] : ['stereo', 'multichannel'];
    var stashed = isObj(stash) ? stash : {};
    var pick = function (kind) {
      var inAreas = firstAreaOfKind(areas, kind);
      if (inAreas !== null) return inAreas;
      return isObj(stashed[kind]) ? stashed[kind] : null;
    };
    var stereo = pick('stereo');
    var mch = pick('multichannel');
    return {
      order: order,
      stereo: stereo,
      mch: mch,
      stash: {
        stereo: order.indexOf('stereo') >= 0 ? null : stereo,
        multichannel: order.indexOf('multichannel') >= 0 ? null : mch,
      },
    };
  }

  function tracksAreaTab(areas, chosen) {
    return Number.isInteger(chosen) && chosen >= 0 && chosen < list(areas).length ? chosen : 0;
  }

  var AREA_TRACK_PROBLEM_HEADS = ['trackWebLink', 'trackGenre', 'isrc'];

  function areaHasTrackProblem(fieldProblems, ai) {
    if (!Number.isInteger(ai) || !isObj(fieldProblems)) return false;
    var area = String(ai);
    return Object.keys(fieldProblems).some(function (key) {
      if (list(fieldProblems[key]).length === 0) return false;
      var parts = key.split('.');
      if (parts[0] === 'trackText') return parts.length >= 3 && isDigits(parts[1]) && parts[2] === area;
      return AREA_TRACK_PROBLEM_HEADS.indexOf(parts[0]) >= 0 && parts.length >= 2 && parts[1] === area;
    });
  }

  function filledMarks(track) {
    return list(isObj(track) ? track.indexes : null).filter(isObj);
  }

  // Changes the project in place: fills, never replaces. An ISRC is never
  // filled (each recording has its own) and neither is a pause (0 is a value).
  function fillEmptyFromOtherArea(project, targetIndex) {
    var areas = areasOf(project);
    if (!Number.isInteger(targetIndex) || !isObj(areas[targetIndex])) return 0;
    var sourceIndex = -1;
    for (var i = 0; i < areas.length && sourceIndex < 0; i++) if (i !== targetIndex && isObj(areas[i])) sourceIndex = i;
    if (sourceIndex < 0) return 0;
    var target = areas[targetIndex];
    var source = areas[sourceIndex];
    var tracks = Math.min(trackCountOf(target), trackCountOf(source));
    var filled = 0;

    var sourceText = list(source.trackText);
    var targetText = list(target.trackText);
    for (var c = 0; c < Math.min(sourceText.length, targetText.length); c++) {
      if (!isObj(sourceText[c]) || !isObj(targetText[c])) continue;
      var from = list(sourceText[c].tracks);
      var to = ownList(targetText[c], 'tracks');
      for (var t = 0; t < tracks; t++) {
        if (!isObj(from[t])) continue;
        while (to.length <= t) to.push(emptyTrackTextFields());
        if (!isObj(to[t])) to[t] = emptyTrackTextFields();
        TRACK_TEXT_FIELDS.forEach(function (f) {
          if (isBlank(to[t][f]) && !isBlank(from[t][f])) {
            to[t][f] = from[t][f];
            filled++;
          }
        });
      }
    }

    var sourceGenres = list(source.isrcGenre);
    for (var g = 0; g < tracks; g++) {
      var sg = sourceGenres[g];
      if (!isObj(sg) || !isObj(sg.genre)) continue;
      var genres = ownList(target, 'isrcGenre');
      while (genres.length <= g) genres.push({ isrc: '', genre: null });
      if (!isObj(genres[g])) genres[g] = { isrc: '', genre: null };
      if (isObj(genres[g].genre)) continue;
      genres[g].genre = deepCopy(sg.genre);
      filled++;
    }

    for (var k = 0; k < tracks; k++) {
      var st = source.tracks[k];
      var tt = target.tracks[k];
      if (!isObj(st) || !isObj(tt)) continue;
      if (isBlank(tt.webLink) && !isBlank(st.webLink)) {
        tt.webLink = st.webLink;
        filled++;
      }
      var marks = filledMarks(st);
      if (filledMarks(tt).length === 0 && marks.length > 0) {
        tt.indexes = marks.map(function (m) {
          return { minutes: m.minutes, seconds: m.seconds, frames: m.frames };
        });
        filled++;
      }
    }
    return filled;
  }

  function clearedTrackText(locales, emptyEntry) {
    var make = typeof emptyEntry === 'function' ? emptyEntry : emptyTrackTextFields;
    return list(locales).map(function (locale) {
      var out = isObj(locale) ? copyMap(locale) : {};
      out.tracks = list(isObj(locale) ? locale.tracks : null).map(function () {
        return make();
      });
      return out;
    });
  }

  function expandedTracksAfterCounts(expandedTracks, countsByArea) {
    return filteredMap(expandedTracks, function (key) {
      if (expandedTracks[key] !== true) return false;
      var parts = key.split('.');
      if (parts.length !== 2 || !isDigits(parts[0]) || !isDigits(parts[1])) return false;
      var count = own(countsByArea, parts[0]);
      return isNum(count) && Number(parts[1]) < count;
    });
  }

  function isPathText(p) {
    return typeof p === 'string' && p !== '';
  }

  // Where each path stood first in a list.
  function firstPlaces(paths) {
    var first = new Map();
    list(paths).forEach(function (p, i) {
      if (isPathText(p) && !first.has(p)) first.set(p, i);
    });
    return first;
  }

  function newTrackPoint() {
    return { start: { minutes: 0, seconds: 0, frames: 0 }, pauseBefore: 0, webLink: null };
  }

  // The place in `prevPaths` each place of `newPaths` takes its entries from
  // (-1: none): the k-th listing of a path takes the k-th it had, so that a
  // list carried onto itself keeps each listing's own entries (a file listed
  // twice may carry two channel maps); a listing beyond those takes the first's.
  function carriedPlaces(prevPaths, newPaths) {
    var before = new Map();
    list(prevPaths).forEach(function (p, i) {
      if (!isPathText(p)) return;
      if (!before.has(p)) before.set(p, []);
      before.get(p).push(i);
    });
    var used = new Map();
    return list(newPaths).map(function (p) {
      if (!isPathText(p) || !before.has(p)) return -1;
      var k = used.has(p) ? used.get(p) : 0;
      used.set(p, k + 1);
      var at = before.get(p);
      return k < at.length ? at[k] : at[0];
    });
  }

  // The per-track lists after the audio list changed. Each listing of a path
  // takes its entries as they are (`carriedPlaces`); a new repeat gets equal
  // but separate entries, so that editing one row never changes another.
  function carryTrackDataByPath(prevPaths, newPaths, area, makeEmptyTrackText) {
    return carryTrackDataFrom(carriedPlaces(prevPaths, newPaths), area, makeEmptyTrackText);
  }

  // The previous row each new row is, where the person named the rows (one
  // removed, one moved): `rows[j]` is the old place of new row j. A path
  // listed twice cannot say which of its rows moved; the rows can. A place
  // that is not a row number gives the row new entries.
  function rowPlaces(rows) {
    return list(rows).map(function (t) {
      return Number.isInteger(t) && t >= 0 ? t : -1;
    });
  }

  // The per-track lists after the person removed or moved rows: each row
  // takes its own entries (title and texts of every language, ISRC, genre,
  // pause, index marks, channel map) wherever it went.
  function carryTrackDataByRows(rows, area, makeEmptyTrackText) {
    return carryTrackDataFrom(rowPlaces(rows), area, makeEmptyTrackText);
  }

  // The per-track lists whose row j takes the entries of old place `from[j]`
  // (-1: new entries); a place taken twice gives the second an equal copy.
  function carryTrackDataFrom(from, area, makeEmptyTrackText) {
    var a = areaOf(area);
    var makeText =
      typeof makeEmptyTrackText === 'function'
        ? makeEmptyTrackText
        : function () {
            return {};
          };
    var carry = function (entries, make) {
      var prev = list(entries);
      var seen = new Set();
      return from.map(function (at) {
        if (at < 0 || at >= prev.length || prev[at] === undefined) return make();
        if (seen.has(at)) return deepCopy(prev[at]);
        seen.add(at);
        return prev[at];
      });
    };
    var trackText = list(a.trackText).map(function (locale) {
      var out = isObj(locale) ? copyMap(locale) : {};
      out.tracks = carry(isObj(locale) ? locale.tracks : null, makeText);
      return out;
    });
    return {
      tracks: carry(a.tracks, newTrackPoint),
      trackText: trackText,
      isrcGenre: carry(a.isrcGenre, function () {
        return { isrc: '', genre: null };
      }),
    };
  }

  var POSITION_STATE_MAPS = Object.freeze([
    'fieldProblems',
    'rawPause',
    'rawMarks',
    'expandedTracks',
    'genreBlankRows',
    'firstTrackNumberDraft',
  ]);
  var POSITION_KEY_PREFIXES = Object.freeze([
    'trackText',
    'isrc',
    'trackGenre',
    'trackWebLink',
    'pause',
    'trkphon',
    'indexMark',
    'firstTrackNumber',
    'areaText',
  ]);
  var TRACK_ROW_HEADS = ['isrc', 'trackGenre', 'trackWebLink', 'pause', 'trkphon'];

  function allDigits(parts, from, to) {
    for (var i = from; i < to; i++) if (!isDigits(parts[i])) return false;
    return true;
  }

  // The place a key names: its parts, and which parts hold the area and the
  // track; null for a key of no place.
  function positionOf(key) {
    if (typeof key !== 'string') return null;
    var p = key.split('.');
    var n = p.length;
    var head = p[0];
    if (head === 'trackText' && n >= 5 && allDigits(p, 1, 4) && p.slice(4).join('.') !== '') {
      return { parts: p, area: 2, track: 3 };
    }
    if (n === 3 && TRACK_ROW_HEADS.indexOf(head) >= 0 && allDigits(p, 1, 3)) return { parts: p, area: 1, track: 2 };
    if (n === 4 && head === 'indexMark' && allDigits(p, 1, 4)) return { parts: p, area: 1, track: 2 };
    if (n === 2 && allDigits(p, 0, 2)) return { parts: p, area: 0, track: 1 };
    if (n === 2 && head === 'firstTrackNumber' && isDigits(p[1])) return { parts: p, area: 1, track: -1 };
    if (n === 1 && isDigits(head)) return { parts: p, area: 0, track: -1 };
    if (head === 'areaText' && n >= 4 && allDigits(p, 1, 3) && p.slice(3).join('.') !== '') {
      return { parts: p, area: 2, track: -1 };
    }
    return null;
  }

  function positionKeyKind(key) {
    var pos = positionOf(key);
    if (pos === null) return null;
    return pos.track >= 0 ? 'track' : 'area';
  }

  function carryWindowKeys(map, moveArea, moveTracks) {
    var out = {};
    if (!isObj(map) || Array.isArray(map)) return out;
    var areaTo =
      typeof moveArea === 'function'
        ? moveArea
        : function (a) {
            return a;
          };
    var tracksTo =
      typeof moveTracks === 'function'
        ? moveTracks
        : function (a, t) {
            return [t];
          };
    Object.keys(map).forEach(function (key) {
      var pos = positionOf(key);
      if (pos === null) {
        put(out, key, map[key]);
        return;
      }
      var a = Number(pos.parts[pos.area]);
      var newArea = areaTo(a);
      if (!Number.isInteger(newArea) || newArea < 0) return;
      var parts = pos.parts.slice();
      parts[pos.area] = String(newArea);
      if (pos.track < 0) {
        put(out, parts.join('.'), map[key]);
        return;
      }
      list(tracksTo(a, Number(pos.parts[pos.track]))).forEach(function (t) {
        if (!Number.isInteger(t) || t < 0) return;
        parts[pos.track] = String(t);
        put(out, parts.join('.'), map[key]);
      });
    });
    return out;
  }

  // The places of each key of `keyOf` in `items` (items with no key skipped).
  function placesBy(items, keyOf) {
    var places = new Map();
    list(items).forEach(function (item, j) {
      var key = keyOf(item);
      if (key === null) return;
      if (!places.has(key)) places.set(key, []);
      places.get(key).push(j);
    });
    return places;
  }

  // `map` with the rows of area `ai` moved: `rowTo(t)` gives the new places
  // of old row t (none: its keys are dropped); other areas' rows stay.
  function carryAreaRowKeys(map, ai, rowTo) {
    return carryWindowKeys(map, null, function (a, t) {
      return a === ai ? rowTo(t) : [t];
    });
  }

  function carryWindowKeysForFiles(map, ai, prevPaths, newPaths) {
    var prev = list(prevPaths);
    var first = firstPlaces(prev);
    var places = placesBy(newPaths, function (p) {
      return isPathText(p) ? p : null;
    });
    return carryAreaRowKeys(map, ai, function (t) {
      var p = prev[t];
      if (!isPathText(p) || first.get(p) !== t) return [];
      return places.has(p) ? places.get(p) : [];
    });
  }

  // Old row -> its new places, of `rows` (`rows[j]` the old place of new row j).
  function rowDestinations(rows) {
    return placesBy(rowPlaces(rows), function (t) {
      return t >= 0 ? t : null;
    });
  }

  // The person removed or moved rows of area `ai` (`rows[j]` the old place of
  // new row j): each row's keys go where the row went, whatever its file;
  // a removed row's keys leave with it.
  function carryWindowKeysForRows(map, ai, rows) {
    var places = rowDestinations(rows);
    return carryAreaRowKeys(map, ai, function (t) {
      return places.has(t) ? places.get(t) : [];
    });
  }

  // The channel editor's record of the maps an opened project plays each file
  // by (`loaded`: path -> {count, tracks: [{track, ...}], ...}) after the
  // person removed or moved rows of the multichannel area: each track's entry
  // follows its row, in row order; a removed row's entry leaves, and so does
  // a file's record once it names no track and not the area's map.
  function carryLoadedMapsByRows(loaded, rows) {
    var out = {};
    if (!isObj(loaded)) return out;
    var places = rowDestinations(rows);
    Object.keys(loaded).forEach(function (path) {
      var was = loaded[path];
      if (!isObj(was)) return;
      var tracks = [];
      list(was.tracks).forEach(function (entry) {
        if (!isObj(entry) || !places.has(entry.track)) return;
        places.get(entry.track).forEach(function (j) {
          var moved = copyMap(entry);
          moved.track = j;
          tracks.push(moved);
        });
      });
      tracks.sort(function (x, y) {
        return x.track - y.track;
      });
      if (!tracks.length && was.areaMap !== true) return;
      var record = copyMap(was);
      record.tracks = tracks;
      put(out, path, record);
    });
    return out;
  }

  function carryWindowKeysForAreas(map, prevAreas, newAreas) {
    var before = list(prevAreas);
    var after = list(newAreas);
    return carryWindowKeys(
      map,
      function (a) {
        return a < before.length ? after.indexOf(before[a]) : -1;
      },
      null
    );
  }

  // ------------------------------------- output, settings, help, results

  var OUTPUT_FORMATS = Object.freeze([
    Object.freeze({ id: 'iso2048', offered: true }),
    Object.freeze({ id: 'dat2064', offered: false }),
  ]);
  var HELP_SECTIONS = Object.freeze(['about', 'disc', 'audio', 'metadata', 'tracks', 'review', 'settings']);

  function knownOutputFormats() {
    return OUTPUT_FORMATS.map(function (f) {
      return f.id;
    });
  }

  function offeredOutputFormats() {
    return OUTPUT_FORMATS.filter(function (f) {
      return f.offered;
    }).map(function (f) {
      return f.id;
    });
  }

  function resolveOutputFormat(current) {
    var offered = offeredOutputFormats();
    if (offered.indexOf(current) >= 0) return current;
    return offered.length > 0 ? offered[0] : null;
  }

  function outputFormatInForce(outFormat, offered) {
    var ids = list(offered)
      .map(function (f) {
        return isObj(f) ? f.id : f;
      })
      .filter(function (id) {
        return typeof id === 'string';
      });
    if (ids.length === 0) ids = ['iso2048'];
    return ids.indexOf(outFormat) >= 0 ? outFormat : ids[0];
  }

  function maskNames(outFormat) {
    return outFormat === 'dat2064' ? 'folder' : 'imageFile';
  }

  function initialOutputDir(settings) {
    var dir = isObj(settings) ? str(settings.outputDir).trim() : '';
    return dir === '' ? null : dir;
  }

  // The folder's own separator. A folder that begins with "/" is a POSIX
  // path: there "\" is an ordinary file-name character, and joining with it
  // would name a file beside the chosen folder.
  function outputPathFor(out) {
    if (!isObj(out)) return null;
    if (out.outByHand === true) return isPathText(out.outPath) ? out.outPath : null;
    var dir = out.outDir;
    var name = out.outName;
    if (!isPathText(dir) || !isPathText(name)) return null;
    var last = dir.charAt(dir.length - 1);
    if (dir.charAt(0) === '/') return last === '/' ? dir + name : dir + '/' + name;
    var sep = dir.indexOf('\\') >= 0 || /^[A-Za-z]:/.test(dir) ? '\\' : '/';
    return last === '\\' || last === '/' ? dir + name : dir + sep + name;
  }

  // The folder a path lies in, in the path's own form (as outputPathFor joins
  // them, "/" paths are POSIX): without the separators that end it, a root
  // ("/", "C:\\") kept whole; null for a bare name.
  function folderOfPath(path) {
    if (!isPathText(path)) return null;
    var posix = path.charAt(0) === '/';
    var seps = posix ? '/' : '/\\';
    var cut = posix ? path.lastIndexOf('/') : Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    if (cut < 0) return null;
    var head = path.slice(0, cut + 1);
    var root = !posix && /^[A-Za-z]:[\\/]/.test(head) ? 3 : 1;
    while (head.length > root && seps.indexOf(head.charAt(head.length - 1)) >= 0) head = head.slice(0, -1);
    return head;
  }

  function outputMissingKey(mode) {
    return mode === 'full' ? 'review.noOutputDirExpert' : 'review.noOutputDirWizard';
  }

  function languageCodes(languages) {
    return list(languages)
      .map(function (l) {
        return isObj(l) ? l.code : l;
      })
      .filter(function (c) {
        return typeof c === 'string';
      });
  }

  function settingsForSave(settings, languages) {
    var s = isObj(settings) ? settings : {};
    var codes = languageCodes(languages);
    var lang = s.language;
    var langOk = typeof lang === 'string' && lang !== '' && (codes.length === 0 || codes.indexOf(lang) >= 0);
    return {
      language: langOk ? lang : 'en',
      outputDir: str(s.outputDir).trim(),
      imageMask: MaskLogic.forSave(s.imageMask),
      checkUpdates: s.checkUpdates !== false,
      replaceUnsupportedChars: s.replaceUnsupportedChars !== false,
    };
  }

  function shouldOfferUpdate(settings, newVersion) {
    return typeof newVersion === 'string' && newVersion !== '' && !(isObj(settings) && settings.checkUpdates === false);
  }

  function helpSectionForWindow(name) {
    return name === 'settings' ? 'settings' : null;
  }

  function helpSectionFor(mode, screen) {
    if (mode === 'wizard' && Number.isInteger(screen) && screen >= 1 && screen <= 5) return HELP_SECTIONS[screen];
    return 'about';
  }

  function helpSectionToShow(helpSection, mode, screen) {
    return HELP_SECTIONS.indexOf(helpSection) >= 0 ? helpSection : helpSectionFor(mode, screen);
  }

  function helpSectionAfterClose() {
    return null;
  }

  function buildSizeRows(report) {
    if (!isObj(report) || !Array.isArray(report.lines)) return [];
    var rows = report.lines
      .filter(function (line) {
        return typeof line === 'string' && line !== '';
      })
      .map(function (line) {
        return { text: line, warn: false };
      });
    if (typeof report.tooBig === 'string' && report.tooBig !== '') rows.push({ text: report.tooBig, warn: true });
    return rows;
  }

  function sizeReportWanted(build, outFormat) {
    return (
      isObj(build) &&
      build.running !== true &&
      build.ok === true &&
      outFormat !== 'dat2064' &&
      isNum(build.sizeBytes) &&
      build.sizeBytes > 0
    );
  }

  function buildDurationClock(ms) {
    if (!isNum(ms) || ms < 0) return null;
    var total = Math.floor(ms / 1000);
    var hours = Math.floor(total / 3600);
    var minutes = Math.floor((total % 3600) / 60);
    var seconds = total % 60;
    if (hours > 0) return hours + ':' + twoDigits(minutes) + ':' + twoDigits(seconds);
    return minutes + ':' + twoDigits(seconds);
  }

  // ------------------------------------ failures, locks, the review check

  var CLIENT_FIELD_PROBLEM_PREFIXES = Object.freeze(['date.', 'isrc.', 'pause.', 'firstTrackNumber.']);
  var SUMMARY_FLAG_ROOTS = Object.freeze({
    pauses: Object.freeze(['pause']),
    set: Object.freeze(['setSize', 'setSequence', 'firstTrackNumber']),
    date: Object.freeze(['date']),
  });
  var OFF_WHILE_BUILDING = Object.freeze(['rail', 'nav-back', 'nav-next', 'btn-new', 'btn-load', 'btn-mode']);
  var ADD_AUDIO_FAILURE_KEYS = Object.freeze(['err.pickFiles', 'err.pickFolder']);

  function saidIn(said, lang) {
    if (said === null || said === undefined) return '';
    if (typeof said === 'string') return said;
    if (isObj(said)) {
      var inLang = typeof lang === 'string' ? own(said, lang) : undefined;
      if (typeof inLang === 'string') return inLang;
      if (typeof said.en === 'string') return said.en;
      return typeof said.message === 'string' ? said.message : '';
    }
    return asText(said);
  }

  // A fault of the page's own code. A string never is one: the back end's
  // refusals are strings and may hold any word or path.
  function isWindowFault(e) {
    return isObj(e) && typeof e.stack === 'string' && typeof e.message === 'string';
  }

  // V8 writes "at NAME (ADDRESS:LINE:COLUMN)", "at async NAME (...)" or
  // "at ADDRESS:LINE:COLUMN"; the WebKit engine of the Linux window writes
  // "NAME@ADDRESS:LINE:COLUMN" ("global code" for the top level).
  var V8_FRAME_NAMED = /^at (?:async )?(\S+) \((.+):(\d+):\d+\)$/;
  var V8_FRAME_BARE = /^at (\S+):(\d+):\d+$/;
  var WEBKIT_FRAME = /^([^@\s()]*(?: code)?)@(\S+):(\d+):\d+$/;
  var WEBKIT_TOP_LEVEL = ['', 'global code', 'module code', 'eval code'];

  function fileOfAddress(address) {
    var cut = Math.max(address.lastIndexOf('/'), address.lastIndexOf('\\'));
    return address.slice(cut + 1);
  }

  function framePlace(file, line, name) {
    return fileOfAddress(file) + ':' + line + (name ? ', ' + name : '');
  }

  function windowFaultPlace(stack) {
    if (typeof stack !== 'string') return '';
    var lines = stack.split(/\r\n|\r|\n/);
    var webkit = '';
    for (var i = 0; i < lines.length; i++) {
      var line = lines[i].trim();
      var m = V8_FRAME_NAMED.exec(line);
      if (m !== null) return framePlace(m[2], m[3], m[1]);
      m = V8_FRAME_BARE.exec(line);
      if (m !== null) return framePlace(m[1], m[2], '');
      m = webkit === '' ? WEBKIT_FRAME.exec(line) : null;
      if (m !== null) {
        webkit = framePlace(m[2], m[3], WEBKIT_TOP_LEVEL.indexOf(m[1]) >= 0 ? '' : m[1]);
      }
    }
    return webkit;
  }

  function trimEndOf(text, chars) {
    var end = text.length;
    while (end > 0 && chars.indexOf(text.charAt(end - 1)) >= 0) end--;
    return text.slice(0, end);
  }

  // Each line break with the blanks around it becomes one blank.
  function oneLine(text) {
    if (text.indexOf('\n') < 0 && text.indexOf('\r') < 0) return text;
    var pieces = text.split(/\r\n|\r|\n/);
    if (pieces.length === 1) return text;
    return pieces
      .map(function (piece, i) {
        var p = i > 0 ? piece.replace(/^[ \t]+/, '') : piece;
        return i < pieces.length - 1 ? trimEndOf(p, ' \t') : p;
      })
      .join(' ');
  }

  function errorText(e) {
    if (isObj(e) && 'message' in e) return asText(e.message);
    return asText(e);
  }

  function windowFaultLine(version, title, e) {
    var parts = [typeof version === 'string' && version !== '' ? 'velnomar ' + version : 'velnomar'];
    parts.push(trimEndOf(asText(title), ' \t:'));
    parts.push(oneLine(errorText(e)));
    var at = isObj(e) ? windowFaultPlace(e.stack) : '';
    if (at !== '') parts.push(at);
    return parts.join(' | ');
  }

  function failureView(e, lang, version, title) {
    if (isWindowFault(e)) return { fault: true, mail: windowFaultLine(version, title, e) };
    return { fault: false, said: saidIn(e, lang) };
  }

  function backendFailureView(e, lang, version, action) {
    var view = failureView(e, lang, version, action);
    view.prefixed = !view.fault;
    return view;
  }

  function addAudioFailure(step, cause) {
    var text = errorText(cause);
    if (step === 'pickFiles') return { key: 'err.pickFiles', cause: text };
    if (step === 'pickFolder') return { key: 'err.pickFolder', cause: text };
    return { text: capitalized(text) };
  }

  function offWhileBuilding(control, building) {
    return building === true && OFF_WHILE_BUILDING.indexOf(control) >= 0;
  }

  function coveredParts(parts) {
    var p = list(parts);
    var top = -1;
    p.forEach(function (part, i) {
      if (isObj(part) && part.cover === 'dialog') top = i;
    });
    if (top < 0) return [];
    var out = [];
    p.forEach(function (part, i) {
      if (i !== top && !(isObj(part) && part.key === 'help-panel')) out.push(i);
    });
    return out;
  }

  function forwardMove(checkOk, problemCount) {
    if (checkOk !== true) return 'checkFailed';
    return isNum(problemCount) && problemCount > 0 ? 'fixFields' : 'go';
  }

  function buildReady(o) {
    var r = isObj(o) ? o : {};
    return (
      r.checked === true &&
      r.checking !== true &&
      r.problems === 0 &&
      r.windowProblems === 0 &&
      isPathText(r.outPath) &&
      r.running !== true
    );
  }

  function recheckOff(o) {
    return isObj(o) && (o.checking === true || o.running === true);
  }

  function clearedOnFailedReviewCheck() {
    return { reviewChecked: false };
  }

  function nextReviewCheckSeq(st) {
    var seq = isObj(st) ? st.reviewCheckSeq : undefined;
    return (isNum(seq) ? seq : 0) + 1;
  }

  function checkAnswerCounts(seq, latest) {
    return isNum(seq) && seq === latest;
  }

  function fieldProblemFieldExists(key, project) {
    if (!isObj(project)) return true;
    var at = problemAddress(key);
    if (at === null || at.area === undefined) return true;
    var area = areasOf(project)[at.area];
    if (!isObj(area)) return false;
    return at.track === undefined || at.track < trackCountOf(area);
  }

  function isClientProblemKey(key) {
    return CLIENT_FIELD_PROBLEM_PREFIXES.some(function (prefix) {
      return key.slice(0, prefix.length) === prefix;
    });
  }

  // Changes and returns `rebuilt`.
  function keepClientFieldProblems(previous, rebuilt, project) {
    var out = isObj(rebuilt) && !Array.isArray(rebuilt) ? rebuilt : {};
    if (!isObj(previous)) return out;
    Object.keys(previous).forEach(function (key) {
      if (!isClientProblemKey(key)) return;
      if (project !== undefined && project !== null && !fieldProblemFieldExists(key, project)) return;
      put(out, key, previous[key]);
    });
    return out;
  }

  function routesOf(engineProblems) {
    return list(engineProblems)
      .map(function (p) {
        return isObj(p) ? p.route : null;
      })
      .filter(function (r) {
        return typeof r === 'string' && r !== '';
      });
  }

  function coveredBy(key, route) {
    return key === route || key.slice(0, route.length + 1) === route + '.';
  }

  function pageRefusalKeys(fieldProblems, project) {
    if (!isObj(fieldProblems)) return [];
    return Object.keys(fieldProblems).filter(function (key) {
      return list(fieldProblems[key]).length > 0 && fieldProblemFieldExists(key, project);
    });
  }

  function windowOnlyProblemKeys(fieldProblems, engineProblems, project) {
    var routes = routesOf(engineProblems);
    return pageRefusalKeys(fieldProblems, project).filter(function (key) {
      return !routes.some(function (route) {
        return coveredBy(key, route);
      });
    });
  }

  function reviewSummaryFlags(fieldProblems, engineProblems, project) {
    var addresses = pageRefusalKeys(fieldProblems, project).concat(routesOf(engineProblems));
    var flags = {};
    Object.keys(SUMMARY_FLAG_ROOTS).forEach(function (group) {
      flags[group] = addresses.some(function (address) {
        return SUMMARY_FLAG_ROOTS[group].some(function (root) {
          return coveredBy(address, root);
        });
      });
    });
    return flags;
  }

  return {
    // multichannel layouts
    LAYOUT_ROLES: LAYOUT_ROLES,
    LAYOUT_CONFIG: LAYOUT_CONFIG,
    layoutsForCount: layoutsForCount,
    positionOfRole: positionOfRole,
    rolesFromMap: rolesFromMap,
    layoutFromRoles: layoutFromRoles,
    mutedRolesOf: mutedRolesOf,
    silenceFillRoles: silenceFillRoles,
    layoutForRolesAtCount: layoutForRolesAtCount,
    channelMapAtCount: channelMapAtCount,
    illegalSetReason: illegalSetReason,
    illegalSetKey: illegalSetKey,
    placementFault: placementFault,
    placementFaultAt: placementFaultAt,
    placementFaultKey: placementFaultKey,
    silentOnFreeRoles: silentOnFreeRoles,
    layoutLineKeys: layoutLineKeys,
    reviewLayoutKey: reviewLayoutKey,
    chipRolesOfLayout: chipRolesOfLayout,
    rolesForFileCount: rolesForFileCount,
    soundingChannels: soundingChannels,
    channelsFitLayout: channelsFitLayout,
    countOfAnswer: countOfAnswer,
    areaChannelWrite: areaChannelWrite,
    layoutOfConfig: layoutOfConfig,
    placedLayoutAtCount: placedLayoutAtCount,
    heldBySomeLayout: heldBySomeLayout,
    countLabelKey: countLabelKey,
    silenceOnDisc: silenceOnDisc,
    // channel editor
    CHANNEL_HEADING_KEYS: CHANNEL_HEADING_KEYS,
    CHANNEL_EDITOR_KEYS: CHANNEL_EDITOR_KEYS,
    clearedChannelState: clearedChannelState,
    channelStateWithoutPaths: channelStateWithoutPaths,
    channelPathsOf: channelPathsOf,
    channelPathOfTrack: channelPathOfTrack,
    channelFileIsMaster: channelFileIsMaster,
    tracksOfChannelPath: tracksOfChannelPath,
    channelPathsToMeasure: channelPathsToMeasure,
    rolesAfterMeasurement: rolesAfterMeasurement,
    rolesOfferedFor: rolesOfferedFor,
    assignRole: assignRole,
    rolesMovedBetween: rolesMovedBetween,
    fileNamedAnyRole: fileNamedAnyRole,
    lfeFoundAt: lfeFoundAt,
    lowChannels: lowChannels,
    trackSignature: trackSignature,
    applyAnswerToSameSignature: applyAnswerToSameSignature,
    signatureConflicts: signatureConflicts,
    channelHeadingKey: channelHeadingKey,
    headingIsQuestion: headingIsQuestion,
    fileTableOpen: fileTableOpen,
    channelLevel: channelLevel,
    channelBlockState: channelBlockState,
    reviewShouldMentionChannels: reviewShouldMentionChannels,
    reviewChannelNoteKey: reviewChannelNoteKey,
    reviewAllClearKeyOf: reviewAllClearKeyOf,
    REVIEW_CHANNEL_NOTE_KEYS: Object.freeze(REVIEW_CHANNEL_NOTE_KEYS.slice()),
    markedUnavailable: markedUnavailable,
    markedSoundQuestion: markedSoundQuestion,
    rowsUnderMarkedChoice: rowsUnderMarkedChoice,
    markedChoiceOfPath: markedChoiceOfPath,
    wholeTrackSummaryKeys: wholeTrackSummaryKeys,
    silenceOffer: silenceOffer,
    silenceOfferFor: silenceOfferFor,
    silenceOfferSuffixKey: silenceOfferSuffixKey,
    // stereo channels, file fit and track notes
    AUDIO_FLAG_KEYS: AUDIO_FLAG_KEYS,
    probeFitsArea: probeFitsArea,
    audioFlagKey: audioFlagKey,
    stereoChoiceOf: stereoChoiceOf,
    stereoChannelsFor: stereoChannelsFor,
    oneChannelSounds: oneChannelSounds,
    stereoControlsFor: stereoControlsFor,
    masterStereoControlsFor: masterStereoControlsFor,
    masterTrackSoundKey: masterTrackSoundKey,
    masterPathOfSoundKey: masterPathOfSoundKey,
    masterTracksToMeasure: masterTracksToMeasure,
    stereoPathsToMeasure: stereoPathsToMeasure,
    tracksThatDiffer: tracksThatDiffer,
    mchTrackChannels: mchTrackChannels,
    mchTrackSignature: mchTrackSignature,
    stereoTrackSignature: stereoTrackSignature,
    areaPlayFrames: areaPlayFrames,
    // field rules
    YEAR_MIN: YEAR_MIN,
    YEAR_MAX: YEAR_MAX,
    WEBLINK_MAX_BYTES: WEBLINK_MAX_BYTES,
    WEBLINK_MAX_INPUT_CHARS: WEBLINK_MAX_INPUT_CHARS,
    ISRC_LENGTH: IsrcLogic.ISRC_LENGTH,
    COMPRESSION_LEVELS: COMPRESSION_LEVELS,
    MAX_GENRES: MAX_GENRES,
    isLeapYear: isLeapYear,
    daysInMonth: daysInMonth,
    dateFieldFault: dateFieldFault,
    dateBoxFault: dateBoxFault,
    dateAsymmetry: dateAsymmetry,
    utf8Length: utf8Length,
    webLinkEncodedLength: webLinkEncodedLength,
    webLinkFault: webLinkFault,
    looksLikeUrl: looksLikeUrl,
    webLinksOf: webLinksOf,
    webLinksAfterImport: webLinksAfterImport,
    isrcFault: isrcFault,
    catalogsAfterAlbumEdit: catalogsAfterAlbumEdit,
    compressionChoiceApplies: compressionChoiceApplies,
    compressionOf: compressionOf,
    genreSlotsToShow: genreSlotsToShow,
    genreSlotsOnScreen: genreSlotsOnScreen,
    genreBlankRowsToKeep: genreBlankRowsToKeep,
    canAddGenre: canAddGenre,
    canRemoveGenre: canRemoveGenre,
    genresForProject: genresForProject,
    applyAlbumGenres: applyAlbumGenres,
    // track numbering, pauses and index marks
    MAX_FIRST_TRACK_NUMBER: MAX_FIRST_TRACK_NUMBER,
    MAX_DISPLAY_TRACK_NUMBER: MAX_DISPLAY_TRACK_NUMBER,
    FRAMES_PER_SECOND: FRAMES_PER_SECOND,
    MAX_INDEX_MARKS_PER_TRACK: MAX_INDEX_MARKS_PER_TRACK,
    firstTrackNumberEditable: firstTrackNumberEditable,
    firstDiscNumberingConflict: firstDiscNumberingConflict,
    discNumberingConflictAreas: discNumberingConflictAreas,
    firstTrackNumberFieldOpen: firstTrackNumberFieldOpen,
    firstTrackNumberDraftsOfOpenFields: firstTrackNumberDraftsOfOpenFields,
    firstTrackNumberOf: firstTrackNumberOf,
    firstTrackNumberShown: firstTrackNumberShown,
    displayTrackNumber: displayTrackNumber,
    firstTrackNumberFault: firstTrackNumberFault,
    lastDisplayTrackNumber: lastDisplayTrackNumber,
    firstTrackNumberDraftsAfterDiscChange: firstTrackNumberDraftsAfterDiscChange,
    firstTrackOffsetsKeptOnDiscChange: firstTrackOffsetsKeptOnDiscChange,
    firstTrackNumbersSetByPerson: firstTrackNumbersSetByPerson,
    firstTrackNumberDraftsAfterTagImport: firstTrackNumberDraftsAfterTagImport,
    pauseFault: pauseFault,
    parsePauseFrames: parsePauseFrames,
    splitPause: splitPause,
    wholePause: wholePause,
    pauseCapacity: pauseCapacity,
    pauseOnProbe: pauseOnProbe,
    parseIndexMarks: parseIndexMarks,
    formatIndexMarks: formatIndexMarks,
    indexMarkEcho: indexMarkEcho,
    firstIndexOutOfOrder: firstIndexOutOfOrder,
    projectForEngine: projectForEngine,
    tracksWithUnfilledIndexRow: tracksWithUnfilledIndexRow,
    // disc languages, problem addresses and project-wide switches
    MAX_TEXT_CHANNELS: MAX_TEXT_CHANNELS,
    FILE_SYSTEM_IN_A_NEW_PROJECT: FILE_SYSTEM_IN_A_NEW_PROJECT,
    canAddTextChannel: canAddTextChannel,
    canRemoveTextChannel: canRemoveTextChannel,
    textChannelCount: textChannelCount,
    addTextChannel: addTextChannel,
    removeTextChannel: removeTextChannel,
    alignTextChannelLists: alignTextChannelLists,
    reconcileChannelOrder: reconcileChannelOrder,
    reconcileChannelOrders: reconcileChannelOrders,
    textChannelsWithNoText: textChannelsWithNoText,
    languageChoices: languageChoices,
    reviewLanguageRow: reviewLanguageRow,
    emptyTrackTextFields: emptyTrackTextFields,
    fillTrackTextDown: fillTrackTextDown,
    channelOfProblemKey: channelOfProblemKey,
    problemAddress: problemAddress,
    substituteCharSetOf: substituteCharSetOf,
    fileSystemOn: fileSystemOn,
    setFileSystem: setFileSystem,
    reviewFileSystemRow: reviewFileSystemRow,
    raiseSpecVersion: raiseSpecVersion,
    // window state
    KEPT_ACROSS_PROJECTS: KEPT_ACROSS_PROJECTS,
    clearedOnNewProject: clearedOnNewProject,
    clearedReviewState: clearedReviewState,
    clearedProjectTypingState: clearedProjectTypingState,
    keptAcrossProjects: keptAcrossProjects,
    wizardOnOpen: wizardOnOpen,
    maxScreenAfterVisit: maxScreenAfterVisit,
    listShortfall: listShortfall,
    listFitKey: listFitKey,
    titleFieldWidth: titleFieldWidth,
    // areas, track lists and position memory
    POSITION_STATE_MAPS: POSITION_STATE_MAPS,
    POSITION_KEY_PREFIXES: POSITION_KEY_PREFIXES,
    discTypeFromAreas: discTypeFromAreas,
    planAreasForDiscType: planAreasForDiscType,
    tracksAreaTab: tracksAreaTab,
    areaHasTrackProblem: areaHasTrackProblem,
    fillEmptyFromOtherArea: fillEmptyFromOtherArea,
    clearedTrackText: clearedTrackText,
    expandedTracksAfterCounts: expandedTracksAfterCounts,
    carryTrackDataByPath: carryTrackDataByPath,
    carryTrackDataByRows: carryTrackDataByRows,
    positionKeyKind: positionKeyKind,
    carryWindowKeys: carryWindowKeys,
    carryWindowKeysForFiles: carryWindowKeysForFiles,
    carryWindowKeysForRows: carryWindowKeysForRows,
    carryLoadedMapsByRows: carryLoadedMapsByRows,
    carryWindowKeysForAreas: carryWindowKeysForAreas,
    // output, settings, help and build results
    OUTPUT_FORMATS: OUTPUT_FORMATS,
    HELP_SECTIONS: HELP_SECTIONS,
    knownOutputFormats: knownOutputFormats,
    offeredOutputFormats: offeredOutputFormats,
    resolveOutputFormat: resolveOutputFormat,
    outputFormatInForce: outputFormatInForce,
    maskNames: maskNames,
    initialOutputDir: initialOutputDir,
    outputPathFor: outputPathFor,
    folderOfPath: folderOfPath,
    outputMissingKey: outputMissingKey,
    settingsForSave: settingsForSave,
    shouldOfferUpdate: shouldOfferUpdate,
    helpSectionForWindow: helpSectionForWindow,
    helpSectionFor: helpSectionFor,
    helpSectionToShow: helpSectionToShow,
    helpSectionAfterClose: helpSectionAfterClose,
    buildSizeRows: buildSizeRows,
    sizeReportWanted: sizeReportWanted,
    buildDurationClock: buildDurationClock,
    // failures, locks and the review check
    CLIENT_FIELD_PROBLEM_PREFIXES: CLIENT_FIELD_PROBLEM_PREFIXES,
    SUMMARY_FLAG_ROOTS: SUMMARY_FLAG_ROOTS,
    OFF_WHILE_BUILDING: OFF_WHILE_BUILDING,
    ADD_AUDIO_FAILURE_KEYS: ADD_AUDIO_FAILURE_KEYS,
    saidIn: saidIn,
    isWindowFault: isWindowFault,
    windowFaultPlace: windowFaultPlace,
    windowFaultLine: windowFaultLine,
    failureView: failureView,
    backendFailureView: backendFailureView,
    addAudioFailure: addAudioFailure,
    offWhileBuilding: offWhileBuilding,
    coveredParts: coveredParts,
    forwardMove: forwardMove,
    buildReady: buildReady,
    recheckOff: recheckOff,
    clearedOnFailedReviewCheck: clearedOnFailedReviewCheck,
    nextReviewCheckSeq: nextReviewCheckSeq,
    checkAnswerCounts: checkAnswerCounts,
    keepClientFieldProblems: keepClientFieldProblems,
    fieldProblemFieldExists: fieldProblemFieldExists,
    windowOnlyProblemKeys: windowOnlyProblemKeys,
    reviewSummaryFlags: reviewSummaryFlags,
  };
})(WebLinkLogic, IsrcLogic, MaskLogic);
