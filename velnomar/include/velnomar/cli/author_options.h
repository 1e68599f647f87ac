// The author options applied to a loaded project, in memory only: character
// replacement, the bridge file system, the stereo area's coding and DST effort,
// and silence in empty channels. An option that has nothing to act on in this
// project is refused (exit code 2); nothing has been written by then.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "sacd/text/charset.h"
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
}  // namespace author_refusal

class AuthorOptionRefusal
    : public common::VariantError<author_refusal::NothingToActOn, author_refusal::CompressionWithPlainDsd> {
 public:
  using VariantError::VariantError;
  std::string text(messages::Lang lang) const;
  std::string text() const { return text(messages::Lang::English); }
};

// The author options this program does not apply yet (the multichannel layout,
// channel placement and stereo routing): the first one given, which the author
// command refuses as an unknown option rather than ignore it.
std::optional<std::string_view> unapplied_author_option(const AuthorOptions& options);

// Every character of `text` that `charset` cannot write and that has a plain
// stand-in (typographic quotes and dashes, the ellipsis, the numero sign) is
// replaced by it; `count` grows by the replacements made. Other characters stay
// for validation to report.
std::string replace_unsupported_chars(std::string_view text, const sacd::CharacterSet& charset, std::uint64_t& count);

// Applies the options to the project in their fixed order, or refuses.
std::expected<void, AuthorOptionRefusal> apply_author_options(project::Project& project, const AuthorOptions& options);

}  // namespace velnomar::cli
