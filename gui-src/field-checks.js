// Characters a disc text's character set cannot hold, replaced while the
// person types: the back end says which characters of the field's text its
// channel's set cannot hold, and SubstituteLogic replaces the typographic ones
// among them by their plain forms. Only disc-text fields have a set; paths,
// names and numbers are never touched.
'use strict';

var SUBSTITUTE_DEBOUNCE_MS = 150;
// Pending substitutions, one timer per edited element.
var substituteTimers = new Map();
// True while a substitution writes a field: its own input event must not
// start another one.
var substituteInFlight = false;

function isSubstituteTarget(node) {
  if (!node || node.tagName !== 'INPUT' || typeof node.value !== 'string') return false;
  var type = node.getAttribute('type');
  return type === null || type.toLowerCase() === 'text';
}

function substituteSetFor(fid) {
  return fid ? R.substituteCharSetOf(state.project, fid) : null;
}

function scheduleSubstitute(node) {
  if (substituteInFlight || !isSubstituteTarget(node)) return;
  if (!substituteSetFor(node.getAttribute('data-fid'))) return;
  if (state.settings && state.settings.replaceUnsupportedChars === false) return;
  var pending = substituteTimers.get(node);
  if (pending !== undefined) clearTimeout(pending);
  substituteTimers.set(
    node,
    setTimeout(function () {
      substituteTimers.delete(node);
      runSubstitute(node);
    }, SUBSTITUTE_DEBOUNCE_MS)
  );
}

// The field as it is in the page now: a field check's re-render may have
// replaced the element that was edited, so the field is found by its id.
function liveFieldOf(node, fid) {
  if (node.isConnected) return node;
  return document.querySelector('[data-fid="' + cssEscape(fid) + '"]');
}

async function runSubstitute(node) {
  var value = node.value;
  var fid = node.getAttribute('data-fid');
  if (value === '') return;
  var set = substituteSetFor(fid);
  if (!set) return;
  var answer;
  try {
    answer = await invoke('unencodable_chars', { texts: [value], charSet: set });
  } catch (e) {
    // The build's own check still refuses what cannot be encoded.
    return;
  }
  var blocked = Array.isArray(answer) && Array.isArray(answer[0]) ? answer[0] : [];
  if (!blocked.length) return;
  var live = liveFieldOf(node, fid);
  if (!live || live.value !== value) return;
  var focused = document.activeElement === live;
  var caret = focused && typeof live.selectionStart === 'number' ? live.selectionStart : value.length;
  var out = SubstituteLogic.substituteBlocked(value, blocked, caret);
  if (!out.changed) return;
  substituteInFlight = true;
  try {
    live.value = out.text;
    if (focused) {
      var at = caret + out.caretShift;
      live.setSelectionRange(at, at);
    }
    live.dispatchEvent(new Event('input', { bubbles: true }));
  } finally {
    substituteInFlight = false;
  }
}
