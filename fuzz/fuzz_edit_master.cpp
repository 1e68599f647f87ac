// The Edited Master reader on any bytes, from memory and through a file, and
// the DIIN marker reader of track files. Nothing may crash, memory stays within
// the reader's caps whatever sizes the bytes declare, and a returned record
// holds together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sacd/audio/container/edit_master_read.h"
#include "support.h"

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sacd::audio;
  const sacd::ByteView bytes(data, size);
  auto em = read_edited_master_from(CountingReader::over_bytes(bytes), size);
  if (em) {
    check(em->channel_count == 2 || em->channel_count == 5 || em->channel_count == 6);
    check(em->mark_chunks == em->markers.size() + em->markers_set_aside);
    check(em->has_emid == !em->emid.empty());
    if (const auto* dst = std::get_if<EmDst>(&em->sound)) {
      check(em->is_dst && dst->index.size() == em->frame_count);
      for (const DstiEntry& e : dst->index) check(e.offset + e.length <= size);
    } else {
      const auto& dsd = std::get<EmDsd>(em->sound);
      check(dsd.data_offset + dsd.data_len <= size);
    }
    for (const DiinMarker& m : em->markers) check(m.markType != 3 && m.markType <= 4);
  }
  static const std::string path = fuzz_support::scratch_file(".dff");
  if (fuzz_support::write_scratch(path, data, size)) {
    auto from_file = read_edited_master(path);
    check(from_file.has_value() == em.has_value());
    if (em) check(*from_file == *em);
    if (auto markers = read_dff_markers(path); markers && *markers) {
      check(!(*markers)->empty());
      (void)first_track_start_offset(**markers);
    }
    (void)dff_pause_in_file(path);
  }
  return 0;
}
