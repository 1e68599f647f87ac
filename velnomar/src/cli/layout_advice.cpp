#include "velnomar/cli/layout_advice.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <vector>

#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/audio_source/em_project.h"
#include "velnomar/audio_source/point_role.h"
#include "velnomar/audio_source/track_roles.h"
#include "velnomar/cli/asked_layout.h"
#include "velnomar/cli/author_options.h"
#include "velnomar/cli/channel_layout.h"
#include "velnomar/cli/command_line.h"
#include "velnomar/cli/project_commands.h"
#include "velnomar/project/validate.h"

namespace velnomar::cli {
namespace {

namespace as = velnomar::audio_source;
namespace au = sacd::audio;

// The project project-from-folder writes for the file alone, its layout
// decided by `proposal`; it has a title, so that only what the options do can
// make it invalid.
std::optional<project::Project> one_file_project(const std::string& path, const SourceMeasurer& measure) {
  const auto channels = probe_track_channels(path);
  if (!channels) return std::nullopt;
  const ProbedFile file{path, *channels};
  auto area = area_from_files(std::span(&file, 1), project::AreaKind::Multichannel);
  if (!area) return std::nullopt;
  project::Project p = as::em_project_records("en", sacd::CharacterSet::named(sacd::CharsetKind::Iso8859_1));
  p.areas = {std::move(*area)};
  p.master_text.front().album_title = "channels";
  apply_measured_layouts(p.areas, measure);
  return p;
}

// What author builds from the project with the option words: the layout the
// disc's Area TOC gets, and the role of every channel of the file; none where
// it refuses them or the project they make.
struct Built {
  au::ChannelLayout layout;
  std::vector<au::SpeakerRole> roles;
};
std::optional<Built> author_builds(project::Project project, std::span<const std::string> words,
                                   const SourceMeasurer& measure) {
  std::vector<std::string> args = {"author", "project.json", "disc.iso", "--yes"};
  args.insert(args.end(), words.begin(), words.end());
  const AuthorExtraction extraction = extract_author_options(args);
  if (!check_command_line(extraction)) return std::nullopt;
  std::vector<std::string> notes;
  if (!apply_author_options(project, extraction.options, messages::Lang::English, notes, measure)) return std::nullopt;
  if (!project::check_project(project)) return std::nullopt;
  const project::Area& area = project.areas.front();
  const auto resolved = as::area_track_roles(area, 0);
  if (!resolved || resolved->roles.size() != 1) return std::nullopt;
  const auto layout =
      layout_of(area.channels.count, as::area_mute_flags(area.channels.track_mute_flags, resolved->mute_masks));
  if (!layout) return std::nullopt;
  return Built{*layout, as::roles_at_positions(resolved->roles.front(), area.channels.count)};
}

std::string joined(std::span<const std::string> words) { return fmt::format("{}", fmt::join(words, " ")); }

}  // namespace

LayoutAdvice layout_advice(const std::string& path, const as::LayoutProposal& proposal) {
  // The build refuses a channel the file switches off that carries sound
  // until the project says whether to keep that sound or to silence it (the
  // report says how to choose); no option builds the file before that.
  if (!marked_channels_with_sound(proposal).empty()) return {};
  const SourceMeasurer measure = [&](const std::filesystem::path&) { return std::optional(proposal); };
  const std::optional<project::Project> project = one_file_project(path, measure);
  if (!project) return {};

  std::vector<au::SpeakerRole> proposed;
  std::vector<std::string_view> names;
  for (const as::ChannelRow& row : proposal.rows) {
    proposed.push_back(row.role);
    names.push_back(au::role_short_name(row.role));
  }
  const std::string map = fmt::format("{}", fmt::join(names, ","));
  // Built as proposed: the proposal's layout, every channel on its role.
  const auto builds_proposal = [&](std::span<const std::string> words) {
    const std::optional<Built> built = author_builds(*project, words, measure);
    return built && built->layout == proposal.layout && built->roles == proposed;
  };

  const std::vector<std::string> layout_alone = {"--mc-layout", au::layout_name(proposal.layout)};
  const std::vector<std::string> layout_mapped = {"--mc-layout", au::layout_name(proposal.layout), "--channel-map", map};
  // A map alone keeps the project's channel count and switches nothing off,
  // so it builds only where the channels fill that count.
  const std::vector<std::string> map_alone = {"--channel-map", map};
  const bool mapped = builds_proposal(layout_mapped);
  LayoutAdvice advice;
  if (builds_proposal(layout_alone)) {
    advice.agreed = joined(layout_alone);
  } else if (mapped) {
    advice.agreed = joined(layout_mapped);
  }
  if (builds_proposal(map_alone)) {
    advice.own_placement = joined(map_alone);
  } else if (mapped) {
    advice.own_placement = joined(layout_mapped);
  }
  return advice;
}

}  // namespace velnomar::cli
