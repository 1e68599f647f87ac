// The review summary: the last look at a disc before it is built. Two lists of
// lines in English or Russian: what was checked (audio, channel layout, pauses,
// indexes, text channels, text sizes, catalogue numbers, set, coding) and how
// much is filled in (titles, performers, ISRC, genres, catalogue numbers, date,
// links). Every line is a summary template filled with the project's values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/model.h"
#include "velnomar/review/channel_check.h"

namespace velnomar::review {

using messages::Lang;

struct ReviewSummary {
  std::vector<std::string> checked;
  std::vector<std::string> filled;
  bool operator==(const ReviewSummary&) const = default;
};

// Problems the desktop page holds itself, which the line of that group must
// admit to: a pause, the set and first track number, the date.
struct ReviewFlags {
  bool pauses = false;
  bool set = false;
  bool date = false;
  bool operator==(const ReviewFlags&) const = default;
};

// Plans the project's audio, checks the project and composes the summary;
// where the files' names place a multichannel area's channels, it measures the
// sound of each track file against the roles they give.
// Never fails: the plan and the check report their findings as values.
ReviewSummary build_review(const project::Project& project, Lang lang, ReviewFlags flags = {});

// The same over the channel check made beforehand (check_multichannel_tracks
// of the same project, the files as they were then), which it does not make
// again.
ReviewSummary build_review(const project::Project& project, Lang lang, ReviewFlags flags,
                           std::span<const TrackChannelCheck> checks);

// The same from a plan made beforehand (build_review passes plan_area_audio's;
// tests pass one of their own).
ReviewSummary build_review(const project::Project& project, Lang lang, ReviewFlags flags,
                           const audio_source::AudioPlan& plan);

// ---- Pieces of the lines ------------------------------------------------------------

// "stereo" for 2 channels; 5.0 3.0 quadro / 5.1 3.1 4.1 5.0 3.0 quadro by the
// mute flags for 5 and 6; else the count in decimal.
std::string layout_name(Lang lang, std::uint8_t channels, std::uint8_t mute_flags);
// A pause in frames as seconds to the hundredth ("2.2 s", "0.51 s"; "2,2 с").
std::string pause_text(Lang lang, std::uint32_t frames);
// « » in Russian, straight double quotes in English.
std::string quote_text(Lang lang, std::string_view text);
// "{n} of {of}".
std::string count_of_text(Lang lang, std::uint64_t n, std::uint64_t of);
// The count, or "none" for 0.
std::string count_or_none(Lang lang, std::uint64_t n);
std::string present_or_none(Lang lang, bool present);
// "{lang} - {n} of {of}" for each channel with a count, joined with ", "; the
// label is the language code, with the character set in parentheses when two
// or more channels share the code.
std::string per_language_counts(Lang lang, const std::vector<project::TextChannel>& channels,
                                const std::vector<std::uint64_t>& counts, std::uint64_t of);
// Joined with "; " when any part holds ", ", else with ", ".
std::string join_parts(const std::vector<std::string>& parts);
// The line with the problems tail appended when the flag is set.
std::string with_problems_tail(Lang lang, std::string line, bool flag);

}  // namespace velnomar::review
