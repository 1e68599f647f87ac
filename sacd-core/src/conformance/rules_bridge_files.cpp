// Entries 301-315: the bridge's files sit where the disc's own structures say
// they are. The expected positions come from the typed disc (the Master TOC at
// LSN 510, each area's first Area TOC and Track_List_1), never from the bridge;
// the files come from the bridge's file list, read afresh by every rule.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "rules_bridge.h"
#include "sacd/conformance/bridge_access.h"
#include "sacd/conformance/image_access.h"

namespace sacd::conformance::rules {

namespace {

// The file list of the bridge, or the outcome of a load that gave none.
std::expected<std::vector<InventoryFile>, RuleOutcome> bridge_files(const CheckSubject& s) {
  InventoryLoad load = load_bridge_inventory(s.image_path);
  // A missing file system is not applicable, a broken one inconclusive, an unreadable image a read
  // error. Callers return these unchanged before looking at the disc, so a file system problem
  // outranks a missing Master TOC.
  switch (load.kind) {
    case InventoryLoad::Kind::NoFileSystem: return std::unexpected(RuleOutcome::not_applicable());
    case InventoryLoad::Kind::Broken:
      return std::unexpected(RuleOutcome::inconclusive(fmt::format(
          "the bridge file system did not parse, so this file's extent could not be verified ({})", load.text)));
    case InventoryLoad::Kind::Unreadable: return std::unexpected(RuleOutcome::read_error(std::move(load.text)));
    case InventoryLoad::Kind::Iso:
    case InventoryLoad::Kind::Udf: break;
  }
  // The explicit move matters: `files` is a member of a local, not a local itself, so a plain
  // return would copy the list.
  return std::move(load.files);
}

// A null Master TOC gives false. Callers rely on this: after a true answer they dereference the
// pointer without another test.
bool version_2_00(const MasterToc* m) { return m && m->spec_version_major >= 2; }
// 1.20 passes because 20 > 19, 1.19 does not, and 2.00 passes on its major number alone, so a
// version 2 disc satisfies both tests.
bool version_1_20_or_later(const MasterToc* m) {
  return m && (m->spec_version_major > 1 || (m->spec_version_major == 1 && m->spec_version_minor > 19));
}

// Absent gives the rule's own text, a mismatch its text, a match nothing.
std::optional<RuleOutcome> extent_problem(std::span<const InventoryFile> files, std::string_view path,
                                          std::uint32_t start, std::uint64_t length, std::string_view absent_text) {
  // The expected start is an LSN and the expected length is in bytes, so callers multiply sector
  // counts by kFsSector first.
  ExtentCheck c = check_bridge_file_extent(files, path, start, length);
  switch (c.kind) {
    case ExtentCheck::Kind::Match: return std::nullopt;
    case ExtentCheck::Kind::Absent: return RuleOutcome::fail(std::string(absent_text));
    case ExtentCheck::Kind::Mismatch: break;
  }
  return RuleOutcome::fail(std::move(c.text));
}

// What differs between the stereo and the multichannel member of a pair.
struct AreaKind {
  // Chooses between the Master TOC's area_1 and area_2 fields, and is matched against the flag in
  // the Area TOC to find the area.
  bool multichannel;
  std::string_view directory;  // "/2C_AUDIO"
  std::string_view name;       // in texts
  std::string_view code;       // file-name code
  std::string_view extension;  // of the track files
  std::string_view track_area_file;
};

// Directory and code combine to paths such as /2C_AUDIO/2C_AREA1.TOC. The extension carries no
// dot, unlike the one inside the full track area path.
constexpr AreaKind kStereo{false, "/2C_AUDIO", "2-Channel Stereo", "2C", "2CH", "/2C_AUDIO/2C_TAREA.2CH"};
constexpr AreaKind kMultichannel{true, "/MC_AUDIO", "Multi Channel", "MC", "MCH", "/MC_AUDIO/MC_TAREA.MCH"};

// The area's four TOC addresses and two TOC lengths from the Master TOC.
struct AreaTocCopies {
  // A zero `toc_1` is read as "this area is absent" by the rules below.
  std::uint32_t toc_1, toc_2, toc_3, toc_4;
  // Counted in sectors. A zero `b_length` means that TOC-B, and with it copies 3 and 4, does not
  // exist.
  std::uint16_t length, b_length;
};

// The values are matched to the struct's fields by position, so a swapped pair of addresses would
// still compile and give wrong expectations.
AreaTocCopies toc_copies(const MasterToc& m, const AreaKind& area) {
  if (area.multichannel)
    return {m.area_2_toc_1_start, m.area_2_toc_2_start, m.area_2_toc_3_start,
            m.area_2_toc_4_start, m.area_2_toc_size,    m.area_2_toc_b_size};
  return {m.area_1_toc_1_start, m.area_1_toc_2_start, m.area_1_toc_3_start,
          m.area_1_toc_4_start, m.area_1_toc_size,    m.area_1_toc_b_size};
}

// The first area whose TOC-1 block's first Area TOC is of this kind.
const DiscArea* area_of_kind(const TypedDisc& disc, const AreaKind& kind) {
  // The kind is read from each Area TOC, not from the area's place in the list. Areas without a
  // TOC are skipped, so a non-null result guarantees that area_toc_of succeeds on it.
  for (const DiscArea& a : disc.areas)
    if (const AreaToc* t = area_toc_of(a); t && t->multichannel == kind.multichannel) return &a;
  return nullptr;
}

// Returns a pointer into the area, which must outlive its use, or null when the TOC-1 block holds
// no Track_List_1.
const Trl1* track_list_1_of(const DiscArea& area) {
  for (const Region& r : area.toc_1_block)
    if (const auto* t = std::get_if<region::Trl1>(&r)) return &t->record;
  return nullptr;
}

// Checks both directions: an area without its directory fails, and so does a directory without its
// area. Both present or both absent passes.
RuleOutcome check_area_directory(const CheckSubject& s, const AreaKind& area) {
  const auto loaded = bridge_files(s);
  if (!loaded) return loaded.error();
  const std::vector<InventoryFile>& files = *loaded;
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  const bool area_present = toc_copies(*m, area).toc_1 != 0;
  // Presence is derived from the file list, so a directory counts only through the files under it.
  const bool directory_present = has_files_under(files, area.directory);
  if (area_present && !directory_present)
    return RuleOutcome::fail(
        fmt::format("the {} Area is present but the bridge has no {} directory", area.name, area.directory));
  if (!area_present && directory_present)
    return RuleOutcome::fail(
        fmt::format("the bridge has a {} directory but the {} Area is absent", area.directory, area.name));
  return RuleOutcome::pass();
}

// Compares the area TOC files with the addresses and lengths in the Master TOC. Copies 1 and 2
// share the TOC length and 3 and 4 the TOC-B length; with no TOC-B, files 3 and 4 are forbidden
// instead of checked.
RuleOutcome check_area_toc_copies(const CheckSubject& s, const AreaKind& area) {
  const auto loaded = bridge_files(s);
  if (!loaded) return loaded.error();
  const std::vector<InventoryFile>& files = *loaded;
  const MasterToc* m = master_toc_of(*s.disc);
  // The null test must stand first, because toc_copies dereferences the Master TOC.
  if (!m || toc_copies(*m, area).toc_1 == 0) return RuleOutcome::not_applicable();
  const AreaTocCopies c = toc_copies(*m, area);
  auto path = [&](int k) { return fmt::format("{}/{}_AREA{}.TOC", area.directory, area.code, k); };
  // Sectors become bytes here: a TOC of 16 sectors is expected as a file of 32768 bytes.
  const std::uint64_t length = std::uint64_t{c.length} * kFsSector;
  const std::uint64_t b_length = std::uint64_t{c.b_length} * kFsSector;
  const std::pair<std::uint32_t, std::uint64_t> expected[] = {
      {c.toc_1, length}, {c.toc_2, length}, {c.toc_3, b_length}, {c.toc_4, b_length}};
  const int copies = c.b_length != 0 ? 4 : 2;
  for (int k = 1; k <= copies; ++k) {
    const std::string p = path(k);
    // Copies are numbered from 1 as in the file names, the array from 0.
    const auto& [start, len] = expected[k - 1];
    if (auto problem =
            extent_problem(files, p, start, len, fmt::format("the bridge is missing the required area TOC copy {}", p)))
      return *problem;
  }
  if (c.b_length == 0) {
    for (int k = 3; k <= 4; ++k)
      if (find_bridge_file(files, path(k)))
        return RuleOutcome::fail(fmt::format(
            "{} TOC-B is absent (TOC_B_Length = 0) but the bridge carries {}, which shall not exist", area.code, path(k)));
  }
  return RuleOutcome::pass();
}

// Takes the range from the Area TOC, unlike the TOC copies, whose place comes from the Master TOC.
RuleOutcome check_track_area_file(const CheckSubject& s, const AreaKind& area) {
  const auto loaded = bridge_files(s);
  if (!loaded) return loaded.error();
  const std::vector<InventoryFile>& files = *loaded;
  const DiscArea* a = area_of_kind(*s.disc, area);
  if (!a) return RuleOutcome::not_applicable();
  const AreaToc& toc = *area_toc_of(*a);
  const std::uint32_t start = toc.track_area_start_address;
  const std::uint32_t end = toc.track_area_end_address;
  // Must run before the length is computed: the addresses are unsigned, so an end below the start
  // would wrap to a huge length.
  if (end < start || end - start == UINT32_MAX)
    return RuleOutcome::fail(fmt::format("{}: Track_Area_End_Address {} is before Track_Area_Start_Address {}",
                                         area.track_area_file, end, start));
  // The end address is the last sector of the area, hence the + 1: start 600 and end 699 are 100
  // sectors, or 204800 bytes. Widening first keeps the arithmetic in 64 bits.
  const std::uint64_t length = (std::uint64_t{end} - start + 1) * kFsSector;
  if (auto problem = extent_problem(files, area.track_area_file, start, length,
                                    fmt::format("the bridge is missing the required {}", area.track_area_file)))
    return *problem;
  return RuleOutcome::pass();
}

// First proves that the TRACKnnn files form the run 1 to N_Tracks, then compares each file's start
// and length with its Track_List_1 entry. The numbering tests come first so that a missing or
// surplus track is reported as such and not as a wrong extent.
RuleOutcome check_track_files(const CheckSubject& s, const AreaKind& area) {
  const auto loaded = bridge_files(s);
  if (!loaded) return loaded.error();
  const std::vector<InventoryFile>& files = *loaded;
  const DiscArea* a = area_of_kind(*s.disc, area);
  const Trl1* list = a ? track_list_1_of(*a) : nullptr;
  if (!list) return RuleOutcome::not_applicable();
  // A non-null list implies a non-null area that has an Area TOC, so neither needs another test.
  const unsigned n = area_toc_of(*a)->track_count;
  std::vector<TrackFile> tracks;
  std::size_t at = 0;
  while (const auto t = next_track_file(files, at, area.directory, area.extension)) {
    tracks.push_back(*t);
    // The search resumes behind the hit; without the + 1 it would find the same file forever.
    at = t->index + 1;
  }
  // No files and no declared tracks leave nothing to check; no files against a non-zero N_Tracks
  // is a failure.
  if (tracks.empty()) {
    if (n == 0) return RuleOutcome::not_applicable();
    return RuleOutcome::fail(fmt::format("the bridge {} directory has no TRACKnnn files but its area declares N_Tracks = {}",
                                         area.directory, n));
  }
  // max needs a non-empty range, which the return above guarantees.
  const unsigned highest = std::ranges::max(tracks, {}, &TrackFile::number).number;
  if (highest != n)
    return RuleOutcome::fail(
        fmt::format("the highest TRACKnnn number in {} is {} but N_Tracks is {}", area.directory, highest, n));
  // The highest number alone does not show gaps: files 1, 2 and 4 with N_Tracks = 4 pass the test
  // above and fail here on 003. Two files with the same number pass both tests and are each
  // checked below.
  for (unsigned k = 1; k <= n; ++k)
    if (std::ranges::none_of(tracks, [k](const TrackFile& t) { return t.number == k; }))
      return RuleOutcome::fail(fmt::format("{}/TRACK{:03} is missing: expected the full run 001..{:03} (N_Tracks)",
                                           area.directory, k, n));
  for (const TrackFile& t : tracks) {
    const std::string& path = files[t.index].path;
    // A file numbered 0 beside a full run gets past the earlier tests. It must be caught before
    // the subtraction below, which would wrap to a huge index.
    if (t.number == 0)
      return RuleOutcome::fail(fmt::format("{}/TRACK000.* is not a valid 1-based track number", area.directory));
    const std::size_t i = t.number - 1u;
    // Both lists are tested because both are indexed below, and either could be shorter than the
    // track count.
    if (i >= list->track_start_addresses.size() || i >= list->track_lengths.size())
      return RuleOutcome::fail(fmt::format("{}: track {} has no Track_List_1 entry (only {} tracks)", path, t.number,
                                           list->track_start_addresses.size()));
    const auto extent = file_data_extent(files[t.index]);
    if (!extent) return RuleOutcome::fail(fmt::format("{} has no data extent", path));
    if (extent->start_lsn != list->track_start_addresses[i])
      return RuleOutcome::fail(fmt::format("{} extent starts at LSN {}, but Track_Start_Address[{}] is {}", path,
                                           extent->start_lsn, t.number, list->track_start_addresses[i]));
    // Held in 64 bits so that the byte count cannot wrap: 2097152 sectors of 2048 bytes already
    // exceed 32 bits.
    const std::uint64_t sectors = list->track_lengths[i];
    if (extent->length != sectors * kFsSector)
      return RuleOutcome::fail(fmt::format("{} extent length is {} bytes, but Track_Length[{}] is {} sectors ({} bytes)",
                                           path, extent->length, t.number, sectors, sectors * kFsSector));
  }
  return RuleOutcome::pass();
}

}  // namespace

// Tests presence only; positions and lengths belong to the extent rules below. The required list
// grows with the version: three files, four from 1.20 on and eight from 2.00 on.
RuleOutcome bridge_root_required_files_present(const CheckSubject& s) {
  const auto loaded = bridge_files(s);
  if (!loaded) return loaded.error();
  const std::vector<InventoryFile>& files = *loaded;
  const MasterToc* m = master_toc_of(*s.disc);
  std::vector<std::string_view> required = {"/MASTER1.TOC", "/MASTER2.TOC", "/MASTER3.TOC"};
  if (version_1_20_or_later(m)) required.push_back("/SRM0.LST");
  if (version_2_00(m)) required.insert(required.end(), {"/EKB1.DAT", "/EKB2.DAT", "/REVTOC.TOC", "/REVOC.DAT"});
  for (std::string_view name : required)
    if (!find_bridge_file(files, name))
      return RuleOutcome::fail(fmt::format("the bridge ROOT is missing the required file {}", name));
  // Without a Master TOC the three basic files are still demanded, but the version stays unknown,
  // so finding them all cannot count as a pass.
  return m ? RuleOutcome::pass() : RuleOutcome::not_applicable();
}

RuleOutcome bridge_master_toc_files_extent(const CheckSubject& s) {
  const auto loaded = bridge_files(s);
  if (!loaded) return loaded.error();
  const std::vector<InventoryFile>& files = *loaded;
  bool absent = false;
  // Each copy is 20480 bytes, or 10 sectors, so the three lie back to back: 510 to 519, 520 to 529
  // and 530 to 539.
  const std::pair<std::string_view, std::uint32_t> copies[] = {
      {"/MASTER1.TOC", 510}, {"/MASTER2.TOC", 520}, {"/MASTER3.TOC", 530}};
  for (const auto& [path, lsn] : copies) {
    ExtentCheck c = check_bridge_file_extent(files, path, lsn, 20480);
    if (c.kind == ExtentCheck::Kind::Mismatch) return RuleOutcome::fail(std::move(c.text));
    // Absence is only remembered, so a mismatch in a later copy still fails the rule instead of
    // being hidden by an inconclusive answer.
    absent = absent || c.kind == ExtentCheck::Kind::Absent;
  }
  if (!absent) return RuleOutcome::pass();
  return RuleOutcome::inconclusive(
      "one of the three Master TOC copies the SACD standard requires is missing from the bridge file system, so its "
      "extent could not be verified");
}

RuleOutcome bridge_srm0_lst_extent(const CheckSubject& s) {
  const auto loaded = bridge_files(s);
  if (!loaded) return loaded.error();
  const std::vector<InventoryFile>& files = *loaded;
  const InventoryFile* file = find_bridge_file(files, "/SRM0.LST");
  // Absence is left to bridge_root_required_files_present, which knows from which version on the
  // file is required.
  if (!file) return RuleOutcome::not_applicable();
  const auto extent = file_data_extent(*file);
  if (!extent) return RuleOutcome::fail("/SRM0.LST has no data extent");
  if (extent->start_lsn != 400)
    return RuleOutcome::fail(fmt::format("/SRM0.LST starts at LSN {}, expected {}", extent->start_lsn, 400));
  // Zero needs its own test, since 0 % kFsSector is 0 and would pass as a whole number of sectors.
  if (extent->length == 0 || extent->length % kFsSector != 0)
    return RuleOutcome::fail(
        fmt::format("/SRM0.LST length {} is not a whole number of 2048-byte sectors", extent->length));
  const bool v2 = version_2_00(master_toc_of(*s.disc));
  // From LSN 400, 98304 bytes are 48 sectors and end just before LSN 448, where EKB1.DAT starts;
  // 225280 bytes are 110 sectors and end just before the Master TOC at 510. A missing Master TOC
  // selects the longer size.
  const std::uint64_t expected = v2 ? 98304 : 225280;
  if (extent->length != expected)
    return RuleOutcome::fail(fmt::format("/SRM0.LST length is {} bytes, expected exactly {} ({} sectors) on a disc of "
                                         "version {}",
                                         extent->length, expected, expected / kFsSector,
                                         v2 ? "2.00 or later" : "1.30 or lower"));
  return RuleOutcome::pass();
}

RuleOutcome bridge_ekb_files_extent(const CheckSubject& s) {
  const auto loaded = bridge_files(s);
  if (!loaded) return loaded.error();
  const std::vector<InventoryFile>& files = *loaded;
  const MasterToc* m = master_toc_of(*s.disc);
  if (!version_2_00(m)) return RuleOutcome::not_applicable();
  // 126976 bytes are 62 sectors, so EKB1.DAT fills LSN 448 to 509, right up to the Master TOC. Its
  // place is fixed, while that of EKB2.DAT comes from the disc.
  if (auto problem = extent_problem(files, "/EKB1.DAT", 448, 126976,
                                    "a disc of version 2.00 or later must carry EKB1.DAT at LSN 448 but it is absent "
                                    "from the bridge"))
    return *problem;
  // Zero stands for "not declared". Without this test the file would be compared with LSN 0 and
  // fail with a misleading text.
  if (m->ekb2_area_address == 0)
    return RuleOutcome::fail(
        "a disc of version 2.00 or later must carry EKB2.DAT but Disc_Info_2 declares no EKB2 address");
  if (auto problem = extent_problem(files, "/EKB2.DAT", m->ekb2_area_address, 126976,
                                    "a disc of version 2.00 or later must carry EKB2.DAT but it is absent from the "
                                    "bridge"))
    return *problem;
  return RuleOutcome::pass();
}

RuleOutcome bridge_revtoc_extent(const CheckSubject& s) {
  const auto loaded = bridge_files(s);
  if (!loaded) return loaded.error();
  const std::vector<InventoryFile>& files = *loaded;
  if (!version_2_00(master_toc_of(*s.disc))) return RuleOutcome::not_applicable();
  // One sector at LSN 540, directly after the third Master TOC copy, which ends at 539.
  if (auto problem = extent_problem(files, "/REVTOC.TOC", 540, 2048,
                                    "a disc of version 2.00 or later must carry REVTOC.TOC at LSN 540 but it is "
                                    "absent from the bridge"))
    return *problem;
  return RuleOutcome::pass();
}

RuleOutcome bridge_extens_extent(const CheckSubject& s) {
  const auto loaded = bridge_files(s);
  if (!loaded) return loaded.error();
  const std::vector<InventoryFile>& files = *loaded;
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  // Without an Extension neither file may exist. When both are indeed missing the answer is not
  // applicable, not a pass, as no extent was compared.
  if (m->e_toc_length == 0) {
    for (std::string_view path : {"/EXTENS.TOC", "/EXTENS.DAT"})
      if (find_bridge_file(files, path))
        return RuleOutcome::fail(fmt::format(
            "the Extension is absent (E_TOC_Length = 0) but the bridge carries {}, which shall not be present", path));
    return RuleOutcome::not_applicable();
  }
  if (auto problem = extent_problem(files, "/EXTENS.TOC", m->e_toc_address, std::uint64_t{m->e_toc_length} * kFsSector,
                                    "Disc_Info_2 declares an Extension (E_TOC_Length != 0) but EXTENS.TOC is absent "
                                    "from the bridge"))
    return *problem;
  if (m->e_data_end < m->e_data_start || m->e_data_end - m->e_data_start == UINT32_MAX)
    return RuleOutcome::fail("Disc_Info_2 Extension data range is inverted (E_Data_End < E_Data_Start)");
  // The end address is inclusive: equal start and end mean one sector, 2048 bytes.
  const std::uint64_t length = (std::uint64_t{m->e_data_end} - m->e_data_start + 1) * kFsSector;
  if (auto problem = extent_problem(files, "/EXTENS.DAT", m->e_data_start, length,
                                    "the Extension is present (EXTENS.TOC) but EXTENS.DAT is absent from the bridge"))
    return *problem;
  return RuleOutcome::pass();
}

RuleOutcome bridge_revoc_extent(const CheckSubject& s) {
  const auto loaded = bridge_files(s);
  if (!loaded) return loaded.error();
  const std::vector<InventoryFile>& files = *loaded;
  const MasterToc* m = master_toc_of(*s.disc);
  if (!version_2_00(m)) return RuleOutcome::not_applicable();
  // As with EKB2.DAT, a zero address means none was declared, and it must be caught before the
  // comparison.
  if (m->rev_area_start == 0)
    return RuleOutcome::fail(
        "a disc of version 2.00 or later must carry REVOC.DAT but Disc_Info_2 declares no Rev Area address");
  // The length is fixed at 2097152 bytes, which is 1024 sectors; only the start comes from the
  // Master TOC.
  if (auto problem = extent_problem(files, "/REVOC.DAT", m->rev_area_start, 2097152,
                                    "a disc of version 2.00 or later must carry REVOC.DAT but it is absent from the "
                                    "bridge"))
    return *problem;
  return RuleOutcome::pass();
}

// The stereo and multichannel rules run the same four checks with a different AreaKind, so a
// change to one check alters both members of its pair.
RuleOutcome bridge_2c_audio_iff_stereo(const CheckSubject& s) { return check_area_directory(s, kStereo); }
RuleOutcome bridge_2c_area_toc_extent(const CheckSubject& s) { return check_area_toc_copies(s, kStereo); }
RuleOutcome bridge_2c_tarea_extent(const CheckSubject& s) { return check_track_area_file(s, kStereo); }
RuleOutcome bridge_track_nnn_2ch_extent(const CheckSubject& s) { return check_track_files(s, kStereo); }
RuleOutcome bridge_mc_audio_iff_mch(const CheckSubject& s) { return check_area_directory(s, kMultichannel); }
RuleOutcome bridge_mc_area_toc_extent(const CheckSubject& s) { return check_area_toc_copies(s, kMultichannel); }
RuleOutcome bridge_mc_tarea_extent(const CheckSubject& s) { return check_track_area_file(s, kMultichannel); }
RuleOutcome bridge_track_nnn_mch_extent(const CheckSubject& s) { return check_track_files(s, kMultichannel); }

}  // namespace sacd::conformance::rules
