#include "sacd/structures/area_toc.h"

#include <algorithm>

#include "codec_util.h"
#include "sacd/text/disc_text.h"
#include "sacd/structures/master_toc.h"

namespace sacd {
namespace {

using namespace structures_detail;
constexpr std::string_view kMagic2ch = "TWOCHTOC";
constexpr std::string_view kMagicMc = "MULCHTOC";
// A pointer below this value cannot name a text: the texts begin at index 64 of area_text.
constexpr std::uint16_t kFirstTextPointer = AreaToc::AREA_TEXT_OFFSET + AreaToc::AREA_TEXT_HEAP;

}  // namespace

std::expected<AreaToc, ImageReadError> AreaToc::parse(ByteView s) {
  if (s.size() != SACD_SECTOR_BYTES) return std::unexpected(malformed("area TOC sector is not 2048 bytes"));
  const bool mc = has_magic(s, kMagicMc);
  if (!mc && !has_magic(s, kMagic2ch)) return std::unexpected(malformed("missing TWOCHTOC/MULCHTOC magic"));
  const std::uint8_t* p = s.data();
  AreaToc t;
  t.multichannel = mc;
  t.spec_version_major = p[8];
  t.spec_version_minor = p[9];
  t.area_toc_length = raw::u16be(p + 10);
  t.reserved_12 = take_array<4>(s, 12);
  t.max_byte_rate = raw::u32be(p + 16);
  t.fs_code = p[20];
  t.area_flags = p[21];
  t.reserved_22 = take_array<10>(s, 22);
  t.n_channels = p[32];
  t.area_config = p[33];
  t.max_available_channels = p[34];
  t.area_mute_flags = p[35];
  t.reserved_36 = take_array<12>(s, 36);
  t.area_copy_management = p[48];
  t.reserved_49 = take_array<15>(s, 49);
  t.total_area_play_time = take_array<3>(s, 64);
  t.reserved_67 = p[67];
  t.track_offset = p[68];
  t.track_count = p[69];
  t.first_bonus_track_number = p[70];
  t.reserved_71 = p[71];
  t.track_area_start_address = raw::u32be(p + 72);
  t.track_area_end_address = raw::u32be(p + 76);
  t.text_channels = take_bytes(s, 80, TEXT_CHANNELS_BYTES);
  t.reserved_120 = take_array<8>(s, 120);
  t.track_text_ptr = raw::u16be(p + 128);
  t.index_list_ptr = raw::u16be(p + 130);
  t.access_list_ptr = raw::u16be(p + 132);
  t.track_weblink_list_ptr = raw::u16be(p + 134);
  t.track_list_3_ptr = raw::u16be(p + 136);
  t.set_of_playlists_ptr = raw::u16be(p + 138);
  t.reserved_140 = take_array<4>(s, 140);
  t.area_text = take_bytes(s, AREA_TEXT_OFFSET, AREA_TEXT_BYTES);
  return t;
}

std::expected<Bytes, ImageReadError> AreaToc::emit() const {
  if (text_channels.size() != TEXT_CHANNELS_BYTES)
    return std::unexpected(malformed("AreaToc.text_channels is {} bytes, must be 40", text_channels.size()));
  if (area_text.size() != AREA_TEXT_BYTES)
    return std::unexpected(malformed("AreaToc.area_text is {} bytes, must be {}", area_text.size(), AREA_TEXT_BYTES));
  Bytes s(SACD_SECTOR_BYTES, 0);
  std::uint8_t* p = s.data();
  put_magic(s, 0, multichannel ? kMagicMc : kMagic2ch);
  p[8] = spec_version_major;
  p[9] = spec_version_minor;
  raw::put_u16be(p + 10, area_toc_length);
  put_bytes(s, 12, reserved_12);
  raw::put_u32be(p + 16, max_byte_rate);
  p[20] = fs_code;
  p[21] = area_flags;
  put_bytes(s, 22, reserved_22);
  p[32] = n_channels;
  p[33] = area_config;
  p[34] = max_available_channels;
  p[35] = area_mute_flags;
  put_bytes(s, 36, reserved_36);
  p[48] = area_copy_management;
  put_bytes(s, 49, reserved_49);
  put_bytes(s, 64, total_area_play_time);
  p[67] = reserved_67;
  p[68] = track_offset;
  p[69] = track_count;
  p[70] = first_bonus_track_number;
  p[71] = reserved_71;
  raw::put_u32be(p + 72, track_area_start_address);
  raw::put_u32be(p + 76, track_area_end_address);
  put_bytes(s, 80, text_channels);
  put_bytes(s, 120, reserved_120);
  raw::put_u16be(p + 128, track_text_ptr);
  raw::put_u16be(p + 130, index_list_ptr);
  raw::put_u16be(p + 132, access_list_ptr);
  raw::put_u16be(p + 134, track_weblink_list_ptr);
  raw::put_u16be(p + 136, track_list_3_ptr);
  raw::put_u16be(p + 138, set_of_playlists_ptr);
  put_bytes(s, 140, reserved_140);
  put_bytes(s, AREA_TEXT_OFFSET, area_text);
  return s;
}

std::vector<std::pair<std::string_view, Bytes>> area_text_fields(const AreaToc& toc, std::uint8_t channel) {
  std::vector<std::pair<std::string_view, Bytes>> out;
  if (toc.text_channels.empty() || channel >= std::min<std::uint8_t>(8, toc.text_channels[0])) return out;
  const Bytes& at = toc.area_text;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t slot = 8 * std::size_t(channel) + 2 * k;
    if (!in_bounds(at, slot, 2)) continue;
    const std::uint16_t ptr = raw::u16be(at.data() + slot);
    if (ptr < kFirstTextPointer) continue;
    const std::size_t i = ptr - AreaToc::AREA_TEXT_OFFSET;
    if (i > at.size()) continue;
    const auto end = std::find(at.begin() + std::ptrdiff_t(i), at.end(), std::uint8_t{0});
    out.emplace_back(AREA_TEXT_FIELD_NAMES[k], Bytes(at.begin() + std::ptrdiff_t(i), end));
  }
  return out;
}

}  // namespace sacd

namespace sacd {

std::expected<void, EditError> layout_area_text(AreaToc& toc, std::span<const AreaTextFields> channels) {
  if (channels.size() > 8) return std::unexpected(edit::FieldTooLong{"Area_Text channels", channels.size(), 8});
  if (toc.area_text.size() < AreaToc::AREA_TEXT_HEAP)
    return std::unexpected(edit::FieldTooLong{"Area_Text pointer table", toc.area_text.size(), AreaToc::AREA_TEXT_HEAP});
  const std::uint8_t n_declared = toc.n_text_channels();
  Bytes at(toc.area_text.size(), 0);
  std::size_t next = AreaToc::AREA_TEXT_HEAP;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    // A channel the area does not declare has no character set of its own.
    CharacterSet cs = CharacterSet::named(CharsetKind::Iso646);
    const std::size_t code_at = 10 + 4 * c;
    if (c < n_declared && code_at < toc.text_channels.size())
      cs = CharacterSet::from_code(toc.text_channels[code_at]);
    const std::string* texts[4] = {&channels[c].description, &channels[c].copyright,
                                   &channels[c].description_phonetic, &channels[c].copyright_phonetic};
    for (std::size_t k = 0; k < 4; ++k) {
      if (texts[k]->empty()) continue;
      auto enc = encode_text_charset(cs, *texts[k], AREA_TEXT_FIELD_NAMES[k]);
      if (!enc) return std::unexpected(enc.error());
      const std::size_t len = enc->size() + cs.terminator_len();
      if (len > at.size() - next)
        return std::unexpected(edit::FieldTooLong{std::string(AREA_TEXT_FIELD_NAMES[k]), len, at.size()});
      std::copy(enc->begin(), enc->end(), at.begin() + std::ptrdiff_t(next));
      raw::put_u16be(at.data() + 8 * c + 2 * k, std::uint16_t(next + AreaToc::AREA_TEXT_OFFSET));
      next += len;
    }
  }
  toc.area_text = std::move(at);
  return {};
}

}  // namespace sacd
