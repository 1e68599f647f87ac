/*
 * Measures the space a project's texts, index marks and web links take in an area's table of
 * contents, and checks track offsets, genre lists and text channel orders. Text sizes build up
 * from field to item to channel to sectors, and area_toc_fits adds them to the sectors of the two
 * lists. The text path saturates on overflow, while the list and total paths return nullopt. Both
 * channel order checks run through one walk, which differs only in the predicate that says whether
 * a channel carries text.
 */
#include "velnomar/project/measures.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "sacd/structures/track_pointer_lists.h"
#include "sacd/text/disc_text.h"
#include "saturating.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/text_fields.h"

namespace velnomar::project {
namespace {

// The fixed head of the Index_List and of the Track_WebLink_List, in bytes.
constexpr std::uint64_t kListHeadBytes = sacd::TRACK_LIST_ENTRIES_OFFSET;

// The remainder is tested instead of adding kSectorBytes - 1 first, which could overflow near the
// 64-bit limit. Zero bytes give 0 sectors and kSectorBytes + 1 bytes give 2.
std::uint64_t ceil_sectors(std::uint64_t bytes) { return bytes / kSectorBytes + (bytes % kSectorBytes != 0); }

// Plain ranges keep the test independent of the locale and well defined for negative char values,
// which std::isalpha does not accept.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

template <typename Range>
bool any_non_empty(const Range& texts) {
  return std::any_of(texts.begin(), texts.end(), [](const std::string* s) { return !s->empty(); });
}

// The sectors of a list of kListHeadBytes and, for every non-zero entry, the
// bytes `entry_bytes(entry, bytes)` gives (false on overflow): 0 when every
// entry is 0; none when a sum overflows.
template <typename EntryBytes>
std::optional<std::uint64_t> list_sectors(std::span<const std::uint64_t> entries, EntryBytes entry_bytes) {
  std::uint64_t total = kListHeadBytes;
  bool any = false;
  for (const std::uint64_t entry : entries) {
    if (entry == 0) continue;
    any = true;
    std::uint64_t bytes = 0;
    // The callback runs first, and its `bytes` is added only if it succeeded.
    if (!entry_bytes(entry, bytes) || __builtin_add_overflow(total, bytes, &total)) return std::nullopt;
  }
  return any ? ceil_sectors(total) : 0;
}

// The list walk shared by both orders; `has_text(j)` says whether channel j
// carries text in the owner, which no channel from `text_bound` on does (so the
// walk costs the length of the list and the owner's text, not the channel count).
template <typename HasText>
std::expected<std::vector<std::uint64_t>, ChannelOrderError> walk_channel_order(
    ChannelOrderPlace place, const std::optional<std::vector<std::uint64_t>>& list, std::uint64_t n_channels,
    std::uint64_t text_bound, HasText has_text) {
  const std::uint64_t bound = std::min(n_channels, text_bound);
  // Without an explicit list the order is every channel with text, ascending: text in channels 0
  // and 2 gives {0, 2}. No text at all gives an empty order, which is a success.
  if (!list) {
    std::vector<std::uint64_t> order;
    for (std::uint64_t j = 0; j < bound; ++j) {
      if (has_text(j)) order.push_back(j);
    }
    if (order.size() > kMaxTextChannels) return std::unexpected(channel_order::TooManyChannels{place, order.size()});
    return order;
  }
  std::unordered_set<std::uint64_t> seen;
  // The first bad entry in list order decides the error. With three channels, {0, 0, 5} reports
  // the repeated 0 and never reaches the 5. The range test comes before has_text, so the predicate
  // sees only channels below n_channels.
  for (const std::uint64_t j : *list) {
    if (j >= n_channels) return std::unexpected(channel_order::UnknownChannel{place, j});
    if (!seen.insert(j).second) return std::unexpected(channel_order::RepeatedChannel{place, j});
    if (!has_text(j)) return std::unexpected(channel_order::ChannelWithoutText{place, j});
  }
  // An explicit list must name every channel that has text, so an empty list passes only when no
  // channel below the bound carries any.
  for (std::uint64_t j = 0; j < bound; ++j) {
    if (!seen.contains(j) && has_text(j)) return std::unexpected(channel_order::OmittedChannel{place, j});
  }
  // By now the entries are known to be distinct, so the list's size is the number of channels.
  // Testing it last lets the more specific errors win.
  if (list->size() > kMaxTextChannels) return std::unexpected(channel_order::TooManyChannels{place, list->size()});
  return *list;
}

std::string_view place_text(ChannelOrderPlace place) {
  return place == ChannelOrderPlace::AreaToc ? "Area TOC" : "Master TOC";
}

}  // namespace

bool is_web_address(std::string_view text) {
  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return false;
  const std::string_view scheme = text.substr(0, sep);
  if (scheme.empty() || !is_ascii_letter(scheme.front())) return false;
  for (const char c : scheme) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  for (const char c : text) {
    // Without the unsigned conversion, bytes of 0x80 and above could compare as negative and be
    // refused as control characters; as it is, non-ASCII UTF-8 text passes.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b == 0x7F) return false;
  }
  const std::string_view rest = text.substr(sep + 3);
  const std::size_t end = rest.find_first_of("/?#");
  return end != 0 && !rest.empty();
}

// The three tests are independent, so one call can return several issues. Sequence 1 with offset
// 300 and 255 tracks gives all of them, the last because 300 + 255 = 555 exceeds 510.
std::vector<ProjectIssue> check_track_offset(std::uint64_t area, std::uint16_t sequence, std::uint16_t offset,
                                             std::uint64_t track_count) {
  std::vector<ProjectIssue> out;
  if (sequence == 1 && offset != 0) out.emplace_back(issue::TrackOffsetOnFirstDisc{area, offset});
  if (offset > 255) out.emplace_back(issue::TrackOffsetTooLarge{area, offset});
  constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
  // The sum saturates and is then clamped to 32 bits before the cast; otherwise a huge track count
  // could wrap to a small number and pass the test.
  const std::uint64_t last64 = std::min(add_sat(offset, track_count), kU32Max);
  const auto last = static_cast<std::uint32_t>(last64);
  if (last > 510) out.emplace_back(issue::DisplayTrackNumberTooLarge{area, track_count, last, offset});
  return out;
}

// Counts {2, 0, 1} take 7 + 0 + 4 = 11 bytes after the head; the track without marks adds not even
// its count byte.
std::optional<std::uint64_t> index_list_sectors(std::span<const std::uint64_t> mark_counts) {
  // Three bytes a mark and one count byte per track with marks.
  return list_sectors(mark_counts, [](std::uint64_t n, std::uint64_t& bytes) {
    return !__builtin_mul_overflow(n, std::uint64_t{3}, &bytes) && !__builtin_add_overflow(bytes, std::uint64_t{1}, &bytes);
  });
}

// The sizes are already in bytes, so they are added as they are; a size of 0 means no link and is
// skipped by list_sectors.
std::optional<std::uint64_t> weblink_list_sectors(std::span<const std::uint64_t> link_sizes) {
  return list_sectors(link_sizes, [](std::uint64_t size, std::uint64_t& bytes) {
    bytes = size;
    return true;
  });
}

// Text that cannot be encoded in the character set counts as its terminator alone, and the failure
// is not reported from here.
std::uint64_t text_field_bytes(CharacterSet cs, std::string_view text) {
  const auto encoded = sacd::encode_text_charset(cs, text, "velnomar-field-bytes");
  const std::uint64_t terminator = cs.terminator_len();
  return encoded ? add_sat(encoded->size(), terminator) : terminator;
}

// Adds 2 bytes to the field and rounds up to a multiple of 4: 5 bytes become 7, then 8. The guard
// keeps the additions from wrapping, since any field_bytes up to kTop - 5 leaves room for the + 5.
std::uint64_t track_text_item_bytes_of(std::uint64_t field_bytes) {
  // Saturates just below the largest value, at the largest multiple of 4.
  constexpr std::uint64_t kTop = kU64Max & ~std::uint64_t{3};
  if (field_bytes > kTop - 5) return kTop;
  return (field_bytes + 2 + 3) & ~std::uint64_t{3};
}

std::uint64_t track_text_item_bytes(CharacterSet cs, std::string_view text) {
  return track_text_item_bytes_of(text_field_bytes(cs, text));
}

// Any track text at all costs 2 sectors on top of its own, so 1 byte takes 3 sectors, while no
// text takes none.
std::uint64_t track_text_sectors_of(std::uint64_t track_bytes) {
  return track_bytes == 0 ? 0 : 2 + ceil_sectors(track_bytes);
}

std::uint64_t track_text_channel_bytes(CharacterSet cs, const TrackTextLocale& locale) {
  std::uint64_t bytes = 0;
  for (const TrackTextFields& track : locale.tracks) {
    // A track with text starts at 4 bytes and adds one item per non-empty field; a track whose
    // fields are all empty adds nothing. A single field of 5 bytes, terminator included, makes 4 +
    // 8 = 12.
    std::uint64_t size = 4;
    bool any = false;
    for (const std::string* field : track_text_fields(track)) {
      if (field->empty()) continue;
      any = true;
      size = add_sat(size, track_text_item_bytes(cs, *field));
    }
    if (any) bytes = add_sat(bytes, size);
  }
  return bytes;
}

std::uint64_t track_text_sectors(std::span<const TextChannel> channels, std::span<const TrackTextLocale> track_text) {
  std::uint64_t bytes = 0;
  // Channels and texts pair up by index, because the channel supplies the character set needed to
  // measure its text. Entries without a partner are left out.
  const std::size_t n = std::min(channels.size(), track_text.size());
  for (std::size_t c = 0; c < n; ++c) {
    bytes = add_sat(bytes, track_text_channel_bytes(channels[c].character_set, track_text[c]));
  }
  return track_text_sectors_of(bytes);
}

// All inputs but the factor are in sectors. The result is the sum itself, compared with no limit
// here, so the caller has to do that. Factor 1, track text 3, index list 1 and no web links give
// 32 + 3 + 5 + 1 = 41.
std::optional<std::uint64_t> area_toc_fits(std::uint64_t track_text, std::uint64_t access_list_factor,
                                           std::uint64_t index_list, std::uint64_t weblink_list) {
  std::uint64_t total;
  if (__builtin_mul_overflow(access_list_factor, std::uint64_t{32}, &total) ||
      __builtin_add_overflow(total, track_text, &total) || __builtin_add_overflow(total, std::uint64_t{5}, &total) ||
      __builtin_add_overflow(total, index_list, &total) || __builtin_add_overflow(total, weblink_list, &total)) {
    return std::nullopt;
  }
  return total;
}

// Returns the position of the first filled entry that follows an empty one, not the position of
// the gap: filled, empty, filled gives 2. Empty entries at the end are no hole.
std::optional<std::uint64_t> genre_list_hole(std::span<const Genre> genres) {
  bool seen_empty = false;
  for (std::size_t i = 0; i < genres.size(); ++i) {
    const bool empty = genres[i].table == 0 && genres[i].index == 0;
    if (empty) {
      seen_empty = true;
    } else if (seen_empty) {
      return i;
    }
  }
  return std::nullopt;
}

// Area texts and track texts are separate vectors over the same channel index and may differ in
// length, so each has its own bound check. One non-empty string in either is enough.
bool area_has_text(const Area& area, std::uint64_t j) {
  if (j < area.area_text.size() && any_non_empty(area_text_fields(area.area_text[static_cast<std::size_t>(j)]))) {
    return true;
  }
  if (j >= area.track_text.size()) return false;
  const auto& tracks = area.track_text[static_cast<std::size_t>(j)].tracks;
  return std::any_of(tracks.begin(), tracks.end(),
                     [](const TrackTextFields& t) { return any_non_empty(track_text_fields(t)); });
}

// A channel past the end of the vector simply has no text.
bool master_has_text(std::span<const MasterTextLocale> master_text, std::uint64_t j) {
  return j < master_text.size() && any_non_empty(master_text_fields(master_text[static_cast<std::size_t>(j)]));
}

std::string ChannelOrderError::text() const {
  return visit(common::overloaded{
      [](const channel_order::UnknownChannel& e) {
        return fmt::format("{}: the text channel order names language {}, which the project does not have",
                           place_text(e.place), e.channel);
      },
      [](const channel_order::RepeatedChannel& e) {
        return fmt::format("{}: the text channel order names language {} twice", place_text(e.place), e.channel);
      },
      [](const channel_order::ChannelWithoutText& e) {
        return fmt::format("{}: the text channel order declares language {}, which carries no text here",
                           place_text(e.place), e.channel);
      },
      [](const channel_order::OmittedChannel& e) {
        return fmt::format("{}: language {} carries text here but is missing from the text channel order",
                           place_text(e.place), e.channel);
      },
      [](const channel_order::TooManyChannels& e) {
        return messages::render_build_text(messages::Lang::English, messages::BuildText::TooManyTextChannels,
                                           {{"count", std::to_string(e.count)}});
      },
  });
}

// Text in either vector makes a channel count, so the scan has to reach the end of the longer one:
// 1 area text and 3 track texts give a bound of 3.
std::expected<std::vector<std::uint64_t>, ChannelOrderError> check_area_channel_order(const Area& area,
                                                                                      std::uint64_t n_channels) {
  return walk_channel_order(ChannelOrderPlace::AreaToc, area.text_channel_order, n_channels,
                            std::max(area.area_text.size(), area.track_text.size()), [&](std::uint64_t j) { return area_has_text(area, j); });
}

std::expected<std::vector<std::uint64_t>, ChannelOrderError> check_master_channel_order(const Project& project,
                                                                                        std::uint64_t n_channels) {
  return walk_channel_order(ChannelOrderPlace::MasterToc, project.master_channel_order, n_channels,
                            project.master_text.size(), [&](std::uint64_t j) { return master_has_text(project.master_text, j); });
}

}  // namespace velnomar::project
