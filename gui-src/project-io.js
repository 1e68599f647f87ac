// New, Load and Save of the whole project, and the two imports of the Audio
// step: the audio files' tags into empty fields, and a DSDIFF Edited Master
// into the area of its kind. Each action says exactly what the page forgets
// and what it keeps, so that nothing of the project being left shows on the
// next one.
//
// The calls whose answer replaces the project or one of its areas run under
// `holding`: the page is frozen until they answer, so nothing typed meanwhile
// can be overwritten silently. Save holds the page too while it waits for the
// channel editor's answers: it writes the project it was pressed on, and
// nothing that would replace or rebuild that project (New, Load, a drop,
// another Save, Build) runs until it ends.
'use strict';

var TAG_FLASH_MS = 4000;
var tagFlashTimer = null;
// How many presses of Save have not ended yet, and the end of the last: a
// Save pressed while another runs waits for it, then writes in its turn.
var savesPending = 0;
var savesDone = Promise.resolve();

function saving() {
  return savesPending > 0;
}

function discTypeFromAreas(areas) {
  return R.discTypeFromAreas(areas);
}

// The review and build state of a fresh project; the output folder starts
// from the settings again.
function resetReviewState() {
  if (state.reviewOkTimer !== null && state.reviewOkTimer !== undefined) clearTimeout(state.reviewOkTimer);
  Object.assign(state, R.clearedReviewState());
  state.outDir = R.initialOutputDir(state.settings);
}

// The sentence naming the tracks whose index-mark line has no time yet (such a
// line never reaches the back end), or null.
function droppedIndexRowsNote(project) {
  var tracks = R.tracksWithUnfilledIndexRow(project);
  return tracks.length ? t('tracks.indexRowsDropped', { list: tracks.join(', ') }) : null;
}

function forgetProjectState(kind) {
  Object.assign(state, R.clearedProjectTypingState(), R.clearedOnNewProject());
  Object.assign(state, R.wizardOnOpen(kind, lastWizardScreen()));
}

function stopTagFlash() {
  if (tagFlashTimer !== null) clearTimeout(tagFlashTimer);
  tagFlashTimer = null;
  state.tagImportFlash = false;
}

// ---------------------------------------------------------------------------
// New, Load, Save

function doNew() {
  if (building() || saving()) return;
  state.project = emptyProject(defaultLangOption(state.langOptions));
  state.discType = 'stereo';
  Object.assign(state, R.clearedChannelState());
  forgetProjectState('new');
  stopTagFlash();
  state.expandedTracks = {};
  resetReviewState();
  render();
}

// The files of every area, each once, in area order.
function projectAudioPaths(project) {
  var out = [];
  ((project && project.areas) || []).forEach(function (area) {
    audioPathsOf(area).forEach(function (p) {
      if (p !== '' && out.indexOf(p) < 0) out.push(p);
    });
  });
  return out;
}

// Asks the window's file dialog for a path. A failure shows its banner, a
// cancel the info banner `cancelledKey` (when given); both answer null.
async function pickPath(command, failureKey, cancelledKey) {
  var path;
  try {
    path = await invoke(command, { lang: LANG });
  } catch (e) {
    failureBanner(failureKey, e);
    render();
    return null;
  }
  if (typeof path === 'string' && path !== '') return path;
  if (cancelledKey) {
    setBanner(t(cancelledKey), 'info');
    render();
  }
  return null;
}

async function doLoad() {
  if (building() || saving()) return;
  var path = await pickPath('pick_project_open', 'err.load', 'proj.loadCancelled');
  if (path === null || building() || saving()) return;
  var project;
  try {
    project = await holding(function () {
      return invoke('load_project', { path: path, lang: LANG });
    });
  } catch (e) {
    failureBanner('err.load', e);
    render();
    return;
  }
  state.project = project;
  // An older file knowing one language, or a hand-written one declaring more
  // channels than it has texts for, would be refused only at build time.
  R.alignTextChannelLists(project);
  var v = project.specVersion;
  if (v && v.major === 1 && v.minor === 20) clearV13OnlyFields(project);
  state.discType = discTypeFromAreas(project.areas);
  Object.assign(state, R.clearedChannelState());
  if (typeof restoreSavedPlacements === 'function') restoreSavedPlacements(project);
  forgetProjectState('load');
  state.projectPath = path;
  stopTagFlash();
  // Links that came with the file are not judged by the typed-link rule.
  state.webLinksCameWith = R.webLinksOf(project);
  var counts = {};
  (project.areas || []).forEach(function (area, ai) {
    counts[String(ai)] = areaTrackCount(area);
  });
  state.expandedTracks = R.expandedTracksAfterCounts(state.expandedTracks, counts);
  state.outFormat = R.outputFormatInForce(state.outFormat, R.offeredOutputFormats());
  resetReviewState();
  projectAudioPaths(project).forEach(probeOne);
  render();
}

// Save writes the project it was pressed on, as the disc would get it once
// the channel editor's answers are in. The page is held from the press to the
// end, and says so while it waits; a wait that ends without the answers ends
// Save with its reason, and the file is left as it was. A second press waits
// for the first Save to end and then saves in its turn.
function doSave() {
  var project = state.project;
  savesPending++;
  var ended = function () {
    savesPending--;
    // New and Load were off while it ran.
    if (!building()) render();
    // The file saved to may be the output shown: the review's check asks again.
    if (typeof refreshOutExists === 'function') refreshOutExists();
  };
  savesDone = savesDone.then(function () {
    return holding(function () {
      return saveProjectTo(project);
    }).then(ended, function (e) {
      ended();
      // a fault of the page's own code is raised as such; the next Save runs
      setTimeout(function () {
        throw e;
      });
    });
  });
  return savesDone;
}

async function saveProjectTo(project) {
  var path = await pickPath('pick_project_save', 'err.save', null);
  if (path === null) return;
  setBanner(t('proj.saving'), 'info');
  render();
  var note = droppedIndexRowsNote(project);
  // The multichannel area's count and maps as the back end has answered for
  // the files as they are now.
  var settled = typeof channelAnswersSettled === 'function' ? await channelAnswersSettled() : null;
  if (settled !== null) {
    failureBanner('err.save', settled);
    render();
    return;
  }
  // The page was held; should the project have been replaced all the same,
  // nothing is written, and the banner says so.
  if (state.project !== project) {
    failureBanner('err.save', t('proj.replacedWhileSaving'));
    render();
    return;
  }
  // The same project the disc gets, copied now: what is typed during the
  // wait may belong to the next save.
  var snapshot = projectForBuild();
  try {
    await invoke('save_project', { project: snapshot, path: path, overwrite: true, lang: LANG });
    if (state.project === project) state.projectPath = path;
    setBanner(t('proj.saved') + (note ? ' ' + note : ''), note ? 'warn' : 'ok');
  } catch (e) {
    failureBanner('err.save', e);
  }
  render();
}

// ---------------------------------------------------------------------------
// Importing tags

function tagImportRequest() {
  return {
    project: R.projectForEngine(state.project),
    firstTrackNumberByPerson: R.firstTrackNumbersSetByPerson(state.project, state.firstTrackNumberDraft),
    lang: LANG,
  };
}

// After a tag import: an area whose first-track field was emptied by a change
// of the disc number and that got its number from the tags shows that number,
// judged like a typed one.
function firstTrackNumbersAfterTagImport() {
  var before = state.firstTrackNumberDraft || {};
  var after = R.firstTrackNumberDraftsAfterTagImport(state.project, before);
  state.firstTrackNumberDraft = after;
  (state.project.areas || []).forEach(function (area, ai) {
    var key = String(ai);
    if (before[key] !== '' || Object.prototype.hasOwnProperty.call(after, key)) return;
    var offset = area && typeof area.trackOffset === 'number' ? area.trackOffset : 0;
    setFirstTrackNumberLiveProblem(ai, String(offset + 1), areaTrackCount(area));
  });
}

// The import's project replaces the page's (the back end never overwrites a
// value already set); `before` is the project the request was made from.
function takeTagImportOutcome(before, outcome) {
  state.project = outcome.project;
  firstTrackNumbersAfterTagImport();
  state.webLinksCameWith = R.webLinksAfterImport(state.webLinksCameWith, before, state.project);
  state.tagImportStatus = {
    filled: typeof outcome.filledFields === 'number' && isFinite(outcome.filledFields) ? outcome.filledFields : 0,
    skippedCap: typeof outcome.skippedOverTrackCap === 'number' && isFinite(outcome.skippedOverTrackCap) ? outcome.skippedOverTrackCap : 0,
  };
}

function runTagImport() {
  return holding(function () {
    return invoke('import_tags', tagImportRequest());
  });
}

async function doImportTags() {
  if (state.tagImportBusy || saving()) return;
  state.banner = null;
  state.tagImportBusy = true;
  stopTagFlash();
  state.tagImportStatus = null;
  render();
  var before = state.project;
  var note = droppedIndexRowsNote(before);
  try {
    var outcome = await runTagImport();
    state.tagImportBusy = false;
    takeTagImportOutcome(before, outcome);
    syncTrackSlices();
  } catch (e) {
    state.tagImportBusy = false;
    stopTagFlash();
    if (state.project !== before) state.project = before;
    failureBanner('err.importTags', e);
    render();
    return;
  }
  var status = state.tagImportStatus;
  if (status.filled > 0) {
    state.tagImportFlash = true;
    if (tagFlashTimer !== null) clearTimeout(tagFlashTimer);
    tagFlashTimer = setTimeout(function () {
      tagFlashTimer = null;
      state.tagImportFlash = false;
      if (!building()) render();
    }, TAG_FLASH_MS);
    setBanner(t('imp.tagsDone'), 'ok');
  } else {
    stopTagFlash();
    setBanner(t(status.skippedCap > 0 ? 'imp.tagsNoneCapped' : 'imp.tagsNoneDone'), 'info');
  }
  if (note) setBanner(state.banner + ' ' + note, 'warn');
  await refreshFieldProblems();
  render();
}

function tagImportStatusLine(status) {
  if (!status) return null;
  var line;
  if (status.filled > 0) line = t('imp.tagsFilled', { n: status.filled });
  else line = t(status.skippedCap > 0 ? 'imp.tagsNoneCapped' : 'imp.tagsNothing');
  if (status.skippedCap > 0) line += ' ' + t('imp.tagsSkippedCap', { n: status.skippedCap });
  return line;
}

function buildTagImportSection() {
  var toggle = el('input', { type: 'checkbox', id: 'tag-import-toggle', 'data-fid': 'tag-import-toggle' });
  toggle.checked = !!state.tagImportOn;
  toggle.addEventListener('change', function () {
    state.tagImportOn = toggle.checked;
    render();
  });
  var body = [
    el('h3', { text: t('imp.sectionTags') }),
    el('label', { class: 'check-row' }, [toggle, ' ', t('imp.tagsToggle')]),
    el('div', { class: 'field-hint', text: t('imp.tagsHint') }),
  ];
  if (state.tagImportOn) {
    var busy = !!state.tagImportBusy;
    var flash = !busy && !!state.tagImportFlash;
    var noAudio = !anyAudio();
    body.push(
      el('div', { class: 'form-row' }, [
        el('button', {
          class: 'btn' + (busy ? ' btn-busy' : '') + (flash ? ' btn-success' : ''),
          type: 'button',
          id: 'tag-import-btn',
          'data-fid': 'tag-import-btn',
          text: t(busy ? 'imp.tagsImporting' : flash ? 'imp.tagsImported' : 'imp.tagsBtn'),
          disabled: busy || noAudio,
          onclick: doImportTags,
        }),
      ])
    );
    if (noAudio) body.push(el('div', { class: 'field-hint', text: t('imp.tagsNoAudio') }));
    var line = tagImportStatusLine(state.tagImportStatus);
    if (line) body.push(el('div', { class: 'field-hint tag-import-status', text: line }));
  }
  return card(body, 'tag-import-card');
}

// ---------------------------------------------------------------------------
// Importing an Edited Master

function buildEditMasterSection() {
  var twoAreas = ((state.project && state.project.areas) || []).length > 1;
  return card(
    [
      el('h3', { text: t('imp.sectionEm') }),
      el('div', { class: 'field-hint', text: t('imp.emHint') }),
      twoAreas ? el('div', { class: 'field-hint', text: t('imp.emPlacement') }) : null,
      el('button', { class: 'btn', type: 'button', id: 'em-import-btn', 'data-fid': 'em-import-btn', text: t('imp.emBtn'), onclick: doImportEditMaster }),
    ],
    'em-import-card'
  );
}

// Puts the master's area in place of `slot`; the first track number belongs
// to the area, not to the audio, and the page's memory of the old area's rows
// and files leaves with it.
function placeMasterArea(slot, area) {
  var p = state.project;
  var old = p.areas[slot];
  area.trackOffset = old && typeof old.trackOffset === 'number' ? old.trackOffset : 0;
  var before = p.areas.slice();
  p.areas[slot] = area;
  carryPositionState(function (map) {
    return R.carryWindowKeysForAreas(map, before, p.areas);
  });
  state.ch = R.channelStateWithoutPaths(state.ch, everyChannelPath());
}

function fillAlbumFromMaster(master) {
  var into = state.project.masterText && state.project.masterText[0];
  var from = master.masterText && master.masterText[0];
  if (!into || !from) return;
  ['albumTitle', 'albumArtist'].forEach(function (f) {
    if ((into[f] === '' || into[f] === null || into[f] === undefined) && typeof from[f] === 'string') into[f] = from[f];
  });
}

async function doImportEditMaster() {
  if (saving()) return;
  state.banner = null;
  var path = await pickPath('pick_edit_master', 'err.importEm', 'imp.emCancelled');
  if (path === null || saving()) return;
  try {
    var answer = await holding(function () {
      return invoke('import_edit_master', { path: path, lang: LANG });
    });
    var master = answer ? answer.project : null;
    var area = master && Array.isArray(master.areas) ? master.areas[0] : null;
    if (!area) throw new Error('the Edited Master produced no area');
    var lost = typeof answer.indexMarksOutsideTracks === 'number' ? answer.indexMarksOutsideTracks : 0;
    var slot = (state.project.areas || []).findIndex(function (a) {
      return a && a.kind === area.kind;
    });
    if (slot < 0) {
      setBanner(t(area.kind === 'multichannel' ? 'imp.emKindNeedsMch' : 'imp.emKindNeedsStereo'), 'error');
      render();
      return;
    }
    placeMasterArea(slot, area);
    // The version only rises: a 1.30 master's fields need 1.30.
    R.raiseSpecVersion(state.project, master.specVersion);
    fillAlbumFromMaster(master);
    // The master's own tags, read once the version has room for them.
    var before = state.project;
    try {
      takeTagImportOutcome(before, await runTagImport());
    } catch (e) {
      if (state.project !== before) state.project = before;
      syncTrackSlices();
      failureBanner('err.importTags', e, t('imp.emDone'));
      state.bannerKind = 'warn';
      await refreshFieldProblems();
      render();
      return;
    }
    syncTrackSlices();
    if (lost > 0) setBanner(t('imp.emDone') + ' ' + t('imp.emMarksLost', { n: lost }), 'warn');
    else setBanner(t('imp.emDone'), 'ok');
    await refreshFieldProblems();
  } catch (e) {
    failureBanner('err.importEm', e);
  }
  render();
}
