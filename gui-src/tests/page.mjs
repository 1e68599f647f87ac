// Loads the page's own script files, as index.html does, into one fresh vm
// context and hands the tests their globals. The files are read from gui-src/
// itself, never copied. main.js is left out: it needs the page's elements.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

export const GUI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const REPO_ROOT = path.resolve(GUI_DIR, '..');

// index.html's script order.
export const PAGE_SCRIPTS = [
  'plural-logic.js',
  'i18n.js',
  'mask-logic.js',
  'weblink-logic.js',
  'isrc-logic.js',
  'substitute-logic.js',
  'charset-names.js',
  'help-logic.js',
  'spec-rules.js',
  'pay-logic.js',
  'run-bar-logic.js',
  'project-io.js',
  'problems.js',
  'review.js',
  'field-checks.js',
  'settings-about.js',
  'main.js',
];

const WITHOUT_DOM = new Set(['main.js']);

// A context whose global object is also `window`, with every page script that
// exists loaded in order. `extra` adds globals before the scripts run (timers).
export function loadPage(extra = {}) {
  const context = vm.createContext({ ...extra });
  vm.runInContext('var window = globalThis;', context);
  for (const name of PAGE_SCRIPTS) {
    if (WITHOUT_DOM.has(name)) continue;
    const file = path.join(GUI_DIR, name);
    if (!fs.existsSync(file)) continue;
    vm.runInContext(fs.readFileSync(file, 'utf8'), context, { filename: file });
  }
  return context;
}

// A global of the page, also one declared with const or let.
export function pageGlobal(context, name) {
  return vm.runInContext(`typeof ${name} === 'undefined' ? undefined : ${name}`, context);
}

export function pageHas(name) {
  return fs.existsSync(path.join(GUI_DIR, name));
}

// The seven character-set names of the English interface texts, under their
// catalogue keys.
export const CHARSET_TEXTS = {
  'charset.latin': 'ISO 8859-1',
  'charset.ascii': 'ISO 646 IRV',
  'charset.japanese': 'RIS 506',
  'charset.chinese': 'GB 2312-80',
  'charset.chinese_big5': 'Big5',
  'charset.korean': 'KSC 5601-1989',
  'charset.latin_esc': 'ISO 8859-1 with ESC',
};

// Values made in the page's context carry that context's prototypes; a
// structured clone brings them into this one so that strict deep equality
// compares only their contents.
export function local(value) {
  return structuredClone(value);
}

export function eq(actual, expected, message) {
  assert.deepStrictEqual(local(actual), expected, message);
}
