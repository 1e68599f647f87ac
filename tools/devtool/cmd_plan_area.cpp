// velnomar-devtool plan-area <project.json> [--area N]
//   Plans the project's audio. Per issue, in raise order:
//     issue <area> <Kind> <name>=<value> ...
//   (the kind's values under their names; flags stereo_area / multichannel_area
//   0 or 1; lists comma-joined; time=M:SS:FF; texts as JSON strings), or
//   "no issues"; then per area
//     area <i> stereo <0|1> edit_master <0|1> channels <n> mute_flags <n>
//       roles_resolve <0|1> mono <k,..|-> pairs <t:p,p;..|->
//   and last "sources <S> usable <U> rate <R|->". --area N keeps only area N's
//   issue and area lines. Paths resolve from the working directory.
//   Exit 0; 1 with the load text when the project cannot be read; 2 usage.
//
// velnomar-devtool track-roles <project.json> --area N
//   The role resolution of area N (its track files, or its Edited Master's
//   windows): "track <k> roles <p,..> mask <m>" per track, exit 0; or one line
//     error <Variant>[.<Kind>] <name>=<value> ...
//   with the kind's values first, then the variant's fields in order, exit 1.
#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "devtool.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/base/debug_fmt.h"
#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/audio_source/track_roles.h"
#include "velnomar/json/writer.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/issue_text.h"
#include "velnomar/project/project_json.h"

namespace velnomar::devtool {
namespace {

namespace ai = project::audio_issue;
namespace au = sacd::audio;
namespace be = build::build_error;

// Quotes and escapes a text, so that a path or name with blanks, quotes or line feeds still reads
// as one value on its output line.
std::string json_text(std::string_view text) {
  std::string out;
  json::append_json_string(out, text);
  return out;
}

// An empty list gives "-" so that the field never goes blank in a line split at spaces; {0, 1, 5}
// gives "0,1,5".
template <typename T>
std::string join(const std::vector<T>& list, const char* sep = ",") {
  if (list.empty()) return "-";
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? sep : "") + std::to_string(list[i]);
  return out;
}

// fmt writes a bool as "true" or "false"; the output lines use 1 and 0.
unsigned flag(bool b) { return b ? 1 : 0; }

// Gives the part of an issue line after the kind's name. There is no catch-all lambda, so a new
// payload alternative does not compile until it gets its own line here. The key names and their
// order are the output format, and they differ in places from the field names, as with dff for
// audio_files.
std::string issue_values(const project::AudioIssue& issue) {
  return std::visit(
      common::overloaded{
          [](const ai::DffUnreadable& i) {
            // The reason goes out as the enumerator's number, so reordering that enum changes the
            // output.
            return fmt::format("track={} path={} reason={}", i.track, json_text(i.path.string()),
                               static_cast<unsigned>(i.reason));
          },
          [](const ai::AudioTrackCountMismatch& i) {
            return fmt::format("dff={} tracks={}", i.audio_files, i.declared_tracks);
          },
          [](const ai::StereoFileInMultichannelArea& i) {
            // The kind itself fixes the channel count, so the 2 is written out and not read from
            // the issue; the six-channel and mono kinds below do the same with 6 and 1.
            return fmt::format("track={} channels=2 stereo_area={}", i.track, flag(i.project_has_stereo_area));
          },
          [](const ai::MultichannelFileInStereoArea& i) {
            return fmt::format("track={} channels={} multichannel_area={}", i.track, i.file_channels,
                               flag(i.project_has_multichannel_area));
          },
          [](const ai::SixChannelsInFiveChannelArea& i) { return fmt::format("track={} channels=6", i.track); },
          [](const ai::MonoFileInMultichannelArea& i) {
            return fmt::format("track={} channels=1 stereo_area={}", i.track, flag(i.project_has_stereo_area));
          },
          [](const ai::StereoChannelsForMonoFile& i) { return fmt::format("track={}", i.track); },
          [](const ai::TooManyChannels& i) { return fmt::format("track={} actual={}", i.track, i.file_channels); },
          [](const ai::McDsfLayoutUnsupported& i) {
            return fmt::format("track={} positions={}", i.track, join(i.sounding_positions));
          },
          [](const ai::McChannelRoleUnnamed& i) {
            return fmt::format("track={} channel={} name={} count={}", i.track, i.channel_index,
                               json_text(i.channel_name), i.area_channels);
          },
          [](const ai::McRoleLayoutNotAllowed& i) {
            return fmt::format("track={} positions={} count={}", i.track, join(i.sounding_positions), i.area_channels);
          },
          [](const ai::McMapPositionNotInArea& i) {
            return fmt::format("track={} channel={} position={} count={}", i.track, i.channel_index, i.position,
                               i.area_channels);
          },
          [](const ai::McChannelMapLength& i) {
            return fmt::format("track={} map={} file={}", i.track, i.map_channels, i.file_channels);
          },
          [](const ai::DffWrongSampleRate& i) { return fmt::format("track={} hz={}", i.track, i.sample_rate); },
          [](const ai::DffPartialFrame& i) { return fmt::format("track={}", i.track); },
          [](const ai::TrackTooShort& i) { return fmt::format("track={} frames={}", i.track, i.frames); },
          [](const ai::TotalPlayTimeExceeded& i) {
            return "time=" + project::total_time_text(i.frames);
          },
          [](const ai::EditMasterUnreadable& i) {
            return fmt::format("path={} reason={}", json_text(i.path.string()), static_cast<unsigned>(i.reason));
          },
          [](const ai::EditMasterChannelMismatch& i) {
            return fmt::format("declared={} actual={}", i.area_channels, i.file_channels);
          },
          [](const ai::EditMasterWindowOutOfRange& i) {
            return fmt::format("track={} start_frame={} frame_count={} total_frames={}", i.track, i.start_frame,
                               i.frame_count, i.total_frames);
          },
          [](const ai::EditMasterWindowsOverlap& i) {
            return fmt::format("first={} first_start={} first_count={} second_start={} second={}", i.first_track,
                               i.first_start, i.first_count, i.second_start, i.second_track);
          },
          [](const ai::IndexMarkPastTrackEnd& i) {
            return fmt::format("track={} mark={} at={} length={}", i.track, i.mark, i.mark_frame, i.track_frames);
          },
          [](const ai::McNamedLayoutNotGiven& i) {
            return fmt::format("count={} flags={} written={}", i.area_channels, i.named_flags, i.written_flags);
          },
          [](const std::monostate&) { return std::string(); },
      },
      issue.payload());
}

// Builds one area line without its line feed, which the caller adds. Empty lists show as "-", so
// the number of words stays the same for every area.
std::string area_line(std::size_t i, const audio_source::AreaAudioPlan& a) {
  std::string pairs;
  // Tracks are parted by ";" and the partners of one track by ",": track 2 with partners 0 and 1,
  // then track 5 with partner 3, gives "2:0,1;5:3".
  for (const auto& [track, partners] : a.pair_completions) {
    pairs += (pairs.empty() ? "" : ";") + fmt::format("{}:{}", track, join(partners));
  }
  return fmt::format("area {} stereo {} edit_master {} channels {} mute_flags {} roles_resolve {} mono {} pairs {}", i,
                     flag(a.is_stereo), flag(a.from_edit_master), a.channel_count, a.mute_flags,
                     flag(a.roles_resolve), join(a.mono_tracks), pairs.empty() ? "-" : pairs);
}

// Reads the project; 1 with the load text on failure.
std::optional<project::Project> load(const std::string& path, int& rc) {
  auto project = load_project_file(path);
  // rc is set on success too, but the callers return it only when no project came back.
  rc = project ? 0 : 1;
  return project;
}

// Takes decimal digits only, at most nine of them. The digit test keeps out the signs and leading
// blanks that std::stoul would accept, and the length limit keeps the value at or below 999999999,
// which fits even a 32-bit unsigned long, so std::stoul cannot throw here. Leading zeros count
// towards the length: "0000000001" is refused.
std::optional<std::size_t> parse_index(const std::string& s) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoul(s);
}

// An index past the last area is no usage error here, unlike in run_track_roles: it matches no
// area, so no area line is printed and the exit code is still 0.
int run_plan_area(const Args& args) {
  std::optional<std::size_t> only;
  if (args.size() == 3 && args[1] == "--area") {
    only = parse_index(args[2]);
    if (!only) return usage_error("plan-area", "--area takes an area index");
  } else if (args.size() != 1) {
    return usage_error("plan-area", "expected <project.json> [--area N]");
  }
  int rc = 0;
  const auto project = load(args[0], rc);
  if (!project) return rc;
  // The whole project is planned even with --area; the option only filters the lines printed
  // below. The totals in the last line therefore cover all areas, whichever one is shown.
  const audio_source::AudioPlan plan = audio_source::plan_area_audio(project->areas);
  std::string out;
  if (plan.issues) {
    for (const project::AudioIssue& issue : *plan.issues) {
      if (only && issue.area() != *only) continue;
      out += fmt::format("issue {} {} {}\n", issue.area(), project::audio_issue_kind_name(issue.kind()),
                         issue_values(issue));
    }
  }
  // This must run before the area lines are added, since an empty text is the sign that no issue
  // was printed. With --area it also appears when the only issues belong to other areas.
  if (out.empty()) out = "no issues\n";
  for (std::size_t i = 0; i < plan.areas.size(); ++i) {
    if (!only || i == *only) out += area_line(i, plan.areas[i]) + '\n';
  }
  out += fmt::format("sources {} usable {} rate {}\n", plan.sources, plan.usable_sources,
                     plan.sample_rate ? std::to_string(*plan.sample_rate) : "-");
  std::fputs(out.c_str(), stdout);
  // Issues are a result of the planning and not a failure of the command, so they do not change
  // the exit code.
  return 0;
}

// `Name { a: 1, b: "x" }` as "Name" and "a=1 b="x"": the debug form of a
// reader error as a kind and its values.
std::pair<std::string, std::string> kind_and_values(const std::string& debug) {
  // The outer braces must be there in full, " { " after the name and " }" at the end. Any other
  // debug form, such as a bare name, is returned whole as the kind, with no values.
  const std::size_t open = debug.find(" { ");
  if (open == std::string::npos || !debug.ends_with(" }")) return {debug, ""};
  // The 5 is the three characters of " { " plus the two of " }". For `Name { a: 1 }`, 13
  // characters with open at 4, the inner length is 13 - 4 - 5 = 4, which is "a: 1".
  const std::string inner = debug.substr(open + 3, debug.size() - open - 5);
  std::string values;
  // Only separators outside nested brackets are rewritten, so `a: [1, 2], b: 3` becomes "a=[1, 2]
  // b=3" and the list keeps its own comma and blank.
  int depth = 0;
  // field_start holds from the start of a field to its first ": ", so a later ": " in the same
  // value is copied unchanged: `a: x: y` becomes "a=x: y".
  bool quoted = false, field_start = true;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char ch = inner[i];
    // Quoted text is copied as it stands, so commas, colons and brackets inside it neither split a
    // field nor change the depth.
    if (quoted) {
      values += ch;
      // A backslash takes the next character along with it, so an escaped quote does not end the
      // quoted text.
      if (ch == '\\' && i + 1 < inner.size()) values += inner[++i];
      else if (ch == '"') quoted = false;
      continue;
    }
    // The opening quote only switches the mode here; the character itself is copied at the end of
    // the loop, like the brackets.
    if (ch == '"') quoted = true;
    if (ch == '{' || ch == '(' || ch == '[') ++depth;
    if (ch == '}' || ch == ')' || ch == ']') --depth;
    // The "=" replaces both the colon and the blank after it, hence the extra step of i.
    if (depth == 0 && field_start && ch == ':' && i + 1 < inner.size() && inner[i + 1] == ' ') {
      values += '=';
      ++i;
      field_start = false;
      continue;
    }
    // A top-level ", " ends a field: it shrinks to one blank, and the next ": " counts as a name's
    // end again.
    if (depth == 0 && ch == ',' && i + 1 < inner.size() && inner[i + 1] == ' ') {
      values += ' ';
      ++i;
      field_start = true;
      continue;
    }
    values += ch;
  }
  return {debug.substr(0, open), values};
}

// A debug text `Name { a: 1 }` with variant TrackDffUnreadable and fields "track=2" gives "error
// TrackDffUnreadable.Name a=1 track=2". A blank is added only before a part that is not empty, so
// the line has no doubled or trailing blanks from missing parts.
std::string with_kind(const char* variant, const std::string& debug, const std::string& fields) {
  const auto [kind, values] = kind_and_values(debug);
  std::string line = fmt::format("error {}.{}", variant, kind);
  if (!values.empty()) line += ' ' + values;
  if (!fields.empty()) line += ' ' + fields;
  return line;
}

// The text starts with the kind's name because error_line puts it straight after
// "ChannelPlacement."; the names in these strings are thus part of the output format.
std::string placement_values(const au::PlacementError& e) {
  return e.visit(common::overloaded{
      [](const au::placement::FileLayoutMismatch& k) {
        return fmt::format("FileLayoutMismatch file={} active={}", k.file_channels, k.playing_channels);
      },
      [](const au::placement::MapLengthMismatch& k) {
        return fmt::format("MapLengthMismatch map={} file={}", k.map_length, k.file_channels);
      },
      [](const au::placement::PositionNotInLayout& k) {
        return fmt::format("PositionNotInLayout channel={} position={}", k.channel, k.position);
      },
      [](const au::placement::SwitchedOffCarriesSound& k) {
        return fmt::format("SwitchedOffCarriesSound channel={} position={}", k.channel, k.position);
      },
      [](const au::placement::TwoChannelsOnePosition& k) {
        return fmt::format("TwoChannelsOnePosition position={}", k.position);
      },
      [](const au::placement::PositionWithoutChannel& k) {
        return fmt::format("PositionWithoutChannel position={}", k.position);
      },
      [](const au::placement::DsfChannelSet& k) { return fmt::format("DsfChannelSet value={}", k.channel_type); },
      [](const au::placement::NoSuchLayout& k) {
        // The positions are joined with commas, so the list stays one word of the line; an empty
        // list shows as "-".
        return fmt::format("NoSuchLayout positions={} count={}", join(k.positions), k.area_channels);
      },
      [](const au::placement::Internal& k) { return fmt::format("Internal code={}", json_text(k.text)); },
      [](const au::placement::MapPositionNotInArea& k) {
        return fmt::format("MapPositionNotInArea channel={} position={} count={}", k.channel, k.position,
                           k.area_channels);
      },
  });
}

// Variants that wrap a reader error go through with_kind, which takes the kind and its values out
// of the error's debug text, so a change to that debug form changes these lines. The other named
// variants are written field by field, and the generic lambda at the end catches the rest with the
// whole debug form after "error ", not split into name=value.
std::string error_line(const build::BuildError& e) {
  return e.visit(common::overloaded{
      [](const be::TrackDffUnreadable& v) {
        return with_kind("TrackDffUnreadable", v.error.debug(), fmt::format("track={}", v.track));
      },
      [](const be::TrackDsfUnreadable& v) {
        return with_kind("TrackDsfUnreadable", v.error.debug(), fmt::format("track={}", v.track));
      },
      [](const be::EditMasterUnusable& v) { return with_kind("EditMasterUnusable", v.error.debug(), ""); },
      [](const be::AreaEncode& v) {
        // Overflow is the one encode error shown with its own kind; the others print just their
        // text, with no kind after "AreaEncode".
        if (const auto* o = v.error.get_if<au::area_encode::Overflow>()) {
          return fmt::format("error AreaEncode.Overflow what={}", json_text(o->what));
        }
        return fmt::format("error AreaEncode text={}", json_text(v.error.text()));
      },
      [](const be::ChannelPlacement& v) {
        // The placement kind and its values come first, then the place: "error
        // ChannelPlacement.PositionWithoutChannel position=3 area=0 track=1".
        return fmt::format("error ChannelPlacement.{} area={} track={}", placement_values(v.kind), v.area, v.track);
      },
      [](const be::ChannelNameNotInArea& v) {
        return fmt::format("error ChannelNameNotInArea name={} area={} track={} channel={} count={}", json_text(v.name),
                           v.area, v.track, v.channel, v.count);
      },
      [&e](const auto&) { return "error " + e.debug(); },
  });
}

int run_track_roles(const Args& args) {
  if (args.size() != 3 || args[1] != "--area") return usage_error("track-roles", "expected <project.json> --area N");
  const auto index = parse_index(args[2]);
  if (!index) return usage_error("track-roles", "--area takes an area index");
  int rc = 0;
  const auto project = load(args[0], rc);
  if (!project) return rc;
  // The range can be checked only once the project is loaded, so an unreadable project is reported
  // before a bad index. The check must stay ahead of the indexing below, which has no bounds check
  // of its own.
  if (*index >= project->areas.size()) return usage_error("track-roles", "no such area");
  const project::Area& area = project->areas[*index];
  const build::BuildResult<audio_source::TrackRoles> roles = audio_source::area_track_roles(area, *index);
  if (!roles) {
    // The error line is the answer this command is asked for, so it goes to standard output, where
    // the track lines would go, and the exit code marks the difference.
    std::printf("%s\n", error_line(roles.error()).c_str());
    return 1;
  }
  std::string out;
  for (std::size_t k = 0; k < roles->roles.size(); ++k) {
    // roles and mute_masks are parallel lists: entry k of each belongs to track k, and the loop
    // relies on there being a mask for each role list.
    out += fmt::format("track {} roles {} mask {}\n", k, join(roles->roles[k]), roles->mute_masks[k]);
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("plan-area", "<project.json> [--area N]", run_plan_area);
VELNOMAR_DEVTOOL_COMMAND("track-roles", "<project.json> --area N", run_track_roles);

}  // namespace velnomar::devtool
