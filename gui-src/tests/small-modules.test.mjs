// The mask field, the tip routes and the running bar.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eq, loadPage, pageGlobal } from './page.mjs';

const page = loadPage();
const MaskLogic = pageGlobal(page, 'MaskLogic');
const PayLogic = pageGlobal(page, 'PayLogic');
const RunBarLogic = pageGlobal(page, 'RunBarLogic');

test('a mask token replaces the selection and the caret follows it', () => {
  const rows = [
    // text, selStart, selEnd, token, expected text, expected cursor
    ['abc', 1, 1, 'X', 'aXbc', 2],
    ['abc', 3, 1, 'X', 'aX', 2], // reversed: the selection 1..3 is replaced
    ['abc', 1, 2, 'X', 'aXc', 2],
    ['abc', undefined, undefined, 'X', 'abcX', 4],
    ['abc', NaN, Infinity, '%album%', 'abc%album%', 10],
    ['abc', -5, 99, 'X', 'X', 1],
    ['abc', 1.6, 1.4, '-', 'a-c', 2], // rounded to 2 and 1, then swapped
    ['abc', 0, undefined, 'X', 'Xabc', 1], // no end: the end is the start
    [null, 2, 5, 'X', 'X', 1],
    ['abc', 1, 2, 42, 'ac', 1], // a non-text token counts as empty
  ];
  for (const [text, a, b, token, out, cursor] of rows) {
    eq(MaskLogic.insert(text, a, b, token), { text: out, cursor }, `${text} ${a}..${b}`);
  }
});

test('a mask is stored trimmed, an absent one as the empty text', () => {
  assert.equal(MaskLogic.forSave('  %album% - %year%\t\n'), '%album% - %year%');
  assert.equal(MaskLogic.forSave(''), '');
  for (const odd of [undefined, null, 7, {}, ['a']]) assert.equal(MaskLogic.forSave(odd), '');
});

test('per-track tokens show only where a track scope is', () => {
  const placeholders = [
    { token: '%album%', perTrack: false },
    { token: '%track%', perTrack: true },
    { token: '%year%' },
    { token: '%title%', perTrack: true },
    null,
    { perTrack: true },
  ];
  eq(MaskLogic.visibleTokens(placeholders, ['discImage']), ['%album%', '%year%']);
  eq(MaskLogic.visibleTokens(placeholders, ['discImage', 'trackFile']), ['%album%', '%track%', '%year%', '%title%']);
  eq(MaskLogic.visibleTokens(placeholders, undefined), ['%album%', '%year%']);
  eq(MaskLogic.disabledTokens(placeholders, undefined), ['%track%', '%title%']);
  eq(MaskLogic.disabledTokens(placeholders, 'discImage'), ['%track%', '%title%']);
  eq(MaskLogic.disabledTokens(placeholders, 'trackFile'), []);
  assert.equal(MaskLogic.needsDisabledHint(placeholders, 'discImage'), true);
  assert.equal(MaskLogic.needsDisabledHint(placeholders, 'trackFile'), false);
  assert.equal(MaskLogic.needsDisabledHint([{ token: '%album%' }], 'discImage'), false);
  assert.equal(MaskLogic.scopeHasTrackValues('trackFile'), true);
  assert.equal(MaskLogic.scopeHasTrackValues('TrackFile'), false);
});

test('a Korean system language gets the won page, after PayPal', () => {
  const rows = [
    ['ko', true],
    ['ko_KR', true],
    ['  KO ', true],
    ['ko-KR', true],
    ['kok', false],
    ['kos', false],
    ['en-KR', false],
    ['', false],
    [null, false],
    [82, false],
  ];
  for (const [tag, korean] of rows) {
    assert.equal(PayLogic.isKorean(tag), korean, String(tag));
    assert.equal(PayLogic.stripeUrlFor(tag), korean ? PayLogic.STRIPE_KRW_URL : PayLogic.STRIPE_EUR_URL);
  }
  eq(PayLogic.tipRoutesFor('ko-KR'), [
    { id: 'paypal', url: PayLogic.PAYPAL_URL },
    { id: 'stripe', url: PayLogic.STRIPE_KRW_URL },
  ]);
  eq(PayLogic.tipRoutesFor(undefined)[1], { id: 'stripe', url: PayLogic.STRIPE_EUR_URL });
  assert.notEqual(PayLogic.STRIPE_KRW_URL, PayLogic.STRIPE_EUR_URL);
  assert.equal(pageGlobal(page, 'window').PayLogic, PayLogic);
});

test('dialog commands and the update check never light the bar', () => {
  for (const cmd of ['pick_output_dir', 'check_update', 'pick_audio_files', 'pick_project_save']) {
    assert.equal(RunBarLogic.tracks(cmd), false, cmd);
  }
  for (const cmd of ['validate_project', 'author', 'probe_audio', '', undefined]) {
    assert.equal(RunBarLogic.tracks(cmd), true, String(cmd));
  }
  assert.equal(RunBarLogic.afterSlow(0), 1);
  assert.equal(RunBarLogic.afterDone(1), 0);
  assert.equal(RunBarLogic.afterDone(0), 0);
  assert.equal(RunBarLogic.lit(0), false);
  assert.equal(RunBarLogic.lit(2), true);
});

// A clock the test moves by hand, and calls the test answers by hand.
function harness() {
  let now = 0;
  let next = 1;
  const pending = new Map();
  const timers = {
    set(fn, ms) {
      const id = next++;
      pending.set(id, { fn, at: now + ms });
      return id;
    },
    clear(id) {
      pending.delete(id);
    },
  };
  const lights = [];
  const answers = new Map();
  const raw = (cmd) =>
    new Promise((resolve, reject) => {
      answers.set(cmd, { resolve, reject });
    });
  const invoke = RunBarLogic.wrap(raw, (on) => lights.push(on), timers);
  const advance = (ms) => {
    now += ms;
    for (const [id, t] of [...pending]) {
      if (t.at <= now) {
        pending.delete(id);
        t.fn();
      }
    }
  };
  return { invoke, advance, lights, answers, pending };
}

test('the bar stays lit while any slow call is outstanding', async () => {
  const h = harness();
  const first = h.invoke('validate_project', {});
  const second = h.invoke('review_project', {});
  h.advance(299);
  eq(h.lights, []);
  h.advance(1);
  eq(h.lights, [true, true]);
  h.answers.get('validate_project').resolve('v1');
  assert.equal(await first, 'v1');
  eq(h.lights, [true, true, true]);
  h.answers.get('review_project').resolve('v2');
  assert.equal(await second, 'v2');
  eq(h.lights, [true, true, true, false]);
});

test('a quick answer never lights the bar nor puts out a held one', async () => {
  const h = harness();
  const slow = h.invoke('author', {});
  h.advance(400);
  const quick = h.invoke('probe_audio', {});
  h.advance(100);
  h.answers.get('probe_audio').resolve(1);
  await quick;
  eq(h.lights, [true]);
  assert.equal(h.pending.size, 0);
  h.answers.get('author').resolve(2);
  await slow;
  eq(h.lights, [true, false]);
});

test('a refusal passes through unchanged and still puts its share out', async () => {
  const h = harness();
  const failure = { en: 'no', ru: 'нет' };
  const call = h.invoke('author', {});
  h.advance(300);
  h.answers.get('author').reject(failure);
  await assert.rejects(call, (e) => e === failure);
  eq(h.lights, [true, false]);

  const thrown = new Error('shell gone');
  const broken = RunBarLogic.wrap(() => {
    throw thrown;
  }, () => {}, { set: () => 1, clear: () => {} });
  await assert.rejects(broken('author', {}), (e) => e === thrown);
  await assert.rejects(broken('pick_output_dir', {}), (e) => e === thrown);
});

test('untracked calls take no timer and pass the answer on as it is', async () => {
  const h = harness();
  const call = h.invoke('pick_output_dir', {});
  assert.equal(h.pending.size, 0);
  h.advance(5000);
  h.answers.get('pick_output_dir').resolve(null);
  assert.equal(await call, null);
  eq(h.lights, []);
});

test('timer functions are called unbound, as the web view requires', async () => {
  // Like a browser's setTimeout: refuses to run as a method of another object.
  const calls = [];
  const strictSet = function (fn, ms) {
    'use strict';
    if (this !== undefined) throw new TypeError('Illegal invocation');
    calls.push(ms);
    return setTimeout(fn, 0);
  };
  const strictClear = function (handle) {
    'use strict';
    if (this !== undefined) throw new TypeError('Illegal invocation');
    clearTimeout(handle);
  };
  const lights = [];
  const given = RunBarLogic.wrap(async () => 'ok', (on) => lights.push(on), { set: strictSet, clear: strictClear });
  assert.equal(await given('author', {}), 'ok');

  // The default timers are the window's own.
  const withWindowTimers = loadPage({ setTimeout: strictSet, clearTimeout: strictClear });
  const wrapped = pageGlobal(withWindowTimers, 'RunBarLogic').wrap(
    () => new Promise((resolve) => setTimeout(() => resolve('late'), 20)),
    (on) => lights.push(on)
  );
  assert.equal(await wrapped('author', {}), 'late');
  eq(calls, [300, 300]);
  eq(lights, [true, false]);
});
