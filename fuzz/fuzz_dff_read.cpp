// The DSDIFF reader on any bytes: the strict and the lenient header reading,
// then both DST frame walks (with and without frame bodies, buffered and
// unbuffered). Nothing may crash, and memory must stay bounded by the input
// whatever sizes the bytes declare. Every channel id, as a console line shows
// it, is valid UTF-8 holding no control character (tab and line feed
// included) and no bidirectional control.
#include <cstddef>
#include <cstdint>

#include "sacd/audio/container/dff_read.h"
#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/cli/channel_layout.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void walk(sacd::ByteView bytes, bool counted, bool want_body, std::size_t buffer) {
  using namespace sacd::audio;
  auto w = dff_dst_reader_from(CountingReader::over_bytes(bytes, buffer));
  if (!w) return;
  for (;;) {
    const std::uint64_t before = w->remaining;
    auto step = counted ? next_counted_dst_frame(*w, want_body) : next_dst_frame(*w, want_body);
    if (!step || step->kind == DstStep::Kind::End) return;
    // Every step consumes at least a chunk header, so the walk ends.
    check(w->remaining + 12 <= before);
    check(step->size <= std::uint64_t{w->channel_count} * 4704 + 64);
    check(step->body.size() == (want_body ? step->size : 0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sacd::audio;
  const sacd::ByteView bytes(data, size);
  for (bool lenient : {false, true}) {
    auto info = parse_dff_header(CountingReader::over_bytes(bytes), lenient);
    if (info) {
      check(info->reader.position() <= size);
      check(!info->is_dst || lenient);
      check(info->channels.size() <= 65535);
      for (const DffChannelId id : info->channels) {
        const std::string shown = velnomar::cli::channel_id_text(id);
        check(sacd::is_valid_utf8(shown));
        sacd::for_each_char(shown, [](char32_t c) { check(!sacd::is_terminal_escaped(c)); });
      }
    } else {
      // A short input is a truncation, never an I/O failure.
      check(!info.error().is<dff_error::Io>());
      check(dff_error_reason(info.error()) <= 16);
    }
  }
  for (bool counted : {false, true}) {
    for (bool want_body : {false, true}) walk(bytes, counted, want_body, want_body ? kReadBufferBytes : 0);
  }
  return 0;
}
