/*
 * Parses, emits and edits a master text sector: an 8-byte signature, 8 reserved bytes, sixteen
 * big-endian positions at 16 to 47, and 2000 bytes of data from 48. Positions count from the start
 * of the sector, so 48 is subtracted to index the data. For a channel past the declared count,
 * parse also keeps a copy of the whole sector, which emit compares with the members before
 * returning it. set_field repacks the texts of all slots and drops that copy.
 */
#include "sacd/structures/master_text.h"

#include <algorithm>
#include <vector>

#include "codec_util.h"
#include "sacd/text/disc_text.h"
#include "sacd/structures/master_toc.h"

namespace sacd {
namespace {

using namespace structures_detail;
constexpr std::string_view kMasterTextMagic = "SACDText";

// The sector from the members alone; `context` is the text that follows the
// length message (emit names where the data goes, the inner step does not).
std::expected<Bytes, ImageReadError> build_sector(const MasterText& mt, std::string_view context) {
  // put_bytes does not check bounds, so a longer data vector would write past the end of the
  // sector.
  if (mt.data.size() != MasterText::DATA_BYTES)
    return std::unexpected(malformed("MasterText: data.len() = {} but expected {} (= SECTOR - 48){}", mt.data.size(),
                                     MasterText::DATA_BYTES, context));
  Bytes s(SACD_SECTOR_BYTES, 0);
  put_magic(s, 0, kMasterTextMagic);
  put_bytes(s, 8, mt.reserved);
  for (std::size_t k = 0; k < 16; ++k) raw::put_u16be(s.data() + 16 + 2 * k, mt.positions[k]);
  put_bytes(s, 48, mt.data);
  return s;
}

}  // namespace

std::string_view master_field_name(MasterField f) {
  static constexpr std::string_view kNames[16] = {
      "AlbumTitle",         "AlbumArtist",           "AlbumPublisher",        "AlbumCopyright",
      "AlbumTitlePhonetic", "AlbumArtistPhonetic",   "AlbumPublisherPhonetic", "AlbumCopyrightPhonetic",
      "DiscTitle",          "DiscArtist",            "DiscPublisher",         "DiscCopyright",
      "DiscTitlePhonetic",  "DiscArtistPhonetic",    "DiscPublisherPhonetic", "DiscCopyrightPhonetic"};
  const auto i = std::size_t(f);
  // Names are looked up by enumerator value, so their order has to follow MasterField; a value
  // above 15 gives an empty view.
  return i < 16 ? kNames[i] : std::string_view{};
}

std::expected<MasterText, ImageReadError> MasterText::parse(ByteView s, std::uint8_t n_text_channels,
                                                            std::uint8_t channel_index) {
  VN_TRY(check_sector(s, "master text", kMasterTextMagic));
  MasterText mt;
  mt.reserved = take_array<8>(s, 8);
  for (std::size_t k = 0; k < 16; ++k) mt.positions[k] = raw::u16be(s.data() + 16 + 2 * k);
  mt.data = take_bytes(s, 48, DATA_BYTES);
  if (channel_index >= n_text_channels) mt.verbatim_magic_only = Bytes(s.begin(), s.end());
  return mt;
}

std::expected<Bytes, ImageReadError> MasterText::emit() const {
  if (data.size() != DATA_BYTES)
    return std::unexpected(malformed(
        "MasterText: data.len() = {} but expected {} (= SECTOR - 48); emit splices data into bytes [48, SECTOR) "
        "of the sector",
        data.size(), DATA_BYTES));
  if (!verbatim_magic_only) return build_sector(*this, "");
  if (verbatim_magic_only->size() != SACD_SECTOR_BYTES)
    return std::unexpected(malformed("MasterText: verbatim_magic_only.len() = {} but expected {} (= SECTOR)",
                                     verbatim_magic_only->size(), SACD_SECTOR_BYTES));
  // The members together cover the whole sector, so a rebuild matches the copy byte for byte
  // unless one of them has changed since parse.
  VN_TRY_ASSIGN(const Bytes built, build_sector(*this, ""));
  if (built != *verbatim_magic_only)
    return std::unexpected(malformed(
        "MasterText: verbatim_magic_only is stale - some in-crate path mutated positions / data / reserved without "
        "clearing the cache. Only set_field is allowed to invalidate the cache."));
  return *verbatim_magic_only;
}

}  // namespace sacd

namespace sacd {
namespace {

// The text of a slot whose position lies in the text area: from the position to
// the first all-zero unit of width w, counted in units from its start, or to the
// last whole unit of `data`.
ByteView slot_text(const Bytes& data, std::size_t pos, std::size_t w) {
  const std::size_t start = pos - 48;
  std::size_t z = start;
  // With w = 2 the scan steps by whole units, so in 41 00 00 42 the two middle bytes belong to
  // different units and do not end the text.
  for (; z + w <= data.size(); z += w) {
    if (data[z] == 0 && (w == 1 || data[z + 1] == 0)) break;
  }
  return ByteView(data).subspan(start, z - start);
}

// Positions outside this range, 0 among them, count as a slot without text. The lower bound also
// keeps the subtraction in slot_text from wrapping.
bool in_text_area(std::uint16_t pos) { return pos >= MasterText::HEAP_START && pos < SACD_SECTOR_BYTES; }

}  // namespace

// Changes one slot by collecting all sixteen texts, replacing one and packing them again in slot
// order. Checks and encoding come before the first write to mt, so an error leaves it as it was.
// An empty text clears the slot.
std::expected<void, EditError> set_field(MasterText& mt, MasterField slot, CharacterSet charset,
                                         std::string_view text) {
  const std::size_t k = std::size_t(slot);
  if (k >= MASTER_FIELD_COUNT || mt.data.size() != MasterText::DATA_BYTES)
    return std::unexpected(edit::Sacd{"MasterText: set_field needs a slot 0..15 and 2000 bytes of data"});

  // Two slots sharing one text cannot be edited without changing the other.
  std::vector<std::uint16_t> in_area, aliased;
  for (std::uint16_t p : mt.positions)
    if (in_text_area(p)) in_area.push_back(p);
  std::sort(in_area.begin(), in_area.end());
  // After sorting, equal positions are neighbours; the test against the last entry lists a
  // position shared by three slots once.
  for (std::size_t i = 1; i < in_area.size(); ++i)
    if (in_area[i] == in_area[i - 1] && (aliased.empty() || aliased.back() != in_area[i])) aliased.push_back(in_area[i]);
  if (!aliased.empty()) return std::unexpected(edit::AliasedPositionsRequireRepairFirst{std::move(aliased)});

  // One terminator width serves all slots, so charset has to suit the texts already stored as well
  // as the new one.
  const std::size_t w = charset.terminator_len();
  std::array<Bytes, MASTER_FIELD_COUNT> texts;
  for (std::size_t i = 0; i < MASTER_FIELD_COUNT; ++i) {
    if (!in_text_area(mt.positions[i])) continue;
    ByteView t = slot_text(mt.data, mt.positions[i], w);
    texts[i].assign(t.begin(), t.end());
  }
  VN_TRY_ASSIGN(texts[k], encode_text_charset(charset, text, master_field_name(slot)));

  std::size_t used = 0;
  // Each text that is not empty costs its bytes plus a terminator: 3 bytes with w = 1 take 4.
  for (const auto& t : texts)
    if (!t.empty()) used += t.size() + w;
  if (used > MasterText::HEAP_BYTES)
    return std::unexpected(edit::FieldTooLong{"MasterText.heap", used, MasterText::HEAP_BYTES});

  std::array<std::uint16_t, 16> positions{};
  // The zero fill supplies the terminators, as the loop below copies text alone and skips w bytes
  // after it. Slots without text keep position 0.
  Bytes area(MasterText::HEAP_BYTES, 0);
  std::size_t at = 0;
  for (std::size_t i = 0; i < MASTER_FIELD_COUNT; ++i) {
    if (texts[i].empty()) continue;
    positions[i] = std::uint16_t(MasterText::HEAP_START + at);
    std::copy(texts[i].begin(), texts[i].end(), area.begin() + std::ptrdiff_t(at));
    at += texts[i].size() + w;
  }
  mt.positions = positions;
  // Index 16 of data is sector byte 64, where the texts start; the 16 bytes before it keep their
  // content.
  std::copy(area.begin(), area.end(), mt.data.begin() + 16);
  // A copy left in place would no longer match the members, and emit would refuse the sector.
  mt.verbatim_magic_only.reset();
  return {};
}

}  // namespace sacd
