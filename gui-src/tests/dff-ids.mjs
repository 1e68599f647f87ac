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

// Appends a DIIN chunk to a DSDIFF file: an EMID (which makes it an Edited
// Master) when `editMaster` is set, and one MARK per marker { type, frame,
// flags } (type 0 TrackStart, 1 TrackStop; flags the TrackFlags that switch
// channels off), each written from the DSDIFF layout.
export function appendDiin(file, markers, { editMaster = false } = {}) {
  const chunk = (id, body) => {
    const head = Buffer.alloc(12);
    head.write(id, 0, 'latin1');
    head.writeBigUInt64BE(BigInt(body.length), 4);
    return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
  };
  const parts = editMaster ? [chunk('EMID', Buffer.from('velnomar-test-em', 'latin1'))] : [];
  for (const { type, frame, flags = 0 } of markers) {
    const m = Buffer.alloc(22);
    const seconds = Math.floor(frame / 75);
    m.writeUInt16BE(Math.floor(seconds / 3600), 0);
    m.writeUInt8(Math.floor(seconds / 60) % 60, 2);
    m.writeUInt8(seconds % 60, 3);
    m.writeUInt32BE((frame % 75) * 37632, 4);
    m.writeUInt16BE(type, 12);
    m.writeUInt16BE(flags, 16);
    parts.push(chunk('MARK', m));
  }
  const data = Buffer.concat([readFileSync(file), chunk('DIIN', Buffer.concat(parts))]);
  data.writeBigUInt64BE(BigInt(data.length - 12), 4);
  writeFileSync(file, data);
}

// The samples of each channel of a plain DSDIFF file, one Buffer per channel
// (the sound chunk interleaves them byte by byte).
export function dffChannels(file) {
  const data = readFileSync(file);
  let count = 0;
  for (const top of chunks(data, 16, data.length)) {
    if (top.id === 'PROP') {
      for (const local of chunks(data, top.body + 4, top.body + top.size)) {
        if (local.id === 'CHNL') count = data.readUInt16BE(local.body);
      }
    }
    if (top.id !== 'DSD ' || count === 0) continue;
    const frames = Math.floor(top.size / count);
    const out = Array.from({ length: count }, () => Buffer.alloc(frames));
    for (let i = 0, at = top.body; i < frames; i++) for (let k = 0; k < count; k++) out[k][i] = data[at++];
    return out;
  }
  throw new Error(`${file}: no plain DSD sound`);
}
