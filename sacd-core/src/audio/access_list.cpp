/*
 * Turns the start sectors of an area's frames into a list of entries, one per interval of a fixed
 * number of frames, and then into a byte block. access_list_step picks the interval length from
 * the frame count. The accumulator takes the frames in order from frame 0 through note_frame and
 * holds the start sectors of the open interval until the next one begins. finish then adds the
 * last interval, which may be short, and decides which earlier ones keep their sub-entries.
 * emit_access_list checks the entries again before writing them with a base added to each sector.
 */
#include "sacd/audio/access_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace sacd::audio {

namespace {

// The largest value 15 bits can hold. A wider deviation is stored as this value instead of
// failing, so it still fits the field that emit_access_list writes.
constexpr std::uint32_t MARGIN_CLAMP = 32767;

// The largest amount by which a held start sector lies below the straight line
// first + floor(t x span / divisor), clamped to the 15-bit field.
AreaResult<std::uint16_t> interval_margin(std::span<const std::uint32_t> held, std::uint64_t first, std::uint64_t span,
                                          std::uint64_t divisor, const char* interp_what, const char* margin_what) {
  // With first 100, span 30 and divisor 10, the line reaches 112 at t = 4; a frame held at sector
  // 109 there raises the margin to 3.
  std::uint64_t margin = 0;
  for (std::size_t t = 0; t < held.size(); ++t) {
    // Multiplying before dividing keeps the fraction: span 25 over divisor 10 gives 10 at t = 4,
    // where dividing first would give 8. The divisor must not be zero, which both callers check
    // beforehand.
    VN_TRY_ASSIGN(const std::uint64_t prod, checked_mul<std::uint64_t>(t, span, interp_what));
    VN_TRY_ASSIGN(const std::uint64_t line, checked_add<std::uint64_t>(first, prod / divisor, interp_what));
    // Starts on or above the line leave the margin alone, and the test keeps the unsigned
    // subtraction from wrapping.
    if (held[t] < line) {
      const std::uint64_t diff = line - held[t];
      if (diff > UINT32_MAX) return std::unexpected(area_encode::Overflow{margin_what});
      margin = std::max(margin, diff);
    }
  }
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(margin, MARGIN_CLAMP));
}

}  // namespace

// Picks the smallest multiple of 10 above q, so q = 25 gives 30 and q = 30 gives 40. Since the
// step exceeds q, the entry count stays within the maximum until the cap of 180 applies.
AreaResult<std::uint8_t> access_list_step(std::uint32_t n) {
  if (n < 2) return std::uint8_t{10};
  const std::uint32_t q = (n - 1) / ACCESS_LIST_MAX_ENTRIES;
  const std::uint32_t b = (q + 10) / 10;
  const std::uint32_t step = std::min<std::uint32_t>(10 * b, 180);
  // Only reached with a true result when q is 180 or more, where the capped step can no longer
  // cover the frames.
  if ((n - 1) / step > ACCESS_LIST_MAX_ENTRIES - 1)
    return std::unexpected(area_encode::TooManyEntries{static_cast<std::uint8_t>(step), (n - 1) / step + 1,
                                                           ACCESS_LIST_MAX_ENTRIES});
  return static_cast<std::uint8_t>(step);
}

// Records that frame w starts in sector s. A frame on a step boundary first closes the interval
// before it, because that interval's line can only be drawn once the next start sector is known.
AreaResult<void> AccessListAccumulator::note_frame(std::uint32_t w, std::uint32_t s) {
  const std::uint32_t t_step = step_;
  if (t_step == 0) return std::unexpected(area_encode::StepZero{});
  if (w != 0 && w % t_step == 0) {
    const std::uint32_t o = open_first_;
    // Start sectors may repeat but not go back; a smaller s would wrap the span below.
    if (s < o) return std::unexpected(area_encode::Overflow{"Access_List interval span underflow"});
    VN_TRY_ASSIGN(const std::uint16_t margin,
                  interval_margin(held_, o, s - o, t_step, "Access_List Interp_Address overflow",
                                  "Access_List margin overflow"));
    Interval iv{o, {}, margin, false};
    // An interval that does not qualify for detail keeps its own first sector in all sub-entries.
    iv.sub.fill(o);
    const std::size_t n = held_.size();
    // Sub-entries need a full interval that divides into ten equal parts.
    if (n == t_step && t_step % 10 == 0 && t_step >= 10) {
      for (std::uint32_t m = 1; m <= 9; ++m) {
        // Picks the frames at each tenth after the first: step 30 takes frames 3, 6 and so on up
        // to 27.
        const std::size_t idx = std::size_t{m} * t_step / 10;
        if (idx >= n) return std::unexpected(area_encode::Overflow{"Access_List sub-entry index past interval"});
        iv.sub[m - 1] = held_[idx];
      }
      iv.detailed_capable = true;
    }
    closed_.push_back(iv);
    held_.clear();
    open_first_ = s;
  }
  // Matters for frame 0, which opens the first interval without closing one.
  if (w % t_step == 0) open_first_ = s;
  held_.push_back(s);
  return {};
}

// Leaves the accumulator unchanged. The frame count passed in must match the frames noted, or the
// entry count check at the end fails.
AreaResult<std::vector<AccessEntry>> AccessListAccumulator::finish(std::uint32_t frames,
                                                                   std::uint64_t audio_sectors) const {
  const std::uint32_t t_step = step_;
  if (t_step > 255) return std::unexpected(area_encode::Overflow{"Main_Step_Size exceeds Uint8"});
  if (t_step == 0) return std::unexpected(area_encode::StepZero{});
  // Rounds up: at step 10, 300 frames need 30 entries and 301 need 31.
  const std::uint32_t n_entries = frames == 0 ? 0 : (frames - 1) / t_step + 1;
  if (frames != 0 && (frames - 1) / t_step > ACCESS_LIST_MAX_ENTRIES - 1)
    return std::unexpected(
        area_encode::TooManyEntries{static_cast<std::uint8_t>(t_step), n_entries, ACCESS_LIST_MAX_ENTRIES});

  std::uint16_t last_margin = 0;
  if (!held_.empty()) {
    if (audio_sectors == 0) return std::unexpected(area_encode::Overflow{"Access_List end-address underflow"});
    const std::uint64_t o = open_first_;
    // No later frame marks the end of the last interval, so its line runs to the last audio sector
    // and is divided by the frames actually held.
    const std::uint64_t e = audio_sectors - 1;
    if (o > e) return std::unexpected(area_encode::Overflow{"Access_List last-interval span underflow"});
    VN_TRY_ASSIGN(last_margin, interval_margin(held_, o, e - o, held_.size(),
                                               "Access_List last Interp_Address overflow",
                                               "Access_List last margin overflow"));
  }

  // The Detailed_Lists go to the intervals with the largest margins (earlier
  // interval first between equals) while there is room for them.
  std::vector<std::uint32_t> candidates;
  for (std::uint32_t i = 0; i < closed_.size(); ++i) {
    // A margin of 0 means no frame starts below the line, so such an interval does not compete for
    // a list.
    if (closed_[i].detailed_capable && closed_[i].margin > 0) candidates.push_back(i);
  }
  // std::sort is not stable, so the index comparison is what makes the order of equal margins
  // fixed.
  std::sort(candidates.begin(), candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
    return closed_[a].margin != closed_[b].margin ? closed_[a].margin > closed_[b].margin : a < b;
  });
  std::vector<bool> keep(closed_.size(), false);
  for (std::size_t i = 0; i < candidates.size() && i < ACCESS_LIST_MAX_DETAILED; ++i) keep[candidates[i]] = true;

  std::vector<AccessEntry> entries;
  entries.reserve(closed_.size() + 1);
  for (std::size_t i = 0; i < closed_.size(); ++i) {
    const Interval& iv = closed_[i];
    entries.push_back(AccessEntry{static_cast<std::uint16_t>(keep[i] ? 1 : 0), iv.margin, iv.sub, iv.first_sector});
  }
  // The last interval is never detailed, as emit_access_list requires.
  if (!held_.empty()) entries.push_back(AccessEntry{0, last_margin, {}, open_first_});
  if (entries.size() != n_entries)
    return std::unexpected(area_encode::SelfCheck{"Access_List interval count != N_Entries"});
  return entries;
}

AreaResult<void> access_list_note_frame(AccessListAccumulator& acc, std::uint32_t w, std::uint32_t s) {
  return acc.note_frame(w, s);
}

AreaResult<std::vector<AccessEntry>> access_list_finish(const AccessListAccumulator& acc, std::uint32_t frames,
                                                        std::uint64_t audio_sectors) {
  return acc.finish(frames, audio_sectors);
}

std::string AccessListError::text() const {
  using namespace access_list;
  return visit(common::overloaded{
      [](const NoEntries&) { return std::string("N_Entries must be >= 1"); },
      [](const TooManyEntries& e) {
        return fmt::format("N_Entries {} exceeds the spec maximum {}", e.entries, ACCESS_LIST_MAX_ENTRIES);
      },
      [](const StepNotAllowed& e) {
        return fmt::format("Main_Step_Size {} must be a multiple of 10 in 10..=180", e.step);
      },
      [](const LastDetailed&) { return std::string("the last Interval of a Track Area must have Detailed = 0"); },
      [](const RebaseOverflow& e) {
        return fmt::format("{} LSN rebase overflow (base {} + {})", e.field, e.base, e.sector);
      },
      [](const TooManyDetailed&) {
        return fmt::format("more than {} Detailed_Lists (the maximum)", ACCESS_LIST_MAX_DETAILED);
      },
      [](const MarginTooWide& e) {
        return fmt::format("Access_Margin {} does not fit the 15-bit field (maximum {})", e.margin, 32767);
      },
      [](const PastEnd& e) { return fmt::format("{} past end", e.field); },
  });
}

std::expected<Bytes, AccessListError> emit_access_list(std::span<const AccessEntry> entries, std::uint32_t step,
                                                       std::uint32_t base) {
  if (entries.empty()) return std::unexpected(access_list::NoEntries{});
  if (entries.size() > ACCESS_LIST_MAX_ENTRIES) return std::unexpected(access_list::TooManyEntries{entries.size()});
  if (step < 10 || step > 180 || step % 10 != 0) return std::unexpected(access_list::StepNotAllowed{step});
  if (entries.back().detailed == 1) return std::unexpected(access_list::LastDetailed{});

  // Zero-filled, so entry and list slots that are not used stay zero.
  Bytes block(ACCESS_LIST_BYTES, 0);
  SpanWriter w(block);
  auto rebase = [&](std::string_view field, std::uint32_t sector) -> std::expected<std::uint32_t, AccessListError> {
    std::uint32_t lsn;
    // The sum must fit 32 bits here; the narrower 24-bit limit is tested where each value is
    // written.
    if (__builtin_add_overflow(sector, base, &lsn)) {
      return std::unexpected(access_list::RebaseOverflow{field, base, sector});
    }
    return lsn;
  };
  std::memcpy(block.data(), ACCESS_LIST_SIGNATURE.data(), ACCESS_LIST_SIGNATURE.size());
  raw::put_u16be(block.data() + ACCESS_LIST_N_ENTRIES_OFFSET, static_cast<std::uint16_t>(entries.size()));
  block[ACCESS_LIST_STEP_OFFSET] = static_cast<std::uint8_t>(step);

  // Counts the lists written so far. They are packed in entry order without gaps, so d also gives
  // the position of the next one.
  std::uint32_t d = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const AccessEntry& e = entries[k];
    VN_TRY_ASSIGN(const std::uint32_t lsn, rebase("Entry", e.entry_sector));
    std::uint16_t flags;
    if (e.detailed) {
      if (d > ACCESS_LIST_MAX_DETAILED - 1) return std::unexpected(access_list::TooManyDetailed{});
      for (std::size_t j = 0; j < DETAILED_LIST_SUB_ENTRIES; ++j) {
        VN_TRY_ASSIGN(const std::uint32_t sub, rebase("Sub_Entry", e.detail_sectors[j]));
        if (sub > 0xFFFFFF || !w.put_u24be(detailed_list_offset(d) + 3 * j, sub))
          return std::unexpected(access_list::PastEnd{"Sub_Entry"});
      }
      // Bits 0..14: the list's byte offset from the first Detailed_List.
      flags = static_cast<std::uint16_t>(ACCESS_FLAGS_DETAILED | (DETAILED_LIST_BYTES * d));
      ++d;
    } else {
      // The flags field holds either a list offset or a margin, so the margin of a detailed entry
      // is not written.
      if (e.access_margin > ACCESS_FLAGS_VALUE) return std::unexpected(access_list::MarginTooWide{e.access_margin});
      flags = e.access_margin;
    }
    if (!w.put_u16be(access_entry_offset(k), flags)) return std::unexpected(access_list::PastEnd{"Access_Flags"});
    if (lsn > 0xFFFFFF || !w.put_u24be(access_entry_offset(k) + 2, lsn)) return std::unexpected(access_list::PastEnd{"Entry"});
  }
  return block;
}

}  // namespace sacd::audio
