// The page shell: the one `state` record, the command function, the top bar,
// the step rail with Back and Next, rendering that keeps focus and caret,
// dialogs that hold the keyboard, failure banners, the help panel, window
// fitting and dropped files. The steps draw into `#screen`.
//
// The page reaches the back end only through window.velnomarShell:
// invoke(name, args) answers a promise rejected with the failure value itself,
// listen(event, fn) calls fn({event, payload}) and returns the function that
// removes the listener.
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

// A path from "/" is a POSIX one, where a backslash is an ordinary character
// of a name; elsewhere either separator ends a folder.
function fileName(path) {
  var s = typeof path === 'string' ? path : '';
  var cut = s.charAt(0) === '/' ? s.lastIndexOf('/') : Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\'));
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

// The focused control by its data-fid, with its caret, the successor it names
// (data-focus-next) and the data-fid of every control after it in its card:
// when the action redraws the step without that control (a link that opens
// what it names, a button that turned disabled), the focus goes on to the
// next control in the same card instead of dropping to the page's body.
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
  var box = a.closest ? a.closest('.card') : null;
  var after = [];
  if (box) {
    box.querySelectorAll('[data-fid]').forEach(function (n) {
      if (a.compareDocumentPosition(n) & Node.DOCUMENT_POSITION_FOLLOWING) after.push(n.getAttribute('data-fid'));
    });
  }
  return { fid: fid, start: start, end: end, next: a.getAttribute('data-focus-next'), after: after };
}

function focusByFid(fid) {
  if (!fid) return null;
  var node = document.querySelector('[data-fid="' + cssEscape(fid) + '"]');
  if (!node || node.disabled) return null;
  // It stands where the replaced control stood: the page must not jump to a
  // control the person has scrolled away from while an answer was drawn.
  node.focus({ preventScroll: true });
  return document.activeElement === node ? node : null;
}

function restoreFocus(saved) {
  if (!saved) return;
  var node = focusByFid(saved.fid);
  if (!node) {
    [saved.next].concat(saved.after || []).some(function (fid) {
      return focusByFid(fid) !== null;
    });
    return;
  }
  if (saved.start !== null) {
    try {
      node.setSelectionRange(saved.start, saved.end);
    } catch (e) {
      // an element without a caret
    }
  }
}

// The list of fields to fix names the fields that hold this step now. Once
// the last of them is mended it has nothing left to say and goes for good: a
// new problem is listed again only when Next is pressed. Null when it goes.
function problemBannerNow() {
  if (!problemKeysHere().length) {
    state.banner = null;
    return null;
  }
  return buildProblemBanner(state.banner);
}

function showsProblemBanner() {
  return state.bannerKind === 'fieldProblems' && !!state.banner && typeof buildProblemBanner === 'function';
}

// The list follows every change of the problem map, not only the redraws:
// the two writers of the map call this. A pause stores its value and paints
// its own frame without a redraw (a redraw would move Tab's place), and other
// fields redraw only once the back end's check answers; either way the list
// is brought up to date here, in place, and left alone when it reads the same.
function followProblemBanner() {
  if (!showsProblemBanner() || reRendering) return;
  var old = document.querySelector('#screen > .field-problem-banner');
  var now = problemBannerNow();
  if (!old) return;
  if (!now) old.parentNode.removeChild(old);
  else if (now.textContent !== old.textContent) old.parentNode.replaceChild(now, old);
}

function drawBanner(root) {
  if (state.banner === null || state.banner === undefined || state.banner === '') return;
  if (showsProblemBanner()) {
    var list = problemBannerNow();
    if (list) root.appendChild(list);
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
  syncTrackSlices();
  function section(key, fill) {
    var node = el('section', { class: 'full-section' }, [el('h3', { class: 'full-section-h', text: t(key) })]);
    fill(node);
    root.appendChild(node);
  }
  // The disc's choices without the folder card: the review's output card
  // carries its own folder button in this view.
  section('rail.disc', function (node) {
    node.appendChild(discTypeCards());
    node.appendChild(card([el('h3', { text: t('disc.versionHeading') }), buildSpecVersionField(state.project)]));
    node.appendChild(buildFileSystemCard(state.project));
  });
  section('rail.audio', function (node) {
    (state.project.areas || []).forEach(function (_, ai) {
      node.appendChild(buildAudioPanel(ai));
    });
    var extras = buildAudioExtras(state.project);
    if (extras) node.appendChild(extras);
  });
  section('rail.metadata', renderMetadataBody);
  section('rail.tracks', renderTracksBody);
  section('rail.review', function (node) {
    if (typeof buildSummaryCard !== 'function') return;
    node.appendChild(buildSummaryCard());
    node.appendChild(buildOutputCard());
    node.appendChild(buildReviewProblemsCard());
    node.appendChild(buildBuildCard());
  });
}

// A redraw replaces the nodes under the pointer. Between a button's press and
// its release that loses the click (the release lands on a new node, so no
// click is delivered), which happens when a field check or a probe answer
// arrives mid-click. A redraw asked for while a pointer is down therefore waits
// until the release has been delivered; a press held longer than
// PRESS_HOLD_MAX_MS stops holding it back.
var PRESS_HOLD_MAX_MS = 1000;
var pressHold = { down: false, waiting: false, timer: null };

function holdRendersWhilePressed() {
  function release() {
    if (!pressHold.down) return;
    pressHold.down = false;
    clearTimeout(pressHold.timer);
    if (!pressHold.waiting) return;
    pressHold.waiting = false;
    // After the click this release belongs to has run.
    setTimeout(render, 0);
  }
  window.addEventListener(
    'pointerdown',
    function () {
      pressHold.down = true;
      clearTimeout(pressHold.timer);
      pressHold.timer = setTimeout(release, PRESS_HOLD_MAX_MS);
    },
    true
  );
  ['pointerup', 'pointercancel', 'dragstart'].forEach(function (name) {
    window.addEventListener(name, release, true);
  });
  // The window losing focus, not a field: a field's blur reaches a capturing
  // window listener too, and pressing a button takes focus from a field.
  window.addEventListener('blur', function (e) {
    if (e.target === window) release();
  });
}

// The step (or "full") last drawn into the screen.
var drawnView = null;

// Another step (or the other mode) opens at its top, with its heading and
// first field in view, not scrolled to where the previous one was left.
function openAtTop(root) {
  var view = root.getAttribute('data-step');
  if (view === drawnView) return;
  drawnView = view;
  window.scrollTo(0, 0);
}

function render() {
  if (pressHold.down) {
    pressHold.waiting = true;
    return;
  }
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
      openAtTop(root);
      return;
    }
    (STEP_SCREENS[state.screen] || STEP_SCREENS[1])(root);
    restoreFocus(saved);
    openAtTop(root);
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
  // New and Load would replace the project a Save in progress writes.
  var held = typeof saving === 'function' && saving();
  ['btn-new', 'btn-load', 'btn-mode'].forEach(function (id) {
    $(id).disabled = R.offWhileBuilding(id, b) || (held && id !== 'btn-mode');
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
  if (covered || (a && a !== document.body) || !lastOpenFocus) return;
  if (document.contains(lastOpenFocus)) {
    if (!lastOpenFocus.disabled) lastOpenFocus.focus();
    return;
  }
  // A redraw while the dialog was open replaced the control that opened it.
  if (lastOpenFocus.getAttribute) focusByFid(lastOpenFocus.getAttribute('data-fid'));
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
// Undo and Redo in a field

// The window's engine (WebKitGTK) leaves the editing keys Undo and Redo to the
// program around it, so in the window Ctrl+Z did nothing. The page binds them
// to the engine's own editing commands: Ctrl+Z undoes, Ctrl+Shift+Z and
// Ctrl+Y redo, in a text or number field. The key is taken by its place on
// the keyboard, so a Russian layout has them on the same keys.
function isUndoableField(node) {
  if (!node || !node.tagName) return false;
  if (node.tagName === 'TEXTAREA') return true;
  var type = (node.getAttribute('type') || 'text').toLowerCase();
  return node.tagName === 'INPUT' && (type === 'text' || type === 'number');
}

function setupFieldUndo() {
  document.addEventListener('keydown', function (e) {
    if (!e.ctrlKey || e.altKey || e.metaKey || !isUndoableField(e.target)) return;
    var command = e.code === 'KeyZ' ? (e.shiftKey ? 'redo' : 'undo') : e.code === 'KeyY' && !e.shiftKey ? 'redo' : null;
    if (!command) return;
    e.preventDefault();
    document.execCommand(command);
  });
}

// ---------------------------------------------------------------------------
// Language

// The record is written whole: the back end resets every field it is not given.
function saveSettings(form) {
  var cfg = R.settingsForSave(form, uiLanguages());
  state.settings = cfg;
  return invoke('save_settings', { cfg: cfg }).catch(function () {});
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
    // the field check below clears the verdict; the full check runs again in the new language
    var wasChecked = state.reviewChecked;
    if (typeof scheduleValidate === 'function') scheduleValidate();
    if (wasChecked && typeof refreshReviewProblems === 'function') refreshReviewProblems();
    if (typeof refreshSizeReport === 'function') refreshSizeReport();
  }
}

// ---------------------------------------------------------------------------
// The help panel

function renderHelp(section) {
  var shown = R.helpSectionToShow(section || state.helpSection, state.mode, state.screen);
  state.helpSection = shown;
  var toc = $('help-toc');
  var focused = toc.contains(document.activeElement) ? captureFocus() : null;
  toc.textContent = '';
  R.HELP_SECTIONS.forEach(function (name) {
    toc.appendChild(
      el('button', {
        type: 'button',
        class: name === shown ? 'active' : null,
        'data-section': name,
        'data-fid': 'help.' + name,
        text: t('help.' + name + '.title'),
        onclick: function () { renderHelp(name); },
      })
    );
  });
  restoreFocus(focused);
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

// Every title field of the Tracks step gets the width of the longest title,
// so each title shows whole. All titles are measured in one layout pass.
function sizeTitleFields() {
  var inputs = Array.prototype.slice.call(document.querySelectorAll('.tracks-edit input.track-title'));
  if (!inputs.length) return;
  var style = getComputedStyle(inputs[0]);
  var box = el('div', { 'aria-hidden': 'true' });
  box.style.cssText = 'position:absolute;left:-99999px;top:0;visibility:hidden;white-space:pre;';
  var spans = inputs.map(function (input) {
    var span = el('span', { text: input.value });
    ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'letterSpacing'].forEach(function (k) {
      span.style[k] = style[k];
    });
    span.style.display = 'block';
    span.style.width = 'max-content';
    box.appendChild(span);
    return span;
  });
  document.body.appendChild(box);
  var widths = spans.map(function (span) {
    return span.getBoundingClientRect().width;
  });
  box.remove();
  var extra = 0;
  inputs.forEach(function (input) {
    var cs = getComputedStyle(input);
    var side = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'].reduce(function (sum, k) {
      return sum + (parseFloat(cs[k]) || 0);
    }, 0);
    extra = Math.max(extra, side + 4);
  });
  var width = R.titleFieldWidth(widths, extra);
  if (width === null) return;
  inputs.forEach(function (input) {
    input.style.width = width + 'px';
  });
}

// ---------------------------------------------------------------------------
// Dropped files

function dropAccepted() {
  return (state.mode === 'full' || state.screen === 2) && !(typeof saving === 'function' && saving());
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
  if (typeof fillHeaderVersion === 'function') fillHeaderVersion();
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
  setupFieldUndo();
  holdRendersWhilePressed();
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
    s.listen('author-note', function (e) {
      if (typeof onAuthorNote === 'function') onAuthorNote(e && e.payload);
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

// ---------------------------------------------------------------------------
// Field editing: text fields, problem notes and the field check

var validateTimer = null;
var VALIDATE_DEBOUNCE_MS = 120;
var WEB_LINK_PROBLEM_KINDS = [
  'WebLinkTooLong',
  'WebLinkNotAUrl',
  'WebLinkNotEncodable',
  'TrackWebLinkTooLong',
  'TrackWebLinkNotAUrl',
  'TrackWebLinkNotEncodable',
];

function problemsOf(fid) {
  var list = state.fieldProblems ? state.fieldProblems[fid] : null;
  return Array.isArray(list) ? list : [];
}

function hasProblem(fid) {
  return problemsOf(fid).length > 0;
}

function setProblem(fid, message) {
  if (!state.fieldProblems || typeof state.fieldProblems !== 'object') state.fieldProblems = {};
  if (message === null || message === undefined) delete state.fieldProblems[fid];
  else state.fieldProblems[fid] = [message];
  followProblemBanner();
}

function fieldProblemNote(fid) {
  var list = problemsOf(fid);
  if (!list.length) return null;
  return el('div', { class: 'field-problem' }, [el('b', { text: t('meta.fieldProblem') }), ' ', keepNames(list.join(' '))]);
}

function textField(fid, labelKey, value, setter, opts) {
  var o = opts || {};
  var input = el('input', {
    class: 'form-input' + (hasProblem(fid) ? ' has-problem' : ''),
    type: 'text',
    'data-fid': fid,
    maxlength: o.maxlength,
    placeholder: o.placeholder,
  });
  input.value = value === null || value === undefined ? '' : String(value);
  input.addEventListener('input', function () {
    setter(input.value);
    scheduleValidate();
  });
  return el('div', { class: 'form-row' }, [
    el('label', { class: 'form-label', text: o.label || t(labelKey) }),
    input,
    o.hintKey ? el('div', { class: 'field-hint', text: t(o.hintKey) }) : null,
    fieldProblemNote(fid),
  ]);
}

function projectForBuild() {
  return R.reconcileChannelOrders(R.projectForEngine(state.project));
}

function scheduleValidate() {
  state.reviewChecked = false;
  if (validateTimer !== null) clearTimeout(validateTimer);
  validateTimer = setTimeout(async function () {
    validateTimer = null;
    if (building()) return;
    await refreshFieldProblems();
    render();
  }, VALIDATE_DEBOUNCE_MS);
}

function recomputeWebLinkProblems(map) {
  var p = state.project;
  var known = state.webLinksCameWith;
  function judge(fid, value) {
    if (value === null || value === undefined || value === '') return;
    var code = R.webLinkFault(value, known);
    if (code) map[fid] = [t('webLinkFault.' + code)];
  }
  judge('discWebLink', p.discWebLink);
  (p.areas || []).forEach(function (area, a) {
    ((area && area.tracks) || []).forEach(function (track, i) {
      judge('trackWebLink.' + a + '.' + i, track ? track.webLink : null);
    });
  });
}

async function refreshFieldProblems() {
  if (!state.project) return true;
  var asked = state.project;
  var answer;
  try {
    answer = await invoke('validate_fields', { project: projectForBuild(), lang: LANG });
  } catch (e) {
    if (state.project !== asked) return true;
    backendFailureBanner('act.fieldCheck', e);
    render();
    return false;
  }
  // An answer about a project since replaced (New, Load) says nothing of this one.
  if (state.project !== asked) return true;
  var map = {};
  (Array.isArray(answer) ? answer : []).forEach(function (p) {
    if (!p || typeof p !== 'object') return;
    if (p.kind === 'InvalidIsrc' || p.kind === 'InvalidDate' || WEB_LINK_PROBLEM_KINDS.indexOf(p.kind) >= 0) return;
    if (typeof p.route !== 'string' || p.route === '') return;
    (map[p.route] = map[p.route] || []).push(typeof p.detail === 'string' && p.detail ? p.detail : String(p.kind));
  });
  R.keepClientFieldProblems(state.fieldProblems, map, state.project);
  recomputeWebLinkProblems(map);
  state.fieldProblems = map;
  followProblemBanner();
  return true;
}

function setIsrcLiveProblem(a, i, value, committed) {
  var code = R.isrcFault(value, !!committed);
  setProblem('isrc.' + a + '.' + i, code ? t('isrcFault.' + code) : null);
}

function setWebLinkLiveProblem(fid, value) {
  var code = value === null || value === undefined || value === '' ? null : R.webLinkFault(value, state.webLinksCameWith);
  setProblem(fid, code ? t('webLinkFault.' + code) : null);
}

function setPauseLiveProblem(a, i, text) {
  var code = R.pauseFault(text);
  setProblem('pause.' + a + '.' + i, code ? t('pauseFault.' + code) : null);
}

function setFirstTrackNumberLiveProblem(a, text, trackCount) {
  var code = R.firstTrackNumberFault(text, trackCount);
  var fid = 'firstTrackNumber.' + a;
  if (!code) setProblem(fid, null);
  else if (code === 'overMax') setProblem(fid, t('audio.firstTrackNumberOverMax', { last: R.lastDisplayTrackNumber(text, trackCount) }));
  else setProblem(fid, t('audio.firstTrackNumberEmpty'));
}

function validateDateField(which, text) {
  var fid = 'date.' + which;
  if (R.dateBoxFault(text)) {
    setProblem(fid, t('dateFault.notANumber'));
    return;
  }
  var code = R.dateFieldFault(which, state.project ? state.project.date : null);
  setProblem(fid, code ? t('dateFault.' + code) : null);
}

// On leaving the date group: a day needs a month, a month or a day needs a
// year. The "needed" marks go only on an empty box, so they never meet a
// box's own range or digit mark.
function flagDateAsymmetry() {
  var lacks = R.dateAsymmetry(state.project ? state.project.date : null);
  function empty(which) {
    return dateBoxValue(which).trim() === '';
  }
  if (empty('day')) setProblem('date.day', null);
  if (empty('month')) setProblem('date.month', lacks.month ? t('dateFault.monthNeeded') : null);
  if (empty('year')) setProblem('date.year', lacks.year ? t('dateFault.year') : null);
}

// ---------------------------------------------------------------------------
// Disc step

function emptyStereoArea() {
  return {
    kind: 'stereo',
    channels: { count: 2, trackMuteFlags: 0 },
    frameFormat: 'plainDsd',
    audio: { tracks: [] },
    tracks: [],
    trackText: [],
    areaText: [],
    isrcGenre: [],
    tocB: null,
  };
}

function emptyMchArea() {
  var a = emptyStereoArea();
  a.kind = 'multichannel';
  a.channels = { count: 6, trackMuteFlags: 0 };
  a.frameFormat = 'dst';
  return a;
}

// The page's memory keyed by area and track position follows the area objects.
function carryPositionState(move) {
  R.POSITION_STATE_MAPS.forEach(function (name) {
    if (state[name] && typeof state[name] === 'object') state[name] = move(state[name]);
  });
}

function applyDiscType(type) {
  var p = state.project;
  state.discType = type;
  var plan = R.planAreasForDiscType(p.areas, state.stashedAreas, type);
  var stereo = plan.stereo || (plan.order.indexOf('stereo') >= 0 ? emptyStereoArea() : null);
  var mch = plan.mch || (plan.order.indexOf('multichannel') >= 0 ? emptyMchArea() : null);
  var before = (p.areas || []).slice();
  var after = plan.order.map(function (kind) {
    return kind === 'stereo' ? stereo : mch;
  });
  state.stashedAreas = plan.stash;
  p.areas = after;
  carryPositionState(function (map) {
    return R.carryWindowKeysForAreas(map, before, after);
  });
}

function isV13() {
  return !!(state.project && state.project.specVersion && state.project.specVersion.minor === 30);
}

function clearV13OnlyFields(project) {
  project.discWebLink = null;
  (project.areas || []).forEach(function (area) {
    ((area && area.tracks) || []).forEach(function (track) {
      if (track && typeof track === 'object') track.webLink = null;
    });
    ((area && area.trackText) || []).forEach(function (channel) {
      ((channel && channel.tracks) || []).forEach(function (text) {
        if (text && typeof text === 'object') {
          text.copyright = '';
          text.copyrightPhonetic = '';
        }
      });
    });
  });
  return project;
}

function swapOutExt(path, format) {
  var bare = String(path || '').replace(/\.(iso|dat)$/i, '');
  return format === 'dat2064' ? bare : bare + '.iso';
}

function card(children, cls) {
  return el('section', { class: 'card' + (cls ? ' ' + cls : '') }, children);
}

function buildSpecVersionField(project) {
  var v = project.specVersion && project.specVersion.minor === 30 ? 30 : 20;
  var select = el('select', { class: 'form-input' + (hasProblem('specVersion') ? ' has-problem' : ''), 'data-fid': 'specVersion', id: 'spec-version' }, [
    el('option', { value: '20', text: '1.20' }),
    el('option', { value: '30', text: '1.30' }),
  ]);
  select.value = String(v);
  select.addEventListener('change', function () {
    var minor = Number(select.value) === 30 ? 30 : 20;
    project.specVersion = { major: 1, minor: minor };
    if (minor === 20) clearV13OnlyFields(project);
    scheduleValidate();
    render();
  });
  return el('div', { class: 'form-row' }, [
    el('label', { class: 'form-label', for: 'spec-version', text: t('meta.specVersion') }),
    select,
    el('div', { class: 'field-hint', text: t('meta.specVersionHint') }),
    v !== 20 ? el('div', { class: 'spec-warn', text: t('meta.specVersionWarn') }) : null,
    fieldProblemNote('specVersion'),
  ]);
}

function buildFileSystemCard(project) {
  var box = el('input', { type: 'checkbox', id: 'file-system-toggle', 'data-fid': 'fileSystem' });
  box.checked = R.fileSystemOn(project);
  box.addEventListener('change', function () {
    R.setFileSystem(project, box.checked === true);
    scheduleValidate();
    render();
  });
  return card([
    el('h3', { text: t('disc.fileSystemHeading') }),
    el('label', { class: 'check-row' + (hasProblem('fileSystem') ? ' has-problem' : '') }, [box, ' ', t('disc.fileSystem')]),
    el('div', { class: 'field-hint', text: t('disc.fileSystemHint') }),
    fieldProblemNote('fileSystem'),
  ]);
}

// Until the Review step brings its own folder chooser, the Disc step asks the
// window for a folder and keeps it as the output folder.
async function pickOutputFolder() {
  if (typeof chooseOutputDir === 'function') return chooseOutputDir();
  var current = state.outDir || (state.settings && state.settings.outputDir) || '';
  try {
    var dir = await invoke('pick_output_dir', { current: current });
    if (typeof dir === 'string' && dir !== '') {
      state.outDir = dir;
      state.outName = null;
      state.outByHand = false;
    }
  } catch (e) {
    backendFailureBanner('act.pickOutDir', e);
  }
  render();
}

function buildOutputPickerCard() {
  var formats = R.offeredOutputFormats();
  var inForce = R.resolveOutputFormat(state.outFormat);
  var radios = null;
  if (formats.length > 1) {
    radios = el(
      'div',
      { class: 'radio-group' },
      formats.map(function (f) {
        var r = el('input', { type: 'radio', name: 'outFormat', id: 'outfmt-' + f, 'data-fid': 'outfmt-' + f, value: f });
        r.checked = f === inForce;
        r.addEventListener('change', function () {
          state.outFormat = f;
          if (state.outByHand && state.outPath) state.outPath = swapOutExt(state.outPath, f);
          else state.outName = null;
          render();
        });
        var k = f === 'dat2064' ? 'disc.format2064' : 'disc.format2048';
        return el('label', { class: 'radio-row' }, [r, ' ', t(k), el('div', { class: 'field-hint', text: t(k + 'Desc') })]);
      })
    );
  }
  return card([
    el('h3', { text: t('disc.outputHeading') }),
    radios,
    el('div', { class: 'field-hint', text: t(inForce === 'dat2064' ? 'disc.outputHintFolder' : 'disc.outputHint') }),
    state.outDir ? el('div', { class: 'output-path', text: state.outDir }) : el('div', { class: 'output-path empty', text: t('disc.noOutputDir') }),
    el('button', { class: 'btn', type: 'button', id: 'choose-output-dir', 'data-fid': 'choose-output-dir', text: t('disc.chooseOutputDir'), onclick: pickOutputFolder }),
  ]);
}

function discTypeCards() {
  var choices = [
    ['stereo', 'disc.stereoOnly'],
    ['mch', 'disc.mchOnly'],
    ['hybrid', 'disc.hybrid'],
  ];
  return card(
    [
      el(
        'div',
        { class: 'disc-type-row' },
        choices.map(function (c) {
          return el(
            'button',
            {
              class: 'disc-type-choice' + (state.discType === c[0] ? ' selected' : ''),
              type: 'button',
              'data-type': c[0],
              'data-fid': 'discType.' + c[0],
              onclick: function () {
                applyDiscType(c[0]);
                render();
                scheduleValidate();
              },
            },
            [el('span', { class: 'disc-type-title', text: t(c[1]) }), el('span', { class: 'disc-type-desc', text: t(c[1] + 'Desc') })]
          );
        })
      ),
    ],
    'disc-type-card'
  );
}

function renderDiscType(root) {
  var p = state.project;
  root.appendChild(el('h2', { class: 'step-heading', text: t('disc.heading') }));
  root.appendChild(el('p', { class: 'section-hint', text: t('disc.hint') }));
  root.appendChild(discTypeCards());
  root.appendChild(card([el('h3', { text: t('disc.versionHeading') }), buildSpecVersionField(p)]));
  root.appendChild(buildFileSystemCard(p));
  root.appendChild(buildOutputPickerCard());
}

// ---------------------------------------------------------------------------
// Audio step

function areaAt(ai) {
  return state.project && state.project.areas ? state.project.areas[ai] : null;
}

function audioPathsOf(area) {
  var tracks = area && area.audio && Array.isArray(area.audio.tracks) ? area.audio.tracks : [];
  return tracks.map(function (t) {
    return t && typeof t.dffPath === 'string' ? t.dffPath : '';
  });
}

function hasMaster(area) {
  return playsEditMaster(area);
}

// Files of the area, else its tracks: what the numbering counts.
function areaTrackCount(area) {
  var n = audioPathsOf(area).length;
  return n > 0 ? n : area && Array.isArray(area.tracks) ? area.tracks.length : 0;
}

function everyChannelPath() {
  var out = [];
  ((state.project && state.project.areas) || []).forEach(function (a) {
    out = out.concat(R.channelPathsOf(a));
  });
  ((state.stashedAreas && [state.stashedAreas.stereo, state.stashedAreas.multichannel]) || []).forEach(function (a) {
    if (a) out = out.concat(R.channelPathsOf(a));
  });
  return out;
}

// Every per-track list of the area moves with its file; so does the page's
// memory of each row. Where the person named the rows (one removed or moved),
// `rows[j]` is the old place of new row j and each row takes its own data:
// a file listed twice cannot say by its path which of its rows moved.
function setAudioPathsOf(area, paths, rows) {
  if (!area) return;
  var before = audioPathsOf(area);
  var byRows = Array.isArray(rows);
  R.alignTextChannelLists(state.project);
  var carried = byRows ? R.carryTrackDataByRows(rows, area, R.emptyTrackTextFields) : R.carryTrackDataByPath(before, paths, area, R.emptyTrackTextFields);
  area.audio = {
    tracks: paths.map(function (p) {
      return { dffPath: p };
    }),
  };
  area.tracks = carried.tracks;
  area.trackText = carried.trackText;
  area.isrcGenre = carried.isrcGenre;
  R.alignTextChannelLists(state.project);
  var ai = state.project.areas.indexOf(area);
  if (ai >= 0) {
    carryPositionState(function (map) {
      return byRows ? R.carryWindowKeysForRows(map, ai, rows) : R.carryWindowKeysForFiles(map, ai, before, paths);
    });
  }
  if (byRows) loadedMapsFollowRows(area, before, rows);
  state.ch = R.channelStateWithoutPaths(state.ch, everyChannelPath());
}

function addPathsTo(ai, paths) {
  var area = typeof ai === 'number' ? areaAt(ai) : ai;
  if (!area) return;
  var merged = audioPathsOf(area);
  (Array.isArray(paths) ? paths : []).forEach(function (p) {
    if (typeof p === 'string' && p !== '' && isAudioPath(p) && merged.indexOf(p) < 0) merged.push(p);
  });
  setAudioPathsOf(area, merged);
  render();
  merged.forEach(function (p) {
    if (!state.probes[p]) probeOne(p);
  });
}

// The area's paths and, beside them, each row's place (0, 1, ...): an edit
// done to both names the rows it moved.
function rowsOf(area) {
  var paths = audioPathsOf(area);
  return {
    paths: paths,
    rows: paths.map(function (_, i) {
      return i;
    }),
  };
}

function removePathFrom(area, at) {
  var now = rowsOf(area);
  now.paths.splice(at, 1);
  now.rows.splice(at, 1);
  setAudioPathsOf(area, now.paths, now.rows);
  scheduleValidate();
  render();
}

function movePathIn(area, at, by) {
  var now = rowsOf(area);
  var to = at + by;
  if (to < 0 || to >= now.paths.length) return;
  [now.paths, now.rows].forEach(function (l) {
    var keep = l[at];
    l[at] = l[to];
    l[to] = keep;
  });
  setAudioPathsOf(area, now.paths, now.rows);
  scheduleValidate();
  render();
}

function applyProbedPauseTo(path, inFile) {
  ((state.project && state.project.areas) || []).forEach(function (area) {
    audioPathsOf(area).forEach(function (p, i) {
      if (p !== path || !area.tracks || !area.tracks[i]) return;
      var split = R.pauseOnProbe(area.tracks[i], inFile);
      area.tracks[i].pauseBefore = split.pauseBefore;
      area.tracks[i].pauseInFile = split.pauseInFile;
    });
  });
}

// Probe and measurement answers arrive one by one: a list of 255 files would
// otherwise draw the whole step 255 times, and each drawing would hold up the
// next measurement. Answers that land within a tenth of a second share one
// render, so the list is redrawn at most ten times a second while they stream.
var ANSWER_RENDER_MS = 100;
var answerRenderTimer = null;

function renderAfterAnswer() {
  if (answerRenderTimer !== null) return;
  answerRenderTimer = setTimeout(function () {
    answerRenderTimer = null;
    render();
  }, ANSWER_RENDER_MS);
}

function probeOne(path) {
  state.probes[path] = { status: 'pending', info: null, error: null };
  return invoke('probe_audio', { path: path, lang: LANG }).then(
    function (info) {
      state.probes[path] = { status: 'probed', info: info, error: null };
      applyProbedPauseTo(path, info && typeof info.pauseInFile === 'number' ? info.pauseInFile : 0);
      renderAfterAnswer();
    },
    function (error) {
      state.probes[path] = { status: 'red', info: null, error: R.saidIn(error, LANG) };
      renderAfterAnswer();
    }
  );
}

function probeFlag(path, areaKind) {
  var probe = state.probes[path];
  if (!probe || probe.status === 'pending') return 'pending';
  if (probe.status === 'red') return 'red';
  return R.probeFitsArea(probe.info, areaKind);
}

function audioReady() {
  var areas = state.project && Array.isArray(state.project.areas) ? state.project.areas : [];
  if (!areas.length) return false;
  return areas.every(function (area) {
    if (hasMaster(area)) return Array.isArray(area.tracks) && area.tracks.length > 0;
    var paths = audioPathsOf(area);
    return (
      paths.length > 0 &&
      paths.every(function (p) {
        return probeFlag(p, area.kind) === 'green';
      })
    );
  });
}

function framesToTime(frames) {
  var f = typeof frames === 'number' && frames > 0 ? Math.floor(frames) : 0;
  var s = Math.floor(f / FRAMES_PER_SECOND);
  var sec = s % 60;
  return Math.floor(s / 60) + ':' + (sec < 10 ? '0' : '') + sec;
}

// The page's one measurement slot: every measurement (stereo sound, a master's
// track, a multichannel file's channels) waits for it, so the back end never
// reads two files at once for the page. Takes the slot under `key` when it is
// free and hands the answer, or null for a refusal, to `receive(key, answer)`.
function measureInSlot(key, cmd, args, receive) {
  if (state.ch.pending) return;
  state.ch.pending = key;
  invoke(cmd, args).then(
    function (answer) {
      receive(key, answer);
    },
    function () {
      receive(key, null);
    }
  );
}

// One stereo measurement in flight for the whole page.
function ensureStereoSound(area) {
  if (state.ch.pending) return;
  var next = R.stereoPathsToMeasure(audioPathsOf(area), state.probes, state.ch.sound)[0];
  if (next === undefined) return;
  measureInSlot(next, 'measure_stereo_sound', { path: next }, receiveStereoSound);
}

// The same for the tracks of a stereo Edited Master, each keyed by the
// master's path and its first frame.
function ensureMasterStereoSound(area) {
  if (state.ch.pending) return;
  var next = R.masterTracksToMeasure(area, state.ch.sound)[0];
  if (!next) return;
  measureInSlot(next.key, 'measure_stereo_sound_segment', { path: next.path, startFrame: next.startFrame, frameCount: next.frameCount },
    receiveStereoSound);
}

// The next stereo measurement is asked for as soon as the slot is free, in
// the order a render would ask (the stereo area comes first), so a long list
// is measured while the step draws.
function receiveStereoSound(key, answer) {
  state.ch.sound[key] = answer && typeof answer === 'object' ? answer : null;
  if (state.ch.pending === key) state.ch.pending = null;
  if (state.mode === 'full' || state.screen === 2) {
    ((state.project && state.project.areas) || []).forEach(function (area) {
      if (!area || area.kind !== 'stereo') return;
      if (hasMaster(area)) ensureMasterStereoSound(area);
      else ensureStereoSound(area);
    });
  }
  renderAfterAnswer();
}

function swapIcon() {
  return el('span', { class: 'swap-icon', 'aria-hidden': 'true', text: 'L\u21c4R' });
}

// `where` names the track in the data-fid of its boxes (area and file, or
// area and master track).
function fillStereoChannelsCell(cell, track, controls, where) {
  if (controls.mono) {
    cell.appendChild(el('span', { class: 'field-hint', text: t('audio.monoToBoth') }));
    return;
  }
  var choice = R.stereoChoiceOf(track);
  function write(next) {
    var sc = R.stereoChannelsFor(next);
    if (sc) track.stereoChannels = sc;
    else delete track.stereoChannels;
    scheduleValidate();
    render();
  }
  if (controls.swap) {
    var swap = el('input', { type: 'checkbox', class: 'swap-box', 'data-fid': 'audio.swap.' + where, title: t('audio.swapChannelsHint'), 'aria-label': t('audio.swapChannelsHint') });
    swap.checked = !!controls.swap.checked;
    swap.disabled = !!controls.swap.disabled;
    swap.addEventListener('change', function () {
      write({ swapped: swap.checked, bothFrom: choice.bothFrom });
    });
    cell.appendChild(el('label', { class: 'swap-label', title: t('audio.swapChannelsHint') }, [swap, swapIcon()]));
  }
  if (controls.copy) {
    var side = controls.copy.channel;
    cell.appendChild(el('div', { class: 'warn', text: t('audio.oneChannelSounds', { channel: t(side === 'right' ? 'audio.channelRight' : 'audio.channelLeft') }) }));
    var copy = el('input', { type: 'checkbox', class: 'copy-box', 'data-fid': 'audio.copy.' + where });
    copy.checked = !!controls.copy.checked;
    copy.addEventListener('change', function () {
      write({ swapped: copy.checked ? false : choice.swapped, bothFrom: copy.checked ? side : null });
    });
    cell.appendChild(el('label', { class: 'copy-label' }, [copy, ' ', t('audio.copyToBoth')]));
  }
}

function buildTrackTable(area, ai) {
  var stereo = area.kind === 'stereo';
  var paths = audioPathsOf(area);
  var heads = ['audio.colNum', 'audio.colFile', 'audio.colFormat', 'audio.colCh', 'audio.colDuration', 'audio.colStatus'];
  if (stereo) heads.push('audio.colChannels');
  var head = el('tr', {}, heads.map(function (k) {
    return el('th', { text: t(k) });
  }).concat([el('th', {})]));
  var rows = paths.map(function (p, i) {
    var probe = state.probes[p];
    var flag = probeFlag(p, area.kind);
    var info = probe && probe.status === 'probed' ? probe.info : null;
    var status;
    if (flag === 'pending') status = el('span', { class: 'flag flag-pending', text: t('audio.probing') });
    else {
      status = el('span', { class: 'flag flag-' + (flag === 'green' ? 'green' : 'red') }, [
        el('span', { class: 'flag-dot' }),
        ' ',
        t(R.audioFlagKey(flag, info, area.kind, state.project.areas)),
      ]);
    }
    var cells = [
      el('td', { text: String(R.displayTrackNumber(area, i)) }),
      el('td', { class: 'file-name', text: fileName(p), title: p }),
      el('td', { text: info ? String(info.container) : '-' }),
      el('td', { text: info ? String(info.channels) : '-' }),
      el('td', { text: info ? framesToTime(info.durationFrames) : '-' }),
      el('td', {}, [status]),
    ];
    if (stereo) {
      var cell = el('td', { class: 'channels-cell' });
      var track = area.tracks && area.tracks[i];
      if (info && track) fillStereoChannelsCell(cell, track, R.stereoControlsFor(info, track, state.ch.sound[p]), ai + '.' + p);
      cells.push(cell);
    }
    cells.push(
      el('td', { class: 'row-actions' }, [
        el('button', { class: 'btn btn-sm', type: 'button', text: t('common.up'), 'data-act': 'up', 'data-fid': 'audio.up.' + ai + '.' + p, disabled: i === 0, onclick: function () { movePathIn(area, i, -1); } }),
        el('button', { class: 'btn btn-sm', type: 'button', text: t('common.down'), 'data-act': 'down', 'data-fid': 'audio.down.' + ai + '.' + p, disabled: i === paths.length - 1, onclick: function () { movePathIn(area, i, 1); } }),
        el('button', { class: 'btn btn-sm', type: 'button', text: t('common.remove'), 'data-act': 'remove', 'data-fid': 'audio.remove.' + ai + '.' + p, onclick: function () { removePathFrom(area, i); } }),
      ])
    );
    return el('tr', { class: flag === 'pending' ? 'row-pending' : flag === 'green' ? 'state-green' : 'state-red', 'data-path': p }, cells);
  });
  return el('div', { class: 'list-scroll' }, [el('table', { class: 'track-table', 'data-area': String(ai) }, [el('thead', {}, [head]), el('tbody', {}, rows)])]);
}

function buildMasterStereoChannelsCell(area, ai, i, track, w) {
  var cell = el('td', { class: 'channels-cell' });
  if (!track || typeof track !== 'object') return cell;
  var key = R.masterTrackSoundKey(area.audio.editMaster.path, w);
  fillStereoChannelsCell(cell, track, R.masterStereoControlsFor(area, track, key === null ? undefined : state.ch.sound[key]), ai + '.#' + i);
  return cell;
}

// A stereo Edited Master is one file whose track marks are its own: no
// reorder, no remove.
function buildMasterTrackTable(area, ai) {
  var master = area.audio.editMaster;
  var windows = Array.isArray(master.tracks) ? master.tracks : [];
  var head = el('tr', {}, ['audio.colNum', 'audio.colDuration', 'audio.colChannels'].map(function (k) {
    return el('th', { text: t(k) });
  }));
  var rows = (Array.isArray(area.tracks) ? area.tracks : []).map(function (track, i) {
    var w = windows[i];
    var timed = w && typeof w.frameCount === 'number';
    return el('tr', { 'data-track': String(i) }, [
      el('td', { text: String(R.displayTrackNumber(area, i)) }),
      el('td', { text: timed ? framesToTime(w.frameCount) : '-' }),
      buildMasterStereoChannelsCell(area, ai, i, track, w),
    ]);
  });
  return el('div', { class: 'list-scroll' }, [el('table', { class: 'track-table master-track-table', 'data-area': String(ai) }, [el('thead', {}, [head]), el('tbody', {}, rows)])]);
}

function buildFacts(area) {
  var count = Array.isArray(area.tracks) && area.tracks.length ? area.tracks.length : audioPathsOf(area).length;
  return el('div', { class: 'facts' }, [
    t('audio.factTracks') + ' ' + count + '   ',
    t('audio.factArea') + ' ' + t(area.kind === 'multichannel' ? 'audio.factMch' : 'audio.factStereo') + '   ',
    t('audio.factTotal') + ' ' + framesToTime(R.areaPlayFrames(area, state.probes)),
  ]);
}

function buildTailPaddingNote(area) {
  var places = [];
  var most = 0;
  audioPathsOf(area).forEach(function (p, i) {
    var probe = state.probes[p];
    var pad = probe && probe.info ? Number(probe.info.padMs) : 0;
    if (pad > 0) {
      places.push(String(i + 1));
      most = Math.max(most, pad);
    }
  });
  if (!places.length) return null;
  return el('div', { class: 'field-hint tail-padding', text: t('ch.tailPadded', { list: places.join(', '), ms: most.toFixed(1) }) });
}

function buildFirstTrackNumberRow(ai) {
  var area = areaAt(ai);
  var fid = 'firstTrackNumber.' + ai;
  var open = R.firstTrackNumberFieldOpen(state.project, ai);
  var conflict = R.firstDiscNumberingConflict(state.project, ai);
  var draft = state.firstTrackNumberDraft ? state.firstTrackNumberDraft[String(ai)] : undefined;
  var input = el('input', {
    class: 'form-input first-track-number' + (hasProblem(fid) || conflict ? ' has-problem' : ''),
    type: 'number',
    min: '1',
    max: String(R.MAX_FIRST_TRACK_NUMBER),
    'data-fid': fid,
    disabled: !open,
  });
  input.value = R.firstTrackNumberShown(open, draft, area);
  input.addEventListener('input', function () {
    var text = input.value;
    state.firstTrackNumberDraft[String(ai)] = text;
    var n = areaTrackCount(area);
    setFirstTrackNumberLiveProblem(ai, text, n);
    if (!R.firstTrackNumberFault(text, n)) area.trackOffset = Number(text.trim()) - 1;
    state.firstTrackNumberDraft = R.firstTrackNumberDraftsOfOpenFields(state.project, state.firstTrackNumberDraft);
    scheduleValidate();
    render();
  });
  var note = conflict
    ? el('div', {
        class: 'field-problem first-disc-conflict',
        text: t(area.kind === 'multichannel' ? 'audio.firstDiscConflictMch' : 'audio.firstDiscConflictStereo', { n: R.firstTrackNumberOf(area) }),
      })
    : fieldProblemNote(fid);
  return el('div', { class: 'form-row' }, [
    el('label', { class: 'form-label', text: t('audio.firstTrackNumber') }),
    input,
    el('div', { class: 'field-hint', text: t('audio.firstTrackNumberHint') }),
    note,
  ]);
}

function showAddAudioFailure(step, error, buttonKey) {
  if (R.isWindowFault(error)) {
    failureBanner(buttonKey, error);
    return;
  }
  var f = R.addAudioFailure(step, R.saidIn(error, LANG));
  setBanner(f.key ? t(f.key, { cause: f.cause }) : f.text, 'error');
}

async function addFilesViaDialog(ai) {
  var area = areaAt(ai);
  state.banner = null;
  var step = 'pickFiles';
  try {
    var paths = await invoke('pick_audio_files', { lang: LANG });
    step = 'addPaths';
    if (Array.isArray(paths) && paths.length) addPathsTo(area, paths);
  } catch (e) {
    showAddAudioFailure(step, e, 'audio.addFiles');
  }
  render();
}

async function addFolderViaDialog(ai) {
  var area = areaAt(ai);
  state.banner = null;
  var step = 'pickFolder';
  try {
    var dir = await invoke('pick_audio_folder');
    if (typeof dir !== 'string' || dir === '') return;
    step = 'scanFolder';
    var paths = await invoke('scan_audio_folder', { dir: dir, lang: LANG });
    step = 'addPaths';
    if (!Array.isArray(paths) || !paths.length) setBanner(t('audio.folderEmpty'), 'info');
    else addPathsTo(area, paths);
  } catch (e) {
    showAddAudioFailure(step, e, 'audio.addFolder');
  }
  render();
}

function buildAudioPanel(ai) {
  var area = areaAt(ai);
  var multi = area.kind === 'multichannel';
  var panel = el('section', { class: 'audio-area-panel', 'data-area': String(ai) });
  if (state.project.areas.length > 1 || multi) panel.appendChild(el('h3', { text: t(multi ? 'audio.mchArea' : 'audio.stereoArea') }));
  panel.appendChild(el('p', { class: 'section-hint', text: t(multi ? 'audio.mchAreaHint' : 'audio.stereoAreaHint') }));
  if (hasMaster(area)) {
    var done = el('div', { class: 'facts' }, [t('imp.emDone') + ' ', el('b', { text: fileName(area.audio.editMaster.path) })]);
    var parts = [buildFirstTrackNumberRow(ai), done];
    if (!multi) {
      ensureMasterStereoSound(area);
      parts.push(buildMasterTrackTable(area, ai));
    }
    parts.push(buildFacts(area));
    if (multi && typeof buildChannelEditor === 'function') parts.push(buildChannelEditor(ai));
    panel.appendChild(card(parts));
    return panel;
  }
  panel.appendChild(
    el('div', { class: 'add-buttons' }, [
      el('button', { class: 'btn', type: 'button', 'data-add': 'files', 'data-fid': 'audio.addFiles.' + ai, text: t('audio.addFiles'), onclick: function () { addFilesViaDialog(ai); } }),
      ' ',
      el('button', { class: 'btn', type: 'button', 'data-add': 'folder', 'data-fid': 'audio.addFolder.' + ai, text: t('audio.addFolder'), onclick: function () { addFolderViaDialog(ai); } }),
    ])
  );
  var body = [buildFirstTrackNumberRow(ai)];
  if (!audioPathsOf(area).length) body.push(el('p', { class: 'field-hint', text: t('audio.empty') }));
  else {
    if (!multi) ensureStereoSound(area);
    body.push(buildTrackTable(area, ai), buildFacts(area), buildTailPaddingNote(area));
    if (multi && typeof buildChannelEditor === 'function') body.push(buildChannelEditor(ai));
  }
  panel.appendChild(card(body));
  return panel;
}

var COMPRESSION_TEXT_KEYS = { max: 'meta.comp.max', high: 'meta.comp.high', fast: 'meta.comp.fast', turbo: 'meta.comp.turbo' };

function buildAudioExtras(project) {
  var stereo = (project.areas || []).filter(function (a) {
    return a && a.kind === 'stereo';
  })[0];
  if (!stereo) return null;
  var dst = el('input', { type: 'checkbox', id: 'stereo-dst', 'data-fid': 'stereo-dst' });
  dst.checked = stereo.frameFormat === 'dst';
  dst.addEventListener('change', function () {
    stereo.frameFormat = dst.checked ? 'dst' : 'plainDsd';
    scheduleValidate();
    render();
  });
  var select = el(
    'select',
    { class: 'form-input', 'data-control': 'stereo.compression', 'data-fid': 'stereo.compression', disabled: !R.compressionChoiceApplies(stereo) },
    R.COMPRESSION_LEVELS.map(function (id) {
      return el('option', { value: id, text: t(COMPRESSION_TEXT_KEYS[id] || id) });
    })
  );
  select.value = R.compressionOf(stereo);
  select.addEventListener('change', function () {
    stereo.compression = select.value;
    scheduleValidate();
  });
  return card([
    el('h3', { text: t('meta.sectionStereoDst') }),
    el('label', { class: 'check-row' }, [dst, ' ', t('meta.stereoDstToggle')]),
    el('div', { class: 'field-hint', text: t('meta.stereoDstHint') }),
    el('div', { class: 'form-row' }, [el('label', { class: 'form-label', text: t('meta.stereoCompression') }), select, el('div', { class: 'field-hint', text: t('meta.stereoCompressionHint') })]),
  ]);
}

function anyAudio() {
  return ((state.project && state.project.areas) || []).some(function (a) {
    return audioPathsOf(a).length > 0 || hasMaster(a);
  });
}

async function clearAudioTab() {
  var yes = await confirmDialog({ title: t('clear.audioTitle'), message: t('clear.audioMessage'), confirmLabel: t('common.clearAll'), danger: true });
  if (!yes) return;
  (state.project.areas || []).forEach(function (area) {
    area.audio = { tracks: [] };
    area.tracks = [];
    if (area.channels) area.channelMap = null;
  });
  syncTrackSlices();
  state.probes = {};
  state.ch = R.clearedChannelState().ch;
  setBanner(t('clear.doneAudio'), 'info');
  await refreshFieldProblems();
  render();
}

// The per-track lists keep the length of the area's track list.
function syncTrackSlices() {
  if (!state.project) return;
  R.alignTextChannelLists(state.project);
  (state.project.areas || []).forEach(function (area) {
    if (!area || hasMaster(area)) return;
    var paths = audioPathsOf(area);
    var carried = R.carryTrackDataByPath(paths, paths, area, R.emptyTrackTextFields);
    area.tracks = carried.tracks;
    area.trackText = carried.trackText;
    area.isrcGenre = carried.isrcGenre;
  });
  R.alignTextChannelLists(state.project);
}

function buildTabHeader(key, canClear, onClear) {
  return el('div', { class: 'tab-header' }, [
    el('h2', { class: 'step-heading', text: t(key) }),
    canClear ? el('button', { class: 'btn btn-danger btn-sm', type: 'button', id: 'clear-all', 'data-fid': 'clear-all', text: t('common.clearAll'), onclick: onClear }) : null,
  ]);
}

function renderAudio(root) {
  root.appendChild(buildTabHeader('audio.heading', anyAudio(), clearAudioTab));
  (state.project.areas || []).forEach(function (_, ai) {
    root.appendChild(buildAudioPanel(ai));
  });
  var extras = buildAudioExtras(state.project);
  if (extras) root.appendChild(extras);
  if (typeof buildTagImportSection === 'function') root.appendChild(buildTagImportSection());
  if (typeof buildEditMasterSection === 'function') root.appendChild(buildEditMasterSection());
}

// ---------------------------------------------------------------------------
// Language tabs (Metadata and Tracks show one disc language at a time)

function shownChannel() {
  var n = state.project && Array.isArray(state.project.textChannels) ? state.project.textChannels.length : 1;
  var c = Number.isInteger(state.selChannel) ? state.selChannel : 0;
  return c >= 0 && c < n ? c : 0;
}

// ---------------------------------------------------------------------------
// Tracks step

var TRACK_TEXT_ROWS = [
  ['performer', 'tracks.fPerformer'],
  ['songwriter', 'tracks.fSongwriter'],
  ['composer', 'tracks.fComposer'],
  ['arranger', 'tracks.fArranger'],
  ['message', 'tracks.fMessage'],
  ['extraMessage', 'tracks.fExtraMessage'],
];

function trackFid(ai, i, field) {
  return 'trackText.' + shownChannel() + '.' + ai + '.' + i + '.' + field;
}

function trackTextEntry(ai, i) {
  var area = areaAt(ai);
  var locale = area && Array.isArray(area.trackText) ? area.trackText[shownChannel()] : null;
  var entry = locale && Array.isArray(locale.tracks) ? locale.tracks[i] : null;
  return entry && typeof entry === 'object' ? entry : null;
}

function framesToSecFrames(frames) {
  var f = typeof frames === 'number' && frames > 0 ? Math.floor(frames) : 0;
  var rest = f % FRAMES_PER_SECOND;
  return Math.floor(f / FRAMES_PER_SECOND) + ':' + (rest < 10 ? '0' : '') + rest;
}

// Runs when the person leaves the field. A field check's re-render may have
// replaced the element while it was being typed in, and the replacement never
// sends a change event, so leaving the field is what commits it.
function onLeave(input, fn) {
  input.addEventListener('blur', function () {
    if (reRendering || !input.isConnected) return;
    fn();
  });
}

// Shows a field's problem at the field alone, without a redraw: its red frame
// and its note right after it in the same box.
function paintFieldProblem(input, fid) {
  input.classList.toggle('has-problem', hasProblem(fid));
  var box = input.parentNode;
  if (!box) return;
  var old = null;
  for (var n = input.nextSibling; n; n = n.nextSibling) {
    if (n.classList && n.classList.contains('field-problem')) old = n;
  }
  var note = fieldProblemNote(fid);
  if (old) box.removeChild(old);
  if (note) box.insertBefore(note, input.nextSibling);
}

function buildPauseBox(ai, i) {
  var area = areaAt(ai);
  var fid = 'pause.' + ai + '.' + i;
  var key = ai + '.' + i;
  var raw = state.rawPause[key];
  var input = el('input', {
    class: 'form-input pause-box' + (hasProblem(fid) ? ' has-problem' : ''),
    type: 'text',
    'data-fid': fid,
    title: t('tracks.pauseHint'),
    placeholder: '0:00',
  });
  input.value = typeof raw === 'string' ? raw : framesToSecFrames(R.wholePause(area.tracks[i]));
  input.addEventListener('input', function () {
    var text = input.value;
    setPauseLiveProblem(ai, i, text);
    paintFieldProblem(input, fid);
    var whole = R.parsePauseFrames(text);
    var track = area.tracks[i];
    if (whole === null) {
      state.rawPause[key] = text;
    } else {
      var path = audioPathsOf(area)[i];
      var probe = path ? state.probes[path] : null;
      var split = R.splitPause(whole, R.pauseCapacity(track, probe && probe.info));
      track.pauseBefore = split.pauseBefore;
      track.pauseInFile = split.pauseInFile;
      delete state.rawPause[key];
    }
    state.reviewChecked = false;
  });
  onLeave(input, function () {
    if (R.parsePauseFrames(input.value) !== null) {
      input.value = framesToSecFrames(R.wholePause(area.tracks[i]));
      delete state.rawPause[key];
    }
    paintFieldProblem(input, fid);
  });
  return input;
}

function trackDifferenceText(ai, i) {
  var area = areaAt(ai);
  if (area.kind !== 'stereo') return null;
  var paths = audioPathsOf(area);
  var sigs = paths.map(function (p, j) {
    var probe = state.probes[p];
    return R.stereoTrackSignature(probe && probe.info, area.tracks[j]);
  });
  var differ = R.tracksThatDiffer(sigs);
  if (!differ[i]) return null;
  var keys = { mono: 'audio.monoToBoth', swapped: 'tracks.noteSwapped', 'both-left': 'tracks.noteBothLeft', 'both-right': 'tracks.noteBothRight' };
  return keys[sigs[i]] ? t(keys[sigs[i]]) : null;
}

function marksOf(track) {
  return track && Array.isArray(track.indexes) ? track.indexes : [];
}

function buildTrackRow(ai, i) {
  var area = areaAt(ai);
  var entry = trackTextEntry(ai, i);
  var fid = trackFid(ai, i, 'title');
  var title = el('input', { class: 'form-input track-title' + (hasProblem(fid) ? ' has-problem' : ''), type: 'text', 'data-fid': fid });
  title.value = entry && typeof entry.title === 'string' ? entry.title : '';
  title.addEventListener('input', function () {
    var e = trackTextEntry(ai, i);
    if (e) e.title = title.value;
    scheduleValidate();
  });
  var diff = trackDifferenceText(ai, i);
  var count = marksOf(area.tracks[i]).filter(function (m) {
    return m !== null && m !== undefined;
  }).length;
  var open = !!state.expandedTracks[ai + '.' + i];
  return el('tr', { 'data-mark-row': ai + '.' + i }, [
    el('td', { text: String(i + 1) }),
    el('td', {}, [title, diff ? el('div', { class: 'field-hint track-diff', text: diff }) : null, fieldProblemNote(fid)]),
    el('td', {}, [buildPauseBox(ai, i), fieldProblemNote('pause.' + ai + '.' + i)]),
    el('td', { class: 'marks-cell' }, [count ? el('span', { class: 'marks-badge', text: t('tracks.marksCount') + ' ' + count }) : null]),
    el('td', {}, [
      el('button', {
        class: 'btn btn-sm',
        type: 'button',
        'data-control': 'tracks.more.' + ai + '.' + i,
        'data-fid': 'tracks.more.' + ai + '.' + i,
        text: t(open ? 'tracks.less' : 'tracks.more'),
        onclick: function () {
          if (open) delete state.expandedTracks[ai + '.' + i];
          else state.expandedTracks[ai + '.' + i] = true;
          render();
        },
      }),
    ]),
  ]);
}

// "↓": one value for every track of the area; `fid` is the field's.
function fillDownButton(fid, fill) {
  return el('button', {
    class: 'btn btn-sm btn-fill',
    type: 'button',
    'data-fid': 'fillDown.' + fid,
    text: '\u2193',
    title: t('tracks.fillDown'),
    'aria-label': t('tracks.fillDown'),
    onclick: function () {
      fill();
      scheduleValidate();
      render();
    },
  });
}

function trackTextFields(ai, i, rows, phonetic) {
  var entry = trackTextEntry(ai, i);
  return el(
    'div',
    { class: 'detail-grid' },
    rows.map(function (r) {
      var field = phonetic ? r[0] + 'Phonetic' : r[0];
      var fid = trackFid(ai, i, field);
      var row = textField(fid, r[1], entry[field], function (v) {
        var e = trackTextEntry(ai, i);
        if (e) e[field] = v;
      });
      row.insertBefore(
        fillDownButton(fid, function () {
          var e = trackTextEntry(ai, i);
          R.fillTrackTextDown(areaAt(ai), shownChannel(), field, e ? e[field] : '');
        }),
        row.querySelector('.field-hint, .field-problem')
      );
      return row;
    })
  );
}

function isrcGenreEntry(area, i) {
  if (!Array.isArray(area.isrcGenre)) area.isrcGenre = [];
  while (area.isrcGenre.length <= i) area.isrcGenre.push({ isrc: '', genre: null });
  if (!area.isrcGenre[i] || typeof area.isrcGenre[i] !== 'object') area.isrcGenre[i] = { isrc: '', genre: null };
  return area.isrcGenre[i];
}

function buildIsrcField(ai, i) {
  var area = areaAt(ai);
  var fid = 'isrc.' + ai + '.' + i;
  var input = el('input', { class: 'form-input isrc-box' + (hasProblem(fid) ? ' has-problem' : ''), type: 'text', 'data-fid': fid, maxlength: '40', placeholder: 'DEA122400123' });
  input.value = isrcGenreEntry(area, i).isrc || '';
  input.addEventListener('input', function () {
    isrcGenreEntry(area, i).isrc = input.value;
    setIsrcLiveProblem(ai, i, input.value, false);
    render();
    scheduleValidate();
  });
  onLeave(input, function () {
    var code = IsrcLogic.normalizeIsrc(input.value);
    isrcGenreEntry(area, i).isrc = code;
    setIsrcLiveProblem(ai, i, code, true);
    if (code !== input.value) render();
    scheduleValidate();
  });
  return el('div', { class: 'form-row' }, [
    el('label', { class: 'form-label', text: t('tracks.fIsrc') }),
    input,
    el('div', { class: 'field-hint', text: t('tracks.isrcHint') }),
    fieldProblemNote(fid),
  ]);
}

function genreOptions() {
  var out = [el('option', { value: '', text: t('meta.genreNone') })];
  for (var n = 2; n <= 29; n++) out.push(el('option', { value: String(n), text: t('genre.' + n) }));
  return out;
}

function buildTrackGenreField(ai, i) {
  var area = areaAt(ai);
  var fid = 'trackGenre.' + ai + '.' + i;
  var select = el('select', { class: 'form-input' + (hasProblem(fid) ? ' has-problem' : ''), 'data-fid': fid }, genreOptions());
  var g = isrcGenreEntry(area, i).genre;
  select.value = g && g.table === 1 && g.index >= 2 && g.index <= 29 ? String(g.index) : '';
  select.addEventListener('change', function () {
    isrcGenreEntry(area, i).genre = select.value === '' ? null : { table: 1, index: Number(select.value) };
    scheduleValidate();
  });
  var down = fillDownButton(fid, function () {
    var genre = isrcGenreEntry(area, i).genre;
    for (var j = 0; j < area.tracks.length; j++) isrcGenreEntry(area, j).genre = genre ? { table: genre.table, index: genre.index } : null;
  });
  return el('div', { class: 'form-row' }, [
    el('label', { class: 'form-label', text: t('tracks.fGenre') }),
    select,
    down,
    el('div', { class: 'field-hint', text: t('tracks.genreHint') }),
    fieldProblemNote(fid),
  ]);
}

function buildTrackWebLinkField(ai, i) {
  var track = areaAt(ai).tracks[i];
  var fid = 'trackWebLink.' + ai + '.' + i;
  return textField(
    fid,
    'tracks.fWebLink',
    track.webLink,
    function (v) {
      track.webLink = v === '' ? null : v;
      setWebLinkLiveProblem(fid, v);
      render();
    },
    { maxlength: R.WEBLINK_MAX_INPUT_CHARS, placeholder: 'https://www.example.com/', hintKey: 'tracks.webLinkHint' }
  );
}

var MARK_ERROR_KEYS = {
  shape: 'tracks.marks_shape',
  seconds: 'tracks.marks_seconds',
  frames: 'tracks.marks_frames',
  atStart: 'tracks.marks_atStart',
  tooMany: 'tracks.marks_tooMany',
  order: 'tracks.marks_order',
};

function markFid(ai, i, k) {
  return 'indexMark.' + ai + '.' + i + '.' + k;
}

function markText(ai, i, k) {
  var raw = state.rawMarks[markFid(ai, i, k)];
  if (typeof raw === 'string') return raw;
  var m = marksOf(areaAt(ai).tracks[i])[k];
  return m ? R.formatIndexMarks([m]) : '';
}

function decimalText(n) {
  var s = String(n);
  return LANG === 'ru' ? s.replace('.', ',') : s;
}

// The echo of every line and the order of the whole track, painted over the
// box without touching the text being typed.
function paintMarksBox(box, ai, i) {
  var typed = [];
  var lines = box.querySelectorAll('.mk-line');
  lines.forEach(function (line, k) {
    var text = markText(ai, i, k);
    var input = line.querySelector('.mk-time');
    var echo = line.querySelector('.mk-echo');
    var parsed = R.parseIndexMarks(text);
    input.classList.remove('has-problem');
    echo.className = 'mk-echo';
    if (text.trim() === '') {
      echo.textContent = t('tracks.markNoTime');
      echo.classList.add('warn');
      typed.push(null);
    } else if (parsed.error || parsed.marks.length !== 1) {
      echo.textContent = t(MARK_ERROR_KEYS[parsed.error] || 'tracks.marks_shape', { max: R.MAX_INDEX_MARKS_PER_TRACK });
      echo.classList.add('mk-bad');
      input.classList.add('has-problem');
      typed.push(null);
    } else {
      var e = R.indexMarkEcho(parsed.marks[0]);
      echo.textContent = t('tracks.markEchoOne', { min: e.minutes, sec: decimalText(e.seconds) });
      typed.push(parsed.marks[0]);
    }
  });
  var bad = R.firstIndexOutOfOrder(typed);
  if (bad >= 0 && lines[bad]) {
    lines[bad].querySelector('.mk-time').classList.add('has-problem');
    var echo = lines[bad].querySelector('.mk-echo');
    echo.textContent = t('tracks.marks_order');
    echo.className = 'mk-echo mk-bad';
  }
}

function refreshMarksBadge(ai, i) {
  var row = document.querySelector('tr[data-mark-row="' + cssEscape(ai + '.' + i) + '"] .marks-cell');
  if (!row) return;
  var n = marksOf(areaAt(ai).tracks[i]).filter(function (m) {
    return m !== null && m !== undefined;
  }).length;
  row.textContent = '';
  if (n) row.appendChild(el('span', { class: 'marks-badge', text: t('tracks.marksCount') + ' ' + n }));
}

function forgetTypedMarks(ai, i) {
  var head = 'indexMark.' + ai + '.' + i + '.';
  Object.keys(state.rawMarks).forEach(function (k) {
    if (k.indexOf(head) === 0) delete state.rawMarks[k];
  });
}

// Redraws the box alone; a control of it that had the focus gets it back.
function fillIndexMarksBox(box, ai, i) {
  var track = areaAt(ai).tracks[i];
  if (!Array.isArray(track.indexes)) track.indexes = [];
  var focused = box.contains(document.activeElement) ? captureFocus() : null;
  box.textContent = '';
  box.appendChild(el('div', { class: 'form-label', text: t('tracks.fMarks') }));
  track.indexes.forEach(function (_, k) {
    var fid = markFid(ai, i, k);
    var input = el('input', { class: 'form-input mk-time', type: 'text', 'data-fid': fid, placeholder: '2:15' });
    input.value = markText(ai, i, k);
    input.addEventListener('input', function () {
      state.rawMarks[fid] = input.value;
      paintMarksBox(box, ai, i);
    });
    onLeave(input, function () {
      var parsed = R.parseIndexMarks(input.value);
      if (input.value.trim() !== '' && !parsed.error && parsed.marks.length === 1) {
        track.indexes[k] = parsed.marks[0];
        delete state.rawMarks[fid];
      } else {
        state.rawMarks[fid] = input.value;
      }
      paintMarksBox(box, ai, i);
      refreshMarksBadge(ai, i);
      scheduleValidate();
    });
    box.appendChild(
      el('div', { class: 'mk-line' }, [
        el('span', { class: 'mk-label', text: t('tracks.markLabel', { n: k + 2 }) }),
        input,
        el('span', { class: 'mk-echo' }),
        el('button', {
          class: 'btn btn-sm',
          type: 'button',
          'data-fid': 'markRemove.' + fid,
          text: '\u00d7',
          title: t('tracks.markRemove'),
          'aria-label': t('tracks.markRemove'),
          onclick: function () {
            track.indexes.splice(k, 1);
            forgetTypedMarks(ai, i);
            fillIndexMarksBox(box, ai, i);
            refreshMarksBadge(ai, i);
            scheduleValidate();
          },
        }),
      ])
    );
  });
  box.appendChild(
    el('button', {
      class: 'btn btn-sm mk-add',
      type: 'button',
      'data-fid': 'markAdd.' + ai + '.' + i,
      text: t('tracks.markAdd'),
      onclick: function () {
        track.indexes.push(null);
        fillIndexMarksBox(box, ai, i);
        refreshMarksBadge(ai, i);
        scheduleValidate();
      },
    })
  );
  box.appendChild(el('div', { class: 'field-hint', text: t('tracks.marksHint') }));
  paintMarksBox(box, ai, i);
  restoreFocus(focused);
}

function buildIndexMarksField(ai, i) {
  var box = el('div', { class: 'mk-box', 'data-area': String(ai), 'data-track': String(i) });
  fillIndexMarksBox(box, ai, i);
  return box;
}

function buildTrackDetailRow(ai, i) {
  var entry = trackTextEntry(ai, i);
  var cell = el('td', { colspan: '5', class: 'detail-cell' });
  if (!entry) {
    cell.textContent = '-';
    return el('tr', { class: 'detail-row' }, [cell]);
  }
  var rows = TRACK_TEXT_ROWS.slice();
  if (isV13()) rows.push(['copyright', 'tracks.fCopyright']);
  cell.appendChild(trackTextFields(ai, i, rows, false));
  cell.appendChild(buildIsrcField(ai, i));
  cell.appendChild(buildTrackGenreField(ai, i));
  cell.appendChild(buildIndexMarksField(ai, i));
  if (isV13()) cell.appendChild(buildTrackWebLinkField(ai, i));
  var phonKey = 'trkphon.' + ai + '.' + i;
  var phonOpen = !!state.expandedTracks[phonKey];
  cell.appendChild(
    el('button', {
      class: 'btn btn-sm linklike',
      type: 'button',
      'data-fid': phonKey,
      text: t('tracks.trackPhonetic'),
      'aria-expanded': phonOpen ? 'true' : 'false',
      onclick: function () {
        if (phonOpen) delete state.expandedTracks[phonKey];
        else state.expandedTracks[phonKey] = true;
        render();
      },
    })
  );
  if (phonOpen) cell.appendChild(trackTextFields(ai, i, [['title', 'tracks.colTitle']].concat(rows), true));
  return el('tr', { class: 'detail-row' }, [cell]);
}

function buildAreaTrackSection(ai) {
  var area = areaAt(ai);
  var n = area && Array.isArray(area.tracks) ? area.tracks.length : 0;
  if (!n) return card([el('p', { class: 'field-hint', text: t('tracks.noTracks') })]);
  var body = el('tbody', {});
  for (var i = 0; i < n; i++) {
    body.appendChild(buildTrackRow(ai, i));
    if (state.expandedTracks[ai + '.' + i]) body.appendChild(buildTrackDetailRow(ai, i));
  }
  var head = el('tr', {}, [el('th', { text: t('tracks.colNum') }), el('th', { text: t('tracks.colTitle') }), el('th', { text: t('tracks.colPause') }), el('th', {}), el('th', {})]);
  return card([
    el('div', { class: 'list-scroll' }, [el('table', { class: 'track-table tracks-edit', 'data-area': String(ai) }, [el('thead', {}, [head]), body])]),
    el('div', { class: 'field-hint', text: t('tracks.pauseHint') }),
  ]);
}

function fillFromOtherArea() {
  var n = R.fillEmptyFromOtherArea(state.project, R.tracksAreaTab(state.project.areas, state.tracksAreaTab));
  setBanner(t('tracks.filledFromOther', { n: n }), 'info');
  scheduleValidate();
  render();
}

function renderTracksBody(root) {
  var areas = (state.project && state.project.areas) || [];
  if (!areas.length) return;
  if (areas.length === 1) {
    root.appendChild(buildAreaTrackSection(0));
    return;
  }
  var shown = R.tracksAreaTab(areas, state.tracksAreaTab);
  root.appendChild(
    el(
      'div',
      { class: 'lang-tabs-list area-tabs-list' },
      areas.map(function (a, ai) {
        var bad = R.areaHasTrackProblem(state.fieldProblems, ai);
        return el(
          'button',
          {
            class: 'lang-tab' + (ai === shown ? ' active' : '') + (bad ? ' warn' : ''),
            type: 'button',
            'data-control': 'tracks.areaTab.' + ai,
            'data-fid': 'tracks.areaTab.' + ai,
            title: bad ? t('tracks.tabHasProblem') : null,
            onclick: function () {
              state.tracksAreaTab = ai;
              render();
            },
          },
          [t(a.kind === 'multichannel' ? 'tracks.tabMch' : 'tracks.tabStereo'), bad ? ' ' : null, bad ? el('span', { class: 'tab-mark', text: '!' }) : null]
        );
      })
    )
  );
  var other = areas[shown === 0 ? 1 : 0];
  if (other && other.tracks && other.tracks.length && areas[shown].tracks && areas[shown].tracks.length) {
    root.appendChild(el('button', { class: 'btn', type: 'button', id: 'fill-from-other', 'data-fid': 'fill-from-other', text: t('tracks.fillFromOther'), onclick: fillFromOtherArea }));
  }
  root.appendChild(buildAreaTrackSection(shown));
}

async function clearTracksTab() {
  var yes = await confirmDialog({ title: t('clear.fieldsTitle'), message: t('clear.fieldsMessage'), confirmLabel: t('common.clearAll'), danger: true });
  if (!yes) return;
  (state.project.areas || []).forEach(function (area) {
    area.trackText = R.clearedTrackText(area.trackText, R.emptyTrackTextFields);
    (area.isrcGenre || []).forEach(function (g, i) {
      area.isrcGenre[i] = { isrc: '', genre: null };
    });
    (area.tracks || []).forEach(function (tr) {
      if (tr) tr.webLink = null;
    });
  });
  setBanner(t('clear.doneTracks'), 'info');
  await refreshFieldProblems();
  render();
}

function renderTracks(root) {
  var some = ((state.project && state.project.areas) || []).some(function (a) {
    return a.tracks && a.tracks.length;
  });
  root.appendChild(buildTabHeader('tracks.heading', some, clearTracksTab));
  root.appendChild(el('p', { class: 'section-hint', text: t('tracks.hint') }));
  var tabs = buildLangTabs();
  if (tabs) root.appendChild(tabs);
  renderTracksBody(root);
}

// ---------------------------------------------------------------------------
// Metadata step

var LATIN_LANGS = ['en', 'de', 'fr', 'it', 'es', 'nl', 'sv', 'da', 'no', 'fi', 'pt', 'pl', 'cs'];
var CHARSET_LANGS = {
  Iso646: LATIN_LANGS,
  Iso8859_1: LATIN_LANGS,
  Iso8859_1Esc: LATIN_LANGS,
  RisShiftJis: ['ja'],
  GbChinese: ['zh'],
  Big5: ['zh'],
  KscKorean: ['ko'],
  Reserved: ['en'],
};
var LANG_NAMES = {
  en: 'English',
  de: 'Deutsch',
  fr: 'Fran\u00e7ais',
  it: 'Italiano',
  es: 'Espa\u00f1ol',
  nl: 'Nederlands',
  sv: 'Svenska',
  da: 'Dansk',
  no: 'Norsk',
  fi: 'Suomi',
  pt: 'Portugu\u00eas',
  pl: 'Polski',
  cs: '\u010ce\u0161tina',
  ja: '\u65e5\u672c\u8a9e',
  zh: '\u4e2d\u6587',
  ko: '\ud55c\uad6d\uc5b4',
};
var MASTER_ROWS = [
  ['albumTitle', 'meta.albumTitle', 'meta.albumTitleHint'],
  ['albumArtist', 'meta.albumArtist', 'meta.albumArtistHint'],
  ['albumPublisher', 'meta.publisher', 'meta.publisherHint'],
  ['albumCopyright', 'meta.copyright', 'meta.copyrightHint'],
];
var DISC_ROWS = [
  ['discTitle', 'meta.discTitle', 'meta.discTitleHint'],
  ['discArtist', 'meta.discArtist', 'meta.discArtistHint'],
  ['discPublisher', 'meta.discPublisher', 'meta.discPublisherHint'],
  ['discCopyright', 'meta.discCopyright', 'meta.discCopyrightHint'],
];

function langsForCharset(set) {
  return Object.prototype.hasOwnProperty.call(CHARSET_LANGS, set) ? CHARSET_LANGS[set] : ['en'];
}

function langDisplay(code) {
  return Object.prototype.hasOwnProperty.call(LANG_NAMES, code) ? LANG_NAMES[code] + ' (' + code + ')' : String(code);
}

function selectedChannel() {
  return shownChannel();
}

function optionOfSet(set) {
  return (state.langOptions || []).filter(function (o) {
    return o && o.characterSet === set;
  })[0];
}

function charsetText(option, short) {
  if (!option) return '';
  var key = (short ? 'charsetShort.' : 'charset.') + option.id;
  var text = t(key);
  return text !== key ? text : option.label || option.id;
}

function languageTabLabel(channel) {
  var code = channel && channel.languageCode ? channel.languageCode : '?';
  var option = optionOfSet(channel && channel.characterSet);
  return code + ' - ' + (option ? charsetText(option, true) : String((channel && channel.characterSet) || ''));
}

function masterFid(key) {
  return 'master.' + selectedChannel() + '.' + key;
}

function masterLocale() {
  var list = state.project && Array.isArray(state.project.masterText) ? state.project.masterText : [];
  return list[selectedChannel()] || null;
}

var TEXT_CHANNEL_FAULT_KEYS = {
  tooManyTextChannels: 'lang.fault.tooManyTextChannels',
  lastTextChannel: 'lang.fault.lastTextChannel',
  noSuchTextChannel: 'lang.fault.noSuchTextChannel',
  noProject: 'lang.fault.noProject',
};

function textFaultBanner(fault) {
  setBanner(t(TEXT_CHANNEL_FAULT_KEYS[fault] || 'lang.fault.noProject', { n: R.MAX_TEXT_CHANNELS }), 'error');
}

// The drawing of the tabs; Metadata adds the language buttons.
function buildLanguageTabs(withButtons) {
  var channels = (state.project && state.project.textChannels) || [];
  var empty = R.textChannelsWithNoText(state.project) || [];
  var row = el('div', { class: 'lang-tabs' }, [el('span', { class: 'form-label', text: t('lang.barLabel') })]);
  channels.forEach(function (ch, c) {
    var isEmpty = empty.indexOf(c) >= 0;
    row.appendChild(
      el('button', {
        class: 'lang-tab' + (c === selectedChannel() ? ' active' : '') + (isEmpty ? ' lang-tab-empty' : ''),
        type: 'button',
        'data-control': 'lang.tab.' + c,
        'data-fid': 'lang.tab.' + c,
        title: isEmpty ? t('lang.emptyWarn') : null,
        text: languageTabLabel(ch) + (isEmpty ? ' !' : ''),
        onclick: function () {
          state.selChannel = c;
          render();
        },
      })
    );
  });
  if (withButtons) {
    var canAdd = R.canAddTextChannel(channels.length);
    var canRemove = R.canRemoveTextChannel(channels.length);
    row.appendChild(el('button', { class: 'btn btn-sm', type: 'button', id: 'lang-add', 'data-fid': 'lang-add', text: t('lang.add'), disabled: !canAdd, title: canAdd ? null : t('lang.addDisabled', { n: R.MAX_TEXT_CHANNELS }), onclick: addLanguage }));
    row.appendChild(el('button', { class: 'btn btn-sm', type: 'button', id: 'lang-remove', 'data-fid': 'lang-remove', text: t('lang.remove'), disabled: !canRemove, title: canRemove ? null : t('lang.lastDisabled'), onclick: removeLanguage }));
  }
  return row;
}

function buildLangTabs() {
  var channels = (state.project && state.project.textChannels) || [];
  return channels.length > 1 ? buildLanguageTabs(false) : null;
}

function askForLanguage() {
  var options = state.langOptions || [];
  if (!options.length) return Promise.resolve(null);
  return new Promise(function (resolve) {
    var setSelect = el(
      'select',
      { class: 'form-input', id: 'lang-add-set' },
      options.map(function (o, i) {
        return el('option', { value: String(i), text: charsetText(o, false) });
      })
    );
    var codeSelect = el('select', { class: 'form-input', id: 'lang-add-code' });
    function refill() {
      codeSelect.textContent = '';
      langsForCharset(options[Number(setSelect.value)].characterSet).forEach(function (code) {
        codeSelect.appendChild(el('option', { value: code, text: langDisplay(code) }));
      });
    }
    setSelect.addEventListener('change', refill);
    refill();
    var answer = null;
    var modal = infoModal(
      t('lang.addTitle'),
      [
        el('p', { class: 'field-hint', text: t('lang.addHint') }),
        el('label', { class: 'form-label', text: t('meta.charset') }),
        setSelect,
        el('label', { class: 'form-label', text: t('meta.langCode') }),
        codeSelect,
      ],
      function (finish) {
        return [
          el('button', { class: 'btn', type: 'button', text: t('common.cancel'), onclick: finish }),
          el('button', {
            class: 'btn btn-primary',
            type: 'button',
            id: 'lang-add-confirm',
            text: t('lang.addConfirm'),
            onclick: function () {
              answer = { languageCode: codeSelect.value, characterSet: options[Number(setSelect.value)].characterSet };
              finish();
            },
          }),
        ];
      }
    );
    setSelect.focus();
    new MutationObserver(function (_, obs) {
      if (!document.body.contains(setSelect)) {
        obs.disconnect();
        resolve(answer);
      }
    }).observe(document.body, { childList: true });
    return modal;
  });
}

async function addLanguage() {
  var channel = await askForLanguage();
  if (!channel) return;
  var result = R.addTextChannel(state.project, channel);
  if (!result.ok) textFaultBanner(result.fault);
  else state.selChannel = state.project.textChannels.length - 1;
  scheduleValidate();
  render();
}

async function removeLanguage() {
  var n = state.project.textChannels.length;
  if (!R.canRemoveTextChannel(n)) return;
  var c = selectedChannel();
  var yes = await confirmDialog({
    title: t('lang.removeTitle'),
    message: t('lang.removeAsk', { lang: languageTabLabel(state.project.textChannels[c]) }),
    confirmLabel: t('lang.removeConfirm'),
    danger: true,
  });
  if (!yes) return;
  var result = R.removeTextChannel(state.project, c);
  if (!result.ok) textFaultBanner(result.fault);
  state.selChannel = Math.min(c, state.project.textChannels.length - 1);
  scheduleValidate();
  render();
}

function masterRows(rows, phonetic) {
  var locale = masterLocale();
  return rows.map(function (r) {
    var key = phonetic ? r[0] + 'Phonetic' : r[0];
    return textField(
      masterFid(key),
      r[1],
      locale[key],
      function (v) {
        var l = masterLocale();
        if (l) l[key] = v;
      },
      { hintKey: phonetic ? null : r[2], placeholder: !phonetic && r[0] === 'albumTitle' ? t('meta.albumTitlePlaceholder') : null, label: phonetic ? t(r[1]) + ' ' + t('meta.phon') : null }
    );
  });
}

// A set number is 16 bits wide: anything outside 0..65535 is stored as 0,
// like text that is no number, and the field check marks the box.
function setNumber(text) {
  var n = Math.trunc(Number(String(text).trim()));
  return Number.isFinite(n) && n >= 0 && n <= 65535 && String(text).trim() !== '' ? n : 0;
}

function buildSetField(project) {
  var conflicts = R.discNumberingConflictAreas(project) || [];
  function box(fid, labelKey, key) {
    var input = el('input', {
      class: 'form-input set-box' + (hasProblem(fid) || (key === 'sequence' && conflicts.length) ? ' has-problem' : ''),
      type: 'number',
      min: '1',
      max: '65535',
      'data-fid': fid,
    });
    var set = project.set || { size: 1, sequence: 1 };
    input.value = String(set[key]);
    input.addEventListener('input', function () {
      if (!project.set) project.set = { size: 1, sequence: 1 };
      if (key === 'sequence') {
        var before = R.discNumberingConflictAreas(project);
        project.set.sequence = setNumber(input.value);
        resetFirstTrackNumbers(R.firstTrackOffsetsKeptOnDiscChange(before, project));
      } else {
        project.set.size = setNumber(input.value);
      }
      scheduleValidate();
    });
    return el('label', { class: 'set-part' }, [el('span', { class: 'form-label', text: t(labelKey) }), input]);
  }
  return el('div', { class: 'form-row' }, [
    el('div', { class: 'form-label', text: t('meta.sectionSet') }),
    el('div', { class: 'set-row' }, [box('setSize', 'meta.setSize', 'size'), box('setSequence', 'meta.setSequence', 'sequence')]),
    el('div', { class: 'field-hint', text: t('meta.setHint') }),
    fieldProblemNote('setSize'),
    fieldProblemNote('setSequence'),
  ].concat(
    conflicts.map(function (ai) {
      var area = areaAt(ai);
      return el('div', { class: 'field-problem first-disc-conflict', text: t(area.kind === 'multichannel' ? 'audio.firstDiscConflictMch' : 'audio.firstDiscConflictStereo', { n: R.firstTrackNumberOf(area) }) });
    })
  ));
}

function resetFirstTrackNumbers(kept) {
  var p = state.project;
  state.firstTrackNumberDraft = R.firstTrackNumberDraftsAfterDiscChange(p, kept);
  var editable = R.firstTrackNumberEditable(p);
  (p.areas || []).forEach(function (area, ai) {
    var fid = 'firstTrackNumber.' + ai;
    if (kept.indexOf(ai) >= 0) {
      setProblem(fid, null);
      return;
    }
    area.trackOffset = 0;
    setProblem(fid, editable ? t('audio.firstTrackNumberEmpty') : null);
  });
}

var DATE_WIDTH = { year: 4, month: 2, day: 2 };
// What a date box holds while it cannot be read: the stored date keeps its
// old part, and a redraw shows the typed text in the red box, not that part.
// Shown only while the box's problem stands, so New and Load drop it.
var dateBoxRaw = {};

function dateBoxValue(which) {
  var node = document.querySelector('[data-fid="date.' + which + '"]');
  return node ? node.value : '';
}

function recomputeDate() {
  var parts = {};
  var unreadable = false;
  ['year', 'month', 'day'].forEach(function (w) {
    var text = dateBoxValue(w).trim();
    if (text === '') parts[w] = 0;
    else if (R.dateBoxFault(text)) unreadable = true;
    else parts[w] = Math.trunc(Number(text));
  });
  if (unreadable) return;
  state.project.date = parts.year || parts.month || parts.day ? { year: parts.year, month: parts.month, day: parts.day } : null;
}

function buildDateField() {
  var d = state.project.date || {};
  var boxes = ['year', 'month', 'day'].map(function (w) {
    var fid = 'date.' + w;
    var input = el('input', { class: 'form-input date-box' + (hasProblem(fid) ? ' has-problem' : ''), type: 'text', inputmode: 'numeric', maxlength: String(DATE_WIDTH[w]), 'data-fid': fid });
    var raw = Object.prototype.hasOwnProperty.call(dateBoxRaw, w) && hasProblem(fid) ? dateBoxRaw[w] : null;
    input.value = raw !== null ? raw : d[w] ? String(d[w]) : '';
    input.addEventListener('input', function () {
      if (R.dateBoxFault(input.value)) dateBoxRaw[w] = input.value;
      else delete dateBoxRaw[w];
      recomputeDate();
      setProblem(fid, null);
      var text = input.value.trim();
      if (R.dateBoxFault(text) || text.length >= DATE_WIDTH[w]) validateDateField(w, input.value);
      if (w !== 'day') {
        if (dateBoxValue('day').trim().length === 2) validateDateField('day', dateBoxValue('day'));
        else setProblem('date.day', null);
      } else if (!(state.project.date && state.project.date.month)) {
        setProblem('date.month', null);
      }
      if (w !== 'year' && dateBoxValue('year').trim() === '' && dateBoxValue('month').trim() === '' && dateBoxValue('day').trim() === '') {
        setProblem('date.year', null);
      }
      render();
      scheduleValidate();
    });
    input.addEventListener('blur', function (e) {
      if (reRendering) return;
      recomputeDate();
      validateDateField(w, input.value);
      var to = e.relatedTarget;
      if (!(to && to.classList && to.classList.contains('date-box'))) flagDateAsymmetry();
      scheduleValidate();
    });
    return el('label', { class: 'set-part' }, [el('span', { class: 'form-label', text: t('meta.' + w) }), input]);
  });
  return el('div', { class: 'form-row' }, [
    el('div', { class: 'form-label', text: t('meta.date') }),
    el('div', { class: 'set-row' }, boxes),
    el('div', { class: 'field-hint', text: t('meta.dateHint') }),
    fieldProblemNote('date.year'),
    fieldProblemNote('date.month'),
    fieldProblemNote('date.day'),
  ]);
}

function buildGenreField(fid, labelKey, hintKey, listKey) {
  var p = state.project;
  var rows = R.genreSlotsOnScreen(p[listKey], state.genreBlankRows[fid]);
  function write(next) {
    state.genreBlankRows[fid] = R.genreBlankRowsToKeep(next);
    var genres = R.genresForProject(next);
    if (listKey === 'albumGenres') R.applyAlbumGenres(p, genres);
    else p[listKey] = genres;
    scheduleValidate();
    render();
  }
  var lines = rows.map(function (g, k) {
    // The first list carries the field's id, where its problems are routed.
    var select = el('select', { class: 'form-input genre-select' + (k === 0 && hasProblem(fid) ? ' has-problem' : ''), 'data-fid': k === 0 ? fid : fid + '.' + k }, genreOptions());
    select.value = g && g.table === 1 && g.index >= 2 && g.index <= 29 ? String(g.index) : '';
    select.addEventListener('change', function () {
      var next = rows.slice();
      next[k] = select.value === '' ? { table: 0, index: 0 } : { table: 1, index: Number(select.value) };
      write(next);
    });
    return el('div', { class: 'genre-line' }, [
      select,
      R.canRemoveGenre(rows.length)
        ? el('button', {
            class: 'btn btn-sm',
            type: 'button',
            'data-fid': 'genreRemove.' + fid + '.' + k,
            text: '\u00d7',
            title: t('meta.removeGenre'),
            'aria-label': t('meta.removeGenre'),
            onclick: function () {
              var next = rows.slice();
              next.splice(k, 1);
              write(next);
            },
          })
        : null,
    ]);
  });
  return el('div', { class: 'form-row', 'data-genres': fid }, [el('label', { class: 'form-label', text: t(labelKey) })].concat(lines, [
    R.canAddGenre(rows.length)
      ? el('button', {
          class: 'btn btn-sm genre-add',
          type: 'button',
          'data-fid': 'genreAdd.' + fid,
          text: t('meta.addGenre'),
          onclick: function () {
            write(rows.concat([{ table: 0, index: 0 }]));
          },
        })
      : null,
    el('div', { class: 'field-hint', text: t(hintKey) }),
    fieldProblemNote(fid),
  ]));
}

function buildLanguageField() {
  var c = selectedChannel();
  var channel = state.project.textChannels[c];
  var options = state.langOptions || [];
  var setSelect = el(
    'select',
    { class: 'form-input', id: 'charset-select' },
    options.map(function (o) {
      return el('option', { value: o.characterSet, text: charsetText(o, false) });
    })
  );
  setSelect.value = channel.characterSet;
  setSelect.addEventListener('change', function () {
    var codes = langsForCharset(setSelect.value);
    channel.characterSet = setSelect.value;
    var here = codes.some(function (code) {
      return code.toLowerCase() === String(channel.languageCode || '').toLowerCase();
    });
    if (!here) channel.languageCode = codes[0];
    scheduleValidate();
    render();
  });
  var fid = 'language.' + c;
  var choices = R.languageChoices(channel.languageCode, langsForCharset(channel.characterSet));
  var codeSelect = el(
    'select',
    { class: 'form-input' + (hasProblem(fid) ? ' has-problem' : ''), 'data-fid': fid },
    choices.codes.map(function (code) {
      return el('option', { value: code, text: langDisplay(code) });
    })
  );
  codeSelect.value = choices.selected;
  codeSelect.addEventListener('change', function () {
    channel.languageCode = codeSelect.value;
    scheduleValidate();
    render();
  });
  return el('div', { class: 'form-row' }, [
    el('label', { class: 'form-label', text: t('meta.charset') }),
    setSelect,
    el('label', { class: 'form-label', text: t('meta.language') }),
    codeSelect,
    el('div', { class: 'field-hint', text: t('meta.languageHint') }),
    fieldProblemNote(fid),
  ]);
}

function buildCatalogFields() {
  var p = state.project;
  return [
    textField(
      'albumCatalog',
      'meta.catalog',
      p.albumCatalog,
      function (v) {
        var both = R.catalogsAfterAlbumEdit(p.albumCatalog, p.discCatalog, v);
        var discChanged = both.disc !== p.discCatalog;
        p.albumCatalog = both.album;
        p.discCatalog = both.disc;
        if (discChanged) {
          var disc = document.querySelector('[data-fid="discCatalog"]');
          if (disc) disc.value = both.disc === null ? '' : both.disc;
        }
      },
      { maxlength: 16, hintKey: 'meta.catalogHint' }
    ),
    textField(
      'discCatalog',
      'meta.discCatalog',
      p.discCatalog,
      function (v) {
        p.discCatalog = v === '' ? null : v;
      },
      { maxlength: 16, hintKey: 'meta.discCatalogHint' }
    ),
  ];
}

function buildAreaTextField(ai, key, labelKey, hintKey) {
  var area = areaAt(ai);
  var c = selectedChannel();
  return textField('areaText.' + c + '.' + ai + '.' + key, labelKey, area.areaText[c][key], function (v) {
    area.areaText[c][key] = v;
  }, { hintKey: hintKey });
}

function buildAdvanced() {
  var p = state.project;
  var out = [
    el('button', {
      class: 'btn btn-toggle' + (state.advancedOpen ? ' open' : ''),
      type: 'button',
      id: 'advanced-toggle',
      'data-fid': 'advanced-toggle',
      'aria-expanded': state.advancedOpen ? 'true' : 'false',
      text: t('meta.advanced'),
      onclick: function () {
        state.advancedOpen = !state.advancedOpen;
        render();
      },
    }),
  ];
  if (!state.advancedOpen) return out;
  var n = Math.max(1, p.textChannels.length);
  (p.areas || []).forEach(function (area) {
    if (!Array.isArray(area.areaText)) area.areaText = [];
    while (area.areaText.length < n) area.areaText.push({ description: '', copyright: '', descriptionPhonetic: '', copyrightPhonetic: '' });
  });
  out.push(card([el('h3', { text: t('meta.sectionDisc') }), el('p', { class: 'field-hint', text: t('meta.discHint') })].concat(masterRows(DISC_ROWS, false))));
  out.push(card([el('h3', { text: t('meta.sectionPhonetic') }), el('p', { class: 'field-hint', text: t('meta.phoneticHint') })].concat(masterRows(MASTER_ROWS.concat(DISC_ROWS), true))));
  if (isV13()) {
    out.push(
      card([
        el('h3', { text: t('meta.sectionLink') }),
        textField(
          'discWebLink',
          'meta.webLink',
          p.discWebLink,
          function (v) {
            p.discWebLink = v === '' ? null : v;
            setWebLinkLiveProblem('discWebLink', v);
            render();
          },
          { maxlength: R.WEBLINK_MAX_INPUT_CHARS, hintKey: 'meta.webLinkHint' }
        ),
      ])
    );
  }
  var areaCards = [el('h3', { text: t('meta.sectionAreaText') }), el('p', { class: 'field-hint', text: t('meta.areaTextHint') })];
  (p.areas || []).forEach(function (area, ai) {
    if (p.areas.length > 1) areaCards.push(el('h4', { text: t(area.kind === 'multichannel' ? 'meta.areaTextMch' : 'meta.areaTextStereo') }));
    areaCards.push(buildAreaTextField(ai, 'description', 'meta.areaDescription', 'meta.areaDescriptionHint'));
    areaCards.push(buildAreaTextField(ai, 'copyright', 'meta.areaCopyright', 'meta.areaCopyrightHint'));
  });
  out.push(card(areaCards));
  return out;
}

async function clearMetadataTab() {
  var yes = await confirmDialog({ title: t('clear.fieldsTitle'), message: t('clear.fieldsMessage'), confirmLabel: t('common.clearAll'), danger: true });
  if (!yes) return;
  var p = state.project;
  p.masterText = p.masterText.map(function () {
    return emptyMasterTextLocale();
  });
  p.albumCatalog = null;
  p.discCatalog = null;
  p.date = null;
  p.discWebLink = null;
  p.albumGenres = [];
  p.discGenres = [];
  (p.areas || []).forEach(function (area) {
    if (Array.isArray(area.areaText)) {
      area.areaText = area.areaText.map(function () {
        return { description: '', copyright: '', descriptionPhonetic: '', copyrightPhonetic: '' };
      });
    }
  });
  setBanner(t('clear.doneMetadata'), 'info');
  await refreshFieldProblems();
  render();
}

function renderMetadataBody(root) {
  if (!state.project || !masterLocale()) return;
  root.appendChild(buildLanguageTabs(true));
  root.appendChild(
    card(
      [el('h3', { text: t('meta.sectionAlbum') })].concat(masterRows(MASTER_ROWS, false), buildCatalogFields(), [
        buildSetField(state.project),
        buildDateField(),
        buildGenreField('albumGenre', 'meta.genre', 'meta.genreHint', 'albumGenres'),
        buildGenreField('discGenre', 'meta.genreDisc', 'meta.genreDiscHint', 'discGenres'),
        buildLanguageField(),
      ])
    )
  );
  buildAdvanced().forEach(function (n) {
    root.appendChild(n);
  });
}

function renderMetadata(root) {
  root.appendChild(buildTabHeader('meta.heading', true, clearMetadataTab));
  root.appendChild(el('p', { class: 'section-hint', text: t('meta.hint') }));
  renderMetadataBody(root);
}
