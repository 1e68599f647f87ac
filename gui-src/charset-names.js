// Keeps character-set names ("ISO 8859-1 with ESC", "KSC 5601-1989") on one
// line when a text wraps, and turns such a text into escaped markup. Pure;
// never throws on odd input.
var CharsetNames = (function () {
  'use strict';

  // A character that glues a name to a neighbouring word: ASCII letters and
  // digits, Latin letters with accents, Cyrillic.
  function isWordCode(u) {
    return (
      (u >= 0x30 && u <= 0x39) ||
      (u >= 0x41 && u <= 0x5a) ||
      (u >= 0x61 && u <= 0x7a) ||
      (u >= 0xc0 && u <= 0x24f) ||
      (u >= 0x400 && u <= 0x4ff)
    );
  }

  // The names of one language's catalogue, longest first (equal lengths in
  // catalogue order), each once.
  function namesFrom(catalog) {
    if (catalog === null || typeof catalog !== 'object') return [];
    var seen = new Set();
    var names = [];
    Object.keys(catalog).forEach(function (key) {
      if (key.indexOf('charset.') !== 0 && key.indexOf('charsetShort.') !== 0) return;
      var value = catalog[key];
      if (typeof value !== 'string' || value === '' || seen.has(value)) return;
      seen.add(value);
      names.push(value);
    });
    return names
      .map(function (name, i) {
        return { name: name, i: i };
      })
      .sort(function (a, b) {
        return b.name.length - a.name.length || a.i - b.i;
      })
      .map(function (e) {
        return e.name;
      });
  }

  // The text cut into plain pieces and name pieces ({text, keep}). At each
  // place the names are tried in list order, so a longer name that begins
  // with a shorter one wins when the list is longest first; a name counts only
  // with no word character right before or after it.
  function keepTogether(text, names) {
    if (typeof text !== 'string' || text === '') return [];
    var byFirst = new Map(); // first UTF-16 unit -> the names that begin with it, in list order
    if (Array.isArray(names)) {
      names.forEach(function (name) {
        if (typeof name !== 'string' || name === '') return;
        var code = name.charCodeAt(0);
        var list = byFirst.get(code);
        if (!list) byFirst.set(code, (list = []));
        list.push(name);
      });
    }
    var pieces = [];
    var plainFrom = 0;
    var i = 0;
    while (i < text.length) {
      var candidates = byFirst.get(text.charCodeAt(i));
      var found = null;
      if (candidates && (i === 0 || !isWordCode(text.charCodeAt(i - 1)))) {
        for (var k = 0; k < candidates.length && found === null; k++) {
          var name = candidates[k];
          var after = i + name.length;
          if (text.startsWith(name, i) && (after >= text.length || !isWordCode(text.charCodeAt(after)))) found = name;
        }
      }
      if (found === null) {
        i++;
        continue;
      }
      if (plainFrom < i) pieces.push({ text: text.slice(plainFrom, i), keep: false });
      pieces.push({ text: found, keep: true });
      i += found.length;
      plainFrom = i;
    }
    if (plainFrom < text.length) pieces.push({ text: text.slice(plainFrom), keep: false });
    return pieces;
  }

  var ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

  function escape(s) {
    return s.replace(/[&<>"']/g, function (c) {
      return ESCAPES[c];
    });
  }

  // The same pieces as markup: all of it escaped, names in a keep-together span.
  function html(text, names) {
    return keepTogether(text, names)
      .map(function (p) {
        return p.keep ? '<span class="keep-together">' + escape(p.text) + '</span>' : escape(p.text);
      })
      .join('');
  }

  return { namesFrom: namesFrom, keepTogether: keepTogether, html: html };
})();
