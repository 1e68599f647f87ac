// The self-check's file systems, bridge inventory and conformance run.
#include <fmt/format.h>

#include <limits>

#include "sacd/base/checked.h"
#include "self_check_support.h"
#include "velnomar/build/self_check.h"

namespace velnomar::build {

namespace be = build_error;

namespace {

// Sector at which the first area's TOC-1 is expected. The positions of later areas are computed
// from it, so changing it shifts the expected LSN of every area file except the tracks, whose
// addresses come from the disc.
constexpr std::uint64_t kFirstAreaLsn = 544;

// A file-system step's error: bytes of the image that could not be read
// leave the image unread (the self-check's read-back failure, told as a plain
// failed read: the file-system readers keep the system's text of it, not its
// cause), anything else is the bridge's own fault.
BuildError file_system_failed(const std::string& image, const sacd::FsError& e, const char* what) {
  if (e.is_read_failure()) return unread_image(image, IoReason::Other, what, e.text());
  return be::BridgeBuildFailed{e.text(), what};
}
BuildError inventory_failed(std::string detail) {
  return be::BridgeBuildFailed{std::move(detail), "self-check bridge inventory"};
}

// The image opened as a byte source for the step `what`; a failure is a
// failed read of the image.
BuildResult<sacd::ByteSource> open_image_source(const std::string& image, const char* what) {
  auto file = sacd::File::open_read(image);
  if (!file) return std::unexpected(unread_image(image, file.error(), what));
  // The size itself is discarded. Asking for it here lets a failure keep its own I/O reason, which
  // an error from the byte source below can no longer supply.
  if (auto size = file->size(); !size) return std::unexpected(unread_image(image, size.error(), what));
  auto source = sacd::ByteSource::from_file(std::move(*file));
  if (!source) return std::unexpected(file_system_failed(image, source.error(), what));
  return std::move(*source);
}

// Sums stay in 64 bits and a wrap becomes an error, since a wrapped LSN could look like a
// plausible small one. `what` names the sum that failed.
BuildResult<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b, const char* what) {
  std::uint64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::unexpected(be::FormatLimitExceeded{what});
  return r;
}

// Narrows only after the 64-bit arithmetic is done. 4294967295 still passes; one more is refused
// instead of being cut to 0.
BuildResult<std::uint32_t> as_lsn(std::uint64_t v, const char* what) {
  if (v > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(be::FormatLimitExceeded{what});
  return static_cast<std::uint32_t>(v);
}

// "A/B.TOC" gives "B.TOC", and a path without a slash comes back whole. The result is a view into
// `path`, so it must not outlive it.
std::string_view last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Walks the areas in disc order, taking each as TOC-1, audio and TOC-2 back to back. With a TOC-1
// block of 10 sectors and 1000 sectors of audio, the first area has TOC-1 at 544, audio at 554 and
// TOC-2 at 1554, and the next area starts at 1564. A disc without areas is an error, so the check
// cannot pass on the master TOCs alone.
BuildResult<std::vector<ExpectedBridgeFile>> expected_bridge_files(const sacd::TypedDisc& disc) {
  if (disc.areas.empty()) return std::unexpected(be::ReadBackFailed{"re-read disc has no area for the bridge check"});
  std::vector<ExpectedBridgeFile> files = {{"MASTER1.TOC", 510}, {"MASTER2.TOC", 520}, {"MASTER3.TOC", 530}};
  std::uint64_t cursor = kFirstAreaLsn;
  for (const sacd::DiscArea& area : disc.areas) {
    std::uint64_t block = 0;
    for (const sacd::Region& r : area.toc_1_block) {
      VN_TRY_ASSIGN(block, checked_add(block, sacd::region_sectors(r), "area TOC-1 block size overflow"));
    }
    VN_TRY_ASSIGN(const std::uint64_t audio, checked_add(cursor, block, "audio LSN overflow"));
    // The byte length is turned into whole sectors by integer division; a remainder would not
    // count towards the TOC-2 position.
    VN_TRY_ASSIGN(const std::uint64_t toc_2, checked_add(audio, area.audio.len / sacd::SECTOR_BYTES_U64, "area TOC-2 LSN overflow"));
    const sacd::AreaToc* toc = first_record<sacd::region::AreaToc>(area.toc_1_block);
    if (toc == nullptr) return std::unexpected(be::ReadBackFailed{"re-read area has no Area TOC for the bridge check"});
    // This flag alone picks the prefix and the extension of the area's files. The names carry no
    // area index.
    const bool mc = toc->multichannel;
    const std::string prefix = mc ? "MC_" : "2C_";
    VN_TRY_ASSIGN(const std::uint32_t toc_1_lsn, as_lsn(cursor, "area TOC-1 LSN exceeds u32"));
    VN_TRY_ASSIGN(const std::uint32_t toc_2_lsn, as_lsn(toc_2, "area TOC-2 LSN exceeds u32"));
    VN_TRY_ASSIGN(const std::uint32_t audio_lsn, as_lsn(audio, "audio LSN exceeds u32"));
    files.push_back({prefix + "AREA1.TOC", toc_1_lsn});
    files.push_back({prefix + "AREA2.TOC", toc_2_lsn});
    files.push_back({mc ? "MC_TAREA.MCH" : "2C_TAREA.2CH", audio_lsn});
    const sacd::Trl1* trl1 = first_record<sacd::region::Trl1>(area.toc_1_block);
    if (trl1 == nullptr) return std::unexpected(be::ReadBackFailed{"re-read area has no Track_List_1 for the bridge check"});
    for (std::size_t t = 0; t < trl1->track_start_addresses.size(); ++t) {
      // `t` counts from zero, so the 256th track is the first one refused and the names run from
      // TRACK001 to TRACK255.
      if (t >= 255) return std::unexpected(be::ReadBackFailed{"re-read area declares more than 255 tracks for the bridge check"});
      // Track addresses are taken from the track list as they stand, not derived from `cursor`.
      files.push_back({fmt::format("TRACK{:03}.{}", t + 1, mc ? "MCH" : "2CH"), trl1->track_start_addresses[t]});
    }
    // TOC-2 is taken to be as long as the TOC-1 block, whose size is the only one measured.
    VN_TRY_ASSIGN(cursor, checked_add(toc_2, block, "next area TOC-1 LSN overflow"));
  }
  return files;
}

// Finds a file by its last path component, whatever its folder, and the first match in tree order
// decides the result. Only the start of its first extent is compared; lengths and further extents
// play no part.
BuildResult<void> bridge_inventory(std::span<const sacd::InventoryFile> tree, std::string_view name,
                                   std::uint32_t lsn, std::string_view kind) {
  for (const sacd::InventoryFile& file : tree) {
    if (last_component(file.path) != name) continue;
    if (file.extents.empty()) return std::unexpected(inventory_failed(fmt::format("{} file {} has no extent", kind, name)));
    const std::uint32_t first = file.extents.front().start;
    if (first != lsn) {
      return std::unexpected(inventory_failed(
          fmt::format("{} file {} first extent LSN {} != expected SACD LSN {}", kind, name, first, lsn)));
    }
    return {};
  }
  return std::unexpected(inventory_failed(fmt::format("{} inventory is missing {}", kind, name)));
}

BuildResult<FsReport> file_system_report(const sacd::ByteSource& source, const std::string& image) {
  const auto fs_report_failed = [&image](const sacd::FsError& e) {
    return file_system_failed(image, e, "self-check fs_report");
  };
  const auto recognised = sacd::recognise_volume(source);
  if (!recognised) return std::unexpected(fs_report_failed(recognised.error()));
  // Two layers of result: an error above means the volume could not be examined, while false here
  // means it was examined and is not a bridge.
  if (!*recognised) {
    return std::unexpected(
        be::BridgeBuildFailed{"assembled image does not classify as an ISO 9660 + UDF bridge", "self-check fs_report"});
  }
  FsReport report;
  auto trees = sacd::read_bridge_trees(source);
  if (!trees) return std::unexpected(fs_report_failed(trees.error()));
  report.trees = std::move(*trees);
  // Works on the trees inside the report, because `trees` has been moved from by now.
  auto files = sacd::fs_crosscheck(report.trees);
  if (!files) return std::unexpected(fs_report_failed(files.error()));
  report.iso9660_files = *files;
  return report;
}

// Each expected file must sit at the same LSN in both trees, and the first mismatch ends the
// check. The search runs from the expected list to the trees, so extra files in a tree raise no
// error.
BuildResult<void> bridge_check(const sacd::TypedDisc& disc, const sacd::BridgeTrees& trees) {
  VN_TRY_ASSIGN(const std::vector<ExpectedBridgeFile> expected, expected_bridge_files(disc));
  for (const ExpectedBridgeFile& f : expected) {
    VN_TRY(bridge_inventory(trees.iso9660, f.name, f.lsn, "ISO 9660"));
    VN_TRY(bridge_inventory(trees.udf, f.name, f.lsn, "UDF"));
  }
  return {};
}

BuildResult<void> check_file_systems(bool file_system, const std::string& image, const sacd::TypedDisc& disc) {
  if (!file_system) {
    VN_TRY_ASSIGN(const sacd::ByteSource source, open_image_source(image, "self-check file system"));
    const auto recognised = sacd::recognise_volume(source);
    // A volume that could not be examined is a failure too; it must not count as proof that no
    // file system is there.
    if (!recognised) return std::unexpected(file_system_failed(image, recognised.error(), "self-check file system"));
    if (*recognised) {
      return std::unexpected(be::BridgeBuildFailed{
          "the project asks for no file system, but the assembled image carries one", "self-check file system"});
    }
    return {};
  }
  VN_TRY_ASSIGN(const sacd::ByteSource source, open_image_source(image, "self-check fs_report"));
  VN_TRY_ASSIGN(const FsReport report, file_system_report(source, image));
  return bridge_check(disc, report.trees);
}

BuildResult<void> check_conformance(const sacd::TypedDisc& disc, const std::string& image,
                                    std::span<const sacd::conformance::ConformanceRule> rules) {
  sacd::conformance::CheckSubject subject;
  // The subject holds its own copy of the disc through the shared pointer, so it does not depend
  // on the caller's reference.
  subject.disc = std::make_shared<const sacd::TypedDisc>(disc);
  subject.image_path = image;
  std::vector<sacd::conformance::RuleVerdict> verdicts;
  verdicts.reserve(rules.size());
  // All rules run before any verdict is judged, so the error can list every rule concerned rather
  // than just the first.
  for (const auto& rule : rules) verdicts.push_back({rule.id, rule.check(subject)});
  // A rule that could not read the image has not judged it: the image was not
  // proven sound, so it is not delivered. The rules word their failed reads as
  // texts of their own, so the cause told is the plain failed read.
  std::vector<std::string> unread;
  for (const auto& v : verdicts)
    if (v.outcome.is(sacd::conformance::OutcomeKind::ReadError)) unread.push_back(fmt::format("{}: {}", v.id, v.outcome.text));
  // Read errors take precedence: if one rule could not read and two others failed, only the unread
  // one is reported.
  if (!unread.empty()) return std::unexpected(be::ReadBackUnreadable{image, IoReason::Other, std::move(unread)});
  std::vector<std::string> failures = sacd::conformance::fail_lines(verdicts);
  if (!failures.empty()) return std::unexpected(be::LayoutCheckFailed{std::move(failures)});
  return {};
}

}  // namespace velnomar::build
