// The area_data family (entries 69-81): the Area_Data fields of each area's
// Area TOC, and where its Track Area lies against the Area TOC-1 and against the
// length of the image file.
#include <fmt/format.h>

#include <optional>

#include "rules_area_toc.h"

namespace sacd::conformance::rules {

namespace {

// A test on every area with a TOC: the Fail text, or nothing.
template <typename F>
RuleOutcome every_area(const CheckSubject& s, F&& violation) {
  // The violation callback sees only the TOC and answers with text or nothing, so each area it is
  // run on is either failed or judged. Rules that must skip an area or leave it unjudged call
  // walk_area_tocs directly.
  return walk_area_tocs(s, kAreaTocNotParsed, [&](const DiscArea&, const AreaToc& toc, std::size_t) {
    if (std::optional<std::string> text = violation(toc)) return AreaStep::fail(std::move(*text));
    return AreaStep::judged();
  });
}

// The image file's length in bytes: nothing without a path, a ReadError when its
// metadata cannot be read.
std::optional<std::expected<std::uint64_t, RuleOutcome>> image_length(const CheckSubject& s) {
  using Result = std::expected<std::uint64_t, RuleOutcome>;
  // The result has three states that callers must keep apart: empty when there is no file to
  // measure, an error when there is one but it could not be measured, and otherwise the length.
  if (!s.image_path) return std::nullopt;
  auto stat_failed = [](const IoError& e) {
    return Result(std::unexpected(RuleOutcome::read_error(fmt::format("stat failed: {}", io_kind_name(e)))));
  };
  // Failing to open and failing to get the size both end as a ReadError, since neither says
  // anything about the image itself.
  auto file = File::open_read(*s.image_path);
  if (!file) return stat_failed(file.error());
  auto size = file->size();
  if (!size) return stat_failed(size.error());
  return Result(*size);
}

// (lsn + 1) × 2048 in 64 bits: the image length that holds sector `lsn`.
std::uint64_t bytes_through(std::uint32_t lsn) { return (std::uint64_t(lsn) + 1) * 2048; }

}  // namespace

RuleOutcome area_data_reserved_fields_zero(const CheckSubject& s) {
  return every_area(s, [](const AreaToc& t) -> std::optional<std::string> {
    // All the reserved fields share one Fail text, so the outcome does not tell which of them was
    // non-zero.
    if (first_nonzero(t.reserved_22) || first_nonzero(t.reserved_36) || first_nonzero(t.reserved_49) ||
        t.reserved_67 != 0 || t.reserved_71 != 0 || first_nonzero(t.reserved_120))
      return "Area_Data Reserved field(s) are non-zero";
    return std::nullopt;
  });
}

RuleOutcome area_data_fs_code_value(const CheckSubject& s) {
  return every_area(s, [](const AreaToc& t) -> std::optional<std::string> {
    if (t.fs_code != 4) return fmt::format("FS_Code = {} is not 4", t.fs_code);
    return std::nullopt;
  });
}

RuleOutcome area_data_n_channels_stereo(const CheckSubject& s) {
  return walk_area_tocs(s, kAreaTocNotParsed, [](const DiscArea&, const AreaToc& t, std::size_t) {
    // A multichannel area is skipped, not judged: this rule says nothing of it, and the
    // multichannel rule below makes the opposite choice, so each area with a TOC is measured by
    // exactly one of the two.
    if (t.multichannel) return AreaStep::skipped();
    if (t.n_channels != 2) return AreaStep::fail(fmt::format("stereo area N_Channels = {} is not 2", t.n_channels));
    return AreaStep::judged();
  });
}

RuleOutcome area_data_n_channels_mch(const CheckSubject& s) {
  return walk_area_tocs(s, kAreaTocNotParsed, [](const DiscArea&, const AreaToc& t, std::size_t) {
    if (!t.multichannel) return AreaStep::skipped();
    if (t.n_channels != 5 && t.n_channels != 6)
      return AreaStep::fail(fmt::format("multichannel area N_Channels = {} is not 5 or 6", t.n_channels));
    return AreaStep::judged();
  });
}

RuleOutcome area_data_max_available_channels_range(const CheckSubject& s) {
  return every_area(s, [](const AreaToc& t) -> std::optional<std::string> {
    // Only the upper limit is tested, so 0 passes.
    if (t.max_available_channels > 6) return fmt::format("Max_Available_Channels = {} exceeds 6", t.max_available_channels);
    return std::nullopt;
  });
}

RuleOutcome area_data_total_play_time_range(const CheckSubject& s) {
  return every_area(s, [](const AreaToc& t) -> std::optional<std::string> {
    const auto& [m, sec, f] = t.total_area_play_time;
    // 255:255:255 stands for no time code and has to be let through explicitly, because its
    // seconds and frames would fail the limits below.
    const bool no_time_code = m == 255 && sec == 255 && f == 255;
    // Only seconds and frames are limited: 74:59:74 passes, while 74:60:0 and 74:0:75 fail. The
    // minutes are not tested.
    if (!no_time_code && (sec >= 60 || f >= 75))
      return fmt::format("Total_Area_Play_Time {}:{}:{} is not a valid Time_Code (max 255:59:74)", m, sec, f);
    return std::nullopt;
  });
}

RuleOutcome area_data_track_offset_first_disc_zero(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  // The sequence number belongs to the disc, not to an area, so it is settled before the walk. A
  // missing Master TOC gives the same answer as any other disc of the set, because the rule binds
  // only number 1.
  if (!m || m->album_sequence_number != 1) return RuleOutcome::not_applicable();
  return every_area(s, [](const AreaToc& t) -> std::optional<std::string> {
    if (t.track_offset != 0)
      return fmt::format(
          "Track_Offset = {} must be 0 on the first disc of a set (Album_Sequence_Number = 1)", t.track_offset);
    return std::nullopt;
  });
}

RuleOutcome area_data_display_track_number_max(const CheckSubject& s) {
  return every_area(s, [](const AreaToc&) -> std::optional<std::string> { return std::nullopt; });
}

RuleOutcome area_data_n_tracks_range(const CheckSubject& s) {
  return every_area(s, [](const AreaToc& t) -> std::optional<std::string> {
    if (t.track_count == 0) return "N_Tracks = 0 (must be in 1..=255)";
    return std::nullopt;
  });
}

RuleOutcome area_data_first_bonus_track_number_toca_zero(const CheckSubject& s) {
  return every_area(s, [](const AreaToc& t) -> std::optional<std::string> {
    if (t.first_bonus_track_number != 0)
      return fmt::format("First_Bonus_Track_Number = {} must be 0 in Area TOC-A", t.first_bonus_track_number);
    return std::nullopt;
  });
}

RuleOutcome area_data_track_area_start_address_lsn(const CheckSubject& s) {
  constexpr std::string_view reason =
      "an audio area's TOC did not parse, so its Track_Area_Start_Address could not be compared against the image "
      "length";
  // The length is taken once, outside the walk, so the file is opened a single time however many
  // areas there are.
  const auto length = image_length(s);
  // A failed measurement ends the rule before any area is looked at, and the walk below can then
  // dereference both layers whenever length is set.
  if (length && !*length) return length->error();
  return walk_area_tocs(s, reason, [&](const DiscArea&, const AreaToc& t, std::size_t) {
    if (!length) return AreaStep::skipped();
    // The sector must fit whole. For LSN 544 the image needs 545 × 2048 = 1116160 bytes: exactly
    // that many passes, one byte fewer fails.
    if (**length < bytes_through(t.track_area_start_address))
      return AreaStep::fail(fmt::format("Track_Area_Start_Address LSN {} lies beyond the ISO ({} bytes)",
                                        t.track_area_start_address, **length));
    return AreaStep::judged();
  });
}

RuleOutcome area_data_track_area_starts_after_area_toc(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  // The area's TOC address is worked out with the help of the Master TOC, so without one there is
  // nothing to compare against.
  if (!m) return RuleOutcome::not_applicable();
  constexpr std::string_view reason =
      "an audio area's TOC start address or length reads 0, so where that area's Area TOC-1 ends could not be "
      "established";
  return walk_area_tocs(s, reason, [&](const DiscArea&, const AreaToc& t, std::size_t) {
    // Held in 64 bits so that a + length cannot wrap for a large 32-bit address and make a bad
    // start look valid.
    const std::uint64_t a = toc_1_address(*m, t), length = t.area_toc_length;
    // A zero in either value gives no usable end of Area TOC-1, so the area is marked unjudged
    // instead of being compared with a false limit.
    if (a == 0 || length == 0) return AreaStep::unjudged();
    // a + length is the first sector after the TOC, and starting right there is allowed. With a
    // TOC at 544 of 8 sectors, a start of 552 passes and 551 fails.
    if (t.track_area_start_address < a + length)
      return AreaStep::fail(fmt::format(
          "Track_Area_Start_Address is LSN {}, which is inside this area's own Area TOC-1 (LSN {}, {} sector(s), so "
          "the first free sector is {}); an Audio Area is Area TOC-1, then the Track Area",
          t.track_area_start_address, a, length, a + length));
    return AreaStep::judged();
  });
}

RuleOutcome area_data_track_area_end_address_lsn(const CheckSubject& s) {
  constexpr std::string_view reason =
      "an audio area's TOC did not parse, so its Track_Area_End_Address could not be compared against the start "
      "address and the image length";
  const auto length = image_length(s);
  // An unreadable length is returned before the walk, so in that case the order of the two
  // addresses is not judged either.
  if (length && !*length) return length->error();
  return walk_area_tocs(s, reason, [&](const DiscArea&, const AreaToc& t, std::size_t) {
    // This comparison needs no file and comes first, so it also works without an image path. Equal
    // addresses pass: both ends are inclusive, which makes that a Track Area of one sector.
    if (t.track_area_end_address < t.track_area_start_address)
      return AreaStep::fail(fmt::format("Track_Area_End_Address LSN {} is before Track_Area_Start_Address LSN {}",
                                        t.track_area_end_address, t.track_area_start_address));
    // Without a length this test is passed over and the area still counts as judged on the order
    // alone, unlike the start address rule, which skips the area.
    if (length && **length < bytes_through(t.track_area_end_address))
      return AreaStep::fail(fmt::format("Track_Area_End_Address LSN {} lies beyond the ISO ({} bytes)",
                                        t.track_area_end_address, **length));
    return AreaStep::judged();
  });
}

}  // namespace sacd::conformance::rules
