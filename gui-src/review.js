// The Review and build step: a summary of the disc, the output file the build
// writes, the full pre-build check, and the Build card with the live progress
// of a running build, Cancel, and the result of the last build with its size.
//
// While a build runs nothing redraws the screen: the progress events and the
// one-second clock change the few nodes of the progress block in place.
'use strict';

var BUILD_STALL_MS = 450;
var BYTES_PER_CHANNEL_FRAME = 4704;
var REVIEW_OK_FADE_MS = 5000;
var REVIEW_OK_FADE_END_MS = 600;

var outNameToken = 0;
// The output path and the project file the latest full check was asked about.
var checkedOutPath = null;
var checkedProjectPath = null;
// The problem list of the latest answered check and the output path and
// project file it was asked about: the answer tells of that output only while
// it is the list shown and both are still the ones held. `seen` is what that
// check saw, for Build to ask again right before the run (seenByCheckShown).
var answeredCheck = { problems: null, outPath: null, projectPath: null, seen: null };
// The kinds of the run's refusals of an output path itself (what
// validate_project says of its outPath, asked before the question): the run
// refuses them whatever is answered to replacing what is there.
var OUTPUT_REFUSAL_KINDS = [
  'OutputPathEmpty',
  'OutputPathUnusable',
  'OutputIsInput',
  'OutputFolderMissing',
  'OutputFolderNotAFolder',
  'OutputNotAFile',
  'OutputExists',
  'OutputHoldsInput',
  'OutputHoldsForeignFiles',
  'OutputInterruptedMaster',
  'OutputNeedsFileSystem',
  'OutputUncheckable',
  'OutputFolderNotWritable',
];
var buildCard = null;
var elapsedTimer = null;
// A press of Build is between its click and its run (or its end without one).
var buildAsking = false;

function renderUnlessBuilding() {
  if (!building()) render();
}

function outFormatNow() {
  return R.outputFormatInForce(state.outFormat, R.offeredOutputFormats());
}

function reviewPad2(n) {
  return (n < 10 ? '0' : '') + n;
}

// ---------------------------------------------------------------------------
// The step

function renderReview(root) {
  root.appendChild(el('h2', { class: 'step-heading', text: t('review.heading') }));
  root.appendChild(el('p', { class: 'section-hint', text: t('review.hint') }));
  root.appendChild(buildSummaryCard());
  root.appendChild(buildOutputCard());
  root.appendChild(buildReviewProblemsCard());
  root.appendChild(buildBuildCard());
}

// ---------------------------------------------------------------------------
// The summary

function reviewSummaryRow(label, value) {
  var dd = el('dd', {});
  if (typeof value === 'string') dd.appendChild(keepNames(value));
  else if (value) dd.appendChild(value);
  return [el('dt', { text: label }), dd];
}

function reviewVersionText(project) {
  var v = project && project.specVersion;
  var ok = v && Number.isInteger(v.major) && Number.isInteger(v.minor);
  var major = ok ? v.major : 1;
  var minor = ok ? v.minor : 20;
  return major + '.' + reviewPad2(minor);
}

function reviewLanguageNode(channels) {
  if (!channels.length) return '-';
  var frag = document.createDocumentFragment();
  channels.forEach(function (c, i) {
    if (i > 0) frag.appendChild(document.createTextNode(', '));
    frag.appendChild(el('span', { class: 'keep-together lang-label', text: languageTabLabel(c) }));
  });
  return frag;
}

function buildSummaryCard() {
  var p = state.project || {};
  var grid = el('dl', { class: 'summary-grid' });
  function add(label, value) {
    reviewSummaryRow(label, value).forEach(function (n) {
      grid.appendChild(n);
    });
  }
  add(t('review.sumVersion'), reviewVersionText(p));
  var fs = R.reviewFileSystemRow(p);
  add(t(fs.labelKey), t(fs.valueKey));
  var langs = R.reviewLanguageRow(p);
  add(t(langs.labelKey), reviewLanguageNode(langs.channels));
  (Array.isArray(p.areas) ? p.areas : []).forEach(function (area, ai) {
    if (!area || typeof area !== 'object') return;
    add(t('review.sumArea'), t(area.kind === 'multichannel' ? 'audio.factMch' : 'audio.factStereo'));
    add(t('review.sumChannels'), channelSummaryNode(area, ai));
    add(t('review.sumFormat'), t(area.frameFormat === 'dst' ? 'review.fmtDst' : 'review.fmtPlainDsd'));
    add(t('review.sumTracks'), String(areaTrackCount(area)));
    add(t('review.sumTotal'), framesToTime(R.areaPlayFrames(area, state.probes)));
  });
  add(t('review.sumOutFormat'), t(outFormatNow() === 'dat2064' ? 'disc.format2064' : 'disc.format2048'));
  add(t('review.sumOutput'), state.outPath ? state.outPath : t('disc.noOutputDir'));
  return card([el('h3', { text: t('review.summary') }), grid], 'review-summary');
}

// The area's own layout, from its channel count and mute flags.
function reviewAreaLayout(area) {
  if (typeof mchLayoutFromArea === 'function') return mchLayoutFromArea(area);
  var ch = area && area.channels ? area.channels : {};
  return R.layoutOfConfig(ch.count, Number.isInteger(ch.trackMuteFlags) ? ch.trackMuteFlags : 0);
}

function reviewLayoutText(id) {
  var key = R.reviewLayoutKey(id);
  return key ? t(key) : null;
}

function reviewChipRow(name, roles) {
  return el(
    'span',
    { class: 'channel-summary-line' },
    [el('span', { class: 'layout-name', text: name })].concat(
      roles.map(function (r) {
        return el('span', { class: 'chip', text: r });
      })
    )
  );
}

// The build's placement of multichannel area `ai` (channel_placement: where
// each channel of each track goes, and the mask each track gets), as the
// latest full check asked it of the project it checked; null before a check
// has answered since the last edit, and for an area the build cannot place
// (the check's own problem says why).
function placementOfArea(ai) {
  if (!state.reviewChecked || !Array.isArray(state.reviewPlacement)) return null;
  var p = state.reviewPlacement[ai];
  return p && typeof p === 'object' && !p.refusal && Array.isArray(p.tracks) && p.tracks.length ? p : null;
}

// The layout the build gives track `k` of a placed area: its channel count
// and the track's mask.
function placedTrackLayout(placement, k) {
  var track = placement.tracks[k];
  if (!track || !Number.isInteger(track.muteMask)) return null;
  return reviewAreaLayout({ channels: { count: placement.count, trackMuteFlags: track.muteMask } });
}

// The build's layouts of the tracks that play `path`, each once, in track order.
function placedPathLayouts(area, placement, path) {
  var out = [];
  R.tracksOfChannelPath(area, path).forEach(function (k) {
    var id = placedTrackLayout(placement, k);
    if (id && out.indexOf(id) < 0) out.push(id);
  });
  return out;
}

function placedLayoutsText(ids) {
  return ids.length
    ? ids
        .map(function (id) {
          return reviewLayoutText(id) || '?';
        })
        .join(', ')
    : '?';
}

// The roles on screen for `path` and the rows they stand on, the channels the
// file marks unavailable taken as the person's answer about them has it; null
// when the editor shows no table for the file.
function shownChannelsOf(area, path) {
  var ch = state.ch || {};
  var plan = ch.plans ? ch.plans[path] : null;
  if (!plan || !Array.isArray(plan.rows) || !plan.rows.length) return null;
  var roles = typeof rolesShownFor === 'function' ? rolesShownFor(path) : ch.roles ? ch.roles[path] : null;
  if (!Array.isArray(roles) || roles.length !== plan.rows.length) return null;
  var rows = typeof markedRowsOf === 'function' ? markedRowsOf(area, path) : plan.rows;
  return { roles: roles, rows: Array.isArray(rows) && rows.length === roles.length ? rows : plan.rows };
}

// Where the build's placement of the tracks of `path` differs from the
// screen: the first such track's sounding channels that go elsewhere, each
// with the role shown and the role the disc gives it (null: no loudspeaker).
// A silent channel is left out: it takes no loudspeaker on screen.
function placementDifferences(area, placement, path) {
  var shown = shownChannelsOf(area, path);
  if (!shown) return null;
  var sounding = R.soundingChannels(shown.rows);
  var tracks = R.tracksOfChannelPath(area, path);
  for (var j = 0; j < tracks.length; j++) {
    var placed = placement.tracks[tracks[j]];
    if (!placed || !Array.isArray(placed.roles)) continue;
    var off = [];
    sounding.forEach(function (i) {
      var got = i < placed.roles.length ? placed.roles[i] : null;
      if (got !== shown.roles[i]) off.push({ n: i + 1, shown: shown.roles[i], placed: got });
    });
    if (off.length) return { track: tracks[j], channels: off };
  }
  return null;
}

// One sentence for each file whose channels the build would place otherwise
// than the Audio step shows them: a problem, so the disc is not built until
// the screen and the project agree.
function placementProblemsNow() {
  var out = [];
  var areas = state.project && Array.isArray(state.project.areas) ? state.project.areas : [];
  if (state.reviewChecked && state.reviewPlacementFailure !== null && state.reviewPlacementFailure !== undefined) {
    var view = R.failureView(state.reviewPlacementFailure, LANG, appVersion, t('act.reviewCheck'));
    out.push(t('review.placementUnavailable', { reason: view.fault ? t('err.windowFaultAlone') : view.said }));
  }
  areas.forEach(function (area, ai) {
    if (!area || area.kind !== 'multichannel') return;
    // A placement made for a file that has since changed on disk and no
    // longer measures as before, named by what made it (a person's choice,
    // the project's map, the file's names or its sound): still on screen
    // (made for the file that was there), or no longer applying to the file
    // now there (another channel count) and gone with the change.
    var told = {};
    R.channelPathsOf(area).forEach(function (path) {
      var stale = state.ch && state.ch.stale ? state.ch.stale[path] : undefined;
      if (told[path] || !state.reviewChecked || !stale) return;
      told[path] = true;
      var placed = placedByText(stale.by);
      if (stale.dropped === true) out.push(t('review.placementDropped', { file: fileName(path), n: stale.channels, placed: placed }));
      else if (stale.measured && Array.isArray(stale.channels) && stale.channels.length) {
        out.push(t('review.placementStaleChannels', { file: fileName(path), n: stale.channels.length, list: stale.channels.join(', '), placed: placed }));
      } else if (stale.measured && stale.alike === true) out.push(t('review.placementStaleAlike', { file: fileName(path), placed: placed }));
      else out.push(t('review.placementStale', { file: fileName(path), placed: placed }));
    });
    // Tracks of one file playing maps the Audio step cannot show side by side:
    // their own line names them, and no comparison with the screen is made.
    if (state.reviewChecked && typeof heldMapProblems === 'function') out.push.apply(out, heldMapProblems(area));
    var placement = placementOfArea(ai);
    if (!placement) return;
    var seen = {};
    R.channelPathsOf(area).forEach(function (path) {
      if (seen[path]) return;
      seen[path] = true;
      if (typeof heldMapsOf === 'function' && heldMapsOf(path).length) return;
      var diff = placementDifferences(area, placement, path);
      if (!diff) return;
      var channels = diff.channels
        .map(function (c) {
          return c.placed
            ? t('review.placementChannel', { n: c.n, shown: c.shown, placed: c.placed })
            : t('review.placementNowhere', { n: c.n, shown: c.shown });
        })
        .join('; ');
      var layout = placedTrackLayout(placement, diff.track);
      out.push(t('review.placementDiffers', { file: fileName(path), channels: channels, layout: placedLayoutsText(layout ? [layout] : []) }));
    });
  });
  return out;
}

function reviewTrackTitle(area, path) {
  var c = shownChannel();
  var tracks = R.tracksOfChannelPath(area, path);
  var locale = Array.isArray(area.trackText) ? area.trackText[c] : null;
  var entry = tracks.length && locale && Array.isArray(locale.tracks) ? locale.tracks[tracks[0]] : null;
  return entry && typeof entry.title === 'string' && entry.title !== '' ? entry.title : fileName(path);
}

// The layout lines of an area say what the build writes: each track's layout
// from the build's own placement (channel_placement), never from the roles on
// screen. Until a check has answered, the area's own layout stands alone.
function channelSummaryNode(area, ai) {
  var box = el('span', { class: 'channel-summary' });
  if (!area || area.kind !== 'multichannel') {
    box.appendChild(reviewChipRow('2.0', ['L', 'R']));
    return box;
  }
  var count = area.channels && Number.isInteger(area.channels.count) ? area.channels.count : 6;
  var placement = placementOfArea(ai);
  var paths = R.channelPathsOf(area);
  var layouts = paths.map(function (p) {
    return placement ? placedPathLayouts(area, placement, p) : [];
  });
  var names = layouts
    .filter(function (ids) {
      return ids.length;
    })
    .map(placedLayoutsText);
  var known = [];
  layouts.forEach(function (ids) {
    ids.forEach(function (id) {
      if (known.indexOf(id) < 0) known.push(id);
    });
  });
  var oneName = names.every(function (n) {
    return n === names[0];
  });
  if (oneName) {
    var layout = known.length ? known[0] : reviewAreaLayout(area);
    var name = reviewLayoutText(layout) || String(count);
    var roles = layout ? R.chipRolesOfLayout(layout) : ['L', 'R', 'C', 'Ls', 'Rs', 'LFE'].slice(0, count === 5 ? 5 : 6);
    if (!layout && count === 5) roles = ['L', 'R', 'C', 'Ls', 'Rs'];
    box.appendChild(reviewChipRow(name, roles));
  } else {
    paths.forEach(function (p, i) {
      var text = (i + 1) + '. ' + reviewTrackTitle(area, p) + ' - ' + placedLayoutsText(layouts[i]);
      box.appendChild(el('div', { class: 'channel-summary-file', text: text }));
    });
  }
  // Every file's layout is named as the build writes it, with where it came
  // from: a file whose opened maps are held as the project has them until a
  // choice is named as held; any other only where the build places the
  // channels as the screen shows them: where it does not, the check's
  // problem list says so.
  var told = {};
  paths.forEach(function (p, i) {
    if (!placement || told[p] || !layouts[i].length) return;
    var source = layoutSourceOf(area, placement, p);
    if (source !== 'held' && placementDifferences(area, placement, p)) return;
    told[p] = true;
    box.appendChild(el('div', { class: 'field-hint layout-source', text: t(LAYOUT_SOURCE_KEYS[source], { file: fileName(p), layout: placedLayoutsText(layouts[i]) }) }));
  });
  return box;
}

// What placed the channels of `path`, one judgement for every sentence that
// says it (the summary's layout line, and a file changed on disk since):
// 'held', the opened project's maps, held as they are until a choice;
// 'names', the file's names, where the build places its tracks by them;
// 'hand', a choice of channels a person made on the Audio step since the
// project was opened; else a map, told by what the file's measurement
// proposes when the map is just that: 'names', 'sound' or 'order' (a map the
// window wrote from the proposal, or "Back to the original"), else 'map', the
// project's own. `placement` is the build's placement of the area, or null
// when none is known.
function layoutSourceOf(area, placement, path) {
  if (typeof heldMapsOf === 'function' && heldMapsOf(path).length) return 'held';
  var byNames =
    !!placement &&
    R.tracksOfChannelPath(area, path).every(function (k) {
      var track = placement.tracks[k];
      return track && track.placedBy === 'fileNames';
    });
  if (byNames) return 'names';
  var ch = state.ch || {};
  var own = ch.byPerson && Object.prototype.hasOwnProperty.call(ch.byPerson, path);
  if (own && ch.chosen && Object.prototype.hasOwnProperty.call(ch.chosen, path)) return 'hand';
  var plan = ch.plans ? ch.plans[path] : null;
  var proposal = typeof proposedRolesOf === 'function' ? proposedRolesOf(plan) : null;
  var shown = shownChannelsOf(area, path);
  if (!proposal || !shown || canonicalText(proposal) !== canonicalText(shown.roles)) return 'map';
  return Object.prototype.hasOwnProperty.call(PROPOSAL_SOURCES, plan.source) ? PROPOSAL_SOURCES[plan.source] : 'map';
}

// What made the measurement's proposal, as the back end says it (the plan's
// source): the file's names or its authoring data, the sound, or the usual
// order of a layout where the file names no channel.
var PROPOSAL_SOURCES = {
  fileNames: 'names',
  discPositions: 'names',
  measurement: 'sound',
  onlyLegalOne: 'order',
  assumed: 'order',
};

// The summary's line for each source.
var LAYOUT_SOURCE_KEYS = {
  held: 'review.layoutHeld',
  names: 'review.layoutFromNames',
  hand: 'review.layoutByHand',
  sound: 'review.layoutFromSound',
  order: 'review.layoutFromOrder',
  map: 'review.layoutFromMap',
};

// What placed the channels, inside a sentence about a file changed on disk
// since ("... changed on disk after {placed}"); a held file's placement is
// the project's map.
var PLACED_BY_KEYS = {
  held: 'review.placedByMap',
  names: 'review.placedByNames',
  hand: 'review.placedByHand',
  sound: 'review.placedBySound',
  order: 'review.placedByOrder',
  map: 'review.placedByMap',
};

function placedByText(source) {
  var key = Object.prototype.hasOwnProperty.call(PLACED_BY_KEYS, source) ? PLACED_BY_KEYS[source] : 'review.placedByMap';
  return t(key);
}

// The source of the placement of a file found changed on disk, judged then,
// before it is measured again: on its measurement, the screen and the check
// as they were, since what the file measures after the change is not what
// placed it.
function layoutSourceBeforeChange(area, path) {
  var areas = state.project && Array.isArray(state.project.areas) ? state.project.areas : [];
  return layoutSourceOf(area, placementOfArea(areas.indexOf(area)), path);
}

// ---------------------------------------------------------------------------
// The output file

function applyOutputPath() {
  state.outPath = R.outputPathFor({ outDir: state.outDir, outName: state.outName, outByHand: state.outByHand, outPath: state.outPath });
}

// Asks the back end for the name the mask gives now. A render asks, and only a
// real change renders again, so the two cannot chase each other.
function syncOutName() {
  if (state.outByHand || !state.project) return Promise.resolve();
  var token = ++outNameToken;
  return invoke('output_file_name', { format: outFormatNow(), project: R.projectForEngine(state.project) })
    .then(null, function () {
      return null;
    })
    .then(function (name) {
      if (token !== outNameToken || typeof name !== 'string' || name === '' || name === state.outName || state.outByHand) return;
      state.outName = name;
      applyOutputPath();
      renderUnlessBuilding();
      refreshOutExists();
    });
}

// A finished build's card tells of the output it was built to: once the
// person chooses another output it has nothing true left to tell.
function forgetFinishedBuildOf(previousPath) {
  if (state.outPath !== previousPath && state.build && !state.build.running) state.build = null;
}

async function chooseOutputDir() {
  state.banner = null;
  var previousPath = state.outPath;
  var current = state.outDir || (state.settings && state.settings.outputDir) || '';
  var dir;
  try {
    dir = await invoke('pick_output_dir', { current: current });
  } catch (e) {
    backendFailureBanner('act.pickOutDir', e);
    render();
    return;
  }
  if (typeof dir === 'string' && dir !== '') {
    state.outDir = dir;
    // a new folder gives the name back to the mask
    state.outByHand = false;
    applyOutputPath();
    forgetFinishedBuildOf(previousPath);
  }
  render();
  refreshOutExists();
}

// The dialog opens in the output folder shown now; a name picked in another
// folder makes that the output folder, so the Disc step and the review show
// where the disc goes.
async function chooseOutputName() {
  state.banner = null;
  var previousPath = state.outPath;
  var picked;
  try {
    picked = await invoke('pick_output_iso', {
      format: outFormatNow(),
      project: R.projectForEngine(state.project),
      lang: LANG,
      current: state.outDir || '',
    });
  } catch (e) {
    backendFailureBanner('act.pickOutName', e);
    render();
    return;
  }
  if (typeof picked === 'string' && picked !== '') {
    state.outPath = picked;
    state.outByHand = true;
    state.outDir = R.folderOfPath(picked) || state.outDir;
    forgetFinishedBuildOf(previousPath);
  }
  render();
  refreshOutExists();
}

// What the latest answered full check said of the output shown now: the
// build's refusal of it (its problem), null when it refused nothing, and
// undefined when no answered check was about this output.
function outputRefusalNow() {
  var a = answeredCheck;
  if (!state.outPath || a.problems !== state.reviewProblems || a.outPath !== state.outPath || a.projectPath !== state.projectPath) return undefined;
  var refusals = (state.reviewProblems || []).filter(function (p) {
    return p && OUTPUT_REFUSAL_KINDS.indexOf(p.kind) >= 0;
  });
  return refusals.length ? refusals[0] : null;
}

// "Already there; it will be replaced after you confirm" is said only of an
// output the build may replace: not of one the check refused (one of the
// project's own files, say), nor while the check of a newly chosen output is
// still on its way.
function outExistsNoticeShown() {
  if (!state.outExists) return false;
  var refusal = outputRefusalNow();
  if (refusal === undefined) return !(state.reviewChecking && checkedOutPath === state.outPath && checkedProjectPath === state.projectPath);
  return refusal === null;
}

// Also runs the full check again when its verdict is about another output
// path or another project file than the ones now held: the check judges
// whether the build may write there.
async function refreshOutExists() {
  var path = state.outPath;
  var stale = checkedOutPath !== path || checkedProjectPath !== state.projectPath;
  if (state.reviewChecked && stale && !building()) refreshReviewProblems();
  if (!path) {
    if (state.outExists) {
      state.outExists = false;
      renderUnlessBuilding();
    }
    return;
  }
  var exists = false;
  try {
    exists = (await invoke('output_exists', { path: path })) === true;
  } catch (e) {
    exists = false;
  }
  if (state.outPath !== path || state.outExists === exists) return;
  state.outExists = exists;
  renderUnlessBuilding();
}

function buildOutputCard() {
  var format = outFormatNow();
  syncOutName();
  var body = [
    el('h3', { text: t('review.output') }),
    el('div', { class: 'field-hint', text: t(format === 'dat2064' ? 'disc.format2064' : 'disc.format2048') }),
  ];
  if (state.outPath) {
    body.push(el('div', { class: 'output-path', id: 'review-output-path', text: t('review.outputLine', { path: state.outPath }) }));
    if (state.outByHand) body.push(el('div', { class: 'field-hint', text: t('review.nameByHand') }));
    if (outExistsNoticeShown()) {
      body.push(el('div', { class: 'field-hint warn out-exists', text: t(format === 'dat2064' ? 'disc.outputExistsFolder' : 'disc.outputExistsFile') }));
    }
  } else {
    body.push(el('div', { class: 'output-path empty', id: 'review-output-path', text: t(R.outputMissingKey(state.mode)) }));
  }
  var actions = el('div', { class: 'review-output-actions' }, [
    state.mode === 'full'
      ? el('button', { class: 'btn', type: 'button', id: 'review-choose-dir', 'data-fid': 'review-choose-dir', text: t('disc.chooseOutputDir'), onclick: chooseOutputDir })
      : null,
    el('button', { class: 'btn btn-sm linklike', type: 'button', id: 'review-change-name', 'data-fid': 'review-change-name', text: t('review.changeName'), onclick: chooseOutputName }),
  ]);
  body.push(actions);
  return card(body, 'review-output');
}

// ---------------------------------------------------------------------------
// The full check

// The warnings of the build's channel check, as the latest full check got them.
function channelWarningsNow() {
  return state.reviewChecked && Array.isArray(state.reviewChannelWarnings) ? state.reviewChannelWarnings : [];
}

function reviewAllClearKey() {
  if (channelWarningsNow().length) return 'review.allClearChannelWarnings';
  var ch = state.ch || {};
  var notes = [];
  problemAreas().forEach(function (area) {
    if (!area || area.kind !== 'multichannel') return;
    R.channelPathsOf(area).forEach(function (p) {
      var plan = ch.plans ? ch.plans[p] : null;
      notes.push(R.reviewChannelNoteKey(plan, !!(ch.byPerson && ch.byPerson[p])));
    });
  });
  return R.reviewAllClearKeyOf(notes);
}

// A value as text with its object keys in order: two projects that hold the
// same are one text whichever way their members were added.
function canonicalText(v) {
  if (Array.isArray(v)) return '[' + v.map(canonicalText).join(',') + ']';
  if (v && typeof v === 'object') {
    return (
      '{' +
      Object.keys(v)
        .sort()
        .filter(function (k) {
          return v[k] !== undefined;
        })
        .map(function (k) {
          return JSON.stringify(k) + ':' + canonicalText(v[k]);
        })
        .join(',') +
      '}'
    );
  }
  return JSON.stringify(v === undefined ? null : v);
}

// Every file the build of `project` reads (each area's Edited Master, then
// its track files), each once.
function sourcePathsOf(project) {
  var out = [];
  function add(p) {
    if (typeof p === 'string' && out.indexOf(p) < 0) out.push(p);
  }
  (project && Array.isArray(project.areas) ? project.areas : []).forEach(function (area) {
    var audio = area && area.audio && typeof area.audio === 'object' ? area.audio : {};
    if (audio.editMaster && typeof audio.editMaster === 'object') add(audio.editMaster.path);
    (Array.isArray(audio.tracks) ? audio.tracks : []).forEach(function (track) {
      add(track && track.dffPath);
    });
  });
  return out;
}

// Path -> file_stamp's answer (null: the file could not be looked at, or the
// question failed) for every file the build of `project` reads.
async function sourceStampsOf(project) {
  var stamps = {};
  var paths = sourcePathsOf(project);
  for (var i = 0; i < paths.length; i++) {
    var stamp = null;
    try {
      stamp = await invoke('file_stamp', { path: paths[i] });
    } catch (e) {
      stamp = null;
    }
    stamps[paths[i]] = typeof stamp === 'string' ? stamp : null;
  }
  return stamps;
}

// The files whose stamp now is not the one in `was`, in the order of `now`.
function filesChangedBetween(was, now) {
  return Object.keys(now).filter(function (p) {
    return !Object.prototype.hasOwnProperty.call(was, p) || was[p] !== now[p];
  });
}

// What the check whose answer the review shows saw; null when none has
// answered since the last edit.
function seenByCheckShown() {
  var a = answeredCheck;
  return state.reviewChecked && !state.reviewChecking && a.seen && a.problems === state.reviewProblems ? a.seen : null;
}

// Build asks what the full check asks, right before the run: the files'
// stamps, the project, where the build puts the channels and what it warns of
// them. Answers what differs from the review shown (`files`, the changed
// files; `channels`, the rest) or, when nothing does, what the run gets: the
// stamps it holds the files to and the warnings in both languages.
async function lookBeforeBuild() {
  var seen = seenByCheckShown();
  if (!seen) return { files: [], channels: true };
  var project = projectForBuild();
  var stamps = await sourceStampsOf(project);
  var files = filesChangedBetween(seen.stamps, stamps);
  if (files.length) return { files: files, channels: false };
  if (seen.lang !== LANG || canonicalText(project) !== seen.project) return { files: [], channels: true };
  // The warnings in both languages: the finished build's card shows them in
  // the language of the moment. The three questions run side by side.
  var answers;
  try {
    answers = await Promise.all([
      invoke('channel_placement', { project: project, lang: LANG }),
      invoke('channel_warnings', { project: project, lang: 'en' }),
      invoke('channel_warnings', { project: project, lang: 'ru' }),
    ]);
  } catch (e) {
    return { files: [], channels: true };
  }
  if (!Array.isArray(answers[1]) || !Array.isArray(answers[2])) return { files: [], channels: true };
  var said = function (lines) {
    return lines.filter(function (line) {
      return typeof line === 'string' && line !== '';
    });
  };
  var warnings = { en: said(answers[1]), ru: said(answers[2]) };
  if (canonicalText(answers[0]) !== seen.placement || canonicalText(warnings[LANG]) !== canonicalText(seen.warnings)) {
    return { files: [], channels: true };
  }
  return { files: [], channels: false, stamps: stamps, warnings: warnings };
}

// Build found the files or the channels other than the review showed: the
// check runs again, and the review says what changed above what it found.
async function showChangeSinceCheck(change) {
  await refreshReviewProblems();
  state.reviewChange = change;
  renderUnlessBuilding();
}

// Answers true when this check's answer was taken and did not fail. Only the
// latest check writes its answer or ends "Checking...".
async function refreshReviewProblems() {
  if (!state.project) return false;
  var seq = R.nextReviewCheckSeq(state);
  state.reviewCheckSeq = seq;
  function current() {
    return R.checkAnswerCounts(seq, state.reviewCheckSeq);
  }
  state.reviewChecking = true;
  state.reviewChange = null;
  checkedOutPath = state.outPath;
  checkedProjectPath = state.projectPath;
  renderUnlessBuilding();
  // The stamp of every file the build reads, before anything below reads
  // them: a file changed from here on differs at Build, which then checks again.
  var stamps = await sourceStampsOf(projectForBuild());
  if (!current()) return false;
  // A file changed on disk since it was measured is measured again: what the
  // page shows of it, and a choice made for the file that was there, would
  // otherwise speak of another file.
  if (typeof forgetChangedChannelFiles === 'function') {
    try {
      await forgetChangedChannelFiles(current);
    } catch (e) {
      // every file is measured as it is; the check still runs
    }
  }
  if (!current()) return false;
  // The back end judges an area's channels by its files; the page knows them
  // only once each multichannel file is measured.
  var unsettled = typeof channelAnswersSettled === 'function' ? await channelAnswersSettled(current) : null;
  if (!current()) return false;
  if (unsettled !== null) {
    // Without the back end's answers the check would judge a project the
    // tables do not show: it ends, saying why.
    Object.assign(state, R.clearedOnFailedReviewCheck());
    failureBanner('err.reviewCheck', unsettled);
    state.reviewChecking = false;
    renderUnlessBuilding();
    return false;
  }
  var problems = [];
  var summary = null;
  var placement = null;
  var warnings = [];
  var placementFailure = null;
  var failure;
  var failed = false;
  var askedOutPath = null;
  try {
    var project = projectForBuild();
    askedOutPath = state.outPath;
    checkedOutPath = askedOutPath;
    checkedProjectPath = state.projectPath;
    var answer = await invoke('validate_project', {
      project: project,
      lang: LANG,
      outPath: askedOutPath || null,
      projectPath: state.projectPath || null,
    });
    problems = Array.isArray(answer) ? answer : [];
    try {
      summary = await invoke('review_summary', {
        project: project,
        lang: LANG,
        windowFlags: R.reviewSummaryFlags(state.fieldProblems, problems, state.project),
      });
    } catch (e) {
      summary = null;
    }
    // Where the build puts each channel and what its channel check warns of
    // them (the warnings author prints before it builds): without either the
    // page cannot say what the loudspeakers get, so Build waits.
    try {
      placement = await invoke('channel_placement', { project: project, lang: LANG });
      // An answer of another shape is the back end's fault, told as it came.
      if (!Array.isArray(placement)) throw 'channel_placement answered ' + JSON.stringify(placement);
      var said = await invoke('channel_warnings', { project: project, lang: LANG });
      if (!Array.isArray(said)) throw 'channel_warnings answered ' + JSON.stringify(said);
      warnings = said.filter(function (line) {
        return typeof line === 'string' && line !== '';
      });
    } catch (e) {
      placement = null;
      placementFailure = e;
    }
  } catch (e) {
    failed = true;
    failure = e;
  }
  if (!current()) return false;
  if (failed) {
    Object.assign(state, R.clearedOnFailedReviewCheck());
    backendFailureBanner('act.reviewCheck', failure);
  } else {
    state.reviewProblems = problems;
    answeredCheck = {
      problems: problems,
      outPath: askedOutPath,
      projectPath: checkedProjectPath,
      seen: { lang: LANG, project: canonicalText(project), stamps: stamps, placement: canonicalText(placement), warnings: warnings },
    };
    state.reviewChecked = true;
    state.reviewSummary = summary && typeof summary === 'object' ? summary : null;
    state.reviewPlacement = Array.isArray(placement) ? placement : null;
    state.reviewPlacementFailure = placementFailure;
    state.reviewChannelWarnings = warnings;
  }
  state.reviewChecking = false;
  renderUnlessBuilding();
  refreshOutExists();
  return !failed;
}

async function recheckReview() {
  var ok = await refreshReviewProblems();
  // a failure's banner stays: "all clear" over it would be false
  if (!ok) return;
  var n = state.reviewProblems.length + windowProblemKeysNow().length + placementProblemsNow().length;
  if (n === 0) setBanner(t(reviewAllClearKey()), 'ok');
  else setBanner(t('review.nProblems', { n: n }), 'error');
  renderUnlessBuilding();
}

function appendReviewSummary(parent) {
  var s = state.reviewSummary;
  if (!s) return;
  [
    ['review.sumChecked', s.checked],
    ['review.sumFilled', s.filled],
  ].forEach(function (pair) {
    var lines = Array.isArray(pair[1])
      ? pair[1].filter(function (x) {
          return typeof x === 'string' && x !== '';
        })
      : [];
    if (!lines.length) return;
    parent.appendChild(el('h4', { text: t(pair[0]) }));
    parent.appendChild(
      el(
        'ul',
        { class: 'review-summary-list' },
        lines.map(function (line) {
          return el('li', {}, [keepNames(line)]);
        })
      )
    );
  });
}

// The build's channel warnings, in the console's words: the disc builds, but
// a loudspeaker may get sound that is not its own, or none.
function appendChannelWarnings(parent) {
  channelWarningNodes(channelWarningsNow(), 'review').forEach(function (n) {
    parent.appendChild(n);
  });
}

// The heading and the list of channel warnings, their classes beginning with
// `kind` ("review" for the check's, "build" for a finished build's); none
// without a line.
function channelWarningNodes(lines, kind) {
  if (!Array.isArray(lines) || !lines.length) return [];
  return [
    el('div', { class: kind + '-warnings-intro', text: t('review.channelWarnings') }),
    el(
      'ul',
      { class: kind + '-warnings' },
      lines.map(function (line) {
        return el('li', { class: kind + '-warning' }, [keepNames(line)]);
      })
    ),
  ];
}

function drawReviewAllClear(body) {
  if (state.reviewOkTimer !== null && state.reviewOkTimer !== undefined) clearTimeout(state.reviewOkTimer);
  var line = el('div', { class: 'review-ok review-ok-framed' }, [el('span', { class: 'flag-dot green', text: '\u25cf' }), ' ', keepNames(t(reviewAllClearKey()))]);
  body.appendChild(line);
  state.reviewOkTimer = setTimeout(function () {
    line.classList.add('fade');
    state.reviewOkTimer = setTimeout(function () {
      line.classList.remove('review-ok-framed', 'fade');
      state.reviewOkTimer = null;
    }, REVIEW_OK_FADE_END_MS);
  }, REVIEW_OK_FADE_MS);
}

function buildReviewProblemsCard() {
  var off = R.recheckOff({ checking: state.reviewChecking, running: building() });
  var head = el('div', { class: 'tab-header' }, [
    el('h3', { text: t('review.checks') }),
    el('button', { class: 'btn btn-sm', type: 'button', id: 'review-recheck', 'data-fid': 'review-recheck', text: t('review.recheck'), disabled: off, onclick: recheckReview }),
  ]);
  var body = el('div', { class: 'review-checks-body' });
  var change = state.reviewChange;
  if (change && !state.reviewChecking) {
    // A run that started and ended without a disc did not finish; one that
    // Build kept from starting did not start.
    var said = change.files && change.files.length
      ? t(change.ran ? 'review.changedFilesRun' : 'review.changedFiles', { files: change.files.map(fileName).join(', ') })
      : t('review.changedChannels');
    body.appendChild(el('div', { class: 'review-changed error-banner' }, [keepNames(said)]));
  }
  if (state.reviewChecking) {
    body.appendChild(el('div', { class: 'field-hint review-checking', text: t('review.checking') }));
  } else if (!state.reviewChecked) {
    body.appendChild(el('div', { class: 'field-hint review-not-checked', text: t('review.notChecked') }));
  } else {
    var engine = Array.isArray(state.reviewProblems) ? state.reviewProblems : [];
    var own = windowProblemKeysNow();
    var placed = placementProblemsNow();
    if (!engine.length && !own.length && !placed.length) {
      drawReviewAllClear(body);
      appendReviewSummary(body);
    } else {
      appendReviewSummary(body);
      body.appendChild(el('div', { class: 'review-problems-intro', text: t('review.problemsIntro') }));
      var list = el('ul', { class: 'review-problems' });
      engine.forEach(function (p) {
        var said = p && typeof p.detail === 'string' && p.detail ? p.detail : String(p && p.kind);
        list.appendChild(el('li', { class: 'review-problem' }, [keepNames(said)]));
      });
      placed.forEach(function (said) {
        list.appendChild(el('li', { class: 'review-problem placement' }, [keepNames(said)]));
      });
      own.forEach(function (key) {
        list.appendChild(el('li', { class: 'review-problem own' }, [problemLinkButton(key)]));
      });
      body.appendChild(list);
    }
    appendChannelWarnings(body);
  }
  return card([head, body], 'review-checks');
}

// ---------------------------------------------------------------------------
// The Build card

function buildReadyNow() {
  return R.buildReady({
    checked: state.reviewChecked,
    checking: state.reviewChecking,
    problems: Array.isArray(state.reviewProblems) ? state.reviewProblems.length : 0,
    windowProblems: windowProblemKeysNow().length + placementProblemsNow().length,
    outPath: state.outPath,
    running: building(),
  });
}

function buildHintKeyNow() {
  if (!state.outPath) return 'review.needOutput';
  if (!state.reviewChecked || state.reviewChecking) return 'review.needCheck';
  if ((state.reviewProblems || []).length || windowProblemKeysNow().length || placementProblemsNow().length) return 'review.needClean';
  return null;
}

function firstLetterUp(text) {
  var s = String(text);
  return s.charAt(0).toUpperCase() + s.slice(1);
}

function buildResultNodes(b) {
  var out = [];
  if (b.ok) {
    var master = outFormatNow() === 'dat2064';
    out.push(el('div', { class: 'build-done', text: t(master ? 'review.masterDone' : 'review.buildDone') }));
    out.push(el('div', { class: 'output-path build-path', text: b.path }));
    out.push(el('div', { class: 'field-hint', text: t('review.levelNotChecked') }));
    if (master) out.push(el('div', { class: 'field-hint', text: t('review.masterFiles') }));
    else {
      R.buildSizeRows(b.sizeReport).forEach(function (row) {
        out.push(el('div', { class: row.warn ? 'size-advisory' : 'size-line', text: row.text }));
      });
    }
    var clock = R.buildDurationClock(b.durationMs);
    if (clock !== null) out.push(el('div', { class: 'build-time', text: t('review.buildTime', { time: clock }) }));
    appendBuiltChannelWarnings(out, b);
    appendBuildNote(out, b);
    return el('div', { class: 'build-result ok' }, out);
  }
  out.push(el('div', { class: 'build-failed-head', text: t('review.buildFailed') }));
  var view = R.failureView(b.error, LANG, appVersion, t('review.buildFailed'));
  if (view.fault) {
    out.push(el('div', { class: 'build-failed-text' }, [keepNames(firstLetterUp(t('err.windowFault')))]));
    out.push(el('pre', { class: 'fault-mail', text: view.mail }));
  } else {
    out.push(el('div', { class: 'build-failed-text' }, [keepNames(view.said)]));
  }
  appendBuildNote(out, b);
  return el('div', { class: 'build-result failed error-banner' }, out);
}

// The build's channel warnings, as the console prints them when it builds
// the same project: asked of the files the run was held to, in the language
// shown now.
function appendBuiltChannelWarnings(out, b) {
  var lines = b.channelWarnings ? b.channelWarnings[LANG] || b.channelWarnings.en : null;
  channelWarningNodes(lines, 'build').forEach(function (n) {
    out.push(n);
  });
}

// The back end's note about the build (the files killed builds left in its
// folder), in the language shown now, under the result.
function appendBuildNote(out, b) {
  var said = R.saidIn(b.note, LANG);
  if (said) out.push(el('div', { class: 'spec-warn build-note' }, [keepNames(said)]));
}

function buildBuildCard() {
  var body = [el('h3', { text: t('review.build') })];
  if (building()) {
    body.push(buildProgressBlock());
    return card(body, 'review-build');
  }
  if (state.build) body.push(buildResultNodes(state.build));
  body.push(el('button', { class: 'btn btn-primary', type: 'button', id: 'build-now', 'data-fid': 'build-now', text: t('review.buildNow'), disabled: !buildReadyNow(), onclick: startBuild }));
  var hint = buildHintKeyNow();
  if (hint) body.push(el('div', { class: 'field-hint build-hint', text: t(hint) }));
  return card(body, 'review-build');
}

function runningBuildRecord(now) {
  return {
    running: true,
    percent: 0,
    phaseShort: t('review.phasePreparing'),
    phaseLabel: t('review.phasePreparing'),
    subStatus: t('review.prepChecking'),
    etaLabel: '',
    trackLabel: '',
    startMs: now,
    phaseStartMs: now,
    phaseForEta: 'preparing',
    phaseKind: 'preparing',
    framesDone: 0,
    framesTotal: 0,
    bytesPerFrame: 0,
    speed: null,
    sampleMs: now,
    sampleValue: 0,
    sampleIsBytes: null,
    lastFramesDone: 0,
    lastAdvanceMs: now,
    stalled: false,
  };
}

// A finished build's card tells of the run that made it. A new press of
// Build that goes past the overwrite question is a run of its own: what it
// ends in (a refusal before it starts, a failure, a disc) is its only answer,
// and the earlier card, of files that may have changed since and of an image
// this run may be about to replace, goes.
function retireFinishedBuild() {
  if (!state.build || state.build.running) return;
  state.build = null;
  renderUnlessBuilding();
}

async function startBuild() {
  if (building() || buildAsking || !state.outPath || (typeof saving === 'function' && saving())) return;
  state.banner = null;
  var path = state.outPath;
  var format = outFormatNow();
  // Neither a second press nor a change of path can come between the
  // question and the start: the hold keeps the pointer off the page, and a
  // press that reaches Build by the keys meanwhile does nothing.
  buildAsking = true;
  var go;
  try {
    go = await holding(async function () {
      var overwrite = await overwriteAnswer(path, format);
      // Not replacing what is there: nothing runs, and the earlier card still
      // tells of the disc at the path.
      if (overwrite === null) return { start: false };
      retireFinishedBuild();
      // A choice on the Audio step still waiting for the back end's count is
      // taken first: the run gets the channels the tables show.
      var unsettled = typeof channelAnswersSettled === 'function' ? await channelAnswersSettled() : null;
      if (unsettled !== null) return { start: false, failure: unsettled };
      // Asked after the question, which may stay open for long: the run gets
      // only what the review shows, and holds the files to these stamps itself.
      var look = await lookBeforeBuild();
      if (look.files.length || look.channels) return { start: false, change: look };
      return { start: true, overwrite: overwrite, look: look };
    });
  } finally {
    buildAsking = false;
  }
  if (go.change) {
    await showChangeSinceCheck({ files: go.change.files });
    return;
  }
  if (go.failure !== undefined) {
    failureBanner('err.buildStart', go.failure);
    renderUnlessBuilding();
    return;
  }
  if (!go.start || building()) return;
  var record = runningBuildRecord(Date.now());
  state.build = record;
  startElapsedTimer();
  render();
  var failed = false;
  try {
    var size = await invoke('author', {
      project: projectForBuild(),
      outPath: path,
      overwrite: go.overwrite,
      outFormat: format,
      projectPath: state.projectPath,
      checkedStamps: go.look.stamps,
    });
    state.build = {
      running: false,
      ok: true,
      path: path,
      sizeBytes: typeof size === 'number' && isFinite(size) ? size : 0,
      durationMs: Date.now() - record.startMs,
      sizeReport: null,
      channelWarnings: go.look.warnings,
    };
  } catch (e) {
    failed = true;
    state.build = { running: false, ok: false, error: e, durationMs: Date.now() - record.startMs };
  }
  if (record.note) state.build.note = record.note;
  stopElapsedTimer();
  buildCard = null;
  render();
  // A run refused or failed for a file that changed after the look: the
  // review checks the files as they are now, and names them.
  if (failed) {
    var changed = filesChangedBetween(go.look.stamps, await sourceStampsOf(projectForBuild()));
    if (changed.length) await showChangeSinceCheck({ files: changed, ran: true });
  }
  await refreshSizeReport();
}

// Whether the build may replace what is at `path`: false when nothing is
// there (or the check refused the output itself), true when the person
// confirmed replacing it, null when they did not.
async function overwriteAnswer(path, format) {
  // An output the check refused is not asked about: nothing would replace
  // it, and the back end refuses it in the words the check showed.
  if (outputRefusalNow()) return false;
  var exists;
  try {
    exists = (await invoke('output_exists', { path: path })) === true;
  } catch (e) {
    // the back end's refusal of an existing output protects the file
    return false;
  }
  if (!exists) return false;
  var folder = format === 'dat2064';
  var yes = await confirmDialog({
    title: t(folder ? 'overwrite.titleFolder' : 'overwrite.title'),
    message: t(folder ? 'overwrite.messageFolder' : 'overwrite.message', { name: fileName(path) }),
    confirmLabel: t('common.overwrite'),
    cancelLabel: t('common.cancel'),
    danger: true,
  });
  return yes ? true : null;
}

// The same node for as long as the same build runs, so a render during the
// build keeps the one Cancel button with its listener.
function buildProgressBlock() {
  if (buildCard && buildCard.build === state.build) {
    paintProgress();
    return buildCard.node;
  }
  var node = el('div', { class: 'build-progress', id: 'build-progress' }, [
    el('div', { class: 'bp-phase', id: 'bp-phase' }),
    el('div', { class: 'bp-sub field-hint', id: 'bp-sub' }),
    el('div', { class: 'progress-track', id: 'bp-track' }, [el('div', { class: 'progress-fill', id: 'bp-fill' })]),
    el('div', { class: 'stall-strip', id: 'bp-stall', hidden: true }),
    el('div', { class: 'bp-line field-hint', id: 'bp-line' }),
    el('div', { class: 'bp-note spec-warn', id: 'bp-note', hidden: true }),
    el('button', { class: 'btn', type: 'button', id: 'bp-cancel', 'data-fid': 'bp-cancel', text: t('common.cancel'), onclick: cancelBuild }),
  ]);
  buildCard = { build: state.build, node: node };
  paintProgress();
  return node;
}

function isIndeterminate(b) {
  return b.phaseKind === 'preparing' || (b.phaseKind === 'encoding' && !(b.framesDone > 0));
}

function progressNode(id) {
  var n = document.getElementById(id);
  if (n) return n;
  return buildCard && buildCard.node ? buildCard.node.querySelector('#' + id) : null;
}

// Changes only the block's own nodes; never Cancel.
function paintProgress() {
  var b = state.build;
  if (!b || !b.running) return;
  var now = Date.now();
  var phase = progressNode('bp-phase');
  var sub = progressNode('bp-sub');
  var track = progressNode('bp-track');
  var fill = progressNode('bp-fill');
  var stall = progressNode('bp-stall');
  var line = progressNode('bp-line');
  var note = progressNode('bp-note');
  if (phase) phase.textContent = b.phaseLabel || t('review.working');
  if (sub) {
    sub.textContent = b.subStatus || '';
    sub.hidden = !b.subStatus;
  }
  var indeterminate = isIndeterminate(b);
  if (track) track.classList.toggle('indeterminate', indeterminate);
  if (fill) fill.style.width = indeterminate ? '' : Math.min(100, Math.max(0, Math.round(b.percent))) + '%';
  if (stall) stall.hidden = !b.stalled;
  if (line) line.textContent = progressLine(b, now);
  if (note) {
    note.textContent = R.saidIn(b.note, LANG);
    note.hidden = !note.textContent;
  }
}

function progressCounter(value) {
  var n = Number(value);
  return isFinite(n) && n > 0 ? n : 0;
}

// The frame size of the area whose track count the event names; 0 when no
// single area has that many tracks.
function bytesPerFrameForTotalTracks(totalTracks) {
  var matching = problemAreas().filter(function (area) {
    return area && Array.isArray(area.tracks) && area.tracks.length === totalTracks;
  });
  if (matching.length !== 1) return 0;
  var area = matching[0];
  var channels = area.kind === 'multichannel' ? Number(area.channels && area.channels.count) || 0 : 2;
  return channels * BYTES_PER_CHANNEL_FRAME;
}

function anchorSpeedSample(b, now) {
  var isBytes = b.bytesPerFrame > 0;
  b.sampleMs = now;
  b.sampleValue = isBytes ? b.framesDone * b.bytesPerFrame : b.framesDone;
  b.sampleIsBytes = isBytes;
}

function updateSpeed(b, now) {
  var isBytes = b.bytesPerFrame > 0;
  var value = isBytes ? b.framesDone * b.bytesPerFrame : b.framesDone;
  if (b.sampleIsBytes !== isBytes || value < b.sampleValue) {
    anchorSpeedSample(b, now);
    return;
  }
  var dt = (now - b.sampleMs) / 1000;
  if (dt > 0) {
    var rate = (value - b.sampleValue) / dt;
    if (rate >= 0) b.speed = b.speed > 0 ? b.speed / 2 + rate / 2 : rate;
  }
  anchorSpeedSample(b, now);
}

function formatDuration(seconds) {
  var s = Math.max(0, Math.round(seconds));
  if (s >= 60) return Math.floor(s / 60) + t('review.unitMin') + ' ' + reviewPad2(s % 60) + t('review.unitSec');
  return s + t('review.unitSec');
}

function computeEta(b, now) {
  if (b.phaseKind !== 'encoding' && b.phaseKind !== 'self-validating') return '';
  if (!(b.framesDone > 0 && b.framesTotal > 0)) return '';
  var elapsed = now - b.phaseStartMs;
  if (!(elapsed > 0)) return '';
  var fraction = b.framesDone / b.framesTotal;
  var remaining = Math.max(0, elapsed / fraction - elapsed);
  return t('review.eta', { time: formatDuration(remaining / 1000) });
}

function groupThousands(n) {
  var v = Math.round(Number(n) || 0);
  var sign = v < 0 ? '-' : '';
  return sign + String(Math.abs(v)).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

function framesMsToClock(ms) {
  var s = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
  return Math.floor(s / 60) + ':' + reviewPad2(s % 60);
}

function progressLine(b, now) {
  var indeterminate = isIndeterminate(b);
  var parts = [(b.phaseShort || t('review.working')) + (indeterminate ? '' : ' ' + Math.round(b.percent) + '%')];
  if (b.framesTotal > 0) parts.push(groupThousands(b.framesDone) + ' / ' + groupThousands(b.framesTotal) + ' ' + t('review.unitFrames'));
  if (b.speed > 0 && !indeterminate) {
    if (b.bytesPerFrame > 0) parts.push(Math.round(b.speed / 1000000) + ' ' + t('review.unitMBs'));
    else parts.push(groupThousands(b.speed) + ' ' + t('review.unitFramesPerSec'));
  }
  if (b.trackLabel) parts.push(b.trackLabel);
  parts.push(t('review.elapsed', { time: framesMsToClock(now - b.startMs) }));
  if (b.etaLabel) parts.push(b.etaLabel);
  return parts.join(' - ');
}

// The back end's note about the running build ({en, ru}): kept with the
// build, shown under its progress and then with its result.
function onAuthorNote(payload) {
  if (!building()) return;
  state.build.note = payload;
  paintProgress();
}

function onAuthorProgress(payload) {
  if (!building()) return;
  var b = state.build;
  var now = Date.now();
  var p = payload && typeof payload === 'object' ? payload : {};
  var phase = typeof p.phase === 'string' ? p.phase : '';
  if (phase !== b.phaseForEta) {
    b.phaseStartMs = now;
    b.phaseForEta = phase;
  }
  b.phaseKind = phase;
  var done = progressCounter(p.framesDone);
  var total = progressCounter(p.framesTotal);
  var percent = b.percent;
  function fromCounters() {
    percent = total > 0 ? (done / total) * 100 : 0;
    b.framesDone = done;
    b.framesTotal = total;
    b.trackLabel = '';
  }
  if (phase === 'encoding') {
    var tracks = progressCounter(p.totalTracks);
    var trackNo = progressCounter(p.track) + 1;
    fromCounters();
    b.phaseShort = t('review.phaseEncodingShort');
    b.phaseLabel = t('review.phaseEncoding', { pct: Math.round(percent), track: trackNo, total: tracks });
    b.trackLabel = t('review.trackOf', { track: trackNo, total: tracks });
    b.bytesPerFrame = bytesPerFrameForTotalTracks(tracks);
  } else if (phase === 'assembling') {
    b.phaseShort = t('review.phaseAssemblingShort');
    b.phaseLabel = t('review.phaseAssembling');
    b.trackLabel = '';
    b.speed = null;
    b.stalled = false;
    done = b.framesDone;
  } else if (phase === 'self-validating' || phase === 'master') {
    fromCounters();
    var validating = phase === 'self-validating';
    b.phaseShort = t(validating ? 'review.phaseValidatingShort' : 'review.phaseMasterShort');
    b.phaseLabel = t(validating ? 'review.phaseValidating' : 'review.phaseMaster', { pct: Math.round(percent) });
    b.bytesPerFrame = 0;
  } else {
    done = b.framesDone;
  }
  if (done < b.lastFramesDone) {
    // a new area or phase counts from 0: its time left is measured anew
    b.lastFramesDone = done;
    b.lastAdvanceMs = now;
    b.stalled = false;
    b.phaseStartMs = now;
  } else if (done > b.lastFramesDone) {
    var wasStalled = b.stalled;
    b.lastFramesDone = done;
    b.lastAdvanceMs = now;
    b.stalled = false;
    if (wasStalled) anchorSpeedSample(b, now);
    else updateSpeed(b, now);
  } else if (phase === 'encoding' && done > 0 && now - b.lastAdvanceMs > BUILD_STALL_MS) {
    b.stalled = true;
  }
  b.percent = percent;
  b.etaLabel = computeEta(b, now);
  if (phase === 'preparing') b.subStatus = t('review.prepChecking');
  else if (phase === 'encoding' && !(b.framesDone > 0)) b.subStatus = t('review.prepReading');
  else if (b.stalled) b.subStatus = t('review.decodingInput');
  else b.subStatus = '';
  if (isIndeterminate(b)) {
    b.phaseShort = t('review.phasePreparing');
    b.phaseLabel = t('review.phasePreparing');
  }
  paintProgress();
}

function startElapsedTimer() {
  stopElapsedTimer();
  elapsedTimer = setInterval(function () {
    if (!building()) {
      stopElapsedTimer();
      return;
    }
    paintProgress();
  }, 1000);
}

function stopElapsedTimer() {
  if (elapsedTimer !== null) clearInterval(elapsedTimer);
  elapsedTimer = null;
}

// The build ends on its own and reports through `author`.
async function cancelBuild() {
  try {
    await invoke('cancel_author');
  } catch (e) {
    backendFailureBanner('act.cancelBuild', e);
    render();
  }
}

// Asked after a build and again on a language switch: the sentences come in
// the language of the moment.
async function refreshSizeReport() {
  var b = state.build;
  if (!R.sizeReportWanted(b, outFormatNow())) return;
  var report = null;
  try {
    report = await invoke('image_size_report', { sizeBytes: b.sizeBytes, lang: LANG });
  } catch (e) {
    report = null;
  }
  if (state.build !== b) return;
  b.sizeReport = report;
  renderUnlessBuilding();
}
