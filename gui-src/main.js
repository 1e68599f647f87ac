// The page shell: the one `state` record, the command function, the top bar,
// the step rail with Back and Next, rendering that keeps focus and caret,
// dialogs that hold the keyboard, failure banners, the help panel, window
// fitting and dropped files. The steps draw into `#screen`.
//
// The page reaches the back end only through window.velnomarShell:
// invoke(name, args) answers a promise rejected with the failure value itself,
// listen(event, fn) calls fn({payload}) and returns the function that removes
// the listener.
'use strict';

var R = VelnomarSpecRules;
var FRAMES_PER_SECOND = 75;
var HELP_PANEL_WIDTH = 420;

// One record for the whole page; the reset rules give the fields they own
// their starting values.
var state = Object.assign(
  {
    project: null,
    mode: 'wizard',
    screen: 1,
    maxScreen: 1,
    discType: 'stereo',
    tagImportBusy: false,
    langOptions: [],
    expandedTracks: {},
    advancedOpen: false,
    reviewCheckSeq: 0,
    settings: { language: 'en', outputDir: '', imageMask: '', checkUpdates: true, replaceUnsupportedChars: true },
    newVersion: null,
    helpSection: null,
  },
  R.clearedProjectTypingState(),
  R.clearedOnNewProject(),
  R.clearedChannelState(),
  R.clearedReviewState(),
  { bannerKind: 'error' }
);

var reRendering = false;
var escStashFid = null;
var escStashVal = null;
var appVersion = '';
var lastOpenFocus = null;

function shell() {
  return typeof window !== 'undefined' ? window.velnomarShell : undefined;
}

function shellInvoke(cmd, args) {
  var s = shell();
  if (!s || typeof s.invoke !== 'function') return Promise.reject('the window shell is missing');
  return s.invoke(cmd, args === undefined ? {} : args);
}

// Every command goes through here: the running bar lights when an answer is slow.
var invoke = RunBarLogic.wrap(shellInvoke, function (lit) {
  var bar = typeof document !== 'undefined' ? document.getElementById('run-bar') : null;
  if (bar) bar.hidden = !lit;
});

function $(id) {
  return document.getElementById(id);
}

function building() {
  return !!(state.build && state.build.running);
}

// ---------------------------------------------------------------------------
// Small helpers

function el(tag, attrs, children) {
  var node = document.createElement(tag);
  var a = attrs || {};
  Object.keys(a).forEach(function (name) {
    var v = a[name];
    if (v === false || v === null || v === undefined) return;
    if (name === 'class') node.className = v;
    else if (name === 'text') node.textContent = v;
    else if (name === 'html') node.innerHTML = v;
    else if (name === 'disabled') node.disabled = !!v;
    else if (name.slice(0, 2) === 'on' && typeof v === 'function') node.addEventListener(name.slice(2).toLowerCase(), v);
    else if (v === true) node.setAttribute(name, '');
    else node.setAttribute(name, String(v));
  });
  (children || []).forEach(function (c) {
    if (c === null || c === undefined) return;
    node.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
  });
  return node;
}

function fileName(path) {
  var s = typeof path === 'string' ? path : '';
  var cut = Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\'));
  return s.slice(cut + 1);
}

// The text as nodes, each character-set name kept on one line.
function keepNames(text) {
  var frag = document.createDocumentFragment();
  var names = CharsetNames.namesFrom(STRINGS[LANG] || STRINGS.en);
  CharsetNames.keepTogether(String(text === null || text === undefined ? '' : text), names).forEach(function (piece) {
    if (piece.keep) frag.appendChild(el('span', { class: 'keep-together', text: piece.text }));
    else frag.appendChild(document.createTextNode(piece.text));
  });
  return frag;
}

function cssEscape(value) {
  return String(value).replace(/["\\]/g, '\\$&');
}

// ---------------------------------------------------------------------------
// The empty project

function defaultLangOption(options) {
  var list = Array.isArray(options) ? options : [];
  var latin = list.filter(function (o) {
    return o && o.id === 'latin';
  })[0];
  if (latin) return latin;
  if (list.length && list[0]) return list[0];
  return { languageCode: 'en', characterSet: 'Iso8859_1' };
}

function emptyMasterTextLocale() {
  var fields = ['albumTitle', 'albumArtist', 'albumPublisher', 'albumCopyright', 'discTitle', 'discArtist', 'discPublisher', 'discCopyright'];
  var out = {};
  fields.forEach(function (f) {
    out[f] = '';
  });
  fields.forEach(function (f) {
    out[f + 'Phonetic'] = '';
  });
  return out;
}

function emptyProject(option) {
  var o = option && typeof option === 'object' ? option : { languageCode: 'en', characterSet: 'Iso8859_1' };
  return {
    specVersion: { major: 1, minor: 20 },
    fileSystem: R.FILE_SYSTEM_IN_A_NEW_PROJECT,
    copyManagement: 'sacdR',
    set: { size: 1, sequence: 1 },
    textChannels: [{ languageCode: o.languageCode || 'en', characterSet: o.characterSet || 'Iso8859_1' }],
    masterText: [emptyMasterTextLocale()],
    albumCatalog: null,
    discCatalog: null,
    date: null,
    albumGenres: [],
    discGenres: [],
    discWebLink: null,
    areas: [
      {
        kind: 'stereo',
        channels: { count: 2 },
        frameFormat: 'plainDsd',
        audio: { tracks: [] },
        tracks: [],
        trackText: [],
        isrcGenre: [],
        tocB: null,
      },
    ],
    extensionArea: null,
    supplementaryData: null,
  };
}

// ---------------------------------------------------------------------------
// Banners and failures

function setBanner(text, kind) {
  state.banner = text;
  state.bannerKind = kind || 'error';
}

function failureBanner(prefix, failure, lead) {
  var head = (lead ? lead + ' ' : '') + t(prefix) + ' ';
  var view = R.failureView(failure, LANG, appVersion, head);
  if (view.fault) setBanner({ text: head + t('err.windowFault'), mail: view.mail }, 'error');
  else setBanner(head + view.said, 'error');
}

function backendFailureBanner(actionKey, failure) {
  var view = R.backendFailureView(failure, LANG, appVersion, t(actionKey));
  if (view.fault) setBanner({ text: t('err.windowFaultAlone'), mail: view.mail }, 'error');
  else setBanner(t('err.backend') + ' ' + view.said, 'error');
}

// ---------------------------------------------------------------------------
// Rendering

function captureFocus() {
  var a = document.activeElement;
  if (!a || !a.getAttribute) return null;
  var fid = a.getAttribute('data-fid');
  if (!fid) return null;
  var start = null;
  var end = null;
  try {
    if (typeof a.selectionStart === 'number') {
      start = a.selectionStart;
      end = a.selectionEnd;
    }
  } catch (e) {
    start = null;
  }
  return { fid: fid, start: start, end: end };
}

function restoreFocus(saved) {
  if (!saved) return;
  var node = document.querySelector('[data-fid="' + cssEscape(saved.fid) + '"]');
  if (!node) return;
  node.focus();
  if (saved.start !== null) {
    try {
      node.setSelectionRange(saved.start, saved.end);
    } catch (e) {
      // an element without a caret
    }
  }
}

function drawBanner(root) {
  if (state.banner === null || state.banner === undefined || state.banner === '') return;
  if (state.bannerKind === 'fieldProblems' && typeof buildProblemBanner === 'function') {
    root.appendChild(buildProblemBanner(state.banner));
    return;
  }
  var kind = { ok: 'ok-banner', info: 'info-banner', warn: 'warn-banner' }[state.bannerKind] || 'error-banner';
  var b = state.banner;
  if (b && typeof b === 'object') {
    root.appendChild(el('div', { class: kind }, [keepNames(b.text), el('pre', { class: 'fault-mail', text: b.mail })]));
  } else {
    root.appendChild(el('div', { class: kind }, [keepNames(b)]));
  }
}

// A step's heading until its own screen is drawn here.
function stepHeading(key) {
  return function (root) {
    root.appendChild(el('h2', { class: 'step-heading', text: t(key) }));
  };
}

var STEP_SCREENS = {
  1: function (root) {
    return (typeof renderDiscType === 'function' ? renderDiscType : stepHeading('disc.heading'))(root);
  },
  2: function (root) {
    return (typeof renderAudio === 'function' ? renderAudio : stepHeading('audio.heading'))(root);
  },
  3: function (root) {
    return (typeof renderMetadata === 'function' ? renderMetadata : stepHeading('meta.heading'))(root);
  },
  4: function (root) {
    return (typeof renderTracks === 'function' ? renderTracks : stepHeading('tracks.heading'))(root);
  },
  5: function (root) {
    return (typeof renderReview === 'function' ? renderReview : stepHeading('review.heading'))(root);
  },
};

function renderFullSettings(root) {
  root.appendChild(el('h2', { text: t('full.heading') }));
  root.appendChild(el('p', { class: 'section-hint', text: t('full.hint') }));
  ['rail.disc', 'rail.audio', 'rail.metadata', 'rail.tracks', 'rail.review'].forEach(function (key) {
    root.appendChild(el('section', { class: 'full-section' }, [el('h3', { class: 'full-section-h', text: t(key) })]));
  });
}

function render() {
  reRendering = true;
  try {
    syncTopbar();
    syncRail();
    var saved = captureFocus();
    var root = $('screen');
    root.textContent = '';
    root.setAttribute('data-step', state.mode === 'full' ? 'full' : String(state.screen));
    drawBanner(root);
    if (state.mode === 'full') {
      renderFullSettings(root);
      restoreFocus(saved);
      return;
    }
    (STEP_SCREENS[state.screen] || STEP_SCREENS[1])(root);
    restoreFocus(saved);
    fitListsAfterLayout();
  } finally {
    reRendering = false;
  }
}

function syncTopbar() {
  $('btn-mode').textContent = t(state.mode === 'wizard' ? 'topbar.toFullSettings' : 'topbar.toWizard');
  $('btn-support').title = t('support.title');
  $('help-close').title = t('common.close');
}

function lastWizardScreen() {
  var steps = document.querySelectorAll('#rail .rail-step');
  if (!steps.length) return 5;
  var top = 1;
  steps.forEach(function (s) {
    top = Math.max(top, Number(s.getAttribute('data-screen')) || 1);
  });
  return top;
}

function audioIsReady() {
  return typeof audioReady === 'function' ? audioReady() !== false : true;
}

function syncRail() {
  var wizard = state.mode === 'wizard';
  $('navbar').classList.toggle('hidden', !wizard);
  $('rail').classList.toggle('hidden', !wizard);
  var b = building();
  var railOff = R.offWhileBuilding('rail', b);
  document.querySelectorAll('#rail .rail-step').forEach(function (step) {
    var n = Number(step.getAttribute('data-screen'));
    step.classList.toggle('active', n === state.screen);
    step.classList.toggle('done', n < state.screen);
    var reachable = n <= state.maxScreen && !railOff;
    step.classList.toggle('disabled', !reachable);
    step.disabled = !reachable;
  });
  ['btn-new', 'btn-load', 'btn-mode'].forEach(function (id) {
    $(id).disabled = R.offWhileBuilding(id, b);
  });
  $('nav-back').disabled = state.screen <= 1 || b;
  $('nav-next').disabled = state.screen >= lastWizardScreen() || (state.screen === 2 && !audioIsReady()) || b;
}

// The field check of the current step; answers whether it succeeded. The
// field-editing screens replace it with the back end's check.
function checkFields() {
  return typeof refreshFieldProblems === 'function' ? refreshFieldProblems() : Promise.resolve(true);
}

function problemKeysHere() {
  return typeof currentScreenProblemKeys === 'function' ? currentScreenProblemKeys() : [];
}

async function goToScreen(n) {
  if (R.offWhileBuilding('rail', building())) return;
  var to = Math.min(5, Math.max(1, Math.round(Number(n)) || 1));
  if (to > state.screen) {
    var ok = await checkFields();
    var move = R.forwardMove(ok, problemKeysHere().length);
    if (move === 'checkFailed') {
      render();
      return;
    }
    if (move === 'fixFields') {
      setBanner(t('nav.fixFieldsFirst'), 'fieldProblems');
      render();
      return;
    }
  }
  state.screen = to;
  state.maxScreen = R.maxScreenAfterVisit(state.maxScreen, to);
  state.banner = null;
  if (to === 4 && typeof syncTrackSlices === 'function') syncTrackSlices();
  if (to === 3 || to === 4) checkFields();
  if (to === 5) {
    if (typeof syncTrackSlices === 'function') syncTrackSlices();
    checkFields();
    if (!building() && typeof refreshReviewProblems === 'function') refreshReviewProblems();
  }
  render();
}

function toggleMode() {
  if (R.offWhileBuilding('btn-mode', building())) return;
  state.mode = state.mode === 'wizard' ? 'full' : 'wizard';
  state.banner = null;
  render();
}

// ---------------------------------------------------------------------------
// Dialogs

// Tab and Shift+Tab go round the dialog's own controls.
function keepTabInside(e, overlay) {
  if (e.key !== 'Tab') return;
  var items = Array.prototype.filter.call(overlay.querySelectorAll('button, [href], input, select, textarea, [tabindex]'), function (n) {
    return !n.disabled && n.tabIndex >= 0 && n.offsetParent !== null;
  });
  if (!items.length) return;
  var at = items.indexOf(document.activeElement);
  var next = e.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : (at < 0 || at === items.length - 1 ? 0 : at + 1);
  e.preventDefault();
  items[next].focus();
}

function confirmDialog(opts) {
  var o = opts || {};
  return new Promise(function (resolve) {
    var done = false;
    var overlay;
    function finish(answer) {
      if (done) return;
      done = true;
      document.removeEventListener('keydown', onKey, true);
      overlay.remove();
      resolve(answer);
    }
    function onKey(e) {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        finish(false);
      }
      keepTabInside(e, overlay);
    }
    var cancel = el('button', { class: 'btn', type: 'button', text: o.cancelLabel || t('common.cancel'), onclick: function () { finish(false); } });
    var confirm = el('button', {
      class: 'btn ' + (o.danger ? 'btn-danger' : 'btn-primary'),
      type: 'button',
      text: o.confirmLabel || t('common.ok'),
      onclick: function () { finish(true); },
    });
    overlay = el('div', { class: 'modal-overlay' }, [
      el('div', { class: 'modal', role: 'dialog', 'aria-modal': 'true' }, [
        o.title ? el('div', { class: 'modal-title', text: o.title }) : null,
        el('div', { class: 'modal-message' }, [keepNames(o.message || '')]),
        el('div', { class: 'modal-actions' }, [cancel, confirm]),
      ]),
    ]);
    document.addEventListener('keydown', onKey, true);
    document.body.appendChild(overlay);
    syncCovered();
    cancel.focus();
  });
}

function infoModal(title, bodyNodes, footButtons, helpWindow) {
  var overlay;
  var closed = false;
  function finish() {
    if (closed) return;
    closed = true;
    document.removeEventListener('keydown', onKey, true);
    overlay.remove();
  }
  function onKey(e) {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      finish();
    }
    if (!(e.target && e.target.closest && e.target.closest('.help-panel'))) keepTabInside(e, overlay);
  }
  var section = R.helpSectionForWindow(helpWindow);
  var head = el('div', { class: 'about-head' }, [
    el('div', { class: 'modal-title', text: title }),
    section
      ? el('button', { class: 'icon-btn', type: 'button', text: '?', onclick: function () { openHelpOn(section); } })
      : null,
    el('button', { class: 'icon-btn', type: 'button', text: '\u00d7', title: t('common.close'), onclick: finish }),
  ]);
  var buttons = typeof footButtons === 'function'
    ? footButtons(finish)
    : [el('button', { class: 'btn', type: 'button', text: t('common.close'), onclick: finish })];
  var foot = el('div', { class: 'about-foot' }, buttons);
  overlay = el('div', { class: 'modal-overlay' }, [
    el('div', { class: 'modal about-modal', role: 'dialog', 'aria-modal': 'true' }, [head, el('div', { class: 'about-body' }, bodyNodes || []), foot]),
  ]);
  document.addEventListener('keydown', onKey, true);
  document.body.appendChild(overlay);
  syncCovered();
  var last = foot.lastElementChild;
  if (last) last.focus();
  return { finish: finish };
}

// Everything a dialog covers leaves the keyboard's reach (the help panel stays).
function syncCovered() {
  var kids = Array.prototype.filter.call(document.body.children, function (n) {
    return n.tagName !== 'SCRIPT';
  });
  var parts = kids.map(function (n) {
    return { key: n.id || n.classList[0] || '', cover: n.classList.contains('modal-overlay') ? 'dialog' : null };
  });
  var off = R.coveredParts(parts);
  kids.forEach(function (n, i) {
    if (off.indexOf(i) >= 0) n.setAttribute('inert', '');
    else n.removeAttribute('inert');
  });
  var covered = parts.some(function (p) {
    return p.cover === 'dialog';
  });
  var a = document.activeElement;
  if (!covered && (!a || a === document.body) && lastOpenFocus && document.contains(lastOpenFocus) && !lastOpenFocus.disabled) {
    lastOpenFocus.focus();
  }
}

function watchCovers() {
  new MutationObserver(syncCovered).observe(document.body, { childList: true });
  document.addEventListener('focusin', function (e) {
    var n = e.target;
    if (n && n.closest && !n.closest('.modal-overlay')) lastOpenFocus = n;
  });
}

async function holding(work) {
  var hold = el('div', { class: 'modal-overlay run-hold' });
  document.body.appendChild(hold);
  try {
    return await work();
  } finally {
    hold.remove();
  }
}

// ---------------------------------------------------------------------------
// Esc puts back what a text field held when focus entered it

function isEscRestorableInput(node) {
  if (!node || !node.tagName) return false;
  if (node.tagName === 'TEXTAREA') return true;
  return node.tagName === 'INPUT' && (node.getAttribute('type') || 'text').toLowerCase() === 'text';
}

function setupEscRestore() {
  document.addEventListener('focusin', function (e) {
    if (reRendering) return;
    var n = e.target;
    if (isEscRestorableInput(n) && n.getAttribute('data-fid')) {
      escStashFid = n.getAttribute('data-fid');
      escStashVal = n.value;
    }
  });
  document.addEventListener(
    'keydown',
    function (e) {
      if (e.key !== 'Escape' || document.querySelector('.modal-overlay')) return;
      var n = e.target;
      if (!isEscRestorableInput(n) || n.getAttribute('data-fid') !== escStashFid || n.value === escStashVal) return;
      n.value = escStashVal;
      n.dispatchEvent(new Event('input', { bubbles: true }));
      e.preventDefault();
      e.stopPropagation();
    },
    true
  );
}

// ---------------------------------------------------------------------------
// Language

function saveSettings(settings) {
  return invoke('save_settings', { cfg: settings }).catch(function () {});
}

function switchUiLang(code) {
  setLang(code);
  document.documentElement.lang = LANG;
  applyI18n();
  if (typeof renderUpdateLink === 'function') renderUpdateLink();
  if (!$('help-panel').hidden) renderHelp(null);
  if (!building()) render();
  state.settings = Object.assign({}, state.settings, { language: LANG });
  saveSettings(state.settings);
  if (!building()) {
    if (typeof scheduleValidate === 'function') scheduleValidate();
    if (state.reviewChecked && typeof refreshReviewProblems === 'function') refreshReviewProblems();
    if (typeof refreshSizeReport === 'function') refreshSizeReport();
  }
}

// ---------------------------------------------------------------------------
// The help panel

function renderHelp(section) {
  var shown = R.helpSectionToShow(section || state.helpSection, state.mode, state.screen);
  state.helpSection = shown;
  var toc = $('help-toc');
  toc.textContent = '';
  R.HELP_SECTIONS.forEach(function (name) {
    toc.appendChild(
      el('button', {
        type: 'button',
        class: name === shown ? 'active' : null,
        'data-section': name,
        text: t('help.' + name + '.title'),
        onclick: function () { renderHelp(name); },
      })
    );
  });
  var body = $('help-body');
  body.textContent = '';
  body.appendChild(el('h4', { text: t('help.' + shown + '.title') }));
  var list = null;
  HelpLogic.blocks(t('help.' + shown + '.body')).forEach(function (b) {
    if (b.kind === 'item') {
      if (!list) {
        list = el('ul', { class: 'help-list' });
        body.appendChild(list);
      }
      list.appendChild(el('li', { text: b.text }));
      return;
    }
    list = null;
    if (b.kind === 'head') body.appendChild(el('h5', { text: b.text }));
    else if (b.kind === 'pre') body.appendChild(el('pre', { class: 'help-pre', text: b.text }));
    else body.appendChild(el('p', { text: b.text }));
  });
  $('help-panel').hidden = false;
}

function setHelpOpen(open) {
  document.body.classList.toggle('help-open', open);
  invoke('help_panel', { open: open, panel: HELP_PANEL_WIDTH }).catch(function () {});
}

function toggleHelp() {
  var panel = $('help-panel');
  if (panel.hidden) {
    renderHelp(null);
    setHelpOpen(true);
  } else {
    panel.hidden = true;
    state.helpSection = R.helpSectionAfterClose();
    setHelpOpen(false);
  }
}

// A dialog's "?": the panel on that section, the dialog stays.
function openHelpOn(section) {
  var wasOpen = !$('help-panel').hidden;
  renderHelp(section);
  if (!wasOpen) setHelpOpen(true);
}

// ---------------------------------------------------------------------------
// Widening the window for a list that does not fit

function fitListsAfterLayout() {
  if (state.mode !== 'wizard') return;
  requestAnimationFrame(function () {
    if (typeof sizeTitleFields === 'function') sizeTitleFields();
    var key = R.listFitKey(state.screen, state.project, state.probes);
    if (key === null || key === state.listFitKey) return;
    state.listFitKey = key;
    var pairs = [];
    document.querySelectorAll('.list-scroll').forEach(function (wrap) {
      var table = wrap.querySelector('table');
      if (!table) return;
      var was = table.style.width;
      table.style.width = 'max-content';
      var want = table.getBoundingClientRect().width;
      table.style.width = was;
      pairs.push({ full: want, shown: wrap.clientWidth });
    });
    var need = R.listShortfall(pairs);
    if (need > 0) invoke('fit_window_to_list', { need: need }).catch(function () {});
  });
}

// ---------------------------------------------------------------------------
// Dropped files

function dropAccepted() {
  return state.mode === 'full' || state.screen === 2;
}

function isAudioPath(p) {
  return typeof p === 'string' && /\.(dff|dsf)$/i.test(p);
}

// Where each dropped audio file goes: { stereo: [paths], multichannel: [paths],
// rest: [paths], restArea: index or null }. An area that plays an Edited
// Master never takes dropped files: its track points and texts would be lost.
function routeDrop(paths, areas, probes) {
  var list = Array.isArray(areas) ? areas : [];
  var own = Object.prototype.hasOwnProperty;
  function openArea(kind) {
    for (var i = 0; i < list.length; i++) {
      var a = list[i];
      if (a && typeof a === 'object' && (kind === null || a.kind === kind) && !playsEditMaster(a)) return i;
    }
    return null;
  }
  var stereo = openArea('stereo');
  var multi = openArea('multichannel');
  var first = list.length && list[0] && !playsEditMaster(list[0]) ? 0 : null;
  var out = { stereo: [], multichannel: [], rest: [], stereoArea: stereo, multichannelArea: multi, restArea: first };
  (Array.isArray(paths) ? paths : []).forEach(function (p) {
    var probe = probes && typeof probes === 'object' && own.call(probes, p) ? probes[p] : null;
    var info = probe && probe.info ? probe.info : null;
    if (info && stereo !== null && R.probeFitsArea(info, 'stereo') === 'green') out.stereo.push(p);
    else if (info && multi !== null && R.probeFitsArea(info, 'multichannel') === 'green') out.multichannel.push(p);
    else if (first !== null) out.rest.push(p);
  });
  return out;
}

function playsEditMaster(area) {
  var audio = area && typeof area === 'object' ? area.audio : null;
  return !!(audio && typeof audio === 'object' && audio.editMaster !== null && audio.editMaster !== undefined);
}

// The audio step's probe and file adding, until that step brings its own.
function probeFile(path) {
  if (typeof probeOne === 'function') return probeOne(path);
  state.probes[path] = { status: 'pending', info: null, error: null };
  return invoke('probe_audio', { path: path, lang: LANG }).then(
    function (info) {
      state.probes[path] = { status: 'probed', info: info, error: null };
    },
    function (error) {
      state.probes[path] = { status: 'red', info: null, error: error };
    }
  );
}

function addFiles(areaIndex, paths) {
  if (!paths.length || areaIndex === null) return;
  if (typeof addPathsTo === 'function') {
    addPathsTo(areaIndex, paths);
    return;
  }
  var area = state.project && state.project.areas ? state.project.areas[areaIndex] : null;
  if (!area) return;
  area.audio = area.audio || { tracks: [] };
  area.audio.tracks = area.audio.tracks || [];
  paths.forEach(function (p) {
    area.audio.tracks.push({ dffPath: p });
  });
}

async function onDrop(paths) {
  $('drop-overlay').hidden = true;
  if (!dropAccepted()) return;
  var all = Array.isArray(paths) ? paths : [];
  var audio = all.filter(isAudioPath);
  if (!audio.length) {
    if (all.length) {
      setBanner(t('audio.notAudioDrop'), 'info');
      render();
    }
    return;
  }
  state.banner = null;
  await Promise.all(
    audio
      .filter(function (p) {
        var probe = state.probes[p];
        return !probe || probe.status === 'pending';
      })
      .map(probeFile)
  );
  var route = routeDrop(audio, state.project ? state.project.areas : [], state.probes);
  addFiles(route.stereoArea, route.stereo);
  addFiles(route.multichannelArea, route.multichannel);
  addFiles(route.restArea, route.rest);
  render();
}

function setupDragDrop() {
  var s = shell();
  s.listen('drag-enter', function () {
    if (dropAccepted()) $('drop-overlay').hidden = false;
  });
  s.listen('drag-leave', function () {
    $('drop-overlay').hidden = true;
  });
  s.listen('drag-drop', function (e) {
    onDrop(e && e.payload ? e.payload.paths : []);
  });
}

// ---------------------------------------------------------------------------
// Start

function fillHeaderVersionQuiet() {
  if (typeof fillHeaderVersion === 'function') return fillHeaderVersion();
  return invoke('backend_info').then(
    function (info) {
      appVersion = info && typeof info.version === 'string' ? info.version : '';
      $('app-version').textContent = appVersion ? 'v' + appVersion : '';
    },
    function () {}
  );
}

async function boot() {
  // The language list is asked for at once and read in its turn below, so
  // that start-up waits for one answer at a time less.
  var languageList = invoke('language_options');
  languageList.catch(function () {});
  try {
    var settings = await invoke('get_settings');
    state.settings = R.settingsForSave(settings, uiLanguages());
    if (settings && typeof settings === 'object' && settings.language) setLang(state.settings.language);
    if (!state.outDir && !state.outByHand) state.outDir = R.initialOutputDir(state.settings);
  } catch (e) {
    // English and the defaults
  }
  document.documentElement.lang = LANG;
  applyI18n();
  fillHeaderVersionQuiet();
  if (typeof checkForUpdate === 'function') checkForUpdate();
  document.addEventListener('input', function (e) {
    if (typeof scheduleSubstitute === 'function') scheduleSubstitute(e.target);
  });
  watchCovers();
  var clicks = {
    'btn-new': typeof doNew === 'function' ? doNew : null,
    'btn-load': typeof doLoad === 'function' ? doLoad : null,
    'btn-save': typeof doSave === 'function' ? doSave : null,
    'btn-mode': toggleMode,
    'btn-settings': typeof settingsModal === 'function' ? settingsModal : null,
    'btn-about': typeof aboutModal === 'function' ? aboutModal : null,
    'btn-support': typeof openSupport === 'function' ? openSupport : null,
    'btn-help': toggleHelp,
    'help-close': toggleHelp,
  };
  Object.keys(clicks).forEach(function (id) {
    var fn = clicks[id];
    $(id).addEventListener('click', function (e) {
      if (id === 'btn-support') e.preventDefault();
      if (fn) fn();
    });
  });
  document.querySelectorAll('#rail .rail-step').forEach(function (step) {
    step.addEventListener('click', function () {
      var n = Number(step.getAttribute('data-screen'));
      if (n <= state.maxScreen) goToScreen(n);
    });
  });
  $('nav-back').addEventListener('click', function () {
    if (state.screen > 1) goToScreen(state.screen - 1);
  });
  $('nav-next').addEventListener('click', function () {
    if (state.screen < lastWizardScreen()) goToScreen(state.screen + 1);
  });
  setupEscRestore();
  try {
    var options = await languageList;
    state.langOptions = Array.isArray(options) ? options : [];
  } catch (e) {
    state.langOptions = [];
    backendFailureBanner('act.loadLanguages', e);
  }
  state.project = emptyProject(defaultLangOption(state.langOptions));
  try {
    setupDragDrop();
  } catch (e) {
    backendFailureBanner('act.dragDrop', e);
  }
  try {
    var s = shell();
    s.listen('author-progress', function (e) {
      if (typeof onAuthorProgress === 'function') onAuthorProgress(e && e.payload);
    });
    s.listen('channels-whole-progress', function (e) {
      if (typeof onWholeProgress === 'function') onWholeProgress(e && e.payload);
    });
  } catch (e) {
    backendFailureBanner('act.buildProgress', e);
  }
  render();
}

if (typeof document !== 'undefined' && typeof document.addEventListener === 'function') {
  document.addEventListener('DOMContentLoaded', boot);
}
