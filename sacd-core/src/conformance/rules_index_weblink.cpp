// The Index_List and Track_WebLink_List families, read from their bytes; the
// Index_List_Present flag of every track against the Index_List; and the
// Area_Flags byte of the Area TOC.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "rules_area_lists.h"
#include "sacd/structures/track_pointer_lists.h"

namespace sacd::conformance::rules {

namespace {

// Checks the two pointer-based track lists of an audio area, along with the track and area flags
// that relate to them or to the audio coding. Most rules call with_pointer_list, which reads a
// list's raw bytes through its pointer in the Area TOC and passes them to a test; helpers shared
// by both lists do the signature, length, pointer and reserved-byte checks. A test returns an
// outcome to stop the walk, or marks the area judged once it had enough bytes to decide. Lists too
// short for a test are mostly left unmarked instead of failed, so each helper checks sizes before
// it reads.
constexpr std::string_view kReasonIndex =
    "an audio area's TOC did not parse, so its Index_List could not be reached and this rule could not be checked "
    "against it";
constexpr std::string_view kReasonIndexCodes =
    "an audio area's TOC or Track List did not parse, so the stored index time codes could not be compared against "
    "their tracks";
constexpr std::string_view kReasonWebLink =
    "an audio area's TOC did not parse, so its Track_WebLink_List could not be reached and this rule could not be "
    "checked against it";
// The pointer table and its reserved tail end here and the variable-length records begin, so this
// is both the end of the zero check and the expected value of the first used pointer.
constexpr std::size_t kFirstRecord = TRACK_LIST_ENTRIES_OFFSET;

// Whether the list holds pointer i (bytes 8 + 2i and 9 + 2i).
bool holds_ptr(const Bytes& b, std::size_t i) { return b.size() >= track_pointer_offset(i) + TRACK_POINTER_BYTES; }
// Call holds_ptr for the same i first, as the callers here do. A 10-byte list holds pointer 0
// (bytes 8 and 9) but not pointer 1.
std::uint16_t ptr_at(const Bytes& b, std::size_t i) { return u16_at(b, track_pointer_offset(i)); }

// Selects which pointer field of the Area TOC with_pointer_list follows.
enum class Which { Index, WebLink };

// The walk of the list rules: `test(toc, bytes, marks)` judges one area's list;
// `needs_trl2` makes an area without Track_List_2 unjudged as well.
template <typename Test>
RuleOutcome with_pointer_list(const CheckSubject& s, Which which, std::string_view reason, bool needs_trl2, Test&& test) {
  return walk_areas(s, reason, false, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const AreaToc* toc = area_toc_of(area);
    const sacd::Trl2* trl2 = first_record<region::Trl2>(area);
    // When needs_trl2 is false, trl2 may still be null when it reaches the test, so only a rule
    // that passes true may dereference it.
    if (!toc || (needs_trl2 && !trl2)) {
      m.unjudged = true;
      return std::nullopt;
    }
    RegionBytes list = read_list_data_at(s.image_path, area.toc_1_block,
                                         which == Which::Index ? toc->index_list_ptr : toc->track_weblink_list_ptr);
    // The result has two layers: an empty outer value means there is no list to judge and leaves
    // the area unmarked, while an inner error is a failed read that ends the rule. The outer layer
    // must be tested first, because the next line dereferences it.
    if (!list) return std::nullopt;
    if (!*list) return RuleOutcome::read_error(list->error());
    return test(*toc, trl2, **list, m);
  });
}

// Compares the first 8 bytes, so sig must hold at least 8 characters. A list shorter than that is
// left unmarked, neither passed nor failed.
std::optional<RuleOutcome> signature_test(const Bytes& b, std::string_view sig, std::string_view text, AreaMarks& m) {
  if (b.size() < 8) return std::nullopt;
  if (std::memcmp(b.data(), sig.data(), 8) != 0) return RuleOutcome::fail(std::string(text));
  m.judged = true;
  return std::nullopt;
}

// Zero needs its own test because 0 % 2048 is also 0. With a limit of 4 sectors, 8192 bytes pass,
// while 8193 (not whole sectors) and 10240 (5 sectors) fail.
std::optional<RuleOutcome> length_test(const Bytes& b, std::size_t max_sectors, std::string_view name, AreaMarks& m) {
  const std::size_t len = b.size();
  if (len == 0 || len % 2048 != 0 || len > max_sectors * 2048)
    return RuleOutcome::fail(fmt::format("{} length is {} bytes - must be an integer number of Sectors, at most {}",
                                         name, len, max_sectors));
  m.judged = true;
  return std::nullopt;
}

// The first non-zero pointer: judged when found, `none` when all are zero,
// nothing (passed over) when the list cannot hold one of them.
enum class FirstPtr { Found, AllZero, TooShort };
// Stops at the first used pointer, so 0, 0, 524 gives Found with out = 524, and a list cut off
// after that point does no harm. out is written only on Found. With n = 0 the loop does not run
// and the answer is AllZero.
FirstPtr first_nonzero_ptr(const Bytes& b, std::size_t n, std::uint16_t& out) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!holds_ptr(b, i)) return FirstPtr::TooShort;
    if (const std::uint16_t p = ptr_at(b, i); p != 0) {
      out = p;
      return FirstPtr::Found;
    }
  }
  return FirstPtr::AllZero;
}

std::optional<RuleOutcome> reserved_test(const Bytes& b, std::size_t n, std::string_view name, AreaMarks& m) {
  // The subspan below runs up to kFirstRecord, so a shorter list cannot be checked and stays
  // unmarked.
  if (b.size() < kFirstRecord) return std::nullopt;
  // The reserved bytes start right after the last track's pointer: 12 tracks use bytes 8 to 31, so
  // checking starts at byte 32. The cap keeps the unsigned length kFirstRecord - from from
  // wrapping when a large track count would put the start beyond the first record.
  const std::size_t from = std::min(track_pointer_offset(n), kFirstRecord);
  if (first_nonzero(ByteView(b).subspan(from, kFirstRecord - from)))
    return RuleOutcome::fail(
        fmt::format("{} Reserved region (bytes {}..{}) is non-zero", name, track_pointer_offset(n), kFirstRecord));
  m.judged = true;
  return std::nullopt;
}

// Rules 149 and 159: the first non-zero pointer judges the area; all zero fails.
RuleOutcome present_has_one(const CheckSubject& s, Which which, std::string_view reason, std::string_view fail_text) {
  return with_pointer_list(s, which, reason, false,
                   [&](const AreaToc& toc, const sacd::Trl2*, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
                     std::uint16_t p = 0;
                     // A list too short to show a used pointer is neither failed nor marked, since
                     // a later track's pointer might have been the non-zero one.
                     const FirstPtr found = first_nonzero_ptr(b, toc.track_count, p);
                     if (found == FirstPtr::AllZero) return RuleOutcome::fail(std::string(fail_text));
                     if (found == FirstPtr::Found) m.judged = true;
                     return std::nullopt;
                   });
}

// Rules 151 and 160: the first non-zero pointer must be 524.
RuleOutcome first_pointer_524(const CheckSubject& s, Which which, std::string_view reason, std::string_view name) {
  return with_pointer_list(s, which, reason, false,
                   [&](const AreaToc& toc, const sacd::Trl2*, const Bytes& b, AreaMarks& m) -> std::optional<RuleOutcome> {
                     std::uint16_t p = 0;
                     const FirstPtr found = first_nonzero_ptr(b, toc.track_count, p);
                     if (found == FirstPtr::TooShort) return std::nullopt;
                     // Only the first used pointer is compared. When all pointers are zero there
                     // is none to be wrong, so the area counts as judged here, while
                     // present_has_one fails the same list.
                     if (found == FirstPtr::Found && p != kFirstRecord)
                       return RuleOutcome::fail(fmt::format("first non-zero {} is {}, must be {}", name, p, kFirstRecord));
                     m.judged = true;
                     return std::nullopt;
                   });
}

// Rules 150 and 152: the byte each non-zero Index_Ptr points at.
template <typename Judge>
std::optional<RuleOutcome> stored_count_test(const AreaToc& toc, const Bytes& b, AreaMarks& m, Judge&& judge) {
  const std::size_t n = toc.track_count;
  // For each used pointer the judge gets the track number counted from 1, the pointer, and the
  // count byte it leads to. The first failure it returns ends the loop.
  for (std::size_t i = 0; i < n; ++i) {
    // A pointer that the list cannot hold, or one that leads past its end, gives up on the area
    // without marking it. Failures of earlier tracks have been returned by then.
    if (!holds_ptr(b, i)) return std::nullopt;
    const std::uint16_t p = ptr_at(b, i);
    // Zero means the track has no stored index, so there is no count byte to look at.
    if (p == 0) continue;
    if (p >= b.size()) return std::nullopt;
    if (auto fail = judge(i + 1, p, b[p])) return fail;
  }
  m.judged = true;
  return std::nullopt;
}

// The three time code rules differ only in the last comparison, so they share one decoding loop
// and this value picks the comparison.
enum class CodeRule { AfterStart, Increasing, WithinTrack };

// For each track, turns the stored index codes into frame numbers and compares them with the
// track's start and end from Track_List_2. A track whose data cannot be used is skipped and the
// next one is tried, unlike in stored_count_test, which gives up on the whole area.
RuleOutcome index_code_rule(const CheckSubject& s, CodeRule rule) {
  return with_pointer_list(s, Which::Index, kReasonIndexCodes, true,
                   [&](const AreaToc& toc, const sacd::Trl2* trl2, const Bytes& b,
                       AreaMarks& m) -> std::optional<RuleOutcome> {
                     for (std::size_t i = 0; i < toc.track_count; ++i) {
                       const std::size_t t = i + 1;
                       if (!holds_ptr(b, i)) continue;
                       const std::size_t p = ptr_at(b, i);
                       if (p == 0 || p >= b.size()) continue;
                       // The track count comes from the Area TOC and the two arrays from
                       // Track_List_2, so neither array may be assumed to cover every track.
                       if (i >= trl2->starts.size() || i >= trl2->durations.size()) continue;
                       const Trl2Record& st = trl2->starts[i];
                       const Trl2Record& len = trl2->durations[i];
                       // A placeholder is not a real time, so a start or length holding one gives
                       // no bounds to compare against.
                       if (is_placeholder(st[0], st[1], st[2]) || is_placeholder(len[0], len[1], len[2])) continue;
                       const std::uint32_t start = frame_number(st[0], st[1], st[2]);
                       // The end is exclusive: a start of 1000 and a length of 500 give 1500, so
                       // an index at frame 1499 is inside and one at 1500 is not. The addition
                       // saturates because a wrapped sum would give a small end and fail good
                       // codes.
                       const std::uint32_t end = sat_add32(start, frame_number(len[0], len[1], len[2]));
                       const std::size_t count = b[p];
                       if (count == 0) continue;
                       std::vector<std::uint32_t> codes;
                       bool usable = true;
                       for (std::size_t k = 0; k < count && usable; ++k) {
                         // The count byte is at p and the codes follow it, so with p = 524 the
                         // first code starts at byte 525.
                         const std::size_t at = p + 1 + INDEX_START_TC_BYTES * k;
                         // The size test must come first, as it guards the three byte reads after
                         // it. One cut-off or placeholder code drops the whole track, so the codes
                         // that are compared are complete and neighbours in codes are neighbours
                         // on disc.
                         if (at + INDEX_START_TC_BYTES > b.size() || is_placeholder(b[at], b[at + 1], b[at + 2])) usable = false;
                         else codes.push_back(frame_number(b[at], b[at + 1], b[at + 2]));
                       }
                       if (!usable) continue;
                       for (std::size_t k = 0; k < codes.size(); ++k) {
                         // Equality fails too: with a start of 1000, a code at 1000 would repeat
                         // Index 1, and 1001 is the earliest that passes.
                         if (rule == CodeRule::AfterStart && codes[k] <= start)
                           return RuleOutcome::fail(fmt::format(
                               "Index_Start_TC #{} of track {} is at frame {}, which is not after the track's own "
                               "start ({}); the stored codes begin at Index 2 and Index 1 IS the track start",
                               k + 2, t, codes[k], start));
                         // The first code has no predecessor, hence k > 0. Codes 1100, 1200, 1200
                         // fail at k = 2, reported as #4 against #3.
                         if (rule == CodeRule::Increasing && k > 0 && codes[k] <= codes[k - 1])
                           return RuleOutcome::fail(fmt::format(
                               "Index_Start_TC #{} of track {} is at frame {}, not after #{} at frame {} - the stored "
                               "codes are the starts of Index 2, 3, ... in order",
                               k + 2, t, codes[k], k + 1, codes[k - 1]));
                         if (rule == CodeRule::WithinTrack && codes[k] >= end)
                           return RuleOutcome::fail(fmt::format(
                               "Index_Start_TC #{} of track {} is at frame {}, at or past the end of that track "
                               "({}..{}) - an index belongs to its own track",
                               k + 2, t, codes[k], start, end));
                       }
                       // Reached only when a track's codes were all decoded and passed, so one
                       // usable track is enough to mark the area judged.
                       m.judged = true;
                     }
                     return std::nullopt;
                   });
}

}  // namespace

// Needs neither the track count nor Track_List_2, so it can be judged even if the pointers behind
// the signature are unusable.
RuleOutcome index_list_signature(const CheckSubject& s) {
  return with_pointer_list(s, Which::Index, kReasonIndex, false,
                   [](const AreaToc&, const sacd::Trl2*, const Bytes& b, AreaMarks& m) {
                     return signature_test(b, INDEX_LIST_SIGNATURE,
                                           "Index_List does not start with the \"SACD_Ind\" signature", m);
                   });
}

RuleOutcome index_list_max_10_sectors(const CheckSubject& s) {
  return with_pointer_list(s, Which::Index, kReasonIndex, false,
                   [](const AreaToc&, const sacd::Trl2*, const Bytes& b, AreaMarks& m) {
                     return length_test(b, INDEX_LIST_MAX_SECTORS, "Index_List", m);
                   });
}

RuleOutcome index_list_present_has_index(const CheckSubject& s) {
  return present_has_one(s, Which::Index, kReasonIndex,
                         "Index_List is present but no track has a stored Index (every Index_Ptr is zero)");
}

RuleOutcome index_list_index_ptr_zero_iff_no_index(const CheckSubject& s) {
  return with_pointer_list(s, Which::Index, kReasonIndex, false,
                   [](const AreaToc& toc, const sacd::Trl2*, const Bytes& b, AreaMarks& m) {
                     return stored_count_test(toc, b, m, [](std::size_t t, std::uint16_t p,
                                                            std::uint8_t count) -> std::optional<RuleOutcome> {
                       // stored_count_test skips zero pointers, so the mismatch caught here is a
                       // non-zero pointer that leads to a count of 0.
                       if (count != 0) return std::nullopt;
                       return RuleOutcome::fail(fmt::format(
                           "Index_Ptr[{}] = {} but N_Stored_Indexes = {} - a pointer must be 0 exactly when no Index "
                           "is stored",
                           t, p, count));
                     });
                   });
}

RuleOutcome index_list_first_nonzero_ptr_524(const CheckSubject& s) {
  return first_pointer_524(s, Which::Index, kReasonIndex, "Index_Ptr");
}

RuleOutcome index_list_n_stored_indexes_range(const CheckSubject& s) {
  return with_pointer_list(s, Which::Index, kReasonIndex, false,
                   [](const AreaToc& toc, const sacd::Trl2*, const Bytes& b, AreaMarks& m) {
                     return stored_count_test(toc, b, m, [](std::size_t t, std::uint16_t,
                                                            std::uint8_t count) -> std::optional<RuleOutcome> {
                       // A count of 0 fails here as well as in
                       // index_list_index_ptr_zero_iff_no_index, because both look at the same
                       // byte.
                       if (count >= 1 && count <= INDEX_LIST_MAX_STORED) return std::nullopt;
                       return RuleOutcome::fail(
                           fmt::format("N_Stored_Indexes for track {} is {}, must be in 1..={}", t, count, INDEX_LIST_MAX_STORED));
                     });
                   });
}

RuleOutcome index_list_reserved_zero(const CheckSubject& s) {
  return with_pointer_list(s, Which::Index, kReasonIndex, false,
                   [](const AreaToc& toc, const sacd::Trl2*, const Bytes& b, AreaMarks& m) {
                     // The track count decides where the reserved bytes begin, so a non-zero
                     // pointer beyond the last track is reported as reserved data.
                     return reserved_test(b, toc.track_count, "Index_List", m);
                   });
}

RuleOutcome index_list_start_tc_after_track_start(const CheckSubject& s) {
  return index_code_rule(s, CodeRule::AfterStart);
}
RuleOutcome index_list_start_tc_increasing(const CheckSubject& s) { return index_code_rule(s, CodeRule::Increasing); }
RuleOutcome index_list_start_tc_within_track(const CheckSubject& s) {
  return index_code_rule(s, CodeRule::WithinTrack);
}

RuleOutcome weblink_signature(const CheckSubject& s) {
  return with_pointer_list(s, Which::WebLink, kReasonWebLink, false,
                   [](const AreaToc&, const sacd::Trl2*, const Bytes& b, AreaMarks& m) {
                     return signature_test(b, TRACK_WEBLINK_LIST_SIGNATURE,
                                           "Track_WebLink_List does not start with the \"SACD_WLL\" signature", m);
                   });
}

RuleOutcome weblink_max_4_sectors(const CheckSubject& s) {
  return with_pointer_list(s, Which::WebLink, kReasonWebLink, false,
                   [](const AreaToc&, const sacd::Trl2*, const Bytes& b, AreaMarks& m) {
                     return length_test(b, TRACK_WEBLINK_LIST_MAX_SECTORS, "Track_WebLink_List", m);
                   });
}

RuleOutcome weblink_present_has_link(const CheckSubject& s) {
  return present_has_one(
      s, Which::WebLink, kReasonWebLink,
      "Track_WebLink_List is present but no track has a WebLink (every Track_WL_Start_Ptr is zero)");
}

RuleOutcome weblink_first_nonzero_ptr_524(const CheckSubject& s) {
  return first_pointer_524(s, Which::WebLink, kReasonWebLink, "Track_WL_Start_Ptr");
}

RuleOutcome weblink_ptr_zero_iff_absent(const CheckSubject& s) {
  return with_pointer_list(s, Which::WebLink, kReasonWebLink, false,
                   [](const AreaToc& toc, const sacd::Trl2*, const Bytes& b,
                      AreaMarks& m) -> std::optional<RuleOutcome> {
                     const std::size_t n = toc.track_count;
                     // With no tracks there are no pointers to resolve, so the area is judged
                     // before the signature or size is looked at.
                     if (n == 0) {
                       m.judged = true;
                       return std::nullopt;
                     }
                     // Without the right signature these bytes cannot be taken as pointers. The
                     // area stays unmarked here, and weblink_signature reports a wrong signature.
                     if (b.size() < 8 || std::memcmp(b.data(), TRACK_WEBLINK_LIST_SIGNATURE.data(), 8) != 0) return std::nullopt;
                     for (std::size_t i = 0; i < n; ++i) {
                       if (!holds_ptr(b, i)) return std::nullopt;
                       const std::size_t p = ptr_at(b, i);
                       if (p == 0) continue;
                       // The range test must come before the iterators are formed, since one past
                       // the end of the list would be invalid. A pointer below kFirstRecord would
                       // lead into the header or pointer table.
                       bool bad = p < kFirstRecord || p >= b.size();
                       if (!bad) {
                         const auto from = b.begin() + std::ptrdiff_t(p);
                         // The search stops at the maximum link size or the end of the list,
                         // whichever is nearer, so a terminator further on does not count.
                         const auto window_end = b.begin() + std::ptrdiff_t(std::min(b.size(), p + TRACK_WEBLINK_MAX_BYTES));
                         // A link is valid if a NUL lies inside the window. A NUL at the first
                         // byte passes as a zero-length link; finding none returns window_end.
                         bad = std::find(from, window_end, 0) == window_end;
                       }
                       if (bad)
                         return RuleOutcome::fail(fmt::format(
                             "Track_WL_Start_Ptr[{}] = {} but no valid WebLink_String is at that offset - a non-zero "
                             "pointer must resolve to a WebLink_String, which may be zero-length",
                             i + 1, p));
                     }
                     m.judged = true;
                     return std::nullopt;
                   });
}

RuleOutcome weblink_reserved_zero(const CheckSubject& s) {
  return with_pointer_list(s, Which::WebLink, kReasonWebLink, false,
                   [](const AreaToc& toc, const sacd::Trl2*, const Bytes& b, AreaMarks& m) {
                     return reserved_test(b, toc.track_count, "Track_WebLink_List", m);
                   });
}

RuleOutcome track_flags_ilp_matches_index_ptr(const CheckSubject& s) {
  return walk_areas(
      s,
      "an audio area's TOC or Track_List_2 did not parse, so the Index_List_Present bits could not be compared "
      "against the stored indexes",
      false, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
        const AreaToc* toc = area_toc_of(area);
        const sacd::Trl2* trl2 = first_record<region::Trl2>(area);
        if (!toc || !trl2) {
          m.unjudged = true;
          return std::nullopt;
        }
        // Staying empty means the area has no Index_List, and the loop below then treats each
        // track's pointer as zero.
        std::optional<Bytes> list;
        // The list is read only if its pointer lies beyond the text pointer: 9 against a text
        // pointer of 5 is followed, while 5 against 9 counts as no list.
        if (toc->index_list_ptr != 0 && toc->index_list_ptr > toc->track_text_ptr) {
          RegionBytes read = read_list_data_at(s.image_path, area.toc_1_block, toc->index_list_ptr);
          // The TOC points at a list but its bytes were not obtained, so comparing the flags with
          // assumed zeros could report false mismatches.
          if (!read) return std::nullopt;
          if (!*read) return RuleOutcome::read_error(read->error());
          list = std::move(**read);
        }
        auto text = [](std::size_t t, bool ilp, bool nonzero) {
          return fmt::format("Track {} has Index_List_Present = {} but Index_Ptr is {} - the ILP bit must be set "
                             "exactly when the track has a stored Index",
                             t, ilp ? "true" : "false", nonzero ? "non-zero" : "zero");
        };
        for (std::size_t i = 0; i < toc->track_count; ++i) {
          const bool has_flags = i < trl2->durations.size();
          // With neither a duration record nor a list, the track has nothing on either side to
          // compare.
          if (!has_flags && !list) continue;
          // The flag is the top bit of the fourth byte of the track's duration record, after the
          // three time bytes: 0x81 has it set, 0x01 does not. A track without a record counts as
          // not set.
          const bool ilp = has_flags && (trl2->durations[i][3] & 0x80) != 0;
          // A pointer the list cannot hold counts as zero, so only a set flag is a mismatch here.
          if (!list || !holds_ptr(*list, i)) {
            if (ilp) return RuleOutcome::fail(text(i + 1, ilp, false));
            continue;
          }
          const bool nonzero = ptr_at(*list, i) != 0;
          // Both directions fail: a set flag with a zero pointer, and a clear flag with a non-zero
          // one.
          if (ilp != nonzero) return RuleOutcome::fail(text(i + 1, ilp, nonzero));
        }
        m.judged = true;
        return std::nullopt;
      });
}

RuleOutcome area_flags_frame_format_values(const CheckSubject& s) {
  return walk_areas(s, "an audio area's TOC did not parse, so its audio coding could not be checked", false,
                    [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      const AreaToc* toc = area_toc_of(area);
                      if (!toc) {
                        m.unjudged = true;
                        return std::nullopt;
                      }
                      const std::uint8_t ff = frame_format_of(*toc);
                      // Value 1 lies between allowed values and needs its own test; after this
                      // line ff is 0, 2 or 3.
                      if (ff == 1 || ff > 3)
                        return RuleOutcome::fail(
                            fmt::format("Frame_Format = {} is not one of 0/2/3 (1 and 4..15 are Reserved)", ff));
                      // Formats 2 and 3 need exactly two channels, so format 2 with 5 channels
                      // fails. Format 0 passes with any channel count.
                      if (ff != 0 && toc->n_channels != 2)
                        return RuleOutcome::fail(fmt::format(
                            "Frame_Format = {} (Plain DSD) is 2-Channel Stereo only, but N_Channels = {}", ff,
                            toc->n_channels));
                      m.judged = true;
                      return std::nullopt;
                    });
}

RuleOutcome area_flags_reserved_zero(const CheckSubject& s) {
  return walk_areas(s, "an audio area's TOC did not parse, so its audio coding could not be checked", false,
                    [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      const AreaToc* toc = area_toc_of(area);
                      if (!toc) {
                        m.unjudged = true;
                        return std::nullopt;
                      }
                      // The mask looks at the upper four bits alone: 0x12 fails because 0x10
                      // remains, while 0x02 passes.
                      if (toc->area_flags & 0xF0)
                        return RuleOutcome::fail(fmt::format(
                            "Area_Flags reserved bits b4..b7 (mask 0xF0) are non-zero (byte 0x{:02x})",
                            toc->area_flags));
                      m.judged = true;
                      return std::nullopt;
                    });
}

}  // namespace sacd::conformance::rules
