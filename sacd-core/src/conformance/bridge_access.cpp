// The bridge rules' ways into the image and the file-list lookups they share.
#include "sacd/conformance/bridge_access.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "read_failure.h"
#include "sacd/base/checked.h"
#include "sacd/base/posix_file.h"
#include "sacd/base/utf8.h"
#include "sacd/fs/build/tree.h"
#include "sacd/fs/udf_tag.h"

namespace sacd::conformance {

namespace {

// The operating system's message and its error number.
std::string os_error_text(const IoError& e) { return fmt::format("{} (os error {})", e.system_text(), e.err); }

// Folds ASCII letters only and ignores the locale. Bytes of multi-byte UTF-8 characters lie
// outside A to Z and pass through unchanged.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because std::equal takes its length from a alone and would read
// past a shorter b.
bool folded_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return fold(x) == fold(y);
         });
}

// `path` starts with `directory` and "/" (folded), and the prefix ends on a
// character boundary of `path`.
bool lies_under(std::string_view path, std::string_view directory) {
  // The length counts the slash too, and testing it first keeps the index path[directory.size()]
  // in range.
  const std::size_t n = directory.size() + 1;
  if (path.size() < n || !folded_equal(path.substr(0, directory.size()), directory) || path[directory.size()] != '/')
    return false;
  // A path that is just the directory and its slash counts as under it. Otherwise the byte after
  // the slash must not be a UTF-8 continuation byte: 0xA9 & 0xC0 gives 0x80 and is refused, while
  // an ASCII letter is accepted.
  return path.size() == n || (static_cast<std::uint8_t>(path[n]) & 0xC0) != 0x80;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Has three results: an empty optional when no image path was given, which is a success; an error
// text when the file can't be opened or measured; and otherwise the opened source. Callers must
// test both layers before dereferencing.
std::expected<std::optional<ByteSource>, std::string> open_bridge_image(const std::optional<std::string>& image_path) {
  if (!image_path) return std::optional<ByteSource>{};
  auto file = File::open_read(*image_path);
  if (!file)
    return std::unexpected(
        fmt::format("cannot open the image to check the bridge file system: {}", os_error_text(file.error())));
  // The length is asked for while the File is still held here, so a failure can be reported with
  // the system's message and error number. The next step moves the file into the source.
  if (auto size = file->size(); !size)
    return std::unexpected(
        fmt::format("cannot read the image length to check the bridge file system: {}", os_error_text(size.error())));
  auto source = ByteSource::from_file(std::move(*file));
  if (!source)
    return std::unexpected(
        fmt::format("cannot read the image length to check the bridge file system: {}", source.error().text()));
  return std::optional<ByteSource>(std::move(*source));
}

// Turns the ways of having no volume into rule outcomes. No image and no recognised volume are
// both not applicable, while a failed open or a failed read of the recognition area is a read
// error. A caller that gets a source therefore knows recognition succeeded.
std::expected<ByteSource, RuleOutcome> open_bridge_volume(const std::optional<std::string>& image_path) {
  auto image = open_bridge_image(image_path);
  if (!image) return std::unexpected(RuleOutcome::read_error(std::move(image.error())));
  if (!*image) return std::unexpected(RuleOutcome::not_applicable());
  auto recognised = recognise_volume(**image);
  if (!recognised)
    return std::unexpected(RuleOutcome::read_error(
        fmt::format("could not read the file-system recognition area of the image: {}", recognised.error().debug())));
  if (!*recognised) return std::unexpected(RuleOutcome::not_applicable());
  return std::move(**image);
}

// Lists the files of the bridge volume, preferring ISO9660: when it is present, UDF is not
// consulted, even if the ISO9660 descriptor or tree proves broken. No image, no recognised volume
// and no UDF anchor all yield a default InventoryLoad. Unreadable means bytes could not be
// fetched; Broken means they were fetched but made no sense.
InventoryLoad load_bridge_inventory(const std::optional<std::string>& image_path) {
  using Kind = InventoryLoad::Kind;
  auto image = open_bridge_image(image_path);
  if (!image) return {Kind::Unreadable, std::move(image.error()), {}};
  if (!*image) return {};
  const ByteSource& source = **image;
  const auto recognition_unread = [](const FsError& e) {
    return InventoryLoad{
        Kind::Unreadable, fmt::format("could not read the file-system recognition area of the image: {}", e.debug()), {}};
  };
  // A step that could not read its bytes leaves the image unread, whatever
  // the step makes of bytes that were read (`otherwise`).
  const auto unread_or_load = [](const FsError& e, std::string_view what, InventoryLoad otherwise) {
    const auto unread = [what](const std::string& text) {
      return InventoryLoad{Kind::Unreadable, fmt::format("could not read the {}: {}", what, text), {}};
    };
    return unread_or(e, unread, std::move(otherwise));
  };
  const auto broken = [](const FsError& e, std::string_view text) {
    return InventoryLoad{Kind::Broken, fmt::format("{}: {}", text, e.text()), {}};
  };
  auto recognised = recognise_volume(source);
  if (!recognised) return recognition_unread(recognised.error());
  if (!*recognised) return {};
  const auto iso9660 = has_iso9660(source);
  if (!iso9660) return recognition_unread(iso9660.error());
  if (*iso9660) {
    auto pvd = read_iso9660_pvd(source);
    // The Broken result is built beforehand and handed over as the fallback, so it is returned
    // only if the error was not a failed read.
    if (!pvd) return unread_or_load(pvd.error(), "ISO9660 PVD", broken(pvd.error(), "ISO9660 PVD did not parse"));
    auto tree = read_iso9660_tree(source, *pvd);
    if (!tree)
      return unread_or_load(tree.error(), "ISO9660 inventory", broken(tree.error(), "ISO9660 inventory did not read"));
    return {Kind::Iso, {}, std::move(*tree)};
  }
  auto avdp = read_udf_avdp(source, 256);
  // No anchor at sector 256: no UDF volume to judge.
  if (!avdp) return unread_or_load(avdp.error(), "UDF anchor", {});
  // The tree is reached through the main Volume Descriptor Sequence named by the anchor.
  auto tree = read_udf_tree(source, avdp->main_vds);
  if (!tree) return unread_or_load(tree.error(), "UDF inventory", broken(tree.error(), "UDF inventory did not read"));
  return {Kind::Udf, {}, std::move(*tree)};
}

// Returns the first entry whose path matches without regard to ASCII case. The pointer refers into
// the caller's inventory and lasts only as long as that storage.
const InventoryFile* find_bridge_file(std::span<const InventoryFile> inventory, std::string_view path) {
  for (const InventoryFile& f : inventory)
    if (folded_equal(f.path, path)) return &f;
  return nullptr;
}

// Gives one start and total length only if the runs follow each other on disc without a gap. An
// empty list, a gap, or a sector number that overflows gives nothing.
std::optional<DataExtent> file_data_extent(const InventoryFile& file) {
  if (file.extents.empty()) return std::nullopt;
  std::uint32_t expected = file.extents.front().start;
  std::uint64_t length = 0;
  for (const FileExtent& run : file.extents) {
    if (run.start != expected) return std::nullopt;
    // Rounds up to whole sectors: 4096 bytes take 2 and 4097 take 3. Dividing before adding avoids
    // the wrap that adding 2047 to a very large length could cause.
    const std::uint32_t sectors = run.length / 2048 + (run.length % 2048 != 0 ? 1 : 0);
    const auto next = checked_add(expected, sectors, "next LSN of the file");
    if (!next) return std::nullopt;
    expected = *next;
    // Sums the exact byte lengths, not the rounded sectors, so the result can be compared with a
    // recorded file size.
    length += run.length;
  }
  return DataExtent{file.extents.front().start, length};
}

ExtentCheck check_bridge_file_extent(std::span<const InventoryFile> inventory, std::string_view path,
                                     std::uint32_t start_lsn, std::uint64_t length) {
  using Kind = ExtentCheck::Kind;
  const InventoryFile* file = find_bridge_file(inventory, path);
  if (!file) return {Kind::Absent, {}};
  const auto extent = file_data_extent(*file);
  // A file whose runs are not contiguous ends up here as well as one with no runs, since
  // file_data_extent reports both the same way.
  if (!extent) return {Kind::Mismatch, fmt::format("{} has no data extent", path)};
  if (extent->start_lsn != start_lsn)
    return {Kind::Mismatch, fmt::format("{} extent starts at LSN {}, expected {}", path, extent->start_lsn, start_lsn)};
  if (extent->length != length)
    return {Kind::Mismatch, fmt::format("{} extent length is {} bytes, expected {}", path, extent->length, length)};
  return {Kind::Match, {}};
}

bool has_files_under(std::span<const InventoryFile> inventory, std::string_view directory) {
  return std::ranges::any_of(inventory, [&](const InventoryFile& f) { return lies_under(f.path, directory); });
}

// Searches from position onwards and returns the index within the whole inventory, so a caller
// continues with that index plus one; passing the same index would find the same file again.
std::optional<TrackFile> next_track_file(std::span<const InventoryFile> inventory, std::size_t position,
                                         std::string_view directory, std::string_view extension) {
  for (std::size_t i = position; i < inventory.size(); ++i) {
    const std::string_view path = inventory[i].path;
    if (!lies_under(path, directory)) continue;
    // Takes the part after the last slash, so files in deeper subdirectories are considered too.
    const std::string_view name = path.substr(path.rfind('/') + 1);
    // The 9 is "track", three digits and the dot, so extension is passed without its dot:
    // "TRACK012.abc" has 12 characters for the extension "abc". The size test comes first and
    // keeps the fixed indexes below in range.
    if (name.size() != 9 + extension.size() || !folded_equal(name.substr(0, 5), "track") || !is_digit(name[5]) ||
        !is_digit(name[6]) || !is_digit(name[7]) || name[8] != '.' || !folded_equal(name.substr(9), extension))
      continue;
    // "012" gives 0 * 100 + 1 * 10 + 2 = 12. The range is 0 to 999, so it fits 16 bits, and 000 is
    // not excluded here.
    const auto number = static_cast<std::uint16_t>((name[5] - '0') * 100 + (name[6] - '0') * 10 + (name[7] - '0'));
    return TrackFile{i, number};
  }
  return std::nullopt;
}

RuleOutcome vds_tag_walk(const ByteSource& source, std::uint32_t location, std::uint32_t length,
                         std::string_view name) {
  // Only whole sectors are walked, up to the cap. A length below 2048 gives no steps and falls
  // through to the missing-terminator failure.
  const std::uint32_t n = std::min<std::uint32_t>(length / 2048, kUdfMaxVdsSectors);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Widened to 64 bits so that a location near the 32-bit limit does not wrap to the start of
    // the image.
    const std::uint64_t q = std::uint64_t{location} + i;
    const auto sector = source.read_at(q * kFsSector, kFsSector);
    if (!sector)
      return unread_or(sector.error(), RuleOutcome::fail(
          fmt::format("sector {} of the {} Volume Descriptor Sequence lies past the end of the image", q, name)));
    // An all-zero sector is unrecorded and ends the sequence. This has to precede the tag checks,
    // which would refuse its identifier 0.
    if (std::ranges::all_of(*sector, [](std::uint8_t b) { return b == 0; })) return RuleOutcome::pass();
    if (sector->size() < udf_tag::kTagBytes)
      return RuleOutcome::fail(
          fmt::format("sector {} of the {} Volume Descriptor Sequence is shorter than a tag", q, name));
    const std::uint8_t* tag = sector->data();
    const std::uint16_t id = raw::u16le(tag);
    const std::uint16_t version = raw::u16le(tag + 2);
    const std::uint32_t recorded = raw::u32le(tag + 12);
    std::string reason;
    // The checksum comes first because the other fields mean little if it is wrong. Only the first
    // reason found is reported.
    if (!udf_tag::checksum_ok(tag)) {
      reason = "its Tag Checksum is wrong (ECMA-167 §3/7.2.3)";
    } else if (id < 1 || id > 8 || id == udf_tag::kAnchor) {
      reason = fmt::format("its Tag Identifier {} is not a volume descriptor (ECMA-167 §3/7.2.1)", id);
    } else if (version != 2 && version != 3) {
      reason = fmt::format("its Descriptor Version {} is neither 2 nor 3 (ECMA-167 §3/7.2.2)", version);
    } else if (recorded != q) {
      reason = fmt::format("its Tag Location says sector {} (ECMA-167 §3/7.2.8)", recorded);
    }
    if (!reason.empty())
      return RuleOutcome::fail(fmt::format(
          "sector {} of the {} Volume Descriptor Sequence is neither a volume descriptor nor an unrecorded sector: "
          "{}; the sequence may end only with a terminator (ECMA-167 §3/8.4.2)",
          q, name, reason));
    // Identifier 3 is a Volume Descriptor Pointer, which continues the sequence in another extent.
    // The walk does not follow it and passes, as it does at a terminator; later sectors are not
    // examined.
    if (id == 3 || id == udf_tag::kTerminating) return RuleOutcome::pass();
  }
  return RuleOutcome::fail(fmt::format(
      "the {} Volume Descriptor Sequence at sector {} has no terminator within its extent (ECMA-167 §3/8.4.2)", name,
      location));
}

std::optional<std::string> first_record_out_of_order(std::string_view directory,
                                                     std::span<const Bytes> identifiers) {
  // Writing i + 1 < size avoids the unsigned underflow of size - 1 on an empty list. Equal
  // neighbours are accepted, and only the first misplaced pair is reported.
  for (std::size_t i = 0; i + 1 < identifiers.size(); ++i) {
    if (bridge::compare_iso_identifiers(identifiers[i], identifiers[i + 1]) > 0)
      return fmt::format("{}: {} before {}", directory, utf8_lossy(ByteView(identifiers[i])),
                         utf8_lossy(ByteView(identifiers[i + 1])));
  }
  return std::nullopt;
}

// The pieces must add up to the information length exactly at a piece boundary. For 3000 bytes,
// pieces of 2048 and 952 fit, but 2048 and 2048 are refused because they reach 4096. Past that
// boundary only type 1 pieces, allocated but unrecorded, may follow.
std::optional<std::string> check_fe_pieces(const FileEntryDetail& record) {
  const std::uint64_t l = record.information_length;
  if (record.pieces.empty()) {
    if (l == 0) return std::nullopt;
    return fmt::format("{}: {} bytes long, its pieces hold only {} bytes", record.path, l, 0);
  }
  // A zero-length file is complete before its first piece, so all its pieces must belong to the
  // unrecorded tail.
  bool complete = l == 0;
  std::uint64_t sum = 0;
  for (const auto& [length, type] : record.pieces) {
    if (complete) {
      if (type != 1)
        return fmt::format("{}: after its {} bytes comes a piece that is not an allocated, unrecorded tail",
                           record.path, l);
      continue;
    }
    // On overflow the sum is pinned to the maximum, so a wrapped total can't pass for a small one.
    if (__builtin_add_overflow(sum, std::uint64_t{length}, &sum)) sum = UINT64_MAX;
    if (sum == l) {
      complete = true;
    } else if (sum > l) {
      return fmt::format("{}: {} bytes long, its pieces reach {} bytes", record.path, l, sum);
    }
  }
  if (!complete) return fmt::format("{}: {} bytes long, its pieces hold only {} bytes", record.path, l, sum);
  return std::nullopt;
}

}  // namespace sacd::conformance
