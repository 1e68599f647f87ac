// Rewrites the channel ids of a DSDIFF file's CHNL chunk in place, written
// from the DSDIFF layout (big-endian chunks: a 4-byte id, an 8-byte size, the
// data and a pad byte after an odd size; PROP holds "SND " and its local
// chunks), so that tests can give generated files any names.
import { readFileSync, writeFileSync } from 'node:fs';

function* chunks(data, start, end) {
  for (let at = start; at + 12 <= end; ) {
    const size = Number(data.readBigUInt64BE(at + 4));
    yield { id: data.toString('latin1', at, at + 4), body: at + 12, size };
    at += 12 + size + (size & 1);
  }
}

export function setDffChannelIds(file, ids) {
  const data = readFileSync(file);
  if (data.toString('latin1', 0, 4) !== 'FRM8' || data.toString('latin1', 12, 16) !== 'DSD ') throw new Error(`${file}: not a DSDIFF file`);
  for (const prop of chunks(data, 16, data.length)) {
    if (prop.id !== 'PROP') continue;
    for (const local of chunks(data, prop.body + 4, prop.body + prop.size)) {
      if (local.id !== 'CHNL') continue;
      const count = data.readUInt16BE(local.body);
      if (count !== ids.length) throw new Error(`${file} has ${count} channels, ${ids.length} ids given`);
      ids.forEach((id, k) => data.write(id.padEnd(4).slice(0, 4), local.body + 2 + 4 * k, 'latin1'));
      writeFileSync(file, data);
      return;
    }
  }
  throw new Error(`${file}: no CHNL chunk`);
}
