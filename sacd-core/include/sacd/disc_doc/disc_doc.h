// disc-doc: the report "SACD IMAGE MAP" of an existing image, structure by
// structure in LSN order, closed by its totals and a sector balance that puts
// every sector of the file into exactly one row.
//
// The console program checks the arguments (check_disc_doc_args), reads the
// image (read_image), pre-checks it (open_disc_doc_image), builds a sink and
// calls describe_disc; with --json it prints totals_json_line. Every text here
// is English; the report itself also exists in Russian, chosen by the range's
// language.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "sacd/base/posix_file.h"
#include "sacd/disc_doc/describers.h"
#include "sacd/disc_doc/report_sink.h"
#include "sacd/disc_doc/report_texts.h"
#include "sacd/fs/byte_source.h"
#include "sacd/layout/image_reader.h"
#include "sacd/layout/layout.h"

namespace sacd::disc_doc {

// ---- the command line --------------------------------------------------------

// Either both ends or neither; from <= to.
struct DiscDocRange {
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> to;
  ReportLanguage language = ReportLanguage::English;
  bool operator==(const DiscDocRange&) const = default;
};

namespace disc_doc_arg {
struct UnknownFlag {
  std::string argument;
  bool operator==(const UnknownFlag&) const = default;
};
struct MissingValue {
  std::string flag;
  bool operator==(const MissingValue&) const = default;
};
struct EmptyValue {
  std::string flag;
  bool operator==(const EmptyValue&) const = default;
};
struct NotANumber {
  std::string flag;
  std::string value;
  bool operator==(const NotANumber&) const = default;
};
struct GivenTwice {
  std::string flag;
  bool operator==(const GivenTwice&) const = default;
};
struct ExtraArgument {
  std::string argument;
  bool operator==(const ExtraArgument&) const = default;
};
struct MissingImage {
  bool operator==(const MissingImage&) const = default;
};
struct HalfRange {
  bool operator==(const HalfRange&) const = default;
};
struct RangeReversed {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool operator==(const RangeReversed&) const = default;
};
}  // namespace disc_doc_arg

// A refused disc-doc command line.
class DiscDocArgError
    : public common::VariantError<disc_doc_arg::UnknownFlag, disc_doc_arg::MissingValue, disc_doc_arg::EmptyValue,
                                  disc_doc_arg::NotANumber, disc_doc_arg::GivenTwice, disc_doc_arg::ExtraArgument,
                                  disc_doc_arg::MissingImage, disc_doc_arg::HalfRange, disc_doc_arg::RangeReversed> {
 public:
  using VariantError::VariantError;
  // "disc-doc: unknown flag: -x", ... (English only).
  std::string text() const;
};
std::string disc_doc_arg_error_text(const DiscDocArgError& error);

// A checked disc-doc command line.
struct DiscDocArgs {
  std::string image;
  std::optional<std::string> out;
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> to;
  bool json = false;
  bool operator==(const DiscDocArgs&) const = default;
};

// The arguments after the word disc-doc, left to right; the first refusal ends
// the check.
std::expected<DiscDocArgs, DiscDocArgError> check_disc_doc_args(std::span<const std::string> args);

// ---- the report --------------------------------------------------------------

namespace disc_doc_error {
// The file is a plant master of 2064-byte sectors.
struct PlantMasterImage {
  bool operator==(const PlantMasterImage&) const = default;
};
// The image could not be opened for the report, or the sink failed.
struct Io {
  IoError error;
  bool operator==(const Io&) const = default;
};
// The --from/--to range touches no audio sector.
struct RangeMissesAudio {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // (first LSN, last LSN), in LSN order
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool operator==(const RangeMissesAudio&) const = default;
};
}  // namespace disc_doc_error

class DiscDocError : public common::VariantError<disc_doc_error::PlantMasterImage, disc_doc_error::Io,
                                                 disc_doc_error::RangeMissesAudio> {
 public:
  using VariantError::VariantError;
  // The plant-master and range texts as the console prints them; for Io the
  // operating system's text.
  std::string text() const;
};

// The counts of a report (see section 4 of the report for what each counts).
struct DiscDocTotals {
  std::uint64_t blocks_described = 0;
  std::uint64_t sectors_described = 0;
  std::uint64_t not_parsed_bytes = 0;
  std::uint64_t reserved_bytes = 0;
  std::uint64_t refusals = 0;
  std::uint64_t unassigned_sectors = 0;
  std::uint64_t fs_head_sectors = 0;
  std::uint64_t fs_head_unnamed = 0;
  std::uint64_t fs_tail_sectors = 0;
  std::uint64_t fs_tail_unnamed = 0;
  std::uint64_t fs_parsed = 0;
  std::uint64_t fs_not_parsed = 0;
  std::uint64_t fs_not_parsed_bytes = 0;
  std::uint64_t fs_reserved_bytes = 0;
  std::uint64_t zero_sectors = 0;
  std::uint64_t audio_sectors = 0;
  std::uint64_t audio_detailed = 0;
  std::uint64_t total_sectors = 0;
  std::uint64_t balance_sum = 0;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> spec_version;  // (major, minor) of the Master TOC at LSN 510
  bool operator==(const DiscDocTotals&) const = default;
};

// The totals as one JSON line without blanks (no line feed), keys in the
// report's order, "balances" last.
std::string totals_json_line(const DiscDocTotals& totals);

// Where the report reads the image from. Each open is a fresh read-only
// handle: one for the walk, one for every file-system sector map.
class ImageAccess {
 public:
  virtual ~ImageAccess() = default;
  struct Opened {
    std::unique_ptr<SectorSource> sectors;
    std::uint64_t size = 0;  // in bytes; 0 when it cannot be measured
  };
  virtual IoResult<Opened> open() const = 0;
  virtual IoResult<ByteSource> open_bytes() const = 0;
};

// The image file at a path.
class FileImageAccess final : public ImageAccess {
 public:
  explicit FileImageAccess(std::string path) : path_(std::move(path)) {}
  IoResult<Opened> open() const override;
  IoResult<ByteSource> open_bytes() const override;

 private:
  std::string path_;
};

// An image held in memory (tests, the fuzz target); `bytes` must outlive it.
class MemoryImageAccess final : public ImageAccess {
 public:
  explicit MemoryImageAccess(ByteView bytes) : bytes_(bytes) {}
  IoResult<Opened> open() const override;
  IoResult<ByteSource> open_bytes() const override;

 private:
  ByteView bytes_;
};

// The pre-check: a plant master of 2064-byte sectors is refused; with a range,
// so is a range that touches no audio sector. Nothing is written.
std::expected<void, DiscDocError> open_disc_doc_image(const std::string& path, const TypedDisc& disc,
                                                      const DiscDocRange& range);
std::expected<void, DiscDocError> open_disc_doc_image(const ImageAccess& image, const TypedDisc& disc,
                                                      const DiscDocRange& range);

// Writes the whole report through the sink, flushes it and returns the
// totals. The first form reads the file at `path` with the default
// describers; the second reads `image`, names it `path` in the header and asks
// `describers`.
std::expected<DiscDocTotals, DiscDocError> describe_disc(const std::string& path, const TypedDisc& disc,
                                                         const DiscDocRange& range, ReportSink& sink);
std::expected<DiscDocTotals, DiscDocError> describe_disc(const std::string& path, const ImageAccess& image,
                                                         const TypedDisc& disc, const DiscDocRange& range,
                                                         ReportSink& sink, const DescriberTable& describers);

// ---- pieces of the report frame ------------------------------------------------

// "1.20", "2.00": major, a point, minor in two digits.
std::string spec_version_text(std::uint8_t major, std::uint8_t minor);

enum class Obligation : std::uint8_t { Mandatory, Optional, Conditional, ForeignStandard };
std::string_view obligation_name(Obligation o);

// One row of section 1, the volume layout the standard fixes.
struct LayoutRow {
  std::string_view name;
  std::string_view section;
  std::uint64_t first_lsn = 0;
  std::uint64_t sectors = 0;
  Obligation obligation = Obligation::Mandatory;
  bool operator==(const LayoutRow&) const = default;
};
std::vector<LayoutRow> volume_layout_rows(bool version_2_or_later);

}  // namespace sacd::disc_doc
