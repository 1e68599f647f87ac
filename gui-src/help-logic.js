// Reads one help section's text into blocks: headings ("# "), list items
// ("- "), example blocks (lines indented by four blanks) and paragraphs. The
// text never holds markup; the screen adds the tags and escapes the text.
// Pure; never throws on odd input.
var HelpLogic = (function () {
  'use strict';

  function blocks(text) {
    if (typeof text !== 'string') return [];
    var out = [];
    var para = [];
    var pre = null; // the example block the previous line belongs to

    function endPara() {
      if (para.length) out.push({ kind: 'para', text: para.join(' ') });
      para = [];
    }

    text.split('\n').forEach(function (raw) {
      var line = raw.trimEnd();
      if (line === '') {
        endPara();
        pre = null;
        return;
      }
      if (line.slice(0, 4) === '    ') {
        endPara();
        if (pre) {
          pre.text += '\n' + line.slice(4);
        } else {
          pre = { kind: 'pre', text: line.slice(4) };
          out.push(pre);
        }
        return;
      }
      pre = null;
      line = line.trimStart();
      if (line.slice(0, 2) === '# ') {
        endPara();
        out.push({ kind: 'head', text: line.slice(2) });
      } else if (line.slice(0, 2) === '- ') {
        endPara();
        out.push({ kind: 'item', text: line.slice(2) });
      } else {
        para.push(line);
      }
    });
    endPara();
    return out;
  }

  return { blocks: blocks };
})();
