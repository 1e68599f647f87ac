// What the author command prints, as lines: the numbered issues of an invalid
// project, the text of a failed build, the validation report, the summary of
// what is about to be built, and the size and time of a finished one. Each is
// composed here without printing, so that its exact text can be checked.
#pragma once

#include <functional>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velnomar/build_error/build_error.h"
#include "velnomar/messages/image_size.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/audio_issues.h"
#include "velnomar/project/issues.h"
#include "velnomar/project/model.h"
#include "velnomar/review/review.h"

namespace velnomar::cli {

// The lines an audio issue is told in when it has more to say than its one
// text; none to tell it in its text.
using AudioIssueDetail = std::function<std::vector<std::string>(const project::AudioIssue&)>;

// "  1. ..." for every project issue, then every audio issue, numbered over
// both lists. The missing album title and a multichannel .dsf whose loudspeakers
// cannot be described have wordings of their own; an issue `detail` tells in
// lines has its first line numbered and the others under it.
std::vector<std::string> issue_lines(messages::Lang lang, const project::MessageContext& context,
                                     std::span<const project::ProjectIssue> issues,
                                     std::span<const project::AudioIssue> audio_issues,
                                     const AudioIssueDetail& detail = {});

// The text of a failed build; a switched-off channel that carries sound adds
// what the person can do about it.
std::string build_error_text(const build::BuildError& error, messages::Lang lang,
                             std::span<const project::AreaKind> area_kinds);

// The report of a valid project when no output path was given: the verdict,
// the spec, area and text-channel counts, the index marks of every track, and
// the review's two lists.
std::vector<std::string> validated_report(const project::Project& project, messages::Lang lang,
                                          const review::ReviewSummary& review);

// The notes printed before a build (they warn, never stop it): a track whose
// last frame is incomplete, a stereo file with sound on one side only, and
// multichannel tracks that the area's channel map lays out as the area's first
// although their files hold their channels otherwise.
// Files that cannot be read are passed over; validation has named them.
std::vector<std::string> prebuild_notes(const project::Project& project, messages::Lang lang);

// "about to build:" and one line each for the album, every area, the file
// system and the output path as it was typed.
std::vector<std::string> build_summary(const project::Project& project, std::string_view output, messages::Lang lang);

using messages::size_text;
// The size lines of the success report for an image of `bytes` bytes, each
// indented by two blanks; the third only when the image outgrows a dual-layer disc.
std::vector<std::string> size_lines(messages::Lang lang, std::uint64_t bytes);
// Whole seconds as m:ss below an hour, else h:mm:ss.
std::string build_time_text(std::uint64_t seconds);

}  // namespace velnomar::cli
