// The interface texts: one key set in both languages, the texts other parts
// of the program rely on word for word, the lookup's fallbacks and filling,
// and the keys the page document and its code name.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';
import { GUI_DIR, loadPage, local, pageGlobal } from './page.mjs';

const FIXED = JSON.parse(fs.readFileSync(path.join(GUI_DIR, 'tests', 'fixed-texts.json'), 'utf8'));

function fresh() {
  return loadPage();
}
const run = (page, code) => vm.runInContext(code, page);

test('both tables hold the same 678 keys, English first', () => {
  const S = pageGlobal(fresh(), 'STRINGS');
  assert.deepEqual(Object.keys(S), ['en', 'ru']);
  const en = Object.keys(S.en).sort();
  const ru = Object.keys(S.ru).sort();
  assert.equal(en.length, 678);
  assert.deepEqual(ru, en);
});

// A row's Russian is null where only the English wording is fixed.
test('the texts other parts depend on are exact in both languages', () => {
  const S = pageGlobal(fresh(), 'STRINGS');
  const wrong = [];
  for (const [key, [en, ru]] of Object.entries(FIXED)) {
    if (S.en[key] !== en) wrong.push(`en ${key}: ${JSON.stringify(S.en[key])}`);
    if (ru !== null && S.ru[key] !== ru) wrong.push(`ru ${key}: ${JSON.stringify(S.ru[key])}`);
  }
  assert.deepEqual(wrong, []);
});

test('no en or em dash in any text, the help bodies read as help blocks', () => {
  const page = fresh();
  const S = pageGlobal(page, 'STRINGS');
  const HelpLogic = pageGlobal(page, 'HelpLogic');
  for (const lang of ['en', 'ru']) {
    for (const [key, text] of Object.entries(S[lang])) {
      if (typeof text !== 'string') continue;
      assert.ok(!/[\u2013\u2014]/.test(text), `${lang} ${key} holds a long dash`);
    }
    for (const section of local(pageGlobal(page, 'VelnomarSpecRules').HELP_SECTIONS)) {
      const blocks = local(HelpLogic.blocks(S[lang][`help.${section}.body`]));
      assert.ok(blocks.length > 1, `${lang} help ${section}`);
      for (const b of blocks.filter((x) => x.kind === 'pre')) {
        for (const line of b.text.split('\n')) assert.ok(line.length <= 52, `${lang} help ${section}: a wide example line`);
      }
    }
  }
});

test('lookup edge cases', () => {
  const rows = [
    // [language, key, params, expected]
    ['en', 'no.such.key', undefined, 'no.such.key'],
    ['ru', 'scratch.onlyEn', undefined, 'only in English'],
    ['en', 'ch.appliedTo', { n: 1 }, 'The answer was applied to 1 file with the same signature.'],
    ['ru', 'ch.appliedTo', { n: 5 }, 'Ответ применён к 5 файлам с такой же подписью.'],
    ['en', 'ch.appliedTo', undefined, 'The answer was applied to {n} {n:file|files} with the same signature.'],
    ['ru', 'tracks.noteSounds', { n: 5, of: 6 }, 'Звучат 5 каналов из 6'],
    ['en', 'tracks.noteSounds', { n: 1, of: 2 }, '1 of 2 channels sounds'],
    ['en', 'ch.quietKept', { list: ['a', 'b', 'c'] }, 'Nearly silent: a, b and c. On the disc they stay just as quiet as in the file.'],
    ['ru', 'ch.quietKept', { list: ['a', 'b'] }, 'В a и b почти тишина. На диске они останутся - такими же тихими, как в файле.'],
    ['en', 'ch.quietKept', { list: ['a'] }, 'Nearly silent: a. On the disc it stays just as quiet as in the file.'],
    ['en', 'ch.quietKept', { list: 'a, b' }, 'Nearly silent: . On the disc they stay just as quiet as in the file.'],
    ['en', 'scratch.fill', { n: -1 }, '-1 file'],
    ['en', 'scratch.fill', { n: 2.5 }, '2.5 files'],
    ['ru', 'scratch.fillRu', { n: -21 }, '-21 файл'],
    ['en', 'scratch.fill', null, '{n} {n:file|files}'],
    ['en', 'scratch.fill', ['x'], '{n} {n:file|files}'],
    ['en', 'scratch.fill', { n: NaN }, 'NaN {n:file|files}'],
    ['en', 'scratch.fill', { n: '<b>&"' }, '<b>&" {n:file|files}'],
  ];
  const page = fresh();
  run(page, `STRINGS.en['scratch.onlyEn'] = 'only in English';
    STRINGS.en['scratch.fill'] = '{n} {n:file|files}';
    STRINGS.ru['scratch.fillRu'] = '{n} {n:файл|файла|файлов}';`);
  const t = pageGlobal(page, 't');
  const setLang = pageGlobal(page, 'setLang');
  for (const [lang, key, params, expected] of rows) {
    setLang(lang);
    assert.equal(t(key, params), expected, `${lang} ${key} ${JSON.stringify(params)}`);
  }
  for (const params of [null, [], {}, NaN, 5, 'x', Object.create(null)]) assert.doesNotThrow(() => t('ch.wholeBanner', params));
});

test('setLang takes only a table code; uiLanguages comes from the tables', () => {
  const page = fresh();
  const setLang = pageGlobal(page, 'setLang');
  setLang('ru');
  for (const odd of ['de', '', null, undefined, 'constructor', '__proto__', 7]) {
    setLang(odd);
    assert.equal(pageGlobal(page, 'LANG'), 'ru', String(odd));
  }
  assert.deepEqual(local(pageGlobal(page, 'uiLanguages')()), [
    { code: 'en', label: 'English' },
    { code: 'ru', label: 'Русский' },
  ]);
});

test('every key the page document and the shell name exists', () => {
  const S = pageGlobal(fresh(), 'STRINGS');
  const html = fs.readFileSync(path.join(GUI_DIR, 'index.html'), 'utf8');
  const main = ['main.js', 'project-io.js', 'problems.js', 'review.js', 'field-checks.js', 'settings-about.js']
    .filter((name) => fs.existsSync(path.join(GUI_DIR, name)))
    .map((name) => fs.readFileSync(path.join(GUI_DIR, name), 'utf8'))
    .join('\n');
  const keys = new Set([...html.matchAll(/data-i18n="([^"]+)"/g)].map((m) => m[1]));
  for (const m of main.matchAll(/\bt\('([a-zA-Z]+\.[A-Za-z0-9_.]+)'/g)) keys.add(m[1]);
  // A literal ending in "." is the head of a control name or a key made with a
  // value, not a key of its own.
  for (const m of main.matchAll(/'((?:act|err|nav|rail|topbar|common|audio|disc|meta|tracks|review|full|imp|proj)\.[A-Za-z0-9_.]*[A-Za-z0-9_])'/g)) keys.add(m[1]);
  assert.ok(keys.size > 20);
  const missing = [...keys].filter((k) => !(k in S.en) || !(k in S.ru));
  assert.deepEqual(missing, []);
});
