// Random bytes as a DSDIFF file: its DffStructure and tag are built (and its
// Edited Master read, when the reader takes it) and the rules on source files
// run over them. Every chunk the walk lists has its header inside the file, and
// the sound chunk lists no more local chunks than the walk listed in all.
#include <cstdint>

#include "sacd/audio/container/edit_master_read.h"
#include "sacd/conformance/source_views.h"
#include "source_rules_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sacd::conformance;
  const sacd::ByteView bytes(data, size);
  const sacd::ByteSource src = sacd::ByteSource::memory(bytes);
  SourceViews views;
  auto dff = build_dff_structure(src);
  fuzz_support::check(dff.has_value());
  fuzz_support::check(dff->file_len == size && dff->all_chunks.size() <= kMaxWalkChunks);
  for (const ChunkEntry& e : dff->all_chunks) fuzz_support::check(e.offset + 12 <= size);
  fuzz_support::check(dff->frm8_chunks.size() <= dff->all_chunks.size());
  fuzz_support::check(!dff->sound || dff->sound->local_chunks.size() <= dff->all_chunks.size());
  auto tag = dff_tag_bytes(src, *dff);
  fuzz_support::check(tag.has_value());
  views.dff = std::move(*dff);
  views.id3_tag = std::move(*tag);
  auto em = sacd::audio::read_edited_master_from(sacd::audio::CountingReader::over_bytes(bytes), size);
  if (em) views.edit_master = std::move(*em);
  fuzz_support::run_source_rules(views);
  return 0;
}
