/*
 * Handles the per-track text block: a table of 16-bit positions, one per channel and track,
 * followed by a heap of text entries. Parse decodes the entries into a grid and also keeps the raw
 * heap bytes, so an unedited block can be emitted with its heap as it was read. Emit writes that
 * stored heap and the positions, not the decoded items. An edit must therefore go through
 * set_track_field, or be followed by pack_track_text_entries, which rebuilds heap, positions and
 * padding from the grid inside the same block length.
 */
#include "sacd/structures/track_text.h"

#include <algorithm>

#include "codec_util.h"
#include "sacd/text/disc_text.h"
#include "sacd/structures/master_toc.h"

namespace sacd {
namespace {

using namespace structures_detail;
constexpr std::string_view kTrackTextMagic = "SACDTTxt";
constexpr std::size_t kTableStart = 8;

// Next multiple of four: 5 gives 8, and 8 stays 8.
constexpr std::size_t round_up4(std::size_t v) { return (v + 3) & ~std::size_t(3); }

// Returns true when the sum does not fit; the out value is then the wrapped sum and must not be
// used.
bool add_overflows(std::size_t a, std::size_t b, std::size_t& out) { return __builtin_add_overflow(a, b, &out); }

}  // namespace

// The first eight fields map to types 1 to 8 and the next eight, the phonetic forms, to 0x81 to
// 0x88. Field 0 gives 1 and field 8 gives 0x81, so a phonetic type is the plain one with the top
// bit set.
std::uint8_t track_field_text_type(TrackField f) {
  const auto i = std::uint8_t(f);
  return i < 8 ? std::uint8_t(i + 1) : std::uint8_t(0x81 + (i - 8));
}

// The names stand in the order of the enum values, so both must change together. A value beyond
// the table gives an empty view.
std::string_view track_field_name(TrackField f) {
  static constexpr std::string_view kNames[16] = {
      "TrackText.Title",           "TrackText.Performer",          "TrackText.Songwriter",
      "TrackText.Composer",        "TrackText.Arranger",           "TrackText.Message",
      "TrackText.ExtraMessage",    "TrackText.Copyright",          "TrackText.TitlePhonetic",
      "TrackText.PerformerPhonetic", "TrackText.SongwriterPhonetic", "TrackText.ComposerPhonetic",
      "TrackText.ArrangerPhonetic", "TrackText.MessagePhonetic",   "TrackText.ExtraMessagePhonetic",
      "TrackText.CopyrightPhonetic"};
  const auto i = std::size_t(f);
  return i < 16 ? kNames[i] : std::string_view{};
}

// Walks the position table channel by channel and decodes each entry it points to. One bad entry
// fails the whole block. The channel and track counts come from the caller, as the block does not
// hold them.
std::expected<TrackText, ImageReadError> TrackText::parse(ByteView b, std::uint8_t n_text_channels,
                                                          std::uint8_t n_tracks,
                                                          std::span<const CharacterSet> charsets) {
  const std::size_t len = b.size();
  if (len < SACD_SECTOR_BYTES || len > MAX_BLOCK_BYTES || len % SACD_SECTOR_BYTES != 0)
    return std::unexpected(malformed("SACDTTxt block is {} bytes - must be 1..=32 whole sectors", len));
  if (!has_magic(b, kTrackTextMagic)) return std::unexpected(malformed("missing SACDTTxt magic"));
  if (charsets.size() != n_text_channels)
    return std::unexpected(malformed(
        "SACDTTxt charsets.len() = {} but n_text_channels = {} (every locale needs its declared Character_Set_Code)",
        charsets.size(), n_text_channels));

  const std::size_t n = n_text_channels, m = n_tracks;
  // The table has one two-byte slot per channel and track: 2 channels with 10 tracks end at 8 + 40
  // = 48. No entry may start before that.
  const std::size_t table_end = kTableStart + 2 * n * m;
  TrackText tt;
  tt.charsets.assign(charsets.begin(), charsets.end());
  tt.block_len = len;
  tt.n_text_channels = n_text_channels;
  tt.n_tracks = n_tracks;
  tt.entries.assign(n, std::vector<std::optional<TrackTextEntry>>(m));

  std::optional<std::size_t> first, heap_end;
  for (std::size_t c = 0; c < n; ++c) {
    // Width of the terminator in this channel's character set. It is also the step of the text
    // scan, so the declared character set decides where each text ends.
    const std::size_t w = charsets[c].terminator_len();
    for (std::size_t t = 0; t < m; ++t) {
      const std::size_t slot = kTableStart + 2 * (c * m + t);
      // A slot beyond the end of the block counts as 0, the mark for a track without text, so a
      // large grid on a small block does not read past it.
      const std::size_t p = in_bounds(b, slot, 2) ? raw::u16be(b.data() + slot) : 0;
      if (p == 0) continue;
      if (p < table_end)
        return std::unexpected(malformed(
            "SACDTTxt entry for locale {} track {} points inside the position-table region (pos = {}, table ends at {})",
            c, t, p, table_end));
      const auto bad = [&] { return std::unexpected(malformed("bad SACDTTxt entry for locale {} track {}", c, t)); };
      // Together with the whole-sector length this guarantees that the four header bytes lie
      // inside the block: an aligned position below len is at most len - 4.
      if (p % 4 != 0 || p >= len) return bad();
      TrackTextEntry e;
      e.position = p;
      const std::size_t n_items = b[p];
      e.reserved = take_array<3>(b, p + 1);
      std::size_t q = p + 4;
      std::size_t items_len = 0;
      // An item is a type byte, a padding byte, the text and its terminator, padded to four bytes.
      // A count of zero is valid and leaves an entry without items.
      for (std::size_t i = 0; i < n_items; ++i) {
        const std::size_t text_start = q + 2;
        std::optional<std::size_t> term;
        // Steps by whole characters, so in a two-byte set the low zero of one character and the
        // high zero of the next are not taken for a terminator. Testing z <= len first keeps len -
        // z from wrapping when the item starts at the very end.
        for (std::size_t z = text_start; z <= len && w <= len - z; z += w) {
          if (b[z] == 0 && (w == 1 || b[z + 1] == 0)) {
            term = z;
            break;
          }
        }
        if (!term) return bad();
        // Covers both leading bytes, text, terminator and padding. For q = 100 with five one-byte
        // characters the terminator is at 107, giving 8; with six it is at 108, giving 9, rounded
        // up to 12.
        const std::size_t item_len = round_up4(*term + w - q);
        e.items.push_back(TrackTextItem{b[q], b[q + 1], take_bytes(b, text_start, *term - text_start)});
        if (add_overflows(items_len, item_len, items_len))
          return std::unexpected(
              malformed("SACDTTxt entry for locale {} track {} has overflowing encoded length", c, t));
        q += item_len;
      }
      std::size_t end;
      if (add_overflows(p + 4, items_len, end))
        return std::unexpected(malformed("SACDTTxt entry for locale {} track {} has overflowing encoded length", c, t));
      if (end > len)
        return std::unexpected(malformed(
            "SACDTTxt entry for locale {} track {} encoded_len rounds past block end (pos {} + encoded_len {} > {})", c,
            t, p, end - p, len));
      // Slots may point to entries in any order, so the heap limits are the lowest start and the
      // highest end over the whole grid.
      first = std::min(first.value_or(p), p);
      heap_end = std::max(heap_end.value_or(end), end);
      tt.entries[c][t] = std::move(e);
    }
  }
  // With no entry there is no position to show where the heap begins, so a fixed start is used. An
  // empty block of a single 2048-byte sector is refused, as it ends before 0x1000.
  if (!first) {
    if (len < EMPTY_HEAP_START)
      return std::unexpected(
          malformed("SACDTTxt block is {} bytes - too small for the empty-block heap start 0x1000", len));
    first = heap_end = EMPTY_HEAP_START;
  }
  // Looks backwards for the last non-zero byte after the heap. Bytes up to it are kept literally,
  // and the zeros behind it are kept only as a count. If all are zero, the preserved part is
  // empty.
  std::size_t last_nonzero_end = *heap_end;
  for (std::size_t i = len; i > *heap_end; --i) {
    if (b[i - 1] != 0) {
      last_nonzero_end = i;
      break;
    }
  }
  tt.first_entry_offset = *first;
  // Taken as one raw range, so any bytes lying between entries are kept along with them.
  tt.heap = take_bytes(b, *first, *heap_end - *first);
  tt.preserved_trailing = take_bytes(b, *heap_end, last_nonzero_end - *heap_end);
  tt.padding_count = len - last_nonzero_end;
  return tt;
}

// Checks every size relation before it allocates or writes, because a TrackText can be changed
// freely between parse and emit.
std::expected<Bytes, ImageReadError> TrackText::emit() const {
  if (entries.size() != n_text_channels)
    return std::unexpected(malformed(
        "TrackText: entries.len() = {} but n_text_channels = {} (the wire-format count and the heap shape must match)",
        entries.size(), n_text_channels));
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].size() != n_tracks)
      return std::unexpected(malformed(
          "TrackText: entries[{}].len() = {} but n_tracks = {} (per-locale track count must match the canonical "
          "wire-format value)",
          i, entries[i].size(), n_tracks));
  if (charsets.size() != entries.size())
    return std::unexpected(malformed(
        "TrackText: charsets.len() = {} but n_text_channels = {} (the per-locale charset table and the wire-format "
        "count must match)",
        charsets.size(), n_text_channels));
  // Also keeps the subtraction in the slot count below from wrapping around.
  if (first_entry_offset < kTableStart)
    return std::unexpected(malformed(
        "TrackText: first_entry_offset = {} is less than the 8-byte magic - position-table region cannot start before "
        "byte 8",
        first_entry_offset));
  const std::size_t n = n_text_channels, m = n_tracks;
  const std::size_t slots_available = (first_entry_offset - kTableStart) / 2;
  // The table must end at or before the first entry. With first_entry_offset 48 there is room for
  // 20 slots, so 2 channels with 10 tracks fit and 3 with 10 do not.
  if (n * m > slots_available)
    return std::unexpected(malformed(
        "TrackText: {} position-table slots (n_text_channels {} * n_tracks {}) do not fit in the position-table region "
        "(max {} slots before first_entry_offset {})",
        n * m, n, m, slots_available, first_entry_offset));
  std::size_t heap_end, preserved_end, total;
  if (add_overflows(first_entry_offset, heap.size(), heap_end))
    return std::unexpected(malformed("TrackText: first_entry_offset ({}) + heap.len() ({}) overflows usize",
                                     first_entry_offset, heap.size()));
  if (add_overflows(heap_end, preserved_trailing.size(), preserved_end))
    return std::unexpected(malformed("TrackText: heap_end ({}) + preserved_trailing.len() ({}) overflows usize",
                                     heap_end, preserved_trailing.size()));
  if (add_overflows(preserved_end, padding_count, total))
    return std::unexpected(malformed("TrackText: preserved_end ({}) + padding_count ({}) overflows usize",
                                     preserved_end, padding_count));
  // The four parts must add up to the block exactly. This is also what keeps the two put_bytes
  // calls at the end inside the buffer.
  if (total != block_len)
    return std::unexpected(malformed(
        "TrackText: first_entry_offset ({}) + heap.len() ({}) + preserved_trailing.len() ({}) + padding_count ({}) = "
        "{} - must equal block_len ({})",
        first_entry_offset, heap.size(), preserved_trailing.size(), padding_count, total, block_len));
  Bytes out(block_len, 0);
  put_magic(out, 0, kTrackTextMagic);
  for (std::size_t c = 0; c < n; ++c) {
    for (std::size_t t = 0; t < m; ++t) {
      const auto& e = entries[c][t];
      // The buffer starts out zeroed, so skipping a missing entry leaves its slot at 0, which
      // parse reads as no text.
      if (!e) continue;
      // Positions are held as size_t, so this stops one from being silently cut to 16 bits.
      if (e->position > 0xFFFF)
        return std::unexpected(malformed(
            "TrackText: entries[{}][{}] position {} exceeds u16::MAX - SACDTTxt position-table slots are big-endian u16",
            c, t, e->position));
      raw::put_u16be(out.data() + kTableStart + 2 * (c * m + t), std::uint16_t(e->position));
    }
  }
  put_bytes(out, first_entry_offset, heap);
  put_bytes(out, heap_end, preserved_trailing);
  return out;
}

}  // namespace sacd

namespace sacd {
namespace {

// Must agree with the item length computed in parse. It measures from the item start, so the two
// leading bytes are counted before rounding: five characters with a one-byte terminator take 8
// bytes.
std::size_t item_len(const TrackTextItem& it, std::size_t w) { return round_up4(2 + it.text.size() + w); }

// The grid and the per-channel character sets must line up before any repack.
EditError charsets_mismatch(const TrackText& tt) {
  return edit::Sacd{fmt::format(
      "TrackText repack invariant: charsets.len() = {} but entries.len() = {} (per-locale charset table must match "
      "the entries grid)",
      tt.charsets.size(), tt.entries.size())};
}

}  // namespace

// Replaces or adds one text of one track, then repacks the whole block. Channel and track are
// zero-based. An empty text still stores an item; it does not remove the field.
std::expected<void, EditError> set_track_field(TrackText& tt, std::uint8_t channel, std::uint8_t track,
                                               TrackField field, CharacterSet charset, std::string_view text) {
  if (tt.charsets.size() != tt.entries.size()) return std::unexpected(charsets_mismatch(tt));
  // Indexes beyond the grid would write outside it; callers check them first,
  // this keeps a bad index from ever reaching the grid.
  if (channel >= tt.entries.size())
    return std::unexpected(edit::LocaleOutOfRange{channel, std::uint8_t(std::min<std::size_t>(tt.entries.size(), 255))});
  // The error carries a one-based track number. Index 255 stays 255, since adding one would wrap
  // it to 0 in a byte.
  if (track >= tt.entries[channel].size())
    return std::unexpected(edit::TrackOutOfRange{std::uint8_t(track == 255 ? 255 : track + 1),
                                                 std::uint8_t(std::min<std::size_t>(tt.entries[channel].size(), 255))});
  const std::uint8_t type = track_field_text_type(field);
  const auto& current = tt.entries[channel][track];
  if (current) {
    // The cap applies only when the item count would grow. Replacing a type that is already
    // present is allowed even in a full entry.
    const bool has_type = std::any_of(current->items.begin(), current->items.end(),
                                      [&](const TrackTextItem& it) { return it.text_type == type; });
    if (!has_type && current->items.size() >= TrackText::MAX_ITEMS)
      return std::unexpected(
          edit::TrackTextItemsCapExceeded{std::uint8_t(track == 255 ? 255 : track + 1), current->items.size()});
  }
  tt.charsets[channel] = charset;
  VN_TRY_ASSIGN(auto enc, encode_text_charset(charset, text, track_field_name(field)));

  // Built apart from the grid, as current still refers into it. Every item of the edited type is
  // left out, so duplicates of that type collapse into the single new one.
  TrackTextEntry changed;
  if (current) {
    changed.reserved = current->reserved;
    for (const auto& it : current->items)
      if (it.text_type != type) changed.items.push_back(it);
  }
  // After the last item whose type is not greater: items parsed from an image
  // need not be in order, and the ones already there keep their places.
  const auto last_not_greater = std::find_if(changed.items.rbegin(), changed.items.rend(),
                                             [&](const TrackTextItem& it) { return it.text_type <= type; });
  // The base of a reverse iterator points just after the element found. Adding type 2 to types 1,
  // 3 and 0x81 finds 1 and inserts before 3. If no type is small enough, the base is the beginning
  // and the item goes first.
  changed.items.insert(last_not_greater.base(), TrackTextItem{type, 0x20, std::move(enc)});

  // Packing works on tt itself, so the edit is made in a copy and swapped in. If packing fails,
  // for instance because the text does not fit, the second swap puts the former grid back.
  auto new_entries = tt.entries;
  new_entries[channel][track] = std::move(changed);
  std::swap(tt.entries, new_entries);
  auto packed = pack_track_text_entries(tt);
  if (!packed) std::swap(tt.entries, new_entries);
  return packed;
}

// Measures first and writes second, so an error leaves heap, positions and padding as they were.
// Block length, first_entry_offset and the preserved trailing bytes are fixed; entries are laid
// out again without gaps, in channel then track order.
std::expected<void, EditError> pack_track_text_entries(TrackText& tt) {
  if (tt.charsets.size() != tt.entries.size()) return std::unexpected(charsets_mismatch(tt));
  const std::size_t reserved_tail = tt.first_entry_offset + tt.preserved_trailing.size();
  if (reserved_tail > tt.block_len)
    return std::unexpected(edit::Sacd{fmt::format(
        "TrackText layout invariant violated: first_entry_offset ({}) + preserved_trailing_len ({}) exceeds block_len "
        "({})",
        tt.first_entry_offset, tt.preserved_trailing.size(), tt.block_len)});
  // Room shared by heap and padding. In a 4096-byte block with the first entry at 48 and no
  // trailing bytes, it is 4048.
  const std::size_t space = tt.block_len - reserved_tail;

  std::size_t total = 0;
  for (std::size_t c = 0; c < tt.entries.size(); ++c) {
    const std::size_t w = tt.charsets[c].terminator_len();
    for (std::size_t t = 0; t < tt.entries[c].size(); ++t) {
      const auto& e = tt.entries[c][t];
      if (!e) continue;
      // The count is written as a single byte below, so a larger one would be cut off and parse
      // would miss items.
      if (e->items.size() > 255)
        return std::unexpected(edit::Sacd{
            fmt::format("TrackText entry at locale {}, track {} holds {} fields; the on-disc count is one byte, so at "
                        "most 255",
                        c, t, e->items.size())});
      total += 4;
      for (const auto& it : e->items) total += item_len(it, w);
    }
  }
  if (total > space) return std::unexpected(edit::FieldTooLong{"TrackText.block", total, space});

  // Zero-filled on purpose: the second pass writes only headers and text, and the terminators and
  // alignment bytes are the zeros it skips over.
  Bytes heap(total, 0);
  std::size_t at = 0;
  for (std::size_t c = 0; c < tt.entries.size(); ++c) {
    const std::size_t w = tt.charsets[c].terminator_len();
    for (auto& e : tt.entries[c]) {
      if (!e) continue;
      // Positions count from the start of the block, not of the heap. They stay multiples of four,
      // as parse demands, only if first_entry_offset is one, since headers and items all have such
      // lengths.
      e->position = tt.first_entry_offset + at;
      heap[at] = std::uint8_t(e->items.size());
      std::copy(e->reserved.begin(), e->reserved.end(), heap.begin() + std::ptrdiff_t(at + 1));
      at += 4;
      for (const auto& it : e->items) {
        heap[at] = it.text_type;
        heap[at + 1] = it.padding1;
        std::copy(it.text.begin(), it.text.end(), heap.begin() + std::ptrdiff_t(at + 2));
        at += item_len(it, w);
      }
    }
  }
  tt.heap = std::move(heap);
  // Padding takes up whatever the new heap leaves free, which keeps the sum that emit compares
  // with block_len correct.
  tt.padding_count = space - total;
  return {};
}

}  // namespace sacd
