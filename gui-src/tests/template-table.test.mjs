// One table of templates and arguments filled two ways: by the page's t (the
// template as a scratch key of a loaded copy of the texts) and by the back
// end's filler through velnomar-devtool fill-template --json. Then every
// string entry of both tables with one fixed argument set. The two must agree.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import vm from 'node:vm';
import { loadPage, pageGlobal } from './page.mjs';
import { SKIP, run, table } from './shared-table.mjs';

const ROWS = table('templates.json').rows;
const FIXED_ARGS = { n: 21, of: 22, count: 2, total: 111, max: 11, file: 'a{n}.dsf', list: '$&', name: '$1 "x"', v: '2.7.0', pct: 5, path: '$$' };

function pageFill(rows) {
  const page = loadPage();
  const t = pageGlobal(page, 't');
  return rows.map(({ template, args, lang }) => {
    vm.runInContext(`STRINGS.en['scratch.row'] = ${JSON.stringify(template)}; setLang(${JSON.stringify(lang ?? 'en')});`, page);
    return t('scratch.row', args);
  });
}

async function backEndFill(rows) {
  const input = rows.map(({ template, args }) => JSON.stringify({ template, args })).join('\n') + '\n';
  const { code, out, err } = await run(['fill-template', '--json'], input);
  assert.equal(code, 0, err);
  return out.trimEnd().split('\n').map((line) => JSON.parse(line));
}

test('the table fills the same on both sides', { skip: SKIP }, async () => {
  const page = pageFill(ROWS);
  const back = await backEndFill(ROWS);
  ROWS.forEach((row, i) => {
    assert.equal(page[i], row.expect, `page: ${row.template}`);
    assert.equal(back[i], row.expect, `back end: ${row.template}`);
  });
});

test('every text of both tables fills the same on both sides', { skip: SKIP }, async () => {
  const S = pageGlobal(loadPage(), 'STRINGS');
  const rows = [];
  for (const lang of ['en', 'ru']) {
    for (const text of Object.values(S[lang])) if (typeof text === 'string') rows.push({ template: text, args: FIXED_ARGS, lang });
  }
  const page = pageFill(rows);
  const back = await backEndFill(rows);
  const differ = rows.flatMap((r, i) => (page[i] === back[i] ? [] : [`${r.template} -> ${page[i]} / ${back[i]}`]));
  assert.deepEqual(differ, []);
});

test('fill-template prints one filled line; a wrong command line exits 2', { skip: SKIP }, async () => {
  const filled = await run(['fill-template', '{n} {n:file|files} in {dir}', 'n=1', 'dir=$&']);
  assert.deepEqual([filled.code, filled.out], [0, '1 file in $&\n']);
  for (const args of [['fill-template'], ['fill-template', '{x}', 'nameless'], ['fill-template', '--json', 'extra'], ['fill-template', '--yaml']]) {
    assert.equal((await run(args)).code, 2, args.join(' '));
  }
  const lines = await run(['fill-template', '--json'], '{"template":"{a}","args":{"a":[1]}}\nnot json\n{"args":{}}\n');
  assert.deepEqual([lines.code, lines.out], [0, 'null\nnull\nnull\n']);
});
