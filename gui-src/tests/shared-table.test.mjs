// The shared table of cases: every page rule that mirrors a check of the back
// end gives that check's verdict. Each family's JSON file holds rows of input,
// the page's expected answer and the back end's expected issue kinds; this
// runs the page's rule and velnomar-devtool on every row and names each row
// where either side differs from it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { REPO_ROOT, loadPage, local, pageGlobal } from './page.mjs';
import { SKIP, checkProjects, familyKinds, mismatches, pool, project, run, startPoint, stereoArea, table } from './shared-table.mjs';

const page = loadPage();
const R = pageGlobal(page, 'VelnomarSpecRules');
const SubstituteLogic = pageGlobal(page, 'SubstituteLogic');

test('isrc: the page and the back end agree on every code', { skip: SKIP }, async () => {
  const t = table('isrc.json');
  const answers = await checkProjects(
    t.rows.map((row) => project({}, [stereoArea(1, { isrcGenre: [{ isrc: row.value, genre: null }] })]))
  );
  const m = mismatches();
  t.rows.forEach((row, i) => {
    const fault = R.isrcFault(row.value, true);
    m.check(row.name, 'isrcFault', fault, row.page);
    m.check(row.name, 'check-project', familyKinds(answers[i], t.kinds), row.backend);
    m.check(row.name, 'the verdicts', fault === null, row.backend.length === 0);
  });
  assert.deepEqual(m.list, []);
});

// A date the calendar accepts the way the build does: nothing set, or a year
// of 1900-2099 with nothing else, a month, or a month and a real day.
function calendarAccepts(y, mo, d) {
  if (y === 0 && mo === 0 && d === 0) return true;
  if (y < 1900 || y > 2099) return false;
  if (mo === 0) return d === 0;
  if (mo > 12) return false;
  return d === 0 || new Date(Date.UTC(y, mo - 1, d)).getUTCDate() === d;
}

function pageDate(year, month, day) {
  const date = { year, month, day };
  const asym = R.dateAsymmetry(date);
  const answer = {
    year: R.dateFieldFault('year', date),
    month: R.dateFieldFault('month', date),
    day: R.dateFieldFault('day', date),
    monthNeeded: asym.month,
    yearNeeded: asym.year,
  };
  const refused = answer.year !== null || answer.month !== null || answer.day !== null || asym.month || asym.year;
  return { answer, refused };
}

test('date: a page fault exactly when the build refuses the date', { skip: SKIP }, async () => {
  const t = table('date.json');
  const grid = [];
  for (const y of t.grid.years) {
    for (let mo = t.grid.monthRange[0]; mo <= t.grid.monthRange[1]; mo++) {
      for (let d = t.grid.dayRange[0]; d <= t.grid.dayRange[1]; d++) grid.push([y, mo, d]);
    }
  }
  const dates = t.rows.map((row) => row.date).concat(grid);
  const answers = await checkProjects(dates.map(([year, month, day]) => project({ date: { year, month, day } })));
  const m = mismatches();
  t.rows.forEach((row, i) => {
    const { answer, refused } = pageDate(...row.date);
    m.check(row.name, 'the date rules', answer, row.page);
    m.check(row.name, 'check-project', familyKinds(answers[i], t.kinds), row.backend);
    m.check(row.name, 'the verdicts', refused, row.backend.length > 0);
  });
  grid.forEach((date, k) => {
    const refused = pageDate(...date).refused;
    const backend = familyKinds(answers[t.rows.length + k], t.kinds);
    const expected = calendarAccepts(...date) ? [] : ['InvalidDate'];
    m.check(`grid ${date.join('-')}`, 'the page', refused, expected.length > 0);
    m.check(`grid ${date.join('-')}`, 'check-project', backend, expected);
  });
  assert.deepEqual(m.list, []);
});

test('web links: a known link is judged exactly as the build judges it', { skip: SKIP }, async () => {
  const t = table('weblink.json');
  const values = t.rows.map((row) => (row.padTo ? row.value.padEnd(row.padTo, 'a') : row.value));
  const withTrackLink = (v) => {
    const area = stereoArea(2);
    area.tracks[1].webLink = v;
    return project({}, [area]);
  };
  const projects = values.flatMap((v) => [project({ discWebLink: v }), withTrackLink(v)]);
  const answers = await checkProjects(projects);
  const trackKinds = t.kinds.map((k) => 'Track' + k);
  const m = mismatches();
  t.rows.forEach((row, i) => {
    const known = R.webLinkFault(values[i], [values[i]]);
    const typed = R.webLinkFault(values[i], []);
    m.check(row.name, 'webLinkFault (known)', known, row.known);
    m.check(row.name, 'webLinkFault (typed)', typed, row.typed);
    if (typed !== known && typed !== 'notWeb') m.check(row.name, 'a typed link adds', typed, 'notWeb');
    m.check(row.name, 'check-project (disc)', familyKinds(answers[2 * i], t.kinds), row.backend);
    m.check(
      row.name,
      'check-project (track)',
      familyKinds(answers[2 * i + 1], trackKinds),
      row.backend.map((k) => 'Track' + k)
    );
    m.check(row.name, 'the verdicts', known === null, row.backend.length === 0);
  });
  assert.deepEqual(m.list, []);
});

test('catalogue numbers and genres: what the page writes the build takes', { skip: SKIP }, async () => {
  const t = table('catalog.json');
  const catalogProjects = t.catalogs.map((row) => {
    const c = R.catalogsAfterAlbumEdit(row.album, row.disc, row.typed);
    return project({ albumCatalog: c.album, discCatalog: c.disc });
  });
  const genreProjects = t.genres.map((row) =>
    local(R.applyAlbumGenres(project(), row.shown.map(([table, index]) => ({ table, index }))))
  );
  const answers = await checkProjects(catalogProjects.concat(genreProjects));
  const m = mismatches();
  t.catalogs.forEach((row, i) => {
    m.check(row.name, 'catalogsAfterAlbumEdit', R.catalogsAfterAlbumEdit(row.album, row.disc, row.typed), row.page);
    m.check(row.name, 'check-project', familyKinds(answers[i], t.kinds), [...row.backend].sort());
  });
  t.genres.forEach((row, k) => {
    const written = R.genresForProject(row.shown.map(([table, index]) => ({ table, index })));
    m.check(row.name, 'genresForProject', written, row.page.map(([table, index]) => ({ table, index })));
    m.check(row.name, 'check-project', familyKinds(answers[t.catalogs.length + k], t.kinds), row.backend);
  });
  assert.deepEqual(m.list, []);
});

test('layouts: every page layout is one the build plays', { skip: SKIP }, async () => {
  const t = table('layout.json');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velnomar-layouts-'));
  try {
    // One short generated file per channel count the rows need.
    const counts = [...new Set(t.rows.map((row) => (row.map ?? row.positions ?? []).length).filter((n) => n > 0))];
    const files = {};
    await pool(
      counts.map((n) => async () => {
        files[n] = path.join(dir, `ch${n}.dff`);
        const r = await run(['dsd-gen', '--channels', String(n), '--seconds', '0.1', '--signal', 'silence', files[n]]);
        assert.equal(r.code, 0, r.err);
      })
    );
    const m = mismatches();
    const legal = t.rows.filter((row) => row.layout !== null);
    for (const row of t.rows) {
      const layout = R.layoutForRolesAtCount(row.roles, row.count);
      m.check(row.name, 'layoutForRolesAtCount', layout, row.layout);
      m.check(row.name, 'channelMapAtCount', R.channelMapAtCount(row.roles, row.count), row.map);
      m.check(row.name, 'illegalSetReason', R.illegalSetReason(row.roles, row.count), row.layout === null ? 'other' : null);
      if (layout !== null) {
        m.check(row.name, 'LAYOUT_CONFIG', R.LAYOUT_CONFIG[layout], { count: row.count, trackMuteFlags: row.trackMuteFlags });
      }
    }
    const area = (row, map, withFile) => ({
      kind: 'multichannel',
      channels: { count: row.count, trackMuteFlags: row.trackMuteFlags ?? 0 },
      frameFormat: 'dst',
      audio: { tracks: withFile ? [{ dffPath: files[map.length] }] : [] },
      tracks: withFile ? [{ start: startPoint, channelMap: map }] : [],
      channelMap: withFile ? null : map,
    });
    const answers = await checkProjects(legal.map((row) => project({}, [area(row, row.map, false)])));
    legal.forEach((row, i) => m.check(row.name, 'check-project', familyKinds(answers[i], t.kinds), []));

    const asked = t.rows.filter((row) => row.layout !== null || row.positions);
    const roles = await pool(
      asked.map((row) => async () => {
        const file = path.join(dir, `${asked.indexOf(row)}.json`);
        fs.writeFileSync(file, JSON.stringify(project({}, [area(row, row.map ?? row.positions, true)])));
        return run(['track-roles', file, '--area', '0']);
      })
    );
    asked.forEach((row, i) => {
      const r = roles[i];
      if (row.layout !== null) {
        m.check(row.name, 'track-roles', [r.code, r.out], [0, `track 0 roles ${row.map.join(',')} mask ${row.trackMuteFlags}\n`]);
      } else {
        m.check(row.name, 'track-roles', [r.code, r.out.startsWith('error ')], [1, true]);
      }
    });
    assert.deepEqual(m.list, []);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// A project names its layout by the area's count and non-zero mute flags.
// Over files of four, five and six channels placed in every way some layout
// holds, under the channels of every layout a project can name, the page and
// the build's audio plan (plan-area) agree on whether the placement gives the
// named layout; and the count and flags a change of a channel writes are the
// ones the plan gives the area, with no named layout refused. Two files of
// one area share their tracks' flags.
test('named layouts: the page and the build agree on where a placement gives one, and on what a change names', { skip: SKIP }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velnomar-named-'));
  try {
    const files = {};
    await pool(
      [4, 5, 6].map((n) => async () => {
        files[n] = path.join(dir, `ch${n}.dff`);
        const r = await run(['dsd-gen', '--channels', String(n), '--seconds', '0.1', '--signal', 'silence', files[n]]);
        assert.equal(r.code, 0, r.err);
      })
    );
    // Every set of four, five or six roles some layout holds, in the usual order.
    const order = ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'];
    const sets = [];
    for (let bits = 1; bits < 64; bits++) {
      const roles = order.filter((_, i) => bits & (1 << i));
      if (roles.length >= 4 && (R.layoutForRolesAtCount(roles, 5) || R.layoutForRolesAtCount(roles, 6))) sets.push(roles);
    }
    const named = Object.values(R.LAYOUT_CONFIG).filter((c) => c.trackMuteFlags !== 0);
    const areaOf = (count, flags, roleLists, maps) => ({
      kind: 'multichannel',
      channels: { count, trackMuteFlags: flags },
      frameFormat: 'dst',
      audio: { tracks: roleLists.map((r) => ({ dffPath: files[r.length] })) },
      tracks: maps.map((m) => ({ start: startPoint, channelMap: m })),
      channelMap: null,
    });
    const pageWrite = (count, flags, roleLists, changed, counted) => {
      const paths = roleLists.map((_, i) => `f${i}`);
      return R.areaChannelWrite({ projectCount: count, projectFlags: flags, changed, trackPaths: paths, rolesByPath: Object.fromEntries(roleLists.map((r, i) => [`f${i}`, r])), counted });
    };
    // The count a change writes is the back end's count rule's, asked as the
    // page asks it: every file's roles shown.
    const countOf = async (count, roleLists) => {
      const roles = Object.fromEntries(roleLists.map((r, i) => [`f${i}`, r]));
      const area = { ...areaOf(count, 0, roleLists, roleLists.map(() => null)), audio: { tracks: roleLists.map((_, i) => ({ dffPath: `f${i}` })) } };
      const r = await run(['desktop-call', 'channel_count', JSON.stringify({ project: project({}, [area]), roles })]);
      assert.equal(r.code, 0, r.err);
      return JSON.parse(r.out)[0];
    };
    const m = mismatches();
    const asked = [];
    for (const roles of sets) {
      for (const c of named) {
        const w = pageWrite(c.count, c.trackMuteFlags, [roles], false);
        const name = `${roles.join(' ')} named ${c.count}/${c.trackMuteFlags}`;
        // Roles the named count cannot place give it no map: not given.
        if (w.trackMaps[0] === null) m.check(name, 'given', w.named.given, false);
        else asked.push({ name, given: w.named.given, area: areaOf(c.count, c.trackMuteFlags, [roles], w.trackMaps) });
      }
    }
    const changes = sets.map((roles) => [roles]).concat([
      [['L', 'R', 'LFE', 'Ls', 'Rs'], ['L', 'R', 'C', 'Ls', 'Rs']],
      [['L', 'R', 'C', 'LFE'], ['L', 'R', 'Ls', 'Rs']],
      [['L', 'R', 'Ls', 'Rs'], ['L', 'R', 'LFE', 'Rs']],
    ]);
    const changeCounts = await pool(changes.map((roleLists) => () => countOf(5, roleLists)));
    for (const [k, roleLists] of changes.entries()) {
      const w = pageWrite(5, 4, roleLists, true, changeCounts[k]);
      const name = `${roleLists.map((r) => r.join(' ')).join(' + ')} changed`;
      if (w.trackMuteFlags === null) {
        m.check(name, 'a change names a layout', null, 'flags');
        continue;
      }
      asked.push({ name, given: true, flags: w.trackMuteFlags, area: areaOf(w.count, w.trackMuteFlags, roleLists, w.trackMaps) });
    }
    const answers = await pool(
      asked.map((row, i) => async () => {
        const file = path.join(dir, `${i}.json`);
        fs.writeFileSync(file, JSON.stringify(project({}, [row.area])));
        return run(['plan-area', file]);
      })
    );
    asked.forEach((row, i) => {
      const out = answers[i].out;
      m.check(row.name, 'plan-area', answers[i].code, 0);
      // The page's verdict, against the plan's: given unless it raises McNamedLayoutNotGiven.
      m.check(row.name, 'given (the page; the plan in place of the table)', row.given, !/ McNamedLayoutNotGiven /.test(out));
      if (row.flags !== undefined) m.check(row.name, 'the flags (the plan; the page in place of the table)', Number(/ mute_flags (\d+)/.exec(out)?.[1]), row.flags);
    });
    assert.ok(asked.length > 100, `${asked.length} projects asked`);
    assert.deepEqual(m.list, []);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// The console's substitution table, read from its source: the page's must be
// the same rows in the same order, plus the no-break space.
function consoleSubstitutions() {
  const source = fs.readFileSync(path.join(REPO_ROOT, 'velnomar', 'src', 'cli', 'author_options.cpp'), 'utf8');
  const body = source.slice(source.indexOf('kCharSubstitutions = {{'), source.indexOf('}};'));
  return [...body.matchAll(/\{U'\\u([0-9A-Fa-f]{4})', "((?:[^"\\]|\\.)*)"\}/g)].map((m) => [
    String.fromCharCode(parseInt(m[1], 16)),
    m[2].replace(/\\(.)/g, '$1'),
  ]);
}

test('substitution: blocked characters with a row always encode afterwards', { skip: SKIP }, async () => {
  const t = table('substitution.json');
  const pageTable = SubstituteLogic.replaceableChars().map((c) => [c, SubstituteLogic.replacementFor(c)]);
  assert.deepEqual(local(pageTable), [...consoleSubstitutions(), ['\u00a0', ' ']]);

  const m = mismatches();
  const checked = await pool(t.rows.map((row) => () => run(['text-check', row.set, row.text])));
  const results = t.rows.map((row, i) => {
    const blocked = checked[i].out.split('\n').filter((l) => l !== '');
    m.check(row.name, 'text-check', [checked[i].code, blocked], [0, row.blocked]);
    const sub = SubstituteLogic.substituteBlocked(row.text, blocked, row.text.length);
    m.check(row.name, 'substituteBlocked', sub.text, row.page);
    m.check(row.name, 'changed', sub.changed, row.page !== row.text);
    const allHaveRows = blocked.every((c) => SubstituteLogic.replacementFor(c) !== null);
    m.check(row.name, 'every blocked character has a row', allHaveRows, row.encodes);
    return sub.text;
  });
  const encoded = await pool(t.rows.map((row, i) => () => run(['text-encode', row.set, results[i]])));
  t.rows.forEach((row, i) => m.check(row.name, 'text-encode accepts', encoded[i].code === 0, row.encodes));
  assert.deepEqual(m.list, []);
});
