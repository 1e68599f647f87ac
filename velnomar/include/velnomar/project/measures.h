// Size measures and checks that project validation and the disc build share,
// so that validation refuses exactly the projects the build cannot lay out:
// how large an Area TOC's lists and texts become, the web address test, the
// track-offset check, the genre hole test and the text channel order checks.
//
// Sizes never wrap: the list measures answer "not measured" (none) when a sum
// overflows, `area_toc_fits` answers none, and the text sizes saturate.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "velnomar/project/issues.h"
#include "velnomar/project/model.h"

namespace velnomar::project {

inline constexpr std::uint64_t kSectorBytes = 2048;
// The largest Area TOC (with its lists and track text) that the disc holds, in sectors.
inline constexpr std::uint64_t kAreaTocSectorLimit = 79;
// The most text channels a disc or an area writes.
inline constexpr std::uint64_t kMaxTextChannels = 8;

// A scheme of ASCII letters, digits, "+", "-", "." beginning with a letter, then
// "://" and a non-empty authority; no byte below 0x21 or equal to 0x7F anywhere.
bool is_web_address(std::string_view text);

// The track-number checks of an area, in order: TrackOffsetOnFirstDisc,
// TrackOffsetTooLarge, DisplayTrackNumberTooLarge (0 to 3 issues).
std::vector<ProjectIssue> check_track_offset(std::uint64_t area, std::uint16_t sequence, std::uint16_t offset,
                                             std::uint64_t track_count);

// The Index_List of an area from its per-track mark counts: 0 sectors without
// marks, else ceil((524 + sum of (3n + 1) over tracks with n > 0) / 2048). None on overflow.
std::optional<std::uint64_t> index_list_sectors(std::span<const std::uint64_t> mark_counts);
// The Track_WebLink_List from per-track link sizes (0: the link does not count,
// else its encoded length + 1): 0 sectors without links, else ceil((524 + sum) / 2048).
std::optional<std::uint64_t> weblink_list_sectors(std::span<const std::uint64_t> link_sizes);

// The bytes a text takes in a set, terminator included (1, or 2 in the two-byte
// sets); a text that does not encode counts the terminator alone.
std::uint64_t text_field_bytes(CharacterSet cs, std::string_view text);
// One Track_Text item: text_field_bytes + 2, rounded up to a multiple of 4.
std::uint64_t track_text_item_bytes(CharacterSet cs, std::string_view text);
// The same from a field's text_field_bytes (saturating).
std::uint64_t track_text_item_bytes_of(std::uint64_t field_bytes);

// The Track_Text of an area in sectors: 0 without any item, else the two header
// sectors plus ceil(item bytes / 2048), where each track with an item takes 4
// bytes plus its items, over every channel that has a trackText entry.
std::uint64_t track_text_sectors(std::span<const TextChannel> channels, std::span<const TrackTextLocale> track_text);
// The item bytes of one channel's track texts: per track with an item, 4 plus its items.
std::uint64_t track_text_channel_bytes(CharacterSet cs, const TrackTextLocale& locale);
// The sectors from the summed per-track bytes of every channel.
std::uint64_t track_text_sectors_of(std::uint64_t track_bytes);

// The Area TOC's total: track text + 32 x access_list_factor (the Access_List,
// 0 or 1) + 5 (the fixed sectors) + index list + web link list; none on overflow.
// A total above kAreaTocSectorLimit does not fit.
std::optional<std::uint64_t> area_toc_fits(std::uint64_t track_text, std::uint64_t access_list_factor,
                                           std::uint64_t index_list, std::uint64_t weblink_list);

// The position of the first filled genre entry that follows an empty one
// (table and index 0); none when there is no such entry.
std::optional<std::uint64_t> genre_list_hole(std::span<const Genre> genres);

// Whether area text or track text of channel j of the area is non-empty.
bool area_has_text(const Area& area, std::uint64_t j);
// Whether masterText[j] exists and has a non-empty field.
bool master_has_text(std::span<const MasterTextLocale> master_text, std::uint64_t j);

// ---- Text channel order -------------------------------------------------------

// Which Text_Channels block an order is for.
enum class ChannelOrderPlace : std::uint8_t { AreaToc, MasterToc };

namespace channel_order {
struct UnknownChannel {  // an index not below the number of text channels
  ChannelOrderPlace place = ChannelOrderPlace::AreaToc;
  std::uint64_t channel = 0;
  bool operator==(const UnknownChannel&) const = default;
};
struct RepeatedChannel {
  ChannelOrderPlace place = ChannelOrderPlace::AreaToc;
  std::uint64_t channel = 0;
  bool operator==(const RepeatedChannel&) const = default;
};
struct ChannelWithoutText {  // named, but carries no text there
  ChannelOrderPlace place = ChannelOrderPlace::AreaToc;
  std::uint64_t channel = 0;
  bool operator==(const ChannelWithoutText&) const = default;
};
struct OmittedChannel {  // carries text there, but the list leaves it out
  ChannelOrderPlace place = ChannelOrderPlace::AreaToc;
  std::uint64_t channel = 0;
  bool operator==(const OmittedChannel&) const = default;
};
struct TooManyChannels {  // more than kMaxTextChannels
  ChannelOrderPlace place = ChannelOrderPlace::AreaToc;
  std::uint64_t count = 0;
  bool operator==(const TooManyChannels&) const = default;
};
}  // namespace channel_order

class ChannelOrderError
    : public common::VariantError<channel_order::UnknownChannel, channel_order::RepeatedChannel,
                                  channel_order::ChannelWithoutText, channel_order::OmittedChannel,
                                  channel_order::TooManyChannels> {
 public:
  using VariantError::VariantError;
  // The text of the "Text_Channels" block error ("Area TOC: the text channel
  // order names language 3 twice"); for TooManyChannels the English text of
  // the text channel limit.
  std::string text() const;
};

// The text channels to write, in order: the list itself when it is present and
// valid, else the channels that have text, ascending; at most 8.
std::expected<std::vector<std::uint64_t>, ChannelOrderError> check_area_channel_order(const Area& area,
                                                                                      std::uint64_t n_channels);
std::expected<std::vector<std::uint64_t>, ChannelOrderError> check_master_channel_order(const Project& project,
                                                                                        std::uint64_t n_channels);

}  // namespace velnomar::project
