// The disc-doc command's own pieces: its argument rules, its errors, the
// pre-check of the image, the JSON totals and where the report reads from.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "sacd/disc_doc/disc_doc.h"
#include "sacd/disc_doc/dispatch.h"
#include "sacd/text/text_helpers.h"
#include "precheck.h"

namespace sacd::disc_doc {
namespace {

// A sector number: an optional "+", then one or more decimal digits that fit
// in 64 bits.
std::optional<std::uint64_t> parse_sector_number(std::string_view text) {
  // Only one sign is dropped: "+5" gives 5, a lone "+" becomes empty and "++5" fails the digit
  // test. from_chars would not accept the sign itself.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  // The text is all digits by now, so what can still fail is the size: 18446744073709551615 is
  // accepted and the next number is refused.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The match is exact. A spelling such as "--to=5" is not a flag here and ends as UnknownFlag
// because of its dash.
bool is_flag(std::string_view a) { return a == "--to" || a == "--out" || a == "--json" || a == "--from"; }

constexpr std::uint64_t kPlantFrame = 2064;
// The user data of the plant frame of LSN 510: 510 frames of 2064 bytes, then
// the frame's 12-byte header.
constexpr std::uint64_t kPlantMasterTocOffset = 510 * kPlantFrame + 12;
// The signature starts at 510 * 2064 + 12 = 1,052,652 and is 8 bytes long, so a file must have at
// least 1,052,660 bytes to hold it. The comparison with this value is therefore a strict one.
constexpr std::uint64_t kPlantMinimumSize = 1'052'659;

class OwnedFileSource final : public SectorSource {
 public:
  explicit OwnedFileSource(File file) : file_(std::move(file)), source_(file_) {}
  IoResult<void> read_exact(std::span<std::uint8_t> out, std::uint64_t offset) const override {
    return source_.read_exact(out, offset);
  }
  const File& file() const { return file_; }

 private:
  // Must stay declared before source_: members are built in this order, and source_ is built from
  // this member, not from the parameter that has already been moved from.
  File file_;
  FileSectorSource source_;
};

}  // namespace

// Text typed by the user goes through escape_name_for_terminal before it is printed. The flag
// names are printed as they are, since check_disc_doc_args stores only spellings that is_flag
// accepted.
std::string DiscDocArgError::text() const {
  return visit(common::overloaded{
      [](const disc_doc_arg::UnknownFlag& e) {
        return "disc-doc: unknown flag: " + escape_name_for_terminal(e.argument);
      },
      [](const disc_doc_arg::MissingValue& e) { return "disc-doc: the flag needs a value: " + e.flag; },
      [](const disc_doc_arg::EmptyValue& e) {
        return fmt::format("disc-doc: {} has an empty value - give {}", e.flag,
                           e.flag == "--out" ? "a file" : "a sector number");
      },
      [](const disc_doc_arg::NotANumber& e) {
        return fmt::format("disc-doc: {} needs a sector number, and \"{}\" is not one", e.flag,
                           escape_name_for_terminal(e.value));
      },
      [](const disc_doc_arg::GivenTwice& e) { return fmt::format("disc-doc: {} is given twice - give it once", e.flag); },
      [](const disc_doc_arg::ExtraArgument& e) {
        return "disc-doc: extra argument: " + escape_name_for_terminal(e.argument);
      },
      [](const disc_doc_arg::MissingImage&) { return std::string("disc-doc: name the image to map"); },
      [](const disc_doc_arg::HalfRange&) {
        return std::string("disc-doc: a range needs both ends - give --from and --to together");
      },
      [](const disc_doc_arg::RangeReversed& e) {
        return fmt::format("disc-doc: the range starts after it ends: --from {}, --to {}", e.from, e.to);
      },
  });
}

std::string disc_doc_arg_error_text(const DiscDocArgError& error) { return error.text(); }

// One pass reads the arguments and stops at the first bad one. Rules that concern several
// arguments wait until the loop is over, so the order of the flags does not matter.
std::expected<DiscDocArgs, DiscDocArgError> check_disc_doc_args(std::span<const std::string> args) {
  DiscDocArgs out;
  bool have_image = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!is_flag(a)) {
      // A lone "-" is refused here too, so an image whose name starts with a dash needs a path
      // such as "./-name".
      if (a.starts_with('-')) return std::unexpected(disc_doc_arg::UnknownFlag{a});
      if (have_image) return std::unexpected(disc_doc_arg::ExtraArgument{a});
      out.image = a;
      // Kept apart from out.image so that an empty name still counts as given and a second one is
      // refused.
      have_image = true;
      continue;
    }
    if (a == "--json") {
      out.json = true;
      continue;
    }
    // Only a double dash marks the next argument as a flag: "--out --json" lacks a value, whereas
    // "--out -x" names the file "-x" and "--from -5" goes on to fail as NotANumber.
    if (i + 1 == args.size() || args[i + 1].starts_with("--")) return std::unexpected(disc_doc_arg::MissingValue{a});
    const std::string& value = args[++i];
    if (value.empty()) return std::unexpected(disc_doc_arg::EmptyValue{a});
    if (a == "--out") {
      if (out.out) return std::unexpected(disc_doc_arg::GivenTwice{a});
      out.out = value;
      continue;
    }
    const std::optional<std::uint64_t> number = parse_sector_number(value);
    if (!number) return std::unexpected(disc_doc_arg::NotANumber{a, value});
    // A reference to the end being set, so that one duplicate test and one assignment serve both
    // flags. The number is parsed first, so a malformed repeat is reported as NotANumber and not
    // as GivenTwice.
    std::optional<std::uint64_t>& end = a == "--from" ? out.from : out.to;
    if (end) return std::unexpected(disc_doc_arg::GivenTwice{a});
    end = number;
  }
  if (!have_image) return std::unexpected(disc_doc_arg::MissingImage{});
  // After this test both ends are present or neither is, which is what lets the next line read
  // out.to after testing only out.from. Equal ends are allowed and select one sector.
  if (out.from.has_value() != out.to.has_value()) return std::unexpected(disc_doc_arg::HalfRange{});
  if (out.from && *out.from > *out.to) return std::unexpected(disc_doc_arg::RangeReversed{*out.from, *out.to});
  return out;
}

std::string DiscDocError::text() const {
  return visit(common::overloaded{
      [](const disc_doc_error::PlantMasterImage&) {
        return std::string(
            "This image has 2064-byte sectors (a master for a pressing plant). The map does not describe it: "
            "addresses in it are counted differently. Use the 2048-byte variant.");
      },
      [](const disc_doc_error::Io& e) { return e.error.system_text(); },
      [](const disc_doc_error::RangeMissesAudio& e) {
        std::string text;
        format_pairs_joined(text, e.from, e.to, e.runs);
        return text;
      },
  });
}

std::string totals_json_line(const DiscDocTotals& t) {
  // The quotes belong to the value, so that a missing version is written as a bare null.
  const std::string version =
      t.spec_version ? fmt::format("\"{}\"", spec_version_text(t.spec_version->first, t.spec_version->second))
                     : std::string("null");
  // The placeholders are filled by position: a new key must be added at the same place in the text
  // and in the arguments, or values appear under the wrong names. Only the last value, balances,
  // is worked out here, from balance_sum and total_sectors.
  return fmt::format(
      "{{\"spec_version\":{},\"blocks_described\":{},\"sectors_described\":{},\"not_parsed_bytes\":{},"
      "\"reserved_bytes\":{},\"refusals\":{},\"fs_head_sectors\":{},\"fs_head_unnamed\":{},\"fs_tail_sectors\":{},"
      "\"fs_tail_unnamed\":{},\"fs_parsed\":{},\"fs_not_parsed\":{},\"fs_not_parsed_bytes\":{},"
      "\"fs_reserved_bytes\":{},\"zero_sectors\":{},\"audio_sectors\":{},\"audio_detailed\":{},"
      "\"unassigned_sectors\":{},\"total_sectors\":{},\"balance_sum\":{},\"balances\":{}}}",
      version, t.blocks_described, t.sectors_described, t.not_parsed_bytes, t.reserved_bytes, t.refusals,
      t.fs_head_sectors, t.fs_head_unnamed, t.fs_tail_sectors, t.fs_tail_unnamed, t.fs_parsed, t.fs_not_parsed,
      t.fs_not_parsed_bytes, t.fs_reserved_bytes, t.zero_sectors, t.audio_sectors, t.audio_detailed,
      t.unassigned_sectors, t.total_sectors, t.balance_sum, t.balance_sum == t.total_sectors ? "true" : "false");
}

IoResult<ImageAccess::Opened> FileImageAccess::open() const {
  auto file = File::open_regular(path_);
  if (!file) return std::unexpected(file.error());
  // A size that cannot be read becomes 0 and does not fail the open; precheck_image then skips its
  // plant test. The size is taken before the file is moved away.
  const std::uint64_t size = file->size().value_or(0);
  return Opened{std::make_unique<OwnedFileSource>(std::move(*file)), size};
}

IoResult<ByteSource> FileImageAccess::open_bytes() const {
  auto file = File::open_regular(path_);
  if (!file) return std::unexpected(file.error());
  auto source = ByteSource::from_file(std::move(*file));
  // Wraps the byte source's error in the IoError this interface returns, keeping its text.
  if (!source) return std::unexpected(IoError{EIO, false, IoOp::Stat, path_, source.error().text()});
  return std::move(*source);
}

IoResult<ImageAccess::Opened> MemoryImageAccess::open() const {
  return Opened{std::make_unique<MemorySectorSource>(bytes_), bytes_.size()};
}

IoResult<ByteSource> MemoryImageAccess::open_bytes() const { return ByteSource::memory(bytes_); }

std::expected<void, DiscDocError> precheck_image(const ImageAccess& image, const RegionIndex& regions,
                                                 const DiscDocRange& range) {
  // A failure to open is not reported here: the plant test is skipped and the range is still
  // checked.
  if (auto opened = image.open()) {
    // The length alone proves nothing, because 129 sectors of 2048 bytes are exactly 128 frames of
    // 2064. The signature at the plant offset decides, and a failed read counts as no match.
    if (opened->size > kPlantMinimumSize && opened->size % kPlantFrame == 0) {
      std::array<std::uint8_t, 8> head{};
      if (opened->sectors->read_exact(head, kPlantMasterTocOffset) && std::memcmp(head.data(), "SACDMTOC", 8) == 0)
        return std::unexpected(disc_doc_error::PlantMasterImage{});
    }
  }
  if (range.from && range.to) {
    auto runs = regions.audio_runs();
    // Runs and range include both ends, so a run 600..900 and a range 900..950 meet in one sector,
    // which is enough.
    for (const auto& [first, last] : runs)
      if (first <= *range.to && last >= *range.from) return {};
    // The error takes the runs along so that its text can list where the audio lies.
    return std::unexpected(disc_doc_error::RangeMissesAudio{std::move(runs), *range.from, *range.to});
  }
  return {};
}

std::expected<void, DiscDocError> open_disc_doc_image(const ImageAccess& image, const TypedDisc& disc,
                                                      const DiscDocRange& range) {
  // The temporary index lives until the call returns, which is as long as precheck_image uses it.
  return precheck_image(image, RegionIndex(disc), range);
}

std::expected<void, DiscDocError> open_disc_doc_image(const std::string& path, const TypedDisc& disc,
                                                      const DiscDocRange& range) {
  return open_disc_doc_image(FileImageAccess(path), disc, range);
}

}  // namespace sacd::disc_doc
