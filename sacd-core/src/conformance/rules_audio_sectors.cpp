// The audio sector and frame family: the first sectors of every Track Area
// against the Area TOC: DST_Coded, channel bits, N_Sectors, Time_Codes and the
// fixed sector groups of plain-DSD areas.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "rules_area_lists.h"

namespace sacd::conformance::rules {

namespace {

// Area offsets and lengths are held in bytes while LSNs count sectors, so this is the divisor
// between the two. The division drops a remainder: a partial sector at an area's end is left out
// of the Time_Code walk.
constexpr std::uint64_t kAudioSectorBytes = 2048;
// The sectors read from a Track Area's start: the Time_Code walk and the scan.
constexpr std::uint64_t kWalkSectors = 48;
// The span walk: the first sector, then up to 16 more.
constexpr std::uint64_t kSpanSectors = 17;

// An offset of 1105920 bytes gives LSN 540. read_image_sectors takes this LSN, whereas
// scan_frame_infos is handed the byte offset itself, so the two must not be swapped.
std::uint64_t first_lsn(const DiscArea& area) { return area.audio.offset / kAudioSectorBytes; }

// The channel count the Ch_Bit_1/2/3 combination names, or nothing for a
// reserved one.
std::optional<unsigned> channels_of_bits(const audio::DstFrameInfo& d) {
  // Bits 1/2/3 of 000 give 2 channels, 001 gives 5 and 010 gives 6. The other combinations, 011
  // and anything with the first bit set, give nothing, which the caller reports as reserved.
  if (d.ch_bit_1) return std::nullopt;
  if (!d.ch_bit_2 && !d.ch_bit_3) return 2;
  if (!d.ch_bit_2 && d.ch_bit_3) return 5;
  if (d.ch_bit_2 && !d.ch_bit_3) return 6;
  return std::nullopt;
}

// The first Frame_Info of a DST sector with its channel bits, or nothing.
std::optional<audio::FrameInfo> first_dst_info(const audio::SectorResult<audio::AudioSectorHeader>& h) {
  // The order matters: the result must hold a header before `frames` is touched, and `frames` must
  // be non-empty before front() is called. Because a Frame_Info without `dst` is refused here,
  // callers may dereference `info->dst` without testing it.
  if (!h || h->frames.empty() || !h->frames.front().dst) return std::nullopt;
  return h->frames.front();
}

// The first Frame_Info of a DST area's first sector, for rules 167 and 168:
// without `info` the area is passed over or marked unjudged, or `stop` ends the
// rule (a read error).
struct FirstDstFrame {
  // Null when the area has no Area TOC. Whenever `info` is set this is set too, which lets the
  // rules read f.toc->n_channels directly.
  const AreaToc* toc = nullptr;
  // Filled in only once the area has proved to be a DST area with a TOC; on the earlier returns it
  // stays 0 and is no real address.
  std::uint64_t lsn0 = 0;
  std::optional<audio::FrameInfo> info;
  std::optional<RuleOutcome> stop;
};

// Reads one sector and hands back either a Frame_Info or the reason there is none. Callers must
// test `stop` first and `info` second, since a read error leaves `info` empty as well.
FirstDstFrame first_dst_frame(const CheckSubject& s, const DiscArea& area, AreaMarks& m) {
  FirstDstFrame f;
  f.toc = area_toc_of(area);
  // The null test has to precede frame_format_of, which needs the TOC. An empty DST area is marked
  // unjudged here; an empty plain area falls through to the next test.
  if (!f.toc || (frame_format_of(*f.toc) == 0 && area.audio.len == 0)) {
    m.unjudged = true;
    return f;
  }
  // A plain DSD area returns with neither mark set and no outcome, so it takes no part in the DST
  // rules.
  if (frame_format_of(*f.toc) != 0) return f;
  f.lsn0 = first_lsn(area);
  SectorRead r = read_image_sectors(s.image_path, f.lsn0);
  // A failed read sets `stop` and then leaves through the next test, which also lets NoImage out
  // with no outcome and no mark.
  if (r.kind == SectorRead::Kind::Failed) f.stop = RuleOutcome::read_error(r.error);
  if (r.kind != SectorRead::Kind::Sector) return f;
  f.info = first_dst_info(audio::parse_audio_sector(r.sector, 0));
  if (!f.info) m.unjudged = true;
  return f;
}

// The 14- and 16-sector groups of three plain stereo frames.
const std::array<PlainSectorLayout, 14>& layout_14() {
  // Built once, on the first call, and shared afterwards. The payload adds up: 14 sectors of 2016
  // bytes are 28224, which is three frames of 9408 bytes.
  static const std::array<PlainSectorLayout, 14> g = [] {
    std::array<PlainSectorLayout, 14> out;
    // Every row first gets the plain layout of one packet and no frame start; the three rows where
    // a frame begins are overwritten below, so this loop must run before them.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {27, {2016}, 0, std::nullopt};
    out[0] = {24, {2016}, 1, 0};
    // The second frame begins inside this sector: 4 x 2016 + 1344 = 9408, so the first packet ends
    // one frame and the second opens the next.
    out[4] = {22, {1344, 672}, 1, 1};
    // The third frame begins after 9 x 2016 + 672 = 18816 bytes, twice 9408, hence the reversed
    // packet sizes.
    out[9] = {22, {672, 1344}, 1, 1};
    return out;
  }();
  return g;
}

// Holds the same three 9408-byte frames as layout_14, spread over 16 sectors of 1764 bytes.
const std::array<PlainSectorLayout, 16>& layout_16() {
  static const std::array<PlainSectorLayout, 16> g = [] {
    std::array<PlainSectorLayout, 16> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {279, {1764}, 0, std::nullopt};
    out[0] = {276, {1764}, 1, 0};
    // The frame boundary falls at 5 x 1764 + 588 = 9408 here, and at 10 x 1764 + 1176 = 18816 in
    // row 10. The two packet sizes of a row must still add up to 1764.
    out[5] = {274, {588, 1176}, 1, 1};
    out[10] = {274, {1176, 588}, 1, 1};
    return out;
  }();
  return g;
}

}  // namespace

// Leaves the comparison to the parser: it is given the Area TOC's Frame_Format and answers with
// DstCodedContradicts when the sector's flag disagrees. This rule only sorts the parser's answers
// into judged, failed and unjudged.
RuleOutcome audio_dst_coded_iff_frame_format(const CheckSubject& s) {
  return walk_areas(s,
                    "an area's first audio sector could not be read or did not parse as an Audio Sector for another "
                    "reason, so its DST_Coded could not be compared with Frame_Format",
                    false, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      const AreaToc* toc = area_toc_of(area);
                      if (!toc || area.audio.len == 0) {
                        m.unjudged = true;
                        return std::nullopt;
                      }
                      SectorRead r = read_image_sectors(s.image_path, first_lsn(area));
                      if (r.kind == SectorRead::Kind::NoImage) return RuleOutcome::not_applicable();
                      if (r.kind == SectorRead::Kind::Failed) return RuleOutcome::read_error(r.error);
                      const auto header = audio::parse_audio_sector(r.sector, frame_format_of(*toc));
                      if (header) {
                        // A header that parsed under this Frame_Format already agrees with it, so
                        // nothing is left to compare.
                        m.judged = true;
                      } else if (auto* c = header.error().get_if<audio::audio_sector::DstCodedContradicts>()) {
                        return RuleOutcome::fail(fmt::format(
                            "the first audio sector at LSN {} has DST_Coded = {}, but the Area TOC's Frame_Format is "
                            "{}: Frame_Format 0 (DST coded) needs DST_Coded = 1, Frame_Format 2 or 3 (Plain DSD) "
                            "needs DST_Coded = 0",
                            first_lsn(area), c->dst_coded ? 1 : 0, c->frame_format));
                      } else {
                        // Another parse error says nothing about DST_Coded, so it must not become
                        // a failure of this rule.
                        m.unjudged = true;
                      }
                      return std::nullopt;
                    });
}

RuleOutcome frame_info_ch_bits_match_n_channels(const CheckSubject& s) {
  return walk_areas(s,
                    "a DST area's first audio sector could not be read or did not parse as an Audio Sector, so its "
                    "Ch_Bit_1/2/3 could not be compared with N_Channels",
                    false, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      const FirstDstFrame f = first_dst_frame(s, area, m);
                      // Tested before `info`; the other way round a read error would be swallowed
                      // as an area without a frame.
                      if (f.stop) return f.stop;
                      if (!f.info) return std::nullopt;
                      const audio::DstFrameInfo& d = *f.info->dst;
                      const std::optional<unsigned> n = channels_of_bits(d);
                      if (!n)
                        return RuleOutcome::fail(fmt::format(
                            "the first audio frame at LSN {} carries the Ch_Bit_1/2/3 combination {}{}{}, which the "
                            "SACD standard reserves for future use",
                            f.lsn0, d.ch_bit_1 ? 1 : 0, d.ch_bit_2 ? 1 : 0, d.ch_bit_3 ? 1 : 0));
                      // Bits 001 decode to 5, so an Area TOC declaring 6 channels fails here.
                      if (*n != f.toc->n_channels)
                        return RuleOutcome::fail(fmt::format(
                            "the first audio frame at LSN {} encodes N_Channels = {} in Ch_Bit_1/2/3, but the Area "
                            "TOC declares {}",
                            f.lsn0, *n, f.toc->n_channels));
                      m.judged = true;
                      return std::nullopt;
                    });
}

// Measures the first frame by walking sectors until the next audio frame starts, then compares
// that count with the declared N_Sectors. With a frame in sectors 0 to 6, `last` is 6 and the span
// 7, whether the next frame starts later in sector 6 or first thing in sector 7.
RuleOutcome frame_info_n_sectors_matches_span(const CheckSubject& s) {
  return walk_areas(
      s,
      "a DST area's first Multiplexed Frame could not be walked to its end, so its N_Sectors could not be compared "
      "with the span it occupies",
      false, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
        const FirstDstFrame f = first_dst_frame(s, area, m);
        if (f.stop) return f.stop;
        if (!f.info) return std::nullopt;
        const std::uint64_t lsn0 = f.lsn0;
        const std::uint8_t declared = f.info->dst->n_sectors;
        bool inside = false;
        std::uint64_t last = 0;
        std::optional<std::uint64_t> span;
        // The `!span` test is needed because the break below leaves only the packet loop.
        // Seventeen sectors suffice for a frame of 16 whose successor starts in the next one.
        for (std::uint64_t k = 0; k < kSpanSectors && !span; ++k) {
          SectorRead r = read_image_sectors(s.image_path, lsn0 + k);
          if (r.kind == SectorRead::Kind::Failed) return RuleOutcome::read_error(r.error);
          if (r.kind == SectorRead::Kind::NoImage) break;
          const auto header = audio::parse_audio_sector(r.sector, 0);
          // A sector that does not parse ends the walk without a span, and the area becomes
          // unjudged instead of failed.
          if (!header) break;
          for (const audio::PacketInfo& p : header->packets) {
            if (p.data_type == audio::DataType::Audio && p.frame_start) {
              if (inside) {
                span = last + 1;
                break;
              }
              inside = true;
              last = k;
            } else if (inside) {
              // Once inside the frame, packets of other data types lengthen the span too, as the
              // frame is multiplexed.
              last = k;
            }
          }
        }
        if (!span) {
          m.unjudged = true;
          return std::nullopt;
        }
        if (*span != declared)
          return RuleOutcome::fail(fmt::format(
              "the first Multiplexed Frame at LSN {} declares N_Sectors = {} but spans {} Sector(s)", lsn0, declared,
              *span));
        m.judged = true;
        return std::nullopt;
      });
}

// The Time_Code walk stops at the Track Area's end: the 48 sectors after a short
// area's start are post-audio or TOC-2 sectors, not frames of the area.
RuleOutcome frame_info_time_code_increases_contiguously(const CheckSubject& s) {
  // Turns each audio frame's Time Code into a single frame count and requires the next to be
  // exactly one higher, so one test also covers the carry into seconds and minutes.
  return walk_areas(
      s,
      "fewer than two Multiplexed Frame Time Codes could be read from the start of an area, so their contiguity "
      "could not be judged",
      false, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
        const AreaToc* toc = area_toc_of(area);
        if (!toc || area.audio.len == 0) {
          m.unjudged = true;
          return std::nullopt;
        }
        const std::uint64_t lsn0 = first_lsn(area);
        // An area of 20 whole sectors is walked for 20, not 48.
        const std::uint64_t sectors = std::min(kWalkSectors, area.audio.len / kAudioSectorBytes);
        std::optional<std::uint32_t> previous;
        std::size_t judged = 0;
        bool ended = false;
        for (std::uint64_t k = 0; k < sectors && !ended; ++k) {
          SectorRead r = read_image_sectors(s.image_path, lsn0 + k);
          if (r.kind == SectorRead::Kind::Failed) return RuleOutcome::read_error(r.error);
          if (r.kind == SectorRead::Kind::NoImage) break;
          const auto header = audio::parse_audio_sector(r.sector, frame_format_of(*toc));
          if (!header) break;
          // Pairs the sector's frame-starting packets with its Frame_Infos in order. It restarts
          // at 0 for each sector because every header has its own list.
          std::size_t next_info = 0;
          for (const audio::PacketInfo& p : header->packets) {
            if (!p.frame_start) continue;
            // More frame starts than Frame_Infos would read past the list, so the whole walk ends
            // here.
            if (next_info >= header->frames.size()) {
              ended = true;
              break;
            }
            // The entry is consumed before the data type is tested; skipping a non-audio start
            // first would shift all later pairings in the sector.
            const audio::TimeCode& t = header->frames[next_info++].time_code;
            if (p.data_type != audio::DataType::Audio) continue;
            // A placeholder is no position in time. The walk stops instead of skipping it, since a
            // gap would look like a break in contiguity.
            if (is_placeholder(t.minutes, t.seconds, t.frames)) {
              ended = true;
              break;
            }
            const std::uint32_t v = frame_number(t.minutes, t.seconds, t.frames);
            if (previous && v != *previous + 1)
              return RuleOutcome::fail(fmt::format(
                  "in the area starting at LSN {}, one Multiplexed Frame's Time Code is {} and the next is {} (LSN "
                  "{}); the SACD standard requires the Time Code to increase contiguously - by exactly one frame - "
                  "throughout the Track Area",
                  lsn0, frame_number_text(*previous), frame_number_text(v), lsn0 + k));
            previous = v;
            // Two codes are needed for one comparison, so an area that yields a single code ends
            // up unjudged.
            ++judged;
          }
        }
        (judged >= 2 ? m.judged : m.unjudged) = true;
        return std::nullopt;
      });
}

RuleOutcome frame_info_time_code_fields_in_range(const CheckSubject& s) {
  return walk_areas(s,
                    "no Multiplexed Frame Time Code could be read from the start of an area, so its fields could not "
                    "be judged",
                    false, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      const AreaToc* toc = area_toc_of(area);
                      if (!toc) {
                        m.unjudged = true;
                        return std::nullopt;
                      }
                      auto scan = scan_frame_infos(s.image_path, area.audio.offset, area.audio.len,
                                                   frame_format_of(*toc));
                      // The result has two layers: an empty outer value means there was nothing to
                      // judge, while an inner error is an outcome that ends the rule.
                      if (!scan) {
                        m.unjudged = true;
                        return std::nullopt;
                      }
                      if (!*scan) return scan->error();
                      bool any = false;
                      for (const ScannedFrameInfo& e : (*scan)->frames) {
                        const audio::TimeCode& t = e.info.time_code;
                        if (is_placeholder(t.minutes, t.seconds, t.frames)) continue;
                        // Minutes have no limit here. Frames stop at 74 because a second holds 75
                        // of them.
                        if (t.seconds > 59 || t.frames > 74)
                          return RuleOutcome::fail(fmt::format(
                              "the Multiplexed Frame that starts in the Sector at LSN {} has Time Code "
                              "{}:{:02}:{:02}; the SACD standard allows Seconds 0 to 59 and Frames 0 to 74",
                              e.lsn, t.minutes, t.seconds, t.frames));
                        any = true;
                      }
                      (any ? m.judged : m.unjudged) = true;
                      return std::nullopt;
                    });
}

RuleOutcome dst_frame_info_structure(const CheckSubject& s) {
  return walk_areas(
      s, "no DST Frame_Info could be read from the start of an area, so its N_Sectors could not be judged", false,
      [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
        const AreaToc* toc = area_toc_of(area);
        if (!toc) {
          m.unjudged = true;
          return std::nullopt;
        }
        if (frame_format_of(*toc) != 0) return std::nullopt;
        auto scan = scan_frame_infos(s.image_path, area.audio.offset, area.audio.len, 0);
        if (!scan) {
          m.unjudged = true;
          return std::nullopt;
        }
        if (!*scan) return scan->error();
        const unsigned channels = toc->n_channels;
        // Two channels allow 7 sectors and five allow 14; six, and any other count, get 16.
        const unsigned limit = channels == 2 ? 7 : channels == 5 ? 14 : 16;
        // Shared by the frames that parsed and by the value a parse error carries, so both meet
        // the same limit and text.
        auto judge = [&](std::uint64_t lsn, unsigned n) -> std::optional<RuleOutcome> {
          if (n >= 1 && n <= limit) return std::nullopt;
          return RuleOutcome::fail(fmt::format(
              "the Multiplexed Frame that starts in the Sector at LSN {} declares N_Sectors {}; in an area of {} "
              "channels the SACD standard allows 1 to {}",
              lsn, n, channels, limit));
        };
        bool any = false;
        for (const ScannedFrameInfo& e : (*scan)->frames) {
          if (!e.info.dst) continue;
          if (auto fail = judge(e.lsn, e.info.dst->n_sectors)) return fail;
          any = true;
        }
        // An N_Sectors value the parser itself refuses never reaches `frames`; it survives only in
        // the error. Without this step such a frame would leave the area merely unjudged, or
        // judged by the frames before it.
        if (const auto& error = (*scan)->parse_error)
          if (auto* n = error->get_if<audio::audio_sector::NSectorsOutOfRange>())
            if (auto fail = judge((*scan)->error_lsn, n->value)) return fail;
        (any ? m.judged : m.unjudged) = true;
        return std::nullopt;
      });
}

// The 14-sector group belongs to Frame_Format 2 and the 16-sector group to Frame_Format 3, so
// number and layout must change together.
RuleOutcome audio_plain_dsd_14_sector_format(const CheckSubject& s) {
  return scan_plain_dsd_sectors(s, 2, layout_14());
}

RuleOutcome audio_plain_dsd_16_sector_format(const CheckSubject& s) {
  return scan_plain_dsd_sectors(s, 3, layout_16());
}

}  // namespace sacd::conformance::rules
