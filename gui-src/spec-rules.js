// The page's rule module. Every operation is pure: it reads only its
// arguments, returns new values instead of changing them (unless it says it
// changes a project in place), never throws on odd input, and answers with
// stable codes and catalogue keys, never with sentences. The back end checks
// everything again when it builds; these rules say the same thing live, while
// the person edits.
//
// Maps keyed by a file path are plain objects read through their own keys
// only, so a path such as "constructor" or "a#b.dff" is data like any other.
var VelnomarSpecRules = (function (WebLinkLogic, IsrcLogic) {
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

  // Sets an own entry even for keys such as "__proto__".
  function put(map, key, value) {
    Object.defineProperty(map, key, { value: value, writable: true, enumerable: true, configurable: true });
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

  function countFromRoles(rolesByPath, paths) {
    var six = list(paths).some(function (p) {
      var roles = knownRoles(rolesByPath, p);
      return roles !== null && roles.indexOf('LFE') >= 0;
    });
    return six ? 6 : 5;
  }

  // What the channel editor may write into an area. What is unknown (a file
  // not measured, or whose measurement failed) is left as the project holds
  // it: the count, the tracks' maps, and the area's own mute flags and map.
  function areaChannelWrite(input) {
    var inp = isObj(input) ? input : {};
    var paths = list(inp.paths);
    var rolesByPath = inp.rolesByPath;
    var known = paths.filter(function (p) {
      return knownRoles(rolesByPath, p) !== null;
    });
    var count = inp.projectCount;
    var source = 'project';
    if (known.length > 0) {
      if (countFromRoles(rolesByPath, known) === 6) {
        count = 6;
        source = 'files';
      } else if (known.length === paths.length) {
        count = 5;
        source = 'files';
      }
    }
    var trackPaths = list(inp.trackPaths);
    var maps = new Map(); // one map per file, however many tracks play it
    var clearAreaLayout = trackPaths.length > 0;
    var trackMaps = trackPaths.map(function (p) {
      if (!maps.has(p)) {
        var roles = knownRoles(rolesByPath, p);
        maps.set(p, roles === null ? undefined : channelMapAtCount(roles, count));
      }
      var map = maps.get(p);
      if (map === undefined) clearAreaLayout = false;
      return map ? map.slice() : null;
    });
    return { count: count, source: source, trackMaps: trackMaps, clearAreaLayout: clearAreaLayout };
  }

  function countLabelKey(count, source) {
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
    'ch.headUsualOrder',
    'ch.headFive',
    'ch.headFour',
    'ch.headThree',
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
  ];
  var CH_MAPS = ['plans', 'roles', 'byPerson', 'moved', 'whole', 'open', 'sound'];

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
  // previous role. A silent or marked channel holds no loudspeaker, so it is
  // never an exchange partner.
  function assignRole(index, code, roles, rows) {
    var out = roleList(roles).slice();
    if (!Number.isInteger(index) || index < 0 || index >= out.length) return out;
    var previous = out[index];
    out[index] = code;
    if (previous === code) return out;
    var r = list(rows);
    for (var j = 0; j < out.length; j++) {
      if (j !== index && out[j] === code && !isSilentRow(r[j]) && !isMarkedRow(r[j])) out[j] = previous;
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

  function channelHeadingKey(plan, whole, isMaster) {
    var rows = planRows(plan);
    if (rows.length === 0) return null;
    var n = rows.length;
    if (plan.source === 'discPositions') return isMaster === true ? 'ch.headMaster' : 'ch.headDisc';
    var silent = rows.some(isSilentRow) || anySilentInWhole(whole);
    if (n === 6 && silent) return 'ch.headSilent';
    if (n === 6 && plan.namesContradict === true) return 'ch.headNamedConflict';
    if (n === 6 && plan.source === 'fileNames') {
      return plan.confidence === 'confirmed' ? 'ch.headNamedAll' : 'ch.headNamedOutOfOrder';
    }
    if (n === 5) return 'ch.headFive';
    if (n === 4) return 'ch.headFour';
    if (n === 3) return 'ch.headThree';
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

  function reviewShouldMentionChannels(plan, edited) {
    var rows = planRows(plan);
    if (rows.length === 0 || edited === true) return false;
    if (!fileNamedAnyRole(rows)) return true;
    return plan.confidence !== 'confirmed';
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
    layoutLineKeys: layoutLineKeys,
    reviewLayoutKey: reviewLayoutKey,
    chipRolesOfLayout: chipRolesOfLayout,
    rolesForFileCount: rolesForFileCount,
    soundingChannels: soundingChannels,
    channelsFitLayout: channelsFitLayout,
    countFromRoles: countFromRoles,
    areaChannelWrite: areaChannelWrite,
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
    trackSignature: trackSignature,
    applyAnswerToSameSignature: applyAnswerToSameSignature,
    signatureConflicts: signatureConflicts,
    channelHeadingKey: channelHeadingKey,
    headingIsQuestion: headingIsQuestion,
    fileTableOpen: fileTableOpen,
    channelLevel: channelLevel,
    channelBlockState: channelBlockState,
    reviewShouldMentionChannels: reviewShouldMentionChannels,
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
  };
})(WebLinkLogic, IsrcLogic);
