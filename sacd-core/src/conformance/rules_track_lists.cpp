// The track list families: Track_List_1 (start LSN and length of every track),
// Track_List_2 (start Time_Code, Track_Mode, length Time_Code, Track_Flags),
// their ties to the Area TOC and to the audio sector at each track start.
#include <fmt/format.h>

#include <algorithm>

#include "rules_area_lists.h"

namespace sacd::conformance::rules {

namespace {

// Shared by the rules that read only this list. walk_areas receives it as the text for an area
// whose record came back null and which the rule therefore marked unjudged.
constexpr std::string_view kReasonTrl1 =
    "an audio area's Track_List_1 did not parse, so this rule could not be checked against it (the SACD standard "
    "requires one in every Area TOC)";
constexpr std::string_view kReasonTrl2 =
    "an audio area's Track_List_2 did not parse, so this rule could not be checked against it (the SACD standard "
    "requires one in every Area TOC)";
// Covers the three ways a track start goes unjudged in track_start_rule: no scan result for the
// area, or a scanned track without sector_time_codes because its Sector lies outside the Track
// Area or is not an Audio Sector.
constexpr std::string_view kReasonStart =
    "an audio area's Track Lists or Area TOC did not parse, or the Sector at a track's Track_Start_Address is outside "
    "the Track Area or is not an Audio Sector, so that track's start could not be judged";

using Record = Trl2Record;

// Reduces the first three bytes to one frame count, so that codes can be compared and added as
// plain integers. The fourth byte is not part of the time: it holds Track_Mode in a start record
// and Track_Flags in a length record.
std::uint32_t record_frames(const Record& r) { return frame_number(r[0], r[1], r[2]); }
bool record_is_placeholder(const Record& r) { return is_placeholder(r[0], r[1], r[2]); }

bool is_version_1_30(const TypedDisc& disc) {
  const MasterToc* m = master_toc_of(disc);
  return m && (m->spec_version_major > 1 || (m->spec_version_major == 1 && m->spec_version_minor >= 30));
}

// Whether a Time_Code is valid: the placeholder, or seconds 0..59 and frames
// 0..74 when minutes and seconds are not both 0xFF.
bool valid_time_code(const Record& r) {
  // The pair 0xFF, 0xFF commits the record to being the placeholder, so FF:FF:00 is invalid. One
  // 0xFF alone does not: 255:59:74 falls through to the range test and passes, since minutes have
  // no upper limit here, while 0:255:00 fails on its seconds.
  if (r[0] == 0xFF && r[1] == 0xFF) return r[2] == 0xFF;
  return r[1] <= 59 && r[2] <= 74;
}

std::string reserved_flags_text(std::size_t t, std::uint8_t flags) {
  return fmt::format("Track_Flags[{}] reserved bits b2..b0 are non-zero (0x{:02x})", t, flags);
}

// Bits b3 to b6 of the Track_Flags byte. They start just above the three reserved bits that
// trl2_track_flags_reserved_zero tests with 0x07, so the two checks never look at the same bit.
constexpr std::uint8_t kTmf1 = 0x08, kTmf2 = 0x10, kTmf3 = 0x20, kTmf4 = 0x40;

// The first Track Mute Flags violation of a track, or nothing.
std::optional<std::string> tmf_violation(std::size_t t, std::uint8_t f, unsigned n, bool v130) {
  // These two messages are prepared up front because both version branches return them.
  const std::string two = fmt::format("N_Channels = 2 requires Track_Flags TMF1..TMF4 all 0, but track {} sets one", t);
  const std::string five = fmt::format("N_Channels = 5 requires Track_Flags TMF4 = 0, but track {} sets it", t);
  // The order of the tests decides which message a track with several violations gets, since only
  // the first is returned. With 2 channels and flags 0x18, this branch reports TMF1 rather than
  // the two-channel rule.
  if (v130) {
    if (f & kTmf1)
      return fmt::format(
          "Track_Flags TMF1 must be 0 (Channels 1 and 2 are always available), but track {} sets it (a rule for "
          "version 1.30 discs)",
          t);
    // TMF1 has already been ruled out above, so testing the remaining three flags is enough for
    // the text "all 0" to hold.
    if (n == 2 && (f & (kTmf2 | kTmf3 | kTmf4))) return two;
    if (n == 5 && (f & kTmf4)) return five;
    // Either flag alone is accepted. With 6 channels, 0x10 and 0x20 pass and 0x30 fails; 0x50 also
    // passes, because TMF4 is not limited for 6 channels in this branch.
    if ((n == 5 || n == 6) && (f & kTmf2) && (f & kTmf3))
      return fmt::format(
          "N_Channels = {} but track {} mutes both TMF2 and TMF3, leaving fewer than the minimally-available Audio "
          "Channels (a rule for version 1.30 discs)",
          n, t);
    return std::nullopt;
  }
  // The template is a std::string shared by the 5 and 6 channel cases, so fmt cannot check it at
  // compile time and each use has to wrap it in fmt::runtime. Its three arguments are the channel
  // count, the track and the highest flag number.
  const std::string every = "N_Channels = {} but track {} sets every one of TMF1..TMF{}; version 1.20 requires at "
                            "least one of them to be zero";
  // TMF1 belongs in this mask because the older branch has no separate test for it.
  if (n == 2 && (f & (kTmf1 | kTmf2 | kTmf3 | kTmf4))) return two;
  if (n == 5 && (f & kTmf4)) return five;
  // TMF4 is known to be clear by now, so "every one" means the first three flags for 5 channels.
  // Flags 0x38 fail and 0x30 pass.
  if (n == 5 && (f & kTmf1) && (f & kTmf2) && (f & kTmf3)) return fmt::format(fmt::runtime(every), 5, t, 3);
  // Six channels use all four flags, so only 0x78 in these bits fails. The value 0x38, refused for
  // 5 channels, is accepted here.
  if (n == 6 && (f & kTmf1) && (f & kTmf2) && (f & kTmf3) && (f & kTmf4))
    return fmt::format(fmt::runtime(every), 6, t, 4);
  return std::nullopt;
}

// Chooses which of two questions track_start_rule asks of the same scan: whether the listed
// Time_Code occurs in the start Sector, or whether any frame starts there at all.
enum class StartRule { TimeCode, FirstFrame };

// Common body of the two rules that read the image. Each area's track starts are scanned and
// walked in order, the first contradiction ends the walk with a Fail, and tracks that could not be
// looked at leave an unjudged mark without hiding a failure in a later track.
RuleOutcome track_start_rule(const CheckSubject& s, StartRule rule) {
  return walk_areas(s, kReasonStart, false, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    auto scan = scan_track_start_sectors(s.image_path, area.toc_1_block);
    // The result has two layers. An empty outer value means there was nothing to judge from, and
    // the area is marked; an inner error is an outcome of its own and is handled next.
    if (!scan) {
      m.unjudged = true;
      return std::nullopt;
    }
    if (!*scan) {
      // Not applicable leaves the area without either mark, so it counts neither for nor against
      // the disc. Any other error is returned as the rule's outcome and stops the walk.
      if (scan->error().is(OutcomeKind::NotApplicable)) return std::nullopt;
      return scan->error();
    }
    for (const TrackStartRecord& r : **scan) {
      // A missing list differs from an empty one. Missing means the Sector could not be judged;
      // empty means it was read as an Audio Sector in which no frame starts, which the FirstFrame
      // rule treats as a failure.
      if (!r.sector_time_codes) {
        m.unjudged = true;
        continue;
      }
      const std::vector<audio::TimeCode>& codes = *r.sector_time_codes;
      if (rule == StartRule::FirstFrame) {
        if (codes.empty())
          return RuleOutcome::fail(fmt::format(
              "Track_Start_Address[{}] is LSN {}, but no Multiplexed Frame starts in that Sector, so it cannot hold "
              "the first byte of the track's first frame",
              r.track, r.start_address));
        // The Time_Code values do not matter to this rule: one frame start in the Sector is
        // enough.
        m.judged = true;
        continue;
      }
      const audio::TimeCode& t = r.start_time_code;
      // An empty list is left to the FirstFrame rule, so one defect is not reported twice, and a
      // placeholder start states no time to compare. Neither case sets judged, so an area with
      // nothing else gives no verdict.
      if (codes.empty() || is_placeholder(t.minutes, t.seconds, t.frames)) continue;
      // A Sector can carry several Time_Codes, and a match with any of them is accepted, not just
      // with the first. If it carries 3:10:20 and 3:10:21, a listed start of 3:10:21 passes.
      if (std::find(codes.begin(), codes.end(), t) == codes.end()) {
        // All the codes found are listed in the message, separated by commas, so that the reader
        // can see how far off the listed start is.
        std::string carried;
        for (const audio::TimeCode& c : codes) carried += (carried.empty() ? "" : ", ") + time_code_text(c);
        return RuleOutcome::fail(fmt::format(
            "Track_Start_Time_Code[{}] is {}:{:02}:{:02}, but the Audio_Header of the Sector at "
            "Track_Start_Address[{}] (LSN {}) carries {}",
            r.track, t.minutes, t.seconds, t.frames, r.track, r.start_address, carried));
      }
      m.judged = true;
    }
    return std::nullopt;
  });
}

}  // namespace

// Goes through the frame count so that the text has the same form as every other frame number
// printed by frame_number_text.
std::string time_code_text(const audio::TimeCode& t) {
  return frame_number_text(frame_number(t.minutes, t.seconds, t.frames));
}

// Splits a count at 75 frames per second and 4500 per minute. For 10000 frames: 10000 / 4500 = 2
// minutes, 10000 / 75 = 133 and 133 % 60 = 13 seconds, 10000 % 75 = 25 frames, giving 2:13:25.
// Minutes are not wrapped into hours.
std::string frame_number_text(std::uint32_t f) { return fmt::format("{}:{:02}:{:02}", f / 4500, f / 75 % 60, f % 75); }

RuleOutcome trl1_signature(const CheckSubject& s) {
  return check_track_list_signature(s, TrackListWhich::TrackList1, "SACDTRL1");
}

RuleOutcome trl2_signature(const CheckSubject& s) {
  return check_track_list_signature(s, TrackListWhich::TrackList2, "SACDTRL2");
}

// Absence can only be claimed when the Area TOC itself parsed. Without that TOC a missing list
// proves nothing, so the area is marked unjudged instead of failed.
RuleOutcome trl1_always_present_one_sector(const CheckSubject& s) {
  return walk_areas(s,
                    "an audio area's TOC did not parse, so whether it carries a Track_List_1 could not be established",
                    true, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      if (!area_toc_of(area)) m.unjudged = true;
                      else if (!first_record<region::Trl1>(area))
                        return RuleOutcome::fail("an Area TOC carries no Track_List_1, which must always be present");
                      return std::nullopt;
                    });
}

// Follows the same order as the Track_List_1 rule: first the Area TOC, then the list, so that an
// unparsed TOC is never reported as a missing list.
RuleOutcome trl2_always_present_one_sector(const CheckSubject& s) {
  return walk_areas(s,
                    "an audio area's TOC did not parse, so whether it carries a Track_List_2 could not be established",
                    true, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      if (!area_toc_of(area)) m.unjudged = true;
                      else if (!first_record<region::Trl2>(area))
                        return RuleOutcome::fail("an Area TOC carries no Track_List_2, which must always be present");
                      return std::nullopt;
                    });
}

// Needs both records, since the list gives the addresses and the Area TOC gives the bounds. The
// callback never sets judged and passes true to walk_areas; rules that pass false set the mark
// themselves once they have compared something.
RuleOutcome trl1_track_start_address_in_area(const CheckSubject& s) {
  return walk_areas(s,
                    "an audio area's Track_List_1 or its Area TOC did not parse, so the track start addresses could "
                    "not be compared against the Track Area",
                    true, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      const AreaToc* toc = area_toc_of(area);
                      const sacd::Trl1* trl1 = first_record<region::Trl1>(area);
                      if (!toc || !trl1) {
                        m.unjudged = true;
                        return std::nullopt;
                      }
                      for (std::size_t i = 0; i < trl1->track_start_addresses.size(); ++i) {
                        const std::uint32_t a = trl1->track_start_addresses[i];
                        // Both bounds are inclusive. For a Track Area of 1000 to 1999, starts at
                        // 1000 and 1999 pass and 2000 fails. Only the start is tested here; how
                        // far the last track reaches is the matter of
                        // area_data_track_area_end_relation.
                        if (a < toc->track_area_start_address || a > toc->track_area_end_address)
                          return RuleOutcome::fail(
                              fmt::format("Track_Start_Address[{}] LSN {} is outside the Track Area [{}..={}]", i + 1,
                                          a, toc->track_area_start_address, toc->track_area_end_address));
                      }
                      return std::nullopt;
                    });
}

RuleOutcome trl1_track_length_nonzero(const CheckSubject& s) {
  return walk_areas(s, kReasonTrl1, false, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const sacd::Trl1* trl1 = first_record<region::Trl1>(area);
    if (!trl1) {
      m.unjudged = true;
      return std::nullopt;
    }
    for (std::size_t i = 0; i < trl1->track_lengths.size(); ++i)
      if (trl1->track_lengths[i] == 0)
        return RuleOutcome::fail(fmt::format("Track_Length[{}] is 0 (must be non-zero)", i + 1));
    // An empty list has no length to confirm, so the area stays without a verdict.
    if (!trl1->track_lengths.empty()) m.judged = true;
    return std::nullopt;
  });
}

// Compares each track with the one after it. Neighbours may share one Sector, because a track can
// end and the next begin inside the same one.
RuleOutcome trl1_track_ordering(const CheckSubject& s) {
  return walk_areas(s, kReasonTrl1, false, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const sacd::Trl1* trl1 = first_record<region::Trl1>(area);
    if (!trl1) {
      m.unjudged = true;
      return std::nullopt;
    }
    const auto& starts = trl1->track_start_addresses;
    const auto& lengths = trl1->track_lengths;
    for (std::size_t t = 0; t < lengths.size() && t + 1 < starts.size(); ++t) {
      // Adding 1 to the next start replaces the "- 1" of the rule, which avoids an underflow, and
      // 64 bits keep large addresses from wrapping. With start 1000 and length 100 the last Sector
      // is 1099: a next start of 1099 gives 1100 < 1100 and passes, while 1098 gives 1099 < 1100
      // and fails.
      const std::uint64_t next = std::uint64_t(starts[t + 1]) + 1;
      if (next < std::uint64_t(starts[t]) + lengths[t])
        return RuleOutcome::fail(fmt::format(
            "Track_Start_Address[{}] ({}) is less than Track_Start_Address[{}] ({}) + Track_Length[{}] ({}) - 1 "
            "(tracks overlap by more than the one allowed shared Sector)",
            t + 2, starts[t + 1], t + 1, starts[t], t + 1, lengths[t]));
    }
    // A single track has no neighbour, so an area with fewer than two starts is not counted as
    // judged.
    if (starts.size() >= 2) m.judged = true;
    return std::nullopt;
  });
}

// Tests the two gaps of the list, behind the addresses and behind the lengths, and reports them
// with one message that does not say which gap was at fault.
RuleOutcome trl1_reserved_zero(const CheckSubject& s) {
  return walk_areas(s, kReasonTrl1, true, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const sacd::Trl1* trl1 = first_record<region::Trl1>(area);
    if (!trl1) m.unjudged = true;
    else if (first_nonzero(trl1->reserved_after_starts) || first_nonzero(trl1->reserved_after_lengths))
      return RuleOutcome::fail("SACDTRL1 Reserved region(s) are non-zero");
    return std::nullopt;
  });
}

RuleOutcome trl2_reserved_zero(const CheckSubject& s) {
  return walk_areas(s, kReasonTrl2, true, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const sacd::Trl2* trl2 = first_record<region::Trl2>(area);
    if (!trl2) m.unjudged = true;
    else if (first_nonzero(trl2->reserved_after_starts) || first_nonzero(trl2->reserved_after_durations))
      return RuleOutcome::fail("SACDTRL2 Reserved region(s) are non-zero");
    return std::nullopt;
  });
}

// Applies to the lengths that state a time. Placeholders are passed over without marking the area,
// so a list made up of placeholders gives no verdict.
RuleOutcome trl2_time_length_min_1s(const CheckSubject& s) {
  return walk_areas(s, kReasonTrl2, false, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const sacd::Trl2* trl2 = first_record<region::Trl2>(area);
    if (!trl2) {
      m.unjudged = true;
      return std::nullopt;
    }
    for (std::size_t i = 0; i < trl2->durations.size(); ++i) {
      const Record& d = trl2->durations[i];
      if (record_is_placeholder(d)) continue;
      // One second is 75 frames: 0:00:74 fails and 0:01:00 passes. A length of zero fails here
      // too.
      if (record_frames(d) < 75)
        return RuleOutcome::fail(
            fmt::format("Track_Time_Length[{}] {}:{}:{} is under 1 second", i + 1, d[0], d[1], d[2]));
      m.judged = true;
    }
    return std::nullopt;
  });
}

// Unlike the Sector rule in trl1_track_ordering, no overlap is tolerated here: the next start may
// equal the end of the previous track but not precede it.
RuleOutcome trl2_start_time_code_ordering(const CheckSubject& s) {
  return walk_areas(s, kReasonTrl2, false, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const sacd::Trl2* trl2 = first_record<region::Trl2>(area);
    if (!trl2) {
      m.unjudged = true;
      return std::nullopt;
    }
    const auto& starts = trl2->starts;
    const auto& lengths = trl2->durations;
    for (std::size_t t = 0; t + 1 < starts.size() && t < lengths.size(); ++t) {
      // All three codes take part in the comparison, so one placeholder drops the pair. A
      // placeholder start drops two pairs, the one before it and the one after it.
      if (record_is_placeholder(starts[t]) || record_is_placeholder(starts[t + 1]) ||
          record_is_placeholder(lengths[t]))
        continue;
      // With a start of 2:00:00 and a length of 3:00:00, a next start of 5:00:00 passes and
      // 4:59:74 fails. Gaps are allowed, since a later start is never refused.
      if (record_frames(starts[t + 1]) < sat_add32(record_frames(starts[t]), record_frames(lengths[t])))
        return RuleOutcome::fail(fmt::format(
            "Track_Start_Time_Code[{}] is less than Track_Start_Time_Code[{}] + Track_Time_Length[{}] (start times "
            "overlap)",
            t + 2, t + 1, t + 1));
      m.judged = true;
    }
    return std::nullopt;
  });
}

RuleOutcome trl2_time_codes_valid(const CheckSubject& s) {
  return walk_areas(s, kReasonTrl2, false, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const sacd::Trl2* trl2 = first_record<region::Trl2>(area);
    if (!trl2) {
      m.unjudged = true;
      return std::nullopt;
    }
    // Goes through the starts first and then the lengths, so an invalid start is reported ahead of
    // an invalid length even when the length belongs to an earlier track.
    for (const bool starts : {true, false}) {
      const auto& list = starts ? trl2->starts : trl2->durations;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const Record& r = list[i];
        if (!valid_time_code(r))
          return RuleOutcome::fail(fmt::format(
              "{}[{}] {}:{}:{} is not a valid Time_Code (seconds 0..59, frames 0..74, or the $FF sentinel)",
              starts ? "Track_Start_Time_Code" : "Track_Time_Length", i + 1, r[0], r[1], r[2]));
        // A valid placeholder counts as judged here, unlike in the rules that do arithmetic on the
        // codes, because its form is exactly what is being checked.
        m.judged = true;
      }
    }
    return std::nullopt;
  });
}

RuleOutcome trl2_track_mode_reserved_zero(const CheckSubject& s) {
  return walk_areas(s, kReasonTrl2, false, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const sacd::Trl2* trl2 = first_record<region::Trl2>(area);
    if (!trl2) {
      m.unjudged = true;
      return std::nullopt;
    }
    for (std::size_t i = 0; i < trl2->starts.size(); ++i) {
      // Track_Mode is the fourth byte of a start record. Only b7 to b5 may be set: 0xE0 passes and
      // 0x21 fails.
      const std::uint8_t mode = trl2->starts[i][3];
      if (mode & 0x1F)
        return RuleOutcome::fail(fmt::format("Track_Mode[{}] reserved bits b4..b0 are non-zero (0x{:02x})", i + 1, mode));
    }
    if (!trl2->starts.empty()) m.judged = true;
    return std::nullopt;
  });
}

// Judges both the reserved bits and the mute flags of each track. The version is read once, before
// the walk, because it belongs to the disc and not to an area.
RuleOutcome trl2_track_flags_reserved_zero(const CheckSubject& s) {
  const bool v130 = is_version_1_30(*s.disc);
  return walk_areas(
      s,
      "an audio area's Track_List_2 or its Area TOC did not parse, so the Track Mute Flags could not be judged "
      "against the channel count",
      true, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
        const sacd::Trl2* trl2 = first_record<region::Trl2>(area);
        if (!trl2) {
          m.unjudged = true;
          return std::nullopt;
        }
        const AreaToc* toc = area_toc_of(area);
        for (std::size_t i = 0; i < trl2->durations.size(); ++i) {
          const std::uint8_t f = trl2->durations[i][3];
          // Needs no channel count, so it runs even without an Area TOC. A reserved bit is then
          // still reported as a failure instead of being lost in an unjudged area.
          if (f & 0x07) return RuleOutcome::fail(reserved_flags_text(i + 1, f));
          if (!toc) continue;
          if (auto v = tmf_violation(i + 1, f, toc->n_channels, v130)) return RuleOutcome::fail(std::move(*v));
        }
        // Reached only when no reserved bit was set. The mute flags were skipped for every track,
        // so the area cannot count as fully checked.
        if (!toc) m.unjudged = true;
        return std::nullopt;
      });
}

// The last track has to end exactly on the last Sector of the Track Area, so both a gap and an
// overrun fail.
RuleOutcome area_data_track_area_end_relation(const CheckSubject& s) {
  return walk_areas(s,
                    "an audio area's Track_List_1 or its Area TOC did not parse, so the Track Area end relation could "
                    "not be evaluated",
                    false, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      const AreaToc* toc = area_toc_of(area);
                      const sacd::Trl1* trl1 = first_record<region::Trl1>(area);
                      if (!toc || !trl1) {
                        m.unjudged = true;
                        return std::nullopt;
                      }
                      // Guards the back() calls below, which are undefined on an empty vector.
                      if (trl1->track_start_addresses.empty() || trl1->track_lengths.empty()) return std::nullopt;
                      const std::uint64_t start = trl1->track_start_addresses.back();
                      const std::uint64_t length = trl1->track_lengths.back();
                      // The 1 is moved to the left side so that nothing is subtracted, and 64 bits
                      // keep the sums from wrapping. A last start of 5000 with length 200 requires
                      // an end address of 5199, as 5200 = 5000 + 200.
                      if (std::uint64_t(toc->track_area_end_address) + 1 != start + length)
                        return RuleOutcome::fail(fmt::format(
                            "Track_Area_End_Address {} != Track_Start_Address[N] {} + Track_Length[N] {} - 1",
                            toc->track_area_end_address, start, length));
                      m.judged = true;
                      return std::nullopt;
                    });
}

// Ties the Area TOC's total to the end of the last track, not to the sum of all lengths, so pauses
// between tracks are part of the total.
RuleOutcome area_data_total_play_time_relation(const CheckSubject& s) {
  return walk_areas(s,
                    "an audio area's Track_List_2 or its Area TOC did not parse, so the total play time could not be "
                    "compared against the last track",
                    false, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      const AreaToc* toc = area_toc_of(area);
                      const sacd::Trl2* trl2 = first_record<region::Trl2>(area);
                      if (!toc || !trl2) {
                        m.unjudged = true;
                        return std::nullopt;
                      }
                      if (trl2->starts.empty() || trl2->durations.empty()) return std::nullopt;
                      const Record& start = trl2->starts.back();
                      const Record& length = trl2->durations.back();
                      const auto& total = toc->total_area_play_time;
                      // A placeholder in any of the three leaves nothing to compare, and the area
                      // ends without a mark.
                      if (record_is_placeholder(start) || record_is_placeholder(length) ||
                          is_placeholder(total[0], total[1], total[2]))
                        return std::nullopt;
                      // The comparison is exact to the frame. A last start of 60:00:00 with a
                      // length of 4:30:10 requires a total of 64:30:10.
                      if (frame_number(total[0], total[1], total[2]) !=
                          sat_add32(record_frames(start), record_frames(length)))
                        return RuleOutcome::fail(fmt::format(
                            "Total_Area_Play_Time {}:{}:{} != Track_Start_Time_Code[N] + Track_Time_Length[N]",
                            total[0], total[1], total[2]));
                      m.judged = true;
                      return std::nullopt;
                    });
}

RuleOutcome trl2_start_time_code_in_audio_header(const CheckSubject& s) {
  return track_start_rule(s, StartRule::TimeCode);
}

RuleOutcome trl1_start_address_first_frame(const CheckSubject& s) {
  return track_start_rule(s, StartRule::FirstFrame);
}

}  // namespace sacd::conformance::rules
