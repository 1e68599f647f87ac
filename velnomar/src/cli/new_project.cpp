/*
 * Sorts a command's words into positional arguments, flags and option values, joins a single-area
 * project onto another, and carries a built project through to its file. The command functions
 * call positional_args first and build a project, with add_second_area where another source joins
 * it; finish_new_project then takes over. That one applies tags, measured layouts, marked sound
 * and layout names in memory, in that order, and writes the project before it reports what the
 * tags and layouts gave. Failures are either printed and returned as an exit code or handed back
 * as typed refusals that the caller puts into words.
 */
#include "velnomar/cli/new_project.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "sacd/desktop/atomic_write.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/cli/console.h"
#include "velnomar/project/project_json.h"
#include "velnomar/project/tag_import.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::cli {
namespace {

namespace msg = velnomar::messages;
using msg::Lang;
using msg::SummaryText;

// The result points into the table's own storage, so it is good only as long as that table lives.
// Null means the word is not an option of the table; the match is exact, so `--charset=x` does not
// find `--charset`.
const OptionSpec* find_spec(std::span<const OptionSpec> table, std::string_view arg) {
  const auto it = std::find_if(table.begin(), table.end(), [&](const OptionSpec& o) { return o.name == arg; });
  return it == table.end() ? nullptr : &*it;
}

void fill_if_empty(std::string& field, const std::string& value) {
  if (field.empty()) field = value;
}

// The sum runs over the areas, so a stereo and a multichannel area of 12 tracks each count as 24.
std::uint64_t track_count(const project::Project& project) {
  std::uint64_t n = 0;
  for (const project::Area& a : project.areas) n += a.tracks.size();
  return n;
}

void print_write_failure(Lang lang, const std::string& path, const std::string& cause) {
  print_err(msg::render_summary_text(lang, SummaryText::ProjectWriteFailed, {{"path", sacd::escape_name_for_terminal(path)}, {"cause", cause}}));
}

}  // namespace

bool CommandArgs::has_flag(std::string_view name) const {
  return std::find(flags.begin(), flags.end(), name) != flags.end();
}

// The first pair wins when an option was given twice. A caller that has to see repeats walks
// `values` itself, as run_project_from_folder does for --first-track-number.
std::optional<std::string> CommandArgs::value(std::string_view name) const {
  for (const auto& [option, v] : values)
    if (option == name) return v;
  return std::nullopt;
}

// Reading starts at the second word; args[0] is not looked at. A word that begins with a dash but
// is not in the table lands in none of the three lists.
std::expected<CommandArgs, CommandLineRefusal> positional_args(std::span<const std::string> args,
                                                              std::span<const OptionSpec> table) {
  CommandArgs out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (const OptionSpec* spec = find_spec(table, a)) {
      if (!spec->takes_value) {
        out.flags.push_back(a);
        continue;
      }
      // A next word that begins with a dash is not taken as the value, so `--disc-lang --no-tags`
      // is refused by the name of the first option. It follows that no option value can itself
      // begin with a dash.
      if (i + 1 >= args.size() || args[i + 1].starts_with("-")) return std::unexpected(refusal::NeedsValue{a});
      // Stepping `i` here uses up the value, so the loop does not meet it again and count it as
      // positional.
      out.values.emplace_back(a, args[++i]);
      continue;
    }
    if (!a.starts_with("-")) out.positional.push_back(a);
  }
  return out;
}

std::string add_area_error_text(const AddAreaError& error, Lang lang) {
  return error.visit(common::overloaded{
      [&](const add_area_error::SourceAreaCount& e) {
        return msg::render_summary_text(lang, SummaryText::SourceGaveAreas, {{"n", std::to_string(e.count)}});
      },
      [&](const add_area_error::KindPresent& e) {
        return msg::summary_text(lang, e.kind == project::AreaKind::Stereo ? SummaryText::SecondStereoSource
                                                                            : SummaryText::SecondMultichannelSource);
      },
  });
}

std::string AddAreaError::text(Lang lang) const { return add_area_error_text(*this, lang); }

// Both refusals come before the first change to `project`, so a refused join leaves it as it was.
// `source` is used up: its one area is moved out.
std::expected<void, AddAreaError> add_second_area(project::Project& project, project::Project source) {
  if (source.areas.size() != 1) return std::unexpected(add_area_error::SourceAreaCount{source.areas.size()});
  project::Area area = std::move(source.areas.front());
  const bool present = std::any_of(project.areas.begin(), project.areas.end(),
                                   [&](const project::Area& a) { return a.kind == area.kind; });
  if (present) return std::unexpected(add_area_error::KindPresent{area.kind});

  // The joined area has to follow the project's text channels, not those of its source. With two
  // channels in the project, an area that brings three sets of track text loses the third.
  const std::size_t channels = project.text_channels.size();
  if (area.track_text.size() > channels) area.track_text.resize(channels);
  project::ensure_track_text_rows(area, channels);
  // The project's own title and artist win; the source fills just the gaps. Either list may be
  // empty, and front() needs an entry in both.
  if (!project.master_text.empty() && !source.master_text.empty()) {
    fill_if_empty(project.master_text.front().album_title, source.master_text.front().album_title);
    fill_if_empty(project.master_text.front().album_artist, source.master_text.front().album_artist);
  }
  // Stereo goes to the front whichever source came first, so a multichannel project joined by a
  // stereo one ends as stereo, multichannel.
  if (area.kind == project::AreaKind::Stereo) {
    project.areas.insert(project.areas.begin(), std::move(area));
  } else {
    project.areas.push_back(std::move(area));
  }
  return {};
}

int write_project_file(const project::Project& project, const std::string& path, Lang lang) {
  // The text is made in full before the path is touched, so a name that cannot be written leaves
  // no file behind.
  const auto text = project::serialize_project_pretty(project);
  if (!text) {
    // The project file is fine; the audio file's name is what it cannot hold.
    const std::string bad = text.error().visit([](const project::project_write::PathNotUtf8& e) { return e.path; });
    print_err(msg::render_summary_text(lang, SummaryText::AudioNameNotUtf8, {{"path", sacd::escape_name_for_terminal(bad)}}));
    return kExitFailed;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
  if (auto written = sacd::desktop::write_new_file(path, {bytes, text->size()}); !written) {
    const sacd::IoError& e = written.error();
    // Something appeared at the path after the command looked: it is left alone.
    if (e.op == sacd::IoOp::Rename && e.err == EEXIST) {
      print_err(msg::render_summary_text(lang, SummaryText::FileAlreadyExists, {{"path", sacd::escape_name_for_terminal(path)}}));
    } else {
      print_write_failure(lang, path, msg::io_write_cause(lang, e));
    }
    return kExitFailed;
  }
  print_out(msg::render_summary_text(
      lang, SummaryText::ProjectWritten,
      {{"path", sacd::escape_name_for_terminal(path)}, {"areas", std::to_string(project.areas.size())}, {"tracks", std::to_string(track_count(project))}}));
  return kExitDone;
}

// Returns the exit code for the whole command. A failure in the tags or in the write ends it at
// once, with the message already printed.
int finish_new_project(project::Project project, const std::string& path, Lang lang, bool tags,
                       std::span<const std::uint8_t> first_track_marks, MarkedSound marked_sound,
                       const SourceMeasurer& measure) {
  project::TagImportReport report;
  if (tags) {
    // std::vector<bool> holds no bools to view; a plain array does.
    const std::unique_ptr<bool[]> marks(new bool[first_track_marks.size() + 1]());
    for (std::size_t i = 0; i < first_track_marks.size(); ++i) marks[i] = first_track_marks[i] != 0;
    // The view covers the marks alone. The spare element is outside it and keeps the array from
    // having zero length when no marks are given, as from run_project_from_em.
    auto applied = project::apply_tags(project, std::span<const bool>(marks.get(), first_track_marks.size()));
    if (!applied) {
      print_err(applied.error().text(lang));
      return kExitFailed;
    }
    report = *applied;
  }

  // The measurements are kept because two later steps need them: apply_marked_sound and the layout
  // report lines.
  const std::vector<SourceMeasurement> measurements = apply_measured_layouts(project.areas, measure);
  std::uint64_t marked_tracks = 0;
  if (marked_sound != MarkedSound::Absent) {
    const auto choice =
        marked_sound == MarkedSound::Keep ? project::MarkedChannelSound::Keep : project::MarkedChannelSound::Mute;
    marked_tracks = apply_marked_sound(project.areas, measurements, choice);
  }
  name_placed_layouts(project.areas);

  // The steps above work on the project in memory, so the file gets their final result. The
  // reports below wait for the write, so a failed one is not preceded by lines about filled
  // fields.
  if (const int written = write_project_file(project, path, lang); written != kExitDone) return written;

  if (tags) {
    if (report.filled_fields > 0) {
      print_out(msg::render_summary_text(lang, SummaryText::FilledFromTags,
                                         {{"filled", std::to_string(report.filled_fields)}}));
    } else {
      print_out(msg::summary_text(lang, SummaryText::TagsGaveNothing));
    }
    if (report.skipped_over_track_cap > 0) {
      print_out(msg::render_summary_text(lang, SummaryText::DescriptionsSkipped,
                                         {{"skipped", std::to_string(report.skipped_over_track_cap)}}));
    }
  }
  for (const std::string& line : layout_report_lines(lang, measurements, marked_sound)) print_out(line);
  // With MarkedSound::Absent the count stays 0, so both conditions are passed as false.
  marked_sound_note(lang, marked_sound != MarkedSound::Absent, marked_tracks > 0);
  return kExitDone;
}

}  // namespace velnomar::cli
