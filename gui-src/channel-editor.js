// The channel editor under the multichannel area's track table: one table per
// source file (one for an Edited Master) saying which channel goes to which
// loudspeaker, who decided it and how sure that is. The back end proposes
// roles from the file's names and sound (`measure_channels`, one file at a
// time for the whole page); the person may move a channel (always a swap, so
// the layout stays possible), the answer reaches every file of the same
// signature, and what the screen shows is written into the project: each
// track's channel map, the area's channel count and DST coding.
//
// Loaded before main.js: uses the shell's globals (state, render, invoke, el,
// t, fileName, cssEscape, scheduleValidate, R) only when called.
'use strict';

var MC_LAYOUTS = { config: VelnomarSpecRules.LAYOUT_CONFIG, roles: VelnomarSpecRules.LAYOUT_ROLES };

var ROLE_IN_KEYS = {
  L: 'ch.roleInL',
  R: 'ch.roleInR',
  C: 'ch.roleInC',
  LFE: 'ch.roleInLFE',
  Ls: 'ch.roleInLs',
  Rs: 'ch.roleInRs',
};

var ROLE_WORD_KEYS = {
  L: 'ch.roleL',
  R: 'ch.roleR',
  C: 'ch.roleC',
  LFE: 'ch.roleLFE',
  Ls: 'ch.roleLs',
  Rs: 'ch.roleRs',
};

// How long the review check waits before it looks at a taken slot again.
var MEASURE_SLOT_POLL_MS = 50;

function ownEntry(map, key) {
  return map && typeof map === 'object' && Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
}

function hasEntry(map, key) {
  return !!(map && typeof map === 'object' && Object.prototype.hasOwnProperty.call(map, key));
}

// ---------------------------------------------------------------------------
// Words and area facts

function roleWord(role) {
  var key = ownEntry(ROLE_WORD_KEYS, role);
  return key ? t(key) : String(role === undefined || role === null ? '' : role);
}

function roleWords(roles) {
  return (Array.isArray(roles) ? roles : []).map(roleWord).join(', ');
}

function layoutName(layoutId) {
  var keys = R.layoutLineKeys(layoutId);
  return keys ? t(keys.name) : '';
}

function mchLayoutFromArea(area) {
  var channels = area && area.channels && typeof area.channels === 'object' ? area.channels : null;
  if (!channels) return null;
  var flags = channels.trackMuteFlags === undefined || channels.trackMuteFlags === null ? 0 : channels.trackMuteFlags;
  return R.layoutOfConfig(channels.count, flags);
}

function activeChannelsFor(area) {
  if (!area || typeof area !== 'object') return [];
  if (area.kind === 'stereo') return ['L', 'R'];
  var id = mchLayoutFromArea(area);
  return id ? MC_LAYOUTS.roles[id].slice() : [];
}

// The multichannel area of the project on screen, or null.
function mchAreaOfProject() {
  var areas = state.project && Array.isArray(state.project.areas) ? state.project.areas : [];
  for (var i = 0; i < areas.length; i++) {
    if (areas[i] && areas[i].kind === 'multichannel') return areas[i];
  }
  return null;
}

function planRowsOf(path) {
  var plan = ownEntry(state.ch.plans, path);
  return plan && Array.isArray(plan.rows) ? plan.rows : [];
}

// The proposal's roles, a channel with no music moved off a role another
// channel holds: every channel gets a place of its own on the disc.
function proposedRolesOf(plan) {
  return plan && Array.isArray(plan.rows) && plan.rows.length
    ? R.silentOnFreeRoles(
        plan.rows,
        plan.rows.map(function (row) {
          return row && typeof row.role === 'string' ? row.role : 'L';
        })
      )
    : null;
}

// The roles on screen: the stored ones when they have one entry per row,
// else the proposal. A file whose tracks the build places apart, and whose
// opened maps hold the area's count themselves (the back end's answers say
// both), shows the proposal: one track's map read at a count only the maps
// call for is neither the file's own placement nor the project's for the
// file, and "Place the channels as shown" must not take it for one.
function rolesShownFor(path) {
  var rows = planRowsOf(path);
  var stored = ownEntry(state.ch.roles, path);
  if (Array.isArray(stored) && stored.length === rows.length && !mapsHoldCountOf(path)) return stored.slice();
  return proposedRolesOf(ownEntry(state.ch.plans, path)) || [];
}

// Whether the opened maps of `path`, not chosen since, play its tracks apart
// and hold the area's count, by the back end's answer for the roles on
// screen. A file whose tracks are placed apart is held whatever roles it
// shows, so asking that answer here never asks for this file's roles again.
function mapsHoldCountOf(path) {
  var area = mchAreaOfProject();
  if (!area || ownEntry(state.ch.byPerson, path) !== 'own' || !hasEntry(state.ch.loaded, path)) return false;
  if (!tracksPlacedApart(area, path)) return false;
  var rec = shownCountRecord(area);
  var answer = rec && rec.answer ? rec.answer : null;
  return !!answer && Array.isArray(answer.heldBy) && answer.heldBy.indexOf(path) >= 0;
}

function wholeAnswer(path) {
  var w = ownEntry(state.ch.whole, path);
  return w && typeof w === 'object' && Array.isArray(w.specSilence) ? w : null;
}

// ---------------------------------------------------------------------------
// Measuring, one file at a time for the whole page

function ensureFilePlans(paths) {
  if (state.ch.pending) return;
  var list = Array.isArray(paths) ? paths : [];
  var next;
  for (var i = 0; i < list.length; i++) {
    if (typeof list[i] === 'string' && list[i] !== '' && !hasEntry(state.ch.plans, list[i])) {
      next = list[i];
      break;
    }
  }
  if (next === undefined) return;
  state.ch.pending = next;
  stampedChannelPlan(next).then(function (m) {
    receiveFilePlan(next, m.plan, m.stamp);
  });
}

// The file's stamp (size, time, which file), then its measurement: a file
// replaced between the two shows another stamp at the next check and is
// measured again. Never rejects: a refusal counts as no answer.
async function stampedChannelPlan(path) {
  var stamp = null;
  var plan = null;
  try {
    stamp = await invoke('file_stamp', { path: path });
  } catch (e) {
    stamp = null;
  }
  try {
    plan = await invoke('measure_channels', { path: path });
  } catch (e) {
    plan = null;
  }
  return { stamp: typeof stamp === 'string' ? stamp : null, plan: plan };
}

// Before a check: every measured file of the multichannel area whose stamp
// differs from the one it had when it was measured loses its answer, so that
// it is measured again. A placement a person chose for it keeps beside it the
// measurement it was chosen on: a stamp also moves for a touch, a chmod or a
// new link, and only a new measurement tells whether the sound changed.
async function forgetChangedChannelFiles(stillCurrent) {
  var area = mchAreaOfProject();
  if (!area) return;
  var paths = R.channelPathsOf(area);
  for (var i = 0; i < paths.length; i++) {
    var path = paths[i];
    if (paths.indexOf(path) !== i || !hasEntry(state.ch.plans, path) || state.ch.pending === path) continue;
    var stamp = null;
    try {
      stamp = await invoke('file_stamp', { path: path });
    } catch (e) {
      stamp = null;
    }
    if (typeof stillCurrent === 'function' && !stillCurrent()) return;
    // The file may have been measured again, or have left, meanwhile.
    if (!hasEntry(state.ch.plans, path) || state.ch.pending === path) continue;
    var was = ownEntry(state.ch.stamps, path);
    if (hasEntry(state.ch.stamps, path) && typeof stamp === 'string' && was === stamp) continue;
    if (hasEntry(state.ch.stamps, path) && stamp === null && was === null) continue;
    if (hasEntry(state.ch.byPerson, path)) state.ch.stale[path] = { was: choiceMeasurementOf(path), by: placedByBeforeChange(area, path) };
    delete state.ch.plans[path];
    delete state.ch.stamps[path];
  }
}

// What placed the channels of `path` (a person's choice, the project's map,
// the file's names or its sound), judged as the review's summary judges it,
// on the measurement and the screen the placement was made on: the one kept
// from before the file last changed, else as they are now, before the file
// is measured again.
function placedByBeforeChange(area, path) {
  var stale = ownEntry(state.ch.stale, path);
  if (stale && typeof stale === 'object' && typeof stale.by === 'string') return stale.by;
  return typeof layoutSourceBeforeChange === 'function' ? layoutSourceBeforeChange(area, path) : 'hand';
}

// The measurement a person's choice for `path` was made on: the one kept
// from before the file last changed, while the new one has not matched it,
// else the file's measurement now.
function choiceMeasurementOf(path) {
  var stale = ownEntry(state.ch.stale, path);
  if (stale && typeof stale === 'object' && hasEntry(stale, 'was')) return stale.was;
  var plan = ownEntry(state.ch.plans, path);
  return plan === undefined ? null : plan;
}

function planRowCount(plan) {
  return plan && Array.isArray(plan.rows) ? plan.rows.length : 0;
}

// The 1-based channels whose measurement in `now` is not the one in `was`,
// as the back end answered them; none when either has no rows.
function channelsMeasuredOtherwise(was, now) {
  var a = was && Array.isArray(was.rows) ? was.rows : [];
  var b = now && Array.isArray(now.rows) ? now.rows : [];
  var out = [];
  if (!a.length || !b.length) return out;
  for (var i = 0; i < Math.max(a.length, b.length); i++) {
    if (canonicalText(a[i]) !== canonicalText(b[i])) out.push(i + 1);
  }
  return out;
}

function stillAChannelPath(path) {
  return everyChannelPath().indexOf(path) >= 0;
}

function receiveFilePlan(path, plan, stamp) {
  if (state.ch.pending === path) state.ch.pending = null;
  // A file measured anew is a look: what failed before is asked again.
  forgetFailedAnswers();
  // A file that left every area meanwhile gets no entry back.
  if (stillAChannelPath(path)) {
    var p = plan && typeof plan === 'object' && Array.isArray(plan.rows) && plan.rows.length ? plan : null;
    state.ch.plans[path] = p;
    state.ch.stamps[path] = typeof stamp === 'string' ? stamp : null;
    var proposed = proposedRolesOf(p);
    var current = ownEntry(state.ch.roles, path);
    var by = ownEntry(state.ch.byPerson, path);
    var roles = R.rolesAfterMeasurement(proposed, current, by);
    var personKept = !!by && Array.isArray(current) && (proposed === null || current.length === proposed.length);
    if (roles) state.ch.roles[path] = roles;
    else delete state.ch.roles[path];
    var stale = ownEntry(state.ch.stale, path);
    var same = false;
    if (!personKept) delete state.ch.byPerson[path];
    // A choice the new measurement did not keep is no longer in force; when it
    // was made for a file since changed on disk, the review names it until the
    // person chooses again.
    if (!hasEntry(state.ch.byPerson, path)) {
      if (stale) state.ch.stale[path] = { dropped: true, channels: p ? p.rows.length : null, by: stale.by };
      else delete state.ch.stale[path];
    } else if (stale && hasEntry(stale, 'was')) {
      // The file changed on disk: where the back end measured what the choice
      // was made on (the fingerprint of the sound it read included), the
      // choice stands and its table stays as it was; else the review says
      // which channels no longer measure so, or that they all measure alike
      // (two channels traded measure alike), until the person keeps or redoes
      // the choice, or the file measures as before again.
      same = canonicalText(p) === canonicalText(stale.was);
      if (same) delete state.ch.stale[path];
      else {
        var otherwise = channelsMeasuredOtherwise(stale.was, p);
        var alike = !otherwise.length && !!p && planRowCount(stale.was) > 0;
        state.ch.stale[path] = { was: stale.was, measured: true, channels: otherwise, alike: alike, by: stale.by };
      }
    }
    if (!same) {
      delete state.ch.open[path];
      delete state.ch.moved[path];
      delete state.ch.refused[path];
    }
    var area = mchAreaOfProject();
    if (area) syncChannelMaps(area);
  }
  render();
}

function sleepMs(ms) {
  return new Promise(function (resolve) {
    setTimeout(resolve, ms);
  });
}

// Measures the next file of the multichannel area that has no answer yet, in
// the page's one measurement slot (waiting while another measurement holds
// it). Resolves true when it measured or waited, false when nothing is left
// to measure.
async function measureNextChannelFile() {
  var area = mchAreaOfProject();
  var next = area ? R.channelPathsToMeasure(area, state.ch.plans)[0] : undefined;
  if (next === undefined && !state.ch.pending) return false;
  if (state.ch.pending) {
    await sleepMs(MEASURE_SLOT_POLL_MS);
    return true;
  }
  state.ch.pending = next;
  var answer = await stampedChannelPlan(next);
  // A file that left while it was measured is not listed again.
  receiveFilePlan(next, answer.plan, answer.stamp);
  return true;
}

// ---------------------------------------------------------------------------
// What the project carries: what the screen shows

// Whether two lists hold the same entries in the same order.
function sameList(a, b) {
  return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every(function (x, i) {
    return x === b[i];
  });
}

// The placements an opened project plays the tracks of `path` by, every
// track of the file, while they are the project's until the person chooses:
// where the build refuses one, in its own judgement (channel_placement);
// where the build places the tracks of the file differently (a track with no
// map is placed too, by the file's names); and where this table cannot show
// one, since it shows one placement for the whole file: a track whose map is
// not the roles on screen. Each entry is the track's index, its map (null for
// none) and whether the map is the area's. Nothing is held before the file is
// measured, and nothing for the build's reasons before it has answered; the
// maps wait meanwhile (`rolesToWrite`).
function heldMapsOf(path) {
  var loaded = ownEntry(state.ch.loaded, path);
  var rows = planRowsOf(path);
  var said = placementAnswer();
  var area = mchAreaOfProject();
  if (!loaded || !Array.isArray(loaded.tracks) || !rows.length || !area) return [];
  // Tracks placed apart are held before the roles shown are looked at: those
  // may wait for the answer this file's hold is part of.
  var held =
    tracksPlacedApart(area, path) ||
    loaded.tracks.some(function (entry) {
      return (said !== null && refusedByBuild(said, entry)) || (entry.map !== null && !sameList(R.rolesFromMap(entry.map, loaded.count), rolesShownFor(path)));
    });
  return held ? loaded.tracks.slice() : [];
}

// The sentences with which the build refuses the map a track plays by.
function buildFaultsOf(said, entry) {
  var own = Array.isArray(said.tracks[entry.track]) ? said.tracks[entry.track] : [];
  return entry.byArea ? said.area.concat(own) : own;
}

function refusedByBuild(said, entry) {
  return buildFaultsOf(said, entry).length > 0;
}

// The roles the editor may write: none for a file with a map held, nor for
// one whose opened maps are not yet judged (the file not measured, or the
// build not asked about the project as it is), unless that file is being
// answered now (`choosing`).
function rolesToWrite(rolesByPath, choosing) {
  var out = {};
  var judged = placementAnswer() !== null;
  Object.keys(rolesByPath && typeof rolesByPath === 'object' ? rolesByPath : {}).forEach(function (p) {
    var waits = hasEntry(state.ch.loaded, p) && (!hasEntry(state.ch.plans, p) || !judged);
    if ((Array.isArray(choosing) && choosing.indexOf(p) >= 0) || (!waits && !heldMapsOf(p).length)) out[p] = rolesByPath[p];
  });
  return out;
}

// Whether a person changed a channel of the area since it was opened: until
// then a layout the project names stays named.
function areaChannelsChosen(area) {
  return R.channelPathsOf(area).some(function (p) {
    return hasEntry(state.ch.chosen, p);
  });
}

// The area's channel count is the back end's to decide (channel_count: the
// count rule author applies). Every question describes the files as the
// tables show them: a file whose roles are on screen (a person's choice, a
// map opened and judged, the editor's proposal) is asked as its roles; every
// other file is asked as the maps the project keeps for its tracks, at the
// count those maps were written for (`state.ch.kept`). Nothing the editor
// writes into the area feeds back into what it is told: the count a question
// declares is the one the kept maps mean what they mean at, else the count
// the project gave (givenOf). Asked answers by question: `answer` the area's
// entry ({count, byFiles, heldBy}), undefined while the question is out,
// null where the back end could not be asked (`failure` says why: asked again
// at the next look); `promise` settles with it. A few questions are kept: a
// choice asks its own before it is taken.
var countAnswers = new Map();
var COUNT_ANSWERS_KEPT = 16;
// What the project gave the multichannel area, as opened or as first seen:
// its count, mute flags and own map. The editor never reads these back from
// the area it writes.
var givenArea = { project: null, area: null, count: undefined, flags: 0, areaMap: null };
// The question the multichannel area was last written from: tells whether
// the write an answer calls for has been made, and nothing else.
var lastWrite = { project: null, area: null, key: null };
// How many rounds of questions a wait for the answers goes through at most:
// each answer may let the editor write more, which asks again; a back end
// that never settles does not hold Save for ever.
var SETTLE_ROUNDS = 16;
// How long a wait for the answers goes without any answer before it gives
// up, so that Save, the check and Build end with that reason rather than
// holding the page for ever.
var CHANNEL_ANSWER_WAIT_MS = 60000;
// How many of the person's choices wait for the count they would give, and
// the end of the last of them: choices are taken one after another, each on
// the roles the one before it left, and Save, the review's check and Build
// wait for every one (channelAnswersSettled).
var choicesAsking = 0;
var choicesTaken = Promise.resolve();

// Queues one choice of the person's: `take` runs once every earlier choice is
// taken or refused. A choice is a look: an answer that failed is asked again.
// A fault of the page's own code ends this choice, not the ones after it, and
// is raised as the page's own error.
function queueChoice(take) {
  choicesAsking++;
  choicesTaken = choicesTaken
    .then(function () {
      forgetFailedAnswers();
      return take();
    })
    .then(
      function () {
        choicesAsking--;
      },
      function (e) {
        choicesAsking--;
        setTimeout(function () {
          throw e;
        });
      }
    );
  return choicesTaken;
}

// What the project gave `area` (see givenArea); taken from the area itself
// the first time the editor meets it, before it writes anything there. An
// area put in place of another in the same project (an Edited Master
// imported, another disc type) keeps none of the maps the old one kept; a
// project handed back whole (the tag import's) keeps them, track for track.
function givenOf(area) {
  if (givenArea.project !== state.project || givenArea.area !== area) {
    if (givenArea.project === state.project && givenArea.area !== null) state.ch.kept = {};
    var channels = area && area.channels && typeof area.channels === 'object' ? area.channels : {};
    givenArea = {
      project: state.project,
      area: area,
      count: channels.count,
      flags: channels.trackMuteFlags === undefined || channels.trackMuteFlags === null ? 0 : channels.trackMuteFlags,
      areaMap: area && Array.isArray(area.channelMap) ? area.channelMap.slice() : null,
    };
  }
  return givenArea;
}

// Per track (`trackPaths[i]` the file it plays), the map the project keeps
// for it and the count it was written for: { map (null for none), byArea,
// count }, or null where the project keeps nothing for it (a track added
// since).
function keptMapsOfTracks(trackPaths) {
  var byPath = new Map();
  return trackPaths.map(function (p, i) {
    if (p === null) return null;
    if (!byPath.has(p)) {
      var kept = ownEntry(state.ch.kept, p);
      var entries = new Map();
      (kept && Array.isArray(kept.tracks) ? kept.tracks : []).forEach(function (e) {
        if (e && typeof e === 'object') entries.set(e.track, e);
      });
      byPath.set(p, { count: kept ? kept.count : undefined, entries: entries });
    }
    var file = byPath.get(p);
    var entry = file.entries.get(i);
    return entry ? { map: Array.isArray(entry.map) ? entry.map : null, byArea: entry.byArea === true, count: file.count } : null;
  });
}

// Whether `map`, written for `written` channels, places the same
// loudspeakers at `count`.
function mapMeansAt(map, written, count) {
  var was = R.rolesFromMap(map, written);
  return was === null ? count === written : sameList(was, R.rolesFromMap(map, count));
}

// The count a question declares beside the kept maps (keptMapsOfTracks) of
// the tracks of the files not asked as roles: the project's where every kept
// map means there what it was written for, else the count that holds them all.
function declaredCountOf(area, trackPaths, keptMaps, shown) {
  var given = givenOf(area);
  var kept = [];
  trackPaths.forEach(function (p, i) {
    if (p === null || hasEntry(shown, p)) return;
    var entry = keptMaps[i];
    var map = entry ? (entry.byArea ? given.areaMap : entry.map) : null;
    if (map) kept.push({ map: map, count: entry.count });
  });
  var candidates = [given.count].concat(kept.map(function (k) { return k.count; }));
  for (var c = 0; c < candidates.length; c++) {
    var n = candidates[c];
    if (kept.every(function (k) { return mapMeansAt(k.map, k.count, n); })) return n;
  }
  return kept.length ? kept[kept.length - 1].count : given.count;
}

// The question for `area` with the roles `written` the editor writes: the
// project as it is, its named layout set aside (the editor keeps a named
// layout's count itself until a channel changes; see areaChannelWrite), every
// other file's tracks as the project keeps them, at the count declared for
// them. Its key holds exactly what the question tells.
function countQuestion(area, written) {
  var areas = state.project && Array.isArray(state.project.areas) ? state.project.areas : [];
  var ai = areas.indexOf(area);
  if (ai < 0) return null;
  var given = givenOf(area);
  var paths = R.channelPathsOf(area);
  var roles = {};
  paths.forEach(function (p) {
    if (Array.isArray(ownEntry(written, p))) roles[p] = written[p];
  });
  var tracks = Array.isArray(area.tracks) ? area.tracks : [];
  var trackPaths = tracks.map(function (_, i) {
    return R.channelPathOfTrack(area, i);
  });
  var keptMaps = keptMapsOfTracks(trackPaths);
  var declared = declaredCountOf(area, trackPaths, keptMaps, roles);
  // Per track: the map the question gives it (null: none of its own).
  var maps = trackPaths.map(function (p, i) {
    if (p === null || hasEntry(roles, p)) return null;
    var entry = keptMaps[i];
    return entry && !entry.byArea ? entry.map : null;
  });
  var key = JSON.stringify([ai, declared, given.areaMap, maps, paths, roles]);
  return {
    key: key,
    ai: ai,
    args: function () {
      var project = projectForBuild();
      var copy = project.areas[ai];
      copy.channels = Object.assign({}, copy.channels, { count: declared, trackMuteFlags: 0 });
      copy.channelMap = given.areaMap;
      (Array.isArray(copy.tracks) ? copy.tracks : []).forEach(function (tr, i) {
        if (tr && typeof tr === 'object') tr.channelMap = i < maps.length ? maps[i] : null;
      });
      return { project: project, roles: roles };
    },
  };
}

function countRecord(area, written) {
  var q = countQuestion(area, written);
  if (q === null) return null;
  var rec = countAnswers.get(q.key);
  if (rec) return rec;
  rec = { answer: undefined, promise: null, failure: null, key: q.key };
  rec.promise = invoke('channel_count', q.args())
    .then(
      function (answer) {
        var entry = Array.isArray(answer) ? answer[q.ai] : null;
        if (entry && typeof entry === 'object' && Number.isInteger(entry.count)) return entry;
        rec.failure = 'channel_count answered ' + JSON.stringify(answer);
        return null;
      },
      function (e) {
        rec.failure = e;
        return null;
      }
    )
    .then(function (entry) {
      rec.answer = entry;
      // Written at once where it answers the question of the area as it is
      // now, whatever screen is shown; an answer for roles no longer shown
      // writes nothing.
      if (!building()) {
        var now = mchAreaOfProject();
        if (now) syncChannelMaps(now);
        render();
      }
      return entry;
    });
  countAnswers.set(q.key, rec);
  if (countAnswers.size > COUNT_ANSWERS_KEPT) countAnswers.delete(countAnswers.keys().next().value);
  return rec;
}

// The count question of the area with the roles on screen.
function shownCountRecord(area) {
  return countRecord(area, rolesToWrite(state.ch.roles));
}

// A look (a choice, the review's check, Save, Build, a file measured anew)
// asks again what the back end failed to answer: a failure is no answer for
// those roles or maps.
function forgetFailedAnswers() {
  countAnswers.forEach(function (rec, key) {
    if (rec.failure !== null || rec.late) countAnswers.delete(key);
  });
  if (placementAsked.failure !== null || placementAsked.late) placementAsked = { key: null, lang: null, answer: null, promise: null, failure: null };
}

// Marks the questions still out after a wait gave up on them: the next look
// asks them again, rather than waiting on an answer that may never come.
function markLate(recs) {
  recs.forEach(function (rec) {
    if (rec && rec.answer === undefined) rec.late = true;
  });
  if (placementAsked.promise && placementAnswer() === null && placementAsked.failure === null) placementAsked.late = true;
}

// What the multichannel area still waits on before it holds what its tables
// show, by name: a choice of the person's waiting for its count, a file being
// measured or not measured yet, the count for the roles on screen (or its
// failure), the area not yet written from that answer, and where maps were
// opened, what the build says of them (or its failure). Empty when every
// answer is in and written.
function channelAnswersLeft() {
  var left = [];
  if (choicesAsking > 0) left.push('choice');
  var area = mchAreaOfProject();
  if (!area) return left;
  if (state.ch.pending && R.channelPathsOf(area).indexOf(state.ch.pending) >= 0) left.push('measuring');
  if (R.channelPathsToMeasure(area, state.ch.plans).length) left.push('unmeasured');
  var rec = shownCountRecord(area);
  if (rec === null || rec.answer === undefined) left.push('count');
  else if (rec.failure !== null) left.push('countFailed');
  else if (lastWrite.project !== state.project || lastWrite.area !== area || lastWrite.key !== rec.key) left.push('write');
  if (hasLoadedMaps(area) && placementAnswer() === null) left.push(placementAsked.failure !== null ? 'placementFailed' : 'placement');
  return left;
}

// Whether the project holds the multichannel area as its tables show it, on
// every answer they wait on. Save, the review's check and Build wait for it
// (channelAnswersSettled), and so do the tests.
function channelAnswersIn() {
  return channelAnswersLeft().length === 0;
}

// Resolves true once `promise` settles, false when `ms` pass first.
function settlesWithin(promise, ms) {
  return new Promise(function (resolve) {
    var timer = setTimeout(function () {
      resolve(false);
    }, ms);
    var done = function () {
      clearTimeout(timer);
      resolve(true);
    };
    Promise.resolve(promise).then(done, done);
  });
}

// Waits until the project holds the multichannel area as its tables show it:
// every choice of the person's taken, every file measured (so that a check run
// right after Load sees the count its files decide), and the area written
// from the back end's answers about its count and maps. It is a look: what
// failed before is asked again. Resolves null once the area holds them (or
// `stillCurrent` says the wait no longer matters), else the reason, in the
// page's language, why it could not: an answer that failed, none within
// CHANNEL_ANSWER_WAIT_MS, or answers that did not settle. Never throws.
async function channelAnswersSettled(stillCurrent) {
  var current = function () {
    return typeof stillCurrent !== 'function' || stillCurrent();
  };
  var since = Date.now();
  var waited = function (ok) {
    if (ok) since = Date.now();
    return ok;
  };
  try {
    forgetFailedAnswers();
    for (var round = 0; round < SETTLE_ROUNDS; ) {
      if (!current()) return null;
      var left = channelAnswersLeft();
      if (!left.length) return null;
      var area = mchAreaOfProject();
      if (left.indexOf('countFailed') >= 0) return t('ch.countFailed', { reason: failureWords(shownCountRecord(area).failure) });
      if (left.indexOf('placementFailed') >= 0) return t('ch.placementFailed', { reason: failureWords(placementAsked.failure) });
      if (Date.now() - since > CHANNEL_ANSWER_WAIT_MS) return t('ch.answersLate');
      if (left.indexOf('choice') >= 0) {
        if (!waited(await settlesWithin(choicesTaken, CHANNEL_ANSWER_WAIT_MS))) return t('ch.answersLate');
        continue;
      }
      if (left.indexOf('measuring') >= 0 || left.indexOf('unmeasured') >= 0) {
        var measuredBefore = Object.keys(state.ch.plans).length;
        if (!(await settlesWithin(measureNextChannelFile(), CHANNEL_ANSWER_WAIT_MS))) return t('ch.answersLate');
        waited(Object.keys(state.ch.plans).length !== measuredBefore);
        continue;
      }
      syncChannelMaps(area);
      var waits = [];
      var rec = shownCountRecord(area);
      if (rec && rec.answer === undefined) waits.push(rec.promise);
      if (hasLoadedMaps(area) && placementAnswer() === null && placementAsked.promise) waits.push(placementAsked.promise);
      round++;
      if (waits.length && !waited(await settlesWithin(Promise.all(waits), CHANNEL_ANSWER_WAIT_MS))) {
        markLate([rec]);
        return t('ch.answersLate');
      }
    }
    return current() && !channelAnswersIn() ? t('ch.answersUnsettled') : null;
  } catch (e) {
    return e;
  }
}

// What the editor may write into the area with these roles on screen and the
// files `choosing` being answered now, or null while the back end's count for
// them is out; `failure` is set where the back end could not answer. What
// the project gave (givenOf) is what a write starts from. `changed` asks what
// a change of a channel would write. The write carries the question it
// answers (`question`).
function areaWrite(area, trackPaths, rolesByPath, choosing, changed) {
  var given = givenOf(area);
  var paths = R.channelPathsOf(area);
  var written = rolesToWrite(rolesByPath, choosing);
  var rec = countRecord(area, written);
  if (!rec || rec.answer === undefined) return null;
  var rowsByPath = {};
  paths.forEach(function (p) {
    rowsByPath[p] = markedRowsOf(area, p);
  });
  var w = R.areaChannelWrite({
    projectCount: given.count,
    projectFlags: given.flags,
    changed: changed === true || areaChannelsChosen(area),
    trackPaths: trackPaths,
    rolesByPath: written,
    rowsByPath: rowsByPath,
    counted: rec.answer,
  });
  w.question = rec;
  w.written = written;
  return w;
}

// The one writer of the multichannel area's count, mute flags, area map and
// track maps: all of them together, from the back end's answer for the roles
// on screen, in the turn that answer is known. While it is out, or where the
// back end could not answer, nothing is written (the area keeps what the last
// answer wrote) and Save, the review's check and Build wait or say why. A
// layout the project names stays named until a person changes a channel;
// from then on the area names the layout its placement gives, as a new
// project of the files names it, so that what the tables show is what the
// project says and the build gives. Each file asked as its roles gets its
// maps at the count answered, and the project keeps those (with that count)
// for the file from then on; every other file's tracks get the maps the
// project keeps for them.
function syncChannelMaps(area) {
  if (!area || typeof area !== 'object') return;
  var tracks = Array.isArray(area.tracks) ? area.tracks : [];
  var trackPaths = tracks.map(function (_, i) {
    return R.channelPathOfTrack(area, i);
  });
  var w = areaWrite(area, trackPaths, state.ch.roles);
  if (w !== null && w.question.failure === null) {
    var given = givenOf(area);
    var changed = areaChannelsChosen(area);
    var channels = area.channels && typeof area.channels === 'object' ? area.channels : (area.channels = {});
    channels.count = w.count;
    // A named layout stays named until a channel changes; a change names the
    // layout the placement gives, none while a file is not known.
    channels.trackMuteFlags = w.trackMuteFlags !== null ? w.trackMuteFlags : changed ? 0 : given.flags;
    var fresh = {};
    var playsByAreaMap = false;
    var keptMaps = keptMapsOfTracks(trackPaths);
    w.trackMaps.forEach(function (map, i) {
      var p = trackPaths[i];
      var track = tracks[i] && typeof tracks[i] === 'object' ? tracks[i] : null;
      if (!track || p === null) return;
      if (map) {
        track.channelMap = map;
        if (hasEntry(w.written, p)) fresh[p] = (ownEntry(fresh, p) || []).concat([{ track: i, map: map.slice(), byArea: false }]);
        return;
      }
      var entry = keptMaps[i];
      if (!entry) {
        if (!Array.isArray(track.channelMap)) playsByAreaMap = true;
        return;
      }
      if (entry.byArea) {
        if (Array.isArray(track.channelMap)) delete track.channelMap;
        playsByAreaMap = true;
      } else if (entry.map) {
        if (!sameList(track.channelMap, entry.map)) track.channelMap = entry.map.slice();
      } else if (Array.isArray(track.channelMap)) track.channelMap = null;
    });
    // Every track carries its own map: an area-wide one would only sit in the
    // file, unless a track still plays by it or it is one the build refuses
    // that nobody has answered yet.
    if (w.clearAreaLayout && !playsByAreaMap && !areaMapHeld(area)) area.channelMap = null;
    area.frameFormat = 'dst';
    Object.keys(fresh).forEach(function (p) {
      if (fresh[p].length === R.tracksOfChannelPath(area, p).length) state.ch.kept[p] = { count: w.count, tracks: fresh[p] };
    });
    lastWrite = { project: state.project, area: area, key: w.question.key };
  }
  askPlacementFaults(area);
}

// Load gives each file of the multichannel area the roles of its saved map,
// marked as the person's own, so that the measurement that follows proposes
// and never overwrites a saved decision. The table shows the first track's
// map; where any track of a file has a map, every track's placement is kept
// in `loaded` (its index, the map or null where the file's names decide,
// whether the map is the area's), so that one the table cannot show, one the
// build refuses, or tracks the build places differently are held as the
// project has them until the person chooses. A track's own map counts even
// when empty, as the build takes it. Every file's tracks are also what the
// project keeps for it (`kept`), at the count they were saved with, until the
// editor writes the file anew.
function restoreSavedPlacements(project) {
  var areas = project && Array.isArray(project.areas) ? project.areas : [];
  areas.forEach(function (area) {
    if (!area || area.kind !== 'multichannel') return;
    var count = area.channels && typeof area.channels === 'object' ? area.channels.count : undefined;
    var tracks = Array.isArray(area.tracks) ? area.tracks : [];
    var decided = {};
    var placements = Object.create(null);
    if (project === state.project) givenOf(area);
    tracks.forEach(function (track, i) {
      var path = R.channelPathOfTrack(area, i);
      if (path === null) return;
      var byArea = !(track && Array.isArray(track.channelMap));
      var own = byArea ? area.channelMap : track.channelMap;
      var entry = { track: i, map: Array.isArray(own) ? own.slice() : null, byArea: byArea && Array.isArray(own) };
      placements[path] = (ownEntry(placements, path) || []).concat([entry]);
      if (hasEntry(decided, path)) return;
      decided[path] = true;
      var roles = R.rolesFromMap(own, count);
      if (!roles) return;
      state.ch.roles[path] = roles;
      state.ch.byPerson[path] = 'own';
    });
    Object.keys(placements).forEach(function (path) {
      state.ch.kept[path] = { count: count, tracks: placements[path] };
      var mapped = placements[path].some(function (entry) {
        return entry.map !== null;
      });
      if (mapped) state.ch.loaded[path] = { count: count, tracks: placements[path] };
    });
    // The area's own map stays while a file it came with has no answer of the person's.
    if (!Array.isArray(area.channelMap)) return;
    R.channelPathsOf(area).forEach(function (path) {
      var was = ownEntry(state.ch.loaded, path);
      state.ch.loaded[path] = { count: count, tracks: was ? was.tracks : [], areaMap: true };
    });
  });
}

// The person removed or moved rows of the area (`rows[j]` the old place of
// new row j; `beforePaths` the files as they were listed): each track's
// opened map, and the map the project keeps for it, follows its row. A file's
// table shows the map of its first listing, as Load shows it; where another
// listing of the file now comes first, the table shows that one's map, or the
// measurement's proposal where it has none the table can show. A file a
// person has answered has no opened maps left and shows the answer, whatever
// its rows do.
function loadedMapsFollowRows(area, beforePaths, rows) {
  if (!area || area.kind !== 'multichannel') return;
  var was = state.ch.loaded;
  state.ch.loaded = R.carryLoadedMapsByRows(was, rows);
  state.ch.kept = R.carryLoadedMapsByRows(state.ch.kept, rows);
  Object.keys(was && typeof was === 'object' ? was : {}).forEach(function (path) {
    var first = R.tracksOfChannelPath(area, path)[0];
    if (first === undefined || rows[first] === beforePaths.indexOf(path)) return;
    var now = ownEntry(state.ch.loaded, path);
    var entry = (now ? now.tracks : []).filter(function (e) {
      return e.track === first;
    })[0];
    var roles = entry && now ? R.rolesFromMap(entry.map, now.count) : null;
    if (roles) {
      state.ch.roles[path] = roles;
      state.ch.byPerson[path] = 'own';
    } else {
      delete state.ch.roles[path];
      delete state.ch.byPerson[path];
    }
  });
}

// ---------------------------------------------------------------------------
// The person's answers

function markedRowsOf(area, path) {
  return R.rowsUnderMarkedChoice(planRowsOf(path), R.markedChoiceOfPath(area, path));
}

function afterChannelChoice(area) {
  syncChannelMaps(area);
  render();
  scheduleValidate();
}

// The fault of one file's placement at the area's count, as its table says
// it: while the project's named layout is kept (`named`), a placement some
// SACD layout holds is no fault of the file's (the area's line says the
// named layout refuses it).
function fileFaultAt(rows, roles, count, named) {
  var at = R.placementFaultAt(rows, roles, count);
  return at !== null && named && at.fault === 'other' && R.heldBySomeLayout(rows, roles) ? null : at;
}

// What keeps the area at a count that cannot hold a placement some SACD
// layout of the other count holds: the files whose kept maps hold the count
// (by the back end's answer), or none where the count is simply the area's.
// Null where the placement has another fault.
function countHoldOf(at, rows, roles, count, answer) {
  if (at === null || at.fault !== 'other' || !R.heldBySomeLayout(rows, roles)) return null;
  var files = answer && Array.isArray(answer.heldBy) ? answer.heldBy.slice() : [];
  return { count: count, other: count === 5 ? 6 : 5, files: files };
}

// What stands in the way of placing each file of the area: path -> { fault,
// hold } (hold: what keeps the count, countHoldOf), or null. As the tables
// show it now, a named layout the project keeps excuses a placement some
// layout holds; `asChoice` judges it as a choice would leave it: a choice is
// a change, so the area takes the count the back end answers for it and no
// named layout stands for the placement.
function placementFaultsOf(area, rolesByPath, choosing, asChoice) {
  // Asked once the count is answered: nothing is judged without it.
  var w = areaWrite(area, [], rolesByPath, choosing, asChoice);
  var faults = {};
  R.channelPathsOf(area).forEach(function (p) {
    var roles = ownEntry(rolesByPath, p);
    var rows = markedRowsOf(area, p);
    var at = w !== null && Array.isArray(roles) && roles.length === rows.length ? fileFaultAt(rows, roles, w.count, !asChoice && w.named !== null) : null;
    faults[p] = at === null ? null : { fault: at.fault, hold: countHoldOf(at, rows, roles, w.count, w.question.answer) };
  });
  return faults;
}

// A choice is taken only when every file it reaches can still be built as
// its table shows; otherwise nothing changes and the table says why.
function answerChannelRole(area, path, index, role) {
  return queueChoice(function () {
    if (mchAreaOfProject() !== area || !stillAChannelPath(path)) return;
    var before = rolesShownFor(path);
    var after = R.assignRole(index, role, before, markedRowsOf(area, path));
    return answerChannelRoles(area, path, before, after, { row: index + 1, role: role });
  });
}

// Whether the choice `next` makes may be taken: `next()` gives the roles it
// leaves (`roles`) and the files it reaches (`reached`), asked again where the
// other files changed while the count was asked (one added and measured).
// The count the choice would give is the back end's, asked first; the count
// of the roles shown now too, which the choice is judged against. The file
// gone, or its roles changed by other means, makes the choice moot (null).
// A choice the area cannot take is refused (null), its table saying why in
// the words of `asked` (the row and role chosen).
async function choiceTaken(area, path, next, asked) {
  var res, rec, shown;
  var shownBefore = JSON.stringify(rolesShownFor(path));
  for (;;) {
    res = next();
    rec = countRecord(area, rolesToWrite(res.roles, res.reached));
    shown = shownCountRecord(area);
    var out = [rec, shown].filter(function (r) {
      return r && r.answer === undefined;
    });
    if (!out.length) break;
    var inTime = await settlesWithin(
      Promise.all(
        out.map(function (r) {
          return r.promise;
        })
      ),
      CHANNEL_ANSWER_WAIT_MS
    );
    if (!inTime) {
      // No answer to judge the choice by: it is not taken, and the question
      // is asked anew at the next look.
      markLate(out);
      state.ch.refused[path] = { row: asked.row, role: asked.role, failure: t('ch.answersLate') };
      render();
      return null;
    }
    if (mchAreaOfProject() !== area || !stillAChannelPath(path) || JSON.stringify(rolesShownFor(path)) !== shownBefore) {
      render();
      return null;
    }
  }
  delete state.ch.refused[path];
  var failure = rec && rec.failure !== null ? rec.failure : shown && shown.failure !== null ? shown.failure : null;
  if (failure !== null) {
    // Without the back end's count the choice cannot be written as it would
    // build: it is not taken, the table says why, and the question is asked
    // anew at the next choice.
    state.ch.refused[path] = { row: asked.row, role: asked.role, failure: failure };
    render();
    return null;
  }
  var was = placementFaultsOf(area, state.ch.roles, [], false);
  var now = placementFaultsOf(area, res.roles, res.reached, true);
  var broken = res.reached.filter(function (p) {
    return now[p] && !was[p];
  })[0];
  if (broken !== undefined) {
    var hold = now[broken].hold;
    // Of the rows a choice moves, the refusal names one the count cannot take.
    var row = (asked.rows || []).filter(function (r) {
      return hold && R.positionOfRole(asked.roles[r - 1], hold.count) === 0;
    })[0];
    if (row === undefined) row = asked.row;
    state.ch.refused[path] = { row: row, role: asked.roles ? asked.roles[row - 1] : asked.role, fault: now[broken].fault, hold: hold, file: broken === path ? null : broken };
    render();
    return null;
  }
  return res;
}

// The person answers `path` with the roles `after` (the table showed
// `before`); `asked` names the row and role of the choice for the line that
// says why one is not taken. The answer replaces every map the project held
// for the files it reaches.
async function answerChannelRoles(area, path, before, after, asked) {
  var res = await choiceTaken(
    area,
    path,
    function () {
      var r = R.applyAnswerToSameSignature(path, after, state.ch.plans, state.ch.roles, state.ch.byPerson);
      return { roles: r.roles, byPerson: r.byPerson, applied: r.applied, reached: [path].concat(r.applied) };
    },
    asked
  );
  if (res === null) return;
  state.ch.roles = res.roles;
  state.ch.byPerson = res.byPerson;
  res.applied.forEach(function (p) {
    if (p !== path) delete state.ch.moved[p];
    delete state.ch.stale[p];
    delete state.ch.loaded[p];
    state.ch.chosen[p] = true;
  });
  delete state.ch.loaded[path];
  state.ch.moved[path] = R.rolesMovedBetween(before, after);
  afterChannelChoice(area);
}

// The person takes the roles the table shows for a file whose opened map it
// cannot show.
function takeShownRoles(area, path) {
  return queueChoice(function () {
    if (mchAreaOfProject() !== area || !stillAChannelPath(path)) return;
    var shown = rolesShownFor(path);
    var first = R.soundingChannels(markedRowsOf(area, path))[0];
    return answerChannelRoles(area, path, shown, shown, { row: first === undefined ? 1 : first + 1, role: shown[first === undefined ? 0 : first] });
  });
}

// The person takes back the proposal: a choice too, taken in turn and judged
// as every choice is.
function restoreProposedRoles(area, path) {
  return queueChoice(function () {
    if (mchAreaOfProject() === area && stillAChannelPath(path)) return takeProposedRoles(area, path);
  });
}

async function takeProposedRoles(area, path) {
  var proposal = proposedRolesOf(ownEntry(state.ch.plans, path));
  if (!proposal) return;
  // A row the proposal moves names the refusal, if any.
  var moved = R.rolesMovedBetween(rolesShownFor(path), proposal);
  var row = moved.length ? moved[0] : 1;
  var res = await choiceTaken(
    area,
    path,
    function () {
      var group = R.applyAnswerToSameSignature(path, proposal, state.ch.plans, state.ch.roles, state.ch.byPerson).applied;
      var roles = Object.assign({}, state.ch.roles);
      group.forEach(function (p) {
        var own = proposedRolesOf(ownEntry(state.ch.plans, p));
        if (own) roles[p] = own;
        else delete roles[p];
      });
      return { roles: roles, reached: group };
    },
    { row: row, role: proposal[row - 1], rows: moved, roles: proposal }
  );
  if (res === null) return;
  res.reached.forEach(function (p) {
    if (hasEntry(res.roles, p)) state.ch.roles[p] = res.roles[p];
    else delete state.ch.roles[p];
    delete state.ch.byPerson[p];
    delete state.ch.moved[p];
    delete state.ch.refused[p];
    delete state.ch.stale[p];
    delete state.ch.loaded[p];
    state.ch.chosen[p] = true;
  });
  afterChannelChoice(area);
}

function chooseMarkedSound(area, path, choice) {
  R.tracksOfChannelPath(area, path).forEach(function (i) {
    if (area.tracks[i] && typeof area.tracks[i] === 'object') area.tracks[i].markedChannelSound = choice;
  });
  scheduleValidate();
  render();
}

function setTableOpen(path, open) {
  state.ch.open[path] = open;
  render();
}

// ---------------------------------------------------------------------------
// The whole-track check

async function startWholeTrack(path) {
  if (state.ch.wholeRun) return;
  state.ch.wholeRun = { path: path, percent: 0 };
  delete state.ch.whole[path];
  render();
  var outcome;
  try {
    var answer = await invoke('measure_channels_whole', { path: path, lang: LANG });
    outcome = answer && typeof answer === 'object' ? answer : { cancelled: true };
  } catch (e) {
    outcome = { failed: true, cause: e };
  }
  if (state.ch.wholeRun && state.ch.wholeRun.path === path) state.ch.wholeRun = null;
  if (stillAChannelPath(path)) state.ch.whole[path] = outcome;
  var area = mchAreaOfProject();
  if (area) syncChannelMaps(area);
  render();
}

function cancelWholeTrack() {
  return invoke('cancel_channels_whole').catch(function () {});
}

function wholeBannerText(path, percent) {
  return t('ch.wholeBanner', { file: fileName(path), percent: percent });
}

// Progress rewrites the banner's text in place: a full render five times a
// second would rebuild every table under the person's mouse.
function onWholeProgress(payload) {
  var run = state.ch.wholeRun;
  if (!run || !payload || typeof payload !== 'object' || payload.path !== run.path) return;
  var n = payload.percent;
  run.percent = typeof n === 'number' && isFinite(n) ? n : 0;
  var text = null;
  try {
    text = document.querySelector('.ch-whole-banner[data-path="' + cssEscape(run.path) + '"] .ch-whole-text');
  } catch (e) {
    // a name the selector cannot carry (a line break): look at each banner
    Array.prototype.some.call(document.querySelectorAll('.ch-whole-banner'), function (b) {
      if (b.getAttribute('data-path') !== run.path) return false;
      text = b.querySelector('.ch-whole-text');
      return true;
    });
  }
  if (text) text.textContent = wholeBannerText(run.path, run.percent);
}

// ---------------------------------------------------------------------------
// Drawing

var SPEAKER_GRID = [
  [null, null, 'LFE'],
  ['L', 'C', 'R'],
  ['Ls', null, 'Rs'],
];

function buildSpeakerMap(roles) {
  var present = roles instanceof Set ? roles : new Set(Array.isArray(roles) ? roles : []);
  var cells = [];
  SPEAKER_GRID.forEach(function (line) {
    line.forEach(function (role) {
      if (role === null) cells.push(el('div', { class: 'spk spk-none' }));
      else cells.push(el('div', { class: 'spk ' + (present.has(role) ? 'spk-on' : 'spk-off'), 'data-role': role, title: roleWord(role), text: role }));
    });
  });
  return el('div', { class: 'spk-map' }, cells);
}

// The area's count and, while the project's named layout is kept, whether
// the placement gives it. The tracks are the area's own, so that a layout
// is judged over every track that plays a file.
function areaCountInfo(area) {
  var tracks = Array.isArray(area.tracks) ? area.tracks : [];
  var trackPaths = tracks.map(function (_, i) {
    return R.channelPathOfTrack(area, i);
  });
  var w = areaWrite(area, trackPaths, state.ch.roles);
  // While the back end's count for the roles shown is out, nothing is said of
  // the count: the tables say they wait for it.
  if (w === null) return { count: null, source: null, heldBy: [], key: 'ch.countWaiting', named: null, unasked: null };
  // A question the back end failed to answer is said, not taken silently for
  // the project's count.
  var rec = w.question;
  if (rec.failure !== null) {
    // Nothing was written from it: the area holds what it held.
    var held = area.channels && typeof area.channels === 'object' ? area.channels.count : w.count;
    return { count: held, source: 'project', heldBy: [], key: R.countLabelKey(held, 'project'), named: w.named, unasked: rec.failure };
  }
  return { count: w.count, source: w.source, heldBy: w.heldBy, key: R.countLabelKey(w.count, w.source), named: w.named, unasked: null };
}

// The back end's words of a failure, or the line of a fault of the page's own.
function failureWords(failure) {
  var view = R.failureView(failure, LANG, appVersion, '');
  return view.fault ? t('err.windowFault') : view.said;
}

// A layout the project names that the placement does not give: the build
// refuses it, and the tables say what the named layout silences.
function namedLayoutRefused(info) {
  return info.named !== null && info.named.given === false;
}

function buildCountLine(area) {
  var info = areaCountInfo(area);
  var lines = [
    el('div', {
      class: 'ch-count-line' + (info.count === null ? ' ch-count-waiting' : ''),
      text: t(info.key, {
        files: info.heldBy.map(fileName).join(', '),
        n: info.heldBy.length,
      }),
    }),
    el('div', { class: 'field-hint', text: t('ch.countHint') }),
  ];
  if (info.unasked !== null) lines.push(el('div', { class: 'ch-foot ch-count-unasked warn', text: t('ch.countUnaskedNote', { reason: failureWords(info.unasked) }) }));
  if (namedLayoutRefused(info) && info.named.built !== null && mchLayoutFromArea(area) !== null) {
    // Where the named count cannot hold the placement shown, none of it is
    // written: the project keeps its own, and the line says so.
    lines.push(
      el('div', {
        class: 'ch-foot ch-named-not-given warn',
        text: t(info.named.held ? 'ch.namedNotGiven' : 'ch.namedNotHeld', {
          named: layoutName(mchLayoutFromArea(area)),
          flags: area.channels.trackMuteFlags,
          count: area.channels.count,
          built: layoutName(info.named.built),
        }),
      })
    );
  }
  return el('div', { class: 'ch-count' }, lines);
}

function channelHeadingText(key, plan) {
  var rows = plan && Array.isArray(plan.rows) ? plan.rows : [];
  // Since a role's word may run to two words, a list that holds one is split by commas.
  var roleWordsShown = rows.some(function (row) { return calledByRole(row); });
  var names = rows.map(whatTheFileCalls);
  // The channel the sound found as the LFE, and the roles the usual order
  // gave the others.
  var lfeAt = R.lfeFoundAt(plan);
  var order = [];
  rows.forEach(function (row, i) {
    if (i + 1 !== lfeAt) order.push(roleWord(row && row.role));
  });
  return t(key, {
    layout: layoutName(plan ? plan.layout : null),
    names: names.join(roleWordsShown ? ', ' : ' '),
    n: lfeAt === null ? '' : lfeAt,
    order: order.join(', '),
    list: R.lowChannels(rows).join(', '),
  });
}

// A DSF calls its channels by its channel type: a role and no name of its own.
function calledByRole(row) {
  return !!row && !(typeof row.declared === 'string' && row.declared !== '') && !!ownEntry(ROLE_WORD_KEYS, row.declaredRole);
}

// What the file calls a channel, as the table and the headings show it: its
// name, else the role its channel type gives it, else that it names none.
function whatTheFileCalls(row) {
  if (row && typeof row.declared === 'string' && row.declared !== '') return row.declared;
  if (calledByRole(row)) return roleWord(row.declaredRole);
  return t('ch.notNamed');
}

// Why a choice was not taken: the fault it would make, in the file answered
// or in a file of the same signature the answer would reach.
function refusalText(refused) {
  if (refused.failure !== undefined) return t('ch.refused', { n: refused.row, why: t('ch.countUnasked', { reason: failureWords(refused.failure) }) });
  var why = refused.hold ? countHoldText(refused.hold, false) : t(R.placementFaultKey(refused.fault), { role: roleWord(refused.role) });
  if (refused.file) why = t('ch.whyTwin', { file: fileName(refused.file), why: why });
  return t('ch.refused', { n: refused.row, why: why });
}

// The sentence of a placement the build refuses, naming the channels and
// the loudspeaker it is about.
function placementFaultText(at, hold) {
  if (at && at.fault === 'switchedOff') return t('ch.faultSwitchedOff', { n: at.channel, role: roleWord(at.role) });
  if (at && at.fault === 'twoOnOne') {
    return t('ch.faultTwoOnOne', { a: at.channel, b: at.other, role: roleWord(at.role), why: t('ch.whyTwoOnOne') });
  }
  if (hold) return countHoldText(hold, true);
  return t(R.illegalSetKey('other'));
}

// What keeps the area at a count that cannot hold a placement (countHoldOf),
// as a sentence of its own (`lead`) or as the reason a choice is not taken.
function countHoldText(hold, lead) {
  var files = hold.files.map(fileName).join(', ');
  var words = { count: hold.count, other: hold.other, files: files, n: hold.files.length };
  if (!hold.files.length) return t(lead ? 'ch.countKeptFault' : 'ch.whyCountKept', words);
  return t(lead ? 'ch.countHeldFault' : 'ch.whyCountHeld', words);
}

// The placement fault of a file's table as shown now, or null.
function faultOf(area, path, info) {
  var rows = markedRowsOf(area, path);
  var roles = rolesShownFor(path);
  return roles.length === rows.length ? fileFaultAt(rows, roles, info.count, info.named !== null) : null;
}

// The files of the area that carry the same answer as `path`, each once
// (a file listed twice is one file): a person's roles chosen since the
// project was opened, one signature, the same roles.
function filesSharingAnswer(paths, path) {
  var signature = R.trackSignature(ownEntry(state.ch.plans, path));
  var mine = rolesShownFor(path).join(',');
  return paths.filter(function (p, i) {
    return (
      paths.indexOf(p) === i &&
      hasEntry(state.ch.byPerson, p) &&
      hasEntry(state.ch.chosen, p) &&
      R.trackSignature(ownEntry(state.ch.plans, p)) === signature &&
      rolesShownFor(p).join(',') === mine
    );
  });
}

function soundingRolesOf(rows, roles) {
  return R.soundingChannels(rows).map(function (i) {
    return roles[i];
  });
}

// A file's layout as the warning about twins names it.
function layoutWordsOf(area, path, count) {
  var rows = markedRowsOf(area, path);
  var roles = rolesShownFor(path);
  var id = R.layoutForRolesAtCount(soundingRolesOf(rows, roles), count, roles);
  return id ? layoutName(id) : roleWords(roles);
}

// The data-fid of a control of one file's table: the file's path comes last,
// whatever characters it holds.
function chFid(what, path) {
  return 'ch.' + what + '.' + path;
}

// Where the focus goes when "Change" opens the table: its first role list,
// else (every channel silent or switched off) the link that closes it again.
function firstControlOfTable(rows, path) {
  for (var i = 0; i < rows.length; i++) {
    var r = rows[i] && typeof rows[i] === 'object' ? rows[i] : {};
    if (r.unavailable !== true && r.evidence !== 'silent') return chFid('role.' + (i + 1), path);
  }
  return chFid('collapse', path);
}

function buildChannelGrid(area, path, rows, roles, layout, count, soundingCount) {
  var moved = ownEntry(state.ch.moved, path) || [];
  var offer = layout ? R.rolesForFileCount(soundingCount) : undefined;
  var head = el('tr', {}, ['ch.colChannel', 'ch.colInFile', 'ch.colSound', 'ch.colSend'].map(function (k) {
    return el('th', { text: t(k) });
  }));
  var body = rows.map(function (row, i) {
    var r = row && typeof row === 'object' ? row : {};
    var sound = r.evidence === 'low' ? t('ch.evLow') : r.evidence === 'silent' ? t('ch.evSilent') : t('ch.evFull');
    var soundCell = el('td', { class: 'ch-sound' }, [sound]);
    if (r.disputed === true && r.declaredRole) {
      soundCell.appendChild(el('div', { class: 'ch-disputed-note', text: t('ch.disputed', { role: roleWord(r.declaredRole) }) }));
    }
    var send;
    if (r.unavailable === true) send = el('td', { class: 'ch-send', text: t('ch.markedUnavailable') });
    else if (r.evidence === 'silent') send = el('td', { class: 'ch-send', text: t('ch.silentNoSpeaker') });
    else {
      var select = el(
        'select',
        { class: 'form-input ch-role', 'data-row': String(i + 1), 'data-fid': chFid('role.' + (i + 1), path), 'aria-label': t('ch.colSend') + ' ' + (i + 1) },
        R.rolesOfferedFor(i, roles, rows, offer).map(function (role) {
          return el('option', { value: role, text: roleWord(role) });
        })
      );
      select.value = roles[i];
      select.addEventListener('change', function () {
        answerChannelRole(area, path, i, select.value);
      });
      send = el('td', { class: 'ch-send' }, [select, layout ? el('span', { class: 'ch-pos', text: '\u2192 ' + R.positionOfRole(roles[i], count) }) : null]);
    }
    var cls = [];
    if (r.disputed === true) cls.push('ch-disputed');
    if (moved.indexOf(i + 1) >= 0) cls.push('ch-moved');
    return el('tr', { class: cls.join(' ') || null }, [
      el('td', { text: String(i + 1) }),
      el('td', { class: 'ch-in-file', text: whatTheFileCalls(r) }),
      soundCell,
      send,
    ]);
  });
  return el('table', { class: 'ch-grid' }, [el('thead', {}, [head]), el('tbody', {}, body)]);
}

function buildWholeTrackPart(path) {
  var out = [];
  var run = state.ch.wholeRun;
  if (run && run.path === path) {
    out.push(
      el('div', { class: 'ch-whole-banner', 'data-path': path }, [
        el('span', { class: 'ch-whole-text', text: wholeBannerText(path, run.percent) }),
        ' ',
        el('button', { class: 'btn btn-sm ch-whole-stop', type: 'button', 'data-fid': chFid('wholeStop', path), text: t('ch.wholeStop'), onclick: cancelWholeTrack }),
      ])
    );
  } else {
    var last = ownEntry(state.ch.whole, path);
    if (last && last.cancelled) out.push(el('div', { class: 'ch-foot ch-whole-outcome', text: t('ch.wholeCancelled') }));
    else if (last && last.failed) {
      var view = R.failureView(last.cause, LANG, appVersion, t('ch.wholeBtn'));
      if (view.fault) {
        out.push(el('div', { class: 'ch-foot ch-whole-outcome warn' }, [t('ch.wholeFailed', { cause: t('err.windowFault') }), el('pre', { class: 'fault-mail', text: view.mail })]));
      } else out.push(el('div', { class: 'ch-foot ch-whole-outcome warn', text: t('ch.wholeFailed', { cause: view.said }) }));
    } else if (wholeAnswer(path)) {
      var summary = R.wholeTrackSummaryKeys(wholeAnswer(path))
        .map(function (f) {
          return t(f.key, { n: f.n });
        })
        .join(', ');
      out.push(el('div', { class: 'ch-foot ch-whole-outcome', text: t('ch.wholeDone', { summary: summary }) }));
    }
  }
  out.push(
    el('button', {
      class: 'btn btn-sm ch-whole-btn',
      type: 'button',
      'data-fid': chFid('whole', path),
      text: t('ch.wholeBtn'),
      disabled: !!state.ch.wholeRun,
      onclick: function () {
        startWholeTrack(path);
      },
    })
  );
  return out;
}

function buildFileChannelTable(area, path, place, conflicts, paths) {
  var plan = ownEntry(state.ch.plans, path);
  var block = el('div', { class: 'ch-block ch-file-block', 'data-path': path });
  block.appendChild(el('h4', { class: 'ch-file-title', text: t('ch.tableTitle', { file: fileName(path) }) }));
  var probe = state.probes ? ownEntry(state.probes, path) : undefined;
  var fileChannels = probe && probe.info ? probe.info.channels : undefined;
  var shows = R.channelBlockState(path, plan, state.ch.pending, hasEntry(state.ch.plans, path), fileChannels);
  if (shows === 'measuring') {
    block.classList.add('ch-measuring');
    block.appendChild(el('p', { class: 'ch-title', text: t('ch.measuring') }));
    return block;
  }
  if (shows === 'failed') {
    block.appendChild(el('p', { class: 'ch-title warn', text: t('ch.measureFailed') }));
    return block;
  }
  if (shows !== 'table') return block;

  var countInfo = areaCountInfo(area);
  var count = countInfo.count;
  var choice = R.markedChoiceOfPath(area, path);
  var question = R.markedSoundQuestion(plan.rows, choice);
  var rows = R.rowsUnderMarkedChoice(plan.rows, choice);
  var roles = rolesShownFor(path);
  var whole = wholeAnswer(path);
  var sounding = R.soundingChannels(rows);
  var soundingRoles = soundingRolesOf(rows, roles);
  var layout = count === null ? null : R.layoutForRolesAtCount(soundingRoles, count, roles);
  var fit = R.channelsFitLayout(rows);
  var proposal = proposedRolesOf(plan) || [];
  var changed = roles.join(',') !== proposal.join(',');
  var held = heldMapsOf(path);
  // A layout the project names and the placement does not give: the build
  // refuses it, so the frame says so as it does for a file that cannot fit.
  var named = namedLayoutRefused(countInfo) ? mchLayoutFromArea(area) : null;
  var level = R.channelLevel(plan.confidence, changed, held.length, fit.fits && !named, R.fileNamedAnyRole(rows), question.undecided);
  block.classList.add(level === 'confirmed' ? 'ch-ok' : level === 'conflict' ? 'ch-bad' : 'ch-warn');

  // A map the project holds that this table cannot show is what the heading
  // tells of, in the build's words: not what the file's names would give.
  var headingKey = held.length ? null : R.channelHeadingKey(plan, whole, R.channelFileIsMaster(area, path), changed);
  var heading = held.length ? heldMapHeading(area, path) : headingKey ? channelHeadingText(headingKey, plan) : t(fit.fits ? 'ch.unknownTitle' : 'ch.cannotFitTitle');
  block.appendChild(el('p', { class: 'ch-heading' + (held.length ? ' ch-held-fault warn' : ''), text: heading }));
  var stale = staleChoiceLine(area, path);
  if (stale) block.appendChild(stale);
  // A choice made here placed every track of the file alike; said whether
  // the table is open or folded.
  var played = R.tracksOfChannelPath(area, path).length;
  if (hasEntry(state.ch.chosen, path) && !held.length && played > 1) {
    block.appendChild(el('div', { class: 'ch-foot ch-placed-all', text: t(played === 2 ? 'ch.placedBothTracks' : 'ch.placedAllTracks', { n: played }) }));
  }

  var faultAt = count === null ? null : fileFaultAt(rows, roles, count, countInfo.named !== null);
  var hold = count === null ? null : countHoldOf(faultAt, rows, roles, count, countInfo);
  var fault = faultAt === null ? null : faultAt.fault;
  // A placement the build refuses keeps the table open, as an open question does.
  var open = R.fileTableOpen(headingKey, ownEntry(state.ch.open, path), question.show || fault !== null || held.length > 0 || named !== null);
  if (!open) {
    block.appendChild(
      el('div', { class: 'ch-closed' }, [
        el('span', { class: 'ch-roles-line', text: roleWords(roles) }),
        ' ',
        el('a', { href: '#', class: 'ch-change', 'data-fid': chFid('change', path), 'data-focus-next': firstControlOfTable(rows, path), text: t('ch.change'), onclick: function (e) { e.preventDefault(); setTableOpen(path, true); } }),
      ])
    );
    return block;
  }

  block.appendChild(
    el('div', { class: 'ch-table-row' }, [
      buildChannelGrid(area, path, rows, roles, layout, count, sounding.length),
      el('div', { class: 'ch-map' }, [el('div', { class: 'ch-map-title', text: t('ch.mapTitle') }), buildSpeakerMap(soundingRoles)]),
    ])
  );

  var moved = ownEntry(state.ch.moved, path) || [];
  var person = hasEntry(state.ch.byPerson, path);
  if (moved.length || person) {
    var line = el('div', { class: 'ch-foot ch-moved-line' });
    if (moved.length === 2) line.appendChild(document.createTextNode(t('ch.swapped', { a: moved[0], b: moved[1] }) + ' '));
    else if (moved.length) line.appendChild(document.createTextNode(t('ch.moved', { list: moved.join(', ') }) + ' '));
    if (person) {
      // On a held frame the way back says what it does to the project's maps.
      var back = held.length ? t('ch.restoreHeld') : t('ch.restore');
      line.appendChild(el('a', { href: '#', class: 'ch-restore', 'data-fid': chFid('restore', path), text: back, onclick: function (e) { e.preventDefault(); restoreProposedRoles(area, path); } }));
    }
    block.appendChild(line);
  }
  // The other files an answer given here was carried to; nothing before an answer.
  if (person && hasEntry(state.ch.chosen, path)) {
    var sharing = filesSharingAnswer(paths, path).length;
    if (sharing > 1) block.appendChild(el('div', { class: 'ch-foot ch-applied', text: t('ch.appliedTo', { n: sharing }) }));
  }

  if (question.show) {
    var ask = el('div', { class: 'ch-marked' });
    question.sounding.forEach(function (n) {
      ask.appendChild(el('div', { class: 'ch-foot ch-marked-line' + (question.undecided ? ' warn' : ''), text: t('ch.markedButSounds', { n: n }) }));
    });
    ask.appendChild(el('div', { class: 'ch-marked-ask', text: t('ch.markedSoundAsk', { n: question.n }) }));
    var group = 'ch-marked-' + area.kind + '-' + place;
    ['keep', 'mute'].forEach(function (value) {
      var radio = el('input', { type: 'radio', name: group, value: value, class: 'ch-marked-choice', 'data-fid': chFid('marked.' + value, path) });
      radio.checked = question.chosen === value;
      radio.addEventListener('change', function () {
        if (radio.checked) chooseMarkedSound(area, path, value);
      });
      var key = value === 'keep' ? 'ch.markedSoundKeep' : 'ch.markedSoundMute';
      ask.appendChild(el('label', { class: 'check-row' }, [radio, ' ', t(key, { n: question.n })]));
    });
    block.appendChild(ask);
  }

  var refused = ownEntry(state.ch.refused, path);
  if (refused) block.appendChild(el('div', { class: 'ch-foot ch-refused warn', text: refusalText(refused) }));

  // What the disc carries of this file: the layout the build gives its track
  // (its placement, the file's switch-off marks included), or, while the
  // project names a layout the placement does not give, what that layout
  // silences (the area's line says the build refuses it). Where the named
  // layout's count has no place for the channels at all, nothing is carried
  // so, and the table says that instead.
  var onDisc = named || (count === null ? null : R.placedLayoutAtCount(rows, roles, count));
  if (named && countInfo.named.held === false) {
    block.appendChild(el('div', { class: 'ch-foot ch-named-no-place warn', text: t('ch.namedNoPlace', { named: layoutName(named), count: count }) }));
  } else if (held.length) {
    // Nothing is written for this file until the person chooses: the table
    // shows where the file's channels would go, the project keeps its map.
    // Where the placement shown has a fault, its channels and loudspeaker are named.
    if (faultAt !== null) block.appendChild(el('div', { class: 'ch-foot ch-illegal warn', text: placementFaultText(faultAt, hold) }));
    // Every track's placement is named: the one the table shows too.
    var kept = played > 1 ? t('ch.heldKeptTracks', { list: trackMapsText(area, path) }) : t('ch.heldKept', { map: mapsText([held[0].map]) });
    var keep = el('div', { class: 'ch-foot ch-held warn' }, [kept]);
    if (layout && fault === null) {
      keep.appendChild(document.createTextNode(' '));
      keep.appendChild(el('a', { href: '#', class: 'ch-take-shown', 'data-fid': chFid('takeShown', path), text: t('ch.takeShown'), onclick: function (e) { e.preventDefault(); takeShownRoles(area, path); } }));
    }
    block.appendChild(keep);
    if (played > 1) block.appendChild(el('div', { class: 'ch-foot ch-held-all', text: t(played === 2 ? 'ch.heldBothTracks' : 'ch.heldAllTracks', { n: played }) }));
  } else if (onDisc && fault === null) {
    block.appendChild(el('div', { class: 'ch-foot ch-will-write', text: t('ch.willWrite', { count: MC_LAYOUTS.config[onDisc].count }) }));
    var silent = R.silenceOnDisc(rows, roles, onDisc);
    var muted = named ? R.mutedRolesOf(named) : silent.muted;
    if (muted.length) block.appendChild(el('div', { class: 'ch-foot', text: t('ch.willMute', { list: roleWords(muted) }) }));
    if (silent.quiet.length) {
      block.appendChild(el('div', { class: 'ch-foot', text: t('ch.quietKept', { list: silent.quiet.map(function (r) { return t(ROLE_IN_KEYS[r] || r); }) }) }));
    }
  } else if (count === null) {
    block.appendChild(el('div', { class: 'ch-foot ch-will-write-waiting', text: t('ch.willWriteWaiting') }));
  } else {
    // A placement no layout of the area's count holds: one opened from a
    // project, or a proposal the count that other files' maps keep cannot
    // take (a choice is never taken so).
    block.appendChild(el('div', { class: 'ch-foot ch-illegal warn', text: placementFaultText(faultAt, hold) }));
  }

  // Twins laid out differently are legal; a twin whose placement the build
  // refuses is not, and its own line says what to fix.
  conflicts.forEach(function (pair) {
    if (count === null || (pair.a !== path && pair.b !== path)) return;
    if (faultOf(area, pair.a, countInfo) || faultOf(area, pair.b, countInfo)) return;
    block.appendChild(
      el('div', {
        class: 'ch-foot warn ch-twins',
        text: t('ch.sameSignatureDiffer', {
          fileA: fileName(pair.a),
          layoutA: layoutWordsOf(area, pair.a, count),
          fileB: fileName(pair.b),
          layoutB: layoutWordsOf(area, pair.b, count),
        }),
      })
    );
  });

  var offer = R.silenceOfferFor(rows, whole);
  if (offer.show) {
    var box = el('input', { type: 'checkbox', class: 'ch-blank-box', 'data-fid': chFid('blank', path) });
    box.checked = area.silenceEmptyChannels === true;
    box.addEventListener('change', function () {
      area.silenceEmptyChannels = box.checked;
      scheduleValidate();
    });
    block.appendChild(
      el('div', { class: 'ch-blank' }, [
        el('label', { class: 'check-row' }, [box, ' ', t('ch.blankOffer', { list: offer.channels.join(', ') }) + ' ' + t(R.silenceOfferSuffixKey(whole))]),
        el('div', { class: 'field-hint', text: offer.levelDb !== null ? t('ch.blankWhy', { db: offer.levelDb }) : t('ch.blankWhyNoLevel') }),
      ])
    );
  }

  block.appendChild(el('div', { class: 'ch-whole' }, buildWholeTrackPart(path)));
  block.appendChild(
    el('details', { class: 'ch-more' }, [
      el('summary', { 'data-fid': chFid('more', path), text: t('ch.more') }),
      el('p', { class: 'field-hint', text: t('ch.moreText') }),
      el('p', { class: 'field-hint', text: t('ch.moreSwap') }),
    ])
  );
  block.appendChild(el('a', { href: '#', class: 'ch-collapse', 'data-fid': chFid('collapse', path), 'data-focus-next': chFid('change', path), text: t('ch.collapse'), onclick: function (e) { e.preventDefault(); setTableOpen(path, false); } }));
  return block;
}

// A placement made before the file changed on disk that no longer measures
// as before: said above the table, open or closed, with what made it and the
// way to keep it (choosing the channels again is the table itself); null for
// any other file.
function staleChoiceLine(area, path) {
  var stale = ownEntry(state.ch.stale, path);
  if (!stale || !stale.measured || !hasEntry(state.ch.byPerson, path)) return null;
  var list = Array.isArray(stale.channels) ? stale.channels : [];
  var placed = typeof placedByText === 'function' ? placedByText(stale.by) : '';
  var said = list.length
    ? t('ch.staleChannels', { n: list.length, list: list.join(', '), placed: placed })
    : t(stale.alike === true ? 'ch.staleAlike' : 'ch.staleChoice', { placed: placed });
  return el('div', { class: 'ch-foot ch-stale warn' }, [
    said + ' ',
    el('a', { href: '#', class: 'ch-keep-stale', 'data-fid': chFid('keepStale', path), text: t('ch.takeShown'), onclick: function (e) { e.preventDefault(); takeShownRoles(area, path); } }),
  ]);
}

// The maps as a person reads them: [2, 1, 3, 4, 5], each once; a track
// with no map is placed by the file's names.
function mapsText(maps) {
  var out = [];
  maps.forEach(function (m) {
    var text = Array.isArray(m) ? '[' + m.join(', ') + ']' : t('ch.noMap');
    if (out.indexOf(text) < 0) out.push(text);
  });
  return out.join(', ');
}

// What the build says of the maps an opened project carries for the
// multichannel area (channel_placement: per track the console's sentences
// that refuse its map, and those that refuse the area's own map), asked with
// the project as it is: `key` the maps and files it was asked of, `lang` the
// language of its sentences, `answer` null until it arrives (or when the back
// end could not be asked). An answer for the same maps stays in force while
// the sentences are asked again in another language.
var placementAsked = { key: null, lang: null, answer: null, promise: null, failure: null };

// The question about the opened maps: the project with the multichannel
// area as it was opened (its count, mute flags and own map, each opened
// file's tracks with their opened maps, every other track with none), so
// that nothing the editor writes asks it again. Its key holds what the
// answer about the opened files depends on: those tracks, their files'
// stamps and switch-off answers, and what the area was opened with.
function placementQuestion(area, ai) {
  var given = givenOf(area);
  var loadedCount = given.count;
  var tracks = Array.isArray(area.tracks) ? area.tracks : [];
  var opened = new Map(); // the file's path and track index -> its opened entry
  Object.keys(state.ch.loaded).forEach(function (p) {
    var loaded = state.ch.loaded[p];
    (loaded && Array.isArray(loaded.tracks) ? loaded.tracks : []).forEach(function (e) {
      if (e && typeof e === 'object') opened.set(JSON.stringify([p, e.track]), e);
    });
  });
  var maps = tracks.map(function (tr, i) {
    var p = R.channelPathOfTrack(area, i);
    var loaded = p === null ? undefined : ownEntry(state.ch.loaded, p);
    if (!loaded) return null;
    loadedCount = loaded.count;
    var entry = opened.get(JSON.stringify([p, i]));
    return { path: p, map: entry && !entry.byArea ? entry.map : null, marked: tr && typeof tr === 'object' ? tr.markedChannelSound : undefined, stamp: ownEntry(state.ch.stamps, p) };
  });
  var key = JSON.stringify([ai, loadedCount, given.flags, given.areaMap, maps]);
  return {
    key: key,
    args: function (lang) {
      var project = projectForBuild();
      var copy = project.areas[ai];
      copy.channels = Object.assign({}, copy.channels, { count: loadedCount, trackMuteFlags: given.flags });
      copy.channelMap = given.areaMap;
      (Array.isArray(copy.tracks) ? copy.tracks : []).forEach(function (tr, i) {
        if (tr && typeof tr === 'object') tr.channelMap = maps[i] ? maps[i].map : null;
      });
      return { project: project, lang: lang };
    },
  };
}

function hasLoadedMaps(area) {
  return R.channelPathsOf(area).some(function (p) {
    return hasEntry(state.ch.loaded, p);
  });
}

// The build's answer about the multichannel area's opened maps, or null
// while it is not known.
function placementAnswer() {
  var area = mchAreaOfProject();
  var areas = state.project && Array.isArray(state.project.areas) ? state.project.areas : [];
  if (!area || placementAsked.answer === null) return null;
  return placementAsked.key === placementQuestion(area, areas.indexOf(area)).key ? placementAsked.answer : null;
}

function askPlacementFaults(area) {
  var areas = state.project && Array.isArray(state.project.areas) ? state.project.areas : [];
  var ai = areas.indexOf(area);
  if (ai < 0 || !hasLoadedMaps(area)) return;
  var q = placementQuestion(area, ai);
  var key = q.key;
  var lang = LANG;
  if (placementAsked.key === key && (placementAsked.lang === lang || placementAsked.failure !== null)) return;
  var before = placementAsked.key === key ? placementAsked : null;
  var asked = { key: key, lang: lang, answer: before ? before.answer : null, promise: null, failure: null };
  placementAsked = asked;
  asked.promise = invoke('channel_placement', q.args(lang))
    .then(
      function (answer) {
        var entry = Array.isArray(answer) ? answer[ai] : null;
        if (entry && typeof entry === 'object' && Array.isArray(entry.trackFaults)) return entry;
        throw 'channel_placement answered ' + JSON.stringify(answer);
      }
    )
    .then(
      function (entry) {
        if (placementAsked !== asked) return;
        placementAsked = {
          key: key,
          lang: lang,
          answer: {
            tracks: entry.trackFaults.map(sentencesOf),
            area: sentencesOf(entry.areaFaults),
            placements: Array.isArray(entry.trackPlacements) ? entry.trackPlacements : [],
          },
          promise: asked.promise,
          failure: null,
        };
      },
      function (e) {
        // Not judged: the maps stay as loaded, no sentence is put in the
        // build's mouth, and the next look asks again.
        // An answer in another language for the same maps stays in force.
        if (placementAsked === asked) placementAsked = { key: key, lang: before && before.answer ? before.lang : lang, answer: asked.answer, promise: null, failure: e };
      }
    )
    .then(function () {
      if (building()) return;
      var now = mchAreaOfProject();
      if (now) syncChannelMaps(now);
      render();
    });
}

function sentencesOf(list) {
  return (Array.isArray(list) ? list : []).filter(function (line) {
    return typeof line === 'string' && line !== '';
  });
}

// The area's own map as the project was opened with it, while the build
// refuses it (or has not said) and a file it came with has no answer of the
// person's: it stays in the project.
function areaMapHeld(area) {
  var opened = R.channelPathsOf(area).some(function (p) {
    var loaded = ownEntry(state.ch.loaded, p);
    return !!loaded && loaded.areaMap === true;
  });
  if (!Array.isArray(area.channelMap) || !opened) return false;
  var said = placementAnswer();
  return said === null || said.area.length > 0;
}

// Each track of `path` and the map it plays by, as a person reads them.
function trackMapsText(area, path) {
  var loaded = ownEntry(state.ch.loaded, path);
  var tracks = loaded && Array.isArray(loaded.tracks) ? loaded.tracks : [];
  return R.tracksOfChannelPath(area, path)
    .map(function (i) {
      var entry = tracks.filter(function (e) {
        return e.track === i;
      })[0];
      return t('ch.trackMap', { n: i + 1, map: mapsText([entry ? entry.map : null]) });
    })
    .join(', ');
}

// Whether the build places the tracks of `path` differently, as it answered
// for the project as it is (each track's positions on its own): a track with
// no map is placed by the file's names like any other. A track whose
// placement the build refuses is told by the build's own sentences.
function tracksPlacedApart(area, path) {
  var said = placementAnswer();
  var first = null;
  return (
    said !== null &&
    R.tracksOfChannelPath(area, path).some(function (k) {
      var placed = said.placements[k];
      if (!placed || typeof placed !== 'object' || !Array.isArray(placed.positions)) return false;
      if (refusedByBuild(said, { track: k, byArea: placed.placedBy === 'areaMap' })) return false;
      var positions = placed.positions.join(',');
      if (first === null) first = positions;
      return positions !== first;
    })
  );
}

// The heading of a file whose opened maps are held: the build's sentences for
// its tracks, and where its tracks are placed apart, the tracks and their
// maps; else (the build not asked yet) that the project's placement does not
// fit the file.
function heldMapHeading(area, path) {
  var said = placementAnswer();
  var lines = [];
  if (said && placementAsked.lang === LANG) {
    heldMapsOf(path).forEach(function (entry) {
      buildFaultsOf(said, entry).forEach(function (line) {
        if (lines.indexOf(line) < 0) lines.push(line);
      });
    });
  }
  if (tracksPlacedApart(area, path)) lines.push(t('ch.heldTracks', { list: trackMapsText(area, path) }));
  return lines.length ? lines.join(' ') : t('ch.heldTitle');
}

// The review's lines for multichannel area `area`: each file whose tracks are
// placed apart by maps the build takes (or has not judged yet), with the
// tracks and maps. The maps the build refuses are the check's own problems.
function heldMapProblems(area) {
  var out = [];
  var seen = {};
  R.channelPathsOf(area).forEach(function (p) {
    if (hasEntry(seen, p)) return;
    seen[p] = true;
    if (tracksPlacedApart(area, p)) out.push(t('review.heldTracks', { file: fileName(p), list: trackMapsText(area, p) }));
  });
  return out;
}

// The editor of an area (its index, or the area itself).
function buildChannelEditor(ai) {
  var area = typeof ai === 'number' ? areaAt(ai) : ai;
  var editor = el('div', { class: 'mch-layout ch-editor' });
  if (!area || typeof area !== 'object') return editor;
  var paths = R.channelPathsOf(area);
  ensureFilePlans(paths);
  syncChannelMaps(area);
  editor.appendChild(buildCountLine(area));
  var conflicts = R.signatureConflicts(state.ch.plans, state.ch.roles, paths);
  paths.forEach(function (p, place) {
    editor.appendChild(buildFileChannelTable(area, p, place, conflicts, paths));
  });
  return editor;
}
