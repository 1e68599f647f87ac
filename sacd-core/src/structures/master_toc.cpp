/*
 * Reads, writes and checks the first table-of-contents sector of a disc. One compile-time layout
 * table drives parse, emit and the public field list, so the three agree on every offset. The free
 * functions below it hold rules for single values: genre codes, album set numbers, dates, catalog
 * numbers, the web link and genre names. They return an error value and leave it to the caller to
 * store what passed. The last part reads the three copies of the ten-sector master TOC area
 * through a callback and reports where readable copies disagree.
 */
#include "sacd/structures/master_toc.h"

#include "common/error.h"
#include "codec_util.h"
#include "field_codec.h"
#include "sacd/text/disc_text.h"

namespace sacd {
namespace {

using namespace structures_detail;
constexpr std::string_view kMasterTocMagic = MasterToc::SIGNATURE;

// The Master_TOC_0 sector, byte by byte.
constexpr auto kMasterTocLayout = std::tuple{
    SignatureField{"Master_TOC_Signature"},
    SACD_PART(MasterToc, spec_version_major, 8, "Spec_Version", "major"),
    SACD_PART(MasterToc, spec_version_minor, 9, "Spec_Version", "minor"),
    SACD_FIELD(MasterToc, reserved_10, 10, "Reserved"),
    SACD_FIELD(MasterToc, album_set_size, 16, "Album_Set_Size"),
    SACD_FIELD(MasterToc, album_sequence_number, 18, "Album_Sequence_Number"),
    SACD_FIELD(MasterToc, reserved_20, 20, "Reserved"),
    SACD_FIELD(MasterToc, album_catalog_number, 24, "Album_Catalog_Number"),
    SACD_FIELD(MasterToc, album_genre, 40, "Album_Genre"),
    SACD_FIELD(MasterToc, reserved_56, 56, "Reserved"),
    SACD_FIELD(MasterToc, area_1_toc_1_start, 64, "2CH_TOC_1_Address"),
    SACD_FIELD(MasterToc, area_1_toc_2_start, 68, "2CH_TOC_2_Address"),
    SACD_FIELD(MasterToc, area_2_toc_1_start, 72, "MC_TOC_1_Address"),
    SACD_FIELD(MasterToc, area_2_toc_2_start, 76, "MC_TOC_2_Address"),
    SACD_FIELD(MasterToc, disc_flags, 80, "Disc_Flags"),
    SACD_FIELD(MasterToc, reserved_81, 81, "Reserved"),
    SACD_FIELD(MasterToc, area_1_toc_size, 84, "2CH_TOC_Length"),
    SACD_FIELD(MasterToc, area_2_toc_size, 86, "MC_TOC_Length"),
    SACD_FIELD(MasterToc, disc_catalog_number, 88, "Disc_Catalog_Number"),
    SACD_FIELD(MasterToc, disc_genre, 104, "Disc_Genre"),
    SACD_PART(MasterToc, disc_date_year, 120, "Disc_Date", "year"),
    SACD_PART(MasterToc, disc_date_month, 122, "Disc_Date", "month"),
    SACD_PART(MasterToc, disc_date_day, 123, "Disc_Date", "day"),
    SACD_FIELD(MasterToc, reserved_124, 124, "Reserved"),
    SACD_FIELD(MasterToc, text_channels, 128, "Text_Channels"),
    SACD_FIELD(MasterToc, disc_weblink_info, 168, "Disc_WebLink_Info"),
    SACD_PART(MasterToc, area_1_toc_3_start, 296, "Disc_Info_2", "2CH_TOC_3_Address"),
    SACD_PART(MasterToc, area_1_toc_4_start, 300, "Disc_Info_2", "2CH_TOC_4_Address"),
    SACD_PART(MasterToc, area_2_toc_3_start, 304, "Disc_Info_2", "MC_TOC_3_Address"),
    SACD_PART(MasterToc, area_2_toc_4_start, 308, "Disc_Info_2", "MC_TOC_4_Address"),
    SACD_PART(MasterToc, reserved_312, 312, "Disc_Info_2", "Reserved"),
    SACD_PART(MasterToc, area_1_toc_b_size, 316, "Disc_Info_2", "2CH_TOC_B_Length"),
    SACD_PART(MasterToc, area_2_toc_b_size, 318, "Disc_Info_2", "MC_TOC_B_Length"),
    SACD_PART(MasterToc, e_toc_address, 320, "Disc_Info_2", "E_TOC_Address"),
    SACD_PART(MasterToc, e_toc_length, 324, "Disc_Info_2", "E_TOC_Length"),
    SACD_PART(MasterToc, reserved_326, 326, "Disc_Info_2", "Reserved"),
    SACD_PART(MasterToc, e_data_start, 328, "Disc_Info_2", "E_Data_Start"),
    SACD_PART(MasterToc, e_data_end, 332, "Disc_Info_2", "E_Data_End"),
    SACD_PART(MasterToc, ekb1_area_address, 336, "Disc_Info_2", "EKB1_Area_Address"),
    SACD_PART(MasterToc, ekb2_area_address, 340, "Disc_Info_2", "EKB2_Area_Address"),
    SACD_PART(MasterToc, rev_area_start, 344, "Disc_Info_2", "Rev_Area_Start"),
    SACD_PART(MasterToc, rev_area_end, 348, "Disc_Info_2", "Rev_Area_End"),
    SACD_PART(MasterToc, reserved_352, 352, "Disc_Info_2", "Reserved"),
    SACD_FIELD(MasterToc, tail, 360, "Reserved"),
};
// Derived from the same tuple that parse and emit walk, so a field moved in the layout moves in
// the published table as well.
constexpr auto kMasterTocFields = descriptors(kMasterTocLayout);
// Checked at compile time: a row added, removed or resized without adjusting its neighbours stops
// the build instead of shifting data on a disc image.
static_assert(covers(kMasterTocFields, SACD_SECTOR_BYTES), "the Master TOC table must cover the sector exactly");

}  // namespace

std::span<const FieldDescriptor> MasterToc::fields() { return kMasterTocFields; }

// A failed sector check returns its error at once, so the layout is read only from input that
// passed. Field values are not judged here; the check_ functions below do that separately.
std::expected<MasterToc, ImageReadError> MasterToc::parse(ByteView s) {
  VN_TRY(check_sector(s, "master TOC", kMasterTocMagic));
  return read_sector<MasterToc>(kMasterTocLayout, s);
}

SectorBytes MasterToc::emit() const { return emit_sector(kMasterTocLayout, *this, kMasterTocMagic); }

// ---- Genre4, album set and date rules -------------------------------------

std::array<GenreCode, 4> genre4_codes(std::span<const std::uint8_t, 16> f) {
  // Each code takes four bytes: table, reserved, then a big-endian 16-bit index. Code 2, for
  // example, comes from bytes 8 to 11, with its index in bytes 10 and 11.
  std::array<GenreCode, 4> codes{};
  for (std::size_t i = 0; i < 4; ++i)
    codes[i] = GenreCode{f[4 * i], f[4 * i + 1], raw::u16be(f.data() + 4 * i + 2)};
  return codes;
}

// Exact inverse of genre4_codes. The reserved byte is carried through as well, so unpacking and
// repacking a field gives back the same 16 bytes.
std::array<std::uint8_t, 16> genre4_bytes(const std::array<GenreCode, 4>& codes) {
  std::array<std::uint8_t, 16> f{};
  for (std::size_t i = 0; i < 4; ++i) {
    f[4 * i] = codes[i].table;
    f[4 * i + 1] = codes[i].reserved;
    raw::put_u16be(f.data() + 4 * i + 2, codes[i].index);
  }
  return f;
}

// Applies three rules in turn, each over all four codes, so the order decides which error is
// reported when several are broken: reserved bytes first, then an index without a table, then the
// packing order.
std::expected<void, EditError> check_genre4(std::span<const std::uint8_t, 16> field) {
  const auto codes = genre4_codes(field);
  for (const auto& c : codes)
    if (c.reserved != 0) return std::unexpected(edit::InvalidGenre4{kGenre4ReservedByte});
  for (const auto& c : codes)
    if (c.table == 0 && c.index != 0) return std::unexpected(edit::InvalidGenre4{kGenre4TableZeroIndex});
  // Used codes must come before unused ones, where table 0 means unused. Tables 4, 4, 0, 0 pass;
  // 4, 0, 4, 0 fail at the third code because the second was already unused. Four unused codes
  // pass.
  bool seen_unused = false;
  for (const auto& c : codes) {
    if (c.table == 0)
      seen_unused = true;
    else if (seen_unused)
      return std::unexpected(edit::InvalidGenre4{kGenre4PackedFirst});
  }
  return {};
}

// Same table and index rule as check_genre4, for a single code. The reserved byte is not looked
// at, and there is no packing order to keep.
std::expected<void, EditError> check_track_genre(const GenreCode& code) {
  if (code.table == 0 && code.index != 0) return std::unexpected(edit::InvalidGenre4{kGenre4TableZeroIndex});
  return {};
}

// The sequence number counts from 1 up to and including the size. A size of 0 therefore fails for
// every sequence: 0 is below 1, and anything else is above the size.
std::expected<void, EditError> check_album_set(std::uint16_t size, std::uint16_t sequence) {
  if (sequence < 1 || sequence > size) return std::unexpected(edit::InvalidAlbumSet{size, sequence});
  return {};
}

// Accepts partial dates: month 0 with day 0, or a month with day 0. The year is not limited by
// itself; it matters only for the length of February.
std::expected<void, EditError> check_disc_date(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
  const auto bad = [&] { return std::unexpected(edit::InvalidDate{year, month, day}); };
  if (month > 12 || day > 31) return bad();
  // A day without a month is refused. This return also keeps month 0 away from the kDays lookup
  // below, where month - 1 would index before the array.
  if (month == 0) return day == 0 ? std::expected<void, EditError>{} : bad();
  if (day == 0) return {};
  // Gregorian leap rule: 2000 is a leap year through the 400 test, 1900 is not, 2004 is.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const std::uint8_t last = month == 2 && leap ? 29 : kDays[month - 1];
  if (day > last) return bad();
  return {};
}

// An empty text clears the field to zero bytes, while any other text is padded with spaces to the
// full 16. The destination is written only after encoding and the length check succeed, so a
// failed call leaves it as it was.
std::expected<void, EditError> encode_catalog_field(std::string_view text, std::span<std::uint8_t, 16> dest,
                                                    std::string_view field_name) {
  if (text.empty()) {
    std::fill(dest.begin(), dest.end(), std::uint8_t{0});
    return {};
  }
  VN_TRY_ASSIGN(const auto enc, encode_text_charset(CharacterSet::named(CharsetKind::Iso646), text, field_name));
  if (enc.size() > dest.size())
    return std::unexpected(edit::FieldTooLong{std::string(field_name), enc.size(), dest.size()});
  std::fill(dest.begin(), dest.end(), std::uint8_t{' '});
  std::copy(enc.begin(), enc.end(), dest.begin());
  return {};
}

// Stores the link followed by zeros to the end of the field. As in encode_catalog_field, the array
// stays untouched when an error is returned.
std::expected<void, EditError> encode_disc_weblink(
    std::string_view link, std::array<std::uint8_t, MasterToc::DISC_WEBLINK_BYTES>& disc_weblink_info) {
  constexpr std::string_view kField = "DiscWebLink";
  VN_TRY_ASSIGN(const auto enc, encode_text_charset(CharacterSet::named(CharsetKind::Iso646), link, kField));
  // At least one zero must remain after the text, so a link that fills the field exactly is
  // already too long. The error counts that terminator, hence the + 1.
  if (enc.size() >= MasterToc::DISC_WEBLINK_BYTES)
    return std::unexpected(edit::FieldTooLong{std::string(kField), enc.size() + 1, MasterToc::DISC_WEBLINK_BYTES});
  disc_weblink_info.fill(0);
  std::copy(enc.begin(), enc.end(), disc_weblink_info.begin());
  return {};
}

std::optional<std::string_view> genre_table_name(std::uint16_t genre_index) {
  static constexpr std::string_view kNames[29] = {
      "Not defined", "Adult Contemporary", "Alternative Rock", "Children's Music", "Classical",
      "Contemporary Christian", "Country", "Dance", "Easy Listening", "Erotic", "Folk", "Gospel", "Hip Hop", "Jazz",
      "Latin", "Musical", "New Age", "Opera", "Operetta", "Pop Music", "RAP", "Reggae", "Rock Music",
      "Rhythm & Blues", "Sound Effects", "Sound Track", "Spoken Word", "World Music", "Blues"};
  // The index is 1-based: 1 gives "Not defined", 5 gives "Classical" and 29 gives "Blues". Index 0
  // wraps to 65535 in 16 bits, so the single upper bound below rejects it along with everything
  // above 29.
  const std::uint16_t i = std::uint16_t(genre_index - 1);
  if (i > 28) return std::nullopt;
  return kNames[i];
}

// ---- the three copies ----------------------------------------------------

std::vector<CopyMismatch> compare_master_toc_copies(const File& image, std::vector<std::uint8_t>& read_notes) {
  // Any failure (positioning, short read, I/O error) makes that copy unreadable;
  // the error itself is not needed.
  return compare_master_toc_copies(
      [&](std::uint64_t lsn, std::span<std::uint8_t, SACD_SECTOR_BYTES> out) {
        // pread_exact takes a byte offset, so the sector number is scaled by the sector size.
        return image.pread_exact(out, lsn * SACD_SECTOR_BYTES).has_value();
      },
      read_notes);
}

// Compares the copies sector by sector and returns one entry per differing sector, in disc order.
// Which copy is the odd one out is not reported. The notes vector is appended to, never cleared.
std::vector<CopyMismatch> compare_master_toc_copies(const SectorReadFn& read_sector,
                                                    std::vector<std::uint8_t>& read_notes) {
  std::vector<CopyMismatch> out;
  bool any_unreadable = false;
  // Offsets within a copy: 0 Master_TOC_0, 1..8 Master_Text, 9 Manuf_Info.
  std::array<std::array<std::uint8_t, SACD_SECTOR_BYTES>, 3> buf{};
  for (std::uint32_t k = 0; k < 10; ++k) {
    // Reset for each sector, because the buffers are reused. A failed read may leave old or
    // partial bytes in its buffer, and this flag keeps them out of the comparison.
    std::array<bool, 3> ok{};
    for (std::size_t c = 0; c < 3; ++c) {
      const std::uint64_t lsn = MASTER_TOC_COPY_LSNS[c] + k;
      ok[c] = read_sector(lsn, buf[c]);
      if (!ok[c]) any_unreadable = true;
    }
    // Only pairs in which both reads succeeded count. With one readable copy, or none, there is
    // nothing to compare and the sector yields no mismatch; the read note below is then the only
    // sign.
    bool differ = false;
    for (std::size_t a = 0; a < 3 && !differ; ++a)
      for (std::size_t b = a + 1; b < 3 && !differ; ++b)
        if (ok[a] && ok[b] && buf[a] != buf[b]) differ = true;
    if (!differ) continue;
    // Sector 0 and sector 9 have kinds of their own. Sectors 1 to 8 are text sectors, reported
    // with a zero-based index, so k = 3 becomes index 2.
    if (k == 0)
      out.push_back({CopyMismatch::MASTER_TOC, 0});
    else if (k == 9)
      out.push_back({CopyMismatch::MANUF_INFO, 0});
    else
      out.push_back({CopyMismatch::MASTER_TEXT, std::uint8_t(k - 1)});
  }
  // Added at most once per call, however many sectors or copies failed to read.
  if (any_unreadable) read_notes.push_back(READ_NOTE_COPY_UNREADABLE);
  return out;
}

}  // namespace sacd
