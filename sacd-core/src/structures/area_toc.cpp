/*
 * Reads, writes and edits the one-sector area table of contents through a layout table that ties
 * each byte range to a member. parse and emit walk the same table, so reserved bytes survive a
 * round trip, while the signature is handled apart and lives on as the multichannel flag. The text
 * block inside the sector holds eight channels of four big-endian pointers, followed by the texts.
 * area_text_fields follows those pointers to raw bytes, and layout_area_text rebuilds the whole
 * block from strings, with pointers counted from the start of the sector, not of the block.
 */
#include "sacd/structures/area_toc.h"

#include <algorithm>

#include "common/error.h"
#include "codec_util.h"
#include "field_codec.h"
#include "sacd/text/disc_text.h"
#include "sacd/structures/master_toc.h"

namespace sacd {
namespace {

using namespace structures_detail;
constexpr std::string_view kMagic2ch = AreaToc::SIGNATURE_2CH;
constexpr std::string_view kMagicMc = AreaToc::SIGNATURE_MC;
// A pointer below this value cannot name a text: the texts begin at index 64 of area_text.
constexpr std::uint16_t kFirstTextPointer = AreaToc::AREA_TEXT_OFFSET + AreaToc::AREA_TEXT_HEAP;

// The Area_TOC_0 sector, byte by byte.
constexpr auto kAreaTocLayout = std::tuple{
    SignatureField{"Area_TOC_Signature", "multichannel"},
    SACD_PART(AreaToc, spec_version_major, 8, "Spec_Version", "major"),
    SACD_PART(AreaToc, spec_version_minor, 9, "Spec_Version", "minor"),
    SACD_FIELD(AreaToc, area_toc_length, 10, "Area_TOC_Length"),
    SACD_FIELD(AreaToc, reserved_12, 12, "Reserved"),
    SACD_FIELD(AreaToc, max_byte_rate, 16, "Max_Byte_Rate"),
    SACD_FIELD(AreaToc, fs_code, 20, "FS_Code"),
    SACD_FIELD(AreaToc, area_flags, 21, "Area_Flags"),
    SACD_FIELD(AreaToc, reserved_22, 22, "Reserved"),
    SACD_FIELD(AreaToc, n_channels, 32, "N_Channels"),
    SACD_FIELD(AreaToc, area_config, 33, "Area_Config"),
    SACD_FIELD(AreaToc, max_available_channels, 34, "Max_Available_Channels"),
    SACD_FIELD(AreaToc, area_mute_flags, 35, "Area_Mute_Flags"),
    SACD_FIELD(AreaToc, reserved_36, 36, "Reserved"),
    SACD_FIELD(AreaToc, area_copy_management, 48, "Area_Copy_Management"),
    SACD_FIELD(AreaToc, reserved_49, 49, "Reserved"),
    SACD_FIELD(AreaToc, total_area_play_time, 64, "Total_Area_Play_Time"),
    SACD_FIELD(AreaToc, reserved_67, 67, "Reserved"),
    SACD_FIELD(AreaToc, track_offset, 68, "Track_Offset"),
    SACD_FIELD(AreaToc, track_count, 69, "N_Tracks"),
    SACD_FIELD(AreaToc, first_bonus_track_number, 70, "First_Bonus_Track_Number"),
    SACD_FIELD(AreaToc, reserved_71, 71, "Reserved"),
    SACD_FIELD(AreaToc, track_area_start_address, 72, "Track_Area_Start_Address"),
    SACD_FIELD(AreaToc, track_area_end_address, 76, "Track_Area_End_Address"),
    SACD_FIELD(AreaToc, text_channels, 80, "Text_Channels"),
    SACD_FIELD(AreaToc, reserved_120, 120, "Reserved"),
    SACD_FIELD(AreaToc, track_text_ptr, 128, "Track_Text_Ptr"),
    SACD_FIELD(AreaToc, index_list_ptr, 130, "Index_List_Ptr"),
    SACD_FIELD(AreaToc, access_list_ptr, 132, "Access_List_Ptr"),
    SACD_FIELD(AreaToc, track_weblink_list_ptr, 134, "Track_WebLink_List_Ptr"),
    SACD_FIELD(AreaToc, track_list_3_ptr, 136, "Track_List_3_Ptr"),
    SACD_FIELD(AreaToc, set_of_playlists_ptr, 138, "Set_Of_PlayLists_Ptr"),
    SACD_FIELD(AreaToc, reserved_140, 140, "Reserved"),
    SACD_FIELD(AreaToc, area_text, AreaToc::AREA_TEXT_OFFSET, "Area_Text"),
};
constexpr auto kAreaTocFields = descriptors(kAreaTocLayout);
// emit_sector starts from a zeroed sector, so a gap between rows would silently lose those bytes,
// and an overlap would let a later row overwrite an earlier one.
static_assert(covers(kAreaTocFields, SACD_SECTOR_BYTES), "the Area TOC table must cover the sector exactly");

}  // namespace

std::span<const FieldDescriptor> AreaToc::fields() { return kAreaTocFields; }

std::expected<AreaToc, ImageReadError> AreaToc::parse(ByteView s) {
  // The length has to be settled first, because read_sector loads from fixed offsets without
  // bounds checks.
  VN_TRY(check_sector_size(s, "area TOC"));
  const bool mc = has_magic(s, kMagicMc);
  if (!mc && !has_magic(s, kMagic2ch)) return std::unexpected(malformed("missing TWOCHTOC/MULCHTOC magic"));
  // The signature row reads nothing into the structure, so the flag is set by hand on the next
  // line; emit needs it to choose the signature.
  AreaToc t = read_sector<AreaToc>(kAreaTocLayout, s);
  t.multichannel = mc;
  return t;
}

SectorBytes AreaToc::emit() const { return emit_sector(kAreaTocLayout, *this, multichannel ? kMagicMc : kMagic2ch); }

// Returns the texts undecoded, paired with their field names. A channel past the declared count,
// or past the eighth, yields an empty list.
std::vector<std::pair<std::string_view, Bytes>> area_text_fields(const AreaToc& toc, std::uint8_t channel) {
  std::vector<std::pair<std::string_view, Bytes>> out;
  if (channel >= std::min<std::uint8_t>(8, toc.n_text_channels())) return out;
  const auto& at = toc.area_text;
  for (std::size_t k = 0; k < 4; ++k) {
    // Eight bytes of pointers per channel, two per text: channel 1, text 2 is at 8 + 4 = 12.
    const std::size_t slot = 8 * std::size_t(channel) + 2 * k;
    if (!in_bounds(at, slot, 2)) continue;
    const std::uint16_t ptr = raw::u16be(at.data() + slot);
    // This also skips a pointer of 0, which layout_area_text leaves for an empty text.
    if (ptr < kFirstTextPointer) continue;
    const std::size_t i = ptr - AreaToc::AREA_TEXT_OFFSET;
    // An index equal to the size passes and gives an empty text, since the search then starts at
    // the end.
    if (i > at.size()) continue;
    const auto end = std::find(at.begin() + std::ptrdiff_t(i), at.end(), std::uint8_t{0});
    out.emplace_back(AREA_TEXT_FIELD_NAMES[k], Bytes(at.begin() + std::ptrdiff_t(i), end));
  }
  return out;
}

}  // namespace sacd

namespace sacd {

// Replaces the whole text block, so channels left out of the span lose their texts. The block is
// built in a local array and an error returns before toc is touched.
std::expected<void, EditError> layout_area_text(AreaToc& toc, std::span<const AreaTextFields> channels) {
  if (channels.size() > 8) return std::unexpected(edit::FieldTooLong{"Area_Text channels", channels.size(), 8});
  const std::uint8_t n_declared = toc.n_text_channels();
  std::array<std::uint8_t, AreaToc::AREA_TEXT_BYTES> at{};
  std::size_t next = AreaToc::AREA_TEXT_HEAP;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    // A channel the area does not declare has no character set of its own.
    CharacterSet cs = CharacterSet::named(CharsetKind::Iso646);
    if (c < n_declared) cs = CharacterSet::from_code(toc.text_channels[text_channel_charset_offset(c)]);
    const std::string* texts[4] = {&channels[c].description, &channels[c].copyright,
                                   &channels[c].description_phonetic, &channels[c].copyright_phonetic};
    for (std::size_t k = 0; k < 4; ++k) {
      if (texts[k]->empty()) continue;
      VN_TRY_ASSIGN(const auto enc, encode_text_charset(cs, *texts[k], AREA_TEXT_FIELD_NAMES[k]));
      const std::size_t len = enc.size() + cs.terminator_len();
      // next never exceeds the array size, so the subtraction cannot wrap.
      if (len > at.size() - next)
        return std::unexpected(edit::FieldTooLong{std::string(AREA_TEXT_FIELD_NAMES[k]), len, at.size()});
      std::copy(enc.begin(), enc.end(), at.begin() + std::ptrdiff_t(next));
      raw::put_u16be(at.data() + 8 * c + 2 * k, std::uint16_t(next + AreaToc::AREA_TEXT_OFFSET));
      // The array began as zeros, so stepping over the terminator is enough to write it: 5 encoded
      // bytes and a 1-byte terminator move next from 64 to 70.
      next += len;
    }
  }
  toc.area_text = at;
  return {};
}

}  // namespace sacd
