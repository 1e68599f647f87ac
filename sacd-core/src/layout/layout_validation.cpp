/*
 * Cross-checks a finished region list and returns one readable message for each inconsistency
 * found. A Validator first works out the start sector of each region and the positions of the Area
 * TOCs, and the checks then compare recorded addresses, lengths and counts with that picture, and
 * mirror copies with each other. The checks only read this shared state and append to one problem
 * list, so a failure in one does not stop the next. Regions that were kept raw or unparsed take
 * part only where their kind, position or bytes are enough.
 */
#include "sacd/layout/layout_validation.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include "sacd/base/checked.h"

namespace sacd {
namespace {

constexpr std::string_view kMirrorReason = "Area TOC-2 must be identical to Area TOC-1";
constexpr std::string_view kNoOwner = "has no typed owning AreaToc";
constexpr std::string_view kMasterTextPrefix = "MasterText channel ";
constexpr std::string_view kMasterTocPrefix = "Master TOC copy at LSN ";
constexpr std::array<std::string_view, 3> kCopyNames = {"Primary (LSN 511..518)", "Mirror1 (LSN 521..528)",
                                                        "Mirror2 (LSN 531..538)"};
// Each copy has one sector per channel, so channel c of a copy lies at its first LSN plus c:
// channel 3 of Mirror1 is at 524. Keep these in step with the ranges in kCopyNames.
constexpr std::array<std::uint64_t, 3> kFirstTextLsn = {511, 521, 531};

// Must accept the same range as is_list_span_kind in layout.cpp. Otherwise block_track_text and
// toc_block_sectors would disagree on where a block ends.
bool is_list_region_kind(std::optional<SpanKind> k) {
  if (!k) return false;
  const auto v = std::uint8_t(*k);
  return v >= std::uint8_t(SpanKind::TrackList1) && v <= std::uint8_t(SpanKind::TrackTextBlock);
}

// Null also for an Area TOC that is only a source span. Since tocs_ holds those too, callers test
// the result before reading it.
const AreaToc* area_toc_of(const Region& r) {
  auto* t = std::get_if<region::AreaToc>(&r);
  return t ? &t->record : nullptr;
}

// The index of the first differing byte, or the shorter length when one is a
// prefix of the other; nothing when the two are equal.
std::optional<std::size_t> first_difference(ByteView a, ByteView b) {
  const std::size_t n = std::min(a.size(), b.size());
  // This form of std::mismatch takes no end for the second range, so the first is cut to the
  // shorter length to keep both reads in bounds.
  auto [ia, ib] = std::mismatch(a.begin(), a.begin() + std::ptrdiff_t(n), b.begin());
  if (ia != a.begin() + std::ptrdiff_t(n)) return std::size_t(ia - a.begin());
  // The common part is equal here, so the difference begins where the shorter one ends: 3 bytes
  // against the same 3 plus one more gives 3.
  if (a.size() != b.size()) return n;
  return std::nullopt;
}

// Keeps a reference to the caller's regions and pointers into them, so the vector must outlive the
// object and stay unchanged while it is in use.
class Validator {
 public:
  explicit Validator(const std::vector<Region>& regions) : regions_(regions), starts_(region_start_lsns(regions)) {
    for (std::size_t i = 0; i < regions_.size(); ++i) {
      // Unparsed Area TOCs are recorded as well. Skipping one would shift the ordinals after it
      // and pair the wrong TOC-1 and TOC-2.
      if (is_area_toc_region(regions_[i])) tocs_.push_back(i);
      if (!master_toc_ && std::holds_alternative<region::MasterToc>(regions_[i]))
        master_toc_ = &std::get<region::MasterToc>(regions_[i]).record;
    }
  }

  std::vector<std::string> run() {
    // Checks 1 and 6 need a parsed Master TOC as their reference; the others work from the regions
    // alone.
    if (master_toc_) check_master_toc_areas();
    check_area_tocs();
    check_track_counts();
    check_toc_2_mirrors();
    check_master_text_copies();
    if (master_toc_) check_master_toc_copies();
    // The list is a member, so without the move it would be copied. The move also makes run() a
    // call to make once per object.
    return std::move(problems_);
  }

 private:
  // fmt::format_string lets the placeholders be checked against the argument types at compile
  // time, so messages have to be constant strings.
  template <typename... Args>
  void report(fmt::format_string<Args...> f, Args&&... args) {
    problems_.push_back(fmt::format(f, std::forward<Args>(args)...));
  }

  // 1. The Master TOC's area fields against the Area TOC regions present.
  void check_master_toc_areas() {
    struct Declared {
      std::string_view toc_1_field;
      std::uint32_t toc_1;
      std::string_view toc_2_field;
      std::uint32_t toc_2;
      std::string_view size_field;
      std::uint16_t size;
    };
    const MasterToc& m = *master_toc_;
    std::vector<Declared> areas;
    // A TOC-1 start of 0 means the area is not declared. If only area 2 is declared it becomes
    // entry 0 and is matched with the first two Area TOC regions.
    if (m.area_1_toc_1_start != 0)
      areas.push_back({"area_1_toc_1_start", m.area_1_toc_1_start, "area_1_toc_2_start", m.area_1_toc_2_start,
                       "area_1_toc_size", m.area_1_toc_size});
    if (m.area_2_toc_1_start != 0)
      areas.push_back({"area_2_toc_1_start", m.area_2_toc_1_start, "area_2_toc_2_start", m.area_2_toc_2_start,
                       "area_2_toc_size", m.area_2_toc_size});

    for (std::size_t j = 0; j < areas.size(); ++j) {
      const Declared& d = areas[j];
      const std::pair<std::string_view, std::uint32_t> fields[] = {{d.toc_1_field, d.toc_1}, {d.toc_2_field, d.toc_2}};
      for (std::size_t k = 0; k < 2; ++k) {
        // Area TOCs are expected as TOC-1, TOC-2 for each declared area in turn, so the TOC-2 of
        // the second one (j = 1, k = 1) has ordinal 3.
        const std::size_t ordinal = 2 * j + k;
        const auto [field, value] = fields[k];
        if (ordinal >= tocs_.size()) {
          report("master_toc.{} = {} but the image has no area TOC region {}", field, value, ordinal);
        } else if (starts_[tocs_[ordinal]] != value) {
          report("master_toc.{} = {} but area TOC region {} is at LSN {}", field, value, ordinal,
                 starts_[tocs_[ordinal]]);
        }
      }
    }
    for (std::size_t j = 0; j < areas.size(); ++j) {
      const Declared& d = areas[j];
      const std::size_t ordinal = 2 * j;
      if (ordinal >= tocs_.size()) continue;
      const std::size_t index = tocs_[ordinal];
      const std::uint64_t block = toc_block_sectors(regions_, index);
      // Only an overflow is a problem. A block may hold fewer recognized sectors than its declared
      // length.
      if (block > d.size)
        report("master_toc.{} = {} but area TOC block {} has {} recognized structural sectors (overflows "
               "Area_TOC_Length)",
               d.size_field, d.size, ordinal, block);
      if (const AreaToc* toc = area_toc_of(regions_[index]); toc && toc->area_toc_length != d.size)
        report("master_toc.{} = {} but area TOC-1 block {} records Area_TOC_Length = {}", d.size_field, d.size,
               ordinal, toc->area_toc_length);
    }
    // Visits the pairs (0, 1) and (2, 3), and only when both members exist: with three Area TOCs
    // just the first pair is compared. The region numbers in the message are these ordinals, not
    // indices into the region list.
    for (std::size_t first = 0; first + 1 < tocs_.size() && first <= 2; first += 2) {
      const AreaToc* t1 = area_toc_of(regions_[tocs_[first]]);
      const AreaToc* t2 = area_toc_of(regions_[tocs_[first + 1]]);
      if (t1 && t2 && t1->area_toc_length != t2->area_toc_length)
        report("area TOC-1 (region {}) records Area_TOC_Length = {} but its TOC-2 mirror (region {}) records {} ({})",
               first, t1->area_toc_length, first + 1, t2->area_toc_length, kMirrorReason);
    }
  }

  // 2. Each Area TOC against its own block and its audio.
  void check_area_tocs() {
    for (std::size_t i = 0; i < regions_.size(); ++i) {
      const AreaToc* toc = area_toc_of(regions_[i]);
      if (!toc) continue;
      const std::uint64_t block = toc_block_sectors(regions_, i);
      if (block > toc->area_toc_length)
        report("area_toc.size (Area_TOC_Length) = {} but its TOC block has {} recognized structural sectors "
               "(overflows the declared length)",
               toc->area_toc_length, block);

      std::optional<std::size_t> audio;
      // The search for audio ends at the next parsed Area TOC, so that a TOC does not claim the
      // audio of the area after it.
      for (std::size_t j = i + 1; j < regions_.size(); ++j) {
        if (std::holds_alternative<region::AreaToc>(regions_[j])) break;
        if (is_source_span_of(regions_[j], SpanKind::TrackArea)) {
          audio = j;
          break;
        }
      }
      // Normal for a TOC-2, whose own audio lies before it. Only the length check above applies
      // then; the address and channel rules below are skipped.
      if (!audio) continue;

      const std::uint64_t audio_lsn = starts_[*audio];
      // Counted from the Area TOC's own first sector, so it includes the TOC block. A TOC at 544
      // with audio at 576 has a gap of 32, which allows an Area_TOC_Length up to 32.
      const std::uint64_t gap = audio_lsn > starts_[i] ? audio_lsn - starts_[i] : 0;
      if (gap < toc->area_toc_length)
        report("area_toc.size (Area_TOC_Length) = {} but only {} sectors separate the Area TOC from its audio at LSN {}",
               toc->area_toc_length, gap, audio_lsn);
      if (toc->track_area_start_address != audio_lsn)
        report("area_toc.track_start = {} but the area's audio region is at LSN {}", toc->track_area_start_address,
               audio_lsn);
      const std::uint64_t end = saturating_add(audio_lsn, region_sectors(regions_[*audio]));
      // The end address names the last audio sector, while end is one past it: audio at 576 with
      // 100 sectors gives end = 676, so the field must be 675. The cast comes before the + 1 so
      // that the sum is made in 64 bits.
      if (std::uint64_t(toc->track_area_end_address) + 1 != end)
        report("area_toc.track_end = {} but the area's audio region ends at LSN {}", toc->track_area_end_address,
               end == 0 ? 0 : end - 1);

      struct Rule {
        std::uint8_t config;
        std::uint8_t channels;
        std::string_view name;
      };
      static constexpr Rule rules[] = {{0, 2, "Stereo"}, {3, 5, "FiveChannel"}, {4, 6, "FivePointOne"}};
      // The configuration is in the low five bits; the upper three are ignored. A value of 0x23
      // gives 3 and so requires 5 channels. Configurations outside the table are accepted with any
      // channel count.
      const std::uint8_t config = toc->area_config & 0x1F;
      for (const Rule& rule : rules) {
        if (rule.config == config && toc->n_channels != rule.channels)
          report("area_toc at region index {}: Loudspeaker_Config = {} requires channel_count = {} but channel_count "
                 "is {}",
                 i, rule.name, rule.channels, toc->n_channels);
      }
    }
  }

  // 3. The track counts of the lists against their owning Area TOC.
  void check_track_counts() {
    // The owning Area TOC's track_count. A flag and a plain count rather than an
    // optional: g++ 12 warns falsely about an optional read inside fmt.
    bool has_owner = false;
    // Meaningful only while has_owner is true, so each count check below is guarded by owned().
    std::size_t owner = 0;
    std::optional<std::pair<std::size_t, std::size_t>> trl1;  // (region index, entries)
    // The `n` entries (of `what`) the list at region index `i` holds, against the owner's track_count.
    const auto check_count = [&](std::string_view list, std::size_t i, std::size_t n, std::string_view what) {
      // The lambda captures by reference and so compares with the owner in force at the time of
      // the call, not when it was defined.
      if (n != owner)
        report("{} at region index {} holds {} {} but the owning area TOC's track_count is {}", list, i, n, what,
               owner);
    };
    // False, and said so, when the list at region index `i` has no owner to check against.
    const auto owned = [&](std::string_view list, std::size_t i) {
      if (!has_owner)
        report("{} at region index {} {} (either it appears before any AreaToc, or the owning AreaToc is opaque / "
               "unparseable) - cannot cross-check N_Tracks",
               list, i, kNoOwner);
      return has_owner;
    };
    for (std::size_t i = 0; i < regions_.size(); ++i) {
      const Region& r = regions_[i];
      if (const AreaToc* toc = area_toc_of(r)) {
        has_owner = true;
        owner = toc->track_count;
        // A new area begins, so a Trl1 from the previous one must not be compared with this area's
        // Trl2.
        trl1.reset();
      } else if (is_source_span_of(r, SpanKind::AreaTocSector)) {
        // The count of an unparsed Area TOC is unknown. Dropping the owner keeps the lists that
        // follow from being checked against the area before.
        has_owner = false;
        trl1.reset();
      } else if (auto* t1 = std::get_if<region::Trl1>(&r)) {
        const std::size_t n = t1->record.track_start_addresses.size();
        if (owned("Trl1", i)) check_count("Trl1", i, n, "entries");
        // Stored even without an owner, so that Trl1 and Trl2 can still be compared with each
        // other below an unparsed Area TOC.
        trl1 = {i, n};
      } else if (auto* t2 = std::get_if<region::Trl2>(&r)) {
        const std::size_t m = t2->record.starts.size();
        if (owned("Trl2", i)) check_count("Trl2", i, m, "entries");
        if (trl1 && trl1->second != m)
          report("Trl1 N_Tracks ({}) and Trl2 N_Tracks ({}) disagree within the same area (Trl1 at region index {}, "
                 "Trl2 at region index {})",
                 trl1->second, m, trl1->first, i);
      } else if (auto* tt = std::get_if<region::TrackText>(&r)) {
        if (owned("TrackText", i)) check_count("TrackText", i, tt->record.n_tracks, "position-table slots");
      } else if (auto* igl = std::get_if<region::Igl>(&r)) {
        const std::size_t a = igl->record.isrcs.size();
        const std::size_t g = igl->record.genres.size();
        // One ownership test covers both arrays, so a missing owner is reported once. The
        // comparison of the two lengths below needs no owner and is made in either case.
        if (owned("Igl", i)) {
          check_count("Igl", i, a, "ISRC entries");
          check_count("Igl", i, g, "Genre_Code entries");
        }
        if (a != g)
          report("Igl at region index {} has {} ISRC entries but {} Genre_Code entries - the two arrays must be the "
                 "same length",
                 i, a, g);
      }
    }
  }

  // The track text of the Area TOC block that starts at `toc_index`: found by
  // walking over the list structures that follow the Area TOC.
  std::optional<std::size_t> block_track_text(std::size_t toc_index) const {
    // Follows the same block rule as toc_block_sectors. A raw track text block is stepped over as
    // a list structure, because only a parsed TrackText can be emitted and compared.
    for (std::size_t j = toc_index + 1; j < regions_.size(); ++j) {
      const Region& r = regions_[j];
      if (std::holds_alternative<region::TrackText>(r)) return j;
      const bool list = std::holds_alternative<region::Trl1>(r) || std::holds_alternative<region::Trl2>(r) ||
                        std::holds_alternative<region::Igl>(r) || is_list_region_kind(raw_region_kind(r));
      if (!list) break;
    }
    return std::nullopt;
  }

  // 4. TOC-2 against TOC-1: the text channels and the track text.
  void check_toc_2_mirrors() {
    // Takes the Area TOCs two at a time: ordinals 0 and 1 are area 0, 2 and 3 are area 1. A last
    // one without a partner is left out.
    for (std::size_t k = 0; 2 * k + 1 < tocs_.size(); ++k) {
      const std::size_t i1 = tocs_[2 * k], i2 = tocs_[2 * k + 1];
      const AreaToc* t1 = area_toc_of(regions_[i1]);
      const AreaToc* t2 = area_toc_of(regions_[i2]);
      if (t1 && t2 && t1->text_channels != t2->text_channels)
        report("AreaToc area {}: TOC-1 (region index {}) and TOC-2 mirror (region index {}) text_channels disagree ({} "
               "- locale edits must run sync_toc_2_area_toc_from_primary)",
               k, i1, i2, kMirrorReason);

      const auto tt1 = block_track_text(i1);
      const auto tt2 = block_track_text(i2);
      // With a parsed track text on one side only, or on neither, there is nothing to compare and
      // no problem is reported.
      if (!tt1 || !tt2) continue;
      // The emitted bytes are compared, not the fields, so the test is on what each record
      // serializes to. Emitting can fail, and that is reported as a problem of its own.
      auto b1 = std::get<region::TrackText>(regions_[*tt1]).record.emit();
      if (!b1) {
        report("TrackText area {} TOC-1 (region index {}) emit failed: {}", k, *tt1, b1.error().text());
        continue;
      }
      auto b2 = std::get<region::TrackText>(regions_[*tt2]).record.emit();
      if (!b2) {
        report("TrackText area {} TOC-2 mirror (region index {}) emit failed: {}", k, *tt2, b2.error().text());
      } else if (*b1 != *b2) {
        report("TrackText area {}: TOC-1 (region index {}) and TOC-2 mirror (region index {}) emit bytes disagree ({}; "
               "the position table is channel-major - locale edits must run sync_toc_2_track_text_from_primary)",
               k, *tt1, *tt2, kMirrorReason);
      }
    }
  }

  // 5. The three copies of each Master_Text sector.
  void check_master_text_copies() {
    using Slot = std::variant<const MasterText*, const Bytes*>;
    // Indexed by channel, then copy. The slots point into the regions instead of copying them, and
    // a later region for the same slot replaces the earlier one.
    std::array<std::array<std::optional<Slot>, 3>, 8> table{};
    for (std::size_t i = 0; i < regions_.size(); ++i) {
      const Region& r = regions_[i];
      if (auto* mt = std::get_if<region::MasterText>(&r)) {
        // Must come before the table access, since the channel is used as an index into eight
        // rows.
        if (mt->channel >= 8) {
          report("Region::MasterText carries out-of-range channel = {} (channels are 0..=7: at most 8 text channels)",
                 mt->channel);
        } else if (mt->copy < 3) {
          table[mt->channel][mt->copy] = Slot(&mt->record);
        }
      } else if (auto* b = std::get_if<region::Bytes>(&r); b && b->kind == SpanKind::MasterTextCopy) {
        // A raw sector carries no channel or copy number, so both are derived from its start: LSN
        // 533 lies in 531..538, which makes it copy 2, channel 533 - 531 = 2. One outside the
        // three ranges gets no slot.
        for (std::size_t copy = 0; copy < 3; ++copy) {
          const std::uint64_t lsn = starts_[i];
          if (lsn >= kFirstTextLsn[copy] && lsn < kFirstTextLsn[copy] + 8)
            table[lsn - kFirstTextLsn[copy]][copy] = Slot(&b->bytes);
        }
      }
    }

    for (std::size_t c = 0; c < 8; ++c) {
      const auto& slots = table[c];
      const auto first = std::find_if(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); });
      // A channel with no copy at all is taken as unused and is not a problem; one with some
      // copies must have all three.
      if (first == slots.end()) continue;
      const bool all = std::all_of(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); });
      if (!all) {
        const std::string_view have = kCopyNames[std::size_t(first - slots.begin())];
        for (std::size_t copy = 0; copy < 3; ++copy) {
          if (slots[copy]) continue;
          // The sector of the gap is computed from the channel: a missing Mirror1 for channel 2 is
          // reported at 521 + 2 = 523.
          report("{}{} has {} typed but copy {} (LSN {}) is missing - cannot prove the three copies are identical",
                 kMasterTextPrefix, c, have, kCopyNames[copy], kFirstTextLsn[copy] + c);
        }
        continue;
      }
      // Brings both kinds of slot to plain bytes, so that a raw copy can be compared with a parsed
      // one.
      std::array<std::optional<Bytes>, 3> bytes;
      for (std::size_t copy = 0; copy < 3; ++copy) {
        if (auto* raw = std::get_if<const Bytes*>(&*slots[copy])) {
          bytes[copy] = **raw;
        } else if (auto out = std::get<const MasterText*>(*slots[copy])->emit()) {
          bytes[copy] = std::move(*out);
        } else {
          report("{}{} copy {} failed to emit: {}", kMasterTextPrefix, c, kCopyNames[copy], out.error().text());
        }
      }
      // An empty entry means that emitting failed, which was reported above.
      if (!bytes[0] || !bytes[1] || !bytes[2]) continue;
      // Each mirror is tested against the primary on its own, so both can be reported. If both
      // match it, they also match each other.
      if (*bytes[0] != *bytes[1])
        report("{}{}: Primary (LSN {}) and Mirror1 (LSN {}) disagree (the three copies must be identical); the mirror "
               "was not rewritten from the primary",
               kMasterTextPrefix, c, 511 + c, 521 + c);
      if (*bytes[0] != *bytes[2])
        report("{}{}: Primary (LSN {}) and Mirror2 (LSN {}) disagree (the three copies must be identical); the mirror "
               "was not rewritten from the primary",
               kMasterTextPrefix, c, 511 + c, 531 + c);
    }
  }

  // 6. The three copies of the Master TOC sector.
  void check_master_toc_copies() {
    // Copies are collected with their start LSN before any comparison, because a raw copy may come
    // before the first parsed one, which serves as the reference.
    std::vector<std::pair<std::uint64_t, const MasterToc*>> typed;
    std::vector<std::pair<std::uint64_t, const Bytes*>> raw;
    for (std::size_t i = 0; i < regions_.size(); ++i) {
      const Region& r = regions_[i];
      if (auto* m = std::get_if<region::MasterToc>(&r)) typed.emplace_back(starts_[i], &m->record);
      else if (auto* b = std::get_if<region::Bytes>(&r); b && b->kind == SpanKind::MasterTocCopy)
        raw.emplace_back(starts_[i], &b->bytes);
      else if (is_source_span_of(r, SpanKind::MasterTocCopy))
        report("{}{} could not be typed (its sector did not parse) - cannot prove the three copies are identical",
               kMasterTocPrefix, starts_[i]);
    }
    // run() calls this only when a parsed Master TOC exists; the test keeps front() below valid
    // without relying on that.
    if (typed.empty()) return;

    // The reference is the first parsed copy in region order, whichever of the three it is. A
    // difference therefore shows that two copies disagree, not which of them is right.
    const SectorBytes first = typed.front().second->emit();
    const std::uint64_t first_lsn = typed.front().first;
    auto compare = [&](std::uint64_t lsn, ByteView copy) {
      if (auto at = first_difference(first, copy))
        report("{}{} differs from the first typed copy (LSN {}) at byte +{} within the sector (the three copies must "
               "be identical). Pre-existing on-disc drift is repaired by RepairMirrorCopies; if it appeared after an "
               "edit, an apply-arm missed sync_master_toc_mirrors_from_primary",
               kMasterTocPrefix, lsn, first_lsn, *at);
    };
    // The sector returned by emit() is a temporary that lives until the call ends, so compare may
    // view it but must not keep the view.
    for (std::size_t t = 1; t < typed.size(); ++t) compare(typed[t].first, typed[t].second->emit());
    // A raw copy may have another length than a sector; first_difference then reports the point
    // where the shorter one stops.
    for (const auto& [lsn, bytes] : raw) compare(lsn, *bytes);
  }

  const std::vector<Region>& regions_;
  // Runs parallel to regions_: the same index gives a region and its first LSN.
  std::vector<std::uint64_t> starts_;
  std::vector<std::size_t> tocs_;  // region indices of the Area TOC regions, by ordinal
  // Points at the record of the first parsed Master TOC inside regions_; null when there is none.
  const MasterToc* master_toc_ = nullptr;
  std::vector<std::string> problems_;
};

}  // namespace

// An empty result means that no check found a problem. The Validator is a temporary, so it holds
// its reference to the regions only during this call.
std::vector<std::string> validate_layout(const std::vector<Region>& regions) { return Validator(regions).run(); }

}  // namespace sacd
