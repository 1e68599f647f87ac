// The validation and review commands: what the build would refuse, as problems
// the page places (the project's own first, then its audio's, then the output
// path's), the review summary of the planned disc, where the build puts every
// channel of every multichannel track and what its channel check warns of
// them. None fails: problems are the answer.
#include <algorithm>

#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/audio_source/point_role.h"
#include "velnomar/audio_source/track_roles.h"
#include "velnomar/build/build_disc.h"
#include "velnomar/build/output_decision.h"
#include "velnomar/cli/channel_layout.h"
#include "velnomar/gui/author.h"
#include "velnomar/gui/file_commands.h"
#include "velnomar/project/issue_text.h"
#include "velnomar/project/validate.h"
#include "velnomar/review/channel_check.h"
#include "velnomar/review/review.h"

namespace velnomar::gui {
namespace {

CommandResult validate_project(Args& a, const Context&, const CallInfo&) {
  const project::Project& project = a.project("project");
  const bool russian = a.russian();
  std::vector<Problem> problems = project_problems(project, russian);
  if (const auto audio = audio_source::check_area_audio(project.areas)) {
    const project::MessageContext context = project::message_context_of(project);
    for (const project::AudioIssue& issue : *audio) problems.push_back(audio_problem_dto(issue, russian, context));
  }
  // The output path the page would build to, when it has one: whatever the
  // build would refuse it for whatever is answered to replacing what stands
  // there (a name the file system cannot take, one of the project's own files,
  // the project file the page holds it from, a folder that is not there or
  // takes no new file, a folder, a FIFO, a device or a socket in its place)
  // is said here by the run's own decision and in its own words, before
  // Build and its question.
  if (const auto& out = a.optional_text("outPath"); out && !out->empty()) {
    const std::string project_path = a.optional_text("projectPath").value_or("");
    const auto decided =
        build::decide_output(build::OutputQuestion{.out = *out, .inputs = build::project_inputs(project, project_path)});
    if (!decided) {
      problems.push_back(Problem{std::string(build::output_refusal_kind_name(decided.error().kind)), std::nullopt,
                                 output_refusal_text(a.lang(), decided.error(), project), std::nullopt});
    }
  }
  return write_json_text([&](json::CompactWriter& w) { write_json(w, std::span<const Problem>(problems)); });
}

CommandResult review_summary(Args& a, const Context&, const CallInfo&) {
  const ReviewFlagsDto flags = a.review_flags("windowFlags").value_or(ReviewFlagsDto{});
  review::ReviewSummary summary =
      review::build_review(a.project("project"), a.lang(), review::ReviewFlags{flags.pauses, flags.set, flags.date});
  return to_json(ReviewSummaryDto{std::move(summary.checked), std::move(summary.filled)});
}

namespace as = audio_source;
namespace au = sacd::audio;

const char* placed_by_name(as::PlacedBy by) {
  switch (by) {
    case as::PlacedBy::OwnMap: return "ownMap";
    case as::PlacedBy::AreaMap: return "areaMap";
    case as::PlacedBy::FileNames: return "fileNames";
  }
  return "fileNames";
}

// The file whose channels track `k` plays: the Edited Master for every track,
// else the track's own file.
std::optional<std::string> track_source_path(const project::Area& area, std::size_t k) {
  if (area.audio.edit_master) return area.audio.edit_master->path.string();
  if (k < area.audio.tracks.size()) return area.audio.tracks[k].dff_path.string();
  return std::nullopt;
}

void write_track_placement(json::CompactWriter& w, const project::Area& area, const as::TrackRoles& roles,
                           std::size_t k) {
  const as::PlacedBy by = as::track_placed_by(as::track_channel_maps(area), area.channel_map, k);
  const std::uint8_t count = area.channels.count;
  const au::MuteMask mask = roles.mute_masks[k];
  const std::vector<au::ChannelPosition> playing = au::active_channel_numbers(count, mask);
  w.begin_object();
  w.key("path");
  write_optional_string(w, track_source_path(area, k));
  w.key("placedBy");
  w.string(placed_by_name(by));
  w.key("positions");
  w.begin_array();
  for (const au::ChannelPosition p : roles.roles[k]) {
    w.element();
    w.unsigned_int(p);
  }
  w.end_array();
  // A channel on a position the track switches off, or on none the area has,
  // is heard on no loudspeaker.
  w.key("roles");
  w.begin_array();
  for (const au::ChannelPosition p : roles.roles[k]) {
    w.element();
    if (std::find(playing.begin(), playing.end(), p) == playing.end()) {
      w.null();
    } else {
      w.string(au::role_short_name(as::role_at_position(p, count)));
    }
  }
  w.end_array();
  w.key("muteMask");
  w.unsigned_int(mask);
  w.end_object();
}

// Per track of the area, the position each channel of its file takes by the
// track's own placement alone (its map, else the area's, else the file's
// names) and what decided it; null where the file cannot be read, or where
// its map or names give no position to each of its channels. Every track is
// answered, also where another track's placement ends the area's resolution,
// so that the tracks of one file can be told apart: a track with no map is
// placed too, by the file's names. Whether the build takes the positions is
// trackFaults' to say.
// The channels of the area's Edited Master as its header gives them; none
// without a master or when it cannot be read.
std::optional<as::ChannelSource> master_channel_source(const project::Area& area) {
  if (!area.audio.edit_master) return std::nullopt;
  const auto read = au::read_edited_master(area.audio.edit_master->path.string());
  if (!read) return std::nullopt;
  return as::ChannelSource{read->channel_ids, read->channel_count, false, 0};
}

// The channels of the file track `k` plays: the master's (`master`, read once
// for the area), else the track's own file's; none when it cannot be read.
std::optional<as::ChannelSource> track_channel_source(const project::Area& area,
                                                      const std::optional<as::ChannelSource>& master, std::size_t k) {
  if (area.audio.edit_master) return master;
  if (k >= area.audio.tracks.size()) return std::nullopt;
  auto file = as::track_file_source(area.audio.tracks[k].dff_path.string(), k);
  if (!file) return std::nullopt;
  return std::move(*file);
}

void write_each_track_placement(json::CompactWriter& w, const project::Area& area) {
  const std::vector<as::ChannelMap> maps = as::track_channel_maps(area);
  const std::optional<as::ChannelSource> master = master_channel_source(area);
  w.begin_array();
  for (std::size_t k = 0; k < area.tracks.size(); ++k) {
    w.element();
    const std::optional<as::ChannelSource> source = track_channel_source(area, master, k);
    if (!source) {
      w.null();
      continue;
    }
    const auto placed = as::track_channel_placement(*source, area.channels.count, maps, area.channel_map, k);
    if (!placed) {
      w.null();
      continue;
    }
    w.begin_object();
    w.key("placedBy");
    w.string(placed_by_name(placed->by));
    w.key("positions");
    w.begin_array();
    for (const au::ChannelPosition p : placed->positions) {
      w.element();
      w.unsigned_int(p);
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
}

// The audio findings that refuse the placement of one track's channels: a map
// of another length than the file, positions no SACD layout has, a map entry
// with no loudspeaker in the area, a channel name the area has no position
// for, a DSF that cannot describe the layout, six channels in an area of five
// (no placement of them is looked at then).
bool refuses_track_placement(project::AudioIssueKind kind) {
  using K = project::AudioIssueKind;
  return kind == K::McChannelMapLength || kind == K::McRoleLayoutNotAllowed || kind == K::McChannelRoleUnnamed ||
         kind == K::McDsfLayoutUnsupported || kind == K::SixChannelsInFiveChannelArea ||
         kind == K::McMapPositionNotInArea;
}

// Per track of area `i`, the sentences the console prints when it refuses the
// placement of that track's channels, in the console's words: every track
// named, where the build's own refusal stops at the first.
std::vector<std::vector<std::string>> track_placement_faults(const project::Project& project, std::size_t i,
                                                             std::span<const project::AudioIssue> issues,
                                                             messages::Lang lang) {
  std::vector<std::vector<std::string>> faults(project.areas[i].tracks.size());
  const project::MessageContext context = project::message_context_of(project);
  for (const project::AudioIssue& issue : issues) {
    if (issue.area() != i || !refuses_track_placement(issue.kind())) continue;
    std::visit(
        [&](const auto& p) {
          if constexpr (requires { p.track; }) {
            if (p.track < faults.size()) {
              faults[p.track].push_back(project::audio_issue_message(issue, lang, context.area_kinds));
            }
          }
        },
        issue.payload());
  }
  return faults;
}

// The sentences the console prints when it refuses the channel map written for
// the whole of area `i` (a map with another set of positions than the area's
// layout plays), in the console's words; none when the area has no map or the
// build takes it.
std::vector<std::string> area_map_faults(const project::Project& project, std::size_t i, messages::Lang lang) {
  std::vector<std::string> said;
  const auto checked = project::check_project(project);
  if (checked) return said;
  const project::MessageContext context = project::message_context_of(project);
  for (const project::ProjectIssue& issue : checked.error().issues()) {
    const auto* mismatch = std::get_if<project::issue::ChannelMapMismatch>(&issue.payload());
    if (mismatch != nullptr && mismatch->area == i) said.push_back(project::issue_message(issue, lang, context));
  }
  return said;
}

// Per area of the project, where the build puts each channel of each track:
// the placement the build and its self-check resolve (area_track_roles), so
// that what the window says of a track's layout is what the disc gets; and
// per track what refuses its placement, and what refuses the area's own map,
// so that the channel editor holds every map the build refuses and names its
// fault; and each track's placement on its own, so that it holds the tracks
// of one file the build places differently.
CommandResult channel_placement(Args& a, const Context&, const CallInfo&) {
  const project::Project& project = a.project("project");
  const std::vector<project::AudioIssue> issues =
      audio_source::check_area_audio(project.areas).value_or(std::vector<project::AudioIssue>{});
  return write_json_text([&](json::CompactWriter& w) {
    w.begin_array();
    for (std::size_t i = 0; i < project.areas.size(); ++i) {
      const project::Area& area = project.areas[i];
      w.element();
      if (area.kind != project::AreaKind::Multichannel) {
        w.null();
        continue;
      }
      const build::BuildResult<as::TrackRoles> roles = as::area_track_roles(area, i);
      w.begin_object();
      w.key("count");
      w.unsigned_int(area.channels.count);
      w.key("areaMuteFlags");
      if (roles) {
        w.unsigned_int(as::area_mute_flags(area.channels.track_mute_flags, roles->mute_masks));
      } else {
        w.null();
      }
      w.key("tracks");
      w.begin_array();
      for (std::size_t k = 0; roles && k < roles->roles.size() && k < roles->mute_masks.size(); ++k) {
        w.element();
        write_track_placement(w, area, *roles, k);
      }
      w.end_array();
      w.key("refusal");
      if (roles) {
        w.null();
      } else {
        w.string(author_build_error_text(a.lang(), roles.error(), project));
      }
      w.key("trackFaults");
      w.begin_array();
      for (const std::vector<std::string>& said : track_placement_faults(project, i, issues, a.lang())) {
        w.element();
        write_string_list(w, said);
      }
      w.end_array();
      w.key("areaFaults");
      write_string_list(w, area_map_faults(project, i, a.lang()));
      w.key("trackPlacements");
      write_each_track_placement(w, area);
      w.end_object();
    }
    w.end_array();
  });
}

// roles: an object of role lists ("L", "R", "C", "LFE", "Ls", "Rs") by the
// path of a file; none when absent.
std::expected<std::vector<std::pair<std::string, std::vector<au::SpeakerRole>>>, std::string> shown_roles_arg(
    const Args& a) {
  std::vector<std::pair<std::string, std::vector<au::SpeakerRole>>> out;
  const std::optional<json::JsonValue> value = a.optional_json("roles");
  if (!value) return out;
  const auto refused = [] {
    return std::unexpected(
        std::string("invalid args `roles` for command `channel_count`: expected an object of lists of L, R, C, LFE, Ls, Rs"));
  };
  if (value->kind() != json::JsonValue::Kind::Object) return refused();
  for (const auto& member : value->as_object()) {
    if (member.value.kind() != json::JsonValue::Kind::Array) return refused();
    std::vector<au::SpeakerRole> roles;
    for (const json::JsonValue& name : member.value.as_array()) {
      if (name.kind() != json::JsonValue::Kind::String) return refused();
      au::SpeakerRole role = au::kNoRole;
      for (au::SpeakerRole r = au::kRoleL; r <= au::kRoleRs; ++r) {
        if (name.as_string() == au::role_short_name(r)) role = r;
      }
      if (role == au::kNoRole) return refused();
      roles.push_back(role);
    }
    out.emplace_back(member.key, std::move(roles));
  }
  return out;
}

// The roles the names of source `s` give its channels, where it names every
// channel with a loudspeaker (a DSF by its channel type); none otherwise, or
// when the file cannot be read. Only the file's header is read.
std::optional<std::vector<au::SpeakerRole>> named_roles(const project::Area& area, const cli::AreaSources& sources,
                                                        std::size_t s) {
  if (s >= sources.first_track.size()) return std::nullopt;
  const std::optional<as::ChannelSource> source =
      track_channel_source(area, master_channel_source(area), sources.first_track[s]);
  if (!source) return std::nullopt;
  const std::optional<std::vector<au::DffChannelId>> ids = as::source_channel_ids(*source);
  if (!ids) return std::nullopt;
  return au::roles_of_channel_ids(*ids);
}

struct CountHeld {
  bool by_files = false;
  std::vector<std::size_t> by;  // the sources whose kept maps hold the count
};

// What holds the count answered (`count`) of an area: the files, where the
// files' own roles decide that count by the count rule (`own`: the roles the
// window shows, and for a file whose kept maps were read, the roles its names
// give, where it names every channel; no kept map read); else the sources
// whose kept maps keep the declared count at another (`call.holding`), or
// whose kept maps call for the count and would mean another placement at the
// other one: an LFE at six (position 4, a surround at five), a surround at
// five (position 4 or 5, the LFE or the left surround at six). A map of the
// fronts alone means the same at either count, and holds neither.
CountHeld count_held(const project::Area& area, std::uint8_t count, const cli::AreaCountCall& call,
                     const cli::AreaSources& sources, cli::SourceRoles own) {
  CountHeld held;
  if (!call.holding.empty()) {
    held.by = call.holding;
    return held;
  }
  if (!call.decision.count_decided) return held;
  for (const std::size_t s : call.mapped) {
    if (s < own.size() && !own[s]) own[s] = named_roles(area, sources, s);
  }
  const cli::AreaLayoutDecision files = cli::area_layout_from_roles(area.channels.count, own, sources.tracks);
  if (files.count_decided && files.count == count) {
    held.by_files = true;
    return held;
  }
  for (const std::size_t s : call.mapped) {
    if (s >= call.roles.size() || !call.roles[s]) continue;
    const std::vector<au::SpeakerRole>& roles = *call.roles[s];
    const auto has = [&](au::SpeakerRole r) { return std::find(roles.begin(), roles.end(), r) != roles.end(); };
    if (count == 6 ? has(au::kRoleLfe) : has(au::kRoleLs) || has(au::kRoleRs)) held.by.push_back(s);
  }
  return held;
}

// Per area, the channel count the window writes: the count rule author
// applies, asked of the project as the window holds it. The files whose roles
// the window shows (`roles`) are placed by those roles, whatever maps their
// tracks carry now, since the window writes their maps anew; every other file
// keeps its tracks' maps as they are, and the count changes only where each of
// those means the same placement at the new count. Answers null for a stereo
// area; for a multichannel one the count, whether the files decided it, and
// the files whose kept maps hold the count: the project's against the count
// the files call for, or the count where no file's own roles call for it.
CommandResult channel_count(Args& a, const Context&, const CallInfo&) {
  const project::Project& project = a.project("project");
  const auto shown = shown_roles_arg(a);
  if (!shown) return fail(shown.error());
  return write_json_text([&](json::CompactWriter& w) {
    w.begin_array();
    for (const project::Area& area : project.areas) {
      w.element();
      if (area.kind != project::AreaKind::Multichannel) {
        w.null();
        continue;
      }
      const cli::AreaSources sources = cli::area_sources(area);
      cli::SourceRoles roles(sources.paths.size());
      std::vector<cli::SourceHold> holds(sources.paths.size(), cli::SourceHold::Kept);
      for (std::size_t s = 0; s < sources.paths.size(); ++s) {
        for (const auto& [path, given] : *shown) {
          if (path != sources.paths[s].string()) continue;
          roles[s] = given;
          holds[s] = cli::SourceHold::Shown;
        }
      }
      const cli::AreaCountCall call = cli::call_area_count(area, sources, cli::SourceRoles(roles), holds);
      const std::uint8_t declared = area.channels.count;
      const std::uint8_t count = call.changes ? call.decision.count : declared;
      const CountHeld held = count_held(area, count, call, sources, std::move(roles));
      w.begin_object();
      w.key("count");
      w.unsigned_int(count);
      w.key("byFiles");
      w.boolean(held.by_files);
      w.key("heldBy");
      w.begin_array();
      for (const std::size_t s : held.by) {
        w.element();
        w.string(sources.paths[s].string());
      }
      w.end_array();
      w.end_object();
    }
    w.end_array();
  });
}

// The warnings author prints before it builds the project: each track file of
// the multichannel area measured now against the loudspeaker the build's
// placement gives each channel. Warnings, not problems: the console builds
// such a project, and the window says what it would get.
CommandResult channel_warnings(Args& a, const Context&, const CallInfo&) {
  const std::vector<std::string> warnings = review::channel_warnings(a.lang(), a.project("project"));
  return write_json_text([&](json::CompactWriter& w) { write_string_list(w, warnings); });
}

}  // namespace

std::vector<Problem> project_problems(const project::Project& project, bool russian) {
  std::vector<Problem> problems;
  if (auto checked = project::check_project(project); !checked) {
    const project::MessageContext context = project::message_context_of(project);
    problems.reserve(checked.error().issues().size());
    for (const project::ProjectIssue& issue : checked.error().issues()) {
      problems.push_back(problem_dto(issue, russian, context));
    }
  }
  return problems;
}

void register_review_commands(Router& router) {
  router.add("validate_project",
             {{"project", ArgType::Project},
              {"lang", ArgType::Text},
              {"outPath", ArgType::OptionalText},
              {"projectPath", ArgType::OptionalText}},
             Runs::TaskBlocking, validate_project);
  router.add("review_summary",
             {{"project", ArgType::Project}, {"lang", ArgType::Text}, {"windowFlags", ArgType::OptionalReviewFlags}},
             Runs::TaskBlocking, review_summary);
  router.add("channel_placement", {{"project", ArgType::Project}, {"lang", ArgType::Text}}, Runs::TaskBlocking,
             channel_placement);
  router.add("channel_count",
             {{"project", ArgType::Project}, {"roles", ArgType::OptionalJson}}, Runs::TaskBlocking, channel_count);
  router.add("channel_warnings", {{"project", ArgType::Project}, {"lang", ArgType::Text}}, Runs::TaskBlocking,
             channel_warnings);
}

}  // namespace velnomar::gui
