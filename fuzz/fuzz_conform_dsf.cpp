// Random bytes as a DSF file: its DsfHead and tag are built and the rules on
// source files run over them. The head never exceeds its bound, the metadata
// bytes never exceed 10, and the tag is the file's tail from the pointer.
#include <cstdint>

#include "sacd/conformance/source_views.h"
#include "source_rules_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sacd::conformance;
  const sacd::ByteSource src = sacd::ByteSource::memory(sacd::ByteView(data, size));
  SourceViews views;
  auto head = build_dsf_head(src);
  fuzz_support::check(head.has_value());
  fuzz_support::check(head->file_len == size && head->head.size() <= kDsfHeadBytes && head->metadata.size() <= 10);
  auto tag = dsf_tag_bytes(src, *head);
  fuzz_support::check(tag.has_value());
  if (*tag) {
    const std::uint64_t p = sacd::raw::u64le(head->head.data() + 20);
    fuzz_support::check(p < size && (*tag)->size() <= size - p);
  }
  views.dsf_head = std::move(*head);
  views.id3_tag = std::move(*tag);
  fuzz_support::run_source_rules(views);
  return 0;
}
