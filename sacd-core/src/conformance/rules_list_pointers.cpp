// The list_pointers and area_text families (entries 82-92): the List_Pointers
// of each area's Area TOC, and its Area_Text: the per-channel pointer table, the
// Reserved slots of unused channels and the strings the pointers name.
#include <fmt/format.h>

#include <algorithm>

#include "rules_area_toc.h"

namespace sacd::conformance::rules {

namespace {

// Handed to walk_area_tocs by the area_text rules in place of kAreaTocNotParsed, so that the
// reason given speaks of Area_Text.
constexpr std::string_view kAreaTextNotParsed =
    "an audio area's TOC did not parse, so its Area_Text could not be reached and this rule could not be checked "
    "against it";

// The sector offsets of the Area_Text heap, first and one past the last.
constexpr std::size_t kHeapFirst = 208, kHeapEnd = 2048;
// Size of the pointer table in bytes: 8 channels of 4 pointers of 2 bytes. The table opens the
// block, and the heap follows it.
constexpr std::size_t kPointerTable = 64;

// The used text channels of an area: min(N_Text_Channels, 8).
std::size_t used_text_channels(const AreaToc& toc) { return std::min<std::size_t>(block_byte(toc.text_channels, 0).value_or(0), 8); }

// Pointer `f` of channel `k` in the Area_Text pointer table, or nothing when
// the block does not hold both bytes.
std::optional<std::uint16_t> area_text_pointer(const AreaToc& toc, std::size_t k, std::size_t f) {
  // A channel takes 8 bytes, four pointers of two bytes. Channel 1, field 2 starts at 8 + 4 = 12
  // and fills bytes 12 and 13.
  const std::size_t at = 8 * k + 2 * f;
  const auto hi = block_byte(toc.area_text, at), lo = block_byte(toc.area_text, at + 1);
  // Zero is a legal pointer value that means an absent field, so a block that is too short gives
  // nothing instead of 0. The callers skip such a pointer; area_text_four_ptrs_per_channel reports
  // the short block.
  if (!hi || !lo) return std::nullopt;
  // The high byte comes first: 0x01 and 0x2C give 300.
  return std::uint16_t(*hi << 8 | *lo);
}

// The range is half open: 208 and 2047 are inside, 2048 is not. A zero pointer is outside as well,
// so a caller that accepts absent fields has to test for 0 itself.
bool in_heap(std::uint16_t pointer) { return pointer >= kHeapFirst && pointer < kHeapEnd; }

// The minor number counts only when the major numbers are equal: 2.00 is at least 1.30 although
// its minor number is lower.
bool version_at_least(const MasterToc& m, std::uint8_t major, std::uint8_t minor) {
  return m.spec_version_major > major || (m.spec_version_major == major && m.spec_version_minor >= minor);
}

// Whether a Special_String that starts at block offset `o` ends in a zero unit
// of `width` bytes, the units aligned on `o`, inside the block.
bool terminated_at(ByteView block, std::size_t o, std::size_t width) {
  // The first test keeps the unsigned subtraction from wrapping when `o` lies past the end of the
  // block. A last unit that is cut short is not read: with 10 bytes, width 2 and a start at 7, the
  // unit at 7 is tested and the loop stops at 9.
  for (; o <= block.size() && block.size() - o >= width; o += width) {
    bool zero = true;
    // The whole unit has to be zero. With width 2 the bytes 41 00 00 42 hold no terminator, since
    // the two zeros belong to different units.
    for (std::size_t i = 0; i < width; ++i) zero = zero && block[o + i] == 0;
    if (zero) return true;
  }
  return false;
}

// Rules 86 and 87: a pointer that must be 0 in Area TOC-A, judged from version 2.00 on.
template <typename F>
RuleOutcome toc_a_pointer_zero(const CheckSubject& s, std::string_view name, F&& pointer) {
  const MasterToc* m = master_toc_of(*s.disc);
  // A disc without a parsed Master TOC has no version to judge by, so it is treated like one below
  // 2.00.
  if (!m || m->spec_version_major < 2) return RuleOutcome::not_applicable();
  return walk_area_tocs(s, kAreaTocNotParsed, [&](const DiscArea&, const AreaToc& toc, std::size_t) {
    const std::uint16_t p = pointer(toc);
    if (p != 0) return AreaStep::fail(fmt::format("{} = {} must be 0 in Area TOC-A", name, p));
    return AreaStep::judged();
  });
}

}  // namespace

RuleOutcome list_pointers_track_text_ptr_values(const CheckSubject& s) {
  return walk_area_tocs(s, kAreaTocNotParsed, [](const DiscArea&, const AreaToc& toc, std::size_t) {
    const std::uint16_t p = toc.track_text_ptr;
    // Zero is legal whatever the number of text channels, so it is settled before the tests for a
    // non-zero pointer.
    if (p == 0) return AreaStep::judged();
    if (p != 5 && p != 37) return AreaStep::fail(fmt::format("Track_Text_Ptr = {} is not one of 0/5/37", p));
    // A channel block without a first byte counts as zero channels, so a pointer of 5 or 37 fails
    // there too.
    if (block_byte(toc.text_channels, 0).value_or(0) == 0)
      return AreaStep::fail(fmt::format("Track_Text_Ptr = {} must be 0 when N_Text_Channels = 0", p));
    return AreaStep::judged();
  });
}

RuleOutcome list_pointers_index_list_ptr_zero_if_absent(const CheckSubject& s) {
  return check_list_ptr_signature(s, ListPtrWhich::IndexList);
}

RuleOutcome list_pointers_access_list_ptr_values(const CheckSubject& s) {
  return walk_area_tocs(s, kAreaTocNotParsed, [](const DiscArea&, const AreaToc& toc, std::size_t) {
    const std::uint16_t p = toc.access_list_ptr;
    if (p != 0 && p != 5) return AreaStep::fail(fmt::format("Access_List_Ptr = {} is not one of 0/5", p));
    // The low four bits of the flags tell the coding, and zero there means DST. Flags of 0x10
    // still count as DST coded, 0x02 does not.
    const bool dst = (toc.area_flags & 0x0F) == 0;
    // Fails in both directions: a pointer of 5 in an area that is not DST coded, and a pointer of
    // 0 in one that is.
    if ((p != 0) != dst)
      return AreaStep::fail(fmt::format(
          "Access_List_Ptr = {} but the Audio Area is {} - the pointer must be non-zero iff the area is DST coded", p,
          dst ? "DST coded" : "not DST coded"));
    return AreaStep::judged();
  });
}

RuleOutcome list_pointers_track_weblink_list_ptr_zero_if_absent(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  // The rule applies from version 1.30 on: 1.20 is not applicable, 1.30 and 2.00 go on to the
  // signature check.
  if (!m || !version_at_least(*m, 1, 30)) return RuleOutcome::not_applicable();
  return check_list_ptr_signature(s, ListPtrWhich::TrackWebLinkList);
}

RuleOutcome list_pointers_track_list_3_ptr_toca_zero(const CheckSubject& s) {
  return toc_a_pointer_zero(s, "Track_List_3_Ptr", [](const AreaToc& t) { return t.track_list_3_ptr; });
}

RuleOutcome list_pointers_set_of_playlists_ptr_toca_zero(const CheckSubject& s) {
  return toc_a_pointer_zero(s, "Set_Of_PlayLists_Ptr", [](const AreaToc& t) { return t.set_of_playlists_ptr; });
}

RuleOutcome area_text_always_present(const CheckSubject& s) {
  // The callback accepts each TOC it is handed, so the outcome rests on the walk itself and on
  // which TOCs parsed.
  return walk_area_tocs(s, kAreaTextNotParsed, [](const DiscArea&, const AreaToc&, std::size_t) { return AreaStep::judged(); });
}

RuleOutcome area_text_four_ptrs_per_channel(const CheckSubject& s) {
  return walk_area_tocs(s, kAreaTextNotParsed, [](const DiscArea&, const AreaToc& toc, std::size_t) {
    if (toc.area_text.size() < kPointerTable)
      return AreaStep::fail(fmt::format(
          "Area_Text block is {} bytes, too small for the 64-byte per-channel pointer table", toc.area_text.size()));
    return AreaStep::judged();
  });
}

RuleOutcome area_text_unused_ptr_zero(const CheckSubject& s) {
  return walk_area_tocs(s, kAreaTextNotParsed, [](const DiscArea&, const AreaToc& toc, std::size_t) {
    const ByteView block(toc.area_text);
    for (std::size_t k = 0; k < used_text_channels(toc); ++k) {
      const auto code = block_byte(toc.text_channels, 10 + 4 * k);
      // Codes 3 to 6 mark text in two-byte units, which end in two zero bytes. Other codes, and a
      // code byte that is missing, are read as single bytes.
      const std::size_t width = code && *code >= 3 && *code <= 6 ? 2 : 1;
      for (std::size_t f = 0; f < 4; ++f) {
        const auto p = area_text_pointer(toc, k, f);
        // A zero pointer declares no field, and one outside the heap is left to
        // area_text_ptr_in_range. The test also gives the subtraction below a pointer of at least
        // 208.
        if (!p || !in_heap(*p)) continue;
        // Pointers count from the start of the sector, while the block starts at AREA_TEXT_OFFSET,
        // so the offset comes off first.
        if (!terminated_at(block, *p - AreaToc::AREA_TEXT_OFFSET, width))
          return AreaStep::fail(fmt::format(
              "Area_Text channel {} field {} pointer is {}, so the field is declared present, but no Special_String "
              "terminator was found at that offset - a pointer must be 0 exactly when its field is absent",
              k + 1, f, *p));
      }
    }
    return AreaStep::judged();
  });
}

RuleOutcome area_text_ptr_zone_reserved_zero(const CheckSubject& s) {
  return walk_area_tocs(s, kAreaTextNotParsed, [](const DiscArea&, const AreaToc& toc, std::size_t) {
    // Start of the unused slots. Two used channels give 16, so bytes 16..63 must be zero; eight
    // give 64 and an empty span. The cap of 8 in used_text_channels keeps the span length below
    // from wrapping.
    const std::size_t d = 8 * used_text_channels(toc);
    // The size test has to come first, because subspan needs the whole table to be there. A
    // shorter block passes here and fails area_text_four_ptrs_per_channel.
    if (toc.area_text.size() >= kPointerTable &&
        first_nonzero(ByteView(toc.area_text).subspan(d, kPointerTable - d)))
      return AreaStep::fail(fmt::format("Area_Text unused-channel pointer slots (bytes {}..{}, sector {}..208) are non-zero",
                                        d, kPointerTable, d + AreaToc::AREA_TEXT_OFFSET));
    return AreaStep::judged();
  });
}

RuleOutcome area_text_ptr_in_range(const CheckSubject& s) {
  return walk_area_tocs(s, kAreaTextNotParsed, [](const DiscArea&, const AreaToc& toc, std::size_t) {
    for (std::size_t k = 0; k < used_text_channels(toc); ++k)
      for (std::size_t f = 0; f < 4; ++f) {
        const auto p = area_text_pointer(toc, k, f);
        // Zero is let through by its own test, since in_heap rejects it. A pointer of 100 or 2048
        // fails.
        if (p && *p != 0 && !in_heap(*p))
          return AreaStep::fail(fmt::format("Area_Text channel {} field {} pointer {} is outside the heap range {}..{}",
                                            k + 1, f, *p, kHeapFirst, kHeapEnd));
      }
    return AreaStep::judged();
  });
}

}  // namespace sacd::conformance::rules
