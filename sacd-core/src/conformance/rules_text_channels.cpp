// The text_channels family: the Text_Channels blocks of the Master TOC and of
// each Area TOC, the Master_Text sectors they name, and whether every text fits
// the character set its channel declares. Reads the typed disc only.
#include <fmt/format.h>

#include <array>
#include <variant>

#include "rules.h"
#include "rules_area_toc.h"
#include "sacd/structures/master_text.h"
#include "sacd/structures/track_text.h"
#include "sacd/text/disc_text.h"
#include "sacd/text/language.h"

namespace sacd::conformance::rules {

namespace {

// The low types 1 to 8 and the same numbers with 128 added, 129 to 136. walk_area_texts tries them
// in this order for each track, so the order decides which bad text is reported first, and an item
// of a type not listed here is never looked up.
constexpr std::array<std::uint8_t, 16> kTextTypes = {1, 2, 3, 4, 5, 6, 7, 8, 129, 130, 131, 132, 133, 134, 135, 136};

// Searches the track fields for the one whose text type matches and returns its name. A type that
// belongs to no field still gets a printable label, so 200 would come out as "TrackText.200" if no
// field had that type.
std::string track_item_name(std::uint8_t text_type) {
  for (std::size_t i = 0; i < TRACK_FIELD_COUNT; ++i) {
    const auto f = TrackField(i);
    if (track_field_text_type(f) == text_type) return std::string(track_field_name(f));
  }
  return fmt::format("TrackText.{}", text_type);
}

std::string_view master_item_name(std::size_t slot) { return master_field_name(MasterField(slot)); }

// Channels are numbered from 1 here. Each has a four-byte record starting at offset 8: two
// language bytes, the character set code and a reserved byte. Channel 3 therefore has its language
// at 16 and 17, its set at 18 and its reserved byte at 19. A byte that cannot be read counts as
// zero, so a truncated record looks like one without a language.
bool has_language_code(ByteView block, std::size_t c) {
  return block_byte(block, 8 + 4 * (c - 1)).value_or(0) != 0 || block_byte(block, 9 + 4 * (c - 1)).value_or(0) != 0;
}

// Unlike has_language_code, this keeps a code that cannot be read apart from a stored $0000: the
// first gives nothing, the second gives two zero bytes. Callers rely on the difference to choose
// between failing a channel and passing over it.
std::optional<DiscLanguageCode> language_code(ByteView block, std::size_t c) {
  auto a = block_byte(block, 8 + 4 * (c - 1)), b = block_byte(block, 9 + 4 * (c - 1));
  if (!a || !b) return std::nullopt;
  return DiscLanguageCode{*a, *b};
}

// The third byte of the channel's record, so channel 2 has it at offset 14. The value is returned
// as stored, with no check that it lies in 1 to 7.
std::optional<std::uint8_t> charset_code(ByteView block, std::size_t c) {
  return block_byte(block, 10 + 4 * (c - 1));
}

// The bytes of the Master_Text item that pointer `p` names, or nothing when it
// names none: up to its terminator or the end of the data.
std::optional<Bytes> master_item_bytes(const MasterText& mt, std::uint16_t p, bool two_byte) {
  // Pointers count from 48 bytes before the start of mt.data, so 64 maps to index 16 and 2047 to
  // index 1999. A zero pointer, meaning no item, is turned away by the same range test, and the
  // test must come before the subtraction, which would wrap for small values.
  if (p < 64 || p >= 2048) return std::nullopt;
  const std::size_t o = std::size_t(p) - 48;
  if (o >= mt.data.size()) return std::nullopt;
  std::size_t end = o;
  // The two-byte scan moves a whole character at a time from the item's start. In 30 00 00 41 the
  // two middle zeros belong to different characters, and a search byte by byte would wrongly end
  // the text there.
  if (two_byte) {
    while (end + 1 < mt.data.size() && !(mt.data[end] == 0 && mt.data[end + 1] == 0)) end += 2;
    // With no terminator the loop stops at the last position where a pair no longer fits. Moving
    // the end to the data size keeps a lone last byte in the text: five bytes from index 0 stop
    // the loop at 4, and the result is five bytes long, which two_byte_check then reports as an
    // odd length.
    if (end + 1 >= mt.data.size()) end = mt.data.size();
  } else {
    while (end < mt.data.size() && mt.data[end] != 0) ++end;
  }
  return Bytes(mt.data.begin() + std::ptrdiff_t(o), mt.data.begin() + std::ptrdiff_t(end));
}

// The first byte a one-byte set cannot hold; nothing when all fit or the set is
// not a one-byte set this rule examines.
std::optional<std::uint8_t> first_disallowed(std::uint8_t code, ByteView text) {
  for (std::uint8_t b : text) {
    // Code 1 takes only $20 to $7E. The other branch takes everything from $20 up except $7F, and
    // for code 7 also the escape byte $1B. So $E9 is refused under code 1 but accepted under 2 and
    // 7, and $0A is refused under all three. The branch does not look at whether the code is a
    // one-byte set, so callers filter with one_byte_examined first.
    const bool ok = code == 1 ? (b >= 0x20 && b <= 0x7E) : (b >= 0x20 && b != 0x7F) || (code == 7 && b == 0x1B);
    if (!ok) return b;
  }
  return std::nullopt;
}

// Together with is_two_byte_code this splits the codes 1 to 7 between the two text rules, with no
// code in both. A code outside that range is examined by neither; the range rules report it.
bool one_byte_examined(std::uint8_t code) { return code == 1 || code == 2 || code == 7; }

// The first item of `text_type` of track t (0-based) in channel c (0-based).
const TrackTextItem* first_item(const TrackText& tt, std::size_t c, std::size_t t, std::uint8_t text_type) {
  // The tests run from the outside in, since each index is only valid once the one before it has
  // been checked, and a track's entry may itself be absent. The result points into `tt` and must
  // not outlive it.
  if (c >= tt.entries.size() || t >= tt.entries[c].size() || !tt.entries[c][t]) return nullptr;
  for (const TrackTextItem& item : tt.entries[c][t]->items)
    if (item.text_type == text_type) return &item;
  return nullptr;
}

// A per-rule check of one text: nothing, or the Fail text.
using TextCheck = std::optional<std::string> (*)(std::uint8_t code, ByteView text, const std::string& prefix,
                                                 const std::string& item);

// Walks every area's texts for rules 10 and 11: the first item of each type of
// every present track, then the Area_Text fields, for every channel whose code
// `wants` accepts.
std::optional<RuleOutcome> walk_area_texts(const TypedDisc& disc, bool (*wants)(std::uint8_t), TextCheck check,
                                           bool& unjudged, bool& examined) {
  // The result is either the first failure or nothing. What could not be judged goes into the
  // caller's two flags, which are only ever set here and never cleared, so findings from the
  // Master TOC part of a rule survive the walk.
  for (std::size_t a = 0; a < disc.areas.size(); ++a) {
    const DiscArea& area = disc.areas[a];
    const AreaToc* toc = area_toc_of(area);
    // An area whose TOC is missing or whose count is above 8 is left unjudged, and the walk goes
    // on, because a later area may still hold a definite failure.
    if (!toc || toc->n_text_channels() > 8) {
      unjudged = true;
      continue;
    }
    // An area without text channels has nothing to check, so it touches neither flag.
    if (toc->text_channels.empty() || toc->n_text_channels() == 0) continue;
    const TrackText* tt = track_text_of(area);
    for (std::size_t c = 1; c <= toc->n_text_channels(); ++c) {
      // A code that cannot be read ends this area's channels, because the records of later
      // channels lie still further along the block.
      auto code = charset_code(toc->text_channels, c);
      if (!code) {
        unjudged = true;
        break;
      }
      if (!wants(*code)) continue;
      // Without a Track_Text, or with no tracks, the walk goes straight to the Area_Text fields of
      // the channel.
      if (tt && toc->track_count > 0) {
        for (std::size_t t = 1; t <= toc->track_count; ++t)
          for (std::uint8_t type : kTextTypes) {
            // Tracks and channels count from 1 in this loop and in the messages, but from 0 in the
            // lookup. If a track has two items of one type, only the first is checked.
            const TrackTextItem* item = first_item(*tt, c - 1, t - 1, type);
            if (!item) continue;
            examined = true;
            const std::string prefix = fmt::format("area {}'s text channel {}", a + 1, c);
            if (auto f = check(*code, item->text, prefix, fmt::format("track {} {}", t, track_item_name(type))))
              return RuleOutcome::fail(*f);
          }
      }
      // area_text_fields takes the channel from 0. The count was limited to 8 above, so narrowing
      // to a byte loses nothing.
      for (const auto& [name, bytes] : area_text_fields(*toc, std::uint8_t(c - 1))) {
        examined = true;
        const std::string prefix = fmt::format("area {}'s text channel {}", a + 1, c);
        if (auto f = check(*code, bytes, prefix, fmt::format("its {}", name))) return RuleOutcome::fail(*f);
      }
    }
  }
  return std::nullopt;
}

// Has the TextCheck signature so that it can be handed to walk_area_texts and also be called
// directly for the Master_Text items. Only the first offending byte is named.
std::optional<std::string> one_byte_check(std::uint8_t code, ByteView text, const std::string& prefix,
                                          const std::string& item) {
  if (auto b = first_disallowed(code, text))
    return fmt::format(
        "{} declares Character_Set_Code {} but {} contains the byte ${:02X}, which that character set "
        "cannot hold",
        prefix, code, item, *b);
  return std::nullopt;
}

// The table lookup answers with a variant. An odd length and a code outside the table each give
// their own message, and any other alternative means the text passes.
std::optional<std::string> two_byte_check(std::uint8_t code, ByteView text, const std::string& prefix,
                                          const std::string& item) {
  const TwoByteTableCheck r = first_code_outside_table(CharacterSet::from_code(code), text);
  if (auto* odd = std::get_if<table_check::OddLength>(&r))
    return fmt::format(
        "{} declares the two-byte Character_Set_Code {} but {} is {} bytes long - an odd number, so a "
        "character in it is not two bytes",
        prefix, code, item, odd->len);
  if (auto* out = std::get_if<table_check::Outside>(&r))
    return fmt::format(
        "{} declares Character_Set_Code {} but {} contains the two-byte code ${:02X}{:02X}, which that "
        "character set does not have",
        prefix, code, item, out->code[0], out->code[1]);
  return std::nullopt;
}

bool is_two_byte_code(std::uint8_t code) { return code >= 3 && code <= 6; }

// The common start of the Master TOC channel rules: NotApplicable without a
// Master TOC or with N_Text_Channels above 8, Pass for an empty block, else
// `judge(block, N)`.
template <typename F>
RuleOutcome with_master_channels(const CheckSubject& s, F&& judge) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  // An empty block passes before its count is looked at. Past this point the block is known only
  // to be non-empty and N to be at most 8, so a judge still has to cope with record bytes that
  // cannot be read.
  if (m->text_channels.empty()) return RuleOutcome::pass();
  if (m->n_text_channels() > 8) return RuleOutcome::not_applicable();
  return judge(m->text_channels, std::size_t(m->n_text_channels()));
}

}  // namespace

// This is the rule that fails a Master TOC count above 8. The other Master TOC channel rules
// decline to judge such a count, so the one defect is not reported several times.
RuleOutcome text_channels_n_le_8(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  if (m->text_channels.empty() || m->n_text_channels() <= 8) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("N_Text_Channels = {} exceeds the spec maximum of 8", m->n_text_channels()));
}

RuleOutcome text_channels_n_equals_used_count(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m || m->n_text_channels() > 8) return RuleOutcome::not_applicable();
  // Counts channels whose Master_Text has at least one non-zero pointer, whatever their numbers.
  // With N = 2 and text in channels 1 and 3 the counts agree and this rule passes; whether the
  // used channels are the lowest ones is for the rules that follow.
  std::size_t carrying = 0;
  for (std::uint8_t c = 1; c <= 8; ++c) {
    // Channel c is looked up at 510 + c, so 511 to 518 in all, and must be the first copy of that
    // channel's text. One sector that is missing or not typed as expected makes the total
    // unreliable, so the rule gives no verdict at all.
    const Region* r = region_at(s.disc->master_regions, 510u + c);
    auto* mt = r ? std::get_if<region::MasterText>(r) : nullptr;
    if (!mt || mt->channel != c - 1 || mt->copy != 0) return RuleOutcome::not_applicable();
    for (std::uint16_t p : mt->record.positions)
      if (p != 0) {
        ++carrying;
        // One pointer is enough; going on would count the same channel again for each further
        // item.
        break;
      }
  }
  if (carrying == m->n_text_channels()) return RuleOutcome::pass();
  return RuleOutcome::fail(
      fmt::format("N_Text_Channels = {} but {} channel(s) carry text", m->n_text_channels(), carrying));
}

RuleOutcome text_channels_used_start_at_one(const CheckSubject& s) {
  return with_master_channels(s, [](ByteView block, std::size_t n) {
    // Runs over all eight records, not just the N used ones, because the rule has two sides. With
    // N = 2, channels 1 and 2 must have a language code and channels 3 to 8 must not.
    for (std::size_t c = 1; c <= 8; ++c) {
      const bool has = has_language_code(block, c);
      if (c <= n && !has)
        return RuleOutcome::fail(fmt::format(
            "used text channel {} has a zero Language_Code - used channels must be packed contiguously from channel 1",
            c));
      if (c > n && has)
        return RuleOutcome::fail(
            fmt::format("text channel {} is numbered above N_Text_Channels = {} yet carries a "
                        "Language_Code - unused channels must be numbered higher than every used "
                        "channel",
                        c, n));
    }
    return RuleOutcome::pass();
  });
}

RuleOutcome text_channels_used_channel_has_item(const CheckSubject& s) {
  return with_master_channels(s, [&s](ByteView, std::size_t n) {
    for (std::size_t c = 1; c <= n; ++c) {
      // Channels are judged in order, so an empty channel found before a missing sector still
      // fails the rule, while a missing sector reached first ends it without a verdict.
      const region::MasterText* mt = master_text_of_channel(s.disc->master_regions, std::uint8_t(c - 1));
      if (!mt) return RuleOutcome::not_applicable();
      bool any = false;
      // A non-zero pointer counts as an item here; the text it leads to is not read.
      for (std::uint16_t p : mt->record.positions) any = any || p != 0;
      if (!any) return RuleOutcome::fail(fmt::format("used text channel {} carries no Master_Text item", c));
    }
    return RuleOutcome::pass();
  });
}

RuleOutcome text_channels_area_used_channel_has_item(const CheckSubject& s) {
  const TypedDisc& disc = *s.disc;
  if (disc.areas.empty()) return RuleOutcome::not_applicable();
  bool unjudged = false;
  for (std::size_t a = 0; a < disc.areas.size(); ++a) {
    const DiscArea& area = disc.areas[a];
    const AreaToc* toc = area_toc_of(area);
    if (!toc) {
      unjudged = true;
      continue;
    }
    // Without channels or without tracks the area makes no demand, so it is passed over without
    // being marked unjudged.
    if (toc->text_channels.empty() || toc->n_text_channels() == 0 || toc->track_count == 0) continue;
    const TrackText* tt = track_text_of(area);
    // A non-zero pointer says there should be a Track_Text, so its absence from the typed disc
    // means it could not be read and the area cannot be judged. With a zero pointer there is none
    // to expect, and Area_Text alone decides.
    if (!tt && toc->track_text_ptr != 0) {
      unjudged = true;
      continue;
    }
    // The count is capped instead of refused, since Area_Text has pointer slots for eight
    // channels. The excess itself is reported by text_channels_area_valid.
    const std::size_t n = std::min<std::size_t>(toc->n_text_channels(), 8);
    for (std::size_t c = 1; c <= n; ++c) {
      // A code outside 1..7 (0 included) reads as a one-byte set.
      const auto code = charset_code(toc->text_channels, c);
      const CharacterSet cs = code ? CharacterSet::from_code(*code) : CharacterSet::named(CharsetKind::Iso646);
      bool area_item = false;
      for (std::size_t k = 0; k < 4 && !area_item; ++k) {
        // Each channel has four two-byte pointers in a row, so channel 2 with k = 1 is read at
        // offset 10. The size test covers both bytes before the read.
        const std::size_t at = 8 * (c - 1) + 2 * k;
        if (at + 1 >= toc->area_text.size()) continue;
        const std::uint16_t p = raw::u16be(toc->area_text.data() + at);
        // Pointers count from 144 bytes before the start of area_text. The smallest accepted
        // value, 208, maps to index 64, just past the pointer table of 8 channels by 8 bytes, so a
        // pointer can never lead back into the table. It counts as an item only if a text decodes
        // there.
        if (p >= 208 && decode_text_field(toc->area_text, std::size_t(p) - 144, cs)) area_item = true;
      }
      if (area_item) continue;
      // Reached only when Area_Text had nothing for the channel. One item on any track is enough,
      // and a channel beyond the end of the entries has none.
      bool track_item = false;
      if (tt && c - 1 < tt->entries.size())
        for (const auto& entry : tt->entries[c - 1]) track_item = track_item || (entry && !entry->items.empty());
      if (!track_item)
        return RuleOutcome::fail(fmt::format(
            "audio area {} declares text channels but a used channel carries no text item, in Area_Text or Track_Text",
            a + 1));
    }
  }
  // Looked at only after all areas, so a definite failure in one area outranks an unreadable block
  // in another.
  if (unjudged)
    return RuleOutcome::inconclusive(
        "an audio area's Track_Text block did not parse, so whether its used text channels "
        "carry any text could not be established");
  return RuleOutcome::pass();
}

namespace {

// The reserved-byte checks shared by rules 5 and 9; `area` prefixes the texts.
std::optional<std::string> reserved_failure(ByteView block, std::size_t n, std::string_view area) {
  // Byte 0 holds the count and bytes 1 to 7 are reserved. In this and the two checks below, a byte
  // that cannot be read counts as zero and does not fail.
  for (std::size_t i = 1; i <= 7; ++i)
    if (block_byte(block, i).value_or(0) != 0)
      return fmt::format("{}Text_Channels Reserved byte at offset {} is non-zero", area, i);
  // The fourth byte of each used record, so offset 15 for channel 2.
  for (std::size_t c = 1; c <= n; ++c) {
    const std::size_t i = 11 + 4 * (c - 1);
    if (block_byte(block, i).value_or(0) != 0)
      return fmt::format("{}Text_Channels per-channel Reserved byte at offset {} (channel {}) is non-zero", area, i, c);
  }
  // All records above N must be zero in full, language and character set included. With N = 2 that
  // is offsets 16 to 39; with N = 8 the records fill the 40 bytes and nothing is left over.
  if (n < 8)
    for (std::size_t i = 8 + 4 * n; i <= 39; ++i)
      if (block_byte(block, i).value_or(0) != 0)
        return fmt::format("{}Text_Channels trailing Reserved byte at offset {} is non-zero", area, i);
  return std::nullopt;
}

}  // namespace

RuleOutcome text_channels_area_valid(const CheckSubject& s) {
  const TypedDisc& disc = *s.disc;
  if (disc.areas.empty()) return RuleOutcome::not_applicable();
  bool unjudged = false;
  for (const DiscArea& area : disc.areas) {
    const AreaToc* toc = area_toc_of(area);
    if (!toc) {
      unjudged = true;
      continue;
    }
    ByteView block = toc->text_channels;
    if (block.empty()) continue;
    // Reading the first byte directly relies on the empty test just above. An area's count, codes
    // and reserved bytes are all judged here in one rule, where the Master TOC has a rule for
    // each.
    const std::size_t n = block[0];
    if (n > 8) return RuleOutcome::fail(fmt::format("area N_Text_Channels = {} exceeds the spec maximum of 8", n));
    for (std::size_t c = 1; c <= n; ++c) {
      // Only a code that was read can fail; a missing one is passed over, both here and for the
      // character set below.
      if (auto code = language_code(block, c); code && (*code)[0] == 0 && (*code)[1] == 0)
        return RuleOutcome::fail(fmt::format("area Language_Code[{}] is $0000", c));
      if (auto cs = charset_code(block, c); cs && (*cs < 1 || *cs > 7))
        return RuleOutcome::fail(fmt::format("area Character_Set_Code[{}] = {} is outside 1..=7", c, *cs));
    }
    if (auto f = reserved_failure(block, n, "area ")) return RuleOutcome::fail(*f);
  }
  if (unjudged)
    return RuleOutcome::inconclusive(
        "an audio area's TOC did not parse, so its Text_Channels block could not be inspected");
  return RuleOutcome::pass();
}

RuleOutcome text_channels_language_code_nonzero(const CheckSubject& s) {
  return with_master_channels(s, [](ByteView block, std::size_t n) {
    for (std::size_t c = 1; c <= n; ++c) {
      auto code = language_code(block, c);
      // A code that cannot be read ends the rule without a verdict, while
      // text_channels_used_start_at_one treats the same bytes as zero.
      if (!code) return RuleOutcome::not_applicable();
      if ((*code)[0] == 0 && (*code)[1] == 0) return RuleOutcome::fail(fmt::format("Language_Code[{}] is $0000", c));
    }
    return RuleOutcome::pass();
  });
}

RuleOutcome text_channels_language_code_iso639(const CheckSubject& s) {
  const TypedDisc& disc = *s.disc;
  bool examined = false, unjudged = false;
  // The first unknown code of a block's used channels, as (channel, formatted code).
  auto unknown = [](ByteView block) -> std::optional<std::pair<std::size_t, std::string>> {
    // Reads the count straight from the block, so callers must first rule out an empty block and a
    // count above 8. A zero or unreadable code is skipped, because zero codes are the subject of
    // other rules.
    for (std::size_t c = 1; c <= block[0]; ++c) {
      auto code = language_code(block, c);
      if (!code || ((*code)[0] == 0 && (*code)[1] == 0)) continue;
      if (!check_language_code(*code).found) return std::pair{c, format_language_code(*code)};
    }
    return std::nullopt;
  };
  if (const MasterToc* m = master_toc_of(disc)) {
    // An empty block holds no code that could be wrong, so it counts as examined.
    if (m->text_channels.empty()) {
      examined = true;
    } else if (m->n_text_channels() <= 8) {
      examined = true;
      if (auto u = unknown(m->text_channels))
        return RuleOutcome::fail(fmt::format(
            "the Master TOC's Language_Code[{}] is {}, which is not an ISO 639 language code", u->first, u->second));
    }
  }
  for (const DiscArea& area : disc.areas) {
    const AreaToc* toc = area_toc_of(area);
    if (!toc) {
      unjudged = true;
      continue;
    }
    if (toc->text_channels.empty()) {
      examined = true;
      continue;
    }
    // Neither flag is set, since text_channels_area_valid already fails an area with such a count.
    if (toc->n_text_channels() > 8) continue;
    examined = true;
    if (auto u = unknown(toc->text_channels))
      return RuleOutcome::fail(
          fmt::format("the {} area's Language_Code[{}] is {}, which is not an ISO 639 language code",
                      toc->multichannel ? "multichannel" : "2-channel stereo", u->first, u->second));
  }
  // Reached only when no block had an unknown code; the flags then tell a full inspection from one
  // with gaps.
  return conclude(unjudged, examined,
                  "an audio area's TOC did not parse, so the language codes of its text channels could not be judged");
}

// Covers the Master TOC only; the codes of the areas are checked in text_channels_area_valid.
RuleOutcome text_channels_charset_code_range(const CheckSubject& s) {
  return with_master_channels(s, [](ByteView block, std::size_t n) {
    for (std::size_t c = 1; c <= n; ++c) {
      auto code = charset_code(block, c);
      if (!code) return RuleOutcome::not_applicable();
      if (*code < 1 || *code > 7)
        return RuleOutcome::fail(fmt::format("Character_Set_Code[{}] = {} is outside 1..=7", c, *code));
    }
    return RuleOutcome::pass();
  });
}

RuleOutcome text_channels_reserved_zero(const CheckSubject& s) {
  return with_master_channels(s, [](ByteView block, std::size_t n) {
    if (auto f = reserved_failure(block, n, "")) return RuleOutcome::fail(*f);
    return RuleOutcome::pass();
  });
}

RuleOutcome text_channels_text_fits_declared_charset(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  const std::size_t n = m->n_text_channels();
  if (n >= 9) return RuleOutcome::not_applicable();
  bool unjudged = false, examined = false;
  if (!m->text_channels.empty() && n > 0) {
    for (std::size_t c = 1; c <= n; ++c) {
      const region::MasterText* mt = master_text_of_channel(s.disc->master_regions, std::uint8_t(c - 1));
      // A missing sector leaves a gap but does not stop the rule, as another channel or an area
      // may still hold a byte that fails.
      if (!mt) {
        unjudged = true;
        continue;
      }
      // A code that cannot be read becomes 0, which one_byte_examined rejects, so the channel is
      // skipped.
      const std::uint8_t code = charset_code(m->text_channels, c).value_or(0);
      if (!one_byte_examined(code)) continue;
      for (std::size_t slot = 0; slot < MASTER_FIELD_COUNT; ++slot) {
        // The last argument selects the scan for a single zero byte. An unused slot gives nothing
        // and does not count as examined.
        auto text = master_item_bytes(mt->record, mt->record.positions[slot], false);
        if (!text) continue;
        examined = true;
        if (auto f =
                one_byte_check(code, *text, fmt::format("text channel {}", c), std::string(master_item_name(slot))))
          return RuleOutcome::fail(*f);
      }
    }
  }
  // Passes the same two flags on, so the conclusion below covers the Master TOC and the areas
  // together.
  if (auto f = walk_area_texts(*s.disc, one_byte_examined, one_byte_check, unjudged, examined)) return *f;
  return conclude(unjudged, examined,
                  "a declared text channel's text could not be read, so its bytes could not be checked against the "
                  "character set it declares");
}

RuleOutcome text_channels_two_byte_text_in_declared_table(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  const std::size_t n = m->n_text_channels();
  if (n >= 9) return RuleOutcome::not_applicable();
  bool unjudged = false, examined = false;
  if (!m->text_channels.empty() && n > 0) {
    for (std::size_t c = 1; c <= n; ++c) {
      auto code = charset_code(m->text_channels, c);
      if (!code) {
        unjudged = true;
        continue;
      }
      // The code is tested before the sector is looked up, so a missing sector matters only for a
      // channel that declares a two-byte set.
      if (!is_two_byte_code(*code)) continue;
      const region::MasterText* mt = master_text_of_channel(s.disc->master_regions, std::uint8_t(c - 1));
      if (!mt) {
        unjudged = true;
        continue;
      }
      for (std::size_t slot = 0; slot < MASTER_FIELD_COUNT; ++slot) {
        // Here the item ends at a zero pair on a character boundary, because one zero byte may be
        // half of a character.
        auto text = master_item_bytes(mt->record, mt->record.positions[slot], true);
        if (!text) continue;
        examined = true;
        if (auto f =
                two_byte_check(*code, *text, fmt::format("text channel {}", c), std::string(master_item_name(slot))))
          return RuleOutcome::fail(*f);
      }
    }
  }
  if (auto f = walk_area_texts(*s.disc, is_two_byte_code, two_byte_check, unjudged, examined)) return *f;
  return conclude(unjudged, examined,
                  "a declared text channel's text could not be read, so its two-byte codes could not be checked "
                  "against the table it declares");
}

}  // namespace sacd::conformance::rules
