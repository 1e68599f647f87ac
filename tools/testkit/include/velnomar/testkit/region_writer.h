// Test support: writes the regions of a layout to a new file, in order: a typed
// region as its record's emit writes it, a Bytes region as its bytes, and the
// raw runs (SourceSpan, the padding of BytesWithPadding) copied from the
// layout's source file.
#pragma once

#include <algorithm>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "sacd/base/posix_file.h"
#include "sacd/layout/layout.h"

namespace sacd::testimage {

// Regions are written back to back from offset 0, so their order and lengths alone decide where
// each one lands. The first failure ends the run and comes back as text; this function does not
// remove the partly written file.
inline std::expected<void, std::string> write_regions(const DiscLayout& layout, const std::string& out_path) {
  auto out = File::create_exclusive(out_path);
  if (!out) return std::unexpected("create " + out_path + ": " + out.error().system_text());
  std::optional<File> source;
  std::uint64_t pos = 0;

  auto put = [&](ByteView bytes) -> std::expected<void, std::string> {
    if (!out->pwrite_all(bytes, pos)) return std::unexpected(std::string("write failed"));
    pos += bytes.size();
    return {};
  };
  // Opens the source on the first raw run, so a layout without one never touches its source file.
  auto copy = [&](std::uint64_t offset, std::uint64_t len) -> std::expected<void, std::string> {
    if (!source) {
      auto f = File::open_read(layout.source);
      if (!f) return std::unexpected("open source " + layout.source);
      source.emplace(std::move(*f));
    }
    Bytes buf;
    while (len > 0) {
      // At most 1 MiB a turn: a run of 2.5 MiB is read as 1, 1 and 0.5 MiB. The resize also
      // shrinks the last read to what is left.
      buf.resize(std::size_t(std::min<std::uint64_t>(len, 1 << 20)));
      if (!source->pread_exact(buf, offset)) return std::unexpected(std::string("source read failed"));
      if (auto r = put(buf); !r) return r;
      offset += buf.size();
      len -= buf.size();
    }
    return {};
  };

  for (const Region& r : layout.regions) {
    std::expected<void, std::string> done;
    if (auto* s = std::get_if<region::SourceSpan>(&r)) {
      done = copy(s->offset, s->len);
    } else if (auto* b = std::get_if<region::Bytes>(&r)) {
      done = put(b->bytes);
    } else if (auto* p = std::get_if<region::BytesWithPadding>(&r)) {
      done = put(p->bytes);
      // Copies the padding only after the bytes went out, or its result would hide their error.
      if (done) done = copy(p->padding_offset, p->padding_len);
    } else {
      auto bytes = std::visit(
          [](const auto& typed) -> std::expected<Bytes, ImageReadError> {
            // The lambda is compiled for every region type; one without record.emit() turns into
            // an error at run time.
            if constexpr (requires { typed.record.emit(); }) return emit_bytes(typed.record);
            else return std::unexpected(ImageReadError::malformed("not a typed region"));
          },
          r);
      if (!bytes) return std::unexpected(std::string(region_variant_name(r)) + ": " + bytes.error().text());
      done = put(*bytes);
    }
    if (!done) return done;
  }
  // The close is checked because a write error can surface only here.
  if (!out->close()) return std::unexpected(std::string("close failed"));
  return {};
}

}  // namespace sacd::testimage
