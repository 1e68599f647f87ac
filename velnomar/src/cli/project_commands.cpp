/*
 * Builds a new project from folders of DSD track files or from edit masters, and hands it to
 * finish_new_project to be completed and written. Both commands check their options first, then
 * that the output path is free and that no console stream is one of the inputs, and read the sound
 * files' contents for the project after that. The folder command probes each file's channel count,
 * splits the files into a stereo and a multichannel list, and makes one area from each list that
 * is not empty. Edit masters are imported whole, and a further one joins through add_second_area.
 */
#include "velnomar/cli/project_commands.h"

#include <algorithm>
#include <limits>

#include "common/error.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/audio/roles.h"
#include "sacd/text/charset.h"
#include "sacd/text/language.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/audio_source/em_project.h"
#include "velnomar/audio_source/meter.h"
#include "velnomar/audio_source/point_role.h"
#include "velnomar/audio_source/track_roles.h"
#include "velnomar/cli/charset_commands.h"
#include "velnomar/cli/console.h"
#include "velnomar/cli/new_project.h"
#include "velnomar/cli/output_onto_input.h"

namespace velnomar::cli {
namespace {

namespace as = velnomar::audio_source;
namespace au = sacd::audio;
namespace msg = velnomar::messages;
using msg::Lang;
using msg::SummaryText;

// Track numbers run from 1 to this value. They are stored as an offset one lower, so the largest
// offset is 255.
constexpr std::uint32_t kMostTrackNumber = 256;
// Index marks of a track file are looked for from its first track's start up
// to the last frame a 32-bit position can name.
constexpr std::uint32_t kMarkerWindowEnd = std::numeric_limits<std::uint32_t>::max();

// Handing the code back lets a caller print and leave in one statement.
int refuse(const std::string& text, int code) {
  print_err(text);
  return code;
}

int refuse_with_usage(Lang lang, const CommandLineRefusal& refusal, SummaryText usage) {
  print_err(refusal.text(lang));
  print_err(msg::summary_text(lang, usage));
  return kExitUsage;
}

// The Index marks of a track file's markers, from its first track's start.
std::vector<project::TrackPoint> track_index_marks(std::span<const au::DiinMarker> markers) {
  // With no markers there are no index points, and the window below is not needed.
  if (markers.empty()) return {};
  // A file without a track start marker is searched from frame 0.
  const std::uint32_t start = au::first_track_start_offset(markers).value_or(0);
  // The window is a start and a length, so the start is taken off the end to keep their sum within
  // 32 bits: a start of 150 gives a length of 4294967145, which ends at 4294967295.
  const project::EmTrackWindow window{start, kMarkerWindowEnd - start};
  const as::EmTrackIndexes indexes = as::em_track_windows(markers, std::span(&window, 1));
  std::vector<project::TrackPoint> points;
  // One window went in, so the first list of offsets is the one for this file.
  for (const std::uint32_t offset : indexes.offsets.front()) points.push_back(as::track_point_from_frames(offset));
  return points;
}

// The layout a multichannel area's files imply: their common channel count,
// else 6 when any file has six channels and 5 when none has.
au::ChannelLayout layout_of_counts(std::span<const ProbedFile> files) {
  // `files` must not be empty, since front() is read; run_project_from_folder skips empty lists.
  // Files that all have 4 channels give Quadro, a mix of 3 and 4 gives 5 and so L5_0, and a mix of
  // 5 and 6 gives 6 and so L5_1 through the default case.
  const bool equal = std::all_of(files.begin(), files.end(),
                                 [&](const ProbedFile& f) { return f.channels == files.front().channels; });
  const bool any_six = std::any_of(files.begin(), files.end(), [](const ProbedFile& f) { return f.channels == 6; });
  const std::uint32_t c = equal ? files.front().channels : (any_six ? 6 : 5);
  switch (c) {
    case 3: return au::ChannelLayout::L3_0;
    case 4: return au::ChannelLayout::Quadro;
    case 5: return au::ChannelLayout::L5_0;
    default: return au::ChannelLayout::L5_1;
  }
}

// --disc-lang: the code lower-cased, or the refusal's text.
std::expected<std::string, std::string> disc_language(Lang lang, const std::string& value) {
  std::string code = value;
  // Just the ASCII capitals are changed, so the result does not depend on the locale. The refusals
  // below show the value as it was typed.
  for (char& ch : code)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  if (!sacd::is_iso639_1_code(code))
    return std::unexpected(msg::summary_text(lang, SummaryText::LanguageCodeNotIso639) + ": " + sacd::escape_name_for_terminal(value));
  // A code can pass the ISO 639-1 check and still be refused here, with a message of its own.
  if (sacd::is_unwritten_language(code))
    return std::unexpected(msg::summary_text(lang, SummaryText::LanguageNotWritten) + ": " + sacd::escape_name_for_terminal(value));
  return code;
}

// The folders' audio files in order: each folder's own files sorted, the
// folders in the order given.
std::expected<std::vector<std::string>, as::FolderScanError> scan_folders(std::span<const std::string> folders) {
  std::vector<std::string> files;
  for (const std::string& dir : folders) {
    auto entries = as::list_audio_folder(dir);
    if (!entries) return std::unexpected(as::folder_listing_error(dir, entries.error()));
    // An empty folder is refused even when the other folders hold files, so a mistyped folder does
    // not quietly drop out of the disc.
    if (entries->empty()) return std::unexpected(as::folder_scan_error::NoAudio{dir});
    for (as::AudioFolderEntry& e : *entries) files.push_back(std::move(e.path));
  }
  return files;
}

// A master with a channel count no area takes is named by that count; every
// other refusal is the import's own text.
std::string em_refusal_text(const as::EmImportError& error, Lang lang) {
  // Two levels are opened: the import error must be a read error, and that read error must be
  // about the channel count. If either does not match, the general text below is used.
  if (const auto* read = error.get_if<as::em_import_error::Read>()) {
    if (const auto* count = read->error.get_if<au::em_error::UnsupportedChannelCount>())
      return msg::localized_message(lang, msg::DesktopText::EditedMasterChannelCount,
                                    {{"got", std::to_string(count->count)}});
  }
  return as::fmt_em_import_error(error, lang);
}

}  // namespace

// The answer is from 1 to 6, which the split into areas relies on. A file that is not of the Dsf
// kind goes to the DFF reader, whose error then names what is wrong with it.
std::expected<std::uint32_t, as::FolderScanError> probe_track_channels(const std::string& path) {
  std::uint64_t channels = 0;
  if (as::dsd_file_kind(path) == as::DsdFileKind::Dsf) {
    const auto header = au::read_dsf_header_file(path);
    if (!header) return std::unexpected(as::folder_scan_error::FileUnreadable{path, au::dsf_error_reason(header.error())});
    channels = header->channel_num;
  } else {
    const auto summary = au::open_dff_file(path);
    if (!summary) return std::unexpected(as::folder_scan_error::FileUnreadable{path, au::dff_error_reason(summary.error())});
    channels = summary->channels.size();
  }
  // The range is checked on the 64-bit count, before the cast, so a large value from a header
  // cannot wrap into the accepted range.
  if (channels < 1 || channels > 6) return std::unexpected(as::folder_scan_error::UnsupportedChannels{path, channels});
  return static_cast<std::uint32_t>(channels);
}

// Makes one track per file, in the order given, with its pause and index points taken from the
// file's markers. The caller has already sorted the files by channel count; the kind is not
// checked against them here.
std::expected<project::Area, as::FolderScanError> area_from_files(std::span<const ProbedFile> files,
                                                                   project::AreaKind kind) {
  project::Area area;
  area.kind = kind;
  const bool stereo = kind == project::AreaKind::Stereo;
  area.frame_format = stereo ? project::FrameFormat::PlainDsd : project::FrameFormat::Dst;
  area.compression = project::CompressionLevel::Max;
  // The switch-off flags every file's markers share.
  au::MuteMask shared = files.empty() ? 0 : std::numeric_limits<au::MuteMask>::max();
  for (const ProbedFile& f : files) {
    // A file whose markers could not be read gives no pause, marks or flags at
    // all: it is named, as a file whose header could not be read is.
    const auto markers = au::track_file_markers(f.path);
    if (!markers) {
      return std::unexpected(as::folder_scan_error::FileUnreadable{f.path, au::dff_error_reason(markers.error())});
    }
    area.audio.tracks.push_back(project::TrackAudio{as::absolute_audio_path(f.path)});
    project::Track t;
    // Without a track start marker the pause is 0. The index marks on the next line are searched
    // from this same offset.
    t.pause_in_file = au::first_track_start_offset(*markers).value_or(0);
    t.indexes = track_index_marks(*markers);
    area.tracks.push_back(std::move(t));
    shared &= as::track_file_mute_flags(*markers);
  }
  // A stereo area is given two channels even when its files have one, and the shared flags are not
  // used for it.
  if (stereo) {
    area.channels = {2, 0, 0};
    return area;
  }
  const au::ChannelConfig config = au::layout_channel_config(layout_of_counts(files));
  // Flags that all the files agree on replace the layout's own mute mask; when they agree on none,
  // the layout's mask stands.
  area.channels = {config.channels, shared != 0 ? shared : config.mute_mask, 0};
  return area;
}

// Takes a number with an optional area before it: `5` leaves the area open, and `mch:+12` gives
// the multichannel area and 12. The prefix has to match exactly, while blanks around the number
// are trimmed and one plus sign is allowed. Anything else gives no value.
std::optional<FirstTrackNumber> parse_first_track_number(std::string_view value) {
  FirstTrackNumber out;
  std::string_view number = value;
  if (const std::size_t colon = value.find(':'); colon != std::string_view::npos) {
    const std::string_view prefix = value.substr(0, colon);
    if (prefix == "stereo") {
      out.area = project::AreaKind::Stereo;
    } else if (prefix == "mch") {
      out.area = project::AreaKind::Multichannel;
    } else {
      return std::nullopt;
    }
    number = value.substr(colon + 1);
  }
  number = sacd::trim_white_space(number);
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  std::uint32_t n = 0;
  for (const char ch : number) {
    if (ch < '0' || ch > '9') return std::nullopt;
    // The running number is held at 257, so a long row of digits cannot overflow and still ends
    // out of range. For `2561` it goes 2, 25, 256, 257 and is refused below.
    n = std::min<std::uint32_t>(n * 10 + static_cast<std::uint32_t>(ch - '0'), kMostTrackNumber + 1);
  }
  if (n < 1 || n > kMostTrackNumber) return std::nullopt;
  out.number = static_cast<std::uint16_t>(n);
  return out;
}

// Takes one or more folders followed by the path of the new project. The return value is the
// process exit code.
int run_project_from_folder(const CommandLine& command_line) {
  const Lang lang = command_line.lang;
  constexpr SummaryText kUsage = SummaryText::ProjectFromFolderUsage;
  const auto args = positional_args(command_line.args, option_table("project-from-folder"));
  if (!args) return refuse_with_usage(lang, args.error(), kUsage);
  // At least one folder and the output path are needed.
  if (args->positional.size() < 2) return refuse(msg::summary_text(lang, kUsage), kExitUsage);

  // Options are checked before any folder is read, so a mistake in them is reported without a
  // scan. The language is `en` and the character set ISO 8859-1 unless given.
  const auto language = disc_language(lang, args->value("--disc-lang").value_or("en"));
  if (!language) return refuse(language.error(), kExitUsage);
  sacd::CharacterSet charset = sacd::CharacterSet::named(sacd::CharsetKind::Iso8859_1);
  if (const std::optional<std::string> name = args->value("--charset")) {
    const std::optional<sacd::CharacterSet> named = sacd::charset_from_name(*name);
    if (!named) return refuse(unknown_charset_text(lang, *name), kExitUsage);
    charset = *named;
  }
  const auto marked = parse_marked_sound(args->value("--marked-sound"));
  if (!marked) return refuse_with_usage(lang, marked.error(), kUsage);

  const std::string& path = args->positional.back();
  // This early look spares the user a long read that could not be saved. The path can still be
  // taken meanwhile, and write_project_file deals with that case.
  if (refuse_existing_file(path, lang)) return kExitFailed;

  const auto files = scan_folders(std::span(args->positional).first(args->positional.size() - 1));
  if (!files) return refuse(as::folder_scan_error_text(files.error(), lang), kExitFailed);
  // Neither the report (standard output) nor a refusal or warning (standard
  // error) goes into one of the files read.
  std::vector<std::string> inputs = *files;
  if (const std::optional<std::string> master = args->value("--edit-master")) inputs.push_back(*master);
  if (refuse_output_onto_input(lang, inputs)) return kExitFailed;
  std::vector<ProbedFile> stereo;
  std::vector<ProbedFile> multichannel;
  // Files with one or two channels go to the stereo list and those with three to six to the other.
  // The order within each list stays that of the scan, and so becomes the track order.
  for (const std::string& file : *files) {
    const auto channels = probe_track_channels(file);
    if (!channels) return refuse(as::folder_scan_error_text(channels.error(), lang), kExitFailed);
    (*channels <= 2 ? stereo : multichannel).push_back({file, *channels});
  }

  project::Project project = as::em_project_records(*language, charset);
  // The records from em_project_records are wanted for the language and character set; the areas
  // are built from the files instead.
  project.areas.clear();
  // Stereo is first in this list, so it is the first area when both kinds are present. The pairs
  // hold pointers, so the file lists are not copied.
  for (const auto& [list, kind] : {std::pair{&stereo, project::AreaKind::Stereo},
                                   std::pair{&multichannel, project::AreaKind::Multichannel}}) {
    if (list->empty()) continue;
    auto area = area_from_files(*list, kind);
    if (!area) return refuse(as::folder_scan_error_text(area.error(), lang), kExitFailed);
    project.areas.push_back(std::move(*area));
  }

  // The master has to bring one area of a kind that the folders did not give. If the folders
  // already gave that kind, add_second_area refuses it.
  if (const std::optional<std::string> master = args->value("--edit-master")) {
    auto imported = as::project_from_edit_master(*master);
    if (!imported) return refuse(em_refusal_text(imported.error(), lang), kExitFailed);
    if (auto added = add_second_area(project, std::move(*imported)); !added)
      return refuse(add_area_error_text(added.error(), lang), kExitFailed);
  }

  // This comes after the join so that a title on the command line replaces one filled in from the
  // master.
  if (const std::optional<std::string> title = args->value("--album-title"))
    project.master_text.front().album_title = *title;

  // One mark per area, at the same index as in project.areas, so no area may be added or moved
  // after this point.
  std::vector<std::uint8_t> marks(project.areas.size(), 0);
  // The option may be repeated, as in `stereo:3` and then `mch:5`, so the loop goes over all the
  // values. A later one overwrites an earlier one for the same area.
  for (const auto& [option, value] : args->values) {
    if (option != "--first-track-number") continue;
    const std::optional<FirstTrackNumber> first = parse_first_track_number(value);
    bool matched = false;
    // A value that could not be parsed skips this loop, and one that names an area the project
    // lacks matches nothing; both end in the refusal below. Without a prefix the number applies to
    // every area.
    for (std::size_t k = 0; first && k < project.areas.size(); ++k) {
      if (first->area && project.areas[k].kind != *first->area) continue;
      // The offset is one less than the number: first track 3 is stored as 2.
      project.areas[k].track_offset = static_cast<std::uint16_t>(first->number - 1);
      marks[k] = 1;
      matched = true;
    }
    if (!matched) return refuse(CommandLineRefusal(refusal::FirstTrackNumberInvalid{value}).text(lang), kExitUsage);
  }

  return finish_new_project(std::move(project), path, lang, !args->has_flag("--no-tags"), marks, *marked);
}

// Takes one or more edit masters followed by the path of the new project, with the same order of
// checks as run_project_from_folder.
int run_project_from_em(const CommandLine& command_line) {
  const Lang lang = command_line.lang;
  constexpr SummaryText kUsage = SummaryText::ProjectFromEmUsage;
  const auto args = positional_args(command_line.args, option_table("project-from-em"));
  if (!args) return refuse_with_usage(lang, args.error(), kUsage);
  if (args->positional.size() < 2) return refuse(msg::summary_text(lang, kUsage), kExitUsage);
  const auto marked = parse_marked_sound(args->value("--marked-sound"));
  if (!marked) return refuse_with_usage(lang, marked.error(), kUsage);

  const std::string& path = args->positional.back();
  if (refuse_existing_file(path, lang)) return kExitFailed;
  // Neither the report nor a refusal goes into one of the masters read.
  if (refuse_output_onto_input(lang, std::span(args->positional).first(args->positional.size() - 1)))
    return kExitFailed;

  std::optional<project::Project> project;
  // The bound leaves out the last positional word, which is the output path. The first master
  // becomes the project with its records and texts, and later ones add an area, so the order of
  // the masters decides whose album title is kept.
  for (std::size_t k = 0; k + 1 < args->positional.size(); ++k) {
    auto imported = as::project_from_edit_master(args->positional[k]);
    if (!imported) return refuse(em_refusal_text(imported.error(), lang), kExitFailed);
    if (!project) {
      project = std::move(*imported);
    } else if (auto added = add_second_area(*project, std::move(*imported)); !added) {
      return refuse(add_area_error_text(added.error(), lang), kExitFailed);
    }
  }
  // The check for two positional words means at least one master was imported, so `project` holds
  // a value here. This command has no first track numbers, so the marks are empty.
  return finish_new_project(std::move(*project), path, lang, !args->has_flag("--no-tags"), {}, *marked);
}

}  // namespace velnomar::cli
