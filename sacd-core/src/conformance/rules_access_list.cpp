// The Access_List family: the 32-sector table of a DST area's Area TOC that maps
// playing time to sectors, judged from its bytes (in memory or in the image).
#include <fmt/format.h>

#include <cstring>

#include "rules_area_lists.h"

namespace sacd::conformance::rules {

namespace {

constexpr std::string_view kReason =
    "an audio area's TOC did not parse, so whether it is DST-coded - and therefore whether it must carry an "
    "Access_List - could not be established";
constexpr std::size_t kListBytes = 65536;
constexpr std::size_t kDetailedAt = 32768;

std::uint16_t u16_at(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }

// Whether main entry i's first two bytes lie inside the list.
bool holds_entry_head(const Bytes& b, std::size_t i) { return b.size() > 17 + 5 * i; }
bool detailed(const Bytes& b, std::size_t i) { return (b[16 + 5 * i] & 0x80) != 0; }

// The walk shared by the reading rules: `test(toc, bytes, marks)` judges one
// area's list.
template <typename Test>
RuleOutcome with_list(const CheckSubject& s, Test&& test) {
  return walk_areas(s, kReason, false, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const AreaToc* toc = area_toc_of(area);
    if (!toc) {
      m.unjudged = true;
      return std::nullopt;
    }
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
    if (!holds_entry_head(b, i)) return std::nullopt;
    if (detailed(b, i)) ++d;
  }
  return d;
}

}  // namespace

RuleOutcome access_list_signature(const CheckSubject& s) {
  return with_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 8) return std::nullopt;
    if (std::memcmp(b.data(), "SACD_ACC", 8) != 0)
      return RuleOutcome::fail("Access_List does not start with the \"SACD_ACC\" signature");
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_size_32_sectors(const CheckSubject& s) {
  return walk_areas(s,
                    "an audio area's TOC did not parse, so whether it is DST-coded - and therefore whether it must "
                    "carry a 65536-byte Access_List - could not be established",
                    false, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      if (!area_toc_of(area)) {
                        m.unjudged = true;
                        return std::nullopt;
                      }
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
  return with_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 10) return std::nullopt;
    const std::uint16_t n = u16_at(b, 8);
    if (n < 1 || n > 6550) return RuleOutcome::fail(fmt::format("N_Entries = {} is not in 1..=6550", n));
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_n_entries_formula(const CheckSubject& s) {
  return with_list(s, [](const AreaToc& toc, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 11) return std::nullopt;
    const std::uint8_t step = b[10];
    const auto& total = toc.total_area_play_time;
    if (step == 0 || is_placeholder(total[0], total[1], total[2])) return std::nullopt;
    const std::uint32_t t = frame_number(total[0], total[1], total[2]);
    if (t == 0) return std::nullopt;
    const std::uint32_t e = (t - 1) / step + 1;
    const std::uint16_t n = u16_at(b, 8);
    if (n != e)
      return RuleOutcome::fail(fmt::format(
          "N_Entries = {} != 1 + (Total_Area_Play_Time {} frames - 1) / Main_Step_Size {} = {}", n, t, step, e));
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_main_step_size_range(const CheckSubject& s) {
  return with_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 11) return std::nullopt;
    const std::uint8_t step = b[10];
    if (step < 10 || step > 180 || step % 10 != 0)
      return RuleOutcome::fail(fmt::format("Main_Step_Size = {} is not a multiple of 10 in 10..=180", step));
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_reserved_zero(const CheckSubject& s) {
  return with_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 10) return std::nullopt;
    const std::size_t n = u16_at(b, 8);
    if (n > 6550 || (n > 0 && !holds_entry_head(b, n - 1))) return std::nullopt;
    const std::optional<std::size_t> d = count_detailed(b, n);
    if (!d || 27 * *d > kDetailedAt || b.size() < kListBytes) return std::nullopt;
    const ByteView all(b);
    if (first_nonzero(all.subspan(11, 5)) || first_nonzero(all.subspan(16 + 5 * n, kDetailedAt - (16 + 5 * n))) ||
        first_nonzero(all.subspan(kDetailedAt + 27 * *d, kListBytes - (kDetailedAt + 27 * *d))))
      return RuleOutcome::fail("Access_List reserved region(s) are non-zero");
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_last_interval_detailed_zero(const CheckSubject& s) {
  return with_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 10) return std::nullopt;
    const std::size_t n = u16_at(b, 8);
    if (n == 0 || !holds_entry_head(b, n - 1)) return std::nullopt;
    if (detailed(b, n - 1)) return RuleOutcome::fail(fmt::format("Detailed[{}] (the last interval) must be 0", n - 1));
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_first_detailed_list_ptr_zero(const CheckSubject& s) {
  return with_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 10) return std::nullopt;
    const std::size_t n = u16_at(b, 8);
    for (std::size_t i = 0; i < n; ++i) {
      if (!holds_entry_head(b, i)) return std::nullopt;
      if (!detailed(b, i)) continue;
      const std::uint16_t ptr = u16_at(b, 16 + 5 * i) & 0x7FFF;
      if (ptr != 0)
        return RuleOutcome::fail(fmt::format("the first Detailed_List_Ptr (interval {}) = {} must be 0", i, ptr));
      break;
    }
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_max_1213_detailed(const CheckSubject& s) {
  return with_list(s, [](const AreaToc&, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 10) return std::nullopt;
    const std::optional<std::size_t> d = count_detailed(b, u16_at(b, 8));
    if (!d) return std::nullopt;
    if (*d > 1213) return RuleOutcome::fail(fmt::format("{} Access_Flags have Detailed==1 (the maximum is 1213)", *d));
    m.judged = true;
    return std::nullopt;
  });
}

RuleOutcome access_list_entry_lsn_in_area(const CheckSubject& s) {
  return with_list(s, [](const AreaToc& toc, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
    if (b.size() < 10) return std::nullopt;
    const std::size_t n = u16_at(b, 8);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t at = 16 + 5 * k;
      if (b.size() < at + 5) return std::nullopt;
      const std::uint32_t lsn = std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 8 | b[at + 4];
      if (lsn < toc.track_area_start_address || lsn > toc.track_area_end_address)
        return RuleOutcome::fail(fmt::format("Entry[{}] LSN {} is outside the Track Area [{}..={}]", k, lsn,
                                             toc.track_area_start_address, toc.track_area_end_address));
    }
    m.judged = true;
    return std::nullopt;
  });
}

}  // namespace sacd::conformance::rules
