// Typographic punctuation that a disc character set cannot hold, replaced by
// its plain form while the person types. Only what the back end reported as
// not encodable in the field's set is replaced; letters and accents never are.
// Pure; never throws on odd input.
var SubstituteLogic = (function () {
  'use strict';

  var TABLE = [
    ['\u2019', "'"], // right single quotation mark
    ['\u2018', "'"], // left single quotation mark
    ['\u201B', "'"], // single high-reversed-9 quotation mark
    ['\u2032', "'"], // prime
    ['\u201C', '"'], // left double quotation mark
    ['\u201D', '"'], // right double quotation mark
    ['\u201E', '"'], // double low-9 quotation mark
    ['\u2033', '"'], // double prime
    ['\u2010', '-'], // hyphen
    ['\u2011', '-'], // non-breaking hyphen
    ['\u2012', '-'], // figure dash
    ['\u2013', '-'], // en dash
    ['\u2014', '-'], // em dash
    ['\u2015', '-'], // horizontal bar
    ['\u2212', '-'], // minus sign
    ['\u2026', '...'], // horizontal ellipsis
    ['\u2116', 'No.'], // numero sign
    ['\u00A0', ' '], // no-break space
  ];

  function replaceableChars() {
    return TABLE.map(function (row) {
      return row[0];
    });
  }

  function replacementFor(ch) {
    for (var i = 0; i < TABLE.length; i++) {
      if (TABLE[i][0] === ch) return TABLE[i][1];
    }
    return null;
  }

  // The text with every blocked character that has a row replaced, whether
  // anything changed, and how far the text before `caret` (UTF-16 units)
  // grew, so the page can keep the cursor where the person was typing.
  function substituteBlocked(text, blocked, caret) {
    if (typeof text !== 'string' || text === '') return { text: text, changed: false, caretShift: 0 };
    var stop = new Set();
    if (Array.isArray(blocked)) {
      blocked.forEach(function (b) {
        if (typeof b === 'string' && b !== '') stop.add(b);
      });
    }
    if (stop.size === 0) return { text: text, changed: false, caretShift: 0 };
    var before = typeof caret === 'number' ? caret : -Infinity;
    var out = '';
    var at = 0;
    var shift = 0;
    var changed = false;
    for (var ch of text) {
      var replacement = stop.has(ch) ? replacementFor(ch) : null;
      if (replacement === null) {
        out += ch;
      } else {
        out += replacement;
        changed = true;
        if (at < before) shift += replacement.length - ch.length;
      }
      at += ch.length;
    }
    return { text: out, changed: changed, caretShift: shift };
  }

  return {
    replaceableChars: replaceableChars,
    replacementFor: replacementFor,
    substituteBlocked: substituteBlocked,
  };
})();
