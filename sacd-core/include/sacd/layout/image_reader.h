// The image reader: turns an existing image file into a TypedDisc. It never
// trusts the image: it lays the file out as raw spans guided by the Master TOC's
// area addresses and the signatures it finds, replaces each known span by its
// parsed record where the record parses, and groups the result. An image that
// does not fit the SACD layout reads as one OpaqueImage span; only an unusable
// path is an error.
//
// The reader reads only the service sectors it classifies or parses, one
// positioned read each, and never the audio.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/base/posix_file.h"
#include "sacd/structures/image_read_error.h"
#include "sacd/layout/layout.h"

namespace sacd {

// Where the reader takes its sectors from: an open image file, or (for tests
// and the fuzzer) bytes in memory.
class SectorSource {
 public:
  virtual ~SectorSource() = default;
  // Reads exactly out.size() bytes at `offset`; an early end is an IoError with
  // `eof` set.
  virtual IoResult<void> read_exact(std::span<std::uint8_t> out, std::uint64_t offset) const = 0;
};

class FileSectorSource final : public SectorSource {
 public:
  explicit FileSectorSource(const File& file) : file_(file) {}
  IoResult<void> read_exact(std::span<std::uint8_t> out, std::uint64_t offset) const override;

 private:
  const File& file_;
};

class MemorySectorSource final : public SectorSource {
 public:
  explicit MemorySectorSource(ByteView data) : data_(data) {}
  IoResult<void> read_exact(std::span<std::uint8_t> out, std::uint64_t offset) const override;

 private:
  ByteView data_;
};

// Reads the image at `path`. Fails when the path cannot be examined or opened
// (Io), names a directory (Localized PathIsADirectory), or a sector inside the
// file could not be read (Io with that read's error: no answer is built on
// bytes that did not come back); every problem of the bytes themselves
// degrades to raw spans or to the opaque disc. The file is closed before it
// returns.
std::expected<TypedDisc, ImageReadError> read_image(const std::string& path);

// The same over any sector source holding `size` bytes; `source` becomes the
// typed disc's source path. Cannot fail.
TypedDisc read_image_from(const SectorSource& src, std::uint64_t size, const std::string& source);

// The 2048 bytes of sector `lsn`, or nothing when positioning or reading the
// whole sector fails (the I/O error is discarded).
std::optional<Bytes> read_sector_zero_filled(const SectorSource& src, std::uint64_t lsn);
std::optional<Bytes> read_sector_zero_filled(const File& file, std::uint64_t lsn);

// `count` sectors from `first_lsn`, read one by one, or nothing as soon as one
// fails. A count of 0 gives an empty buffer.
std::optional<Bytes> read_sectors(const SectorSource& src, std::uint64_t first_lsn, std::uint64_t count);
std::optional<Bytes> read_sectors(const File& file, std::uint64_t first_lsn, std::uint64_t count);

// SourceSpan regions covering exactly [toc_lsn, end_lsn) (only the Area TOC
// sector when the end is not beyond it), classified by the signatures of the
// list structures that follow the Area TOC sector. `text_end` is the Track_Text
// end, in sectors relative to the Area TOC.
std::vector<Region> scan_area_toc_list(const SectorSource& src, std::uint64_t toc_lsn, std::uint64_t end_lsn,
                                       std::uint64_t text_end);
std::vector<Region> scan_area_toc_list(const File& file, std::uint64_t toc_lsn, std::uint64_t end_lsn,
                                       std::uint64_t text_end);

// When the list ends in an Unlisted span, cuts it at the extents of the listed
// structures: [toc + P[j], toc + P[j+1]) (the last up to toc + toc_length)
// become ListedAreaData, the rest stays Unlisted. `pointers` is sorted and free
// of duplicates.
void split_tail_span(std::vector<Region>& regions, std::uint64_t toc_lsn, const std::vector<std::uint64_t>& pointers,
                     std::uint64_t toc_length);

// The sector or nothing, like read_sector_zero_filled.
std::optional<Bytes> try_read_sector(const SectorSource& src, std::uint64_t lsn);
std::optional<Bytes> try_read_sector(const File& file, std::uint64_t lsn);

// The sector, or Truncated when the file ends inside it, or Io with the
// operating-system error when positioning or reading fails otherwise.
std::expected<Bytes, ImageReadError> read_sector(const SectorSource& src, std::uint64_t lsn);
std::expected<Bytes, ImageReadError> read_sector(const File& file, std::uint64_t lsn);

}  // namespace sacd
