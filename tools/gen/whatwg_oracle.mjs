// Reference results of the WHATWG legacy codecs, from the npm package
// text-encoding 0.7.0, for the exhaustive comparison in
// sacd-core/tests/text/whatwg_codecs_test.cpp.
//
// Usage: node tools/gen/whatwg_oracle.mjs <output file>
//
// For each of shift_jis, euc-kr, gbk and big5 the file holds, one line per
// input and in this order:
//   - decoding of each single byte 0x00..0xFF, then of each two-byte input
//     lead 0x81..0xFE x trail 0x40..0xFE: the code points as upper-case hex
//     separated by single spaces;
//   - encoding of each BMP scalar value U+0000..U+FFFF (surrogates skipped):
//     the bytes as upper-case hex pairs separated by single spaces, or "!"
//     when the code point has no mapping;
//   - decoding of 20 000 byte sequences of 1 to 13 bytes, drawn by a fixed
//     generator that favours lead bytes, gb18030's digit bytes and bytes next to
//     range edges, to exercise the put-back and four-byte paths: the input as
//     hex pairs, "|", the code points.
// A section starts with the line "decode <label>", "encode <label>" or
// "sequences <label>".
//
// text-encoding 0.7.0 departs from the Encoding Standard in two places, which
// this script puts right (and counts on standard error) so that the reference
// is the standard's behaviour:
//   1. Its Shift_JIS encoder treats indexOf's -1 as a pointer, so a code point
//      without a mapping comes out as the bytes 80 3F instead of an error.
//      No mapped code point gives 80 3F (3F is no trail byte).
//   2. Its EUC-KR decoder puts an ASCII trail byte back on the stream only when
//      the pointer is null, not whenever the code point is null (the standard's
//      step); so lead + ASCII trail without a code point loses the trail byte.
//      Its sequences avoid the bytes 0x41..0x7F, which would meet the defect
//      where it cannot be put right line by line.
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';

const require = createRequire(import.meta.url);
const LABELS = ['shift_jis', 'euc-kr', 'gbk', 'big5'];
const hex2 = (b) => b.toString(16).toUpperCase().padStart(2, '0');
const hexCp = (s) => Array.from(s, (ch) => ch.codePointAt(0).toString(16).toUpperCase()).join(' ');

// The lines of one label, and the number of corrections applied.
function reference(label) {
  const { TextEncoder, TextDecoder } = require('text-encoding');
  const lines = [];
  let corrected = 0;
  const dec = new TextDecoder(label);
  lines.push(`decode ${label}`);
  for (let b = 0; b < 256; b++) lines.push(hexCp(dec.decode(new Uint8Array([b]))));
  for (let lead = 0x81; lead <= 0xfe; lead++) {
    for (let trail = 0x40; trail <= 0xfe; trail++) {
      let s = dec.decode(new Uint8Array([lead, trail]));
      if (label === 'euc-kr' && trail < 0x80 && s === '\uFFFD') {
        s += String.fromCharCode(trail);
        corrected++;
      }
      lines.push(hexCp(s));
    }
  }
  const enc = new TextEncoder(label, { NONSTANDARD_allowLegacyEncoding: true });
  lines.push(`encode ${label}`);
  for (let cp = 0; cp < 0x10000; cp++) {
    if (cp >= 0xd800 && cp <= 0xdfff) continue;
    let line;
    try {
      const bytes = enc.encode(String.fromCharCode(cp));
      if (label === 'shift_jis' && bytes.length === 2 && bytes[0] === 0x80 && bytes[1] === 0x3f) {
        line = '!';
        corrected++;
      } else {
        line = Array.from(bytes, hex2).join(' ');
      }
    } catch (e) {
      line = '!';
    }
    lines.push(line);
  }
  lines.push(`sequences ${label}`);
  const favoured = [
    0x00, 0x30, 0x35, 0x39, 0x3f, 0x40, 0x41, 0x5b, 0x7e, 0x7f, 0x80, 0x81, 0x82, 0x84, 0x87, 0x88, 0x8e, 0x90,
    0x9f, 0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xc6, 0xc7, 0xc8, 0xdf, 0xe0, 0xe3, 0xea, 0xef, 0xf0, 0xf9, 0xfa, 0xfc,
    0xfd, 0xfe, 0xff,
  ];
  let seed = 0x2545f491;
  const next = () => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return seed >>> 8;
  };
  for (let n = 0; n < 20000; n++) {
    const len = 1 + (next() % 10);
    const bytes = [];
    while (bytes.length < len) {
      const r = next();
      if (r % 8 === 0) {
        // A four-byte gb18030 shape: lead, digit, lead, digit.
        bytes.push(0x81 + (next() % 126), 0x30 + (next() % 10), 0x81 + (next() % 126), 0x30 + (next() % 10));
        continue;
      }
      const b = r & 1 ? favoured[(r >>> 1) % favoured.length] : (r >>> 1) & 0xff;
      if (label === 'euc-kr' && b >= 0x41 && b <= 0x7f) continue;
      bytes.push(b);
    }
    lines.push(bytes.map(hex2).join(' ') + '|' + hexCp(dec.decode(new Uint8Array(bytes))));
  }
  return { text: lines.join('\n') + '\n', corrected };
}

if (isMainThread) {
  const outPath = process.argv[2];
  if (!outPath) {
    console.error('usage: node whatwg_oracle.mjs <output file>');
    process.exit(2);
  }
  // The encoders' linear index searches take a few seconds per label: one
  // worker per label.
  const results = await Promise.all(
    LABELS.map(
      (label) =>
        new Promise((resolve, reject) => {
          const w = new Worker(new URL(import.meta.url), { workerData: label });
          w.once('message', resolve);
          w.once('error', reject);
        }),
    ),
  );
  writeFileSync(outPath, results.map((r) => r.text).join(''));
  const counts = LABELS.map((l, i) => `${l} ${results[i].corrected}`).join(', ');
  console.error(`whatwg_oracle: corrections of text-encoding 0.7.0 defects: ${counts}`);
} else {
  parentPort.postMessage(reference(workerData));
}
