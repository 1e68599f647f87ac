// What the build steps share: the empty block each service structure is parsed
// from, the sector size, and how the failures they meet become build errors (a
// core field encoder's EditError, a text channel order refusal, an overflow).
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "sacd/base/bytes.h"
#include "sacd/structures/image_read_error.h"

#include "sacd/text/edit_types.h"
#include "velnomar/build_error/build_error.h"
#include "velnomar/project/measures.h"

namespace velnomar::build {

// An EditError met while building the block named `label`: FieldTooLong and
// CharacterNotInCharset become TextField under the field name the error
// carries; TrackTextItemsCapExceeded becomes BlockBuild with its display text;
// any other error BlockBuild with its diagnostic form.
BuildError core_error_to_build_error(const char* label, const sacd::EditError& error);

// The refusal of a text channel order: TextChannelLimit for too many channels,
// else BlockBuild "Text_Channels" with the refusal's text.
BuildError channel_order_error(const project::ChannelOrderError& error);

// Zero bytes with the signature in bytes 0 to 7.
sacd::Bytes empty_block(std::string_view signature, std::size_t bytes);

// A parsed structure, or BlockBuild `what` with the parser's refusal.
template <typename T>
BuildResult<T> parsed(std::expected<T, sacd::ImageReadError> r, const char* what) {
  if (!r) return std::unexpected(build_error::BlockBuild{r.error().text(), what});
  return std::move(*r);
}

// A core check or encoder, its failure labelled with the block.
BuildResult<void> labelled(std::expected<void, sacd::EditError> r, const char* label);

struct BuildWork;
// As many prepared areas as project areas: NoAudioArea without any, else
// BlockBuild "build_disc" naming both counts.
BuildResult<void> check_prepared_areas(const BuildWork& work);

// The bytes of a disc sector, as the steps that lay out and assemble the image count them.
inline constexpr std::uint64_t kDiscSectorBytes = 2048;

// FormatLimitExceeded `what`, as a step's failure.
inline std::unexpected<BuildError> format_limit(const char* what) {
  return std::unexpected(BuildError(build_error::FormatLimitExceeded{what}));
}

// a + b, or FormatLimitExceeded `what`.
BuildResult<std::uint64_t> checked_sum(std::uint64_t a, std::uint64_t b, const char* what);

}  // namespace velnomar::build
