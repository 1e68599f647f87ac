// The shape of an ISRC while it is typed. The code is normalised exactly as the
// back end normalises it before its own shape test, so the page and the build
// agree on every value. Pure; never throws on odd input.
var IsrcLogic = (function () {
  'use strict';

  var ISRC_LENGTH = 12; // 2 country letters, 3 registrant characters, 2 year and 5 designation digits
  var SPACES = ' \t\n\r\f\u00A0';

  function isSpace(c) {
    return c !== '' && SPACES.indexOf(c) >= 0;
  }

  function textOf(value) {
    if (value === undefined || value === null) return '';
    if (typeof value === 'string') return value;
    try {
      return String(value);
    } catch (e) {
      return '';
    }
  }

  // The code itself from the way it was written: leading blanks skipped, ASCII
  // letters in capitals, an "ISRC " prefix dropped, trailing blanks dropped,
  // hyphens removed. Any other foreign character stays, so that the check can
  // name it.
  function normalizeIsrc(value) {
    var s = textOf(value);
    var i = 0;
    while (i < s.length && isSpace(s[i])) i++;
    s = s.slice(i).replace(/[a-z]+/g, function (m) {
      return m.toUpperCase();
    });
    if (s.slice(0, 4) === 'ISRC' && isSpace(s.charAt(4))) {
      i = 4;
      while (i < s.length && isSpace(s[i])) i++;
      s = s.slice(i);
    }
    var end = s.length;
    while (end > 0 && isSpace(s[end - 1])) end--;
    return s.slice(0, end).split('-').join('');
  }

  function isUpper(c) {
    return c >= 'A' && c <= 'Z';
  }

  function isDigit(c) {
    return c >= '0' && c <= '9';
  }

  // "country", "owner", "digits", "tooLong", "incomplete" or null. A valid
  // beginning is no fault while the person types; a character wrong for its
  // place is one at once; a short code only once the field is left.
  function isrcFault(value, committed) {
    var n = normalizeIsrc(value);
    if (n === '') return null;
    var head = Math.min(n.length, ISRC_LENGTH);
    for (var i = 0; i < head; i++) {
      var c = n[i];
      if (i < 2) {
        if (!isUpper(c)) return 'country';
      } else if (i < 5) {
        if (!isUpper(c) && !isDigit(c)) return 'owner';
      } else if (!isDigit(c)) {
        return 'digits';
      }
    }
    if (n.length > ISRC_LENGTH) return 'tooLong';
    if (committed === true && n.length !== ISRC_LENGTH) return 'incomplete';
    return null;
  }

  return { ISRC_LENGTH: ISRC_LENGTH, normalizeIsrc: normalizeIsrc, isrcFault: isrcFault };
})();
