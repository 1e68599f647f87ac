// The byte-rate, channel-setting and copy-management families: fields of each
// area's Area TOC (and, for three rules, its Track_List_2) held in the typed
// disc; nothing is read from the image.
#include <fmt/format.h>

#include "rules_area_lists.h"
#include "sacd/structures/loudspeaker_config.h"

namespace sacd::conformance::rules {

namespace {

// Turns the byte-rate, channel-setting and copy-management fields of each area into a rule
// outcome. Two shared walks do the stepping: over_tocs for rules that need the Area TOC alone, and
// extra_use for the per-track Track_Mode bits, while the mute comparison calls walk_areas
// directly. A rule's lambda sees one area at a time and either passes it over, fails the whole
// rule, or counts it as judged. The rules keep no state between calls and don't depend on one
// another's order. The three reason texts are what an Inconclusive outcome says when an area could
// not be judged.
constexpr std::string_view kReasonCoding =
    "an audio area's TOC did not parse, so its audio coding could not be checked";
constexpr std::string_view kReasonConfig =
    "an audio area's TOC did not parse, so its channel configuration could not be checked";
constexpr std::string_view kReasonTrackMode =
    "an audio area's TOC or Track_List_2 did not parse, so this rule could not be checked against it";

// Area_Config packs two fields: the top three bits are Extra_Setting and the low five are
// Loudspeaker_Config. A byte of 0x64 (0110 0100) gives Extra_Setting 3 and Loudspeaker_Config 4.
std::uint8_t extra_setting(const AreaToc& t) { return t.area_config >> 5; }
std::uint8_t loudspeaker_value(const AreaToc& t) { return t.area_config & 0x1F; }

// The walk over the Area TOCs: `judge(toc)` answers nothing when the area is
// passed over, a Fail, or Pass for a judged area.
template <typename Judge>
RuleOutcome over_tocs(const CheckSubject& s, std::string_view reason, Judge&& judge) {
  // An unparsed TOC does not end the walk, because a later area may still fail, and a Fail
  // outranks Inconclusive.
  return walk_areas(s, reason, false, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const AreaToc* toc = area_toc_of(area);
    if (!toc) {
      m.unjudged = true;
      return std::nullopt;
    }
    std::optional<RuleOutcome> out = judge(*toc);
    if (!out) return std::nullopt;
    // Only a Fail may leave here. Returning a Pass would end the rule before the remaining areas
    // were looked at, so it is turned into a mark instead. Any outcome other than a Fail counts as
    // judged, so a judge must not report a read error this way.
    if (out->is(OutcomeKind::Fail)) return out;
    m.judged = true;
    return std::nullopt;
  });
}

// Rules 176 and 177: the fixed rate of a plain-DSD format.
RuleOutcome plain_rate(const CheckSubject& s, std::uint8_t frame_format, std::uint32_t rate, std::string_view name) {
  // The rate must match exactly, with no tolerance either way, and `name` serves the message
  // alone. An area in another frame format is passed over, so a disc without this format ends as
  // NotApplicable rather than Pass.
  return over_tocs(s, kReasonCoding, [&](const AreaToc& t) -> std::optional<RuleOutcome> {
    if (frame_format_of(t) != frame_format) return std::nullopt;
    if (t.max_byte_rate != rate)
      return RuleOutcome::fail(fmt::format("Plain DSD ({}) Max_Byte_Rate = {} is not {}", name, t.max_byte_rate, rate));
    return RuleOutcome::pass();
  });
}

// Rules 185 and 186: the Extra_Use bits of every track's Track_Mode.
template <typename Selects>
RuleOutcome extra_use(const CheckSubject& s, Selects&& selects, bool six) {
  // `selects` decides from N_Channels whether an area is concerned; `six` changes nothing but the
  // wording of the failure.
  return walk_areas(s, kReasonTrackMode, false, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const AreaToc* toc = area_toc_of(area);
    const sacd::Trl2* trl2 = first_record<region::Trl2>(area);
    // Both structures are required before the channel count is consulted, so an area lacking its
    // Track_List_2 makes the rule Inconclusive even when `selects` would have passed it over.
    if (!toc || !trl2) {
      m.unjudged = true;
      return std::nullopt;
    }
    if (!selects(toc->n_channels)) return std::nullopt;
    // Extra_Use is the top three bits of byte 3 of a track's start record: 0x20 gives 1, while
    // 0x1F gives 0 and goes on. The first non-zero track ends the rule and is reported counting
    // from 1. With no start records the loop does nothing and the area still counts as judged.
    for (std::size_t i = 0; i < trl2->starts.size(); ++i) {
      const unsigned use = trl2->starts[i][3] >> 5;
      if (use == 0) continue;
      if (six)
        return RuleOutcome::fail(fmt::format(
            "Track_Mode Extra_Use[{}] = {} for N_Channels = 6 is Reserved (only 0 is defined)", i + 1, use));
      return RuleOutcome::fail(
          fmt::format("Track_Mode Extra_Use[{}] = {} must be 0 for N_Channels = {}", i + 1, use, toc->n_channels));
    }
    m.judged = true;
    return std::nullopt;
  });
}

}  // namespace

// Applies to areas with Frame_Format 0 and two channels. The cap itself is allowed: 839680 passes
// and 839681 fails.
RuleOutcome max_byte_rate_dst_stereo_cap(const CheckSubject& s) {
  return over_tocs(s, kReasonCoding, [](const AreaToc& t) -> std::optional<RuleOutcome> {
    if (frame_format_of(t) != 0 || t.n_channels != 2) return std::nullopt;
    if (t.max_byte_rate > 839680)
      return RuleOutcome::fail(fmt::format("DST stereo Max_Byte_Rate = {} exceeds {}", t.max_byte_rate, 839680));
    return RuleOutcome::pass();
  });
}

// The multichannel counterpart of the stereo cap, for five or six channels. Any other channel
// count is left unjudged by both rules, so it cannot produce a Pass here.
RuleOutcome max_byte_rate_dst_mch_cap(const CheckSubject& s) {
  return over_tocs(s, kReasonCoding, [](const AreaToc& t) -> std::optional<RuleOutcome> {
    if (frame_format_of(t) != 0 || (t.n_channels != 5 && t.n_channels != 6)) return std::nullopt;
    if (t.max_byte_rate > 1873920)
      return RuleOutcome::fail(fmt::format("DST multichannel Max_Byte_Rate = {} exceeds {}", t.max_byte_rate, 1873920));
    return RuleOutcome::pass();
  });
}

// Frame_Format 2 and 3 select the two plain-DSD layouts. In sectors of 2048 bytes the rates are
// 350 and 400 per second, which keeps the 14 to 16 proportion of the names.
RuleOutcome max_byte_rate_plaindsd14_value(const CheckSubject& s) { return plain_rate(s, 2, 716800, "14-Sector"); }
RuleOutcome max_byte_rate_plaindsd16_value(const CheckSubject& s) { return plain_rate(s, 3, 819200, "16-Sector"); }

RuleOutcome area_config_extra_setting_zero_for_2_or_5(const CheckSubject& s) {
  return over_tocs(s, kReasonConfig, [](const AreaToc& t) -> std::optional<RuleOutcome> {
    if (t.n_channels != 2 && t.n_channels != 5) return std::nullopt;
    if (extra_setting(t) != 0)
      return RuleOutcome::fail(
          fmt::format("Extra_Setting = {} must be 0 for N_Channels = {}", extra_setting(t), t.n_channels));
    return RuleOutcome::pass();
  });
}

// Shares its test with the rule for two or five channels, but stays separate so that six channels
// get their own entry and wording.
RuleOutcome area_config_extra_setting_range_for_6(const CheckSubject& s) {
  return over_tocs(s, kReasonConfig, [](const AreaToc& t) -> std::optional<RuleOutcome> {
    if (t.n_channels != 6) return std::nullopt;
    if (extra_setting(t) != 0)
      return RuleOutcome::fail(
          fmt::format("Extra_Setting = {} for N_Channels = 6 is Reserved (only 0 is defined)", extra_setting(t)));
    return RuleOutcome::pass();
  });
}

// Has no pass-over case, so each parsed area is judged whatever its channel count. Extra_Setting
// is masked off first and cannot cause a failure here.
RuleOutcome loudspeaker_config_values(const CheckSubject& s) {
  return over_tocs(s, kReasonConfig, [](const AreaToc& t) -> std::optional<RuleOutcome> {
    const std::uint8_t v = loudspeaker_value(t);
    if (v != 0 && v != 3 && v != 4)
      return RuleOutcome::fail(fmt::format("Loudspeaker_Config = {} is Reserved (only 0/3/4 are defined)", v));
    return RuleOutcome::pass();
  });
}

RuleOutcome loudspeaker_config_matches_n_channels(const CheckSubject& s) {
  return over_tocs(s, kReasonConfig, [](const AreaToc& t) -> std::optional<RuleOutcome> {
    const LoudspeakerConfig lc = LoudspeakerConfig::from_value(loudspeaker_value(t));
    const unsigned n = t.n_channels;
    using Kind = LoudspeakerConfig::Kind;
    const bool known = n == 2 || n == 5 || n == 6;
    // A pair is passed over when neither side is recognised, as there is nothing to compare. If
    // just one side is recognised it goes on and fails: four channels with a Stereo configuration
    // is a mismatch, and so is six channels with a Reserved one.
    if (!known && lc.kind == Kind::Reserved) return std::nullopt;
    const bool match = (n == 2 && lc.kind == Kind::Stereo) || (n == 5 && lc.kind == Kind::FiveChannel) ||
                       (n == 6 && lc.kind == Kind::FivePointOne);
    if (!match)
      return RuleOutcome::fail(fmt::format(
          "Loudspeaker_Config {} does not match N_Channels = {} (allowed: N2<->LC0, N5<->LC3, N6<->LC4)", lc.text(), n));
    return RuleOutcome::pass();
  });
}

RuleOutcome area_mute_reserved_bits_zero(const CheckSubject& s) {
  return over_tocs(s, kReasonConfig, [](const AreaToc& t) -> std::optional<RuleOutcome> {
    // 0x87 is 1000 0111, the complement of 0x78, which holds AMF1 to AMF4 in bits 3 to 6. A byte
    // of 0x78 therefore passes and 0x79 fails.
    if (t.area_mute_flags & 0x87)
      return RuleOutcome::fail(fmt::format(
          "Area_Mute_Flags Reserved bits (b7 + b2..b0, mask 0x87) are non-zero (byte 0x{:02x})", t.area_mute_flags));
    return RuleOutcome::pass();
  });
}

RuleOutcome area_mute_nch_constraints(const CheckSubject& s) {
  return over_tocs(s, kReasonConfig, [](const AreaToc& t) -> std::optional<RuleOutcome> {
    // With five channels only AMF4 (bit 6, 0x40) is forced to 0, and AMF1 to AMF3 stay free. With
    // two channels all four must be 0. Other counts carry no constraint and are not judged.
    if (t.n_channels == 5) {
      if (t.area_mute_flags & 0x40) return RuleOutcome::fail("N_Channels = 5 requires AMF4 = 0");
      return RuleOutcome::pass();
    }
    if (t.n_channels == 2) {
      if (t.area_mute_flags & 0x78) return RuleOutcome::fail("N_Channels = 2 requires AMF1..AMF4 all 0");
      return RuleOutcome::pass();
    }
    return std::nullopt;
  });
}

// Requires each Area Mute Flag to be set exactly when the matching Track Mute Flag is set in all
// tracks. If three tracks have 0x18, 0x08 and 0x08 in byte 3, the area byte must have bit 3 set
// and bits 4 to 6 clear; 0x18 there fails at AMF2.
RuleOutcome area_mute_amf_is_and_of_tmf(const CheckSubject& s) {
  return walk_areas(s,
                    "an audio area's TOC or Track_List_2 did not parse, so the Area Mute Flags could not be compared "
                    "against the per-track ones",
                    false, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      const AreaToc* toc = area_toc_of(area);
                      const sacd::Trl2* trl2 = first_record<region::Trl2>(area);
                      if (!toc || !trl2) {
                        m.unjudged = true;
                        return std::nullopt;
                      }
                      // An AND over no tracks would come out true and demand that all four area
                      // flags be set, so an area without duration records is passed over.
                      if (trl2->durations.empty()) return std::nullopt;
                      for (unsigned k = 1; k <= 4; ++k) {
                        // For k = 1 to 4 the masks are 0x08, 0x10, 0x20 and 0x40. One mask serves
                        // both bytes because AMFk and TMFk sit at the same bit position.
                        const std::uint8_t bit = std::uint8_t(1u << (2 + k));
                        bool all = true;
                        for (const Trl2Record& d : trl2->durations) all = all && (d[3] & bit) != 0;
                        const bool amf = (toc->area_mute_flags & bit) != 0;
                        if (amf != all)
                          return RuleOutcome::fail(fmt::format("AMF{} ({}) != AND over all tracks of TMF{} ({})", k,
                                                               amf ? "true" : "false", k, all ? "true" : "false"));
                      }
                      m.judged = true;
                      return std::nullopt;
                    });
}

RuleOutcome track_mode_extra_use_zero_for_2_or_5(const CheckSubject& s) {
  return extra_use(s, [](unsigned n) { return n == 2 || n == 5; }, false);
}

RuleOutcome track_mode_extra_use_range_for_6(const CheckSubject& s) {
  return extra_use(s, [](unsigned n) { return n == 6; }, true);
}

RuleOutcome area_copy_management_reserved_bits_zero(const CheckSubject& s) {
  return over_tocs(s, kReasonConfig, [](const AreaToc& t) -> std::optional<RuleOutcome> {
    // For a byte, being at least 16 is the same as having a bit of 0xF0 set: 0x0F passes and 0x10
    // fails. The low half belongs to the Track_Attribute rule, so a byte such as 0x11 fails both.
    if (t.area_copy_management >= 16)
      return RuleOutcome::fail(fmt::format(
          "Area_Copy_Management Reserved bits b4..b7 (mask 0xF0) are non-zero (byte 0x{:02x})", t.area_copy_management));
    return RuleOutcome::pass();
  });
}

RuleOutcome area_copy_management_track_attribute_zero(const CheckSubject& s) {
  return over_tocs(s, kReasonConfig, [](const AreaToc& t) -> std::optional<RuleOutcome> {
    if (t.area_copy_management & 0x0F)
      return RuleOutcome::fail(fmt::format(
          "Track_Attribute (Area_Copy_Management bits b0..b3, mask 0x0F) is non-zero (byte 0x{:02x}) but the SACD "
          "standard requires all 4 bits = 0",
          t.area_copy_management));
    return RuleOutcome::pass();
  });
}

}  // namespace sacd::conformance::rules
