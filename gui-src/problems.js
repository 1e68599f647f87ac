// Where each field problem lives on the page and how to get there: the label
// and place of a problem's field address, the problems that hold the current
// step, the banner that lists them with a button per field, and the jump to a
// field on another step, in a folded block, a closed track row or another disc
// language.
'use strict';

var PROBLEM_RAIL_KEYS = { 1: 'rail.disc', 2: 'rail.audio', 3: 'rail.metadata', 4: 'rail.tracks', 5: 'rail.review' };

function problemAreaKey(area) {
  return area && area.kind === 'multichannel' ? 'problem.areaMch' : 'problem.areaStereo';
}

function problemAreas() {
  return state.project && Array.isArray(state.project.areas) ? state.project.areas : [];
}

function problemTextChannels() {
  return state.project && Array.isArray(state.project.textChannels) ? state.project.textChannels : [];
}

// "Track 3", and on a two-area disc the area before it.
function trackProblemLabel(address) {
  var n = t('problem.trackN', { n: address.track + 1 });
  var areas = problemAreas();
  return areas.length > 1 ? t(problemAreaKey(areas[address.area])) + ', ' + n : n;
}

// Where the field sits: its step, the folded block, and the disc language
// when the disc has more than one.
function problemLocationText(address) {
  var out = t(PROBLEM_RAIL_KEYS[address.screen] || 'rail.review');
  if (address.advanced) out += ' > ' + t('meta.advanced');
  var channels = problemTextChannels();
  if (channels.length > 1 && address.channel !== undefined && channels[address.channel]) {
    out += ', ' + String(channels[address.channel].languageCode || '?');
  }
  return out;
}

// The address of a problem key with its label and place, or null for a key
// the page cannot place.
function problemLocation(key) {
  var address = R.problemAddress(key);
  if (!address) return null;
  var label = address.labelKey ? t(address.labelKey) : address.rawLabel ? String(address.rawLabel) : String(key);
  if (address.phon) label += ' ' + t('meta.phon');
  var areas = problemAreas();
  if (address.track !== undefined) label = trackProblemLabel(address) + ' - ' + label;
  else if (address.area !== undefined && areas.length > 1) label += ' (' + t(problemAreaKey(areas[address.area])) + ')';
  return { address: address, label: label, where: problemLocationText(address) };
}

function activeProblemKeys() {
  var map = state.fieldProblems && typeof state.fieldProblems === 'object' ? state.fieldProblems : {};
  return Object.keys(map).filter(function (key) {
    return Array.isArray(map[key]) && map[key].length > 0;
  });
}

// The problems that hold Next: those whose field is on the step shown. A key
// the page cannot place holds nothing; the Review step's Build catches it.
function currentScreenProblemKeys() {
  return activeProblemKeys().filter(function (key) {
    var address = R.problemAddress(key);
    return !!address && (state.mode === 'full' || address.screen === state.screen);
  });
}

function hasFieldProblems() {
  return activeProblemKeys().length > 0;
}

// The page's own refusals that the back end's full check does not cover.
function windowProblemKeysNow() {
  return R.windowOnlyProblemKeys(state.fieldProblems, state.reviewProblems, state.project);
}

function problemLinkButton(key) {
  var said = problemsOf(key).join(' ');
  var loc = problemLocation(key);
  if (!loc) return el('div', { class: 'field-problem-line', 'data-problem': key }, [String(key) + ': ', keepNames(said)]);
  return el(
    'button',
    {
      class: 'field-problem-link linklike',
      type: 'button',
      'data-problem': key,
      onclick: function () {
        goToProblem(key);
      },
    },
    [loc.label + (loc.where ? ' (' + loc.where + ')' : '') + ': ', keepNames(said)]
  );
}

function buildProblemBanner() {
  var list = el(
    'ul',
    { class: 'field-problem-list' },
    currentScreenProblemKeys().map(function (key) {
      return el('li', {}, [problemLinkButton(key)]);
    })
  );
  return el('div', { class: 'error-banner field-problem-banner' }, [
    el('div', { text: t('nav.fixFieldsFirst') }),
    list,
    el('div', { class: 'field-hint', text: t('nav.problemGoHint') }),
  ]);
}

// Opens everything that hides the field, shows its language first, then
// scrolls it to the middle and focuses it.
function goToProblem(key) {
  if (building()) return;
  var address = R.problemAddress(key);
  if (address) {
    if (state.mode === 'wizard' && state.screen !== address.screen) {
      state.screen = address.screen;
      state.maxScreen = R.maxScreenAfterVisit(state.maxScreen, address.screen);
      state.banner = null;
      if (address.screen === 4 && typeof syncTrackSlices === 'function') syncTrackSlices();
    }
    var c = R.channelOfProblemKey(key);
    if (c !== null && c < problemTextChannels().length) state.selChannel = c;
    if (address.advanced) state.advancedOpen = true;
    // The Tracks step shows one area at a time.
    if (address.screen === 4 && address.area !== undefined) state.tracksAreaTab = address.area;
    if (address.trackExpand) state.expandedTracks[address.trackExpand] = true;
    if (address.phonExpand) state.expandedTracks[address.phonExpand] = true;
  }
  render();
  var fid = address ? address.fid : key;
  requestAnimationFrame(function () {
    var node = document.querySelector('[data-fid="' + cssEscape(fid) + '"]');
    if (!node) return;
    try {
      node.scrollIntoView({ block: 'center', behavior: 'smooth' });
    } catch (e) {
      // an element that cannot scroll
    }
    try {
      node.focus();
    } catch (e) {
      // an element that cannot take focus
    }
  });
}
