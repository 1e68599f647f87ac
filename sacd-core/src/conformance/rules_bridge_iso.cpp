// Entries 293, 294, 316 and 317: the ISO 9660 side of the bridge - whole-sector
// directories, records in identifier order, a volume that reads as a whole,
// and a Primary Volume Descriptor whose reserved fields are zero.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "rules_bridge.h"
#include "sacd/conformance/bridge_access.h"

namespace sacd::conformance::rules {

namespace {

// The walk's directory list and record identifiers of a volume that carries
// "CD001"; NotApplicable without it, Inconclusive with one of the two texts
// when the descriptor or the tree does not make the structure, ReadError when
// their bytes could not be read.
std::expected<Iso9660WalkProducts, RuleOutcome> read_iso9660_directories(const CheckSubject& s,
                                                                        std::string_view pvd_text,
                                                                        std::string_view tree_text) {
  // Reading goes in steps that each depend on the one before: open the volume, look for the ISO
  // 9660 identifier, parse the descriptor, then walk the tree from it. The first step that fails
  // decides the outcome of the calling rule, which returns it unchanged.
  VN_TRY_ASSIGN(const ByteSource source, open_bridge_volume(s.image_path));
  const auto iso9660 = has_iso9660(source);
  if (!iso9660) return std::unexpected(RuleOutcome::read_error(iso9660.error().text()));
  if (!*iso9660) return std::unexpected(RuleOutcome::not_applicable());
  auto pvd = read_iso9660_pvd(source);
  // Both texts are format strings known only at run time, so the compiler does not check them.
  // Each needs one {} for the error text; a malformed one throws fmt::format_error when the
  // failure is reported.
  if (!pvd)
    return std::unexpected(
        unread_or(pvd.error(), RuleOutcome::inconclusive(fmt::format(fmt::runtime(pvd_text), pvd.error().text()))));
  // The walk fills this through a reference. It is handed back only after the walk succeeded, so a
  // rule does not judge a half-filled list.
  Iso9660WalkProducts products;
  if (auto tree = read_iso9660_tree(source, *pvd, products); !tree)
    return std::unexpected(
        unread_or(tree.error(), RuleOutcome::inconclusive(fmt::format(fmt::runtime(tree_text), tree.error().text()))));
  return products;
}

// Offsets count from zero and both ends are included, while the byte positions (BP) in the labels
// count from one: offsets 72 to 79 are BP 73-80.
struct ReservedRange {
  std::size_t first;
  std::size_t last;
  std::string_view label;
};

// The rule below indexes a sector with these offsets without a bounds check, so last must stay
// below 2048.
constexpr ReservedRange kPvdReserved[] = {
    {7, 7, "ECMA-119 2nd ed. §8.4.4 / 6th ed. §9.4.5 (BP 8)"},
    {72, 79, "ECMA-119 2nd ed. §8.4.7 / 6th ed. §9.4.8 (BP 73-80)"},
    {88, 119, "ECMA-119 2nd ed. §8.4.9 / 6th ed. §9.4.10 (BP 89-120)"},
    {882, 882, "ECMA-119 2nd ed. §8.4.31 / 6th ed. §9.4.32 (BP 883)"},
    {1395, 2047, "ECMA-119 2nd ed. §8.4.33 / 6th ed. §9.4.34 (BP 1396-2048)"},
};

}  // namespace

// Lists each directory whose length leaves a remainder, so one failure names them all. A length of
// 4096 bytes passes; 3000 bytes leaves 952 over and is listed. A length of zero has no remainder
// and passes.
RuleOutcome bridge_iso9660_directory_whole_sectors(const CheckSubject& s) {
  const auto walk = read_iso9660_directories(
      s, "the ISO 9660 volume descriptor did not parse, so the directory lengths could not be read ({})",
      "the ISO 9660 directory tree did not read, so the directory lengths could not be checked ({})");
  if (!walk) return walk.error();
  std::vector<std::string> items;
  for (const auto& [path, length] : walk->directories)
    if (length % kFsSector != 0) items.push_back(fmt::format("{}: {} bytes", path, length));
  if (items.empty()) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "an ISO 9660 directory length is not a whole number of 2048-byte sectors - the unused tail of its last sector "
      "belongs to it (ECMA-119 6th ed. §7.8.1.4): {}",
      fmt::join(items, "; ")));
}

// Works on the identifiers in the order the walk recorded them. Each directory adds at most one
// item, its first misplaced record, so a badly sorted directory does not flood the message.
RuleOutcome bridge_iso9660_directory_records_in_order(const CheckSubject& s) {
  const auto walk = read_iso9660_directories(
      s, "the ISO 9660 volume descriptor did not parse, so the order of directory records could not be read ({})",
      "the ISO 9660 directory tree did not read, so the order of its records could not be checked ({})");
  if (!walk) return walk.error();
  std::vector<std::string> items;
  for (const auto& [path, identifiers] : walk->records)
    if (auto item = first_record_out_of_order(path, identifiers)) items.push_back(std::move(*item));
  if (items.empty()) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "the records of an ISO 9660 directory are not in the order of their identifiers (ECMA-119 2nd ed. §9.3 / 6th "
      "ed. §10.3): {}",
      fmt::join(items, "; ")));
}

// The verdict comes from how the inventory loaded, not from a walk made here. A volume whose
// inventory is UDF, or that has no file system, makes no ISO 9660 claim to judge and falls through
// to NotApplicable.
RuleOutcome bridge_iso9660_pvd_valid(const CheckSubject& s) {
  InventoryLoad load = load_bridge_inventory(s.image_path);
  switch (load.kind) {
    case InventoryLoad::Kind::Broken:
      return RuleOutcome::fail(fmt::format(
          "the bridge ISO9660 file system is not self-consistent: {} (ECMA-119 2nd ed. §8-9 / 6th ed. §9-10)",
          load.text));
    case InventoryLoad::Kind::Unreadable: return RuleOutcome::read_error(std::move(load.text));
    case InventoryLoad::Kind::Iso: return RuleOutcome::pass();
    case InventoryLoad::Kind::NoFileSystem:
    case InventoryLoad::Kind::Udf: break;
  }
  return RuleOutcome::not_applicable();
}

RuleOutcome bridge_iso9660_pvd_reserved_zero(const CheckSubject& s) {
  // Two levels of result: an error means the image could not be read, an empty value means there
  // is nothing here for this rule to judge.
  auto image = open_bridge_image(s.image_path);
  if (!image) return RuleOutcome::read_error(std::move(image.error()));
  if (!*image) return RuleOutcome::not_applicable();
  // The first Primary Volume Descriptor found in sectors 16 to 19 settles the rule; later ones are
  // not looked at.
  for (std::uint64_t lsn = 16; lsn <= 19; ++lsn) {
    const auto sector = (*image)->read_at(lsn * kFsSector, kFsSector);
    if (!sector) return unread_or(sector.error(), RuleOutcome::not_applicable());
    const Bytes& d = *sector;
    // Type 1 is needed as well as the identifier, because other ISO 9660 descriptors, such as the
    // supplementary one of type 2, also carry CD001.
    if (d[0] != 1 || std::string_view(reinterpret_cast<const char*>(d.data() + 1), 5) != "CD001") continue;
    std::vector<std::string> items;
    for (const ReservedRange& r : kPvdReserved) {
      // One item per range is enough, so the scan leaves a range at its first non-zero byte. Data
      // at offset 90 is reported under the third range as byte 91, counted from one like the
      // labels.
      for (std::size_t i = r.first; i <= r.last; ++i) {
        if (d[i] == 0) continue;
        items.push_back(fmt::format("{} is not zero at byte {}", r.label, i + 1));
        break;
      }
    }
    if (items.empty()) return RuleOutcome::pass();
    return RuleOutcome::fail(fmt::format(
        "the bridge ISO9660 Primary Volume Descriptor at LSN {} carries data in a field the standard reserves: {} "
        "(ECMA-119 2nd ed. §8.4 / 6th ed. §9.4)",
        lsn, fmt::join(items, "; ")));
  }
  return RuleOutcome::not_applicable();
}

}  // namespace sacd::conformance::rules
