/*
 * Turns a project, its issues, build errors, sizes and durations into report text in the chosen
 * language. Nothing is printed here: results go back as strings, or as lists with one entry for
 * each output line, indentation included. No state is kept between calls, and the issues and the
 * review's findings arrive ready-made from the caller. The wording comes from the shared message
 * functions, apart from the index count template; what is decided here is which lines appear, in
 * what order and how they are laid out.
 */
#include "velnomar/cli/author_report.h"

#include <fmt/format.h>

#include <unicode/uchar.h>

#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/messages/image_size.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::cli {
namespace {

namespace msg = velnomar::messages;
using msg::Lang;
using msg::SummaryText;

// The count of a track's index marks with its word ("2 indexes", "2 индекса").
constexpr std::string_view kIndexCount[] = {"{n} {n:index|indexes}", "{n} {n:индекс|индекса|индексов}"};

// The text with its first letter in upper case (Unicode's simple mapping).
std::string capitalised(const std::string& text) {
  std::size_t pos = 0;
  const std::optional<char32_t> first = sacd::utf8_next(text, pos);
  // No first character to read, as in an empty text: the text goes back unchanged.
  if (!first) return text;
  // utf8_next has moved pos past the first character, so substr(pos) is the rest however many
  // bytes that character took; a Cyrillic letter takes two.
  return sacd::to_utf8(static_cast<char32_t>(u_toupper(static_cast<UChar32>(*first)))) + text.substr(pos);
}

// An unsupported DSF layout is recast as the matching build error, from its sounding positions,
// area and track, so it reads in the words build_error_message uses for that error. The capital is
// added because the text stands as a report line of its own. Other issues go to
// audio_issue_message.
std::string audio_issue_text(const project::AudioIssue& issue, Lang lang, std::span<const project::AreaKind> kinds) {
  if (const auto* dsf = issue.get_if<project::audio_issue::McDsfLayoutUnsupported>()) {
    const build::BuildError as_build(build::build_error::DsfLayoutUndescribable{dsf->sounding_positions, issue.area(), dsf->track});
    return capitalised(build::build_error_message(as_build, lang, kinds));
  }
  return project::audio_issue_message(issue, lang, kinds);
}

// Minutes are not padded, seconds and frames take two digits: minute 4, second 5, frame 9 gives
// "4:05:09".
std::string time_text(const project::TrackPoint& t) {
  return fmt::format("{}:{:02}:{:02}", t.minutes, t.seconds, t.frames);
}

}  // namespace

// Project issues come first, then audio issues, each list in the order given. The detail callback
// may replace the standard text of an audio issue with several lines of its own.
std::vector<std::string> issue_lines(Lang lang, const project::MessageContext& context,
                                     std::span<const project::ProjectIssue> issues,
                                     std::span<const project::AudioIssue> audio_issues,
                                     const AudioIssueDetail& detail) {
  std::vector<std::string> lines;
  auto add = [&](const std::string& text) { lines.push_back(fmt::format("  {}. {}", lines.size() + 1, text)); };
  for (const project::ProjectIssue& issue : issues) {
    // A missing album title takes its sentence from the summary texts instead of issue_message.
    if (issue.kind() == project::ProjectIssueKind::AlbumTitleMissing)
      add(msg::summary_text(lang, SummaryText::NoAlbumTitle));
    else
      add(project::issue_message(issue, lang, context));
  }
  for (const project::AudioIssue& issue : audio_issues) {
    // The callback may be empty, and it may return no lines for an issue; both cases fall back to
    // the standard text below.
    const std::vector<std::string> told = detail ? detail(issue) : std::vector<std::string>{};
    if (told.empty()) {
      add(audio_issue_text(issue, lang, context.area_kinds));
      continue;
    }
    add(told.front());
    // Further detail lines carry no number, and five spaces set them under the text of the first.
    for (std::size_t k = 1; k < told.size(); ++k) lines.push_back("     " + told[k]);
  }
  return lines;
}

std::string build_error_text(const build::BuildError& error, Lang lang, std::span<const project::AreaKind> area_kinds) {
  std::string text = build::build_error_message(error, lang, area_kinds);
  // The placement pointer is tested before its kind is read, since other build errors have none.
  // Only a switched-off channel that carries sound gets the extra sentence, joined to the same
  // line by a space.
  if (const auto* placement = error.get_if<build::build_error::ChannelPlacement>();
      placement && placement->kind.get_if<sacd::audio::placement::SwitchedOffCarriesSound>())
    text += " " + msg::summary_text(lang, SummaryText::ChooseMarkedSound);
  return text;
}

// The order is fixed: the verdict, the project's figures, index marks if there are some, what was
// checked, what was filled in. The last two headings appear even when their lists are empty.
std::vector<std::string> validated_report(const project::Project& project, Lang lang,
                                          const review::ReviewSummary& review) {
  std::vector<std::string> lines;
  lines.push_back(msg::summary_text(lang, SummaryText::ProjectValidated));
  // The minor version takes two digits, so major 1 and minor 5 read "1.05".
  lines.push_back(fmt::format("  {} {}.{:02}, {}: {}, {}: {}", msg::summary_text(lang, SummaryText::WordSpec),
                              project.spec_version.major, project.spec_version.minor,
                              msg::summary_text(lang, SummaryText::WordAreas), project.areas.size(),
                              msg::summary_text(lang, SummaryText::WordTextChannels), project.text_channels.size()));
  // Mark lines are gathered apart first, because the heading above them is wanted only if at least
  // one track has indexes.
  std::vector<std::string> marks;
  for (std::size_t a = 0; a < project.areas.size(); ++a) {
    const project::Area& area = project.areas[a];
    for (std::size_t t = 0; t < area.tracks.size(); ++t) {
      const std::vector<project::TrackPoint>& indexes = area.tracks[t].indexes;
      if (indexes.empty()) continue;
      std::string times;
      // An empty times means the first entry, which takes no comma before it.
      for (const project::TrackPoint& p : indexes) times += (times.empty() ? "" : ", ") + time_text(p);
      // Areas and tracks are counted from 0 in the loops and shown from 1. The template picks the
      // word form from n, the number of marks.
      marks.push_back(fmt::format("  {} {}, {} {}: {} ({})", msg::summary_text(lang, SummaryText::WordArea), a + 1,
                                  msg::summary_text(lang, SummaryText::WordTrack), t + 1,
                                  msg::expand_template(kIndexCount[lang == Lang::Russian ? 1 : 0],
                                                       {{"n", std::to_string(indexes.size())}}),
                                  times));
    }
  }
  if (!marks.empty()) {
    lines.push_back("  " + msg::summary_text(lang, SummaryText::IndexesHeading));
    lines.insert(lines.end(), marks.begin(), marks.end());
  }
  lines.emplace_back();
  lines.push_back(msg::summary_text(lang, SummaryText::Checked));
  for (const std::string& line : review.checked) lines.push_back("  " + line);
  lines.emplace_back();
  lines.push_back(msg::summary_text(lang, SummaryText::FilledIn));
  for (const std::string& line : review.filled) lines.push_back("  " + line);
  return lines;
}

std::vector<std::string> build_summary(const project::Project& project, std::string_view output, Lang lang) {
  std::vector<std::string> lines;
  lines.push_back(msg::summary_text(lang, SummaryText::AboutToBuild));
  // Only the first master text supplies the title; a project with no master text shows an empty
  // one, and front() is not called on an empty list.
  const std::string album = project.master_text.empty() ? std::string() : project.master_text.front().album_title;
  lines.push_back(msg::render_summary_text(lang, SummaryText::AboutAlbum, {{"album", sacd::escape_name_for_terminal(album)}}));
  for (const project::Area& area : project.areas) {
    // An area that is not stereo is labelled multichannel, and below, a frame format other than
    // DST is shown as DSD.
    const msg::FieldLabel kind =
        area.kind == project::AreaKind::Stereo ? msg::FieldLabel::Stereo : msg::FieldLabel::Multichannel;
    lines.push_back(msg::render_summary_text(
        lang, SummaryText::AboutArea,
        {{"kind", std::string(msg::field_label(lang, kind))},
         {"tracks", std::to_string(area.tracks.size())},
         {"channels", std::to_string(area.channels.count)},
         {"coding", area.frame_format == project::FrameFormat::Dst ? "DST" : "DSD"}}));
  }
  const SummaryText state = project.file_system ? SummaryText::WordPresent : SummaryText::WordNone;
  lines.push_back(msg::render_summary_text(lang, SummaryText::AboutFileSystem, {{"state", msg::summary_text(lang, state)}}));
  lines.push_back(msg::render_summary_text(lang, SummaryText::AboutOutput, {{"path", sacd::escape_name_for_terminal(output)}}));
  return lines;
}

std::vector<std::string> size_lines(Lang lang, std::uint64_t bytes) {
  msg::ImageSizeLines report = msg::image_size_lines(lang, bytes);
  std::vector<std::string> lines = {"  " + report.size, "  " + report.fit};
  // The third line exists only when image_size_lines filled too_big, so callers get two or three
  // lines.
  if (report.too_big) lines.push_back("  " + *report.too_big);
  return lines;
}

std::string build_time_text(std::uint64_t seconds) {
  // 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5 seconds, shown as "1:02:05".
  const std::uint64_t hours = seconds / 3600, minutes = seconds / 60 % 60, secs = seconds % 60;
  // Under an hour the hours are left out: 125 gives "2:05" and 3599 gives "59:59".
  if (hours == 0) return fmt::format("{}:{:02}", seconds / 60, secs);
  return fmt::format("{}:{:02}:{:02}", hours, minutes, secs);
}

}  // namespace velnomar::cli
