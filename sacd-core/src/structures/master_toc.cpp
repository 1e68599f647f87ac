#include "sacd/structures/master_toc.h"

#include "codec_util.h"
#include "sacd/text/disc_text.h"

namespace sacd {
namespace {

using namespace structures_detail;
constexpr std::string_view kMagic = "SACDMTOC";

}  // namespace

std::expected<MasterToc, ImageReadError> MasterToc::parse(ByteView s) {
  if (s.size() != SACD_SECTOR_BYTES) return std::unexpected(malformed("master TOC sector is not 2048 bytes"));
  if (!has_magic(s, kMagic)) return std::unexpected(malformed("missing SACDMTOC magic"));
  const std::uint8_t* p = s.data();
  MasterToc t;
  t.spec_version_major = p[8];
  t.spec_version_minor = p[9];
  t.reserved_10 = take_array<6>(s, 10);
  t.album_set_size = raw::u16be(p + 16);
  t.album_sequence_number = raw::u16be(p + 18);
  t.reserved_20 = take_array<4>(s, 20);
  t.album_catalog_number = take_array<16>(s, 24);
  t.album_genre = take_array<16>(s, 40);
  t.reserved_56 = take_array<8>(s, 56);
  t.area_1_toc_1_start = raw::u32be(p + 64);
  t.area_1_toc_2_start = raw::u32be(p + 68);
  t.area_2_toc_1_start = raw::u32be(p + 72);
  t.area_2_toc_2_start = raw::u32be(p + 76);
  t.disc_flags = p[80];
  t.reserved_81 = take_array<3>(s, 81);
  t.area_1_toc_size = raw::u16be(p + 84);
  t.area_2_toc_size = raw::u16be(p + 86);
  t.disc_catalog_number = take_array<16>(s, 88);
  t.disc_genre = take_array<16>(s, 104);
  t.disc_date_year = raw::u16be(p + 120);
  t.disc_date_month = p[122];
  t.disc_date_day = p[123];
  t.reserved_124 = take_array<4>(s, 124);
  t.text_channels = take_bytes(s, 128, TEXT_CHANNELS_BYTES);
  t.disc_weblink_info = take_bytes(s, 168, DISC_WEBLINK_BYTES);
  t.area_1_toc_3_start = raw::u32be(p + 296);
  t.area_1_toc_4_start = raw::u32be(p + 300);
  t.area_2_toc_3_start = raw::u32be(p + 304);
  t.area_2_toc_4_start = raw::u32be(p + 308);
  t.reserved_312 = take_array<4>(s, 312);
  t.area_1_toc_b_size = raw::u16be(p + 316);
  t.area_2_toc_b_size = raw::u16be(p + 318);
  t.e_toc_address = raw::u32be(p + 320);
  t.e_toc_length = raw::u16be(p + 324);
  t.reserved_326 = take_array<2>(s, 326);
  t.e_data_start = raw::u32be(p + 328);
  t.e_data_end = raw::u32be(p + 332);
  t.ekb1_area_address = raw::u32be(p + 336);
  t.ekb2_area_address = raw::u32be(p + 340);
  t.rev_area_start = raw::u32be(p + 344);
  t.rev_area_end = raw::u32be(p + 348);
  t.reserved_352 = take_array<8>(s, 352);
  t.tail = take_bytes(s, 360, TAIL_BYTES);
  return t;
}

std::expected<Bytes, ImageReadError> MasterToc::emit() const {
  const std::pair<const Bytes*, std::pair<const char*, std::size_t>> buffers[] = {
      {&text_channels, {"MasterToc.text_channels", TEXT_CHANNELS_BYTES}},
      {&disc_weblink_info, {"MasterToc.disc_weblink_info", DISC_WEBLINK_BYTES}},
      {&tail, {"MasterToc.tail", TAIL_BYTES}},
  };
  for (const auto& [buf, req] : buffers) {
    if (buf->size() != req.second)
      return std::unexpected(malformed("{} is {} bytes, must be {}", req.first, buf->size(), req.second));
  }
  Bytes s(SACD_SECTOR_BYTES, 0);
  std::uint8_t* p = s.data();
  put_magic(s, 0, kMagic);
  p[8] = spec_version_major;
  p[9] = spec_version_minor;
  put_bytes(s, 10, reserved_10);
  raw::put_u16be(p + 16, album_set_size);
  raw::put_u16be(p + 18, album_sequence_number);
  put_bytes(s, 20, reserved_20);
  put_bytes(s, 24, album_catalog_number);
  put_bytes(s, 40, album_genre);
  put_bytes(s, 56, reserved_56);
  raw::put_u32be(p + 64, area_1_toc_1_start);
  raw::put_u32be(p + 68, area_1_toc_2_start);
  raw::put_u32be(p + 72, area_2_toc_1_start);
  raw::put_u32be(p + 76, area_2_toc_2_start);
  p[80] = disc_flags;
  put_bytes(s, 81, reserved_81);
  raw::put_u16be(p + 84, area_1_toc_size);
  raw::put_u16be(p + 86, area_2_toc_size);
  put_bytes(s, 88, disc_catalog_number);
  put_bytes(s, 104, disc_genre);
  raw::put_u16be(p + 120, disc_date_year);
  p[122] = disc_date_month;
  p[123] = disc_date_day;
  put_bytes(s, 124, reserved_124);
  put_bytes(s, 128, text_channels);
  put_bytes(s, 168, disc_weblink_info);
  raw::put_u32be(p + 296, area_1_toc_3_start);
  raw::put_u32be(p + 300, area_1_toc_4_start);
  raw::put_u32be(p + 304, area_2_toc_3_start);
  raw::put_u32be(p + 308, area_2_toc_4_start);
  put_bytes(s, 312, reserved_312);
  raw::put_u16be(p + 316, area_1_toc_b_size);
  raw::put_u16be(p + 318, area_2_toc_b_size);
  raw::put_u32be(p + 320, e_toc_address);
  raw::put_u16be(p + 324, e_toc_length);
  put_bytes(s, 326, reserved_326);
  raw::put_u32be(p + 328, e_data_start);
  raw::put_u32be(p + 332, e_data_end);
  raw::put_u32be(p + 336, ekb1_area_address);
  raw::put_u32be(p + 340, ekb2_area_address);
  raw::put_u32be(p + 344, rev_area_start);
  raw::put_u32be(p + 348, rev_area_end);
  put_bytes(s, 352, reserved_352);
  put_bytes(s, 360, tail);
  return s;
}

// ---- Genre4, album set and date rules -------------------------------------

std::array<GenreCode, 4> genre4_codes(std::span<const std::uint8_t, 16> f) {
  std::array<GenreCode, 4> codes{};
  for (std::size_t i = 0; i < 4; ++i)
    codes[i] = GenreCode{f[4 * i], f[4 * i + 1], raw::u16be(f.data() + 4 * i + 2)};
  return codes;
}

std::array<std::uint8_t, 16> genre4_bytes(const std::array<GenreCode, 4>& codes) {
  std::array<std::uint8_t, 16> f{};
  for (std::size_t i = 0; i < 4; ++i) {
    f[4 * i] = codes[i].table;
    f[4 * i + 1] = codes[i].reserved;
    raw::put_u16be(f.data() + 4 * i + 2, codes[i].index);
  }
  return f;
}

std::expected<void, EditError> check_genre4(std::span<const std::uint8_t, 16> field) {
  const auto codes = genre4_codes(field);
  for (const auto& c : codes)
    if (c.reserved != 0) return std::unexpected(edit::InvalidGenre4{kGenre4ReservedByte});
  for (const auto& c : codes)
    if (c.table == 0 && c.index != 0) return std::unexpected(edit::InvalidGenre4{kGenre4TableZeroIndex});
  bool seen_unused = false;
  for (const auto& c : codes) {
    if (c.table == 0)
      seen_unused = true;
    else if (seen_unused)
      return std::unexpected(edit::InvalidGenre4{kGenre4PackedFirst});
  }
  return {};
}

std::expected<void, EditError> check_track_genre(const GenreCode& code) {
  if (code.table == 0 && code.index != 0) return std::unexpected(edit::InvalidGenre4{kGenre4TableZeroIndex});
  return {};
}

std::expected<void, EditError> check_album_set(std::uint16_t size, std::uint16_t sequence) {
  if (sequence < 1 || sequence > size) return std::unexpected(edit::InvalidAlbumSet{size, sequence});
  return {};
}

std::expected<void, EditError> check_disc_date(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
  const auto bad = [&] { return std::unexpected(edit::InvalidDate{year, month, day}); };
  if (month > 12 || day > 31) return bad();
  if (month == 0) return day == 0 ? std::expected<void, EditError>{} : bad();
  if (day == 0) return {};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const std::uint8_t last = month == 2 && leap ? 29 : kDays[month - 1];
  if (day > last) return bad();
  return {};
}

std::expected<void, EditError> encode_catalog_field(std::string_view text, std::span<std::uint8_t, 16> dest,
                                                    std::string_view field_name) {
  if (text.empty()) {
    std::fill(dest.begin(), dest.end(), std::uint8_t{0});
    return {};
  }
  auto enc = encode_text_charset(CharacterSet::named(CharsetKind::Iso646), text, field_name);
  if (!enc) return std::unexpected(enc.error());
  if (enc->size() > dest.size())
    return std::unexpected(edit::FieldTooLong{std::string(field_name), enc->size(), dest.size()});
  std::fill(dest.begin(), dest.end(), std::uint8_t{' '});
  std::copy(enc->begin(), enc->end(), dest.begin());
  return {};
}

std::expected<void, EditError> encode_disc_weblink(std::string_view link, Bytes& disc_weblink_info) {
  constexpr std::string_view kField = "DiscWebLink";
  auto enc = encode_text_charset(CharacterSet::named(CharsetKind::Iso646), link, kField);
  if (!enc) return std::unexpected(enc.error());
  if (enc->size() >= MasterToc::DISC_WEBLINK_BYTES)
    return std::unexpected(edit::FieldTooLong{std::string(kField), enc->size() + 1, MasterToc::DISC_WEBLINK_BYTES});
  Bytes out(MasterToc::DISC_WEBLINK_BYTES, 0);
  std::copy(enc->begin(), enc->end(), out.begin());
  disc_weblink_info = std::move(out);
  return {};
}

std::optional<std::string_view> genre_table_name(std::uint16_t genre_index) {
  static constexpr std::string_view kNames[29] = {
      "Not defined", "Adult Contemporary", "Alternative Rock", "Children's Music", "Classical",
      "Contemporary Christian", "Country", "Dance", "Easy Listening", "Erotic", "Folk", "Gospel", "Hip Hop", "Jazz",
      "Latin", "Musical", "New Age", "Opera", "Operetta", "Pop Music", "RAP", "Reggae", "Rock Music",
      "Rhythm & Blues", "Sound Effects", "Sound Track", "Spoken Word", "World Music", "Blues"};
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
        return image.pread_exact(out, lsn * SACD_SECTOR_BYTES).has_value();
      },
      read_notes);
}

std::vector<CopyMismatch> compare_master_toc_copies(const SectorReadFn& read_sector,
                                                    std::vector<std::uint8_t>& read_notes) {
  std::vector<CopyMismatch> out;
  bool any_unreadable = false;
  // Offsets within a copy: 0 Master_TOC_0, 1..8 Master_Text, 9 Manuf_Info.
  std::array<std::array<std::uint8_t, SACD_SECTOR_BYTES>, 3> buf{};
  for (std::uint32_t k = 0; k < 10; ++k) {
    std::array<bool, 3> ok{};
    for (std::size_t c = 0; c < 3; ++c) {
      const std::uint64_t lsn = MASTER_TOC_COPY_LSNS[c] + k;
      ok[c] = read_sector(lsn, buf[c]);
      if (!ok[c]) any_unreadable = true;
    }
    bool differ = false;
    for (std::size_t a = 0; a < 3 && !differ; ++a)
      for (std::size_t b = a + 1; b < 3 && !differ; ++b)
        if (ok[a] && ok[b] && buf[a] != buf[b]) differ = true;
    if (!differ) continue;
    if (k == 0)
      out.push_back({CopyMismatch::MASTER_TOC, 0});
    else if (k == 9)
      out.push_back({CopyMismatch::MANUF_INFO, 0});
    else
      out.push_back({CopyMismatch::MASTER_TEXT, std::uint8_t(k - 1)});
  }
  if (any_unreadable) read_notes.push_back(READ_NOTE_COPY_UNREADABLE);
  return out;
}

}  // namespace sacd
