// The author options applied to a loaded project, in memory only: character
// replacement, the bridge file system, the stereo area's coding and DST effort,
// the multichannel layout and channel placement, the check of every area's
// channel count against its files, the stereo routing of single tracks, and
// silence in empty channels. An option that does not fit this project is
// refused (exit code 2); nothing has been written by then.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "sacd/text/charset.h"
#include "sacd/audio/roles.h"
#include "velnomar/cli/asked_layout.h"
#include "velnomar/cli/channel_layout.h"
#include "velnomar/cli/command_line.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/model.h"

namespace velnomar::cli {

namespace author_refusal {
// --silence-empty-channels without a multichannel area, --stereo-coding without
// a stereo area, --compression without a two-channel area.
struct NothingToActOn {
  std::string option;
  bool operator==(const NothingToActOn&) const = default;
};
// --compression while the stereo area is written as plain DSD.
struct CompressionWithPlainDsd {
  bool operator==(const CompressionWithPlainDsd&) const = default;
};
// --mc-layout or --channel-map without a multichannel area.
struct NoMultichannelArea {
  bool operator==(const NoMultichannelArea&) const = default;
};
// --mc-layout names no layout (the value as typed).
struct UnknownLayout {
  std::string name;
  bool operator==(const UnknownLayout&) const = default;
};
// --channel-map names no channel (the word trimmed).
struct UnknownChannel {
  std::string word;
  bool operator==(const UnknownChannel&) const = default;
};
// --channel-map places a role the layout's channel count does not have.
struct LayoutLacksRole {
  std::uint8_t count = 0;
  sacd::audio::SpeakerRole role = 0;
  bool operator==(const LayoutLacksRole&) const = default;
};
// --mc-layout asks for a layout the files' channels do not give: the build
// would write another.
struct LayoutNotBuilt {
  AskedLayoutNotBuilt detail;
  bool operator==(const LayoutNotBuilt&) const = default;
};
// --swap-channels or --channel-to-both without a stereo area.
struct NoStereoArea {
  bool operator==(const NoStereoArea&) const = default;
};
// A word that is not a track number of the stereo area (as typed).
struct NotStereoTrackNumber {
  std::string word;
  std::uint64_t tracks = 0;
  bool operator==(const NotStereoTrackNumber&) const = default;
};
// A --channel-to-both item without ":left" or ":right".
struct SideExpected {
  std::string word;
  bool operator==(const SideExpected&) const = default;
};
// One track in both --swap-channels and --channel-to-both (0-based).
struct NamedInBoth {
  std::uint64_t track = 0;
  bool operator==(const NamedInBoth&) const = default;
};
}  // namespace author_refusal

class AuthorOptionRefusal
    : public common::VariantError<author_refusal::NothingToActOn, author_refusal::CompressionWithPlainDsd,
                                  author_refusal::NoMultichannelArea, author_refusal::UnknownLayout,
                                  author_refusal::UnknownChannel, author_refusal::LayoutLacksRole,
                                  author_refusal::LayoutNotBuilt, author_refusal::NoStereoArea, author_refusal::NotStereoTrackNumber,
                                  author_refusal::SideExpected, author_refusal::NamedInBoth> {
 public:
  using VariantError::VariantError;
  std::string text(messages::Lang lang) const;
  std::string text() const { return text(messages::Lang::English); }
};

// The index of the stereo track that `word` names: trimmed of white space, a
// decimal number (a leading "+" allowed) from 1 to `tracks`.
std::expected<std::uint64_t, AuthorOptionRefusal> parse_stereo_track_number(std::string_view word, std::uint64_t tracks);

// Every character of `text` that `charset` cannot write and that has a plain
// stand-in (typographic quotes and dashes, the ellipsis, the numero sign) is
// replaced by it; `count` grows by the replacements made. Other characters stay
// for validation to report.
std::string replace_unsupported_chars(std::string_view text, const sacd::CharacterSet& charset, std::uint64_t& count);

// Applies the options to the project in their fixed order, or refuses. The
// notes of the channel-count check (every run, options or not) are added to
// `notes` as they come, also when a later step refuses; `measure` measures the
// multichannel sources for that check and for the map a refused --mc-layout
// suggests.
std::expected<void, AuthorOptionRefusal> apply_author_options(project::Project& project, const AuthorOptions& options,
                                                              messages::Lang lang, std::vector<std::string>& notes,
                                                              const SourceMeasurer& measure = measure_layout_source);

}  // namespace velnomar::cli
