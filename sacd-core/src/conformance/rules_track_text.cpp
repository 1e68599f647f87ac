// The track_text and toc_text families (entries 93-107): each area's
// Track_Text block (its signature and pointer-zone Reserved bytes as the image
// holds them, its length, the shape of its pointer matrix, its entries) and
// every Text_Item of it.
#include <fmt/format.h>

#include <cstring>

#include "rules_area_toc.h"

namespace sacd::conformance::rules {

namespace {

constexpr std::string_view kTextNotParsed =
    "an audio area declares a Track_Text block that did not parse, so this rule could not be checked against it";
// Byte offset in a Track_Text block where the text entries begin. The bytes before it hold the
// signature, the pointers and their Reserved remainder.
constexpr std::size_t kHeapStart = 4096;

// Visits the present entries of a Track_Text channel-major, as (channel,
// track, entry); the first text `test` gives ends the visit.
template <typename F>
std::optional<std::string> first_entry_failing(const TrackText& text, F&& test) {
  // Absent entries are skipped without a call, so a test never sees them and cannot complain about
  // them. Indexes are passed from 0, and the callers add 1 for their messages.
  for (std::size_t c = 0; c < text.entries.size(); ++c)
    for (std::size_t t = 0; t < text.entries[c].size(); ++t)
      if (const auto& entry = text.entries[c][t])
        if (std::optional<std::string> failed = test(c, t, *entry)) return failed;
  return std::nullopt;
}

// A test on the present entries of every Track_Text.
template <typename F>
RuleOutcome every_entry(const CheckSubject& s, F&& test) {
  // An area whose block has no present entries counts as judged, because nothing in it broke the
  // rule. The rule that demands at least one item is track_text_present_has_item.
  return walk_track_texts(s, kTextNotParsed, [&](const DiscArea&, const AreaToc&, const TrackText& text, std::size_t) {
    if (auto failed = first_entry_failing(text, test)) return AreaStep::fail(std::move(*failed));
    return AreaStep::judged();
  });
}

// The item walk of the toc_text rules: `test` judges one item and answers
// Judged, Unjudged (the bytes it judges are not held) or a Fail.
template <typename F>
RuleOutcome every_item(const CheckSubject& s, F&& test) {
  constexpr std::string_view reason =
      "an audio area declares a Track_Text block that did not parse, or one of its TOC_Text items could not be read, "
      "so this rule could not be checked against it";
  // Kept outside the walk because a step describes a whole area. An area with one good and one
  // unreadable item answers judged, and without this flag the unreadable item would be forgotten.
  bool item_unjudged = false;
  RuleOutcome outcome =
      walk_track_texts(s, reason, [&](const DiscArea&, const AreaToc&, const TrackText& text, std::size_t) {
        bool judged = false;
        for (const TocTextItem& item : toc_text_items(text)) {
          AreaStep step = test(item);
          // An End step carries the failure and must leave at once, so later items cannot replace
          // the first finding.
          if (step.kind == AreaStep::Kind::End) return step;
          if (step.kind == AreaStep::Kind::Unjudged) item_unjudged = true;
          else judged = true;
        }
        // With no judged item the area is skipped. If that was due to unreadable items, the flag
        // above still turns the final outcome inconclusive.
        return judged ? AreaStep::judged() : AreaStep::skipped();
      });
  // Only a pass or a not applicable is weakened: neither may be claimed while an item went unread.
  // A failure stands, since one bad item is enough to prove it.
  if (item_unjudged && (outcome.is(OutcomeKind::Pass) || outcome.is(OutcomeKind::NotApplicable)))
    return RuleOutcome::inconclusive(std::string(reason));
  return outcome;
}

std::string item_place(const TocTextItem& item) {
  return fmt::format("TOC_Text item [locale {}][track {}]", item.channel + 1, item.track + 1);
}

}  // namespace

// Reads the signature from the image itself rather than from the parsed block. The Sector is found
// by adding the Area TOC's relative pointer to the address of that TOC, which is why the rule
// needs the Master TOC and does not apply without one.
RuleOutcome track_text_signature(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  constexpr std::string_view reason =
      "an audio area declares a Track_Text block whose sector could not be located, so its signature could not be "
      "read";
  return walk_track_texts(s, reason, [&](const DiscArea&, const AreaToc& toc, const TrackText&, std::size_t) {
    const std::uint64_t a = toc_1_address(*m, toc);
    // Zero in either value means there is no location. Adding them anyway would point at some
    // unrelated Sector and produce a false failure.
    if (a == 0 || toc.track_text_ptr == 0) return AreaStep::unjudged();
    const std::uint64_t lsn = a + toc.track_text_ptr;
    const SectorRead r = read_image_sectors(s.image_path, lsn);
    // A failed read ends the rule with a read error, whereas having no image only skips the area.
    if (r.kind == SectorRead::Kind::Failed) return AreaStep::stop(RuleOutcome::read_error(r.error));
    if (r.kind == SectorRead::Kind::NoImage) return AreaStep::skipped();
    if (std::memcmp(r.sector.data(), "SACDTTxt", 8) != 0)
      return AreaStep::fail(
          fmt::format("Track_Text block at LSN {} does not start with the \"SACDTTxt\" signature", lsn));
    return AreaStep::judged();
  });
}

RuleOutcome track_text_max_32_sectors(const CheckSubject& s) {
  return walk_track_texts(s, kTextNotParsed, [](const DiscArea&, const AreaToc&, const TrackText& text, std::size_t) {
    const std::size_t len = text.block_len;
    // The zero test is needed because 0 % 2048 is also 0. A length of 4096 passes as two Sectors,
    // and 5000 fails with 904 bytes left over.
    if (len == 0 || len % 2048 != 0 || len > TrackText::MAX_BLOCK_BYTES)
      return AreaStep::fail(
          fmt::format("Track_Text length is {} bytes - must be an integer number of sectors, at most {}", len, 32));
    return AreaStep::judged();
  });
}

// One item anywhere in the block is enough, so the search stops at the first entry that holds one.
// Entries that are present but empty do not count.
RuleOutcome track_text_present_has_item(const CheckSubject& s) {
  return walk_track_texts(s, kTextNotParsed, [](const DiscArea&, const AreaToc&, const TrackText& text, std::size_t) {
    for (const auto& row : text.entries)
      for (const auto& entry : row)
        if (entry && !entry->items.empty()) return AreaStep::judged();
    return AreaStep::fail("Track_Text is present but contains no Text_Item");
  });
}

RuleOutcome track_text_item_ptr_matrix_channel_major(const CheckSubject& s) {
  return walk_track_texts(s, kTextNotParsed, [](const DiscArea&, const AreaToc&, const TrackText& text, std::size_t) {
    // The outer size must be the channel count and every row must have one slot per track. For 2
    // channels and 12 tracks that means two rows of 12; twelve rows of 2 would be track-major and
    // fail.
    bool fits = text.entries.size() == text.n_text_channels;
    std::vector<std::size_t> counts;
    for (const auto& row : text.entries) {
      // Row sizes are collected even after a mismatch, so the message can show the whole shape.
      counts.push_back(row.size());
      fits = fits && row.size() == text.n_tracks;
    }
    if (!fits)
      return AreaStep::fail(fmt::format(
          "Track_Text pointer matrix shape {}x[{}] does not match N_Text_Channels {} x N_Tracks {} channel-major",
          text.entries.size(), fmt::join(counts, ", "), text.n_text_channels, text.n_tracks));
    return AreaStep::judged();
  });
}

// Judges only the first present entry in channel-major order, which must sit directly at the start
// of the heap. Later positions are left to track_text_item_ptr_in_range.
RuleOutcome track_text_first_nonzero_ptr_4096(const CheckSubject& s) {
  return walk_track_texts(s, kTextNotParsed, [](const DiscArea&, const AreaToc&, const TrackText& text, std::size_t) {
    for (const auto& row : text.entries)
      for (const auto& entry : row) {
        if (!entry) continue;
        if (entry->position != kHeapStart)
          return AreaStep::fail(
              fmt::format("first non-zero Track_Text_Item_Ptr is {}, must be {}", entry->position, kHeapStart));
        return AreaStep::judged();
      }
    // A block without any present entry has no non-zero pointer to be wrong, so it passes this
    // rule.
    return AreaStep::judged();
  });
}

RuleOutcome track_text_item_ptr_zero_iff_no_item(const CheckSubject& s) {
  return every_entry(s, [](std::size_t c, std::size_t t, const TrackTextEntry& e) -> std::optional<std::string> {
    // Both sides are booleans, so the equality accepts "pointer and items" as well as "neither",
    // and refuses either one alone.
    if ((e.position != 0) == !e.items.empty()) return std::nullopt;
    return fmt::format(
        "Track_Text_Item_Ptr[{}][{}] = {} but N_Items = {} - a pointer must be 0 exactly when no Text_Item is "
        "available",
        c + 1, t + 1, e.position, e.items.size());
  });
}

RuleOutcome track_text_item_ptr_in_range(const CheckSubject& s) {
  return walk_track_texts(s, kTextNotParsed, [](const DiscArea&, const AreaToc&, const TrackText& text, std::size_t) {
    auto failed = first_entry_failing(text, [&](std::size_t c, std::size_t t, const TrackTextEntry& e) {
      // The range is half open. In a block of 8192 bytes, positions 4096 to 8191 pass and 8192
      // fails, as no byte of the block is there.
      if (e.position >= kHeapStart && e.position < text.block_len) return std::optional<std::string>();
      return std::optional<std::string>(fmt::format("Track_Text_Item_Ptr[{}][{}] = {} is outside the heap range {}..{}",
                                                    c + 1, t + 1, e.position, kHeapStart, text.block_len));
    });
    if (failed) return AreaStep::fail(std::move(*failed));
    return AreaStep::judged();
  });
}

RuleOutcome track_text_n_items_range(const CheckSubject& s) {
  return every_entry(s, [](std::size_t c, std::size_t t, const TrackTextEntry& e) -> std::optional<std::string> {
    // An entry that is present has to hold at least one item, so a count of zero fails as well as
    // one above the limit.
    if (!e.items.empty() && e.items.size() <= TrackText::MAX_ITEMS) return std::nullopt;
    return fmt::format("N_Items[{}][{}] = {} is outside 1..=10", c + 1, t + 1, e.items.size());
  });
}

// Checks two kinds of Reserved bytes: the three in each parsed entry, and the unused end of the
// pointer zone, which has to be read from the image. The parsed part comes first, so its failures
// are reported even when the image cannot be read.
RuleOutcome track_text_item_reserved_zero(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  constexpr std::string_view reason =
      "the pointer-zone Reserved bytes of a Track_Text block could not be inspected: its Area TOC did not parse, or "
      "the block could not be located or read in the image";
  return walk_area_tocs(s, reason, [&](const DiscArea& area, const AreaToc& toc, std::size_t) {
    const TrackText* text = track_text_of(area);
    if (!text) return AreaStep::skipped();
    auto failed = first_entry_failing(*text, [](std::size_t c, std::size_t t, const TrackTextEntry& e) {
      if (!first_nonzero(e.reserved)) return std::optional<std::string>();
      return std::optional<std::string>(
          fmt::format("Track_Text entry [{}][{}] 3-byte Reserved after N_Items is non-zero", c + 1, t + 1));
    });
    if (failed) return AreaStep::fail(std::move(*failed));
    // The pointers follow the 8 signature bytes at 2 bytes each. With 2 channels and 12 tracks
    // they take 48 bytes, so the Reserved zone starts at offset 56.
    const std::size_t z = 8 + 2 * std::size_t(text->n_text_channels) * text->n_tracks;
    // The zone ends where the heap starts, or earlier if the block is shorter than that, so bytes
    // beyond the block are not tested.
    const std::size_t e = std::min<std::size_t>(text->block_len, kHeapStart);
    // The pointers fill the zone completely, so no Sector has to be read.
    if (z >= e) return AreaStep::judged();
    // A missing Master TOC gives address 0, which the next test turns into unjudged.
    const std::uint64_t a = m ? toc_1_address(*m, toc) : 0;
    if (a == 0 || toc.track_text_ptr == 0) return AreaStep::unjudged();
    std::vector<std::uint64_t> lsns{a + toc.track_text_ptr};
    // The zone spans at most 4096 bytes, or two Sectors. The second is requested only when the
    // zone reaches into it, so a block of one Sector does not depend on the Sector behind it.
    if (e > 2048) lsns.push_back(a + toc.track_text_ptr + 1);
    auto sectors = read_image_sector_list(s.image_path, lsns);
    if (!sectors) {
      // Without image data the area is unjudged rather than skipped, because there were Reserved
      // bytes to inspect and nobody could look at them.
      if (sectors.error().is(OutcomeKind::NotApplicable)) return AreaStep::unjudged();
      return AreaStep::stop(std::move(sectors.error()));
    }
    for (std::size_t i = z; i < e; ++i)
      if ((*sectors)[i / 2048][i % 2048] != 0)
        return AreaStep::fail(fmt::format("Track_Text ptr-zone Reserved (bytes {}..{}) is non-zero", z, e));
    return AreaStep::judged();
  });
}

// Compares each item with its predecessor inside one entry, and the order starts afresh in the
// next entry. Equal types may follow each other: 1, 1, 3 passes and 3, 1 fails.
RuleOutcome track_text_items_increasing_text_type(const CheckSubject& s) {
  return every_entry(s, [](std::size_t c, std::size_t t, const TrackTextEntry& e) -> std::optional<std::string> {
    for (std::size_t i = 1; i < e.items.size(); ++i)
      if (e.items[i].text_type < e.items[i - 1].text_type)
        return fmt::format(
            "Track_Text[{}][{}] Text_Items are not in increasing (non-decreasing) Text_Type order (0x{:02x} then "
            "0x{:02x})",
            c + 1, t + 1, e.items[i - 1].text_type, e.items[i].text_type);
    return std::nullopt;
  });
}

RuleOutcome toc_text_text_type_valid(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  const bool v130 = m && (m->spec_version_major > 1 || (m->spec_version_major == 1 && m->spec_version_minor > 29));
  // Sets the top of both ranges at once, as the second range is the first shifted by 128. An
  // earlier version ends at 7 and 135, version 1.30 at 8 and 136. Without a Master TOC the shorter
  // ranges apply.
  const std::uint8_t last = v130 ? 8 : 7;
  return every_item(s, [&](const TocTextItem& item) {
    const std::uint8_t type = item.text_type;
    // The values 0 and 128 lie just below the two ranges and are refused for every version.
    if ((type >= 1 && type <= last) || (type >= 129 && type <= 128 + last)) return AreaStep::judged();
    return AreaStep::fail(fmt::format(
        "{} Text_Type 0x{:02x} is Reserved - valid values are {}{}", item_place(item), type,
        v130 ? "1..=8 or 129..=136" : "1..=7 or 129..=135",
        v130 ? "" : " - 8 / 136 (Copyright) were added in version 1.30, and this disc declares an earlier one"));
  });
}

RuleOutcome toc_text_padding1_space(const CheckSubject& s) {
  return every_item(s, [](const TocTextItem& item) {
    if (item.padding1 == 0x20) return AreaStep::judged();
    return AreaStep::fail(
        fmt::format("{} Padding1 is 0x{:02x}, must be 0x20 (one space)", item_place(item), item.padding1));
  });
}

RuleOutcome toc_text_special_string_terminated(const CheckSubject& s) {
  return every_item(s, [](const TocTextItem& item) {
    // An absent value means the bytes were not held, which says nothing about the disc. An empty
    // one means they were looked at and no terminator was there, which fails below.
    if (!item.terminator) return AreaStep::unjudged();
    if (!item.terminator->empty() && !first_nonzero(*item.terminator)) return AreaStep::judged();
    return AreaStep::fail(item_place(item) + " Sp_String has no zero terminator (Zero_Special_Char)");
  });
}

RuleOutcome toc_text_padding2_zero(const CheckSubject& s) {
  return every_item(s, [](const TocTextItem& item) {
    if (!item.padding2) return AreaStep::unjudged();
    // There is no test for emptiness here, unlike in the terminator rule, because padding is
    // required only to be zero and not to exist.
    if (!first_nonzero(*item.padding2)) return AreaStep::judged();
    return AreaStep::fail(item_place(item) + " Padding2 is non-zero - all bytes must be zero");
  });
}

RuleOutcome toc_text_length_multiple_4(const CheckSubject& s) {
  return every_item(s, [](const TocTextItem& item) {
    // A length of 12 passes and 14 fails with a remainder of 2. The length is held for every item,
    // so this rule has no unjudged case of its own.
    if (item.length % 4 == 0) return AreaStep::judged();
    return AreaStep::fail(fmt::format("{} length {} is not a multiple of 4 bytes", item_place(item), item.length));
  });
}

}  // namespace sacd::conformance::rules
