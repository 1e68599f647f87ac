// Plural forms, ISRC shape, web addresses, character substitution,
// character-set names and help blocks.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { CHARSET_TEXTS, eq, loadPage, pageGlobal } from './page.mjs';

const page = loadPage();
const PluralLogic = pageGlobal(page, 'PluralLogic');
const IsrcLogic = pageGlobal(page, 'IsrcLogic');
const WebLinkLogic = pageGlobal(page, 'WebLinkLogic');
const SubstituteLogic = pageGlobal(page, 'SubstituteLogic');
const CharsetNames = pageGlobal(page, 'CharsetNames');
const HelpLogic = pageGlobal(page, 'HelpLogic');

test('plural forms of the two rules', () => {
  const rows = [
    ['ru', 1, 'one'],
    ['ru', 21, 'one'],
    ['ru', 101, 'one'],
    ['ru', 11, 'many'],
    ['ru', 111, 'many'],
    ['ru', 2, 'few'],
    ['ru', 3, 'few'],
    ['ru', 4, 'few'],
    ['ru', 22, 'few'],
    ['ru', 12, 'many'],
    ['ru', 13, 'many'],
    ['ru', 14, 'many'],
    ['ru', 0, 'many'],
    ['ru', -21, 'one'],
    ['de', 3, 'few'], // every language but English takes the Russian rule
    ['en', 0, 'many'],
    ['en', 1, 'one'],
    ['en', -1, 'one'],
    ['en', 2, 'many'],
    ['en', NaN, null],
    ['en', Infinity, null],
    ['ru', '5', null],
    ['ru', undefined, null],
  ];
  for (const [lang, n, form] of rows) assert.equal(PluralLogic.form(lang, n), form, `${lang} ${n}`);
  assert.equal(PluralLogic.ru(22, 'файл', 'файла', 'файлов'), 'файла');
  assert.equal(PluralLogic.en(1, 'file', 'files'), 'file');
  assert.equal(PluralLogic.en(0, 'file', 'files'), 'files');
});

test('the plural rules agree with ICU (CLDR) for 0 to 10000', () => {
  const ru = new Intl.PluralRules('ru');
  const en = new Intl.PluralRules('en');
  for (let n = 0; n <= 10000; n++) {
    assert.equal(PluralLogic.form('ru', n), ru.select(n), `ru ${n}`);
    assert.equal(PluralLogic.form('en', n) === 'one', en.select(n) === 'one', `en ${n}`);
  }
});

test('selectors expand by their number of forms and stay when they cannot', () => {
  const inherited = Object.create({ n: 1 });
  const rows = [
    ['{n} {n:file|files}', { n: 1 }, '{n} file'],
    ['{n} {n:file|files}', { n: 2 }, '{n} files'],
    ['{n} {n:file|files}', { n: 'x' }, '{n} {n:file|files}'],
    ['{n} {n:file|files}', {}, '{n} {n:file|files}'],
    ['{n} {n:file|files}', undefined, '{n} {n:file|files}'],
    ['{n:file|files}', inherited, '{n:file|files}'], // own entries only
    ['{n:a|b|c|d}', { n: 1 }, '{n:a|b|c|d}'],
    ['{n:one}', { n: 1 }, '{n:one}'],
    ['{n:файлу|файлам|файлам} {n:x|y}', { n: 21 }, 'файлу y'], // each selector by its own form count
    ['{n:файл|файла|файлов}', { n: '22' }, 'файла'],
    ['{n:файл|файла|файлов}', { n: -5 }, 'файлов'],
    ['{n:track|tracks}', { n: '1.0' }, 'track'],
    ['{n:track|tracks}', { n: ' 1' }, '{n:track|tracks}'], // the back end reads no blanks either
    ['{n:track|tracks}', { n: '' }, '{n:track|tracks}'],
    ['{n:track|tracks}', { n: null }, '{n:track|tracks}'],
    ['{n:|s}', { n: 1 }, ''],
    ['{ {n:a|b}', { n: 1 }, '{ {n:a|b}'], // a "{" pairs with the first "}" after it
    ['{{n:a|b}', { n: 1 }, '{{n:a|b}'],
    ['} {n:a|b} {', { n: 2 }, '} b {'],
    ['{n x:a|b}', { 'n x': 1 }, '{n x:a|b}'],
    ['no braces', { n: 1 }, 'no braces'],
  ];
  for (const [template, params, out] of rows) assert.equal(PluralLogic.expand(template, params), out, template);
  for (const odd of [undefined, null, 5, ['{n:a|b}']]) eq(PluralLogic.expand(odd, { n: 1 }), odd);
});

test('ISRC normalisation follows the back end step by step', () => {
  const rows = [
    ['  isrc de-a12-24-00123 ', 'DEA122400123'],
    ['ISRC10512345', 'ISRC10512345'], // no blank: the letters IS begin a code
    ['ISRC\u00A0\tDEA122400123', 'DEA122400123'],
    ['\u00A0\f\r\nus-abc-99-12345\t\u00A0', 'USABC9912345'],
    ['ISRC ', ''],
    ['isrc  ', ''],
    ['dé-a12', 'Dé-A12'.replace('-', '')], // only ASCII letters change case
    ['a\u2003b', 'A\u2003B'], // other spaces are foreign characters and stay
    [undefined, ''],
    [null, ''],
    [12, '12'],
  ];
  for (const [value, normal] of rows) assert.equal(IsrcLogic.normalizeIsrc(value), normal, String(value));
});

test('the ISRC check names the first wrong place', () => {
  const rows = [
    ['de', false, null],
    ['de', true, 'incomplete'],
    ['1', false, 'country'],
    ['DEA12X', false, 'digits'],
    ['DE*', false, 'owner'],
    ['DEA12', true, 'incomplete'],
    ['DEA122400123', true, null],
    ['DEA1224001234', false, 'tooLong'],
    ['DEA122400123X', false, 'tooLong'],
    ['DEA1224001X34', false, 'digits'], // a wrong character inside the first 12 decides first
    ['ISRC DE-A12-24-00123', true, null],
    ['', true, null],
    ['   ', true, null],
    ['DEÄ122400123', true, 'owner'],
  ];
  for (const [value, committed, fault] of rows) {
    assert.equal(IsrcLogic.isrcFault(value, committed), fault, `${value} ${committed}`);
  }
  assert.equal(IsrcLogic.ISRC_LENGTH, 12);
});

test('web addresses and typed links', () => {
  const rows = [
    ['https://example.com', true],
    ['HTTPS://EXAMPLE.COM/x', true],
    ['Http://a', true],
    ['https://user@', false],
    ['https://user@host', true],
    ['https://', false],
    ['https:///path', false],
    ['https://:80', false],
    ['https://[::1]:80/', true],
    ['https:// example.com', false],
    ['https://example.com/a b', false],
    ['https://exa\u007Fmple.com', false],
    ['https://example.com/\t', false],
    ['ftp://example.com', false],
    ['http:/example.com', false],
    ['https://?q', false],
    ['https://#f', false],
    ['https://пример.рф', true], // the encoding is a rule of its own
    [undefined, false],
    [42, false],
  ];
  for (const [value, ok] of rows) assert.equal(WebLinkLogic.isWebAddress(value), ok, String(value));
  assert.equal(WebLinkLogic.typedWebLinkFault('ftp://example.com/a', ['ftp://example.com/a']), null);
  assert.equal(WebLinkLogic.typedWebLinkFault('ftp://example.com/a'), 'notWeb');
  assert.equal(WebLinkLogic.typedWebLinkFault('ftp://example.com/a', ['ftp://example.com/A']), 'notWeb');
  assert.equal(WebLinkLogic.typedWebLinkFault('', []), null);
  assert.equal(WebLinkLogic.typedWebLinkFault(undefined), null);
  assert.equal(WebLinkLogic.typedWebLinkFault('https://example.com'), null);
});

test('only blocked characters with a row are substituted', () => {
  const chars = SubstituteLogic.replaceableChars();
  eq(chars, [
    '\u2019', '\u2018', '\u201B', '\u2032', '\u201C', '\u201D', '\u201E', '\u2033', '\u2010',
    '\u2011', '\u2012', '\u2013', '\u2014', '\u2015', '\u2212', '\u2026', '\u2116', '\u00A0',
  ]);
  assert.equal(SubstituteLogic.replacementFor('\u2116'), 'No.');
  assert.equal(SubstituteLogic.replacementFor('\u201E'), '"');
  assert.equal(SubstituteLogic.replacementFor('é'), null);
  assert.equal(SubstituteLogic.replacementFor(undefined), null);

  const rows = [
    // text, blocked, caret, text after, changed, caretShift
    ['a\u2026b', ['\u2026'], 3, 'a...b', true, 2],
    ['a\u2026b', [], 3, 'a\u2026b', false, 0],
    ['a\u2026b', ['\u2026'], 1, 'a...b', true, 0], // the caret sits before it
    ['a\u2026b', ['\u2026'], undefined, 'a...b', true, 0],
    ['\u2116\u2116 x', ['\u2116'], 2, 'No.No. x', true, 4],
    ['\u{1F600}\u2026', ['\u2026', '\u{1F600}'], 3, '\u{1F600}...', true, 2], // a pair is one character, never split
    ['é\u2026', ['é'], 2, 'é\u2026', false, 0], // blocked but no row: stays
    ['\u2026', ['\u2014'], 1, '\u2026', false, 0], // a row but allowed in the set: stays
    ['x\u00A0y', ['\u00A0', '', null, 7], 3, 'x y', true, 0],
    ['', ['\u2026'], 0, '', false, 0],
  ];
  for (const [text, blocked, caret, out, changed, caretShift] of rows) {
    eq(SubstituteLogic.substituteBlocked(text, blocked, caret), { text: out, changed, caretShift }, text);
  }
  eq(SubstituteLogic.substituteBlocked(null, ['\u2026'], 0), { text: null, changed: false, caretShift: 0 });
});

const CATALOG = {
  ...CHARSET_TEXTS,
  'charsetShort.latin': 'ISO 8859-1',
  'charsetShort.empty': '',
  'title': 'ISO 8859-1 is not a name key',
  'charsetX.other': 'XYZ',
};

test('character-set names come longest first, each once', () => {
  eq(CharsetNames.namesFrom(CATALOG), [
    'ISO 8859-1 with ESC',
    'KSC 5601-1989',
    'ISO 646 IRV',
    'ISO 8859-1',
    'GB 2312-80',
    'RIS 506',
    'Big5',
  ]);
  eq(CharsetNames.namesFrom(null), []);
});

test('names stay whole and are only found between word boundaries', () => {
  const names = CharsetNames.namesFrom(CATALOG);
  const rows = [
    ['ISO 8859-15', [['ISO 8859-15', false]]],
    ['(ISO 8859-1)', [['(', false], ['ISO 8859-1', true], [')', false]]],
    ['Use ISO 8859-1 with ESC.', [['Use ', false], ['ISO 8859-1 with ESC', true], ['.', false]]],
    ['ISO 8859-1 or Big5', [['ISO 8859-1', true], [' or ', false], ['Big5', true]]],
    ['xBig5', [['xBig5', false]]],
    ['Big5я', [['Big5я', false]]], // Cyrillic glues too
    ['éBig5', [['éBig5', false]]],
    ['Big5-ish', [['Big5', true], ['-ish', false]]],
  ];
  for (const [text, pieces] of rows) {
    eq(CharsetNames.keepTogether(text, names), pieces.map(([t, keep]) => ({ text: t, keep })), text);
  }
  eq(CharsetNames.keepTogether('', names), []);
  eq(CharsetNames.keepTogether(undefined, names), []);
});

test('markup is escaped and only names get a span', () => {
  const names = CharsetNames.namesFrom(CATALOG);
  assert.equal(
    CharsetNames.html('A & "B" <in> \'ISO 8859-1\'', names),
    'A &amp; &quot;B&quot; &lt;in&gt; &#39;<span class="keep-together">ISO 8859-1</span>&#39;'
  );
  const attack = CharsetNames.html('<img src=x onerror=alert(1)> Big5', names);
  assert.equal(attack, '&lt;img src=x onerror=alert(1)&gt; <span class="keep-together">Big5</span>');
  assert.doesNotMatch(attack.replace(/<span class="keep-together">|<\/span>/g, ''), /[<>]/);
  assert.equal(CharsetNames.html('<b>', ['<b>']), '<span class="keep-together">&lt;b&gt;</span>');
});

test('help text reads into heads, items, examples and paragraphs', () => {
  const rows = [
    [
      '# A\nx\ny\n\n    1\n    2\n- z',
      [
        { kind: 'head', text: 'A' },
        { kind: 'para', text: 'x y' },
        { kind: 'pre', text: '1\n2' },
        { kind: 'item', text: 'z' },
      ],
    ],
    ['    1\n\n    2', [{ kind: 'pre', text: '1' }, { kind: 'pre', text: '2' }]],
    ['a  \n   b\t\n    c  d  \nd', [
      { kind: 'para', text: 'a b' },
      { kind: 'pre', text: 'c  d' },
      { kind: 'para', text: 'd' },
    ]],
    ['p\n# H\nq', [{ kind: 'para', text: 'p' }, { kind: 'head', text: 'H' }, { kind: 'para', text: 'q' }]],
    ['#no\n-no', [{ kind: 'para', text: '#no -no' }]],
    ['  # indented head', [{ kind: 'head', text: 'indented head' }]],
    ['\n\n', []],
  ];
  for (const [text, blocks] of rows) eq(HelpLogic.blocks(text), blocks, JSON.stringify(text));
  eq(HelpLogic.blocks(undefined), []);
});
