// The disc-level service structures: the Master TOC (its area values are set
// later, as each area is placed) and one Master_Text per text channel the
// Master TOC declares. Also the Text_Channels block and the genre slots that
// the area structures share.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sacd/structures/master_text.h"
#include "sacd/structures/master_toc.h"
#include "velnomar/build_error/build_error.h"
#include "velnomar/project/model.h"

namespace velnomar::build {

// (language code, character set) of each declared text channel, in order.
using ChannelList = std::vector<std::pair<std::string, sacd::CharacterSet>>;

// The four Genre_Code slots of a project genre list, used entries first.
// Refuses GenreLimit for more than 4 entries and BlockBuild "Genre4" for a used
// entry after an unused one; the codes themselves are checked by the caller.
BuildResult<std::array<sacd::GenreCode, 4>> genre_block(std::span<const project::Genre> genres);

// The project's channels at the given indexes, skipping an index it does not have.
ChannelList channels_in_order(const project::Project& project, std::span<const std::uint64_t> order);

// The 40 Text_Channels bytes; refuses TextChannelLimit, NotIso639Language and
// UnwrittenLanguage.
BuildResult<std::array<std::uint8_t, 40>> text_channels_block(const ChannelList& channels);

// The Master TOC of the project, its area values 0.
BuildResult<sacd::MasterToc> build_master_toc(const project::Project& project);
// One Master_Text per channel of the master channel order.
BuildResult<std::vector<sacd::MasterText>> build_master_texts(const project::Project& project);

}  // namespace velnomar::build
