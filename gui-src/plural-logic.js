// The plural form of a word beside a number, and the expansion of plural
// selectors ("{n:file|files}", "{n:файл|файла|файлов}") in a template. The same
// selector syntax as the back end's message filler, so a template reads the
// same on both sides. Pure; never throws on odd input.
var PluralLogic = (function () {
  'use strict';

  var SELECTOR = /^([A-Za-z0-9_]+):([^{}]*)$/;
  // A count given as text: decimal digits, an optional sign and fraction; no
  // blanks, exponents or other bases (the back end reads none of those either).
  var DECIMAL = /^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)$/;

  // "one", "few", "many", or null for anything that is not a finite number.
  // English: "one" exactly for 1. Every other language: the Russian rule.
  function form(lang, n) {
    if (typeof n !== 'number' || !isFinite(n)) return null;
    var a = Math.abs(n);
    if (lang === 'en') return a === 1 ? 'one' : 'many';
    var d10 = a % 10;
    var d100 = a % 100;
    if (d10 === 1 && d100 !== 11) return 'one';
    if ((d10 === 2 || d10 === 3 || d10 === 4) && !(d100 >= 12 && d100 <= 14)) return 'few';
    return 'many';
  }

  function ru(n, one, few, many) {
    var f = form('ru', n);
    return f === 'one' ? one : f === 'few' ? few : many;
  }

  function en(n, one, many) {
    return form('en', n) === 'one' ? one : many;
  }

  // The number a parameter stands for, or null.
  function countOf(value) {
    if (typeof value === 'number') return isFinite(value) ? value : null;
    if (typeof value === 'string' && DECIMAL.test(value)) return Number(value);
    return null;
  }

  function ownEntry(params, name) {
    if (params === null || (typeof params !== 'object' && typeof params !== 'function')) return undefined;
    return Object.prototype.hasOwnProperty.call(params, name) ? params[name] : undefined;
  }

  // One selector's word, or null when the selector must stay as written.
  function pick(inner, params) {
    var m = SELECTOR.exec(inner);
    if (!m) return null;
    var n = countOf(ownEntry(params, m[1]));
    if (n === null) return null;
    var forms = m[2].split('|');
    if (forms.length === 2) return form('en', n) === 'one' ? forms[0] : forms[1];
    if (forms.length === 3) {
      var f = form('ru', n);
      return f === 'one' ? forms[0] : f === 'few' ? forms[1] : forms[2];
    }
    return null;
  }

  // Every plural selector replaced by its word; the language of a selector is
  // read from its number of forms. Braces are paired as the back end pairs
  // them: a "{" with the first "}" after it; a "{" with none is plain text.
  function expand(template, params) {
    if (typeof template !== 'string' || template.indexOf('{') < 0) return template;
    var out = '';
    var pos = 0;
    for (;;) {
      var open = template.indexOf('{', pos);
      if (open < 0) break;
      var close = template.indexOf('}', open + 1);
      if (close < 0) break;
      var word = pick(template.slice(open + 1, close), params);
      out += template.slice(pos, open) + (word === null ? template.slice(open, close + 1) : word);
      pos = close + 1;
    }
    return out + template.slice(pos);
  }

  return { form: form, ru: ru, en: en, expand: expand };
})();
