// The Access_List family: the 32-sector table of a DST area's Area TOC that maps
// playing time to sectors, judged from its bytes (in memory or in the image).
#include <fmt/format.h>

#include <cstring>

#include "rules_area_lists.h"
#include "sacd/audio/access_list.h"

namespace sacd::conformance::rules {

namespace {

constexpr std::string_view kReason =
    "an audio area's TOC did not parse, so whether it is DST-coded - and therefore whether it must carry an "
    "Access_List - could not be established";
using audio::access_entry_offset;
using audio::detailed_list_offset;
// 32 sectors of 2048 bytes, 65536 in all. The size rule compares the recorded length with this,
// and the reserved rule uses it as the end of its last region.
constexpr std::size_t kListBytes = audio::ACCESS_LIST_BYTES;
constexpr std::size_t kDetailedAt = audio::ACCESS_LIST_DETAILED_OFFSET;
constexpr std::size_t kMaxEntries = audio::ACCESS_LIST_MAX_ENTRIES;
constexpr std::size_t kMaxDetailed = audio::ACCESS_LIST_MAX_DETAILED;

// Neither this nor step_of tests the size first. Callers make sure of 10 bytes before reading
// N_Entries and of 11 before reading the step.
std::uint16_t n_entries(const Bytes& b) { return u16_at(b, audio::ACCESS_LIST_N_ENTRIES_OFFSET); }
std::uint8_t step_of(const Bytes& b) { return b[audio::ACCESS_LIST_STEP_OFFSET]; }

// Whether main entry i's first two bytes lie inside the list.
bool holds_entry_head(const Bytes& b, std::size_t i) { return b.size() > access_entry_offset(i) + 1; }
// Call holds_entry_head for the same entry first. The flag shares its 16-bit word with the
// Detailed_List_Ptr, so it is masked out rather than compared as a whole.
bool detailed(const Bytes& b, std::size_t i) { return (u16_at(b, access_entry_offset(i)) & audio::ACCESS_FLAGS_DETAILED) != 0; }

// The walk shared by the reading rules: `test(toc, bytes, marks)` judges one
// area's list.
template <typename Test>
RuleOutcome with_access_list(const CheckSubject& s, Test&& test) {
  // The callback returns an outcome only for a Fail or a ReadError. An empty return has three
  // meanings, told apart by the marks: judged is set when the list met the rule, unjudged when the
  // TOC is absent, and neither when there is no list or it is too short or unfit for this test.
  return walk_areas(s, kReason, false, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const AreaToc* toc = area_toc_of(area);
    if (!toc) {
      // Without a TOC nobody can say whether the area needs a list, so it must not look like an
      // area that simply has none.
      m.unjudged = true;
      return std::nullopt;
    }
    // Two layers of result: an empty outer value means there is no list to judge, an inner error
    // means the bytes could not be read, and otherwise the bytes are there, possibly fewer than a
    // full list.
    RegionBytes list = read_access_list_data(s.image_path, area.toc_1_block);
    if (!list) return std::nullopt;
    if (!*list) return RuleOutcome::read_error(list->error());
    return test(*toc, **list, m);
  });
}

// The Detailed flags among the first n entries, or nothing when the list ends
// before one of their heads.
std::optional<std::size_t> count_detailed(const Bytes& b, std::size_t n) {
  std::size_t d = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A partial count would be too low and would misplace the end of the detailed lists, so a cut
    // list gives no count at all. With n = 5 and a list ending inside entry 3's head, the result
    // is empty even if earlier entries are flagged. n = 0 gives 0.
    if (!holds_entry_head(b, i)) return std::nullopt;
    if (detailed(b, i)) ++d;
  }
  return d;
}

}  // namespace

RuleOutcome access_list_signature(const CheckSubject& s) {
  return with_access_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    // The signature is eight characters, so memcmp needs eight bytes. A shorter list is left
    // without a verdict rather than failed.
    if (b.size() < 8) return std::nullopt;
    if (std::memcmp(b.data(), audio::ACCESS_LIST_SIGNATURE.data(), audio::ACCESS_LIST_SIGNATURE.size()) != 0)
      return RuleOutcome::fail("Access_List does not start with the \"SACD_ACC\" signature");
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_size_32_sectors(const CheckSubject& s) {
  // This rule needs only the recorded extent of the region, not its contents, so it walks the
  // areas itself instead of going through with_access_list and its read of the bytes.
  return walk_areas(s,
                    "an audio area's TOC did not parse, so whether it is DST-coded - and therefore whether it must "
                    "carry a 65536-byte Access_List - could not be established",
                    false, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      if (!area_toc_of(area)) {
                        m.unjudged = true;
                        return std::nullopt;
                      }
                      // Only the first Access_List region of an area is measured. If the loop
                      // finds none, neither mark is set.
                      for (const Region& r : area.toc_1_block) {
                        if (raw_region_kind(r) != SpanKind::AccessListBlock) continue;
                        const std::uint64_t len = region_size(r);
                        if (len != kListBytes)
                          return RuleOutcome::fail(
                              fmt::format("Access_List is {} bytes, not the fixed 65536 (32 Sectors)", len));
                        m.judged = true;
                        break;
                      }
                      return std::nullopt;
                    });
}

RuleOutcome access_list_n_entries_range(const CheckSubject& s) {
  return with_access_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 10) return std::nullopt;
    const std::uint16_t n = n_entries(b);
    if (n < 1 || n > kMaxEntries)
      return RuleOutcome::fail(fmt::format("N_Entries = {} is not in 1..={}", n, kMaxEntries));
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_n_entries_formula(const CheckSubject& s) {
  return with_access_list(s, [](const AreaToc& toc, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 11) return std::nullopt;
    const std::uint8_t step = step_of(b);
    const auto& total = toc.total_area_play_time;
    // These guards protect the formula below: a step of 0 would divide by zero, and a placeholder
    // time gives no length to compute from.
    if (step == 0 || is_placeholder(total[0], total[1], total[2])) return std::nullopt;
    const std::uint32_t t = frame_number(total[0], total[1], total[2]);
    // t is unsigned, so t - 1 would wrap to 4294967295 for a time of 0.
    if (t == 0) return std::nullopt;
    // One entry for each started step, that is, t / step rounded up. With step 10, 1000 frames
    // give 999 / 10 + 1 = 100 entries and 1001 frames give 101.
    const std::uint32_t e = (t - 1) / step + 1;
    const std::uint16_t n = n_entries(b);
    if (n != e)
      return RuleOutcome::fail(fmt::format(
          "N_Entries = {} != 1 + (Total_Area_Play_Time {} frames - 1) / Main_Step_Size {} = {}", n, t, step, e));
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_main_step_size_range(const CheckSubject& s) {
  return with_access_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 11) return std::nullopt;
    const std::uint8_t step = step_of(b);
    // 10 and 180 both pass; 185 fails the upper limit, 15 the multiple, and 0 the lower limit.
    if (step < 10 || step > 180 || step % 10 != 0)
      return RuleOutcome::fail(fmt::format("Main_Step_Size = {} is not a multiple of 10 in 10..=180", step));
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_reserved_zero(const CheckSubject& s) {
  return with_access_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 10) return std::nullopt;
    const std::size_t n = n_entries(b);
    // n is checked before it is used as an offset, because the region after the entries is found
    // by subtracting that offset from kDetailedAt. The n > 0 test keeps n - 1 from wrapping.
    if (n > kMaxEntries || (n > 0 && !holds_entry_head(b, n - 1))) return std::nullopt;
    const std::optional<std::size_t> d = count_detailed(b, n);
    // Both tests are needed before the subspans: the first keeps the last length from going below
    // zero and wrapping, the second makes sure the whole 65536 bytes are in memory.
    if (!d || detailed_list_offset(*d) > kListBytes || b.size() < kListBytes) return std::nullopt;
    const ByteView all(b);
    const std::size_t head_end = audio::ACCESS_LIST_STEP_OFFSET + 1;
    // Three regions must be zero: from the step byte to the first entry, from the end of the n
    // used entries to the detailed lists, and from the end of the d used detailed lists to the
    // end. Their bounds move with n and d.
    if (first_nonzero(all.subspan(head_end, audio::ACCESS_LIST_ENTRIES_OFFSET - head_end)) ||
        first_nonzero(all.subspan(access_entry_offset(n), kDetailedAt - access_entry_offset(n))) ||
        first_nonzero(all.subspan(detailed_list_offset(*d), kListBytes - detailed_list_offset(*d))))
      return RuleOutcome::fail("Access_List reserved region(s) are non-zero");
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_last_interval_detailed_zero(const CheckSubject& s) {
  return with_access_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 10) return std::nullopt;
    const std::size_t n = n_entries(b);
    // With no entries there is no last interval, and n - 1 would wrap to a huge index.
    if (n == 0 || !holds_entry_head(b, n - 1)) return std::nullopt;
    if (detailed(b, n - 1)) return RuleOutcome::fail(fmt::format("Detailed[{}] (the last interval) must be 0", n - 1));
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_first_detailed_list_ptr_zero(const CheckSubject& s) {
  return with_access_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 10) return std::nullopt;
    const std::size_t n = n_entries(b);
    for (std::size_t i = 0; i < n; ++i) {
      // Checked entry by entry, so a list cut after its first flagged entry can still be judged on
      // that entry.
      if (!holds_entry_head(b, i)) return std::nullopt;
      if (!detailed(b, i)) continue;
      const std::uint16_t ptr = u16_at(b, access_entry_offset(i)) & audio::ACCESS_FLAGS_VALUE;
      if (ptr != 0)
        return RuleOutcome::fail(fmt::format("the first Detailed_List_Ptr (interval {}) = {} must be 0", i, ptr));
      // Only the first flagged interval is bound to 0; later pointers are not looked at. A list
      // with no flagged interval also ends up judged.
      break;
    }
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_max_1213_detailed(const CheckSubject& s) {
  return with_access_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 10) return std::nullopt;
    const std::optional<std::size_t> d = count_detailed(b, n_entries(b));
    if (!d) return std::nullopt;
    if (*d > kMaxDetailed)
      return RuleOutcome::fail(fmt::format("{} Access_Flags have Detailed==1 (the maximum is {})", *d, kMaxDetailed));
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_entry_lsn_in_area(const CheckSubject& s) {
  return with_access_list(s, [](const AreaToc& toc, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 10) return std::nullopt;
    const std::size_t n = n_entries(b);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t at = access_entry_offset(k);
      // The address needs the whole entry, not just its two-byte head. An address out of range in
      // an earlier entry fails before a cut later in the list is reached.
      if (b.size() < at + audio::ACCESS_ENTRY_BYTES) return std::nullopt;
      // The sector address is three bytes, high byte first, after the two flag bytes: 00 02 20
      // gives 2 × 256 + 32 = 544.
      const std::uint32_t lsn = std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 8 | b[at + 4];
      // Both ends are inclusive. If the TOC's end lies before its start, no address can satisfy
      // this, so the first entry fails.
      if (lsn < toc.track_area_start_address || lsn > toc.track_area_end_address)
        return RuleOutcome::fail(fmt::format("Entry[{}] LSN {} is outside the Track Area [{}..={}]", k, lsn,
                                             toc.track_area_start_address, toc.track_area_end_address));
    }
    m.judged = true;
    return std::nullopt;
  });
}

}  // namespace sacd::conformance::rules
