// The master area: the three copies of the Master TOC and of Manuf_Info, the
// Master TOC's header, Album_Info, Disc_Info, the declared text channels'
// Master_Text sectors, Disc_WebLink_Info and Disc_Info_2.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <variant>

#include "rules.h"
#include "sacd/structures/master_toc.h"

namespace sacd::conformance::rules {

namespace {

bool all_zero(ByteView b) { return !first_nonzero(b); }

// Rules 12 and 31: one comparison of the three copies, judged on one kind.
RuleOutcome copies_identical(const CheckSubject& s, bool manuf) {
  // Works on the image file and not on the typed disc, so without an image there is nothing to
  // compare.
  if (!s.image_path) return RuleOutcome::not_applicable();
  auto file = File::open_read(*s.image_path);
  if (!file) return RuleOutcome::read_error(fmt::format("open failed: {}", io_kind_name(file.error())));
  std::vector<std::uint8_t> notes;
  const std::vector<CopyMismatch> differ = compare_master_toc_copies(*file, notes);
  // The comparison covers both kinds of sector at once, and each rule picks out its own kind. A
  // difference in Manuf_Info does not fail the Master TOC rule, nor the other way round.
  for (const CopyMismatch& d : differ) {
    if (!manuf && d.kind != CopyMismatch::MANUF_INFO)
      return RuleOutcome::fail("Master TOC copies at LSN 510/520/530 differ (Master TOC or Master_Text sectors)");
    if (manuf && d.kind == CopyMismatch::MANUF_INFO) return RuleOutcome::fail("Manuf_Info copies at LSN 519/529/539 differ");
  }
  // A note counts as a copy that could not be read, for both rules alike. It is looked at after
  // the differences, so a mismatch already found is reported as a fail and not as a read error.
  if (!notes.empty())
    return RuleOutcome::read_error(manuf ? "a Manuf_Info copy could not be read" : "a Master TOC copy could not be read");
  return RuleOutcome::pass();
}

// Tests the second and third copy only. The callers come through with_master, which has already
// required a parsed Master TOC.
bool copies_in_place(const TypedDisc& disc) {
  for (std::uint64_t lsn : {520u, 530u}) {
    const Region* r = region_at(disc.master_regions, lsn);
    // The null test has to come first, since there may be no region at that LSN.
    if (!r || !std::holds_alternative<region::MasterToc>(*r)) return false;
  }
  return true;
}

// A catalogue number is all zero or a text padded with spaces (no zero byte).
bool catalog_padding_ok(const std::array<std::uint8_t, 16>& field) {
  // Counts zeros over the whole field: 16 means no number, 0 means a text filled up with spaces.
  // "ABC" with 13 spaces passes, while "ABC" with 13 zeros fails.
  const auto zeros = std::count(field.begin(), field.end(), std::uint8_t{0});
  return zeros == 0 || zeros == 16;
}

// Runs a check on the parsed Master TOC and answers not applicable when there is none, so the
// callbacks take a reference and need no null test of their own.
template <typename F>
RuleOutcome with_master(const CheckSubject& s, F&& f) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  return f(*m);
}

}  // namespace

RuleOutcome master_toc_three_copies_identical(const CheckSubject& s) { return copies_identical(s, false); }

RuleOutcome master_toc_copies_at_lsn_510_520_530(const CheckSubject& s) {
  // The callback does not use the Master TOC; with_master serves here as the gate that makes the
  // rule not applicable without one.
  return with_master(s, [&](const MasterToc&) {
    return copies_in_place(*s.disc) ? RuleOutcome::pass()
                                    : RuleOutcome::fail("a Master TOC copy is not located at its mandated LSN 520/530");
  });
}

RuleOutcome master_toc_size_10_sectors(const CheckSubject& s) {
  return with_master(s, [&](const MasterToc&) {
    // The size follows from the spacing: copies that start at 510, 520 and 530 leave ten sectors
    // for each. The test is therefore the same as for the location rule, and only the message
    // differs.
    return copies_in_place(*s.disc) ? RuleOutcome::pass()
                                    : RuleOutcome::fail("the 10-sector Master TOC copies are not laid out at LSN 510/520/530");
  });
}

RuleOutcome master_toc_signature(const CheckSubject& s) {
  // Reads the sector from the image and not from the typed disc, so the signature can be judged
  // even when the Master TOC did not parse.
  SectorRead r = read_image_sectors(s.image_path, 510);
  if (r.kind == SectorRead::Kind::Failed) return RuleOutcome::read_error(r.error);
  if (r.kind == SectorRead::Kind::NoImage) return RuleOutcome::not_applicable();
  if (std::memcmp(r.sector.data(), "SACDMTOC", 8) != 0)
    return RuleOutcome::fail("Master_TOC_0 does not start with the \"SACDMTOC\" signature");
  return RuleOutcome::pass();
}

RuleOutcome master_toc_header_reserved_zero(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    return all_zero(m.reserved_10) ? RuleOutcome::pass() : RuleOutcome::fail("M_TOC_0_Header Reserved bytes 10..16 are non-zero");
  });
}

// The parsed Master TOC always carries a Spec_Version.
RuleOutcome master_toc_spec_version_present(const CheckSubject& s) {
  return with_master(s, [](const MasterToc&) { return RuleOutcome::pass(); });
}

RuleOutcome album_info_set_size_min_1(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    return m.album_set_size == 0 ? RuleOutcome::fail("Album_Set_Size is 0 (must be >= 1)") : RuleOutcome::pass();
  });
}

RuleOutcome album_info_sequence_number_range(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    // A set size of 0 leaves no range to test against, and album_info_set_size_min_1 already
    // reports it.
    if (m.album_set_size == 0) return RuleOutcome::not_applicable();
    // Both ends belong to the range: in a set of 3 the numbers 1, 2 and 3 pass, 0 and 4 fail.
    if (m.album_sequence_number < 1 || m.album_sequence_number > m.album_set_size)
      return RuleOutcome::fail(
          fmt::format("Album_Sequence_Number = {} is outside 1..={}", m.album_sequence_number, m.album_set_size));
    return RuleOutcome::pass();
  });
}

RuleOutcome album_info_catalog_padding(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    return catalog_padding_ok(m.album_catalog_number)
               ? RuleOutcome::pass()
               : RuleOutcome::fail("Album_Catalog_Number is neither all-zero nor space-padded");
  });
}

// Album_Genre and Disc_Genre hold exactly four codes each once parsed.
RuleOutcome genre_max_4(const CheckSubject& s) {
  return with_master(s, [](const MasterToc&) { return RuleOutcome::pass(); });
}

RuleOutcome album_info_reserved_zero(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    return all_zero(m.reserved_20) && all_zero(m.reserved_56)
               ? RuleOutcome::pass()
               : RuleOutcome::fail("Album_Info Reserved sub-fields (offset 20 / 56) are non-zero");
  });
}

RuleOutcome disc_info_2ch_toc1_addr(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    const std::uint32_t a = m.area_1_toc_1_start;
    return a == 0 || a == 544
               ? RuleOutcome::pass()
               : RuleOutcome::fail(fmt::format("2CH_TOC_1_Address = {} is neither 0 (absent) nor 544 (present)", a));
  });
}

RuleOutcome disc_info_absent_area_addr_zero(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    // Tests one direction only: with the area absent, a second TOC address is an error, but a
    // present area whose second address is 0 is not reported here. The multichannel test below
    // works the same way.
    if (m.area_1_toc_1_start == 0 && m.area_1_toc_2_start != 0)
      return RuleOutcome::fail("2CH area is absent (2CH_TOC_1_Address = 0) but 2CH_TOC_2_Address is non-zero");
    if (m.area_2_toc_1_start == 0 && m.area_2_toc_2_start != 0)
      return RuleOutcome::fail("MC area is absent (MC_TOC_1_Address = 0) but MC_TOC_2_Address is non-zero");
    return RuleOutcome::pass();
  });
}

RuleOutcome disc_info_disc_flags_reserved_zero(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    // The mask covers b0..b6 and leaves b7 free: 0x80 passes, 0x81 fails.
    if (m.disc_flags & 0x7F)
      return RuleOutcome::fail(fmt::format("Disc_Flags = 0x{:02x} has a Reserved bit (b0..b6) set", m.disc_flags));
    return RuleOutcome::pass();
  });
}

RuleOutcome disc_info_toc_length_absent_zero(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    // Comparing the two zero tests catches both mismatches: a length without an address, and an
    // address without a length. Both zero or both non-zero is right.
    if ((m.area_1_toc_size == 0) != (m.area_1_toc_1_start == 0))
      return RuleOutcome::fail("2CH_TOC_Length is zero iff the 2CH area is absent - the two disagree");
    if ((m.area_2_toc_size == 0) != (m.area_2_toc_1_start == 0))
      return RuleOutcome::fail("MC_TOC_Length is zero iff the MC area is absent - the two disagree");
    return RuleOutcome::pass();
  });
}

RuleOutcome disc_info_catalog_padding(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    return catalog_padding_ok(m.disc_catalog_number)
               ? RuleOutcome::pass()
               : RuleOutcome::fail("Disc_Catalog_Number is neither all-zero nor space-padded");
  });
}

RuleOutcome master_text_channels_defines_master_text(const CheckSubject& s) {
  return with_master(s, [&](const MasterToc& m) {
    const std::size_t n = m.n_text_channels();
    // No declared channels means that no sector is required, so this passes before the upper limit
    // is looked at.
    if (m.text_channels.empty() || n == 0) return RuleOutcome::pass();
    if (n > 8) return RuleOutcome::not_applicable();
    // Counts from 1 to match the channel numbers in the message, while the lookup takes a
    // zero-based channel: three channels look up 0, 1 and 2. A missing sector is a fail here,
    // whereas the master_text rules for used channels call it inconclusive.
    for (std::size_t c = 1; c <= n; ++c)
      if (!master_text_of_channel(s.disc->master_regions, std::uint8_t(c - 1)))
        return RuleOutcome::fail(fmt::format("declared text channel {} has no Master_Text sector", c));
    return RuleOutcome::pass();
  });
}

RuleOutcome manuf_info_signature(const CheckSubject& s) {
  // Set once a copy has been read and its signature found good; while it stays false, there was no
  // sector to judge and the rule is not applicable.
  bool read = false;
  for (std::uint64_t lsn : {519u, 529u, 539u}) {
    SectorRead r = read_image_sectors(s.image_path, lsn);
    // A failed read ends the rule at once, whereas a copy without an image is passed over. The
    // copies are taken in order, so the first bad one decides the outcome.
    if (r.kind == SectorRead::Kind::Failed) return RuleOutcome::read_error(r.error);
    if (r.kind == SectorRead::Kind::NoImage) continue;
    if (std::memcmp(r.sector.data(), "SACD_Man", 8) != 0)
      return RuleOutcome::fail(fmt::format("Manuf_Info sector at LSN {} does not start with the \"SACD_Man\" signature", lsn));
    read = true;
  }
  return read ? RuleOutcome::pass() : RuleOutcome::not_applicable();
}

RuleOutcome manuf_info_cross_copy_identical(const CheckSubject& s) { return copies_identical(s, true); }

RuleOutcome disc_weblink_block_128(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    if (m.disc_weblink_info.size() != 128)
      return RuleOutcome::fail(
          fmt::format("Disc_WebLink_Info is {} bytes, not the spec-mandated 128", m.disc_weblink_info.size()));
    return RuleOutcome::pass();
  });
}

RuleOutcome disc_weblink_terminated(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    ByteView w = m.disc_weblink_info;
    // Looks for the first zero byte in the whole block. An empty link that starts with a zero
    // passes.
    if (std::find(w.begin(), w.end(), std::uint8_t{0}) == w.end())
      return RuleOutcome::fail("Disc_WebLink_Info has no Zero_Byte terminator in its 128 bytes");
    return RuleOutcome::pass();
  });
}

RuleOutcome disc_weblink_reserved_tail_zero(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    ByteView w = m.disc_weblink_info;
    const auto zero = std::find(w.begin(), w.end(), std::uint8_t{0});
    // Without a terminator there is no tail to judge; disc_weblink_terminated reports that case.
    if (zero == w.end()) return RuleOutcome::not_applicable();
    // The search starts on the terminator itself, which is zero and so does no harm. For a link of
    // 20 characters the terminator is byte 20, and bytes 21..127 must be zero as well.
    if (std::any_of(zero, w.end(), [](std::uint8_t b) { return b != 0; }))
      return RuleOutcome::fail("Disc_WebLink_Info Reserved tail after the Zero_Byte terminator is non-zero");
    return RuleOutcome::pass();
  });
}

RuleOutcome disc_info_2_ekb1_addr_448_or_0(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    const std::uint32_t a = m.ekb1_area_address;
    // The version is not consulted: 0 and 448 both pass on a disc of whatever version, though the
    // message names the versions they belong to.
    if (a == 0 || a == 448) return RuleOutcome::pass();
    return RuleOutcome::fail(fmt::format(
        "EKB1_Area_Address = {} is neither 0 (absent, version 1.30 or lower) nor 448 (version 2.00)", a));
  });
}

RuleOutcome disc_info_2_reserved_zero(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    // The three spans are 4, 2 and 8 bytes long and lie apart in the block. One message serves
    // them all, so it does not tell which one failed.
    if (all_zero(m.reserved_312) && all_zero(m.reserved_326) && all_zero(m.reserved_352)) return RuleOutcome::pass();
    return RuleOutcome::fail("Disc_Info_2 Reserved span(s) (offset 312..316 / 326..328 / 352..360) are non-zero");
  });
}

RuleOutcome disc_info_2_extension_range_ordered(const CheckSubject& s) {
  return with_master(s, [](const MasterToc& m) {
    // Equal ends pass, so an absent range of 0 and 0 gets through to the tests for absence further
    // down. The tests run in order and the first one that fails gives the message.
    if (m.e_data_end < m.e_data_start)
      return RuleOutcome::fail(fmt::format("Disc_Info_2 E_Data_End ({}) < E_Data_Start ({})", m.e_data_end, m.e_data_start));
    if (m.rev_area_end < m.rev_area_start)
      return RuleOutcome::fail(
          fmt::format("Disc_Info_2 Rev_Area_End ({}) < Rev_Area_Start ({})", m.rev_area_end, m.rev_area_start));
    // An absent extension must have its length and both data addresses at 0; a single value left
    // over fails.
    if (m.e_toc_address == 0 && (m.e_data_start != 0 || m.e_data_end != 0 || m.e_toc_length != 0))
      return RuleOutcome::fail("Disc_Info_2 Extension is absent (E_TOC_Address = 0) but its E_TOC_Length / "
                               "E_Data_Start / E_Data_End are not all 0");
    // Only the end needs a test here, since the start is already known to be 0.
    if (m.rev_area_start == 0 && m.rev_area_end != 0)
      return RuleOutcome::fail(fmt::format(
          "Disc_Info_2 Revocation Data Area is absent (Rev_Area_Start = 0) but Rev_Area_End = {} is not 0", m.rev_area_end));
    // A TOC-B length needs both the area and its TOC-B address. The reverse is not tested: a TOC-B
    // address with a length of 0 passes this rule.
    if (m.area_1_toc_b_size != 0 && (m.area_1_toc_1_start == 0 || m.area_1_toc_3_start == 0))
      return RuleOutcome::fail(fmt::format(
          "Disc_Info_2 2CH_TOC_B_Length = {} but the 2-Channel Stereo Area or its Area TOC-B is absent", m.area_1_toc_b_size));
    // The same test for the multichannel area, with its own first TOC address and TOC-B address.
    if (m.area_2_toc_b_size != 0 && (m.area_2_toc_1_start == 0 || m.area_2_toc_3_start == 0))
      return RuleOutcome::fail(fmt::format(
          "Disc_Info_2 MC_TOC_B_Length = {} but the Multi Channel Area or its Area TOC-B is absent", m.area_2_toc_b_size));
    return RuleOutcome::pass();
  });
}

}  // namespace sacd::conformance::rules
