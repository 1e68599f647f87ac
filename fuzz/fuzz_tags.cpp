// The tag readers on any bytes: the DIIN body parser, the track file probe of a
// DSF and a DSDIFF file, the per-track tags of a DSDIFF file and the language
// list values. Nothing may crash and memory stays within the readers' caps.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sacd/audio/container/edit_master_read.h"
#include "sacd/audio/container/file_tags.h"
#include "sacd/audio/container/tag_items.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Scratch files named by extension, one pair per process.
std::string scratch(const char* ext) {
  char name[] = "/tmp/fuzz_tags_XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  const std::string path = std::string(name) + ext;
  std::rename(name, path.c_str());
  return path;
}

bool write_to(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sacd::audio;
  static const std::string dff = scratch(".dff");
  static const std::string dsf = scratch(".dsf");
  const sacd::ByteView bytes(data, size);

  if (auto diin = parse_diin(bytes); diin) {
    for (const DiinMarker& m : diin->markers) check(m.markType != 3 && m.markType <= 4);
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto langs = parse_language_list(text); langs) {
    for (const LanguageEntry& l : *langs) check(l.code.size() == 2);
  }
  if (write_to(dff, data, size)) {
    (void)probe_audio_file(dff);
    auto tags = read_audio_tags(dff);
    check(tags.has_value());
  }
  if (write_to(dsf, data, size)) (void)probe_audio_file(dsf);
  return 0;
}
