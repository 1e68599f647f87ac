// The tag readers on any bytes: the DIIN body parser, the track file probe of a
// DSF and a DSDIFF file, the per-track tags of a DSDIFF file and the language
// list values. Nothing may crash and memory stays within the readers' caps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sacd/audio/container/edit_master_read.h"
#include "sacd/audio/container/file_tags.h"
#include "sacd/audio/container/tag_items.h"
#include "support.h"

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sacd::audio;
  static const std::string dff = fuzz_support::scratch_file(".dff");
  static const std::string dsf = fuzz_support::scratch_file(".dsf");
  const sacd::ByteView bytes(data, size);

  if (auto diin = parse_diin(bytes); diin) {
    for (const DiinMarker& m : diin->markers) check(m.markType != 3 && m.markType <= 4);
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto langs = parse_language_list(text); langs) {
    for (const LanguageEntry& l : *langs) check(l.code.size() == 2);
  }
  if (fuzz_support::write_scratch(dff, data, size)) {
    (void)probe_audio_file(dff);
    auto tags = read_audio_tags(dff);
    check(tags.has_value());
  }
  if (fuzz_support::write_scratch(dsf, data, size)) (void)probe_audio_file(dsf);
  return 0;
}
