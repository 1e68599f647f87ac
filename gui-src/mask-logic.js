// Editing rules of the image-name mask field: where a variable button puts its
// token, what is stored, which buttons show. Pure: reads no page element, keeps
// no state, never throws on odd input.
var MaskLogic = (function () {
  'use strict';

  // The one mask scope that names a single track; every other scope (and an
  // unknown one) names a whole disc or album.
  var TRACK_SCOPE = 'trackFile';

  function textOf(v) {
    return typeof v === 'string' ? v : '';
  }

  // The placeholders that can make a button: records with a text token.
  function placeholderList(placeholders) {
    if (!Array.isArray(placeholders)) return [];
    return placeholders.filter(function (p) {
      return p !== null && typeof p === 'object' && typeof p.token === 'string';
    });
  }

  function isPerTrack(p) {
    return p.perTrack === true;
  }

  function tokenOf(p) {
    return p.token;
  }

  // The field text with `token` in place of the selection (as typing would
  // replace it) and the caret just after the token.
  function insert(text, selStart, selEnd, token) {
    var s = textOf(text);
    var piece = textOf(token);
    var start = typeof selStart === 'number' && isFinite(selStart) ? Math.round(selStart) : s.length;
    var end = typeof selEnd === 'number' && isFinite(selEnd) ? Math.round(selEnd) : start;
    if (start > end) {
      var t = start;
      start = end;
      end = t;
    }
    start = Math.min(Math.max(start, 0), s.length);
    end = Math.min(Math.max(end, start), s.length);
    return { text: s.slice(0, start) + piece + s.slice(end), cursor: start + piece.length };
  }

  // The stored form: trimmed; empty stays empty (it means the default name,
  // which may change later).
  function forSave(mask) {
    return typeof mask === 'string' ? mask.trim() : '';
  }

  function scopeHasTrackValues(scope) {
    return scope === TRACK_SCOPE;
  }

  function disabledTokens(placeholders, scope) {
    if (scopeHasTrackValues(scope)) return [];
    return placeholderList(placeholders).filter(isPerTrack).map(tokenOf);
  }

  function needsDisabledHint(placeholders, scope) {
    return disabledTokens(placeholders, scope).length > 0;
  }

  function visibleTokens(placeholders, scopes) {
    var list = placeholderList(placeholders);
    var anyTrack = Array.isArray(scopes) && scopes.some(scopeHasTrackValues);
    return list
      .filter(function (p) {
        return anyTrack || !isPerTrack(p);
      })
      .map(tokenOf);
  }

  return {
    TRACK_SCOPE: TRACK_SCOPE,
    insert: insert,
    forSave: forSave,
    scopeHasTrackValues: scopeHasTrackValues,
    disabledTokens: disabledTokens,
    needsDisabledHint: needsDisabledHint,
    visibleTokens: visibleTokens,
  };
})();
