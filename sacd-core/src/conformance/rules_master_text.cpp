// The master_text family: the Master_Text sectors of the first Master TOC copy
// (LSN 511 + k for text channel k), read from the image (entries 54-57) or as
// the typed disc holds them (58-62).
#include <fmt/format.h>

#include <cstring>
#include <variant>

#include "rules.h"

namespace sacd::conformance::rules {

namespace {

// Reads LSN 511..518 and hands each sector to `judge` (channel 0..7, bytes);
// the first Fail ends the walk.
template <typename F>
RuleOutcome read_channels(const CheckSubject& s, std::uint8_t first, F&& judge) {
  // `first` is a zero-based channel, so the unused-channel rule can start behind the used ones.
  // Channel 3 is read from LSN 514.
  for (std::uint8_t k = first; k < 8; ++k) {
    SectorRead r = read_image_sectors(s.image_path, 511u + k);
    // A failed read ends the walk at once, even when the sectors before it were good: a pass needs
    // a successful read of each sector from `first` on.
    if (r.kind == SectorRead::Kind::Failed) return RuleOutcome::read_error(r.error);
    if (r.kind == SectorRead::Kind::NoImage) return RuleOutcome::not_applicable();
    // `judge` returns nothing for a good sector and the failure text for a bad one.
    if (auto text = judge(k, r.sector)) return RuleOutcome::fail(*text);
  }
  return RuleOutcome::pass();
}

// The walk of rules 59-62 over the used channels.
template <typename F>
RuleOutcome walk_used_channels(const CheckSubject& s, std::string_view reason, F&& test) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  const std::uint8_t n = m->n_text_channels();
  // There are eight Master_Text sectors, so a larger count names channels that have none. The walk
  // gives no verdict on such a disc.
  if (n > 8) return RuleOutcome::not_applicable();
  // Without declared channels there is nothing that could break the rule, so it passes.
  if (m->text_channels.empty() || n == 0) return RuleOutcome::pass();
  bool unjudged = false;
  for (std::uint8_t k = 0; k < n; ++k) {
    const region::MasterText* mt = master_text_of_channel(s.disc->master_regions, k);
    if (!mt) {
      // A channel that is missing from the typed disc does not stop the walk, because a later one
      // may still fail. With three channels, the second missing and the third bad, the result is a
      // fail; with the third good it is inconclusive.
      unjudged = true;
      continue;
    }
    if (auto text = test(*m, k, mt->record)) return RuleOutcome::fail(*text);
  }
  return unjudged ? RuleOutcome::inconclusive(std::string(reason)) : RuleOutcome::pass();
}

}  // namespace

RuleOutcome master_text_size_one_sector(const CheckSubject& s) {
  // The judge accepts each sector it gets, so the rule passes when all eight sectors can be read.
  return read_channels(s, 0, [](std::uint8_t, const Bytes&) -> std::optional<std::string> { return std::nullopt; });
}

RuleOutcome master_text_signature(const CheckSubject& s) {
  return read_channels(s, 0, [](std::uint8_t k, const Bytes& sector) -> std::optional<std::string> {
    // Compares exactly eight bytes, as the signature in the sector has no terminating zero.
    if (std::memcmp(sector.data(), "SACDText", 8) != 0)
      return fmt::format("Master_Text sector for channel {} lacks the \"SACDText\" signature", k + 1);
    return std::nullopt;
  });
}

RuleOutcome master_text_unused_channel_all_zero_except_sig(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  const std::uint8_t n = m->n_text_channels();
  if (n > 8) return RuleOutcome::not_applicable();
  // With eight used channels none is left to judge, and no sector is read.
  if (n == 8) return RuleOutcome::pass();
  // The count doubles as the index of the first unused channel: with n = 2 the walk covers LSN
  // 513..518, which the messages call channels 3 to 8.
  return read_channels(s, n, [n](std::uint8_t k, const Bytes& sector) -> std::optional<std::string> {
    // Skips the signature, which an unused channel must carry too and which master_text_signature
    // checks.
    if (first_nonzero(ByteView(sector).subspan(8)))
      return fmt::format("unused Master_Text channel {} (> N_Text_Channels = {}) has non-zero bytes after its signature",
                         k + 1, n);
    return std::nullopt;
  });
}

RuleOutcome master_text_sixteen_ptrs(const CheckSubject& s) {
  // The first channel's sector stands for the rule: it passes once LSN 511 can be read. The
  // pointer values are judged by the rules below.
  SectorRead r = read_image_sectors(s.image_path, 511);
  if (r.kind == SectorRead::Kind::Failed) return RuleOutcome::read_error(r.error);
  if (r.kind == SectorRead::Kind::NoImage) return RuleOutcome::not_applicable();
  return RuleOutcome::pass();
}

RuleOutcome master_text_unused_ptr_zero(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  const std::uint8_t n = m->n_text_channels();
  if (n > 8) return RuleOutcome::not_applicable();
  if (n == 8) return RuleOutcome::pass();
  bool unjudged = false;
  // Covers the channels that walk_used_channels leaves out, and reads the parsed regions instead
  // of the image.
  for (std::uint8_t k = n; k < 8; ++k) {
    const Region* r = region_at(s.disc->master_regions, 511u + k);
    auto* mt = r ? std::get_if<region::MasterText>(r) : nullptr;
    // The region at this LSN must be a Master_Text of the expected channel and of the first copy;
    // otherwise its pointers would be charged to the wrong channel.
    if (!mt || mt->channel != k || mt->copy != 0) {
      unjudged = true;
      continue;
    }
    for (std::uint16_t p : mt->record.positions)
      if (p != 0)
        return RuleOutcome::fail(
            fmt::format("unused Master_Text channel {} (> N_Text_Channels = {}) has a non-zero position pointer", k + 1, n));
  }
  // Tested after the loop, so that a non-zero pointer in a parsed channel outweighs one that did
  // not parse.
  if (unjudged)
    return RuleOutcome::inconclusive("a Master_Text channel did not parse, so its position pointers could not be checked "
                                     "for the zeroes an unused channel must carry");
  return RuleOutcome::pass();
}

RuleOutcome master_text_album_title_ptr_64(const CheckSubject& s) {
  return walk_used_channels(s, "a used Master_Text channel did not parse, so its Album_Title pointer could not be checked",
                       [](const MasterToc&, std::uint8_t k, const MasterText& mt) -> std::optional<std::string> {
                         const std::uint16_t p = mt.positions[0];
                         // Slot 0 is the album title. Zero stands for an absent title and passes;
                         // a title that is present has to open the heap, which starts at byte 64.
                         if (p != 0 && p != 64)
                           return fmt::format("Album_Title_Ptr for channel {} is {}, must be {} when the title is present",
                                              k + 1, p, 64);
                         return std::nullopt;
                       });
}

RuleOutcome master_text_ptr_in_sector(const CheckSubject& s) {
  return walk_used_channels(
      s, "a used Master_Text channel did not parse, so its position pointers could not be checked against the heap range",
      [](const MasterToc&, std::uint8_t k, const MasterText& mt) -> std::optional<std::string> {
        for (std::size_t slot = 0; slot < 16; ++slot) {
          const std::uint16_t p = mt.positions[slot];
          // Accepts 64..2047, the heap up to the last byte of the sector. The message gives the
          // end as 2048, one past the last.
          if (p != 0 && (p < 64 || p > 2047))
            return fmt::format("Master_Text channel {} slot {} pointer {} is outside the heap range {}..2048", k + 1, slot,
                               p, 64);
        }
        return std::nullopt;
      });
}

RuleOutcome master_text_used_ptr_terminated(const CheckSubject& s) {
  return walk_used_channels(
      s,
      "a used Master_Text channel did not parse, so whether each declared field really carries a terminated string "
      "could not be established",
      [](const MasterToc& m, std::uint8_t k, const MasterText& mt) -> std::optional<std::string> {
        const auto code = block_byte(m.text_channels, 10 + 4 * std::size_t(k));
        // The same unit width as for Area_Text: two bytes for codes 3 to 6, otherwise one.
        const std::size_t w = code && *code >= 3 && *code <= 6 ? 2 : 1;
        for (std::size_t slot = 0; slot < 16; ++slot) {
          const std::uint16_t p = mt.positions[slot];
          // Absent fields are skipped, and pointers outside the heap are left to
          // master_text_ptr_in_sector. What remains is at least 64, so taking off 48 below cannot
          // wrap.
          if (p == 0 || p < 64 || p > 2047) continue;
          bool terminated = false;
          // `data` starts at byte 48 of the sector, so pointer 64 is data[16]. Stepping by the
          // unit width keeps two zeros from neighbouring units from passing as a terminator, and
          // the bound makes sure that the second byte exists.
          for (std::size_t o = std::size_t(p) - 48; o + w <= mt.data.size(); o += w) {
            if (mt.data[o] == 0 && (w == 1 || mt.data[o + 1] == 0)) {
              terminated = true;
              break;
            }
          }
          if (!terminated)
            return fmt::format("Master_Text channel {} slot {} pointer {} is declared present, but no Special_String "
                               "terminator was found at that offset - a pointer must be 0 exactly when its field is "
                               "absent",
                               k + 1, slot, p);
        }
        return std::nullopt;
      });
}

RuleOutcome master_text_reserved_zero(const CheckSubject& s) {
  return walk_used_channels(s, "a used Master_Text channel did not parse, so its Reserved bytes could not be checked for zero",
                       [](const MasterToc&, std::uint8_t k, const MasterText& mt) -> std::optional<std::string> {
                         if (first_nonzero(mt.reserved))
                           return fmt::format("Master_Text channel {} Reserved bytes 8..16 are non-zero", k + 1);
                         // The 16 bytes between the pointer table and the heap are the first ones
                         // of `data`. The size test comes first because first(16) needs that many
                         // bytes; with fewer, this span is not judged.
                         if (mt.data.size() >= 16 && first_nonzero(ByteView(mt.data).first(16)))
                           return fmt::format("Master_Text channel {} Reserved bytes 48..64 are non-zero", k + 1);
                         return std::nullopt;
                       });
}

}  // namespace sacd::conformance::rules
