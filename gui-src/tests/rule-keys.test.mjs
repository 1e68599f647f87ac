// Every catalogue key the rules can answer exists in both language tables of
// the interface texts.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadPage, local, pageGlobal, pageHas } from './page.mjs';

const SKIP = pageHas('i18n.js') ? false : 'gui-src/i18n.js (the interface texts) is not in the page yet';

// The fault codes each rule can answer; the rule tables pin them down.
const FAULT_CODES = {
  isrcFault: ['country', 'owner', 'digits', 'tooLong', 'incomplete'],
  dateFault: ['notANumber', 'year', 'month', 'day', 'monthNeeded'],
  webLinkFault: ['tooLong', 'notAUrl', 'notWeb', 'notEncodable'],
};

function ruleKeys(R) {
  const keys = [...local(R.CHANNEL_EDITOR_KEYS), ...local(R.AUDIO_FLAG_KEYS), ...local(R.REVIEW_CHANNEL_NOTE_KEYS)];
  for (const id of Object.keys(R.LAYOUT_ROLES)) keys.push(R.layoutLineKeys(id).name, R.reviewLayoutKey(id));
  for (const [prefix, codes] of Object.entries(FAULT_CODES)) keys.push(...codes.map((c) => `${prefix}.${c}`));
  for (const count of [5, 6]) for (const source of ['project', 'files']) keys.push(R.countLabelKey(count, source));
  keys.push(R.illegalSetKey('other'));
  return [...new Set(keys)];
}

test('every key the rules answer is in both languages', { skip: SKIP }, () => {
  const page = loadPage();
  const R = pageGlobal(page, 'VelnomarSpecRules');
  const STRINGS = pageGlobal(page, 'STRINGS');
  const keys = ruleKeys(R);
  assert.ok(keys.length >= 50, 'the rule keys are collected');
  for (const lang of ['en', 'ru']) {
    const texts = STRINGS[lang];
    const missing = keys.filter((k) => !Object.prototype.hasOwnProperty.call(texts, k));
    assert.deepEqual(missing, [], `keys missing from the "${lang}" table`);
  }
});
